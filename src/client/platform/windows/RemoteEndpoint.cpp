// Windows: a named pipe per user. QLocalServer's UserAccessOption gives the pipe an
// access list that holds only the user, so the system refuses every other user and
// the peer needs no further check. The start lock lies in the user's own temporary
// folder.
#include "sv.RemoteEndpoint.h"

#include <QDir>

namespace RemoteEndpoint {

QString ServerName() {
    return QStringLiteral("sonavik-remote-") + qEnvironmentVariable("USERNAME");
}

QString LockFilePath() {
    return QDir::tempPath() + QStringLiteral("/sonavik-remote.lock");
}

void RestrictToOwner(const QString &) {}

bool PeerIsSameUser(qintptr) {
    return true;
}

} // namespace RemoteEndpoint
