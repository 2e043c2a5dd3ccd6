// The command line and the single-instance channel without any window: the options
// and their errors as a table; a first start listens on an owner-only socket in a
// private folder, a later start hands its command over, a socket left by a crashed
// instance is taken over, and a command without a running instance finds none.
#include "support/TempHome.h"

#include "sv.CommandLine.h"
#include "sv.RemoteEndpoint.h"
#include "sv.SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstring>
#include <future>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TKind = TCommandLine::TKind;

// One row of the parse table: the arguments as given, the expected kind, and either the expected
// command for rows that are not errors or a fragment the error text must contain for ERROR rows;
// ErrorPart is empty, and never checked, on rows that are not errors.
struct TLineCase {
    QStringList Arguments;
    TKind Kind;
    TRemoteCommand Command;
    const char *ErrorPart;
};

// Each row is parsed on its own. The rows show that a repeated command is accepted, that help wins
// over a command given before it, that two different commands are an error, and that a Qt option
// such as -platform takes its value with it.
TEST(CommandLineTest, OptionsAndErrors) {
    const std::vector<TLineCase> cases = {
        {{}, TKind::RUN, TRemoteCommand::RAISE, ""},
        {{"--play"}, TKind::RUN, TRemoteCommand::PLAY, ""},
        {{"--pause"}, TKind::RUN, TRemoteCommand::PAUSE, ""},
        {{"--stop"}, TKind::RUN, TRemoteCommand::STOP, ""},
        {{"--next"}, TKind::RUN, TRemoteCommand::NEXT, ""},
        {{"--previous"}, TKind::RUN, TRemoteCommand::PREVIOUS, ""},
        {{"--stop", "--stop"}, TKind::RUN, TRemoteCommand::STOP, ""},
        {{"--help"}, TKind::HELP, TRemoteCommand::RAISE, ""},
        {{"-h"}, TKind::HELP, TRemoteCommand::RAISE, ""},
        {{"--version"}, TKind::VERSION, TRemoteCommand::RAISE, ""},
        {{"--stop", "--help"}, TKind::HELP, TRemoteCommand::RAISE, ""},
        // Qt's own options pass through to the application object.
        {{"-platform", "xcb", "--stop"}, TKind::RUN, TRemoteCommand::STOP, ""},
        {{"-style=fusion", "-reverse"}, TKind::RUN, TRemoteCommand::RAISE, ""},
        {{"--bogus"}, TKind::ERROR, TRemoteCommand::RAISE, "ukendt tilvalg: --bogus"},
        {{"--raise"}, TKind::ERROR, TRemoteCommand::RAISE, "ukendt tilvalg: --raise"},
        {{"-x"}, TKind::ERROR, TRemoteCommand::RAISE, "ukendt tilvalg: -x"},
        {{"tekst"}, TKind::ERROR, TRemoteCommand::RAISE, "uventet argument: tekst"},
        {{"--play", "--stop"}, TKind::ERROR, TRemoteCommand::RAISE, "kun én kommando"},
        {{"-platform"}, TKind::ERROR, TRemoteCommand::RAISE, "-platform mangler en værdi"},
    };
    for (const TLineCase &c : cases) {
        // The joined arguments label every failure message, so a failing row can be found in the
        // output. The row with no arguments shows an empty label.
        const QString shown = c.Arguments.join(u' ');
        const TCommandLine line = ParseCommandLine(c.Arguments);
        EXPECT_EQ(line.Kind, c.Kind) << shown.toStdString();
        // Error rows are compared only by substring, so the wording around the fragment may
        // change; Command is not checked on these rows.
        if (c.Kind == TKind::ERROR) {
            EXPECT_TRUE(line.ErrorText.contains(QString::fromUtf8(c.ErrorPart)))
                << shown.toStdString() << ": " << line.ErrorText.toStdString();
        } else {
            EXPECT_EQ(line.Command, c.Command) << shown.toStdString();
        }
    }
}

// HelpText must mention every command option plus --help and --version. The version text is
// compared exactly, including its trailing newline.
TEST(CommandLineTest, HelpNamesEveryCommandAndTheVersionIsTheProgramsOwn) {
    for (const char *option :
         {"--play", "--pause", "--stop", "--next", "--previous", "--help", "--version"}) {
        EXPECT_TRUE(HelpText().contains(QString::fromLatin1(option))) << option;
    }
    EXPECT_EQ(VersionText(), QStringLiteral("sonavik 2.0.0.7\n"));
}

