// Reading text aloud from end to end, in the program's own window on a real X server
// with the PulseAudio null sink (scripts/test-env): the marked text is owned by
// another program (xclip), the bundled speech service answers over HTTPS with a
// test CA, and the program's log shows which files the player was given. A scripted
// service that can hold a part back shows what Stop does while a reading is being fetched,
// heard on the null sink's monitor.
#include "forms.FormMain2.h"
#include "forms.FormSettings.h"
#include "sv.ActionButton.h"
#include "sv.SVKPlayerThread.h"

#include "support/HeardTones.h"
#include "support/MonitorRecorder.h"
#include "support/ScriptedServer.h"
#include "support/ScriptedSpeechService.h"
#include "support/SelectionOwners.h"
#include "support/SoundFiles.h"
#include "support/SpeechdServer.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace {

class ReadingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The log sink opens at the first log line of the process, so it is named first.
        static QTemporaryDir logDir;
        LogFile = logDir.path() + QStringLiteral("/sonavik.log");
        qputenv("SONAVIK_LOG", QFile::encodeName(LogFile));
        Certificates.emplace();
        qputenv("SSL_CERT_FILE", QFile::encodeName(Certificates->CaFile()));
        speechd::ServiceOptions options;
        options.Port = 0;
        options.TlsCert = Certificates->Localhost().CertFile.toStdString();
        options.TlsKey = Certificates->Localhost().KeyFile.toStdString();
        options.LogRequests = false;
        Service.emplace(options);
    }
    static void TearDownTestSuite() {
        Service.reset();
        Certificates.reset();
    }

    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X server (run through scripts/test-env)";
        }
        Home.Set("SONAVIK_SERVICE_URL", QByteArray::fromStdString(ServiceUrl()));
        LogStart = ReadBytes(LogFile).size();
        Window.emplace();
        Window->show();
    }

    void TearDown() override {
        if (Window) {
            Window->close();
            Window.reset();
        }
    }

    [[nodiscard]] virtual std::string ServiceUrl() const { return Service->BaseUrl(); }

    // The log lines written since the test began.
    [[nodiscard]] QStringList LogSinceStart() const {
        return QString::fromUtf8(ReadBytes(LogFile).mid(LogStart)).split(u'\n');
    }

    [[nodiscard]] bool LogContains(const QString &text) const {
        return LogSinceStart().join(u'\n').contains(text);
    }

    // Runs the event loop until the log holds the text (true) or a minute has passed.
    bool WaitForLog(const QString &text) {
        QElapsedTimer timer;
        timer.start();
        while (!LogContains(text)) {
            if (timer.elapsed() > 60000) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Runs the event loop for a while and checks that the label keeps showing the text.
    void ExpectLabelStays(const QString &text, int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            ASSERT_EQ(Window->lbStatus->text(), text);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Runs the event loop until the label shows the text (or two minutes pass) and
    // returns every label text seen on the way.
    QStringList WaitForLabel(const QString &text) {
        QStringList seen;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000) {
            const QString now = Window->lbStatus->text();
            if (seen.isEmpty() || seen.back() != now) {
                seen.append(now);
            }
            if (now == text && seen.size() > 1) {
                break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return seen;
    }

    // Runs the event loop until the window has stored a client id (or a minute has passed).
    bool WaitUntilStored() {
        QElapsedTimer timer;
        timer.start();
        while (Window->Config().AppUid.isEmpty() && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return !Window->Config().AppUid.isEmpty();
    }

    void Play(const QString &marked) {
        ASSERT_TRUE(Owners.Own("clipboard", "UTF8_STRING", QByteArray()));
        ASSERT_TRUE(Owners.Own("primary", "UTF8_STRING", marked.toUtf8()));
        Window->ActionPlay->trigger();
    }

    static inline QString LogFile;
    static inline std::optional<TTestCertificates> Certificates;
    static inline std::optional<SpeechdServer> Service;
    TempHome Home;
    TSelectionOwners Owners;
    qsizetype LogStart = 0;
    std::optional<TFormMain2> Window;
};

TEST_F(ReadingTest, FirstStartGetsAClientIdAndReadsTheMarkedTextInOrder) {
    ASSERT_TRUE(WaitUntilStored()); // fetched on the task pool
    const QString id = Window->Config().AppUid;
    EXPECT_EQ(id.size(), 36) << qPrintable(id);
    EXPECT_TRUE(ReadBytes(Home.SettingsFile()).contains("AppIdent=" + id.toUtf8()));

    Play(QStringLiteral("Første sætning er kort. Den anden sætning følger\nefter et linjeskift. Og "
                        "så den tredje."));
    const QStringList labels = WaitForLabel(QStringLiteral("KLAR"));
    EXPECT_EQ(labels.mid(0, 2),
              (QStringList{QStringLiteral("HENTER"), QStringLiteral("AFSPILLER")}));
    EXPECT_EQ(labels.back(), QStringLiteral("KLAR"));

    // The player was given the parts in playlist order, each once.
    QStringList parts;
    const QRegularExpression setFile(QStringLiteral("TSVKPlayer\\.SetFile:.*-(\\d+)\\.mp3$"));
    for (const QString &line : LogSinceStart()) {
        const QRegularExpressionMatch match = setFile.match(line);
        if (match.hasMatch()) {
            parts.append(match.captured(1));
        }
    }
    ASSERT_GE(parts.size(), 3); // one part per sentence at least
    for (qsizetype k = 0; k < parts.size(); ++k) {
        EXPECT_EQ(parts[k], QString::number(k));
    }
    EXPECT_TRUE(LogContains(QStringLiteral("process_retriever_command: 1 ")));
}

TEST_F(ReadingTest, BlankMarkedTextStartsNothing) {
    Play(QStringLiteral(" \t\r\n  "));
    ExpectLabelStays(QStringLiteral("KLAR"), 1500);
    EXPECT_FALSE(LogContains(QStringLiteral("TDownloader.Start.start")));
}

TEST_F(ReadingTest, StopDuringPlaybackEndsTheReading) {
    Play(QStringLiteral("Den første sætning læses op. Den anden sætning må ikke høres. "
                        "Den tredje heller ikke."));
    WaitForLabel(QStringLiteral("AFSPILLER"));
    ASSERT_EQ(Window->lbStatus->text(), QStringLiteral("AFSPILLER"));
    Window->ActionStop->trigger();
    EXPECT_EQ(Window->lbStatus->text(), QStringLiteral("KLAR"));
    EXPECT_EQ(Window->Player()->Status(), TSVKPLayer::Stopped);
    // No end-of-file notification follows, so no next file is asked for.
    ExpectLabelStays(QStringLiteral("KLAR"), 3000);
    EXPECT_FALSE(LogContains(QStringLiteral("ReadyToPlay.start")));
}

TEST_F(ReadingTest, ClosingDuringPlaybackEndsEveryThreadAndEmptiesTheFolder) {
    Play(QStringLiteral("En enkelt sætning, der bliver læst op, mens vinduet lukkes."));
    WaitForLabel(QStringLiteral("AFSPILLER"));
    ASSERT_EQ(Window->lbStatus->text(), QStringLiteral("AFSPILLER"));
    const QString folder = Window->Config().TempFilePath;
    QSignalSpy closed(&*Window, &TFormMain2::Closed);
    EXPECT_TRUE(Window->close());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(Window->Player(), nullptr);
    EXPECT_EQ(Window->StatusIndicator(), nullptr);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "files left";
    Window.reset();
}

// The same window against a scripted service whose parts are sine tones.
class ScriptedReadingTest : public ReadingTest {
protected:
    void SetUp() override {
        Scripted.emplace(Certificates->Localhost().CertFile.toStdString(),
                         Certificates->Localhost().KeyFile.toStdString(), "scripted-client");
        SoundFiles sounds;
        const std::vector<std::pair<std::string, int>> parts = {
            {"p0.mp3", 500}, {"p1.mp3", 900}, {"p2.mp3", 1300}};
        std::vector<std::string> names;
        for (const auto &[name, pitch] : parts) {
            const QString file = sounds.Tone(QString::fromStdString(name), 0.6, pitch, 0.8);
            Scripted->AddPart(name, ReadBytes(file).toStdString());
            names.push_back(name);
        }
        Scripted->AddPlaylist(200, names);
        BeforeWindow();
        ReadingTest::SetUp();
    }

    virtual void BeforeWindow() {}

    [[nodiscard]] std::string ServiceUrl() const override { return Scripted->BaseUrl(); }

    [[nodiscard]] QStringList FilesInFolder() const {
        return QDir(Window->Config().TempFilePath).entryList(QDir::Files | QDir::Hidden);
    }

    std::optional<TScriptedSpeechService> Scripted;
};

// Stop empties the folder but does not cancel the reading: the first part, still on its
// way, plays when it arrives, and the rest follows. Its file is the one Stop left, because it
// was still being written; a file of an earlier reading goes.
TEST_F(ScriptedReadingTest, StopWhileFetchingEmptiesTheFolderAndTheReadingStillPlays) {
    const QString folder = Window->Config().TempFilePath;
    WriteBytes(folder + QStringLiteral("/earlier.mp3"), "left from an earlier reading");
    Scripted->HoldPart("p0.mp3");
    MonitorRecorder recorder;
    Play(QStringLiteral("Første del. Anden del. Tredje del."));
    ASSERT_TRUE(Scripted->WaitForPath("/parts/p0.mp3")); // its file is open and locked
    ASSERT_EQ(Window->lbStatus->text(), QStringLiteral("HENTER"));

    Window->ActionStop->trigger();
    EXPECT_EQ(Window->lbStatus->text(), QStringLiteral("KLAR"));
    EXPECT_EQ(FilesInFolder(), QStringList{QStringLiteral("p0.mp3")});
    ExpectLabelStays(QStringLiteral("KLAR"), 500);

    Scripted->ReleasePart("p0.mp3");
    const QStringList labels = WaitForLabel(QStringLiteral("KLAR"));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("KLAR"), QStringLiteral("AFSPILLER"),
                                   QStringLiteral("KLAR")}));
    EXPECT_EQ(FrequenciesOf(HeardTones(recorder.Samples(), {500, 900, 1300})),
              (std::vector<int>{500, 900, 1300}));
    std::vector<std::string> asked;
    for (const TSpeechRequest &request : Scripted->Requests()) {
        asked.push_back(request.Path);
    }
    std::sort(asked.begin() + 3, asked.end()); // the later parts are fetched side by side
    EXPECT_EQ(asked, (std::vector<std::string>{"/getuniqueid.wq", "/getplaylist.wq",
                                               "/parts/p0.mp3", "/parts/p1.mp3", "/parts/p2.mp3"}));
}

// A pause while no part plays (here between the first and the second part, the second one
// still on its way) is not lost: the label shows "PAUSE", the second part waits at its
// start when it comes, and the resume plays it whole, then the rest. Before the first part
// a pause pressed twice leaves the reading as it was.
TEST_F(ScriptedReadingTest, APauseBetweenTwoPartsHoldsTheNextPartAtItsStart) {
    Scripted->HoldPart("p0.mp3");
    Scripted->HoldPart("p1.mp3");
    MonitorRecorder recorder;
    Play(QStringLiteral("Første del. Anden del. Tredje del."));
    ASSERT_TRUE(Scripted->WaitForPath("/parts/p0.mp3"));
    Window->ActionPause->trigger();
    EXPECT_EQ(Window->lbStatus->text(), QStringLiteral("PAUSE"));
    Window->ActionPause->trigger();
    EXPECT_EQ(Window->lbStatus->text(), QStringLiteral("HENTER"));
    Scripted->ReleasePart("p0.mp3");

    ASSERT_TRUE(WaitForLog(QStringLiteral("ReadyToPlay.end"))) << "the first part never ended";
    Window->ActionPause->trigger();
    EXPECT_EQ(Window->lbStatus->text(), QStringLiteral("PAUSE"));
    EXPECT_EQ(Window->ActionPause->text(), QStringLiteral("Fortsæt"));
    Scripted->ReleasePart("p1.mp3");
    ASSERT_TRUE(
        WaitForLog(QStringLiteral("TSVKPlayer.SetFile:") +
                   QDir::cleanPath(Window->Config().TempFilePath + QStringLiteral("/p1.mp3"))));
    ExpectLabelStays(QStringLiteral("PAUSE"), 1500);
    const std::vector<int> pitches = {500, 900, 1300};
    EXPECT_EQ(FrequenciesOf(HeardTones(recorder.Samples(), pitches)), std::vector<int>{500})
        << "the held part played during the pause";

    Window->ActionPause->trigger();
    EXPECT_EQ(Window->lbStatus->text(), QStringLiteral("AFSPILLER"));
    WaitForLabel(QStringLiteral("KLAR"));
    QTest::qWait(500); // the last part's tail leaves the sink
    const std::vector<THeardTone> heard = HeardTones(recorder.Samples(), pitches);
    ASSERT_EQ(FrequenciesOf(heard), pitches);
    const std::size_t second = heard[1].EndSample - heard[1].FirstSample;
    EXPECT_GT(second, MonitorRecorder::kRate / 2) << "the held part did not play whole";
}

// A failed reading ends in "FEJL", steady, with the reason as the label's hint, until
// the next Play or Stop; a reading that works after it ends in "KLAR" with the label's
// own hint. First against a service that is not there, then against one that comes up
// at the same address and answers from a script.
class FailedReadingTest : public ReadingTest {
protected:
    void SetUp() override {
        Port = FreeLoopbackPort();
        ReadingTest::SetUp();
    }

    [[nodiscard]] std::string ServiceUrl() const override {
        return "https://127.0.0.1:" + std::to_string(Port) + "/";
    }

    void StartService() {
        Scripted.emplace(Certificates->Localhost().CertFile.toStdString(),
                         Certificates->Localhost().KeyFile.toStdString(), "scripted-client", Port);
        SoundFiles sounds;
        const QString tone = sounds.Tone(QStringLiteral("tone.mp3"), 0.4, 700, 0.8);
        Scripted->AddPart("tone.mp3", ReadBytes(tone).toStdString());
        Scripted->AddPart("missing-0.mp3", std::string(), 404);
        Scripted->AddPart("missing-1.mp3", std::string(), 404);
    }

    // Plays and waits for the reading's last status: what the label showed on the way
    // and the label's hint at the end.
    std::pair<QStringList, QString> ReadUntil(const QString &last) {
        Play(QStringLiteral("En sætning at læse op."));
        const QStringList labels = WaitForLabel(last);
        return {labels, Window->lbStatus->toolTip()};
    }

    // The label keeps the text and, from the blinker's next tick on, stays shown across
    // several ticks.
    void ExpectSteady(const QString &text) {
        ExpectLabelStays(text, 600);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1600) {
            ASSERT_EQ(Window->lbStatus->text(), text);
            ASSERT_TRUE(Window->lbStatus->IsTextShown());
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    int Port = 0;
    std::optional<TScriptedSpeechService> Scripted;
};

TEST_F(FailedReadingTest, EachFailureEndsInFejlWithItsReasonAndAWorkingReadingInKlar) {
    const QString ownHint = Window->lbStatus->toolTip();
    ASSERT_EQ(ownHint, QStringLiteral("KLAR"));
    const QString klar = QStringLiteral("KLAR");
    const QString henter = QStringLiteral("HENTER");
    const QString fejl = QStringLiteral("FEJL");

    auto [labels, hint] = ReadUntil(fejl);
    EXPECT_EQ(labels, (QStringList{henter, fejl}));
    EXPECT_EQ(hint, QStringLiteral("Ingen forbindelse til taletjenesten"));
    ExpectSteady(fejl);
    Play(QStringLiteral(" \n ")); // blank: no reading, and the failure stays
    ExpectSteady(fejl);
    Window->ActionStop->trigger(); // Stop ends it
    EXPECT_EQ(Window->lbStatus->text(), klar);
    EXPECT_EQ(Window->lbStatus->toolTip(), ownHint);

    StartService();
    struct TCase {
        int PlaylistStatus;
        std::vector<std::string> Parts;
        QStringList Labels;
        QString Hint;
    };
    const TCase cases[] = {
        {500, {}, {henter, fejl}, QStringLiteral("Taletjenesten svarede med en fejl")},
        {200,
         {"missing-0.mp3", "missing-1.mp3"},
         {henter, fejl},
         QStringLiteral("Lydfilerne kunne ikke hentes")},
        {200, {"tone.mp3"}, {henter, QStringLiteral("AFSPILLER"), klar}, ownHint},
    };
    for (const TCase &row : cases) {
        SCOPED_TRACE(row.Hint.toStdString());
        Scripted->AddPlaylist(row.PlaylistStatus, row.Parts);
        std::tie(labels, hint) = ReadUntil(row.Labels.back());
        EXPECT_EQ(labels, row.Labels);
        EXPECT_EQ(hint, row.Hint);
        ExpectSteady(row.Labels.back());
    }
}

// A part still downloading at close holds its file's lock; the close waits for it to let
// go (here: the service answers soon after the close has begun) and leaves the folder
// empty.
TEST_F(ScriptedReadingTest, ClosingWhileAPartDownloadsLeavesTheFolderEmpty) {
    Scripted->HoldPart("p0.mp3");
    Play(QStringLiteral("Første del. Anden del. Tredje del."));
    ASSERT_TRUE(Scripted->WaitForPath("/parts/p0.mp3")); // its file is open and locked
    ASSERT_EQ(FilesInFolder(), QStringList{QStringLiteral("p0.mp3")});
    const QString folder = Window->Config().TempFilePath;
    std::thread answer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Scripted->ReleasePart("p0.mp3");
    });
    EXPECT_TRUE(Window->close());
    answer.join();
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
    Window.reset();
}

