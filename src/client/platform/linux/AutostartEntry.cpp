// Linux: an XDG autostart entry, $XDG_CONFIG_HOME (default ~/.config)/autostart/
// <application id>.desktop, written whole (QSaveFile). An entry that the desktop's
// own tools hid (Hidden=true) counts as off; turning the option on writes it anew.
#include "sv.AutostartEntry.h"

#include "sv.BuildConfig.h"
#include "sv.Exceptions.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

QString AutostartFolder() {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = !config.isEmpty() && QDir::isAbsolutePath(config)
                             ? QDir::cleanPath(config)
                             : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

QString EntryPath() {
    return AutostartFolder() + u'/' + QString::fromLatin1(sv::build::kAppId) +
           QStringLiteral(".desktop");
}

// The program's path as one argument of an Exec line: quoted, with the characters
// that are special inside quotes escaped, then the backslashes doubled once more
// because the value is a desktop-entry string.
QString ExecArgument(const QString &path) {
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    // A literal percent sign is written twice (field codes begin with one).
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

QByteArray EntryText(const QString &programPath) {
    const QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Sonavik\n"
                       "Comment=Læser markeret tekst højt\n"
                       "Exec=%1\n"
                       "Icon=%2\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n")
            .arg(ExecArgument(programPath), QString::fromLatin1(sv::build::kAppId));
    return text.toUtf8();
}

} // namespace

namespace AutostartEntry {

bool IsOn() {
    QFile file(EntryPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QByteArray setting = line.trimmed();
        if (setting == "Hidden=true" || setting == "X-GNOME-Autostart-enabled=false") {
            return false;
        }
    }
    return true;
}

void SetOn(bool on, const QString &programPath) {
    const QString path = EntryPath();
    if (!on) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            throw Exception(QStringLiteral("Cannot remove the autostart entry ") + path);
        }
        return;
    }
    if (!QDir().mkpath(AutostartFolder())) {
        throw Exception(QStringLiteral("Cannot create the folder ") + AutostartFolder());
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(EntryText(programPath)) < 0 ||
        !file.commit()) {
        throw Exception(QStringLiteral("Cannot write the autostart entry ") + path + u' ' +
                        file.errorString());
    }
}

} // namespace AutostartEntry