TEST(CommandLineTest, CommandNamesGoBothWays) {
    for (const TRemoteCommand command :
         {TRemoteCommand::RAISE, TRemoteCommand::PLAY, TRemoteCommand::PAUSE, TRemoteCommand::STOP,
          TRemoteCommand::NEXT, TRemoteCommand::PREVIOUS}) {
        // Each command must survive the trip to its name and back. The two false checks show that
        // a capitalised name and an empty name map to no command.
        EXPECT_EQ(RemoteCommandFromName(RemoteCommandName(command)), command);
    }
    EXPECT_FALSE(RemoteCommandFromName(QStringLiteral("Stop")).has_value());
    EXPECT_FALSE(RemoteCommandFromName(QString()).has_value());
}

class SingleInstanceTest : public ::testing::Test {
protected:
    // One QCoreApplication serves the whole suite, since Qt allows only one per process. argc and
    // argv are static because the application object keeps referring to them for its whole
    // lifetime.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "remote_test";
        static char *argv[] = {name, nullptr};
        App = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete App;
        App = nullptr;
    }

    // Each call builds a fresh instance on the same server name and lock file. As the socket path
    // check shows, these resolve under the temporary home that each test's TempHome provides.
    [[nodiscard]] static std::unique_ptr<TSingleInstance> NewInstance() {
        return std::make_unique<TSingleInstance>(RemoteEndpoint::ServerName(),
                                                 RemoteEndpoint::LockFilePath());
    }

    // A later start on a thread of its own, while this thread runs the event loop that the
    // first instance answers from. Returns the later start's outcome and what the first got.
    static std::pair<TSingleInstance::TOutcome, std::optional<TRemoteCommand>>
    LaterStart(TSingleInstance &first, TRemoteCommand command, bool becomeInstance) {
        // Set by the connected lambda on this thread and read only after the loop has ended.
        std::optional<TRemoteCommand> received;
        QEventLoop loop;
        QObject::connect(&first, &TSingleInstance::CommandReceived, &loop,
                         [&](TRemoteCommand got) { received = got; });
        // The later start runs on its own thread because its Claim has to be answered by the first
        // instance. Running it here would block the event loop that serves the first instance's
        // socket.
        auto later = std::async(std::launch::async, [command, becomeInstance] {
            return NewInstance()->Claim(command, becomeInstance);
        });
        // A future cannot wake a QEventLoop, so a 10 ms timer polls it from inside the loop and
        // quits once Claim has returned.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (later.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                loop.quit();
            }
        });
        poll.start(10);
        loop.exec();
        QCoreApplication::processEvents(); // a signal posted just before the quit
        // later.get() also rethrows any exception that Claim raised on the worker thread.
        return {later.get(), received};
    }

    // lstat examines the path itself rather than a link target. A failed call is reported, and the
    // zeroed mode is returned.
    static mode_t ModeOf(const QString &path) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode;
    }

    static inline QCoreApplication *App = nullptr;
    TempHome Home;
};

// The mask 07777 keeps the permission, setuid, setgid and sticky bits. So 0600 means the socket is
// read/write for the owner only, and 0700 means only the owner can enter the folder.
TEST_F(SingleInstanceTest, TheFirstListensOnAnOwnerOnlySocketInAPrivateFolder) {
    const auto first = NewInstance();
    ASSERT_EQ(first->Claim(TRemoteCommand::RAISE, true), TSingleInstance::TOutcome::LISTENING)
        << first->ErrorText().toStdString();
    const QString socket = first->FullServerName();
    EXPECT_EQ(socket, Home.Path() + QStringLiteral("/cache/sonavik/remote"));
    EXPECT_TRUE(S_ISSOCK(ModeOf(socket)));
    EXPECT_EQ(ModeOf(socket) & 07777, 0600U);
    EXPECT_EQ(ModeOf(Home.Path() + QStringLiteral("/cache/sonavik")) & 07777, 0700U);
}

// The same first instance receives four commands in turn. Each later start must report
// HANDED_OVER, and the first instance must emit exactly the command that was sent.
TEST_F(SingleInstanceTest, ALaterStartHandsItsCommandOverAndDoesNotListen) {
    const auto first = NewInstance();
    ASSERT_EQ(first->Claim(TRemoteCommand::RAISE, true), TSingleInstance::TOutcome::LISTENING);
    for (const TRemoteCommand command : {TRemoteCommand::RAISE, TRemoteCommand::STOP,
                                         TRemoteCommand::PLAY, TRemoteCommand::PREVIOUS}) {
        const auto [outcome, received] = LaterStart(*first, command, true);
        EXPECT_EQ(outcome, TSingleInstance::TOutcome::HANDED_OVER);
        EXPECT_EQ(received, command);
    }
}

