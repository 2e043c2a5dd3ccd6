// Reading aloud from end to end with the separate program, as a user does it: on the X server
// of scripts/test-env another program's window holds marked text and owns the primary
// selection; the test focuses that window, then Sonavik, and presses Alt+A through XTest.
// A scripted speech service over HTTPS (trusted through a test CA) records what it is asked
// and answers with parts that are sine tones of distinct pitches, so the null sink's monitor
// tells which parts were heard and in which order. The system-wide keys are pressed through
// XTest while the other program's window keeps the focus.
#include "sv.OSVersion.h"

#include "support/DesktopPrograms.h"
#include "support/HeardTones.h"
#include "support/MonitorRecorder.h"
#include "support/ScriptedServer.h"
#include "support/ScriptedSpeechService.h"
#include "support/SoundFiles.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"
#include "support/WireForm.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>

#include <chrono>
#include <climits>
#include <csignal>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <thread>

#include <csignal>
#include <sys/types.h>

// Points in failure messages as "x,y".
void PrintTo(const QPoint &point, std::ostream *out) {
    *out << point.x() << ',' << point.y();
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The parts' pitches, in Hz, far enough apart to be told apart by their zero crossings.
const std::vector<int> kPitches = {500, 900, 1300, 1700, 2100};

const QString kMarkedText =
    QStringLiteral("Første linje med æ, ø og å.\nAnden linje: \"så\" & 50 %.");

class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Certificates.emplace();
        qputenv("SSL_CERT_FILE", QFile::encodeName(Certificates->CaFile()));
        Sounds.emplace();
        for (const int pitch : kPitches) {
            for (const double seconds : {0.6, 2.0, 4.0}) {
                const QString name = QStringLiteral("%1-%2.mp3").arg(pitch).arg(seconds);
                Tones[{pitch, seconds}] = ReadBytes(Sounds->Tone(name, seconds, pitch, 0.8));
            }
        }
    }
    static void TearDownTestSuite() {
        Sounds.reset();
        Certificates.reset();
    }

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
            GTEST_SKIP() << "needs the X server and the sound server of scripts/test-env";
        }
        Service.emplace(Certificates->Localhost().CertFile.toStdString(),
                        Certificates->Localhost().KeyFile.toStdString(),
                        "e2e-" + std::to_string(Clock::now().time_since_epoch().count()));
        Home.Set("SONAVIK_SERVICE_URL", QByteArray::fromStdString(Service->BaseUrl()));
        Home.Set("SONAVIK_LOG", QFile::encodeName(LogFile()));
    }

    // A failed case shows the end of the program's log: what it did is the first thing to know.
    void TearDown() override {
        if (HasFailure()) {
            const QStringList lines = QString::fromUtf8(ReadBytes(LogFile())).split(u'\n');
            std::cerr
                << "The end of sonavik's log:\n"
                << lines.mid(std::max<qsizetype>(0, lines.size() - 60)).join(u'\n').toStdString()
                << '\n';
        }
    }

    [[nodiscard]] QString LogFile() const { return Home.Path() + QStringLiteral("/sonavik.log"); }

    // A part of the given pitch and length under the name.
    void AddTone(const std::string &name, int pitch, double seconds, int status = 200) {
        Service->AddPart(name, Tones.at({pitch, seconds}).toStdString(), status);
    }

    // A reading of three parts, p0 to p2 at 500, 900 and 1300 Hz, each of the given length
    // (0.6, 2 or 4 s); the part named missing answers 404.
    void ScriptReading(double seconds, const std::string &missing = {}) {
        Service->AddPlaylist(200, {"p0.mp3", "p1.mp3", "p2.mp3"});
        AddTone("p0.mp3", 500, seconds, missing == "p0.mp3" ? 404 : 200);
        AddTone("p1.mp3", 900, seconds, missing == "p1.mp3" ? 404 : 200);
        AddTone("p2.mp3", 1300, seconds, missing == "p2.mp3" ? 404 : 200);
    }

    // The marked-text window with the text, then the program (which gets its client id).
    void StartBoth(const QString &marked = kMarkedText) {
        Marked.emplace(QStringLiteral(MARKED_TEXT_WINDOW), marked);
        Program.emplace(QStringLiteral(SONAVIK_BINARY), LogFile());
        Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), Marked->WindowId()});
    }

    // The tones heard so far.
    [[nodiscard]] std::vector<THeardTone> Heard() const {
        return HeardTones(Recorder->Samples(), kPitches);
    }

    // Waits until the tones heard so far satisfy the test, or a minute has passed.
    template <typename Test> std::vector<THeardTone> WaitUntilHeard(Test done) const {
        const auto limit = Clock::now() + 60s;
        std::vector<THeardTone> heard = Heard();
        while (!done(heard) && Clock::now() < limit) {
            std::this_thread::sleep_for(100ms);
            heard = Heard();
        }
        return heard;
    }
    std::vector<THeardTone> WaitUntilHeardTones(std::size_t count) const {
        return WaitUntilHeard([count](const auto &heard) { return heard.size() >= count; });
    }
    // Waits until the first tone heard has lasted a while: the reading is playing.
    void WaitUntilPlaying() const {
        const auto heard = WaitUntilHeard([](const auto &tones) {
            return !tones.empty() &&
                   tones.front().EndSample - tones.front().FirstSample > MonitorRecorder::kRate / 4;
        });
        ASSERT_FALSE(heard.empty()) << "nothing was heard";
    }

    // The paths the service was asked for with the method, in order.
    [[nodiscard]] std::vector<std::string> PathsAsked(const std::string &method) const {
        std::vector<std::string> paths;
        for (const TSpeechRequest &request : Service->Requests()) {
            if (request.Method == method) {
                paths.push_back(request.Path);
            }
        }
        return paths;
    }

    // After a stop while the first of three 2 s parts played: only that part was heard, and
    // it was cut short.
    void ExpectOnlyTheFirstPartCutShort() const {
        ASSERT_TRUE(Program->WaitForLog(QStringLiteral("ActionStopExecute.end")));
        Listen(3s);
        const auto heard = Heard();
        ASSERT_EQ(FrequenciesOf(heard), std::vector<int>{500});
        EXPECT_LT(heard[0].EndSample - heard[0].FirstSample, MonitorRecorder::kRate * 19 / 10)
            << "the first part was not cut short";
    }

    // A second run of the program with the arguments, to its end.
    static TProgramRun RunSecond(const QStringList &arguments) {
        return RunToEnd(QStringLiteral(SONAVIK_BINARY), arguments);
    }

    // The window that has the focus now.
    static QString ActiveWindow() {
        return QString::fromLatin1(Xdotool({QStringLiteral("getactivewindow")}).trimmed());
    }
    // Waits until the window has the focus (true) or ten seconds have passed (false).
    static bool WaitUntilActive(const QString &window) {
        const auto limit = Clock::now() + 10s;
        while (ActiveWindow() != window) {
            if (Clock::now() > limit) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // Waits until the settings file holds the text (true), or a minute has passed.
    [[nodiscard]] bool WaitForSettings(const QByteArray &text) const {
        const auto limit = Clock::now() + 60s;
        while (!ReadBytes(Home.SettingsFile()).contains(text) && Clock::now() < limit) {
            std::this_thread::sleep_for(50ms);
        }
        return ReadBytes(Home.SettingsFile()).contains(text);
    }

    [[nodiscard]] QStringList FilesInSoundFolder() const {
        return QDir(Home.SoundFileFolder()).entryList(QDir::Files | QDir::Hidden);
    }

    // The tones heard in the samples from the given one on.
    [[nodiscard]] std::vector<THeardTone> HeardFrom(std::size_t first) const {
        const auto samples = Recorder->Samples();
        first = std::min(first, samples.size());
        return HeardTones({samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end()},
                          kPitches);
    }

    // Lets the sink play for a while with the recorder listening.
    static void Listen(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

    static inline std::optional<TTestCertificates> Certificates;
    static inline std::optional<SoundFiles> Sounds;
    static inline std::map<std::pair<int, double>, QByteArray> Tones;
    TempHome Home;
    std::optional<TScriptedSpeechService> Service;
    std::optional<MonitorRecorder> Recorder{std::in_place};
    std::optional<TMarkedTextWindow> Marked;
    std::optional<TSonavikProgram> Program;
};

TEST_F(ProgramTest, FirstStartReadsTheMarkedTextAloudInOrder) {
    ScriptReading(0.6);
    StartBoth();
    const QByteArray storedId = "AppIdent=" + QByteArray::fromStdString(Service->ClientId());
    EXPECT_TRUE(WaitForSettings(storedId)); // fetched on the task pool, then saved

    Program->PressPlay();
    WaitUntilHeardTones(3);
    Listen(1s); // nothing more follows
    EXPECT_EQ(FrequenciesOf(Heard()), (std::vector<int>{500, 900, 1300}));

    const std::vector<TSpeechRequest> requests = Service->Requests();
    ASSERT_GE(requests.size(), 2U);
    EXPECT_EQ(requests[0].Path, "/getuniqueid.wq");
    EXPECT_EQ(requests[0].Body, "reg=get");
    EXPECT_EQ(requests[1].Path, "/getplaylist.wq");
    EXPECT_EQ(requests[1].ContentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].Body,
              PlaylistBody(kMarkedText.toStdString(), "5", "2", Service->ClientId(),
                           GetOSDescription().toStdString()));
    std::vector<std::string> parts = PathsAsked("GET");
    std::sort(parts.begin(), parts.end()); // downloads run in parallel
    EXPECT_EQ(parts, (std::vector<std::string>{"/parts/p0.mp3", "/parts/p1.mp3", "/parts/p2.mp3"}));

    EXPECT_EQ(Program->Close(), 0);
    EXPECT_TRUE(ReadBytes(Home.SettingsFile()).contains(storedId));
    EXPECT_TRUE(FilesInSoundFolder().isEmpty()) << FilesInSoundFolder().join(u' ').toStdString();
}

// Each part follows the previous one's end, none cut at its start or end (a window at
// each seam may count for the neighbour) and none played twice.
TEST_F(ProgramTest, PartsOfDifferentLengthsAreHeardInOrderAndWhole) {
    const std::vector<std::pair<int, double>> parts = {{500, 0.6}, {900, 2.0}, {1300, 0.6}};
    Service->AddPlaylist(200, {"p0.mp3", "p1.mp3", "p2.mp3"});
    for (std::size_t k = 0; k < parts.size(); ++k) {
        AddTone("p" + std::to_string(k) + ".mp3", parts[k].first, parts[k].second);
    }
    StartBoth();
    Program->PressPlay();
    WaitUntilHeardTones(3);
    Listen(1s);
    const auto heard = Heard();
    ASSERT_EQ(FrequenciesOf(heard), (std::vector<int>{500, 900, 1300}));
    for (std::size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE(parts[k].first);
        const std::size_t windows =
            (heard[k].EndSample - heard[k].FirstSample) / MonitorRecorder::kWindow;
        const auto expected = static_cast<std::size_t>(parts[k].second * 100);
        EXPECT_GE(windows + 3, expected) << "cut short";
        EXPECT_LE(windows, expected + 3) << "played longer than it is";
    }
    EXPECT_EQ(Program->Close(), 0);
}

TEST_F(ProgramTest, APartAnswering404IsSkipped) {
    ScriptReading(0.6, "p1.mp3");
    StartBoth();
    Program->PressPlay();
    WaitUntilHeardTones(2);
    Listen(1s);
    EXPECT_EQ(FrequenciesOf(Heard()), (std::vector<int>{500, 1300}));
    EXPECT_TRUE(Service->WaitForPath("/parts/p1.mp3", 1s))
        << "the missing part was never asked for";
    EXPECT_EQ(Program->Close(), 0);
}

TEST_F(ProgramTest, APlaylistAnswer500PlaysNothing) {
    Service->AddPlaylist(500, {});
    StartBoth();
    Program->PressPlay();
    ASSERT_TRUE(Service->WaitForPath("/getplaylist.wq"));
    Listen(3s);
    EXPECT_TRUE(Heard().empty());
    EXPECT_TRUE(PathsAsked("GET").empty());
    ASSERT_TRUE(Program->Running());
    EXPECT_EQ(Program->Close(), 0);
}

// Without a reachable service the program still starts and stays usable: the client id it
// could not get is stored empty, Play ends in the retriever's error report, and the next
// start with the service back asks for the id again.
TEST_F(ProgramTest, ADeadServiceLeavesTheProgramUsableAndTheIdIsFetchedLater) {
    // 127.0.0.2: a loopback address where nothing answers, but not the local service's
    // address (127.0.0.1 or localhost), for which the program would start the bundled one.
    Home.Set("SONAVIK_SERVICE_URL",
             QStringLiteral("https://127.0.0.2:%1/").arg(FreeLoopbackPort()).toUtf8());
    StartBoth();
    EXPECT_TRUE(WaitForSettings("AppIdent=\n"));
    Program->PressPlay();
    ASSERT_TRUE(Program->WaitForLog(QStringLiteral("process_retriever_command: 2 ")))
        << "Play against a dead service ended in no error report";
    Listen(1s);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Program->Close(), 0);
    EXPECT_TRUE(Service->Requests().empty());

    Home.Set("SONAVIK_SERVICE_URL", QByteArray::fromStdString(Service->BaseUrl()));
    ScriptReading(0.6);
    Program.emplace(QStringLiteral(SONAVIK_BINARY), LogFile());
    EXPECT_TRUE(WaitForSettings("AppIdent=" + QByteArray::fromStdString(Service->ClientId())));
    Program->PressPlay();
    WaitUntilHeardTones(3);
    EXPECT_EQ(FrequenciesOf(Heard()), (std::vector<int>{500, 900, 1300}));
    EXPECT_EQ(Program->Close(), 0);
}

