/*
 * Implements the requests to the speech service and the scheme check for sound-file URLs. Each
 * request builds its own client from the factory, caps the answer size, and then posts or gets
 * through Qt buffers. Answer bytes are gathered in a QByteArray and turned into text by
 * AnsiToText. The three requests treat errors differently: GetUniqueID turns every failure into
 * empty text, SendText lets errors reach its caller, and GetSoundFile logs them, removes the
 * partial file and rethrows. CheckSoundFileScheme makes no client and sends nothing.
 */
#include "sv.RequestsToServer.h"

#include "http/HttpClient.h"
#include "http/HttpUrl.h"
#include "logfile.h"
#include "sv.AnsiText.h"
#include "sv.Exceptions.h"
#include "sv.ExclusiveFile.h"

#include <QBuffer>
#include <QFileInfo>

QString TRequestsToServer::GetUniqueID(const THttpCreatorFunction &httpCreator,
                                       const QString &serverName) {
    LogLine(QStringLiteral("Result of GetUniqueID.start"));
    QString result;
    try {
        const std::unique_ptr<THttpClient> client = httpCreator();
        // The cap is set on the client before the request, so it applies to this answer (16 MiB).
        client->SetMaxBodySize(kMaxAnswerSize);
        QByteArray request("reg=get");
        // The QBuffer reads straight from request, which is declared first and so outlives body.
        QBuffer body(&request);
        body.open(QIODevice::ReadOnly);
        QByteArray answer;
        QBuffer response(&answer);
        response.open(QIODevice::WriteOnly);
        client->Post(serverName + QStringLiteral("getuniqueid.wq"), body, response);
        // Assigned only after Post returns, so result holds text only when the whole exchange
        // succeeded.
        result = AnsiToText(answer);
    } catch (const std::exception &error) {
        LogError(error, QStringLiteral("GetUniqueID"));
        // Callers can't tell failure kinds apart: every error, thrown before or after Post, gives
        // empty text.
        result.clear();
    }
    LogLine(QStringLiteral("Result of GetUniqueID.end"));
    return result;
}

QStringList TRequestsToServer::SendText(const THttpCreatorFunction &httpCreator,
                                        const QString &serverName, const QString &text,
                                        const QString &appId, const QString &speed,
                                        const QString &pitch, const QString &osVersion) {
    LogLine(QStringLiteral("SendTextToServer: text=%1 clientid=%2 speed=%3 pitch=%4")
                .arg(text, appId, speed, pitch));
    const std::unique_ptr<THttpClient> client = httpCreator();
    client->SetMaxBodySize(kMaxAnswerSize);
    // Only text, appId and osVersion go through ParamsEncode; pitch and speed are sent as given.
    const QStringList lines = {
        QStringLiteral("text=") + ParamsEncode(text),
        QStringLiteral("pitch=") + pitch,
        QStringLiteral("speed=") + speed,
        QStringLiteral("clientid=") + ParamsEncode(appId),
        QStringLiteral("system=") + ParamsEncode(osVersion),
    };
    LogLine(QStringLiteral("SendTextToServer: server=") + serverName);
    QByteArray answer;
    QBuffer response(&answer);
    response.open(QIODevice::WriteOnly);
    client->Post(serverName + QStringLiteral("getplaylist.wq"), lines, response);
    const QString body = AnsiToText(answer);
    LogLine(QStringLiteral("Result of SendTextToServer: ") + body);
    // Without the empty check, QString::split would turn an empty answer into one empty entry.
    // "a,b" gives two entries. "a," gives "a" and an empty entry.
    return body.isEmpty() ? QStringList() : body.split(u',');
}

void TRequestsToServer::GetSoundFile(const THttpCreatorFunction &httpCreator, const QString &url,
                                     const QString &destPath) {
    LogLine(QStringLiteral("Result of GetSoundFile.start: %1 %2").arg(url, destPath));
    try {
        {
            const std::unique_ptr<THttpClient> client = httpCreator();
            client->SetMaxBodySize(kMaxSoundFileSize);
            // The inner scope ends before the size is logged, so the client and the file are
            // released first.
            TExclusiveFile file(destPath);
            try {
                client->Get(url,
                            [&file](const char *data, qint64 size) { file.Write(data, size); });
            } catch (...) {
                file.Discard(); // never a half file, or an error page, to play
                throw;
            }
        }
        LogLine(QString::number(QFileInfo(destPath).size()));
        LogLine(QStringLiteral("Result of GetSoundFile.end: %1 %2").arg(url, destPath));
    } catch (const std::exception &error) {
        LogError(error, QStringLiteral("GetSoundFile"));
        throw;
    }
}

void TRequestsToServer::CheckSoundFileScheme(const QString &url, const QString &serverName) {
    const QString scheme = TUrl::Parse(serverName).Protocol;
    // Only the schemes are compared, ignoring case. Server "https" with url "HTTPS" passes; server
    // "https" with url "http" throws.
    if (TUrl::Parse(url).Protocol.compare(scheme, Qt::CaseInsensitive) != 0) {
        throw Exception(
            QStringLiteral("The sound file URL does not use %1: %2").arg(scheme.toLower(), url));
    }
}
