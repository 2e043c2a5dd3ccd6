// The program entry: the application object, hints, the main window, the message
// loop. SIGTERM, SIGINT and SIGHUP close the window as Alt+F4 does. A window that
// cannot be created (for example a settings folder that cannot be made) is reported
// on standard error and ends the program with status 1.
#include "forms.FormMain2.h"
#include "sv.BuildConfig.h"
#include "sv.DmStyles.h"
#include "sv.Exceptions.h"
#include "sv.ReadingFunctions.h"
#include "sv.SpeechServiceStarter.h"
#include "sv.TerminationSignals.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>

#include <cstdio>
#include <memory>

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
    QApplication app(argc, argv);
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
    const int result = QApplication::exec();
    window.reset();
    // Objects whose deletion was deferred (the player's audio sink) go before the
    // application object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