// A service that takes the client-id request and never answers it: the window still comes
// up at a first start (the constructor waits for the end of its first showing) and opens
// the settings dialog at once, and the program still ends cleanly.
TEST_F(ProgramTest, AServiceThatNeverAnswersTheIdLeavesTheWindowAnswering) {
    Service->HoldPart(TScriptedSpeechService::kClientIdName);
    StartBoth();
    ASSERT_TRUE(Service->WaitForPath("/getuniqueid.wq"));
    Program->Activate();
    TSonavikProgram::PressKey(QStringLiteral("alt+i"));
    EXPECT_FALSE(Program->OtherWindow().isEmpty()) << "the settings dialog did not open";
    TSonavikProgram::PressKey(QStringLiteral("Escape"));
    EXPECT_EQ(Program->Close(), 0);
}

// Readings whose parts never end, each replaced by the next: every replaced reading's
// downloads are cancelled down to their sockets, so after 80 of them only the last
// reading's connections may be open, and a healthy reading after them is heard.
TEST_F(ProgramTest, EightyReadingsOfEndlessPartsLeaveOnlyTheLastOnesConnectionsOpen) {
    constexpr int kReadings = 80;
    for (int k = 0; k < kReadings; ++k) {
        std::vector<std::string> names;
        for (int part = 0; part < 3; ++part) {
            names.push_back("r" + std::to_string(k) + "-" + std::to_string(part) + ".mp3");
            Service->AddEndlessPart(names.back());
        }
        Service->AddPlaylist(200, names);
    }
    ScriptReading(0.6);
    StartBoth();
    for (int k = 0; k < kReadings; ++k) {
        TSonavikProgram::PressKey(QStringLiteral("ctrl+alt+space"));
        // The reading's first download has reached the service before the next Play.
        ASSERT_TRUE(Service->WaitForPath("/parts/r" + std::to_string(k) + "-0.mp3")) << k;
    }
    EXPECT_GE(Service->OpenClientConnections(), 1) << "the last reading's download is not seen";
    const auto limit = Clock::now() + 20s;
    while (Service->OpenClientConnections() > 3 && Clock::now() < limit) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LE(Service->OpenClientConnections(), 3);

    TSonavikProgram::PressKey(QStringLiteral("ctrl+alt+space"));
    WaitUntilHeardTones(3);
    Listen(1s);
    EXPECT_EQ(FrequenciesOf(Heard()), (std::vector<int>{500, 900, 1300}));
    EXPECT_EQ(Program->Close(), 0);
}

