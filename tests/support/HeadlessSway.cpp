/*
 * Runs a headless sway in a temporary folder that serves as its home and runtime folder, with a
 * configuration that turns Xwayland off. The constructor writes that configuration, starts sway
 * (through setpriv as uid 65534 when the tests run as root), polls the folder for the Wayland
 * socket and then starts a long-sleeping wtype as the lasting keyboard. Environment() points
 * clients at that socket, WaitForFocus() polls swaymsg's tree for a focused window of a pid, and
 * Type() runs one wtype to its end. The destructor ends the keyboard before sway.
 */
#include "support/HeadlessSway.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <stdexcept>

#include <unistd.h>

namespace {

// One minute, the limit for every wait on a process or a poll in this file.
constexpr int kLimitMs = 60000;
// The user sway runs as when the tests run as root.
constexpr uid_t kNobody = 65534;

// Whether the tree (swaymsg -t get_tree) holds a focused window of the process.
bool HoldsFocusedWindowOf(const QJsonObject &node, qint64 pid) {
    // A missing "pid" reads as 0, so nodes without a process never match a real pid.
    if (node.value(QStringLiteral("focused")).toBool() &&
        node.value(QStringLiteral("pid")).toInteger() == pid) {
        return true;
    }
    // Tiled windows sit under "nodes" and floating ones under "floating_nodes"; both are searched
    // depth first.
    for (const QString &children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
        for (const QJsonValue &child : node.value(children).toArray()) {
            if (HoldsFocusedWindowOf(child.toObject(), pid)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

THeadlessSway::THeadlessSway() {
    if (!FDir.isValid()) {
        throw std::runtime_error("no temporary folder for sway");
    }
    const QString config = FDir.path() + QStringLiteral("/config");
    QFile file(config);
    // QFile::write returns -1 on failure, so a short write is not caught here, only an error.
    if (!file.open(QIODevice::WriteOnly) || file.write("xwayland disable\n") < 0) {
        throw std::runtime_error("cannot write sway's configuration");
    }
    file.close();
    // Built empty: sway gets only the variables inserted below and nothing else of the test
    // process's environment.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), FDir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path());
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    FProcess.setProcessEnvironment(environment);
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    // The merged output and errors go to sway.log inside the temporary folder, so they vanish with
    // it.
    FProcess.setStandardOutputFile(FDir.path() + QStringLiteral("/sway.log"));
    const QStringList sway = {QStringLiteral("sway"), QStringLiteral("-c"), config};
    // As root, the folder and the configuration are handed to nobody first, so that sway, once it
    // runs as nobody, can read its configuration and create its socket there.
    if (::geteuid() == 0) {
        const QByteArray folder = QFile::encodeName(FDir.path());
        if (::chown(folder.constData(), kNobody, kNobody) != 0 ||
            ::chown(QFile::encodeName(config).constData(), kNobody, kNobody) != 0) {
            throw std::runtime_error("cannot hand sway's folder to nobody");
        }
        // setpriv sets real and effective uid and gid to 65534 and drops all supplementary groups
        // before it runs sway.
        FProcess.start(QStringLiteral("setpriv"),
                       QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                           sway);
    } else {
        FProcess.start(sway.front(), sway.mid(1));
    }
    if (!FProcess.waitForStarted(kLimitMs)) {
        throw std::runtime_error("cannot start sway (is it installed?)");
    }
    // sway takes the first free wayland-N in its runtime folder.
    QElapsedTimer timer;
    timer.start();
    // The poll stops at the first sighting of a socket, after a minute, or as soon as sway is no
    // longer running.
    while (FSocket.isEmpty() && timer.elapsed() < kLimitMs &&
           FProcess.state() == QProcess::Running) {
        const QStringList sockets =
            QDir(FDir.path()).entryList({QStringLiteral("wayland-*")}, QDir::System);
        for (const QString &name : sockets) {
            // Lock files are skipped; if several sockets show up in one pass, the last name in the
            // listing wins.
            if (!name.endsWith(QStringLiteral(".lock"))) {
                FSocket = FDir.path() + QLatin1Char('/') + name;
            }
        }
        QThread::msleep(50);
    }
    // Empty here means sway exited or did not create its socket within the minute.
    if (FSocket.isEmpty()) {
        throw std::runtime_error("sway did not come up");
    }
    // wtype keeps its keyboard while it sleeps.
    FKeyboard.setProcessEnvironment(Environment());
    // -s 86400000 makes wtype sleep for a day, long enough to outlast any test run.
    FKeyboard.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("86400000")});
    if (!FKeyboard.waitForStarted(kLimitMs)) {
        throw std::runtime_error("cannot start wtype (is it installed?)");
    }
}

THeadlessSway::~THeadlessSway() {
    // The keyboard goes first, while sway still runs.
    FKeyboard.kill();
    FKeyboard.waitForFinished(kLimitMs);
    // A minute after SIGTERM, sway is killed outright.
    FProcess.terminate();
    if (!FProcess.waitForFinished(kLimitMs)) {
        FProcess.kill();
        FProcess.waitForFinished(kLimitMs);
    }
}

// The three variables override whatever base holds; everything else of base is kept.
QProcessEnvironment THeadlessSway::Environment(const QProcessEnvironment &base) const {
    QProcessEnvironment environment = base;
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), FSocket);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    return environment;
}

bool THeadlessSway::WaitForFocus(qint64 pid) const {
    // The IPC socket is looked up once before polling; with none yet, the result is false at once.
    const QStringList ipc =
        QDir(FDir.path()).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    if (ipc.isEmpty()) {
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kLimitMs) {
        QProcess swaymsg;
        swaymsg.start(QStringLiteral("swaymsg"),
                      {QStringLiteral("-s"), FDir.path() + QLatin1Char('/') + ipc.front(),
                       QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
        // A swaymsg that hangs for a minute is killed and the wait ends as false.
        if (!swaymsg.waitForFinished(kLimitMs)) {
            swaymsg.kill();
            swaymsg.waitForFinished(kLimitMs);
            return false;
        }
        // Output that is not JSON yields an empty object, which holds no window, so the poll just
        // goes on.
        if (HoldsFocusedWindowOf(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object(),
                                 pid)) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

bool THeadlessSway::Type(const QStringList &arguments) const {
    QProcess wtype;
    wtype.setProcessEnvironment(Environment());
    wtype.start(QStringLiteral("wtype"), arguments);
    if (!wtype.waitForFinished(kLimitMs)) {
        wtype.kill();
        wtype.waitForFinished(kLimitMs);
        return false;
    }
    // A crash or a nonzero exit code counts as failure.
    return wtype.exitStatus() == QProcess::NormalExit && wtype.exitCode() == 0;
}