// The functions handed to the pipeline are made once: after a second showing, a pitch
// saved in the settings dialog still reaches the playlist request.
TEST_F(ScriptedReadingTest, APitchSavedAfterASecondShowingReachesThePlaylistRequest) {
    Window->hide();
    Window->show();
    Window->ActionSettings->trigger();
    TFormSettings *dialog = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *settings = qobject_cast<TFormSettings *>(widget)) {
            dialog = settings;
        }
    }
    ASSERT_NE(dialog, nullptr);
    dialog->TrackPitch->setValue(1); // pitch 1
    dialog->btSave->click();
    ASSERT_EQ(Window->Config().SoundPitch, 1);

    Play(QStringLiteral("Første del. Anden del. Tredje del."));
    WaitForLabel(QStringLiteral("KLAR"));
    const std::vector<TSpeechRequest> requests = Scripted->Requests();
    const auto playlist = std::find_if(requests.begin(), requests.end(), [](const auto &request) {
        return request.Path == "/getplaylist.wq";
    });
    ASSERT_NE(playlist, requests.end());
    EXPECT_NE(playlist->Body.find("&pitch=1&"), std::string::npos) << playlist->Body;
    EXPECT_NE(playlist->Body.find("clientid=scripted-client&"), std::string::npos)
        << playlist->Body;
}