// Nothing answers at the local service address: the program starts the bundled service
// itself (certificates made in the user's data folder, its authority trusted for that
// address), reads the marked text aloud through it, and stops it when it exits.
TEST_F(ProgramTest, NothingAtTheLocalAddressStartsTheBundledServiceUntilTheExit) {
    const int port = FreeLoopbackPort();
    Home.Set("SONAVIK_SERVICE_URL", QStringLiteral("https://127.0.0.1:%1/").arg(port).toUtf8());
    StartBoth(QStringLiteral("Sonavik læser denne tekst højt."));
    const QRegularExpressionMatch started =
        QRegularExpression(QStringLiteral("StartIfNeeded.end:(\\d+)")).match(Program->Log());
    ASSERT_TRUE(started.hasMatch()) << "no service was started";
    const auto pid = static_cast<pid_t>(started.captured(1).toLongLong());
    EXPECT_EQ(::kill(pid, 0), 0);
    const QString data = Home.Path() + QStringLiteral("/data/sonavik-speechd/");
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("ca.pem")).isFile());
    ASSERT_TRUE(WaitForSettings("AppIdent=")); // fetched on the task pool, then saved
    EXPECT_FALSE(ReadBytes(Home.SettingsFile()).contains("AppIdent=\n")); // the id came

    Program->PressPlay();
    // Speech, not tones: enough 10 ms windows of the monitor well above silence.
    const auto limit = Clock::now() + 60s;
    int loud = 0;
    while (loud < 30 && Clock::now() < limit) {
        std::this_thread::sleep_for(200ms);
        const std::vector<std::int16_t> samples = Recorder->Samples();
        loud = 0;
        for (std::size_t at = 0; at + MonitorRecorder::kWindow <= samples.size();
             at += MonitorRecorder::kWindow) {
            double energy = 0;
            for (std::size_t i = at; i < at + MonitorRecorder::kWindow; ++i) {
                energy += double(samples[i]) * samples[i];
            }
            loud += energy / MonitorRecorder::kWindow > 500.0 * 500.0 ? 1 : 0;
        }
    }
    EXPECT_GE(loud, 30) << "the reading was not heard";
    EXPECT_TRUE(ReadBytes(data + QStringLiteral("speechd.log")).contains("/audio/"));

    EXPECT_EQ(Program->Close(), 0);
    EXPECT_NE(::kill(pid, 0), 0) << "the service outlived the program";
    EXPECT_TRUE(Service->Requests().empty());
}

