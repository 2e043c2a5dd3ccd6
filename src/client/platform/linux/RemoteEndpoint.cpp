// Linux: the socket "remote" and the start lock in a folder "sonavik" of the user's
// runtime folder. The folder is the user's own with mode 0700 and the socket has mode
// 0600; on top of that every peer's user id is checked with SO_PEERCRED, so another
// user's process cannot drive the program even through a folder with looser rights.
#include "sv.RemoteEndpoint.h"

#include "sv.Exceptions.h"

#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsPrivateFolder(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 0777) == 0700;
}

QString BaseFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime)) {
        return QDir::cleanPath(runtime);
    }
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    return QDir::isAbsolutePath(cache) ? QDir::cleanPath(cache)
                                       : QDir::homePath() + QStringLiteral("/.cache");
}

// The private folder, made when missing; a folder of the user's own gets mode 0700.
QString ChannelFolder() {
    QString folder = BaseFolder() + QStringLiteral("/sonavik");
    QDir().mkpath(folder);
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    if (::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid()) {
        ::chmod(name.constData(), 0700);
    }
    if (!IsPrivateFolder(folder)) {
        throw Exception(QStringLiteral("%1 er ikke en privat mappe").arg(folder));
    }
    return folder;
}

} // namespace

namespace RemoteEndpoint {

QString ServerName() {
    return ChannelFolder() + QStringLiteral("/remote");
}

QString LockFilePath() {
    return ChannelFolder() + QStringLiteral("/remote.lock");
}

void RestrictToOwner(const QString &fullServerName) {
    ::chmod(QFile::encodeName(fullServerName).constData(), 0600);
}

bool PeerIsSameUser(qintptr socketDescriptor) {
    struct ucred peer {};
    socklen_t size = sizeof(peer);
    return ::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer,
                        &size) == 0 &&
           size == sizeof(peer) && peer.uid == ::getuid();
}

} // namespace RemoteEndpoint
