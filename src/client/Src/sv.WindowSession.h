// sv.WindowSession: what the running desktop session lets the program do with its
// windows, from the Qt platform in use and the session's environment. Main thread.
#pragma once

// False under Wayland, native or through XWayland: the compositor places the windows
// (see CompositorPlacesWindows in sv.ScreenPlacement.h).
[[nodiscard]] bool CanPlaceWindows();
