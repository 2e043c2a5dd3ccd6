// Picks the system-wide keys of the running session: the X11 grab under the xcb
// platform; none elsewhere (native Wayland gives a program no global keys by default;
// the remote options serve there).
#include "LinuxGlobalKeys.h"

#include <QGuiApplication>

std::unique_ptr<IGlobalKeys> CreateGlobalKeys(TGlobalKeyHandler handler) {
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        return CreateX11GlobalKeys(std::move(handler));
    }
    return CreateNoGlobalKeys();
}
