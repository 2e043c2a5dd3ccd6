// Benchmark of reading aloud from the user's key press to the sound, with the separate
// program on the X server and the null sink of the test environment:
//   scripts/test-env build/release/bench/time_to_audio
// Another program's window holds marked text; a scripted speech service on loopback answers
// at once, with three parts per reading (0.5 s sine tones of distinct pitches). For 20
// readings it presses Alt+A in Sonavik through XTest and prints (median and worst): the time
// from the key press to the first sound on the sink's monitor, and the silent gap between
// consecutive parts as heard: the tones hold no silence of their own, so the gap is the
// stretch of silence on the monitor between the end of one part's sound and the start of
// the next, to the sample. From the program's log and the service's own records it prints
// where the first sound's time goes: the capture (the Alt+Tab switch and its fixed waits),
// then from the captured text to the first sound, split into the service's own time (from
// reading each request to having its answer ready: the playlist and the first part) and the
// client's time (the rest: connections, TLS, the pipeline, the player), with the client's
// time in its three stretches.
// Goals: a gap of at most 40 ms in the median and 80 ms at worst; the client's time from
// captured text to first sound at most 20 ms.
// Then, against the bundled speech service (real synthesis, in this process), 20 rounds of
// three ways to have the marked text read, each from its key to the first sound: Afspil
// (Alt+A in Sonavik's window, with the capture's switch and waits), Sonavik's system-wide
// read key (Ctrl+Alt+Space while the other window keeps the focus), and the do-it-yourself
// reader a Linux user binds to a key: `xclip -o -selection primary | espeak-ng -v da`.
// Goal for the read key: a median of at most 120 ms and at most 1.5 times the other's.
#include "support/DesktopPrograms.h"
#include "support/HeardTones.h"
#include "support/MonitorRecorder.h"
#include "support/ScriptedSpeechService.h"
#include "support/SoundFiles.h"
#include "support/SpeechdServer.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kReadings = 20;
constexpr int kLoud = 1500;
const std::vector<int> kPitches = {500, 900, 1300};

using Clock = MonitorRecorder::Clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Print(const char *what, std::vector<double> values, double goal = 0) {
    if (values.empty()) {
        std::printf("%-44s no data\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-44s median %7.1f ms   worst %7.1f ms   (n=%zu)", what, values[values.size() / 2],
                values.back(), values.size());
    if (goal > 0) {
        std::printf("   goal %.0f ms", goal);
    }
    std::printf("\n");
}

// The first loud sample in [from, to), or to.
std::size_t FirstLoud(const std::vector<std::int16_t> &samples, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (std::abs(static_cast<int>(samples[i])) >= kLoud) {
            return i;
        }
    }
    return to;
}

// The time stamp of the first log line after position from that holds the text.
QDateTime LogStamp(const QString &log, qsizetype from, const QString &text) {
    const qsizetype at = log.indexOf(text, from);
    if (at < 0) {
        return {};
    }
    const qsizetype lineStart = log.lastIndexOf(u'\n', at) + 1;
    return QDateTime::fromString(log.mid(lineStart, 23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

double MsBetween(const QDateTime &start, const QDateTime &end) {
    return start.isValid() && end.isValid() ? static_cast<double>(start.msecsTo(end)) : -1;
}

// The recorded request with the path that came after n others with it, or none.
const TSpeechRequest *NthRequestFor(const std::vector<TSpeechRequest> &requests,
                                    const std::string &path, int n) {
    for (const TSpeechRequest &request : requests) {
        if (request.Path == path && n-- == 0) {
            return &request;
        }
    }
    return nullptr;
}

// Waits (at most 15 s) for the first loud sample at or after from; the time from pressed to
// it, or -1 when nothing was heard.
double MsToFirstSound(const MonitorRecorder &recorder, std::size_t from,
                      Clock::time_point pressed) {
    const auto limit = Clock::now() + std::chrono::seconds(15);
    std::size_t seen = from;
    while (Clock::now() < limit) {
        const std::vector<std::int16_t> samples = recorder.SamplesFrom(seen);
        const std::size_t loud = FirstLoud(samples, 0, samples.size());
        if (loud < samples.size()) {
            return Ms(recorder.TimeOf(seen + loud) - pressed);
        }
        seen += samples.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// Waits until the sink has been silent for 300 ms (at most 15 s).
void WaitForSilence(const MonitorRecorder &recorder) {
    const auto limit = Clock::now() + std::chrono::seconds(15);
    constexpr std::size_t kQuiet = MonitorRecorder::kRate * 3 / 10;
    while (Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::size_t count = recorder.SampleCount();
        if (count < kQuiet) {
            continue;
        }
        const std::vector<std::int16_t> tail = recorder.SamplesFrom(count - kQuiet);
        if (FirstLoud(tail, 0, tail.size()) == tail.size()) {
            return;
        }
    }
}

// Presses Ctrl+Alt and a key through XTest from this process, so that the time of the press
// is the time the X server gets it (xdotool would add its own start-up).
class TXTestKeys final {
public:
    TXTestKeys() : FDisplay(XOpenDisplay(nullptr)) {}
    ~TXTestKeys() {
        if (FDisplay != nullptr) {
            XCloseDisplay(FDisplay);
        }
    }
    TXTestKeys(const TXTestKeys &) = delete;
    TXTestKeys &operator=(const TXTestKeys &) = delete;

    void PressCtrlAlt(KeySym key) const {
        if (FDisplay == nullptr) {
            return;
        }
        const KeySym keys[] = {XK_Control_L, XK_Alt_L, key};
        for (const KeySym k : keys) {
            XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, k), True, CurrentTime);
        }
        for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) {
            XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, *k), False, CurrentTime);
        }
        XFlush(FDisplay);
    }

private:
    Display *FDisplay;
};