// Two readings against a scripted service: the first reading's second part is held
// back, so its report can be made to arrive while the main thread is busy starting
// the second reading.
class TwoReadingsTest : public ReadingTest {
protected:
    void SetUp() override {
        Scripted.emplace(Certificates->Localhost().CertFile.toStdString(),
                         Certificates->Localhost().KeyFile.toStdString(), "scripted-client");
        SoundFiles sounds;
        const std::vector<std::pair<std::string, int>> parts = {
            {"a0.mp3", 500}, {"a1.mp3", 900}, {"b0.mp3", 1300}, {"b1.mp3", 1700}};
        for (const auto &[name, pitch] : parts) {
            const QString file = sounds.Tone(QString::fromStdString(name), 0.4, pitch, 0.8);
            Scripted->AddPart(name, ReadBytes(file).toStdString());
        }
        Scripted->AddPlaylist(200, {"a0.mp3", "a1.mp3"});
        Scripted->AddPlaylist(200, {"b0.mp3", "b1.mp3"});
        ReadingTest::SetUp();
    }

    [[nodiscard]] std::string ServiceUrl() const override { return Scripted->BaseUrl(); }

    // Waits for a log line matching the pattern without running the event loop, so
    // that what was posted to the main thread stays in its queue.
    bool WaitForLogLineWithoutEvents(const QString &pattern) const {
        const QRegularExpression expression(pattern);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            const QStringList lines = LogSinceStart();
            if (std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
                    return expression.match(line).hasMatch();
                })) {
                return true;
            }
            QThread::msleep(5);
        }
        return false;
    }

    // The names of the files the player was given, in order.
    [[nodiscard]] QStringList FilesGiven() const {
        QStringList names;
        const QRegularExpression setFile(QStringLiteral("TSVKPlayer\\.SetFile:.*/([^/]+)$"));
        for (const QString &line : LogSinceStart()) {
            const QRegularExpressionMatch match = setFile.match(line);
            if (match.hasMatch()) {
                names.append(match.captured(1));
            }
        }
        return names;
    }

    std::optional<TScriptedSpeechService> Scripted;
};

