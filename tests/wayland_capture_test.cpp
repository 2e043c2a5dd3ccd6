// Reading the marked text under a Wayland compositor through its data-control protocol, on a
// headless sway (tests/support/HeadlessSway): the reader against the compositor, where a native
// Wayland window (tests/support/marked_text_window on QT_QPA_PLATFORM=wayland) has the focus
// and the user marks or copies its text with keys; the reader where there is no compositor or
// one that never answers; and `sonavik --play` from end to end, with Sonavik on the wayland
// platform and on xcb (as under XWayland), against a scripted speech service.
#include "WaylandSelectionReader.h"

#include "sv.OSVersion.h"

#include "support/DesktopPrograms.h"
#include "support/HeadlessSway.h"
#include "support/ScriptedSpeechService.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"
#include "support/WireForm.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using EStatus = TWaylandSelectionText::EStatus;

constexpr int kLimitMs = 60000;

const QString kMarkedText =
    QStringLiteral("Første linje med æ, ø og å.\nAnden linje: \"så\" & 50 %.");
const QStringList kMarkAll = {QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("a"),
                              QStringLiteral("-m"), QStringLiteral("ctrl")};
const QStringList kCopy = {QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("c"),
                           QStringLiteral("-m"), QStringLiteral("ctrl")};

// Another program's native Wayland window showing the text in an editor; as a new window it
// takes the focus (waited for, so that the keys reach it). Its own offer of the selection at the
// start is refused by the compositor (no key has reached it yet), so nothing counts as marked until
// the user presses a key.
class TWaylandTextWindow final {
public:
    TWaylandTextWindow(const THeadlessSway &sway, const QString &text) {
        if (!StartMarkedTextHelper(FProcess, QStringLiteral(MARKED_TEXT_WINDOW), sway.Environment(),
                                   text) ||
            !sway.WaitForFocus(FProcess.processId())) {
            throw std::runtime_error("the marked-text window did not come up with the focus");
        }
    }
    ~TWaylandTextWindow() {
        FProcess.kill();
        FProcess.waitForFinished(kLimitMs);
    }
    TWaylandTextWindow(const TWaylandTextWindow &) = delete;
    TWaylandTextWindow &operator=(const TWaylandTextWindow &) = delete;

private:
    QProcess FProcess;
};

// Reads until the reading gives the text (the window takes the key and offers its selection
// in its own time), or a minute has passed; the last reading.
TWaylandSelectionText ReadUntil(const QString &expected) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    TWaylandSelectionText read = TWaylandSelectionReader().Read();
    while (!(read.Status == EStatus::Text && read.Text == expected) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(100ms);
        read = TWaylandSelectionReader().Read();
    }
    return read;
}

class WaylandReaderTest : public ::testing::Test {
protected:
    void SetUp() override { Home.Set("WAYLAND_DISPLAY", QFile::encodeName(Sway.Socket())); }

    THeadlessSway Sway;
    TempHome Home;
};

TEST_F(WaylandReaderTest, TheTextMarkedInTheFocusedWindowComesFromThePrimarySelection) {
    const TWaylandTextWindow window(Sway, kMarkedText);
    ASSERT_TRUE(Sway.Type(kMarkAll));
    const TWaylandSelectionText read = ReadUntil(kMarkedText);
    EXPECT_EQ(read.Status, EStatus::Text);
    EXPECT_EQ(read.Text, kMarkedText);
}

TEST_F(WaylandReaderTest, WithNothingMarkedTheClipboardIsRead) {
    const TWaylandTextWindow window(Sway, kMarkedText);
    const TWaylandSelectionText before = TWaylandSelectionReader().Read();
    EXPECT_EQ(before.Status, EStatus::Nothing) << before.Text.toStdString();
    ASSERT_TRUE(Sway.Type(kCopy));
    const TWaylandSelectionText read = ReadUntil(kMarkedText);
    EXPECT_EQ(read.Status, EStatus::Text);
    EXPECT_EQ(read.Text, kMarkedText);
}

