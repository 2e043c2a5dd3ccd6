/*
 * Turns the queried operating-system version record into one line of text: the name, an optional
 * service pack, then version, build and bitness in parentheses.
 */
#include "sv.OSVersion.h"

QString FormatOSDescription(const TOSVersionInfo &info) {
    const QString edition =
        info.Is64Bit ? QStringLiteral("64-bit Edition") : QStringLiteral("32-bit Edition");
    // One arg() call each: a text put in is never read again for placeholders.
    const QString version = QStringLiteral("(Version %1.%2, Build %3, %4)")
                                .arg(QString::number(info.Major), QString::number(info.Minor),
                                     QString::number(info.Build), edition);
    // A zero service-pack number leaves the pack out; pack 2 gives "<name> Service Pack 2 (Version
    // ...)".
    if (info.ServicePackMajor != 0) {
        return QStringLiteral("%1 Service Pack %2 %3")
            .arg(info.Name, QString::number(info.ServicePackMajor), version);
    }
    return info.Name + u' ' + version;
}

QString GetOSDescription() { return FormatOSDescription(QueryOSVersion()); }
