// Windows system-wide keys: RegisterHotKey for the main thread (no window), one id per
// key, MOD_NOREPEAT so that holding a key starts nothing twice. WM_HOTKEY arrives in
// the thread's queue, where a native event filter takes it and queues the handler on
// the main thread. A key another program has registered fails
// (ERROR_HOTKEY_ALREADY_REGISTERED) and is reported as taken.
#include "sv.GlobalKeys.h"


#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <windows.h>

#include <vector>

#ifndef MOD_NOREPEAT
#define MOD_NOREPEAT 0x4000
#endif

namespace {

constexpr int kFirstHotKeyId = 0x5356; // any id of 0..0xBFFF is the program's own

UINT VirtualKeyOf(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<UINT>(
            key); // the virtual keys of letters and digits are their ASCII codes
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    }
    switch (key) {
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_Print:
        return VK_SNAPSHOT;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    default:
        break;
    }
    if (key > 0x20 && key <= 0xff) { // other characters: the key that types them here
        const SHORT scan = VkKeyScanW(static_cast<WCHAR>(QChar(key).toLower().unicode()));
        return scan == -1 ? 0 : static_cast<UINT>(scan & 0xFF);
    }
    return 0;
}

UINT ModifiersOf(Qt::KeyboardModifiers modifiers) {
    UINT mask = MOD_NOREPEAT;
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        mask |= MOD_SHIFT;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        mask |= MOD_CONTROL;
    }
    if (modifiers.testFlag(Qt::AltModifier)) {
        mask |= MOD_ALT;
    }
    if (modifiers.testFlag(Qt::MetaModifier)) {
        mask |= MOD_WIN;
    }
    return mask;
}

class TWindowsGlobalKeys final : public IGlobalKeys, public QAbstractNativeEventFilter {
public:
    explicit TWindowsGlobalKeys(TGlobalKeyHandler handler) : FHandler(std::move(handler)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~TWindowsGlobalKeys() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        release_all();
    }

    TWindowsGlobalKeys(const TWindowsGlobalKeys &) = delete;
    TWindowsGlobalKeys &operator=(const TWindowsGlobalKeys &) = delete;

    QList<int> SetKeys(const QList<TGlobalKey> &keys) override {
        release_all();
        return TakeEachKey(keys, QStringLiteral("keyboard"), [this](const TGlobalKey &key) {
            const UINT virtualKey = VirtualKeyOf(key.Key[0].key());
            const int hotKeyId = kFirstHotKeyId + static_cast<int>(FRegistered.size());
            if (virtualKey == 0) {
                return TKeyTaking::NO_SUCH_KEY;
            }
            if (!RegisterHotKey(nullptr, hotKeyId, ModifiersOf(key.Key[0].keyboardModifiers()),
                                virtualKey)) {
                return TKeyTaking::HELD_BY_ANOTHER;
            }
            FRegistered.push_back({hotKeyId, key.Id});
            return TKeyTaking::TAKEN;
        });
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message,
                           qintptr * /*result*/) override {
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const auto *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_HOTKEY || msg->hwnd != nullptr) {
            return false;
        }
        for (const TRegistered &registered : FRegistered) {
            if (static_cast<WPARAM>(registered.HotKeyId) == msg->wParam) {
                const int id = registered.Id;
                QMetaObject::invokeMethod(
                    &FQueue, [this, id] { FHandler(id); }, Qt::QueuedConnection);
                return true;
            }
        }
        return false;
    }

private:
    struct TRegistered {
        int HotKeyId = 0;
        int Id = 0;
    };

    void release_all() {
        for (const TRegistered &registered : FRegistered) {
            UnregisterHotKey(nullptr, registered.HotKeyId);
        }
        FRegistered.clear();
    }

    TGlobalKeyHandler FHandler;
    std::vector<TRegistered> FRegistered;
    // The context of the queued handler calls: those still queued go with this object.
    QObject FQueue;
};

} // namespace

std::unique_ptr<IGlobalKeys> CreateGlobalKeys(TGlobalKeyHandler handler) {
    return std::make_unique<TWindowsGlobalKeys>(std::move(handler));
}
