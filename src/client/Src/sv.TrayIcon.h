// sv.TrayIcon: Sonavik's icon in the desktop's system tray, where the desktop has one,
// with a menu of the main window's actions: read the marked text, pause or resume,
// stop, settings and quit. A left click brings the window to the front. Without a
// tray nothing is made and nothing changes. Main thread.
#pragma once

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class TFormMain2;

class TTrayIcon final : public QObject {
public:
    // The icon when the desktop has a tray, else none. The window must outlive it.
    [[nodiscard]] static std::unique_ptr<TTrayIcon> CreateIfAvailable(TFormMain2 *window);

    explicit TTrayIcon(TFormMain2 *window);
    ~TTrayIcon() override;
    TTrayIcon(const TTrayIcon &) = delete;
    TTrayIcon &operator=(const TTrayIcon &) = delete;

private:
    std::unique_ptr<QMenu> FMenu;
    QSystemTrayIcon *FIcon = nullptr;
};
