// X11 system-wide keys: each key is grabbed on the root window four times, plain and
// with Caps Lock, Num Lock and both, so that it holds whatever the lock keys are. The
// grabs are checked requests: a key another client holds fails with BadAccess, and
// the key is then reported as taken (and none of its four grabs kept). The presses
// reach Qt's connection as events of the root window; a native event filter takes
// them and queues the handler on the main thread, outside Qt's event dispatch. An
// auto-repeated press carries the time of the release before it, and is dropped.
#include "LinuxGlobalKeys.h"


#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QMetaObject>
#include <QObject>

#include <array>
#include <cstdlib>
#include <vector>

// X11 headers after Qt's: they define macros such as Status that break Qt's.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace {

struct TGrab {
    int Id = 0;
    xcb_keycode_t Keycode = 0;
    std::uint16_t Modifiers = 0;
};

constexpr std::uint16_t kModifierMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Qt's key codes of the Latin-1 range are the upper-case characters; X keysyms of that
// range are the characters themselves, letters in lower case.
KeySym KeySymOf(int key) {
    if (key >= 0x20 && key <= 0xff) {
        return QChar(key).toLower().unicode();
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return XK_F1 + static_cast<KeySym>(key - Qt::Key_F1);
    }
    static const QHash<int, KeySym> special = {
        {Qt::Key_Escape, XK_Escape},
        {Qt::Key_Tab, XK_Tab},
        {Qt::Key_Backspace, XK_BackSpace},
        {Qt::Key_Return, XK_Return},
        {Qt::Key_Enter, XK_KP_Enter},
        {Qt::Key_Insert, XK_Insert},
        {Qt::Key_Delete, XK_Delete},
        {Qt::Key_Pause, XK_Pause},
        {Qt::Key_Print, XK_Print},
        {Qt::Key_Home, XK_Home},
        {Qt::Key_End, XK_End},
        {Qt::Key_Left, XK_Left},
        {Qt::Key_Up, XK_Up},
        {Qt::Key_Right, XK_Right},
        {Qt::Key_Down, XK_Down},
        {Qt::Key_PageUp, XK_Prior},
        {Qt::Key_PageDown, XK_Next},
        {Qt::Key_Menu, XK_Menu},
    };
    return special.value(key, NoSymbol);
}

std::uint16_t ModifiersOf(Qt::KeyboardModifiers modifiers) {
    std::uint16_t mask = 0;
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers.testFlag(Qt::AltModifier)) {
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers.testFlag(Qt::MetaModifier)) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

// The modifier bit that Num Lock sets on this server (Mod2 on almost every one).
std::uint16_t NumLockMask(Display *display) {
    std::uint16_t mask = XCB_MOD_MASK_2;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap *map = XGetModifierMapping(display);
    if (map == nullptr) {
        return mask;
    }
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (numLock != 0 && map->modifiermap[modifier * map->max_keypermod + k] == numLock) {
                mask = static_cast<std::uint16_t>(1U << modifier);
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

class TX11GlobalKeys final : public IGlobalKeys, public QAbstractNativeEventFilter {
public:
    explicit TX11GlobalKeys(TGlobalKeyHandler handler) : FHandler(std::move(handler)) {
        const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        FDisplay = x11 != nullptr ? x11->display() : nullptr;
        FConnection = x11 != nullptr ? x11->connection() : nullptr;
        if (FDisplay != nullptr) {
            FRoot = static_cast<xcb_window_t>(DefaultRootWindow(FDisplay));
            const std::uint16_t numLock = NumLockMask(FDisplay);
            FLockVariants = {0, XCB_MOD_MASK_LOCK, numLock,
                             static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~TX11GlobalKeys() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        release_all();
    }

    TX11GlobalKeys(const TX11GlobalKeys &) = delete;
    TX11GlobalKeys &operator=(const TX11GlobalKeys &) = delete;

    QList<int> SetKeys(const QList<TGlobalKey> &keys) override {
        release_all();
        return TakeEachKey(keys, QStringLiteral("display"), [this](const TGlobalKey &key) {
            TGrab grab;
            grab.Id = key.Id;
            if (!to_grab(key.Key[0], &grab)) {
                return TKeyTaking::NO_SUCH_KEY;
            }
            if (!grab_key(grab)) {
                return TKeyTaking::HELD_BY_ANOTHER;
            }
            FGrabs.push_back(grab);
            return TKeyTaking::TAKEN;
        });
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message,
                           qintptr * /*result*/) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const std::uint8_t type = event->response_type & 0x7F;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
            return false;
        }
        // Press and release events have the same layout.
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        if (key->event != FRoot) {
            return false;
        }
        const TGrab *grab = find(key->detail, key->state & kModifierMask);
        if (grab == nullptr) {
            return false;
        }
        if (type == XCB_KEY_RELEASE) {
            FLastRelease[key->detail] = key->time;
            return true;
        }
        if (FLastRelease.value(key->detail, 0) == key->time) {
            return true; // auto-repeat
        }
        const int id = grab->Id;
        QMetaObject::invokeMethod(
            &FQueue, [this, id] { FHandler(id); }, Qt::QueuedConnection);
        return true;
    }

private:
    bool to_grab(QKeyCombination combination, TGrab *grab) const {
        const KeySym symbol = KeySymOf(combination.key());
        if (FDisplay == nullptr || symbol == NoSymbol) {
            return false;
        }
        grab->Keycode = static_cast<xcb_keycode_t>(XKeysymToKeycode(FDisplay, symbol));
        grab->Modifiers = ModifiersOf(combination.keyboardModifiers());
        return grab->Keycode != 0;
    }

    bool grab_key(const TGrab &grab) {
        std::array<xcb_void_cookie_t, 4> cookies{};
        for (std::size_t i = 0; i < FLockVariants.size(); ++i) {
            cookies[i] =
                xcb_grab_key_checked(FConnection, 0, FRoot, grab.Modifiers | FLockVariants[i],
                                     grab.Keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
        bool taken = true;
        for (const xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t *error = xcb_request_check(FConnection, cookie)) {
                taken = false; // BadAccess: another client holds this combination
                std::free(error);
            }
        }
        if (!taken) {
            ungrab(grab); // the variants that were granted
        }
        return taken;
    }

    void ungrab(const TGrab &grab) {
        for (const std::uint16_t variant : FLockVariants) {
            xcb_ungrab_key(FConnection, grab.Keycode, FRoot, grab.Modifiers | variant);
        }
    }

    void release_all() {
        for (const TGrab &grab : FGrabs) {
            ungrab(grab);
        }
        FGrabs.clear();
        if (FConnection != nullptr) {
            xcb_flush(FConnection);
        }
    }

    const TGrab *find(xcb_keycode_t keycode, std::uint16_t modifiers) const {
        for (const TGrab &grab : FGrabs) {
            if (grab.Keycode == keycode && grab.Modifiers == modifiers) {
                return &grab;
            }
        }
        return nullptr;
    }

    TGlobalKeyHandler FHandler;
    Display *FDisplay = nullptr;
    xcb_connection_t *FConnection = nullptr;
    xcb_window_t FRoot = 0;
    std::array<std::uint16_t, 4> FLockVariants{};
    std::vector<TGrab> FGrabs;
    QHash<xcb_keycode_t, xcb_timestamp_t> FLastRelease;
    // The context of the queued handler calls: those still queued go with this object.
    QObject FQueue;
};

} // namespace

std::unique_ptr<IGlobalKeys> CreateX11GlobalKeys(TGlobalKeyHandler handler) {
    return std::make_unique<TX11GlobalKeys>(std::move(handler));
}