// With becomeInstance false the start only wants to deliver a command. Finding no listener must
// therefore give NOT_RUNNING instead of starting to listen.
TEST_F(SingleInstanceTest, ACommandWithoutARunningInstanceFindsNone) {
    EXPECT_EQ(NewInstance()->Claim(TRemoteCommand::STOP, false),
              TSingleInstance::TOutcome::NOT_RUNNING);
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceIsTakenOver) {
    // A bound socket that nobody listens on, as a killed instance leaves it.
    const QByteArray path = QFile::encodeName(RemoteEndpoint::ServerName());
    // The socket is bound and then closed without listen(). This leaves a socket file on disk that
    // refuses every connection.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is copied without its terminator. The zero-initialised address supplies that
    // terminator, provided the path is shorter than sun_path.
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);

    // A send-only start on the stale socket must report no instance rather than an error. The next
    // full start must then listen on that same path.
    EXPECT_EQ(NewInstance()->Claim(TRemoteCommand::STOP, false),
              TSingleInstance::TOutcome::NOT_RUNNING);
    const auto first = NewInstance();
    ASSERT_EQ(first->Claim(TRemoteCommand::RAISE, true), TSingleInstance::TOutcome::LISTENING)
        << first->ErrorText().toStdString();
    // False here shows that handing over also works for a start that would not have become the
    // instance itself.
    EXPECT_EQ(LaterStart(*first, TRemoteCommand::NEXT, false).second, TRemoteCommand::NEXT);
}

TEST_F(SingleInstanceTest, ALineThatIsNoCommandIsAnsweredAsUnknownAndStartsNothing) {
    const auto first = NewInstance();
    ASSERT_EQ(first->Claim(TRemoteCommand::RAISE, true), TSingleInstance::TOutcome::LISTENING);
    bool received = false;
    QObject::connect(first.get(), &TSingleInstance::CommandReceived, [&] { received = true; });
    // Plain POSIX calls on another thread send a line that is not a command name, unchanged. The
    // read loop collects the whole answer until the instance closes the connection.
    auto answer = std::async(std::launch::async, [name = first->FullServerName()] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        std::string got;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
            const std::string line = "format-disk\n";
            (void)!::write(fd, line.data(), line.size());
            char buffer[64];
            ssize_t n = 0;
            while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) {
                got.append(buffer, static_cast<size_t>(n));
            }
        }
        ::close(fd);
        return got;
    });
    // This thread pumps events so the first instance can read the line and reply. Each wait_for
    // also serves as a 10 ms pause.
    while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    // One more pass delivers any signal queued as the answer went out, so a stray CommandReceived
    // would still be caught.
    QCoreApplication::processEvents();
    EXPECT_EQ(answer.get(), "unknown\n");
    EXPECT_FALSE(received);
}

// The peer check itself, on a socket in a folder that every user may reach: a connection
// from this user passes, one from another user (a child that became "nobody") is refused.
TEST(RemotePeerTest, APeerOfAnotherUserIsRefused) {
    // Switching the child to another uid with setuid needs root, so without it the test is
    // skipped.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    TempHome home;
    const QByteArray path = QFile::encodeName(home.Path() + QStringLiteral("/open.socket"));
    ::chmod(QFile::encodeName(home.Path()).constData(), 0777);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::chmod(path.constData(), 0777);
    ASSERT_EQ(::listen(server, 4), 0);

    // The forked child connects, as another user if asked, and exits 0 only when connect
    // succeeded. The parent accepts the connection and asks PeerIsSameUser about the accepted end.
    const auto acceptFrom = [&](uid_t uid) {
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // For the current uid no setuid call is made, so the child keeps the parent's
            // identity.
            const bool ok =
                (uid == ::getuid() || ::setuid(uid) == 0) &&
                ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
            ::_exit(ok ? 0 : 1);
        }
        const int peer = ::accept(server, nullptr, nullptr);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Exit status 0 confirms that the connection came from the child acting as the intended
        // user.
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const bool same = RemoteEndpoint::PeerIsSameUser(peer);
        ::close(peer);
        return same;
    };
    EXPECT_TRUE(acceptFrom(::getuid()));
    EXPECT_FALSE(acceptFrom(65534));
    ::close(server);
}

} // namespace
