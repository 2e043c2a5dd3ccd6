// Another X client that holds a system-wide key, for the end-to-end tests: grabs the key
// named by its argument (an X keysym name such as "p") with Ctrl+Alt on the root window,
// prints "ready" once the server has granted the grab, and holds it until its standard
// input ends.
#include <X11/Xlib.h>

#include <cstdio>

int main(int argc, char *argv[]) {
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr || argc != 2) {
        return 1;
    }
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
    if (code == 0) {
        return 1;
    }
    XGrabKey(display, code, ControlMask | Mod1Mask, DefaultRootWindow(display), False,
             GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::puts("ready");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    XCloseDisplay(display);
    return 0;
}
