// Windows: CreateFileW with no sharing and CREATE_ALWAYS (created or emptied).
#include "sv.ExclusiveFile.h"

#include "sv.Exceptions.h"

#include <utility>

#include <windows.h>

#include "SystemErrorText.h"

// Share mode 0 makes other opens of the file fail while this handle lives; CREATE_ALWAYS empties a
// file that already exists.
TExclusiveFile::TExclusiveFile(QString path)
    : FPath(std::move(path)), FHandle(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
    // utf16() yields the zero-terminated wide path that CreateFileW expects.
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(FPath.utf16()), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(FPath, SystemErrorText(GetLastError())));
    }
    FHandle = reinterpret_cast<std::intptr_t>(file);
}

TExclusiveFile::~TExclusiveFile() {
    Close();
}

void TExclusiveFile::Write(const char *data, qint64 size) {
    while (size > 0) {
        // WriteFile takes a DWORD count, so each call writes at most 1 << 30 bytes (1 GiB); 3.5
        // GiB goes in four rounds, and a partial write just continues from where it stopped.
        const DWORD piece = static_cast<DWORD>(qMin<qint64>(size, 1 << 30));
        DWORD written = 0;
        // A call that reports zero bytes written is treated as a failure; otherwise the loop would
        // never advance.
        if (!WriteFile(reinterpret_cast<HANDLE>(FHandle), data, piece, &written, nullptr) ||
            written == 0) {
            throw Exception(QStringLiteral("Cannot write file \"%1\". %2")
                                .arg(FPath, SystemErrorText(GetLastError())));
        }
        data += written;
        size -= written;
    }
}

void TExclusiveFile::Close() noexcept {
    if (reinterpret_cast<HANDLE>(FHandle) != INVALID_HANDLE_VALUE) {
        CloseHandle(reinterpret_cast<HANDLE>(FHandle));
        // Resetting to the invalid handle makes a later Close, such as the destructor's after an
        // explicit Close, do nothing.
        FHandle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    }
}

void TExclusiveFile::Discard() noexcept {
    // Deletes only while the handle is still open, so a file already closed is kept; the handle
    // was opened without delete sharing, so it has to be closed before DeleteFileW can remove the
    // file.
    if (FHandle != reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
        Close();
        DeleteFileW(reinterpret_cast<LPCWSTR>(FPath.utf16()));
    }
}
