/*
 * Keeps one running instance per user with a lock file and a local socket. Claim takes the lock
 * file and tries to hand the command to a running instance. Only when nobody answers does it start
 * its own QLocalServer, so two starting processes can't both decide that none runs. Once
 * listening, each accepted peer of the same user sends one line naming a command, gets "ok" or
 * "unknown" back, and is disconnected; a known command is then emitted as CommandReceived.
 * FullServerName is empty until listen has succeeded.
 */
#include "sv.SingleInstance.h"

#include "logfile.h"
#include "sv.RemoteEndpoint.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <utility>

namespace {

// A command line is a name of a few letters; anything longer is not one.
constexpr qint64 kMaxLineBytes = 64;

const QByteArray kAnswerOk = QByteArrayLiteral("ok\n");
const QByteArray kAnswerUnknown = QByteArrayLiteral("unknown\n");

} // namespace

TSingleInstance::TSingleInstance(QString serverName, QString lockPath, QObject *parent)
    : QObject(parent), FServerName(std::move(serverName)), FLockPath(std::move(lockPath)) {}

TSingleInstance::~TSingleInstance() = default;

TSingleInstance::TOutcome TSingleInstance::Claim(TRemoteCommand command, bool becomeInstance) {
    // The lock is released when Claim returns, so it covers only the check and the listen, not the
    // instance's lifetime.
    QLockFile lock(FLockPath);
    if (!lock.tryLock(kLockMs)) {
        FErrorText = QStringLiteral("startlåsen %1 kan ikke tages").arg(FLockPath);
        return TOutcome::FAILED;
    }
    switch (hand_over(command)) {
    case THandOver::DELIVERED:
        return TOutcome::HANDED_OVER;
    case THandOver::NO_ANSWER:
        FErrorText = QStringLiteral("Sonavik kører, men svarer ikke");
        return TOutcome::FAILED;
    case THandOver::NOBODY:
        break;
    }
    if (!becomeInstance) {
        return TOutcome::NOT_RUNNING;
    }
    // With becomeInstance false, Claim only checks and never listens.
    return listen() ? TOutcome::LISTENING : TOutcome::FAILED;
}

QString TSingleInstance::FullServerName() const {
    return FServer != nullptr ? FServer->fullServerName() : QString();
}

TSingleInstance::THandOver TSingleInstance::hand_over(TRemoteCommand command) {
    QLocalSocket socket;
    socket.connectToServer(FServerName);
    if (!socket.waitForConnected(kConnectMs)) {
        // No socket, or one that nobody listens on any more: no instance runs.
        return socket.error() == QLocalSocket::SocketTimeoutError ? THandOver::NO_ANSWER
                                                                  : THandOver::NOBODY;
    }
    // The command goes as its name in Latin-1 with one newline, which the receiver's canReadLine
    // waits for.
    socket.write(RemoteCommandName(command).toLatin1() + '\n');
    QByteArray answer;
    // Reads until a newline arrives or kAnswerMs passes with no data. The answer must equal "ok\n"
    // exactly, so "ok\r\n" or "unknown\n" counts as NO_ANSWER.
    while (!answer.contains('\n') && socket.waitForReadyRead(kAnswerMs)) {
        answer += socket.readAll();
    }
    LogLine(QStringLiteral("TSingleInstance.hand_over:") + QString::fromLatin1(answer.trimmed()));
    return answer == kAnswerOk ? THandOver::DELIVERED : THandOver::NO_ANSWER;
}

bool TSingleInstance::listen() {
    // Nobody answered under the lock: a socket file there is a crashed instance's.
    QLocalServer::removeServer(FServerName);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(FServerName)) {
        FErrorText = FServer->errorString();
        // Nulled so FullServerName gives empty text after a failed listen.
        delete FServer;
        FServer = nullptr;
        return false;
    }
    RemoteEndpoint::RestrictToOwner(FServer->fullServerName());
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::accept_connections);
    LogLine(QStringLiteral("TSingleInstance.listen:") + FServer->fullServerName());
    return true;
}

void TSingleInstance::accept_connections() {
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        // Each socket deletes itself once disconnected, so no list of clients is kept.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!RemoteEndpoint::PeerIsSameUser(socket->socketDescriptor())) {
            LogLine(QStringLiteral("TSingleInstance: a peer of another user was refused"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_command(socket); });
        // The timer uses socket as its context, so it is dropped if the socket goes first. A peer
        // that never sends a full line is cut off after kServerReadMs.
        QTimer::singleShot(kServerReadMs, socket, [socket] { socket->abort(); });
        read_command(socket); // the line may be there already
    }
}

void TSingleInstance::read_command(QLocalSocket *socket) {
    if (!socket->canReadLine()) {
        // A peer with more than 64 bytes buffered and no newline is cut off. Example: 65 bytes
        // without '\n'.
        if (socket->bytesAvailable() > kMaxLineBytes) {
            socket->abort();
        }
        return;
    }
    // Latin-1 decoding, and trimmed removes the newline and any carriage return before the lookup.
    const QString name = QString::fromLatin1(socket->readLine(kMaxLineBytes + 1)).trimmed();
    const std::optional<TRemoteCommand> command = RemoteCommandFromName(name);
    LogLine(QStringLiteral("TSingleInstance.read_command:") + name);
    // The answer is written before the signal is emitted, so the sender's wait does not depend on
    // how long the handler runs.
    socket->write(command ? kAnswerOk : kAnswerUnknown);
    socket->disconnectFromServer();
    if (command) {
        Q_EMIT CommandReceived(*command);
    }
}