// The first reading's late part is reported after the second Play: that report is
// dropped, so the late part does not play and the old file's end takes no part of the
// new reading out of turn. The new reading plays its parts in order.
TEST_F(TwoReadingsTest, ALateReportOfTheEarlierReadingIsDropped) {
    Scripted->HoldPart("a1.mp3");
    Play(QStringLiteral("Første læsning i to dele."));
    ASSERT_TRUE(Scripted->WaitForPath("/parts/a1.mp3"));
    ASSERT_TRUE(WaitForLog(QStringLiteral("ReadyToPlay.end"))); // a0 has played to its end
    ASSERT_TRUE(Owners.Own("clipboard", "UTF8_STRING", QByteArray()));
    ASSERT_TRUE(Owners.Own("primary", "UTF8_STRING", "Anden læsning i to dele."));

    Scripted->ReleasePart("a1.mp3");
    ASSERT_TRUE(WaitForLogLineWithoutEvents(
        QStringLiteral("process_retriever_command: 0 .*a1\\.mp3$"))); // posted, not yet handled
    Window->ActionPlay->trigger();
    const QStringList labels = WaitForLabel(QStringLiteral("KLAR"));
    EXPECT_EQ(labels.back(), QStringLiteral("KLAR"));
    EXPECT_EQ(FilesGiven().join(u' ').toStdString(), "a0.mp3 b0.mp3 b1.mp3");
    EXPECT_TRUE(LogContains(QStringLiteral("late report of reading 1 dropped")));
}

