// Windows capture: Alt+Tab and the copy shortcut through keybd_event, then the
// clipboard's Unicode text (an image without text is an invalid-type error).
// Started by a system-wide key, the capture stays in the focused program: it waits
// until the user has let go of the key's modifiers, sends the copy shortcut, waits
// (bounded) for the clipboard to change, reads it and puts back what it held before:
// every format that lives in plain global memory (text, HTML, DIB, file lists, ...).
#include "sv.GetText.h"

#include "sv.Exceptions.h"

#include <QByteArray>

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

constexpr DWORD kPollMs = 10;
constexpr DWORD kReleaseLimitMs = 1000;
constexpr DWORD kCopyLimitMs = 500;
constexpr SIZE_T kSaveLimitBytes = 16 * 1024 * 1024;

void Key(BYTE virtualKey, BYTE scanCode, bool press) {
    keybd_event(virtualKey, scanCode, press ? 0 : KEYEVENTF_KEYUP, 0);
}

BYTE ScanCodeOf(BYTE virtualKey) {
    return static_cast<BYTE>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
}

QString ClipboardText() {
    if (!OpenClipboard(nullptr)) {
        return {};
    }
    QString text;
    bool imageOnly = false;
    if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto *chars = static_cast<const wchar_t *>(GlobalLock(data))) {
                text = QString::fromWCharArray(chars); // up to the first zero character
                GlobalUnlock(data);
            }
        }
    } else {
        imageOnly = IsClipboardFormatAvailable(CF_DIB) != 0;
    }
    CloseClipboard();
    if (imageOnly) {
        throw Exception(
            QStringLiteral("Invalid clipboard format: the clipboard holds an image, not text"));
    }
    return text;
}

void SendCopyShortcut() {
    Key(VK_CONTROL, ScanCodeOf(VK_CONTROL), true);
    Key('C', ScanCodeOf('C'), true);
    Key('C', ScanCodeOf('C'), false);
    Key(VK_CONTROL, ScanCodeOf(VK_CONTROL), false);
}

// A copy shortcut sent while the user still holds Ctrl+Alt would arrive as Ctrl+Alt+C.
void WaitForModifiersReleased() {
    const int keys[] = {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN};
    for (DWORD waited = 0; waited < kReleaseLimitMs; waited += kPollMs) {
        bool held = false;
        for (const int key : keys) {
            held = held || (GetAsyncKeyState(key) & 0x8000) != 0;
        }
        if (!held) {
            return;
        }
        Sleep(kPollMs);
    }
}

bool WaitForClipboardChange(DWORD before) {
    for (DWORD waited = 0; waited < kCopyLimitMs; waited += kPollMs) {
        if (GetClipboardSequenceNumber() != before) {
            return true;
        }
        Sleep(kPollMs);
    }
    return false;
}

// Formats whose handle is plain global memory; bitmaps, palettes, metafiles and
// private GDI handles are not copied.
bool IsMemoryFormat(UINT format) {
    switch (format) {
    case CF_BITMAP:
    case CF_METAFILEPICT:
    case CF_PALETTE:
    case CF_ENHMETAFILE:
    case CF_OWNERDISPLAY:
    case CF_DSPBITMAP:
    case CF_DSPMETAFILEPICT:
    case CF_DSPENHMETAFILE:
        return false;
    default:
        return !(format >= CF_PRIVATEFIRST && format <= CF_PRIVATELAST) &&
               !(format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST);
    }
}

struct TSavedFormat {
    UINT Format = 0;
    QByteArray Bytes;
};

std::vector<TSavedFormat> SaveClipboard(HWND owner) {
    std::vector<TSavedFormat> saved;
    if (!OpenClipboard(owner)) {
        return saved;
    }
    SIZE_T total = 0;
    for (UINT format = EnumClipboardFormats(0); format != 0;
         format = EnumClipboardFormats(format)) {
        HANDLE data = IsMemoryFormat(format) ? GetClipboardData(format) : nullptr;
        const SIZE_T size = data != nullptr ? GlobalSize(data) : 0;
        if (size == 0 || total + size > kSaveLimitBytes) {
            continue;
        }
        if (const void *bytes = GlobalLock(data)) {
            saved.push_back({format, QByteArray(static_cast<const char *>(bytes),
                                                static_cast<qsizetype>(size))});
            total += size;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return saved;
}

void RestoreClipboard(HWND owner, const std::vector<TSavedFormat> &saved) {
    if (!OpenClipboard(owner)) {
        return;
    }
    EmptyClipboard();
    for (const TSavedFormat &format : saved) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(format.Bytes.size()));
        void *target = memory != nullptr ? GlobalLock(memory) : nullptr;
        if (target == nullptr) {
            if (memory != nullptr) {
                GlobalFree(memory);
            }
            continue;
        }
        std::memcpy(target, format.Bytes.constData(), static_cast<size_t>(format.Bytes.size()));
        GlobalUnlock(memory);
        if (SetClipboardData(format.Format, memory) == nullptr) {
            GlobalFree(memory); // the clipboard did not take it
        }
    }
    CloseClipboard();
}

class TWindowsTextCapture final : public ITextCapture {
public:
    // EmptyClipboard needs an owner window for SetClipboardData to work: a message-only one.
    TWindowsTextCapture()
        : FOwner(CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr)) {}
    ~TWindowsTextCapture() override {
        if (FOwner != nullptr) {
            DestroyWindow(FOwner);
        }
    }
    TWindowsTextCapture(const TWindowsTextCapture &) = delete;
    TWindowsTextCapture &operator=(const TWindowsTextCapture &) = delete;

    bool SendSwitchAndCopyKeys() override {
        Key(VK_MENU, 0, true);
        Key(VK_TAB, 0, true);
        Sleep(kSwitchHoldMs);
        Key(VK_MENU, 0, false);
        Key(VK_TAB, 0, false);
        Sleep(kAfterSwitchMs);
        SendCopyShortcut();
        Sleep(kAfterCopyMs);
        return true;
    }

    QString GetSelectedText() override {
        SendSwitchAndCopyKeys();
        return ClipboardText();
    }

    // Nothing marked: the program copies nothing, and the text is what the clipboard held.
    QString GetMarkedTextInPlace() override {
        WaitForModifiersReleased();
        const std::vector<TSavedFormat> saved = SaveClipboard(FOwner);
        const DWORD before = GetClipboardSequenceNumber();
        SendCopyShortcut();
        if (!WaitForClipboardChange(before)) {
            return ClipboardText();
        }
        QString text;
        try {
            text = ClipboardText();
        } catch (...) {
            RestoreClipboard(FOwner, saved);
            throw;
        }
        RestoreClipboard(FOwner, saved);
        return text;
    }

private:
    HWND FOwner;
};

} // namespace

std::unique_ptr<ITextCapture> CreateTextCapture() {
    return std::make_unique<TWindowsTextCapture>();
}
