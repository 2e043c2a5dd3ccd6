/*
 * Parses the arguments left to right into a TCommandLine. --help, -h and --version set the kind,
 * and a --name found in kCommandNames sets the remote command. Qt's own options are stepped over
 * together with their values. Anything else ends parsing at once with a one-line error text.
 * kCommandNames is the single table behind both directions of the command-name mapping used on the
 * channel.
 */
#include "sv.CommandLine.h"

#include "sv.BuildConfig.h"

#include <array>
#include <utility>

namespace {

struct TCommandName {
    TRemoteCommand Command;
    const char16_t *Name;
};

// raise is listed so that the channel can carry it; the parser still refuses "--raise".
constexpr std::array<TCommandName, 6> kCommandNames = {{
    {TRemoteCommand::RAISE, u"raise"},
    {TRemoteCommand::PLAY, u"play"},
    {TRemoteCommand::PAUSE, u"pause"},
    {TRemoteCommand::STOP, u"stop"},
    {TRemoteCommand::NEXT, u"next"},
    {TRemoteCommand::PREVIOUS, u"previous"},
}};

// Qt's own options that take a value in the next argument (or after "=").
const QStringList &QtOptionsWithValue() {
    static const QStringList options = {
        QStringLiteral("-platform"),        QStringLiteral("-platformpluginpath"),
        QStringLiteral("-platformtheme"),   QStringLiteral("-plugin"),
        QStringLiteral("-qwindowgeometry"), QStringLiteral("-geometry"),
        QStringLiteral("-qwindowicon"),     QStringLiteral("-icon"),
        QStringLiteral("-qwindowtitle"),    QStringLiteral("-title"),
        QStringLiteral("-display"),         QStringLiteral("-name"),
        QStringLiteral("-session"),         QStringLiteral("-style"),
        QStringLiteral("-stylesheet")};
    return options;
}

// Qt's own options without a value.
const QStringList &QtFlags() {
    static const QStringList flags = {QStringLiteral("-reverse"), QStringLiteral("-widgetcount"),
                                      QStringLiteral("-nograb"), QStringLiteral("-dograb"),
                                      QStringLiteral("-sync")};
    return flags;
}

TCommandLine Error(const QString &text) {
    TCommandLine line;
    line.Kind = TCommandLine::TKind::ERROR;
    line.ErrorText = text;
    return line;
}

} // namespace

TCommandLine ParseCommandLine(const QStringList &arguments) {
    TCommandLine line;
    bool commandGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // The kind is set and parsing goes on, so a later argument can still fail and the last of
        // --help and --version wins. "--version --help" gives HELP, while "--help --bogus" gives
        // ERROR.
        if (argument == u"--help" || argument == u"-h") {
            line.Kind = TCommandLine::TKind::HELP;
            continue;
        }
        if (argument == u"--version") {
            line.Kind = TCommandLine::TKind::VERSION;
            continue;
        }
        if (argument.startsWith(u"--")) {
            const std::optional<TRemoteCommand> command = RemoteCommandFromName(argument.mid(2));
            // A plain start already means raise, so "--raise" is treated as unknown.
            if (!command || *command == TRemoteCommand::RAISE) {
                return Error(QStringLiteral("ukendt tilvalg: %1").arg(argument));
            }
            // Repeating the same command is allowed: "--play --play" gives PLAY, but "--play
            // --stop" is an error.
            if (commandGiven && *command != line.Command) {
                return Error(QStringLiteral("kun én kommando ad gangen: %1").arg(argument));
            }
            line.Command = *command;
            commandGiven = true;
            continue;
        }
        // Only the part before "=" is the name, so "-style=fusion" matches "-style".
        const QString name = argument.section(u'=', 0, 0);
        if (QtOptionsWithValue().contains(name)) {
            // The value is the next argument only when there is no "="; ++i skips over it. A lone
            // "-style" at the end gives "-style mangler en værdi".
            if (!argument.contains(u'=') && ++i >= arguments.size()) {
                return Error(QStringLiteral("%1 mangler en værdi").arg(argument));
            }
            continue;
        }
        // Flags are matched whole, so "-sync=1" is not a flag and is reported as an unknown
        // option.
        if (QtFlags().contains(argument) || argument.startsWith(u"-qmljsdebugger=")) {
            continue;
        }
        if (argument.startsWith(u'-')) {
            return Error(QStringLiteral("ukendt tilvalg: %1").arg(argument));
        }
        return Error(QStringLiteral("uventet argument: %1").arg(argument));
    }
    // Help and version carry no command: "--play --help" ends with RAISE.
    if (line.Kind != TCommandLine::TKind::RUN) {
        line.Command = TRemoteCommand::RAISE;
    }
    return line;
}

QString HelpText() {
    return QStringLiteral(
        "Brug: sonavik [TILVALG]\n"
        "Læser markeret tekst højt.\n"
        "\n"
        "Uden tilvalg starter Sonavik, eller det kørende vindue kommer frem.\n"
        "\n"
        "Kommandoer til det kørende Sonavik:\n"
        "  --play       læs den markerede tekst (starter Sonavik først, hvis det ikke kører)\n"
        "  --pause      sæt oplæsningen på pause, eller fortsæt den\n"
        "  --stop       stop oplæsningen\n"
        "  --next       spring til næste del\n"
        "  --previous   start delen forfra, eller gå til delen før\n"
        "\n"
        "  -h, --help   vis denne hjælp\n"
        "  --version    vis versionen\n");
}

QString VersionText() {
    return QStringLiteral("sonavik %1\n").arg(QString::fromLatin1(sv::build::kProgramVersion));
}

QString RemoteCommandName(TRemoteCommand command) {
    for (const auto &[value, name] : kCommandNames) {
        if (value == command) {
            return QString::fromUtf16(name);
        }
    }
    // An empty string for a value not in the table.
    return {};
}

std::optional<TRemoteCommand> RemoteCommandFromName(const QString &name) {
    for (const auto &[value, text] : kCommandNames) {
        // The comparison is exact and case-sensitive, so "Play" is not found.
        if (name == QStringView(text)) {
            return value;
        }
    }
    return std::nullopt;
}