// The do-it-yourself reader, started as a key binding starts it, in a process group of its
// own so that it can be silenced with all its children.
class TDiyReader final {
public:
    TDiyReader() {
        FProcess.setChildProcessModifier([] { ::setpgid(0, 0); });
        FProcess.start(QStringLiteral("sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("xclip -o -selection primary | espeak-ng -v da")});
    }
    ~TDiyReader() {
        const auto pid = static_cast<pid_t>(FProcess.processId());
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
        }
        FProcess.waitForFinished(5000);
    }
    TDiyReader(const TDiyReader &) = delete;
    TDiyReader &operator=(const TDiyReader &) = delete;

private:
    QProcess FProcess;
};

// The three key paths against the bundled service, one round after the other.
void MeasureKeyPaths(const TTestCertificates &certificates, TempHome &home, const QString &logFile,
                     const TMarkedTextWindow &marked) {
    speechd::ServiceOptions options;
    options.Port = 0;
    options.TlsCert = certificates.Localhost().CertFile.toStdString();
    options.TlsKey = certificates.Localhost().KeyFile.toStdString();
    options.LogRequests = false;
    SpeechdServer service(options);
    home.Set("SONAVIK_SERVICE_URL", QByteArray::fromStdString(service.BaseUrl()));
    TSonavikProgram program(QStringLiteral(SONAVIK_BINARY), logFile);
    MonitorRecorder recorder;
    std::vector<double> afspil;
    std::vector<double> readKey;
    std::vector<double> diy;
    // Where the read key's time goes, from the program's log.
    std::vector<double> toHandler;
    std::vector<double> keyCapture;
    std::vector<double> toPlayer;
    std::vector<double> playerToSound;
    QDateTime pressedAt;
    const auto measure = [&recorder, &pressedAt](std::vector<double> &into, const auto &press) {
        const std::size_t from = recorder.SampleCount();
        pressedAt = QDateTime::currentDateTime();
        const Clock::time_point pressed = Clock::now();
        press();
        const double ms = MsToFirstSound(recorder, from, pressed);
        if (ms >= 0) {
            into.push_back(ms);
        }
    };
    const auto splitReadKey = [&](qsizetype logFrom) {
        const QString log = program.Log();
        const QDateTime handler = LogStamp(log, logFrom, QStringLiteral("shortcut_pressed"));
        const QDateTime captured =
            LogStamp(log, logFrom, QStringLiteral("ActionReadSelectionExecute.end"));
        const QDateTime played = LogStamp(log, logFrom, QStringLiteral("TSVKPlayer.Play.start"));
        toHandler.push_back(MsBetween(pressedAt, handler));
        keyCapture.push_back(MsBetween(handler, captured));
        toPlayer.push_back(MsBetween(captured, played));
        if (!readKey.empty()) {
            playerToSound.push_back(readKey.back() - MsBetween(pressedAt, played));
        }
    };
    const TXTestKeys keys;
    const auto focusMarked = [&marked] {
        Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), marked.WindowId()});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    for (int round = 0; round < kReadings; ++round) {
        program.Activate();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        measure(afspil, [] { Xdotool({QStringLiteral("key"), QStringLiteral("alt+a")}); });
        TSonavikProgram::PressKey(QStringLiteral("ctrl+alt+s"));
        WaitForSilence(recorder);

        focusMarked();
        const qsizetype logFrom = program.Log().size();
        measure(readKey, [&keys] { keys.PressCtrlAlt(XK_space); });
        splitReadKey(logFrom);
        TSonavikProgram::PressKey(QStringLiteral("ctrl+alt+s"));
        WaitForSilence(recorder);

        {
            std::optional<TDiyReader> reader;
            measure(diy, [&reader] { reader.emplace(); });
        }
        WaitForSilence(recorder);
    }
    program.Close();
    std::printf("key paths: %d rounds against the bundled speech service (real synthesis)\n",
                kReadings);
    Print("Afspil (Alt+A) to first sound", afspil);
    Print("read key (Ctrl+Alt+Space) to first sound", readKey, 120);
    Print("  key press to its handler (log)", toHandler);
    Print("  capture of the marked text (log)", keyCapture);
    Print("  captured text to player: service, network (log)", toPlayer);
    Print("  player start to sound", playerToSound);
    Print("xclip | espeak-ng -v da to first sound", diy);
    if (!readKey.empty() && !diy.empty()) {
        std::sort(readKey.begin(), readKey.end());
        std::sort(diy.begin(), diy.end());
        std::printf("read key median / do-it-yourself median: %.2f (goal at most 1.5)\n",
                    readKey[readKey.size() / 2] / diy[diy.size() / 2]);
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "run inside scripts/test-env\n");
        return 2;
    }
    TTestCertificates certificates;
    qputenv("SSL_CERT_FILE", QFile::encodeName(certificates.CaFile()));
    TScriptedSpeechService service(certificates.Localhost().CertFile.toStdString(),
                                   certificates.Localhost().KeyFile.toStdString(), "bench-client");
    SoundFiles sounds;
    std::vector<std::string> tones;
    for (const int pitch : kPitches) {
        const QString file = sounds.Tone(QStringLiteral("%1.mp3").arg(pitch), 0.5, pitch, 0.8);
        tones.push_back(ReadBytes(file).toStdString());
    }
    for (int reading = 0; reading < kReadings; ++reading) {
        std::vector<std::string> names;
        for (std::size_t part = 0; part < tones.size(); ++part) {
            names.push_back("r" + std::to_string(reading) + "-" + std::to_string(part) + ".mp3");
            service.AddPart(names.back(), tones[part]);
        }
        service.AddPlaylist(200, names);
    }

    TempHome home;
    const QString logFile = home.Path() + QStringLiteral("/sonavik.log");
    home.Set("SONAVIK_SERVICE_URL", QByteArray::fromStdString(service.BaseUrl()));
    home.Set("SONAVIK_LOG", QFile::encodeName(logFile));
    TMarkedTextWindow marked(QStringLiteral(MARKED_TEXT_WINDOW),
                             QStringLiteral("En kort tekst, der skal læses op."));
    TSonavikProgram program(QStringLiteral(SONAVIK_BINARY), logFile);
    MonitorRecorder recorder;
    Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), marked.WindowId()});

    std::vector<double> firstSound;
    std::vector<double> gaps;
    std::vector<double> toAction;
    std::vector<double> capture;
    std::vector<double> fetch;
    std::vector<double> toSound;
    std::vector<double> capturedToSound;
    std::vector<double> serviceTime;
    std::vector<double> clientTime;
    std::vector<double> toPlaylist;
    std::vector<double> toPart;
    std::vector<double> partToSound;
    for (int reading = 0; reading < kReadings; ++reading) {
        program.Activate();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the window is settled
        const std::size_t from = recorder.SampleCount();
        const qsizetype logFrom = program.Log().size();
        const QDateTime pressedAt = QDateTime::currentDateTime();
        const Clock::time_point pressed = Clock::now();
        Xdotool({QStringLiteral("key"), QStringLiteral("alt+a")});
        std::vector<THeardTone> heard;
        const auto limit = Clock::now() + std::chrono::seconds(30);
        std::vector<std::int16_t> samples;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            samples = recorder.Samples();
            heard = HeardTones({samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end()},
                               kPitches);
        } while ((heard.size() < kPitches.size() ||
                  samples.size() - from - heard.back().EndSample < MonitorRecorder::kRate / 5) &&
                 Clock::now() < limit);
        if (heard.size() != kPitches.size()) {
            std::printf("reading %d: heard %zu parts, not %zu%s; the program's log from the key "
                        "press:\n%s\n",
                        reading, heard.size(), kPitches.size(),
                        program.Running() ? "" : " (the program has ended)",
                        qPrintable(program.Log().mid(logFrom).right(4000)));
            continue;
        }
        if (reading == 0 && !qEnvironmentVariableIsEmpty("TIME_TO_AUDIO_SHOW_LOG")) {
            std::printf("%s\n", qPrintable(program.Log().mid(logFrom)));
        }
        const std::size_t first = FirstLoud(samples, from, samples.size());
        firstSound.push_back(Ms(recorder.TimeOf(first) - pressed));
        const std::vector<std::int16_t> readingSamples(
            samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end());
        for (std::size_t k = 0; k + 1 < heard.size(); ++k) {
            gaps.push_back(SeamBetween(readingSamples, heard[k], heard[k + 1]).SilenceMs());
        }
        // Where the time went, from the program's log (millisecond time stamps).
        const QString log = program.Log();
        const QDateTime actionStart =
            LogStamp(log, logFrom, QStringLiteral("ActionPlayExecute.start"));
        const QDateTime actionEnd = LogStamp(log, logFrom, QStringLiteral("ActionPlayExecute.end"));
        const QDateTime playStart = LogStamp(log, logFrom, QStringLiteral("TSVKPlayer.Play.start"));
        toAction.push_back(MsBetween(pressedAt, actionStart));
        capture.push_back(MsBetween(actionStart, actionEnd));
        fetch.push_back(MsBetween(actionEnd, playStart));
        toSound.push_back(firstSound.back() - MsBetween(pressedAt, playStart));
        // From the captured text to the first sound, with the service's own part of it.
        const std::vector<TSpeechRequest> requests = service.Requests();
        const TSpeechRequest *playlist = NthRequestFor(requests, "/getplaylist.wq", reading);
        const TSpeechRequest *part =
            NthRequestFor(requests, "/parts/r" + std::to_string(reading) + "-0.mp3", 0);
        if (playlist == nullptr || part == nullptr || !actionEnd.isValid()) {
            continue;
        }
        const Clock::time_point captured =
            pressed + std::chrono::milliseconds(pressedAt.msecsTo(actionEnd));
        const Clock::time_point sounded = recorder.TimeOf(first);
        capturedToSound.push_back(Ms(sounded - captured));
        serviceTime.push_back(Ms(playlist->Answered - playlist->Received) +
                              Ms(part->Answered - part->Received));
        clientTime.push_back(capturedToSound.back() - serviceTime.back());
        toPlaylist.push_back(Ms(playlist->Received - captured));
        toPart.push_back(Ms(part->Received - playlist->Answered));
        partToSound.push_back(Ms(sounded - part->Answered));
    }
    std::printf("time_to_audio: %d readings of %zu parts (0.5 s each), service answering at once\n",
                kReadings, kPitches.size());
    Print("key press to first sound", firstSound, 400);
    Print("silent gap between parts, as heard", gaps, 40);
    Print("  key press to the play action (log)", toAction);
    Print("  capture: switch, waits, selection (log)", capture);
    Print("  playlist and first part to player (log)", fetch);
    Print("  player start to sound", toSound);
    Print("captured text to first sound", capturedToSound);
    Print("  service's own time (playlist + first part)", serviceTime);
    Print("  client's time (the rest)", clientTime, 20);
    Print("    captured text to playlist request read", toPlaylist);
    Print("    playlist answer to first part request", toPart);
    Print("    first part answer to first sound", partToSound);
    program.Close();
    MeasureKeyPaths(certificates, home, logFile, marked);
    return 0;
}