TEST_F(ProgramTest, BlankMarkedTextStartsNothing) {
    StartBoth(QStringLiteral(" \t\n  \r\n"));
    Program->PressPlay();
    ASSERT_TRUE(Program->WaitForLog(QStringLiteral("ActionPlayExecute.end")));
    Listen(1s);
    EXPECT_EQ(PathsAsked("POST"), std::vector<std::string>{"/getuniqueid.wq"});
    EXPECT_EQ(Program->Close(), 0);
}

TEST_F(ProgramTest, StopDuringPlaybackSilencesTheReading) {
    ScriptReading(2.0);
    StartBoth();
    Program->PressPlay();
    WaitUntilPlaying();
    Program->ClickStop();
    ExpectOnlyTheFirstPartCutShort();
    EXPECT_FALSE(Program->Log().contains(QStringLiteral("ReadyToPlay.start")))
        << "the player asked for a next file";
    EXPECT_EQ(Program->Close(), 0);
}

// The remote: the same stop as the window's, from a second process.
TEST_F(ProgramTest, StopFromASecondProcessSilencesTheReading) {
    ScriptReading(2.0);
    StartBoth();
    Program->PressPlay();
    WaitUntilPlaying();
    const TProgramRun stop = RunSecond({QStringLiteral("--stop")});
    EXPECT_EQ(stop.ExitCode, 0) << stop.Errors.toStdString();
    ExpectOnlyTheFirstPartCutShort();
    EXPECT_TRUE(FilesInSoundFolder().isEmpty()) << FilesInSoundFolder().join(u' ').toStdString();
    EXPECT_EQ(Program->Close(), 0);
}

