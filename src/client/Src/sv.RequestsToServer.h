// sv.RequestsToServer: the three requests to the speech service, as class-level
// operations without state. Each request makes its own client through the given
// factory function and frees it (and everything else it made) on every path, so
// requests may run at the same time on different threads (GetUniqueID, SendText
// and GetSoundFile all on pool threads). Answers are capped in size.
#pragma once

#include "sv.HttpCreator.h"

#include <QString>
#include <QStringList>

class TRequestsToServer final {
public:
    TRequestsToServer() = delete;

    // The largest sound file, and the largest playlist or client-id answer, taken.
    static constexpr qint64 kMaxSoundFileSize = qint64{32} * 1024 * 1024;
    static constexpr qint64 kMaxAnswerSize = qint64{16} * 1024 * 1024;

    // A new client id from serverName + "getuniqueid.wq"; empty text on any error.
    [[nodiscard]] static QString GetUniqueID(const THttpCreatorFunction &httpCreator,
                                             const QString &serverName);
    // The playlist for a text: the answer of serverName + "getplaylist.wq" split at
    // every ",". Errors pass to the caller.
    [[nodiscard]] static QStringList SendText(const THttpCreatorFunction &httpCreator,
                                              const QString &serverName, const QString &text,
                                              const QString &appId, const QString &speed,
                                              const QString &pitch, const QString &osVersion);
    // Downloads url into destPath (created or emptied, held without sharing while
    // written; the body streams into it, at most kMaxSoundFileSize bytes). Errors
    // are logged and passed on; a file that could not be downloaded whole is deleted.
    static void GetSoundFile(const THttpCreatorFunction &httpCreator, const QString &url,
                             const QString &destPath);
    // Raises unless the sound file's URL uses the scheme of the service's base URL,
    // so that a playlist can never move a download onto a weaker transport.
    static void CheckSoundFileScheme(const QString &url, const QString &serverName);
};
