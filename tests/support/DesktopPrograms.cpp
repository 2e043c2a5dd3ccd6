/*
 * Starts and drives the desktop programs used by end-to-end tests on an X server, through the
 * xdotool command: a window showing marked text, a key grabber, a tray panel and the program under
 * test. The marked-text window, the key grabber and the program get an environment that forces
 * Qt's xcb platform in an X11 session. Windows are found by process id among visible windows. The
 * program's wrapper finds its main window, waits for "FormShow.end" in its log, and then sends
 * keys and clicks to that window id. Every single wait is bounded by kLimitMs, and destructors
 * kill whatever is still running and wait for it.
 */
#include "support/DesktopPrograms.h"

#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <stdexcept>
#include <utility>

#include <sys/types.h>

namespace {

// 60 s, used as the bound for each separate wait.
constexpr int kLimitMs = 60000;

// The environment of the test process, with Qt on the X server whatever the test uses itself.
QProcessEnvironment XcbEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // An X11 session, even when the tests run inside a Wayland desktop.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    return environment;
}

// The ids of the visible windows of a process.
QStringList VisibleWindowsOf(const QProcess &process) {
    // The search prints one window id per line. Because Xdotool returns nothing on failure, a
    // failed search gives an empty list.
    const QByteArray found =
        Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                 QString::number(process.processId())});
    QStringList ids;
    // Blank lines are skipped, so empty output gives no ids.
    for (const QByteArray &id : found.trimmed().split('\n')) {
        if (!id.trimmed().isEmpty()) {
            ids.append(QString::fromLatin1(id.trimmed()));
        }
    }
    return ids;
}

// The area of a window on the screen, 0 when it cannot be read.
long long AreaOf(const QString &window) {
    // Reads the "Geometry: WxH" line; for example "Geometry: 200x130" gives 26000. Output without
    // that line, or a size that is not two parts around "x", gives 0.
    const QByteArray geometry = Xdotool({QStringLiteral("getwindowgeometry"), window});
    const qsizetype at = geometry.indexOf("Geometry: ");
    if (at < 0) {
        return 0;
    }
    // 10 is the length of "Geometry: ".
    const QList<QByteArray> size = geometry.mid(at + 10).trimmed().split('\n').front().split('x');
    return size.size() == 2 ? size[0].toLongLong() * size[1].toLongLong() : 0;
}

// The id of the visible window of a process, once there is one; of several, the largest
// (Sonavik's tray icon is a small visible window of its own).
QString VisibleWindowOf(const QProcess &process) {
    QProcess search;
    // With --sync the search blocks until the process has a visible window. If that takes longer
    // than kLimitMs, the search is killed and no window is returned.
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"),
                  QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(process.processId())});
    if (!search.waitForFinished(kLimitMs)) {
        search.kill();
        search.waitForFinished();
        return {};
    }
    QString largest;
    // Starting at -1 lets a window whose area reads as 0 still be chosen over none.
    long long largestArea = -1;
    for (const QByteArray &id : search.readAllStandardOutput().trimmed().split('\n')) {
        const QString window = QString::fromLatin1(id.trimmed());
        const long long area = AreaOf(window);
        if (!window.isEmpty() && area > largestArea) {
            largest = window;
            largestArea = area;
        }
    }
    return largest;
}

} // namespace

// Returns standard output only when xdotool exits with code 0 within the limit. Otherwise it
// returns an empty array, so to callers a failure and empty output look the same.
QByteArray Xdotool(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(kLimitMs) || process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput();
}

// ExitCode is set only for a normal exit within the limit; a timed-out or crashed run keeps
// TProgramRun's default. Output and errors are read even after a kill, giving whatever the process
// had written.
TProgramRun RunToEnd(const QString &binary, const QStringList &arguments) {
    QProcess process;
    process.setProcessEnvironment(XcbEnvironment());
    process.start(binary, arguments);
    TProgramRun run;
    if (!process.waitForFinished(kLimitMs)) {
        process.kill();
        process.waitForFinished(kLimitMs);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.ExitCode = process.exitCode();
    }
    run.Output = process.readAllStandardOutput();
    run.Errors = process.readAllStandardError();
    return run;
}

bool StartMarkedTextHelper(QProcess &process, const QString &binary,
                           const QProcessEnvironment &environment, const QString &text) {
    process.setProcessEnvironment(environment);
    process.start(binary, {});
    if (!process.waitForStarted(kLimitMs)) {
        return false;
    }
    // The text goes to the helper's standard input, which is then closed so the helper sees the
    // end of its input.
    process.write(text.toUtf8());
    process.waitForBytesWritten(kLimitMs);
    process.closeWriteChannel();
    QByteArray said;
    // Output is gathered until "ready" appears, since it can arrive in pieces. Each read wait has
    // its own limit, so the total wait can exceed kLimitMs.
    while (!said.contains("ready") && process.waitForReadyRead(kLimitMs)) {
        said += process.readAllStandardOutput();
    }
    return said.contains("ready");
}

TMarkedTextWindow::TMarkedTextWindow(const QString &binary, const QString &text) {
    // Throws if the helper never reports ready or shows no visible window.
    if (!StartMarkedTextHelper(FProcess, binary, XcbEnvironment(), text)) {
        throw std::runtime_error("the marked-text window did not come up");
    }
    FWindowId = VisibleWindowOf(FProcess);
    if (FWindowId.isEmpty()) {
        throw std::runtime_error("the marked-text window has no visible window");
    }
}

TMarkedTextWindow::~TMarkedTextWindow() {
    FProcess.kill();
    FProcess.waitForFinished(kLimitMs);
}

