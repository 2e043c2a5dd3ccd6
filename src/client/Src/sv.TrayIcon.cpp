/*
 * Puts an icon with a context menu into the desktop tray, built from the main window's own actions
 * so that the menu runs the same handlers as the window. CreateIfAvailable checks for a tray first
 * and returns null without one. The constructor builds the menu, then the icon, wires a click to a
 * raise command and shows it. The destructor deletes the icon while the menu it points at still
 * exists.
 */
#include "sv.TrayIcon.h"

#include "forms.FormMain2.h"
#include "logfile.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {

QIcon TrayIconImage() {
    const QIcon own = QApplication::windowIcon();
    // With no application window icon set, a standard style icon is used, so the tray never shows
    // an empty image.
    return own.isNull() ? QApplication::style()->standardIcon(QStyle::SP_MediaVolume) : own;
}

} // namespace

std::unique_ptr<TTrayIcon> TTrayIcon::CreateIfAvailable(TFormMain2 *window) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        LogLine(QStringLiteral("TTrayIcon: the desktop has no tray"));
        return nullptr;
    }
    return std::make_unique<TTrayIcon>(window);
}

TTrayIcon::TTrayIcon(TFormMain2 *window) : FMenu(std::make_unique<QMenu>()) {
    FMenu->addAction(window->ActionReadSelection);
    FMenu->addAction(window->ActionPause);
    FMenu->addAction(window->ActionStop);
    FMenu->addAction(window->ActionSettings);
    FMenu->addSeparator();
    FMenu->addAction(window->ActionQuit);
    FIcon = new QSystemTrayIcon(TrayIconImage(), this);
    FIcon->setToolTip(QStringLiteral("Sonavik"));
    FIcon->setContextMenu(FMenu.get());
    // The window is the connection's context, so the lambda is disconnected if the window is
    // destroyed first.
    connect(FIcon, &QSystemTrayIcon::activated, window,
            [window](QSystemTrayIcon::ActivationReason reason) {
                // Only a single click (Trigger) raises the window; double, middle and context
                // clicks are ignored here.
                if (reason == QSystemTrayIcon::Trigger) {
                    window->RemoteCommand(TRemoteCommand::RAISE);
                }
            });
    FIcon->show();
    LogLine(QStringLiteral("TTrayIcon.Create"));
}

TTrayIcon::~TTrayIcon() {
    // Members are destroyed after this body and QObject children only after that, so without this
    // line the icon would outlive FMenu, which it still holds as its context menu.
    delete FIcon; // before its menu
    FIcon = nullptr;
}
