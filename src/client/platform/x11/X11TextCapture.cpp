/*
 * Brings the previous window back with a simulated Alt+Tab sent through XTest on the application's
 * X display, then takes text with ReadSelectionThenClipboard. No copy shortcut is ever sent.
 * GetMarkedTextInPlace sends no keys at all and reads in place.
 */
#include "LinuxTextCapture.h"

#include <QGuiApplication>
#include <QThread>

// X11 headers after Qt's: they define macros such as Status that break Qt's.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

class TX11TextCapture final : public ITextCapture {
public:
    bool SendSwitchAndCopyKeys() override {
        // Without an X11 connection the display is null, Key sends nothing, and only the sleeps
        // run.
        Display *display = DisplayOfApplication();
        // Alt goes down before Tab and is held for kSwitchHoldMs, so the two arrive as the switch
        // combination; Alt is released first.
        Key(display, XK_Alt_L, true);
        Key(display, XK_Tab, true);
        QThread::msleep(kSwitchHoldMs);
        Key(display, XK_Alt_L, false);
        Key(display, XK_Tab, false);
        QThread::msleep(kAfterSwitchMs);
        // The copy shortcut is not sent: the primary selection already holds the marked text.
        QThread::msleep(kAfterCopyMs);
        return true;
    }

    QString GetSelectedText() override {
        SendSwitchAndCopyKeys();
        return ReadSelectionThenClipboard();
    }

    QString GetMarkedTextInPlace() override { return ReadSelectionThenClipboard(); }

private:
    static Display *DisplayOfApplication() {
        const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 != nullptr ? x11->display() : nullptr;
    }

    // Fakes one press or release of the key that the keysym maps to on this display. XFlush sends
    // it at once, before the caller sleeps, instead of leaving it in Xlib's output buffer.
    static void Key(Display *display, KeySym key, bool press) {
        if (display == nullptr) {
            return;
        }
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), press ? True : False,
                          CurrentTime);
        XFlush(display);
    }
};

} // namespace

std::unique_ptr<ITextCapture> CreateX11TextCapture() {
    return std::make_unique<TX11TextCapture>();
}