// A listening socket that never accepts: a compositor that never answers.
class TSilentPeer final {
public:
    TSilentPeer() : FPath(FDir.path() + QStringLiteral("/wayland-silent")) {
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(FPath);
        std::copy(path.begin(), path.end(), address.sun_path);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
        if (FFd < 0 ||
            ::bind(FFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(FFd, 4) != 0) {
            throw std::runtime_error("cannot listen on a local socket");
        }
    }
    ~TSilentPeer() { ::close(FFd); }
    TSilentPeer(const TSilentPeer &) = delete;
    TSilentPeer &operator=(const TSilentPeer &) = delete;
    [[nodiscard]] QString Path() const { return FPath; }

private:
    QTemporaryDir FDir;
    QString FPath;
    int FFd = -1;
};

TEST(WaylandReaderWithoutDataControl, SaysItIsNotAvailable) {
    const TSilentPeer silent;
    const struct {
        const char *Case;
        QString Display;
    } cases[] = {
        {"no Wayland display", QString()},
        {"no compositor at the socket", QStringLiteral("/nonexistent/wayland-9")},
        {"a peer that never answers", silent.Path()},
    };
    for (const auto &each : cases) {
        TempHome home;
        home.Set("WAYLAND_DISPLAY", QFile::encodeName(each.Display));
        const TWaylandSelectionText read = TWaylandSelectionReader(300ms).Read();
        EXPECT_EQ(read.Status, EStatus::NotAvailable) << each.Case;
        EXPECT_TRUE(read.Text.isEmpty()) << each.Case;
    }
}

// `sonavik --play`, run as a desktop's shortcut runs it, reads the text marked in the focused
// native window through data-control; Sonavik runs on the Qt platform of the parameter.
class WaylandPlayTest : public ::testing::TestWithParam<const char *> {
protected:
    static void SetUpTestSuite() {
        Certificates.emplace();
        qputenv("SSL_CERT_FILE", QFile::encodeName(Certificates->CaFile()));
    }
    static void TearDownTestSuite() { Certificates.reset(); }

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
            GTEST_SKIP() << "needs the X server and the sound server of scripts/test-env";
        }
        Sway.emplace();
        Service.emplace(Certificates->Localhost().CertFile.toStdString(),
                        Certificates->Localhost().KeyFile.toStdString(), "wayland-play");
        Home.Set("SONAVIK_SERVICE_URL", QByteArray::fromStdString(Service->BaseUrl()));
        Home.Set("SONAVIK_LOG", QFile::encodeName(LogFile()));
        Home.Set("WAYLAND_DISPLAY", QFile::encodeName(Sway->Socket()));
    }
    void TearDown() override {
        if (Program.state() == QProcess::Running) {
            Program.kill();
            Program.waitForFinished(kLimitMs);
        }
    }

    [[nodiscard]] QString LogFile() const { return Home.Path() + QStringLiteral("/sonavik.log"); }

    // Sonavik's environment: the compositor, and Qt on the platform of the parameter (xcb
    // reaches the X server of scripts/test-env, as a program under XWayland reaches XWayland).
    [[nodiscard]] QProcessEnvironment SonavikEnvironment() const {
        QProcessEnvironment environment = Sway->Environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(GetParam()));
        if (QByteArray(GetParam()) == "wayland") {
            environment.remove(QStringLiteral("DISPLAY"));
            // Under AddressSanitizer: Qt's Wayland platform leaves objects to the end of the
            // process (tests/support/lsan.supp names its library), and only the full unwinder
            // sees that library behind libwayland-client's frames.
            const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
            if (!sanitizer.isEmpty()) {
                environment.insert(QStringLiteral("ASAN_OPTIONS"),
                                   sanitizer + QStringLiteral(":fast_unwind_on_malloc=0"));
            }
        }
        return environment;
    }

    // Waits until the log holds the text, Sonavik ends, or a minute has passed.
    [[nodiscard]] bool WaitForLog(const QString &text) const {
        QElapsedTimer timer;
        timer.start();
        while (!QString::fromUtf8(ReadBytes(LogFile())).contains(text)) {
            if (timer.elapsed() > kLimitMs || Program.state() != QProcess::Running) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // The requests to the service once it has had at least the count, or after a minute.
    [[nodiscard]] std::vector<TSpeechRequest> WaitForRequests(std::size_t count) const {
        const auto limit = std::chrono::steady_clock::now() + 60s;
        std::vector<TSpeechRequest> requests = Service->Requests();
        while (requests.size() < count && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(50ms);
            requests = Service->Requests();
        }
        return requests;
    }

    static inline std::optional<TTestCertificates> Certificates;
    TempHome Home;
    std::optional<THeadlessSway> Sway;
    std::optional<TScriptedSpeechService> Service;
    QProcess Program;
};

TEST_P(WaylandPlayTest, PlayReadsTheTextMarkedInTheFocusedNativeWindow) {
    // The reading's one part is missing: nothing plays, the request is what counts here.
    Service->AddPlaylist(200, {"p0.mp3"});
    Service->AddPart("p0.mp3", "", 404);
    Program.setProcessEnvironment(SonavikEnvironment());
    Program.setProcessChannelMode(QProcess::ForwardedChannels);
    Program.start(QStringLiteral(SONAVIK_BINARY), {});
    ASSERT_TRUE(Program.waitForStarted(kLimitMs));
    ASSERT_TRUE(WaitForLog(QStringLiteral("FormShow.end")));

    const TWaylandTextWindow window(*Sway, kMarkedText);
    ASSERT_TRUE(Sway->Type(kMarkAll));
    ASSERT_EQ(ReadUntil(kMarkedText).Text, kMarkedText) << "the compositor has no marked text";

    QProcess play;
    play.setProcessEnvironment(SonavikEnvironment());
    play.start(QStringLiteral(SONAVIK_BINARY), {QStringLiteral("--play")});
    ASSERT_TRUE(play.waitForFinished(kLimitMs));
    EXPECT_EQ(play.exitCode(), 0) << play.readAllStandardError().toStdString();

    const std::vector<TSpeechRequest> requests = WaitForRequests(2);
    ASSERT_GE(requests.size(), 2U) << QString::fromUtf8(ReadBytes(LogFile())).toStdString();
    EXPECT_EQ(requests[1].Body,
              PlaylistBody(kMarkedText.toStdString(), "5", "2", Service->ClientId(),
                           GetOSDescription().toStdString()));

    ::kill(static_cast<pid_t>(Program.processId()), SIGTERM);
    ASSERT_TRUE(Program.waitForFinished(kLimitMs));
    EXPECT_EQ(Program.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(QtPlatforms, WaylandPlayTest, ::testing::Values("wayland", "xcb"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

} // namespace