TKeyGrabber::TKeyGrabber(const QString &binary, const QString &keysym) {
    FProcess.setProcessEnvironment(XcbEnvironment());
    // The keysym is the grabber's only argument, and "ready" on its output means it holds that
    // key.
    FProcess.start(binary, {keysym});
    QByteArray said;
    while (!said.contains("ready") && FProcess.waitForReadyRead(kLimitMs)) {
        said += FProcess.readAllStandardOutput();
    }
    if (!said.contains("ready")) {
        throw std::runtime_error("the key grabber did not get its key");
    }
}

TKeyGrabber::~TKeyGrabber() {
    // Closes the grabber's input first and kills it only if it has not finished within the limit.
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(kLimitMs)) {
        FProcess.kill();
        FProcess.waitForFinished(kLimitMs);
    }
}

TTrayHost::TTrayHost() {
    FProcess.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"),
                    QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("32"),
                    QStringLiteral("--SetDockType"), QStringLiteral("false"),
                    QStringLiteral("--SetPartialStrut"), QStringLiteral("false")});
    // The panel counts as up once it has started and shows a visible window. It gets the plain
    // inherited environment.
    if (!FProcess.waitForStarted(kLimitMs) || VisibleWindowOf(FProcess).isEmpty()) {
        throw std::runtime_error("the tray did not come up");
    }
    // The panel is shown once it manages the tray.
    QThread::msleep(300);
}

TTrayHost::~TTrayHost() {
    FProcess.kill();
    FProcess.waitForFinished(kLimitMs);
}

TSonavikProgram::TSonavikProgram(const QString &binary, QString logFile,
                                 const QStringList &arguments)
    : FLogFile(std::move(logFile)) {
    FProcess.setProcessEnvironment(XcbEnvironment());
    // The program's output and errors go straight to the test's own output, so only the log file
    // can be searched.
    FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
    FProcess.start(binary, arguments);
    if (!FProcess.waitForStarted(kLimitMs)) {
        throw std::runtime_error("cannot start sonavik");
    }
    FWindowId = VisibleWindowOf(FProcess);
    // Both a visible window and "FormShow.end" in the log are required before the constructor
    // returns.
    if (FWindowId.isEmpty() || !WaitForLog(QStringLiteral("FormShow.end"))) {
        throw std::runtime_error("sonavik's window did not come up");
    }
}

TSonavikProgram::~TSonavikProgram() {
    // A program that already ended, for example through Close, is not killed again.
    if (Running()) {
        FProcess.kill();
        FProcess.waitForFinished(kLimitMs);
    }
}

void TSonavikProgram::Activate() const {
    Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), FWindowId});
}

void TSonavikProgram::PressPlay() {
    // Activates the window first so the alt+a key goes to the program's window.
    Activate();
    Xdotool({QStringLiteral("key"), QStringLiteral("alt+a")});
}

void TSonavikProgram::PressKey(const QString &keys) {
    // Sends keys to whatever window has the focus, with no activation.
    Xdotool({QStringLiteral("key"), keys});
}

void TSonavikProgram::ClickStop() {
    // The middle of the Stop button in the window's normal size.
    Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
             FWindowId, QStringLiteral("136"), QStringLiteral("50"), QStringLiteral("click"),
             QStringLiteral("1")});
}

QString TSonavikProgram::OtherWindow(int waitMs) const {
    QElapsedTimer timer;
    timer.start();
    // Checks at least once even when waitMs is 0, then polls every 50 ms. Returns the first
    // visible window that is not the main one, or empty when time runs out.
    for (bool first = true; first || timer.elapsed() < waitMs; first = false) {
        for (const QString &id : VisibleWindowsOf(FProcess)) {
            if (id != FWindowId) {
                return id;
            }
        }
        QThread::msleep(50);
    }
    return {};
}

void TSonavikProgram::ChooseFromTrayMenu(int position) const {
    const QString icon = TrayIconWindow();
    const qsizetype before = VisibleWindowsOf(FProcess).size();
    // Right-clicks at 4,4 inside the tray icon.
    Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
             icon, QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("click"),
             QStringLiteral("3")});
    // The menu is one more visible window of the program.
    QElapsedTimer timer;
    timer.start();
    // Waits up to 10 s for one more visible window. The keys are sent even if the menu never
    // shows.
    while (VisibleWindowsOf(FProcess).size() <= before && timer.elapsed() < 10000) {
        QThread::msleep(50);
    }
    // Presses Down position times and then Return, 50 ms apart.
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")};
    for (int i = 0; i < position; ++i) {
        keys.append(QStringLiteral("Down"));
    }
    keys.append(QStringLiteral("Return"));
    Xdotool(keys);
}

int TSonavikProgram::Close() {
    Activate();
    Xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    // Returns the exit code from WaitForExit, which is -1 on a timeout or crash.
    return WaitForExit();
}

int TSonavikProgram::WaitForExit() {
    // -1 when the program does not end within the limit or ends abnormally, as it does when killed
    // by a signal it does not handle.
    if (!FProcess.waitForFinished(kLimitMs) || FProcess.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return FProcess.exitCode();
}

int TSonavikProgram::Signal(int number) {
    ::kill(static_cast<pid_t>(FProcess.processId()), number);
    return WaitForExit();
}

QString TSonavikProgram::Log() const {
    // Reads the whole log file again on each call.
    return QString::fromUtf8(ReadBytes(FLogFile));
}

bool TSonavikProgram::WaitForLog(const QString &text) const {
    QElapsedTimer timer;
    timer.start();
    // Polls every 20 ms and rereads the whole log each time. Gives up once the limit has passed or
    // the process is no longer running.
    while (!Log().contains(text)) {
        if (timer.elapsed() > kLimitMs || FProcess.state() != QProcess::Running) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}
