// sv.BlinkerThread: the status indicator. Shows "KLAR", "HENTER" (blinking: its text
// painted and not in turn every 500 ms), "AFSPILLER", "PAUSE" (a
// reading paused by the user) or "FEJL" (steady, with the
// reason as the label's hint) in the main window's status label, and announces each
// change of word or hint to screen readers. The label itself is never hidden.
// Threads: a thread of its own that only idles (started by the constructor, stopped
// by the destructor, at most 100 ms later); the state operations, the timer and its
// ticks belong to the main thread. The label is changed only through the synchronous
// hand-over to the main thread, so it is also safe from another thread.
#pragma once

#include <QString>
#include <QThread>

#include <optional>

class TStatusLabel;
class QTimer;

class TStatusBlinker final : public QThread {
public:
    explicit TStatusBlinker(TStatusLabel *label);
    ~TStatusBlinker() override;

    TStatusBlinker(const TStatusBlinker &) = delete;
    TStatusBlinker &operator=(const TStatusBlinker &) = delete;

    void Activate();
    void DeActivate();
    void SetReady();
    void SetRetrieving();
    void SetPlaying();
    // A failed reading: "FEJL", not blinking, with hint as the label's hint until the
    // next state operation gives the label its own hint back.
    void SetFailed(const QString &hint);
    void SetPaused();

    // The timer's tick; public so that tests can drive the phases without waiting.
    void OnTimer();

protected:
    void run() override;

private:
    void set_state(const QString &text, bool blinking, const QString &failureHint = QString());

    TStatusLabel *FLabel;
    QString LabelText;
    bool Blinking = false;
    QTimer *Timer = nullptr;
    bool isOn = true;
    // Set while "FEJL" shows: the label's hint from before the failure.
    std::optional<QString> FHintBeforeFailure;
};
