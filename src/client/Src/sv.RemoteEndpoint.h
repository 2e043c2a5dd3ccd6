// sv.RemoteEndpoint: where the single-instance channel lives and who may use it (one
// implementation per platform under platform/). Linux: a socket "remote" in a folder
// "sonavik" of the user's runtime folder ($XDG_RUNTIME_DIR when it is the user's own
// with mode 0700, else below $XDG_CACHE_HOME), the folder made 0700 and the socket
// 0600, and every peer's user id checked with SO_PEERCRED. Windows: a named pipe
// whose access list holds only the user (QLocalServer's UserAccessOption).
#pragma once

#include <QString>
#include <QtGlobal>

namespace RemoteEndpoint {

// The name the server listens on; makes its private folder. Raises an Exception
// when no folder of the user's own with mode 0700 can be had.
[[nodiscard]] QString ServerName();
// The file of the lock that serialises starts.
[[nodiscard]] QString LockFilePath();
// Gives the listening socket owner-only access where the platform has a mode.
void RestrictToOwner(const QString &fullServerName);
// Whether the peer on the connected socket runs as this user (true where the
// platform's access list already refuses every other user).
[[nodiscard]] bool PeerIsSameUser(qintptr socketDescriptor);

} // namespace RemoteEndpoint