// A second plain start makes no window of its own (it shares the log file, so a window it
// made would have written FormCreate there) and brings the running one to the front.
TEST_F(ProgramTest, ASecondPlainStartMakesNoSecondWindowAndRaisesTheFirst) {
    StartBoth();
    ASSERT_TRUE(WaitUntilActive(Marked->WindowId()));
    const TProgramRun second = RunSecond({});
    EXPECT_EQ(second.ExitCode, 0) << second.Errors.toStdString();
    EXPECT_TRUE(Program->WaitForLog(QStringLiteral("RemoteCommand:raise")));
    EXPECT_TRUE(WaitUntilActive(Program->WindowId())) << "active: " << ActiveWindow().toStdString();
    EXPECT_EQ(Program->Log().count(QStringLiteral("FormCreate.start")), 1);
    EXPECT_TRUE(Program->Running());
    const QString socket = Home.Path() + QStringLiteral("/cache/sonavik/remote");
    EXPECT_EQ(QFileInfo(socket).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(Program->Close(), 0);
    EXPECT_FALSE(QFileInfo::exists(socket)) << "the socket outlived the program";
}

// --play with Sonavik running reads what is marked in the focused program, which keeps
// the focus; without Sonavik running it starts Sonavik first.
TEST_F(ProgramTest, PlayFromASecondProcessReadsTheFocusedSelectionWithoutTakingTheFocus) {
    ScriptReading(0.6);
    StartBoth();
    ASSERT_TRUE(WaitUntilActive(Marked->WindowId()));
    const TProgramRun play = RunSecond({QStringLiteral("--play")});
    EXPECT_EQ(play.ExitCode, 0) << play.Errors.toStdString();
    WaitUntilHeardTones(3);
    EXPECT_EQ(FrequenciesOf(Heard()), (std::vector<int>{500, 900, 1300}));
    EXPECT_EQ(ActiveWindow(), Marked->WindowId());
    const std::vector<TSpeechRequest> requests = Service->Requests();
    ASSERT_GE(requests.size(), 2U);
    EXPECT_EQ(requests[1].Body,
              PlaylistBody(kMarkedText.toStdString(), "5", "2", Service->ClientId(),
                           GetOSDescription().toStdString()));
    EXPECT_EQ(Program->Close(), 0);
}

TEST_F(ProgramTest, PlayWithoutARunningInstanceStartsSonavikAndReads) {
    ScriptReading(0.6);
    Marked.emplace(QStringLiteral(MARKED_TEXT_WINDOW), kMarkedText);
    Program.emplace(QStringLiteral(SONAVIK_BINARY), LogFile(), QStringList{"--play"});
    WaitUntilHeardTones(3);
    EXPECT_EQ(FrequenciesOf(Heard()), (std::vector<int>{500, 900, 1300}));
    EXPECT_EQ(Program->Close(), 0);
}

// Next and previous part through the remote, heard in the order a media player gives:
// next skips to the following part; previous within a part's first 2 s goes to the part
// before, later it starts the part again; next on the last part ends the reading.
TEST_F(ProgramTest, NextAndPreviousPartAreHeardInTheExpectedOrder) {
    ScriptReading(4.0);
    StartBoth();
    Program->PressPlay();
    WaitUntilPlaying();
    const auto command = [](const char *option) {
        EXPECT_EQ(RunSecond({QString::fromLatin1(option)}).ExitCode, 0) << option;
    };
    // Tones of one pitch one after the other are one part played again from its start.
    const auto parts = [this] {
        std::vector<THeardTone> merged;
        for (const THeardTone &tone : Heard()) {
            if (!merged.empty() && merged.back().Frequency == tone.Frequency) {
                merged.back().EndSample = tone.EndSample;
            } else {
                merged.push_back(tone);
            }
        }
        return merged;
    };
    const auto waitForParts = [&](std::size_t count) {
        const auto limit = Clock::now() + 60s;
        while (parts().size() < count && Clock::now() < limit) {
            std::this_thread::sleep_for(50ms);
        }
    };
    command("--next"); // p0 -> p1
    waitForParts(2);
    command("--previous"); // within p1's first 2 s: p0
    waitForParts(3);
    Listen(2500ms);
    command("--previous"); // p0 from its start; it plays to its end, then p1 follows
    waitForParts(4);
    command("--next"); // p2
    waitForParts(5);
    command("--next"); // past the last part: the reading ends
    ASSERT_TRUE(Program->WaitForLog(QStringLiteral("process_retriever_command: 1")));
    Listen(1s);
    const std::vector<THeardTone> heard = parts();
    EXPECT_EQ(FrequenciesOf(heard), (std::vector<int>{500, 900, 500, 900, 1300}));
    ASSERT_GE(heard.size(), 3U);
    // 2.5 s of p0, then p0's whole 4 s again: longer than one part.
    EXPECT_GT(heard[2].EndSample - heard[2].FirstSample, MonitorRecorder::kRate * 5)
        << "p0 was not started again";
    EXPECT_LT(heard[1].EndSample - heard[1].FirstSample, MonitorRecorder::kRate * 2)
        << "previous within 2 s did not go to the part before";
    EXPECT_EQ(Program->Close(), 0);
}

// The tray, where the desktop has one: its menu stops a reading as Stop does, and quits as
// closing the window does. Without a tray (every other test) the program makes no icon.
TEST_F(ProgramTest, TheTrayMenuStopsAndQuits) {
    const TTrayHost tray;
    ScriptReading(2.0);
    StartBoth();
    ASSERT_TRUE(Program->WaitForLog(QStringLiteral("TTrayIcon.Create")));
    ASSERT_FALSE(Program->TrayIconWindow().isEmpty()) << "no icon in the tray";
    Program->PressPlay();
    WaitUntilPlaying();
    Program->ChooseFromTrayMenu(3); // Stop
    ExpectOnlyTheFirstPartCutShort();
    Program->ChooseFromTrayMenu(5); // Afslut
    EXPECT_EQ(Program->WaitForExit(), 0);
    EXPECT_TRUE(Program->Log().contains(QStringLiteral("FormDestroy.end")));
    EXPECT_TRUE(FilesInSoundFolder().isEmpty()) << FilesInSoundFolder().join(u' ').toStdString();
}

TEST_F(ProgramTest, WithoutATrayNoIconIsMade) {
    StartBoth();
    EXPECT_TRUE(Program->Log().contains(QStringLiteral("TTrayIcon: the desktop has no tray")));
    EXPECT_TRUE(Program->TrayIconWindow(0).isEmpty());
    EXPECT_EQ(Program->Close(), 0);
}

// Commands for a running instance when none runs, help, version and unknown options: each
// answered on the terminal, without a window.
TEST_F(ProgramTest, TheCommandLineIsAnsweredWithoutAWindow) {
    const TProgramRun stop = RunSecond({QStringLiteral("--stop")});
    EXPECT_EQ(stop.ExitCode, 1);
    EXPECT_TRUE(stop.Errors.contains("kører ikke")) << stop.Errors.toStdString();
    const TProgramRun help = RunSecond({QStringLiteral("--help")});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Output.contains("--previous")) << help.Output.toStdString();
    const TProgramRun version = RunSecond({QStringLiteral("--version")});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Output, "sonavik 2.0.0.7\n");
    const TProgramRun unknown = RunSecond({QStringLiteral("--bogus")});
    EXPECT_EQ(unknown.ExitCode, 2);
    EXPECT_TRUE(unknown.Errors.contains("ukendt tilvalg: --bogus")) << unknown.Errors.toStdString();
    EXPECT_FALSE(QFile::exists(LogFile())) << "a window was made";
}

