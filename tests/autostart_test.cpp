// "Start ved login" on Linux: the XDG autostart entry under a temporary
// XDG_CONFIG_HOME, written and removed, its Exec line for awkward program paths
// (checked by desktop-file-validate), entries hidden by the desktop's tools, and a
// folder that cannot be written.
#include "support/TempHome.h"

#include "sv.AutostartEntry.h"
#include "sv.Exceptions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

// TempHome gives each test its own home, and the expected path shows the autostart folder lies in
// its config folder. Entry is initialised from Home, so Home must stay declared first.
class AutostartTest : public ::testing::Test {
protected:
    TempHome Home;
    QString Entry = Home.Path() + QStringLiteral("/config/autostart/dk.sonavik.Sonavik.desktop");
};

// Returns what follows "Exec=" on the first line that starts with it, or an empty array when no
// line does; mid(5) skips the five characters of the key.
QByteArray ExecLine(const QByteArray &entry) {
    for (const QByteArray &line : entry.split('\n')) {
        if (line.startsWith("Exec=")) {
            return line.mid(5);
        }
    }
    return {};
}

} // namespace

// Turning off with no entry does nothing, and turning on writes an entry whose Exec is the quoted
// program path. Turning on again replaces the path. Turning off deletes only the file and leaves
// the autostart folder in place.
TEST_F(AutostartTest, OnWritesTheEntryAndOffRemovesIt) {
    EXPECT_FALSE(AutostartEntry::IsOn());
    AutostartEntry::SetOn(false, QStringLiteral("/usr/bin/sonavik")); // nothing to remove
    EXPECT_FALSE(QFile::exists(Entry));

    AutostartEntry::SetOn(true, QStringLiteral("/usr/bin/sonavik"));
    EXPECT_TRUE(AutostartEntry::IsOn());
    const QByteArray text = ReadBytes(Entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nIcon=dk.sonavik.Sonavik\n"));
    EXPECT_EQ(ExecLine(text), QByteArray("\"/usr/bin/sonavik\""));

    AutostartEntry::SetOn(true, QStringLiteral("/opt/sonavik/bin/sonavik")); // written anew
    EXPECT_EQ(ExecLine(ReadBytes(Entry)), QByteArray("\"/opt/sonavik/bin/sonavik\""));

    AutostartEntry::SetOn(false, QStringLiteral("/usr/bin/sonavik"));
    EXPECT_FALSE(QFile::exists(Entry));
    EXPECT_FALSE(AutostartEntry::IsOn());
    EXPECT_TRUE(QDir(Home.Path() + QStringLiteral("/config/autostart")).exists());
}

// Inside the quoted Exec value, $, `, " and the backslash each need a backslash, and the file's
// own string escaping doubles every backslash again, so one backslash in a path becomes four. % is
// doubled because it starts a field code. Spaces and non-ASCII letters stay as they are. Each
// written entry must also pass desktop-file-validate with exit code 0.
TEST_F(AutostartTest, ExecLineQuotesAwkwardPathsAndTheEntryValidates) {
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (scripts/install-deps)";
    const struct {
        QString Path;
        QByteArray Exec;
    } cases[] = {
        {QStringLiteral("/home/anna/mine programmer/sonavik"),
         "\"/home/anna/mine programmer/sonavik\""},
        {QStringLiteral("/home/a$b/100%/so\"na`vik"), "\"/home/a\\\\$b/100%%/so\\\\\"na\\\\`vik\""},
        {QStringLiteral("/home/back\\slash/sonavik"), "\"/home/back\\\\\\\\slash/sonavik\""},
        {QStringLiteral("/home/søren/sonavik"), "\"/home/søren/sonavik\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        AutostartEntry::SetOn(true, c.Path);
        EXPECT_EQ(ExecLine(ReadBytes(Entry)), c.Exec);
        QProcess validate;
        validate.start(validator, {Entry});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    }
}

// Appending Hidden=true, or the GNOME autostart switch set to false, makes IsOn report off.
// SetOn(true) then writes the entry anew, so it reads as on again.
TEST_F(AutostartTest, AnEntryHiddenByTheDesktopCountsAsOff) {
    for (const QByteArray &hidden :
         {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false")}) {
        AutostartEntry::SetOn(true, QStringLiteral("/usr/bin/sonavik"));
        WriteBytes(Entry, ReadBytes(Entry) + hidden + '\n');
        EXPECT_FALSE(AutostartEntry::IsOn()) << hidden.toStdString();
        AutostartEntry::SetOn(true, QStringLiteral("/usr/bin/sonavik"));
        EXPECT_TRUE(AutostartEntry::IsOn());
    }
}

// A plain file where the autostart folder should be makes SetOn throw. IsOn stays false, and the
// file keeps its bytes.
TEST_F(AutostartTest, AFolderThatCannotBeWrittenRaisesAndChangesNothing) {
    QDir().mkpath(Home.Path() + QStringLiteral("/config"));
    WriteBytes(Home.Path() + QStringLiteral("/config/autostart"), "a file, not a folder");
    EXPECT_THROW(AutostartEntry::SetOn(true, QStringLiteral("/usr/bin/sonavik")), Exception);
    EXPECT_FALSE(AutostartEntry::IsOn());
    EXPECT_EQ(ReadBytes(Home.Path() + QStringLiteral("/config/autostart")),
              QByteArray("a file, not a folder"));
}
