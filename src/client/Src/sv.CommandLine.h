// sv.CommandLine: the program's command line. Without options the program starts
// (or raises the running window); --play, --pause, --stop, --next and --previous
// are commands for the running instance; --help and --version print and end.
// Qt's own options (-platform, -style, ...) pass through to the application object.
// Also the names of the remote commands as they travel over the single-instance
// channel (sv.SingleInstance). Pure functions, any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

enum class TRemoteCommand { RAISE, PLAY, PAUSE, STOP, NEXT, PREVIOUS };

struct TCommandLine {
    enum class TKind { RUN, HELP, VERSION, ERROR };
    TKind Kind = TKind::RUN;
    // RAISE for a plain start.
    TRemoteCommand Command = TRemoteCommand::RAISE;
    // For ERROR: what was wrong, one line.
    QString ErrorText;
};

// Exit status for a command line that cannot be understood.
inline constexpr int kUsageExitCode = 2;

// arguments: the command line without the program's name.
[[nodiscard]] TCommandLine ParseCommandLine(const QStringList &arguments);
[[nodiscard]] QString HelpText();
[[nodiscard]] QString VersionText();

// The command's name on the channel ("raise", "play", ...).
[[nodiscard]] QString RemoteCommandName(TRemoteCommand command);
[[nodiscard]] std::optional<TRemoteCommand> RemoteCommandFromName(const QString &name);