// The settings dialog in the Large size, opened from a window at the top of the screen,
// keeps its whole frame, title bar included, on the display of its owner.
TEST(SettingsDialogPlacement, TheFrameStaysOnTheOwnersDisplay) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs an X server (run through scripts/test-env)";
    }
    TempHome home;
    WriteBytes(home.SettingsFile(),
               "[SETTINGS]\nAppIdent=placement\nMainFormX=0\nMainFormY=0\n[VIEW]\nWinSize=2\n");
    TFormMain2 window;
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == QPoint(0, 0); }));
    window.ActionSettings->trigger();
    TFormSettings *dialog = window.SettingsDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const QRect area = window.screen()->availableGeometry();
    (void)QTest::qWaitFor([&] { return area.contains(dialog->frameGeometry()); }, 3000);
    const QRect frame = dialog->frameGeometry();
    EXPECT_TRUE(area.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_GT(frame.height(), dialog->height()) << "no title bar";
    dialog->reject();
}

// A first start whose client-id request the service holds back.
class HeldClientIdReadingTest : public ScriptedReadingTest {
protected:
    void BeforeWindow() override { Scripted->HoldPart(TScriptedSpeechService::kClientIdName); }
};

// The window is shown and answers while the client id is still on its way; a Play in
// that time waits for it on the reading's background task, then sends it.
TEST_F(HeldClientIdReadingTest, PlayBeforeTheClientIdHasComeWaitsForIt) {
    ASSERT_TRUE(Scripted->WaitForPath("/getuniqueid.wq"));
    EXPECT_TRUE(Window->Config().AppUid.isEmpty());
    MonitorRecorder recorder;
    Play(QStringLiteral("Første del. Anden del. Tredje del."));
    EXPECT_EQ(Window->lbStatus->text(), QStringLiteral("HENTER"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(Scripted->Requests().size(), 1u); // no playlist request before the id

    Scripted->ReleasePart(TScriptedSpeechService::kClientIdName);
    const QStringList labels = WaitForLabel(QStringLiteral("KLAR"));
    EXPECT_EQ(labels.back(), QStringLiteral("KLAR"));
    EXPECT_EQ(FrequenciesOf(HeardTones(recorder.Samples(), {500, 900, 1300})),
              (std::vector<int>{500, 900, 1300}));
    const std::vector<TSpeechRequest> requests = Scripted->Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].Path, "/getuniqueid.wq");
    EXPECT_EQ(requests[1].Path, "/getplaylist.wq");
    EXPECT_NE(requests[1].Body.find("clientid=scripted-client"), std::string::npos)
        << requests[1].Body;
    ASSERT_TRUE(WaitUntilStored());
    EXPECT_EQ(Window->Config().AppUid, QStringLiteral("scripted-client"));
    EXPECT_TRUE(ReadBytes(Home.SettingsFile()).contains("AppIdent=scripted-client"));
}

// A plain file where the settings folder must be: nothing can be saved, and the
// reading is heard all the same.
class NoSettingsFolderReadingTest : public ScriptedReadingTest {
protected:
    void BeforeWindow() override {
        QDir().mkpath(QFileInfo(Home.SettingsFolder().chopped(1)).path());
        WriteBytes(Home.SettingsFolder().chopped(1), "a file, not a folder");
    }
};

TEST_F(NoSettingsFolderReadingTest, AReadingIsHeard) {
    MonitorRecorder recorder;
    Play(QStringLiteral("Første del. Anden del. Tredje del."));
    const QStringList labels = WaitForLabel(QStringLiteral("KLAR"));
    EXPECT_EQ(labels.mid(0, 2),
              (QStringList{QStringLiteral("HENTER"), QStringLiteral("AFSPILLER")}));
    EXPECT_EQ(FrequenciesOf(HeardTones(recorder.Samples(), {500, 900, 1300})),
              (std::vector<int>{500, 900, 1300}));
    EXPECT_TRUE(WaitForLog(QStringLiteral("FormShow")));
}

} // namespace