TEST_F(ProgramTest, PlayDuringAReadingGoesOnUntilTheNewFirstPartReplacesIt) {
    Service->AddPlaylist(200, {"a0.mp3", "a1.mp3", "a2.mp3"});
    Service->AddPlaylist(200, {"b0.mp3", "b1.mp3", "b2.mp3"});
    AddTone("a0.mp3", 500, 4.0);
    AddTone("a1.mp3", 900, 0.6);
    AddTone("a2.mp3", 900, 0.6);
    AddTone("b0.mp3", 1300, 0.6);
    AddTone("b1.mp3", 1700, 0.6);
    AddTone("b2.mp3", 2100, 0.6);
    Service->HoldPart("b0.mp3");
    StartBoth();
    Program->PressPlay();
    WaitUntilPlaying();
    Program->PressPlay();
    ASSERT_TRUE(Service->WaitForPath("/parts/b0.mp3"));
    Listen(500ms); // the new reading's first part is still on its way
    const auto released = Clock::now();
    Service->ReleasePart("b0.mp3");
    const auto heard = WaitUntilHeardTones(4);
    Listen(1s);
    EXPECT_EQ(FrequenciesOf(Heard()), (std::vector<int>{500, 1300, 1700, 2100}));
    ASSERT_FALSE(heard.empty());
    // The old part went on while the new first part was held back; it ends as that part
    // arrives, a few milliseconds after its release (the margin allows for the monitor's
    // timing).
    EXPECT_GT(Recorder->TimeOf(heard[0].EndSample), released - 250ms)
        << "the old part stopped before the new first part was there";
    EXPECT_EQ(Program->Close(), 0);
}

TEST_F(ProgramTest, ClosingDuringPlaybackEndsTheProgramAndEmptiesTheFolder) {
    ScriptReading(2.0);
    StartBoth();
    Program->PressPlay();
    WaitUntilPlaying();
    EXPECT_EQ(Program->Close(), 0); // a hang ends in the kill after a minute: -1
    EXPECT_TRUE(Program->Log().contains(QStringLiteral("FormDestroy.end")));
    EXPECT_TRUE(FilesInSoundFolder().isEmpty()) << FilesInSoundFolder().join(u' ').toStdString();
    const std::size_t atClose = Recorder->SampleCount();
    Listen(1s);
    const auto samples = Recorder->Samples();
    EXPECT_TRUE(HeardTones({samples.begin() + static_cast<std::ptrdiff_t>(atClose), samples.end()},
                           kPitches)
                    .empty());
}

