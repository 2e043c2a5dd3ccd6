// Windows: a UI Automation notification on the window carries the status to Narrator
// and NVDA wherever the focus is (Qt 6.4 raises no UI Automation event for it). The
// calls are looked up at run time: Windows before 10 (1709) has no notifications. The
// provider is only handed on, so it is held as the IUnknown it is.
#include "sv.StatusLabel.h"

#include <QWidget>

#include <windows.h>

namespace {

using THostProviderFromHwnd = HRESULT(WINAPI *)(HWND, IUnknown **);
using TRaiseNotification = HRESULT(WINAPI *)(IUnknown *, int, int, BSTR, BSTR);

constexpr int kNotificationKindOther = 4;
constexpr int kNotificationProcessingMostRecent = 3;

template <typename T> T Lookup(const wchar_t *library, const char *name) {
    HMODULE module = ::GetModuleHandleW(library);
    if (module == nullptr) {
        module = ::LoadLibraryW(library);
    }
    if (module == nullptr) {
        return nullptr;
    }
    // Through a plain function type: FARPROC's own does not match.
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

} // namespace

void AnnounceToScreenReader(QWidget *window, const QString &text) {
    static const auto hostProvider =
        Lookup<THostProviderFromHwnd>(L"uiautomationcore.dll", "UiaHostProviderFromHwnd");
    static const auto raise =
        Lookup<TRaiseNotification>(L"uiautomationcore.dll", "UiaRaiseNotificationEvent");
    if (window == nullptr || hostProvider == nullptr || raise == nullptr) {
        return;
    }
    IUnknown *provider = nullptr;
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    if (FAILED(hostProvider(hwnd, &provider)) || provider == nullptr) {
        return;
    }
    BSTR display = ::SysAllocString(reinterpret_cast<const wchar_t *>(text.utf16()));
    BSTR activity = ::SysAllocString(L"SonavikStatus");
    raise(provider, kNotificationKindOther, kNotificationProcessingMostRecent, display, activity);
    ::SysFreeString(activity);
    ::SysFreeString(display);
    provider->Release();
}
