/*
 * Drives the status label from state calls and a 500 ms timer. Each Set call stores the word and
 * whether it blinks, then hands the label update to the main thread synchronously. Timer ticks
 * flip isOn while blinking and hold it true otherwise. The thread itself only sleeps in 100 ms
 * steps until it is interrupted, so the destructor's wait returns within about that time.
 */
#include "sv.BlinkerThread.h"

#include "sv.MainThread.h"
#include "sv.StatusLabel.h"

#include <QTimer>

namespace {
constexpr int kTickMs = 500;
constexpr int kIdleMs = 100;
} // namespace

TStatusBlinker::TStatusBlinker(TStatusLabel *label) : FLabel(label) {
    start();
}

TStatusBlinker::~TStatusBlinker() {
    delete Timer;
    requestInterruption();
    wait();
}

void TStatusBlinker::run() {
    while (!isInterruptionRequested()) {
        msleep(kIdleMs);
    }
}

void TStatusBlinker::Activate() {
    Timer = new QTimer();
    QObject::connect(Timer, &QTimer::timeout, Timer, [this] { OnTimer(); });
    Timer->setInterval(kTickMs);
    Timer->start();
    // Activate resets the phase, so until a blinking state is set each tick shows the text.
    Blinking = false;
    isOn = true;
}

void TStatusBlinker::DeActivate() {
    delete Timer;
    Timer = nullptr;
}

void TStatusBlinker::SetReady() {
    set_state(QStringLiteral("KLAR"), false);
}
void TStatusBlinker::SetRetrieving() {
    set_state(QStringLiteral("HENTER"), true);
}
void TStatusBlinker::SetPlaying() {
    set_state(QStringLiteral("AFSPILLER"), false);
}
void TStatusBlinker::SetFailed(const QString &hint) {
    set_state(QStringLiteral("FEJL"), false, hint);
}
void TStatusBlinker::SetPaused() {
    set_state(QStringLiteral("PAUSE"), false);
}

// An empty failureHint leaves the failure state: the label gets its own hint back.
void TStatusBlinker::set_state(const QString &text, bool blinking, const QString &failureHint) {
    LabelText = text;
    Blinking = blinking;
    MainThread::Synchronize([this, failureHint] {
        const QString textBefore = FLabel->text();
        const QString hintBefore = FLabel->accessibleDescription();
        FLabel->setText(LabelText);
        if (!failureHint.isEmpty()) {
            // Only the first failure saves the label's own hint. A second SetFailed in a row keeps
            // the hint from before the first failure, not the previous failure's hint.
            if (!FHintBeforeFailure) {
                FHintBeforeFailure = FLabel->toolTip();
            }
            FLabel->setToolTip(failureHint);
        } else if (FHintBeforeFailure) {
            FLabel->setToolTip(*FHintBeforeFailure);
            FHintBeforeFailure.reset();
        }
        // Empty outside a failure, so comparing it with hintBefore shows whether the failure hint
        // changed.
        FLabel->setAccessibleDescription(failureHint);
        // Only a change is announced: a reading's every part sets "AFSPILLER" again.
        if (FLabel->text() != textBefore || failureHint != hintBefore) {
            FLabel->Announce();
        }
    });
}

void TStatusBlinker::OnTimer() {
    // While blinking, the ticks alternate shown, hidden, shown every 500 ms. A steady state forces
    // true, so text left hidden by a blink reappears at the next tick.
    isOn = Blinking ? !isOn : true;
    MainThread::Synchronize([this] { FLabel->SetTextShown(isOn); });
}
