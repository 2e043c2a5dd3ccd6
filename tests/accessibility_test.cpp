// The status reaches screen readers: the program's own window, on the X server of
// scripts/test-env, with Qt's AT-SPI bridge switched on and a private session bus and
// accessibility bus (the test runs under dbus-run-session). A listener on the
// accessibility bus (support/atspi_status_listener.py) receives the events that Orca
// speaks without the focus moving, while a reading against a scripted speech service
// goes through its statuses; the scripted service holds the first part back until the
// listener has heard "HENTER", so each status lasts long enough to be read.
#include "forms.FormMain2.h"
#include "sv.ActionButton.h"

#include "support/ScriptedSpeechService.h"
#include "support/SelectionOwners.h"
#include "support/SoundFiles.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <optional>

namespace {

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb") ||
            qEnvironmentVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != QStringLiteral("1")) {
            GTEST_SKIP() << "needs an X server and the accessibility bus (run through ctest)";
        }
        Certificates.emplace();
        Home.Set("SSL_CERT_FILE", QFile::encodeName(Certificates->CaFile()));
        Scripted.emplace(Certificates->Localhost().CertFile.toStdString(),
                         Certificates->Localhost().KeyFile.toStdString(), "a11y-client");
        SoundFiles sounds;
        const QString tone = sounds.Tone(QStringLiteral("p0.mp3"), 0.8, 600, 0.8);
        Scripted->AddPart("p0.mp3", ReadBytes(tone).toStdString());
        Home.Set("SONAVIK_SERVICE_URL", QByteArray::fromStdString(Scripted->BaseUrl()));

        Listener.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Listener.start(QStringLiteral(SONAVIK_ATSPI_LISTENER), {});
        ASSERT_TRUE(Listener.waitForStarted(10000));
        ASSERT_EQ(NextLine(), QStringLiteral("READY"));
        Window.emplace();
        Window->show();
        // Qt learns of the listener over the bus; give its event loop that moment.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    void TearDown() override {
        if (Window) {
            Window->close();
            Window.reset();
        }
        if (Listener.state() != QProcess::NotRunning) {
            Listener.closeWriteChannel();
            if (!Listener.waitForFinished(5000)) {
                Listener.kill();
                Listener.waitForFinished(5000);
            }
        }
    }

    // The listener's next line, with the window's event loop running meanwhile; empty
    // when 30 s pass without one.
    QString NextLine() {
        QElapsedTimer timer;
        timer.start();
        while (!Listener.canReadLine() && timer.elapsed() < 30000) {
            Listener.waitForReadyRead(20);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return QString::fromUtf8(Listener.readLine()).trimmed();
    }

    // Announcements until one reads wanted ("<word>|<reason>"), all of them in order,
    // separated by spaces.
    std::string HeardUntil(const std::string &wanted) {
        QStringList heard;
        while (heard.isEmpty() || heard.back().toStdString() != wanted) {
            const QString line = NextLine();
            if (line.isEmpty()) {
                break;
            }
            heard.append(line);
        }
        return heard.join(u' ').toStdString();
    }

    void Play(const QString &marked) {
        ASSERT_TRUE(Owners.Own("clipboard", "UTF8_STRING", QByteArray()));
        ASSERT_TRUE(Owners.Own("primary", "UTF8_STRING", marked.toUtf8()));
        Window->ActionPlay->trigger();
    }

    TempHome Home;
    std::optional<TTestCertificates> Certificates;
    std::optional<TScriptedSpeechService> Scripted;
    TSelectionOwners Owners;
    QProcess Listener;
    std::optional<TFormMain2> Window;
};

TEST_F(AccessibilityTest, EveryStatusChangeIsAnnouncedWithoutTheFocusMoving) {
    Window->btConfig->setFocus(); // the focus stays on a button throughout
    Scripted->HoldPart("p0.mp3");
    Scripted->AddPlaylist(200, {"p0.mp3"});
    Play(QStringLiteral("En sætning at læse op."));
    EXPECT_EQ(HeardUntil("HENTER|"), "HENTER|");
    Scripted->ReleasePart("p0.mp3");
    EXPECT_EQ(HeardUntil("KLAR|"), "AFSPILLER| KLAR|");

    // A failure is announced with its reason (so fast after "HENTER" that a listener
    // may read both events as the failure).
    Scripted->AddPlaylist(500, {});
    Play(QStringLiteral("En sætning mere."));
    const std::string failure = "FEJL|Taletjenesten svarede med en fejl";
    const std::string heard = HeardUntil(failure);
    EXPECT_TRUE(heard == "HENTER| " + failure || heard == failure + " " + failure) << heard;
    EXPECT_EQ(Window->focusWidget(), static_cast<QWidget *>(Window->btConfig));
}

} // namespace