// SIGTERM, SIGINT and SIGHUP end the program as closing its window does: the settings are
// written, the folder of sound files is emptied and the exit status is 0. SIGTERM comes
// during a reading whose parts are all downloaded.
TEST_F(ProgramTest, TerminationSignalsCloseTheWindow) {
    const struct {
        int Number;
        bool DuringAReading;
    } cases[] = {{SIGTERM, true}, {SIGINT, false}, {SIGHUP, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Number);
        if (c.DuringAReading) {
            ScriptReading(4.0);
        }
        StartBoth();
        ASSERT_TRUE(WaitForSettings("AppIdent=" + QByteArray::fromStdString(Service->ClientId())));
        if (c.DuringAReading) {
            Program->PressPlay();
            WaitUntilPlaying();
            ASSERT_FALSE(FilesInSoundFolder().isEmpty());
        }
        ASSERT_TRUE(QFile::remove(Home.SettingsFile()));
        EXPECT_EQ(Program->Signal(c.Number), 0);
        EXPECT_TRUE(Program->Log().endsWith(QStringLiteral("FormDestroy.end\n")));
        EXPECT_TRUE(ReadBytes(Home.SettingsFile())
                        .contains("AppIdent=" + QByteArray::fromStdString(Service->ClientId())));
        EXPECT_TRUE(FilesInSoundFolder().isEmpty())
            << FilesInSoundFolder().join(u' ').toStdString();
        Program.reset();
        Marked.reset();
    }
}

// The window's frame as the X server and the window manager have it: the client window's
// place on the root window less the frame extents that openbox sets.
QRect FrameOf(const QString &windowId) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId});
    info.waitForFinished(10000);
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    const auto field = [&text](const QString &name) {
        const QRegularExpressionMatch match =
            QRegularExpression(name + QStringLiteral(":\\s+(-?\\d+)")).match(text);
        return match.hasMatch() ? match.captured(1).toInt() : INT_MIN;
    };
    QProcess property;
    property.start(QStringLiteral("xprop"),
                   {QStringLiteral("-id"), windowId, QStringLiteral("_NET_FRAME_EXTENTS")});
    property.waitForFinished(10000);
    const QRegularExpressionMatch extents =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
            .match(QString::fromUtf8(property.readAllStandardOutput()));
    if (!extents.hasMatch()) {
        return {};
    }
    const int left = extents.captured(1).toInt();
    const int right = extents.captured(2).toInt();
    const int top = extents.captured(3).toInt();
    const int bottom = extents.captured(4).toInt();
    return {field(QStringLiteral("Absolute upper-left X")) - left,
            field(QStringLiteral("Absolute upper-left Y")) - top,
            field(QStringLiteral("Width")) + left + right,
            field(QStringLiteral("Height")) + top + bottom};
}

// Waits until the window's frame has its top-left at the point (the window manager moves
// it after the program asked), or a few seconds have passed; returns the frame last seen.
QRect WaitForFrameAt(const QString &windowId, QPoint topLeft) {
    QRect frame = FrameOf(windowId);
    for (int i = 0; i < 100 && frame.topLeft() != topLeft; ++i) {
        std::this_thread::sleep_for(50ms);
        frame = FrameOf(windowId);
    }
    return frame;
}

QPoint SavedPosition(const QString &settingsFile) {
    const QString text = QString::fromUtf8(ReadBytes(settingsFile));
    const auto value = [&text](const char *key) {
        const QRegularExpressionMatch match =
            QRegularExpression(QString::fromLatin1(key) + QStringLiteral("=(-?\\d+)")).match(text);
        return match.hasMatch() ? match.captured(1).toInt() : INT_MIN;
    };
    return {value("MainFormX"), value("MainFormY")};
}

// Under the window manager the window opens where it was closed: the frame's top-left is
// saved and restored, so three starts in a row keep it at the same point.
TEST_F(ProgramTest, TheWindowOpensWhereItWasClosed) {
    const QPoint place(299, 180);
    WriteBytes(Home.SettingsFile(), "[SETTINGS]\nMainFormX=299\nMainFormY=180\n");
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        Program.emplace(QStringLiteral(SONAVIK_BINARY), LogFile());
        EXPECT_EQ(WaitForFrameAt(Program->WindowId(), place).topLeft(), place);
        EXPECT_EQ(Program->Close(), 0);
        EXPECT_EQ(SavedPosition(Home.SettingsFile()), place);
    }
}

