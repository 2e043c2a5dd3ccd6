// The program entry: the command line, the single instance, the application object,
// hints, the main window, the message loop. --help and --version print and end; an
// option that is not understood is reported on standard error with status 2. A start
// while Sonavik runs hands its command (or, without one, "raise") to the running
// instance and ends. SIGTERM, SIGINT and SIGHUP close the window as Alt+F4 does. A
// window that cannot be created (for example a temporary folder that cannot be made) is
// reported on standard error and ends the program with status 1.
#include "forms.FormMain2.h"
#include "sv.BuildConfig.h"
#include "sv.CommandLine.h"
#include "sv.DmStyles.h"
#include "sv.Exceptions.h"
#include "sv.ReadingFunctions.h"
#include "sv.RemoteEndpoint.h"
#include "sv.ScreenPlacement.h"
#include "sv.SingleInstance.h"
#include "sv.SpeechServiceStarter.h"
#include "sv.TerminationSignals.h"
#include "sv.TrayIcon.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// The arguments without the program's name, before Qt has seen them.
QStringList ArgumentsOf(int argc, char *argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

// --help, --version and a command line that is not understood: the exit status, or none
// when the program goes on.
std::optional<int> AnswerCommandLine(const TCommandLine &line) {
    switch (line.Kind) {
    case TCommandLine::TKind::HELP:
        std::fputs(HelpText().toLocal8Bit().constData(), stdout);
        return 0;
    case TCommandLine::TKind::VERSION:
        std::fputs(VersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case TCommandLine::TKind::ERROR:
        std::fprintf(stderr, "sonavik: %s\nPrøv 'sonavik --help'.\n",
                     line.ErrorText.toLocal8Bit().constData());
        return kUsageExitCode;
    case TCommandLine::TKind::RUN:
        break;
    }
    return std::nullopt;
}

// Hands the command to a running instance, or makes this process the instance (a plain
// start and --play). The exit status when this process ends here. Without a usable
// channel the program runs on its own, as it did before there was one.
std::optional<int> ClaimInstance(TSingleInstance *&instance, TRemoteCommand command) {
    const bool mayStart = command == TRemoteCommand::RAISE || command == TRemoteCommand::PLAY;
    try {
        instance =
            new TSingleInstance(RemoteEndpoint::ServerName(), RemoteEndpoint::LockFilePath(), qApp);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "sonavik: %s\n", error.what());
        return mayStart ? std::nullopt : std::optional<int>(1);
    }
    switch (instance->Claim(command, mayStart)) {
    case TSingleInstance::TOutcome::HANDED_OVER:
        return 0;
    case TSingleInstance::TOutcome::LISTENING:
        return std::nullopt;
    case TSingleInstance::TOutcome::NOT_RUNNING:
        std::fputs("sonavik: Sonavik kører ikke.\n", stderr);
        return 1;
    case TSingleInstance::TOutcome::FAILED:
        break;
    }
    std::fprintf(stderr, "sonavik: %s\n", instance->ErrorText().toLocal8Bit().constData());
    return mayStart ? std::nullopt : std::optional<int>(1);
}

// The commands of later starts go to the window's actions.
void ConnectRemote(TSingleInstance *instance, TFormMain2 *window) {
    if (instance == nullptr) {
        return;
    }
    QObject::connect(instance, &TSingleInstance::CommandReceived, window,
                     [window](TRemoteCommand command) { window->RemoteCommand(command); });
}

} // namespace

namespace {

// The bundled speech service, started when the service URL is the local one and nothing
// answers there; it stops when the returned object goes. A failure is reported on
// standard error and leaves the program running (its readings then fail).
std::unique_ptr<TSpeechServiceStarter> StartBundledServiceIfNeeded() {
    auto starter = std::make_unique<TSpeechServiceStarter>(
        TSpeechServiceStarter::DefaultPaths(QCoreApplication::applicationDirPath()));
    try {
        starter->StartIfNeeded(ServiceBaseUrl());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "sonavik: %s\n", error.what());
    }
    return starter;
}

} // namespace

int main(int argc, char *argv[]) {
    const TCommandLine line = ParseCommandLine(ArgumentsOf(argc, argv));
    if (const std::optional<int> status = AnswerCommandLine(line)) {
        return *status;
    }
    // In GNOME's and KDE's Wayland sessions the window goes through XWayland, where it can stay
    // on top (see PreferredQtPlatform); the variable is taken away again once Qt has read it,
    // so that programs started from here choose for themselves.
    const QString platform = PreferredQtPlatform(
        qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("WAYLAND_DISPLAY"),
        qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    if (!platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", platform.toLatin1());
    }
    QApplication app(argc, argv);
    if (!platform.isEmpty()) {
        qunsetenv("QT_QPA_PLATFORM");
    }
    TSingleInstance *instance = nullptr;
    if (const std::optional<int> status = ClaimInstance(instance, line.Command)) {
        return *status;
    }
    // The application id names the desktop entry and the icon (and the Wayland app id).
    QGuiApplication::setDesktopFileName(QString::fromLatin1(sv::build::kAppId));
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(sv::build::kAppId)));
    // Tool windows do not count for the last-window rule: the window's Closed signal ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    // Tooltips (hints) are always on in Qt. No action has a shortcut key, so there is
    // no shortcut text to add to the hints.
    std::unique_ptr<TDmStyles> styles;
    std::unique_ptr<TFormMain2> window;
    try {
        styles = std::make_unique<TDmStyles>();
        window = std::make_unique<TFormMain2>();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "sonavik: %s\n", error.what());
        return 1;
    }
    // Before the first showing, which asks the service for a client id.
    const std::unique_ptr<TSpeechServiceStarter> service = StartBundledServiceIfNeeded();
    QObject::connect(window.get(), &TFormMain2::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    CloseOnTerminationSignals(window.get());
    window->show();
    ConnectRemote(instance, window.get());
    std::unique_ptr<TTrayIcon> tray = TTrayIcon::CreateIfAvailable(window.get());
    if (line.Command == TRemoteCommand::PLAY) {
        // --play without a running instance: the reading starts once the loop runs.
        QTimer::singleShot(0, window.get(),
                           [w = window.get()] { w->RemoteCommand(TRemoteCommand::PLAY); });
    }
    const int result = QApplication::exec();
    tray.reset();
    window.reset();
    // Objects whose deletion was deferred (the player's audio sink) go before the
    // application object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
