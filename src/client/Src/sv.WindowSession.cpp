/*
 * Reports whether the program may place its own windows: true unless CompositorPlacesWindows
 * judges that the compositor does, from the platform name and two session variables.
 */
#include "sv.WindowSession.h"

#include "sv.ScreenPlacement.h"

#include <QGuiApplication>

bool CanPlaceWindows() {
    return !CompositorPlacesWindows(QGuiApplication::platformName(),
                                    qEnvironmentVariable("WAYLAND_DISPLAY"),
                                    qEnvironmentVariable("XDG_SESSION_TYPE"));
}
