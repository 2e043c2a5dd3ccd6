/*
 * Helpers that create a folder after checking it against the path rules, and delete a folder's
 * files with retries until it is empty or a deadline passes.
 */
#include "sv.Utils.h"

#include "sv.PathRules.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <thread>

void ForceFolder(const QString &path) {
    CheckFolderPath(path);
    // An existing folder, or a link to one, is left as it is; the result of mkpath is not checked.
    if (QFileInfo(path).isDir()) { // follows links
        return;
    }
    QDir().mkpath(path);
}

void DeleteFilesInFolderWithin(const QString &folder, std::chrono::milliseconds limit) {
    constexpr auto kRetryInterval = std::chrono::milliseconds(10);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        DeleteFilesInFolder(folder);
        const bool empty =
            QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty();
        // The deadline is checked after a pass, so at least one pass runs even with a zero limit;
        // hidden and system files count as left over.
        if (empty || std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
}
