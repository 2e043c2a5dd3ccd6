// sv.SingleInstance: one running Sonavik per user, and the remote that drives it. The
// first instance listens on a local socket that only its user can reach (the folder
// and the socket name come from sv.RemoteEndpoint); a later start connects, hands its
// command over ("raise", "play", ... one line; the answer "ok") and ends. A lock file
// beside the socket makes the decision atomic when two starts race, and a socket left
// behind by a crashed instance is removed before a new one listens.
// Threads: main thread; the server answers from the event loop, the client side
// blocks its caller for at most a few seconds.
#pragma once

#include "sv.CommandLine.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class TSingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class TOutcome {
        HANDED_OVER, // a running instance has the command
        LISTENING,   // no instance ran: this one is it now
        NOT_RUNNING, // no instance ran and this one was not to become it
        FAILED,      // the channel could not be used; ErrorText says why
    };

    // serverName: as sv.RemoteEndpoint gives it; lockPath: the start lock's file.
    TSingleInstance(QString serverName, QString lockPath, QObject *parent = nullptr);
    ~TSingleInstance() override;
    TSingleInstance(const TSingleInstance &) = delete;
    TSingleInstance &operator=(const TSingleInstance &) = delete;

    // Hands the command to the running instance, or, when none runs and
    // becomeInstance is set, listens for the commands of later starts.
    TOutcome Claim(TRemoteCommand command, bool becomeInstance);
    [[nodiscard]] QString ErrorText() const { return FErrorText; }
    // The socket's full name while listening.
    [[nodiscard]] QString FullServerName() const;

    // The time limits of the client side, in milliseconds.
    static constexpr int kConnectMs = 2000;
    static constexpr int kAnswerMs = 10000;
    static constexpr int kLockMs = 10000;
    // A connection that has not sent its line within this time is dropped.
    static constexpr int kServerReadMs = 2000;

Q_SIGNALS:
    // A later start's command (main thread).
    void CommandReceived(TRemoteCommand command);

private:
    enum class THandOver { DELIVERED, NOBODY, NO_ANSWER };
    THandOver hand_over(TRemoteCommand command);
    bool listen();
    void accept_connections();
    void read_command(QLocalSocket *socket);

    const QString FServerName;
    const QString FLockPath;
    QLocalServer *FServer = nullptr;
    QString FErrorText;
};
