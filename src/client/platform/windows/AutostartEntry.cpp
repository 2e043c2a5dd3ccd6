// Windows: the value "Sonavik" in the user's Run key
// (HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run), holding the
// program's quoted path.
#include "sv.AutostartEntry.h"

#include "sv.Exceptions.h"

#include <QDir>

#include <windows.h>

#include <string>

namespace {

const wchar_t *const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t *const kValueName = L"Sonavik";

// Opens the current user's Run key with the requested rights; any failure returns nullptr, so
// callers cannot tell a missing key from refused access.
HKEY OpenRunKey(REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, access, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

} // namespace

namespace AutostartEntry {

// Counts as on when the value exists, whatever it holds; a Run key that cannot be opened counts as
// off rather than as an error.
bool IsOn() {
    HKEY key = OpenRunKey(KEY_QUERY_VALUE);
    if (key == nullptr) {
        return false;
    }
    // The null type, data and size pointers ask only whether the value exists, without reading it.
    const LONG found = RegQueryValueExW(key, kValueName, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return found == ERROR_SUCCESS;
}

void SetOn(bool on, const QString &programPath) {
    HKEY key = OpenRunKey(KEY_SET_VALUE);
    if (key == nullptr) {
        throw Exception(QStringLiteral("Cannot open the Run key"));
    }
    LONG result = ERROR_SUCCESS;
    if (on) {
        // The path is quoted so that a path with spaces stays one command: C:/Program Files/x.exe
        // is stored as "C:\Program Files\x.exe".
        const std::wstring command =
            (u'"' + QDir::toNativeSeparators(programPath) + u'"').toStdWString();
        // The size is in bytes and includes the terminating zero: a 20-character command gives (20
        // + 1) * 2 = 42 bytes.
        result = RegSetValueExW(key, kValueName, 0, REG_SZ,
                                reinterpret_cast<const BYTE *>(command.c_str()),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    } else {
        result = RegDeleteValueW(key, kValueName);
        // Removing a value that is already absent counts as success, so turning autostart off
        // twice does not throw.
        if (result == ERROR_FILE_NOT_FOUND) {
            result = ERROR_SUCCESS;
        }
    }
    // The key is closed before the error is raised, so a failed change leaves no open handle.
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        throw Exception(QStringLiteral("Cannot change the Run key: error ") +
                        QString::number(result));
    }
}

} // namespace AutostartEntry