// At a first start the window goes to the top-left corner of the primary display with its
// whole frame, title bar and close box included, on that display.
TEST_F(ProgramTest, AtAFirstStartTheWholeFrameIsOnThePrimaryDisplay) {
    Program.emplace(QStringLiteral(SONAVIK_BINARY), LogFile());
    // The X server of scripts/test-env has one display, the primary one.
    const QList<QByteArray> size =
        Xdotool({QStringLiteral("getdisplaygeometry")}).trimmed().split(' ');
    ASSERT_EQ(size.size(), 2);
    const QRect primary(0, 0, size[0].toInt(), size[1].toInt());
    const QRect frame = WaitForFrameAt(Program->WindowId(), primary.topLeft());
    EXPECT_EQ(frame.topLeft(), primary.topLeft());
    EXPECT_TRUE(primary.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_GT(frame.height(), 103) << "no title bar";
    EXPECT_EQ(Program->Close(), 0);
    EXPECT_EQ(SavedPosition(Home.SettingsFile()), primary.topLeft());
}

// The read key reads the marked text of the program that has the focus, which keeps it: no
// switch to Sonavik and back, and the request carries exactly the marked text.
TEST_F(ProgramTest, TheReadKeyReadsTheFocusedProgramsSelectionWhileItKeepsTheFocus) {
    ScriptReading(0.6);
    StartBoth();
    ASSERT_EQ(ActiveWindow(), Marked->WindowId());
    TSonavikProgram::PressKey(QStringLiteral("ctrl+alt+space"));
    ASSERT_TRUE(Service->WaitForPath("/getplaylist.wq"));
    EXPECT_EQ(ActiveWindow(), Marked->WindowId()) << "the focus moved while the text was read";
    WaitUntilHeardTones(3);
    Listen(1s);
    EXPECT_EQ(FrequenciesOf(Heard()), (std::vector<int>{500, 900, 1300}));
    EXPECT_EQ(ActiveWindow(), Marked->WindowId());

    const std::vector<TSpeechRequest> requests = Service->Requests();
    ASSERT_GE(requests.size(), 2U);
    EXPECT_EQ(requests[1].Path, "/getplaylist.wq");
    EXPECT_EQ(requests[1].Body,
              PlaylistBody(kMarkedText.toStdString(), "5", "2", Service->ClientId(),
                           GetOSDescription().toStdString()));
    EXPECT_TRUE(
        Program->Log().contains(QStringLiteral("ActionReadSelectionExecute.end ") + kMarkedText));
    EXPECT_FALSE(Program->Log().contains(QStringLiteral("ActionPlayExecute")));
    EXPECT_EQ(Program->Close(), 0);
}

// Pause holds the part: the sink is silent while paused, and after the resume the part
// goes on from where it stopped, so the two pieces of it add up to its length once.
TEST_F(ProgramTest, PauseByKeySilencesThePartAndResumesItWhereItStopped) {
    ScriptReading(4.0);
    StartBoth();
    TSonavikProgram::PressKey(QStringLiteral("ctrl+alt+space"));
    WaitUntilPlaying();
    Listen(1s);
    TSonavikProgram::PressKey(QStringLiteral("ctrl+alt+p"));
    ASSERT_TRUE(Program->WaitForLog(QStringLiteral("ActionPauseExecute.end")));
    // What the output had taken before the pause may still sound for a moment.
    Listen(700ms);
    const std::size_t paused = Recorder->SampleCount();
    Listen(3s);
    EXPECT_TRUE(HeardFrom(paused).empty()) << "the sink was not silent while paused";
    EXPECT_EQ(FilesInSoundFolder().size(), 3) << "the paused part's file must stay";

    TSonavikProgram::PressKey(QStringLiteral("ctrl+alt+p"));
    const auto heard = WaitUntilHeard([](const auto &tones) {
        return !tones.empty() && tones.back().Frequency == 1300 &&
               tones.back().EndSample - tones.back().FirstSample > MonitorRecorder::kRate * 3;
    });
    Listen(1s);
    ASSERT_EQ(FrequenciesOf(heard), (std::vector<int>{500, 500, 900, 1300}));
    const std::size_t first = heard[0].EndSample - heard[0].FirstSample;
    const std::size_t rest = heard[1].EndSample - heard[1].FirstSample;
    EXPECT_GT(first, MonitorRecorder::kRate / 2);
    EXPECT_LT(rest, MonitorRecorder::kRate * 7 / 2) << "the part began again from its start";
    EXPECT_NEAR(static_cast<double>(first + rest) / MonitorRecorder::kRate, 4.0, 0.5);
    EXPECT_EQ(ActiveWindow(), Marked->WindowId());
    EXPECT_EQ(Program->Close(), 0);
}

// Stop by key is Stop in the window: silence, and the folder emptied.
TEST_F(ProgramTest, StopByKeyEndsTheReadingAndEmptiesTheFolder) {
    ScriptReading(2.0);
    StartBoth();
    TSonavikProgram::PressKey(QStringLiteral("ctrl+alt+space"));
    WaitUntilPlaying();
    TSonavikProgram::PressKey(QStringLiteral("ctrl+alt+s"));
    ASSERT_TRUE(Program->WaitForLog(QStringLiteral("ActionStopExecute.end")));
    Listen(3s);
    const auto heard = Heard();
    ASSERT_EQ(FrequenciesOf(heard), std::vector<int>{500});
    EXPECT_LT(heard[0].EndSample - heard[0].FirstSample, MonitorRecorder::kRate * 19 / 10);
    EXPECT_TRUE(FilesInSoundFolder().isEmpty()) << FilesInSoundFolder().join(u' ').toStdString();
    EXPECT_EQ(ActiveWindow(), Marked->WindowId());
    EXPECT_EQ(Program->Close(), 0);
}

// A key that another client grabbed first is reported in the log; the other keys work.
TEST_F(ProgramTest, AKeyAnotherProgramHoldsIsReportedAndTheOthersStillWork) {
    const TKeyGrabber other(QStringLiteral(GRAB_KEY), QStringLiteral("p"));
    ScriptReading(0.6);
    StartBoth();
    EXPECT_TRUE(Program->Log().contains(
        QStringLiteral("TGlobalKeys.SetKeys: taken by another program: Ctrl+Alt+P")));
    EXPECT_TRUE(Program->Log().contains(
        QStringLiteral("apply_shortcuts: key not available: PauseResume Ctrl+Alt+P")));
    TSonavikProgram::PressKey(QStringLiteral("ctrl+alt+space"));
    WaitUntilHeardTones(3);
    EXPECT_EQ(FrequenciesOf(Heard()), (std::vector<int>{500, 900, 1300}));
    EXPECT_EQ(Program->Close(), 0);
}

} // namespace
