// DesktopPrograms: separate programs on the X server of scripts/test-env, driven as a user
// drives them: through xdotool (window activation, XTest keys and clicks) and the window
// manager (openbox closes the active window on Alt+F4).
//  - TMarkedTextWindow: another program's window in which the user has marked text; it shows
//    the text marked and owns the primary selection with it (tests/support/marked_text_window).
//  - TKeyGrabber: another X client that holds a Ctrl+Alt key on the root window
//    (tests/support/grab_key), as a desktop or a program that took the key first.
//  - TSonavikProgram: the program under test, run from its binary with the environment of the
//    test process (its settings home, service URL and log file come from there), on xcb.
// Main test thread.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// Runs xdotool with the arguments and returns what it printed (empty on failure).
QByteArray Xdotool(const QStringList &arguments);

// A short run of a program to its end (a second start, a remote command).
struct TProgramRun {
    int ExitCode = -1; // -1: it crashed or had not ended after a minute
    QByteArray Output;
    QByteArray Errors;
};
TProgramRun RunToEnd(const QString &binary, const QStringList &arguments);

// Starts the marked-text helper (tests/support/marked_text_window) in the environment with the
// text and waits until it says it is ready: shown, with its text offered as the selection.
// False when it did not start or did not say so within the time.
bool StartMarkedTextHelper(QProcess &process, const QString &binary,
                           const QProcessEnvironment &environment, const QString &text);

class TMarkedTextWindow final {
public:
    // Starts the helper window with the text and waits until it is shown and owns the selection.
    TMarkedTextWindow(const QString &binary, const QString &text);
    ~TMarkedTextWindow();
    TMarkedTextWindow(const TMarkedTextWindow &) = delete;
    TMarkedTextWindow &operator=(const TMarkedTextWindow &) = delete;

    [[nodiscard]] QString WindowId() const { return FWindowId; }

private:
    QProcess FProcess;
    QString FWindowId;
};

class TKeyGrabber final {
public:
    // Grabs Ctrl+Alt and the key (an X keysym name such as "p") and waits until it holds it.
    TKeyGrabber(const QString &binary, const QString &keysym);
    ~TKeyGrabber();
    TKeyGrabber(const TKeyGrabber &) = delete;
    TKeyGrabber &operator=(const TKeyGrabber &) = delete;

private:
    QProcess FProcess;
};

// A system tray on the X server (trayer, an XEmbed tray), in a corner of the screen, with
// no strut so that it moves no other window.
class TTrayHost final {
public:
    TTrayHost();
    ~TTrayHost();
    TTrayHost(const TTrayHost &) = delete;
    TTrayHost &operator=(const TTrayHost &) = delete;

private:
    QProcess FProcess;
};

class TSonavikProgram final {
public:
    // Starts the program with the arguments and waits until its window is shown and its first
    // showing is done (the client id fetched at a first start is then saved).
    TSonavikProgram(const QString &binary, QString logFile, const QStringList &arguments = {});
    ~TSonavikProgram();
    TSonavikProgram(const TSonavikProgram &) = delete;
    TSonavikProgram &operator=(const TSonavikProgram &) = delete;

    [[nodiscard]] QString WindowId() const { return FWindowId; }
    [[nodiscard]] bool Running() const { return FProcess.state() == QProcess::Running; }

    // Makes the window the active one (the user clicks into it).
    void Activate() const;
    // Focuses the window and presses Alt+A, the play button's key.
    void PressPlay();
    // Clicks the Stop button (it has no key in the window).
    void ClickStop();
    // The program's icon in the tray: its visible window other than the main window, or
    // empty text when there is none within the time.
    [[nodiscard]] QString TrayIconWindow(int waitMs = 10000) const { return OtherWindow(waitMs); }
    // The program's first visible window other than the main window (a dialog, the tray
    // icon), or empty text when there is none within the time.
    [[nodiscard]] QString OtherWindow(int waitMs = 10000) const;
    // Opens the tray icon's menu with a right click and chooses the item at the position
    // (1 for the first) with the keyboard.
    void ChooseFromTrayMenu(int position) const;
    // Presses a key combination (xdotool's names, such as "ctrl+alt+space") wherever the
    // focus is: for the system-wide keys.
    static void PressKey(const QString &keys);
    // Closes the window through the window manager and waits for the program to end.
    // Returns its exit code, or -1 if it crashed or had not ended after a minute.
    int Close();
    // Sends the signal (SIGTERM, SIGINT, ...) to the program and waits for it to end.
    // Returns as Close does.
    int Signal(int number);
    // Waits for the program to end by itself; its exit code as Close gives it.
    int WaitForExit();

    [[nodiscard]] QString Log() const;
    // Waits until the log holds the text (true) or a minute has passed (false).
    bool WaitForLog(const QString &text) const;

private:
    QString FLogFile;
    QProcess FProcess;
    QString FWindowId;
};
