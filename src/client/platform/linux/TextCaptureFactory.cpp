// Picks the capture of the running session: X11 under the xcb platform of an X11
// session, otherwise the Wayland capture (which only reads the selections, as any
// session allows). Under XWayland the switch keys would reach only Sonavik's own
// window, and the compositor's data-control protocol reads the selections of every
// program, so the Wayland capture is used there too.
#include "LinuxTextCapture.h"

#include "sv.WindowSession.h"

#include <QGuiApplication>

std::unique_ptr<ITextCapture> CreateTextCapture() {
    if (QGuiApplication::platformName() == QStringLiteral("xcb") && CanPlaceWindows()) {
        return CreateX11TextCapture();
    }
    return CreateWaylandTextCapture();
}
