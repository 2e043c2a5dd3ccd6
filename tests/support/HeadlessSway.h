// HeadlessSway: a sway compositor for the tests on native Wayland, headless (wlroots' headless
// backend, pixman renderer, no input devices), in a temporary runtime folder of its own. sway
// refuses to run as root: started by root (as CI runs the tests) it runs as the unprivileged
// user nobody through setpriv. Keys reach the focused window as a user's would, through
// virtual keyboards (wtype). Main test thread.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class THeadlessSway final {
public:
    // Starts sway and waits for its socket; throws std::runtime_error when it does not come up.
    THeadlessSway();
    ~THeadlessSway();
    THeadlessSway(const THeadlessSway &) = delete;
    THeadlessSway &operator=(const THeadlessSway &) = delete;

    // The absolute path of the compositor's socket (a valid WAYLAND_DISPLAY).
    [[nodiscard]] QString Socket() const { return FSocket; }
    // The environment with the compositor as the Wayland display and Qt on it.
    [[nodiscard]] QProcessEnvironment
    Environment(const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment()) const;
    // Waits until a window of the process has the keyboard focus (true), or a minute has
    // passed (false). A new window takes the focus once sway has mapped it.
    [[nodiscard]] bool WaitForFocus(qint64 pid) const;
    // Presses keys into the focused window with wtype's arguments (for example
    // {"-M", "ctrl", "a", "-m", "ctrl"}); true when wtype ran to its end without error.
    [[nodiscard]] bool Type(const QStringList &arguments) const;

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    QString FSocket;
    // A virtual keyboard that stays attached, as a user's keyboard does: a window made later
    // has its keyboard from the start, so no key typed into it is lost.
    QProcess FKeyboard;
};
