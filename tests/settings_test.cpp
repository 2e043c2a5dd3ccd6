// The settings record and its INI file: defaults, value rules, round trip, keeping
// what the program does not know, encodings, atomic owner-only saving and the
// folder rules.
#include "support/TempHome.h"

#include "sv.AppConfig.h"
#include "sv.Exceptions.h"
#include "sv.IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Fixture; gtest builds a fresh one for each test, so every test starts from an empty temporary
// home. Both folder paths end in a slash, so File is a plain concatenation, and SaveSettings names
// the file the same way in its error message.
class SettingsTest : public ::testing::Test {
protected:
    TempHome Home;
    QString Folder = Home.Path() + QStringLiteral("/settings/");
    QString Temp = Home.Path() + QStringLiteral("/sounds/");
    QString File = Folder + QStringLiteral("svkconfig.ini");

    // Writes the given bytes to the settings file exactly as they are, then loads. This lets a
    // test choose the encoding, byte-order mark and line endings itself.
    TAppConfig LoadFrom(const QByteArray &content) {
        WriteBytes(File, content);
        return TAppConfig::LoadSettings(Folder, Temp);
    }
};

// The expected record is a default-constructed one with only Speed and the two paths set. Any
// other field that LoadSettings fills differently fails the comparison.
TEST_F(SettingsTest, MissingFileAndFoldersGiveDefaultsAndCreateOnlyTheFolders) {
    const TAppConfig config = TAppConfig::LoadSettings(Folder, Temp);

    EXPECT_TRUE(QFileInfo(Folder).isDir());
    EXPECT_TRUE(QFileInfo(Temp).isDir());
    EXPECT_FALSE(QFile::exists(File));
    TAppConfig expected;
    expected.Speed = 5;
    expected.SettingsPath = Folder;
    expected.TempFilePath = Temp;
    EXPECT_EQ(config, expected);
    // Pitch and volume are checked apart from the comparison, so their default numbers are stated
    // in the test.
    EXPECT_EQ(config.SoundPitch, 2);
    EXPECT_EQ(config.SoundVolume, 20);
}

// One row of the value table: an INI line, a getter for the field that line should set, and the
// expected value. Wrapping each field in QVariant lets bool, int and string fields share one table
// and compare by QVariant equality.
struct ValueCase {
    const char *Line;
    std::function<QVariant(const TAppConfig &)> Field;
    QVariant Expected;
};

// Booleans are read as integers, and any nonzero value is true; "true" is not a number, so it
// gives the default. Numbers take 0x, 0X or $ hex prefixes and surrounding blanks. Trailing junk,
// a bare prefix, an empty value or more than 32 bits give the default 5. Strings are trimmed, one
// matching pair of quotes is removed while inner blanks stay, and only the first "=" splits the
// line. Keys are matched in any case and trimmed.
TEST_F(SettingsTest, ValueRules) {
    const auto useProxy = [](const TAppConfig &c) { return QVariant(c.UseProxy); };
    const auto speed = [](const TAppConfig &c) { return QVariant(c.Speed); };
    const auto pass = [](const TAppConfig &c) { return QVariant(c.Proxy_Userpass); };
    const auto x = [](const TAppConfig &c) { return QVariant(c.MainFormX); };
    const std::vector<ValueCase> cases = {
        {"UseProxy=true", useProxy, false}, // not a number: the default
        {"UseProxy=2", useProxy, true},
        {"UseProxy=0", useProxy, false},
        {"UseProxy=", useProxy, false},
        {"Speed=0x0A", speed, 10},
        {"Speed=0X0a", speed, 10},
        {"Speed=$0A", speed, 10},
        {"Speed=0x", speed, 5},
        {"Speed=junk", speed, 5},
        {"Speed=7junk", speed, 5},
        {"Speed=", speed, 5},
        {"Speed=  8  ", speed, 8},
        {"Speed=99999999999", speed, 5}, // beyond 32 bits
        {"MainFormX=-1200", x, -1200},
        {"ProxyPass=a=b;c", pass, QStringLiteral("a=b;c")},
        {"ProxyPass=   padded   ", pass, QStringLiteral("padded")},
        {"ProxyPass=\"quoted\"", pass, QStringLiteral("quoted")},
        {"ProxyPass='single'", pass, QStringLiteral("single")},
        {"ProxyPass=\"unbalanced", pass, QStringLiteral("\"unbalanced")},
        {"ProxyPass=\" keep inner \"", pass, QStringLiteral(" keep inner ")},
        {"proxypass=any case", pass, QStringLiteral("any case")},
        {"  ProxyPass  =spaced key", pass, QStringLiteral("spaced key")},
    };
    for (const ValueCase &c : cases) {
        // Puts the INI line into any failure message from this round.
        SCOPED_TRACE(c.Line);
        // Every round rewrites the file with a lowercase "[settings]" header, so each case also
        // shows that section names match in any case.
        const TAppConfig config = LoadFrom(QByteArray("[settings]\n") + c.Line + "\n");
        EXPECT_EQ(c.Field(config), c.Expected);
    }
}

// 3000 characters in the file come back as exactly 2047.
TEST_F(SettingsTest, LongTextIsCutAt2047Characters) {
    const TAppConfig config = LoadFrom("[SETTINGS]\nProxyUser=" + QByteArray(3000, 'u') + "\n");
    EXPECT_EQ(config.Proxy_User, QString(2047, u'u'));
}

// Loading does not clamp: 50, 7 and -3 come back as written, so any range rule must be applied
// elsewhere.
TEST_F(SettingsTest, OutOfRangeNumbersLoadUnchanged) {
    const TAppConfig config = LoadFrom("[SETTINGS]\nVolume=50\n[VIEW]\nWinSize=7\nColorTheme=-3\n");
    EXPECT_EQ(config.SoundVolume, 50);
    EXPECT_EQ(config.WindowSize, 7);
    EXPECT_EQ(config.ColorTheme, -3);
}

// No byte-order mark and bytes that are not UTF-8, with CRLF endings. The expected strings show
// these bytes are read as Windows-1252.
TEST_F(SettingsTest, FileWrittenOnWindowsInTheAnsiCodePageIsReadAsWindows1252) {
    const TAppConfig config = LoadFrom("[SETTINGS]\r\nProxyPass=bl\xE5"
                                       "b\xE6r\x80\r\nProxyUser=s\xF8ren\r\n");
    EXPECT_EQ(config.Proxy_Userpass, QStringLiteral("blåbær€"));
    EXPECT_EQ(config.Proxy_User, QStringLiteral("søren"));
}

// With the UTF-8 byte-order mark at the start, the same letters as multi-byte sequences are read
// as UTF-8. The mark does not spoil the first section header.
TEST_F(SettingsTest, Utf8FileIsReadAsUtf8) {
    const TAppConfig config = LoadFrom("\xEF\xBB\xBF[SETTINGS]\nProxyPass=bl\xC3\xA5"
                                       "b\xC3\xA6r\n");
    EXPECT_EQ(config.Proxy_Userpass, QStringLiteral("blåbær"));
}

// Gives every field a non-default value, puts "=" and ";" inside the password and keeps the port
// as hex text. A dropped, renamed or misread key then breaks the round trip.
TAppConfig EveryFieldSet(const QString &folder, const QString &temp) {
    TAppConfig config;
    config.UseProxy = true;
    config.Proxy_hostname = QStringLiteral("proxy.example");
    config.Proxy_port = QStringLiteral("$1F90");
    config.Use_User = true;
    config.Proxy_User = QStringLiteral("søren");
    config.Proxy_Userpass = QStringLiteral("p=æ;ss");
    config.MainFormX = -17;
    config.MainFormY = 1234;
    config.AppUid = QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}");
    config.SettingsPath = folder;
    config.TempFilePath = temp;
    config.Speed = 9;
    config.SoundVolume = 13;
    config.SoundPitch = 3;
    config.ColorTheme = 4;
    config.WindowSize = 2;
    return config;
}

// Saving writes UTF-8 with LF endings, a fixed key order and booleans as 1. Loading gives back an
// equal record, and the file is readable by its owner only.
TEST_F(SettingsTest, SavedFileHoldsTwoSectionsAndFourteenKeysAndLoadsBackTheSame) {
    // SaveSettings does not create the folder, as the missing-folder test shows, so a load runs
    // first to create it.
    TAppConfig::LoadSettings(Folder, Temp);
    const TAppConfig saved = EveryFieldSet(Folder, Temp);
    TAppConfig::SaveSettings(saved);

    EXPECT_EQ(ReadBytes(File), QStringLiteral("[SETTINGS]\n"
                                              "AppIdent={0F8FAD5B-D9CB-469F-A165-70867728950E}\n"
                                              "UseProxy=1\n"
                                              "ProxyHost=proxy.example\n"
                                              "ProxyPort=$1F90\n"
                                              "UseUser=1\n"
                                              "ProxyUser=søren\n"
                                              "ProxyPass=p=æ;ss\n"
                                              "MainFormX=-17\n"
                                              "MainFormY=1234\n"
                                              "Speed=9\n"
                                              "Pitch=3\n"
                                              "Volume=13\n"
                                              "[VIEW]\n"
                                              "ColorTheme=4\n"
                                              "WinSize=2\n")
                                   .toUtf8());
    EXPECT_EQ(TAppConfig::LoadSettings(Folder, Temp), saved);
    struct stat info {};
    // Only the low nine permission bits are compared, so the file type bits in st_mode do not
    // matter.
    ASSERT_EQ(::stat(QFile::encodeName(File).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u); // it holds the proxy password
}

TEST_F(SettingsTest, SaveKeepsWhatTheProgramDoesNotKnowAndReplacesKeysInAnyCase) {
    // A hand-written file with a comment, a foreign section, blank lines, CRLF endings and a
    // lowercase section and key.
    WriteBytes(File, "; written by hand\r\n"
                     "[Other]\r\n"
                     "Keep=this\r\n"
                     "\r\n"
                     "[settings]\r\n"
                     "speed=3\r\n"
                     "Unknown=stays\r\n"
                     "\r\n");
    TAppConfig config = TAppConfig::LoadSettings(Folder, Temp);
    EXPECT_EQ(config.Speed, 3);
    config.Speed = 8;
    TAppConfig::SaveSettings(config);

    const QString text = QString::fromUtf8(ReadBytes(File));
    // The speed line is rewritten in place with the program's spelling "Speed". Its CRLF ending,
    // the order of lines, the unknown key and the foreign section all stay. Keys the save adds
    // come after this prefix.
    EXPECT_TRUE(text.startsWith(QStringLiteral("; written by hand\r\n[Other]\r\nKeep=this\r\n\r\n"
                                               "[settings]\r\nSpeed=8\r\nUnknown=stays\r\n")))
        << qPrintable(text);
    // Exactly one speed key and one settings section in any case, so the save did not append
    // duplicates of keys that were already there.
    EXPECT_EQ(text.count(QStringLiteral("Speed="), Qt::CaseInsensitive), 1);
    EXPECT_EQ(text.count(QStringLiteral("[SETTINGS]"), Qt::CaseInsensitive), 1);
    EXPECT_EQ(TAppConfig::LoadSettings(Folder, Temp), config);
}

// The system-wide keys live in a section of their own, written only once a key differs
// from its default (or the section is there already), so SETTINGS and VIEW keep their
// fourteen keys; an empty key is off, and a missing one has its default.
TEST_F(SettingsTest, ShortcutsLiveInTheirOwnSectionAndAnEmptyKeyIsOff) {
    TAppConfig config = TAppConfig::LoadSettings(Folder, Temp);
    // Defaults for the five actions, in TShortcut order.
    EXPECT_EQ(config.Shortcuts,
              (TShortcutKeys{QStringLiteral("Ctrl+Alt+Space"), QStringLiteral("Ctrl+Alt+P"),
                             QStringLiteral("Ctrl+Alt+S"), QStringLiteral("Ctrl+Alt+B"),
                             QStringLiteral("Ctrl+Alt+N")}));
    TAppConfig::SaveSettings(config);
    // An all-default shortcut set with no existing section writes no section.
    EXPECT_FALSE(ReadBytes(File).contains("SHORTCUTS"));

    // Indexed by the enum cast to size_t. Clearing a key turns that shortcut off.
    config.Shortcuts[static_cast<std::size_t>(TShortcut::PAUSE)] = QStringLiteral("Ctrl+Shift+F9");
    config.Shortcuts[static_cast<std::size_t>(TShortcut::NEXT)].clear();
    TAppConfig::SaveSettings(config);
    const QByteArray text = ReadBytes(File);
    // The section comes after VIEW with all five keys in a fixed order, and the cleared key is
    // written as "NextPart=" with nothing after it.
    EXPECT_TRUE(text.endsWith("WinSize=0\n"
                              "[SHORTCUTS]\n"
                              "ReadSelection=Ctrl+Alt+Space\n"
                              "PauseResume=Ctrl+Shift+F9\n"
                              "Stop=Ctrl+Alt+S\n"
                              "PreviousPart=Ctrl+Alt+B\n"
                              "NextPart=\n"))
        << text.toStdString();
    EXPECT_EQ(TAppConfig::LoadSettings(Folder, Temp), config);

    // Back to the defaults, the section is still written, because the file now holds it.
    config.Shortcuts = DefaultShortcutKeys(); // "Standard": the section follows
    TAppConfig::SaveSettings(config);
    EXPECT_TRUE(ReadBytes(File).contains("PauseResume=Ctrl+Alt+P\nStop=Ctrl+Alt+S\n"));
    EXPECT_TRUE(ReadBytes(File).contains("NextPart=Ctrl+Alt+N\n"));

    // LoadFrom replaces the file. A lowercase section with one empty lowercase key turns off only
    // Stop, and the other actions keep their defaults.
    const TAppConfig partial = LoadFrom("[shortcuts]\nstop=\n");
    EXPECT_TRUE(partial.Shortcuts[static_cast<std::size_t>(TShortcut::STOP)].isEmpty());
    EXPECT_EQ(partial.Shortcuts[static_cast<std::size_t>(TShortcut::READ_SELECTION)],
              QStringLiteral("Ctrl+Alt+Space"));
}

// CR and LF in a value are each written as a space. "id\r\nUseProxy=1" stays on one line as "id
// UseProxy=1", with two blanks, so UseProxy stays false.
TEST_F(SettingsTest, LineBreaksInAValueCannotAddKeys) {
    TAppConfig config = TAppConfig::LoadSettings(Folder, Temp);
    config.AppUid = QStringLiteral("id\r\nUseProxy=1");
    TAppConfig::SaveSettings(config);
    const TAppConfig loaded = TAppConfig::LoadSettings(Folder, Temp);
    EXPECT_FALSE(loaded.UseProxy);
    EXPECT_EQ(loaded.AppUid, QStringLiteral("id  UseProxy=1"));
}

TEST_F(SettingsTest, FailedSaveRaisesTheMessageAndLeavesTheOldFileWhole) {
    // Saves once so there is an old file to compare against after the failing save.
    TAppConfig config = TAppConfig::LoadSettings(Folder, Temp);
    TAppConfig::SaveSettings(config);
    const QByteArray before = ReadBytes(File);

    // Root ignores permissions, so make writing fail through a file-size limit.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // A 16-byte size limit is below the length of any full settings file, so the next save cannot
    // finish writing. The limit and the signal handler are restored right after the save, before
    // the checks.
    rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit tiny = oldLimit;
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    // Makes the new content differ from the old, so an unchanged file shows that the old one was
    // kept rather than rewritten.
    config.Proxy_hostname = QStringLiteral("a-much-longer-host-name.example");
    QString message;
    try {
        TAppConfig::SaveSettings(config);
    } catch (const Exception &error) {
        message = error.Message();
    }
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, QStringLiteral("Unable to write to ") + File);
    EXPECT_EQ(ReadBytes(File), before);
    // Hidden files are listed as well, so a temporary file left next to the settings file would
    // show up here.
    EXPECT_EQ(QDir(Folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("svkconfig.ini")});
}

// A SettingsPath whose folder does not exist: the save does not create it and raises the same
// message, naming the full file path.
TEST_F(SettingsTest, SaveIntoAFolderThatIsGoneRaisesTheMessage) {
    TAppConfig config = TAppConfig::LoadSettings(Folder, Temp);
    config.SettingsPath = Home.Path() + QStringLiteral("/missing/");
    try {
        TAppConfig::SaveSettings(config);
        // Reached only if SaveSettings returns normally.
        FAIL() << "no error";
    } catch (const Exception &error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Unable to write to ") + config.SettingsPath + "svkconfig.ini");
    }
}

// Empty, blank-only, NUL-containing and over-long folder paths are refused with these exact
// messages.
TEST_F(SettingsTest, RefusedFolderPathsRaiseAndCreateNothing) {
    const struct {
        QString Path;
        const char *Message;
    } cases[] = {
        {QString(), "Invalid characters in path"},
        {QStringLiteral("   "), "Invalid characters in path"},
        {Home.Path() + QStringLiteral("/a") + QChar(u'\0') + QStringLiteral("b/"),
         "Invalid characters in path"},
        {Home.Path() + u'/' + QString(5000, u'x') + u'/', "The specified path is too long"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Message);
        try {
            TAppConfig::LoadSettings(c.Path, Temp);
            ADD_FAILURE() << "no error";
        } catch (const Exception &error) {
            EXPECT_EQ(error.Message(), QString::fromLatin1(c.Message));
        }
        // Temp still does not exist after each refusal, so the settings path is checked before
        // either folder is created.
        EXPECT_FALSE(QFileInfo(Temp).exists()); // nothing created, nothing read
    }
}

// Returns nullopt unless the whole text is one 32-bit integer. A sign is allowed before decimal
// digits but not after a hex prefix. -2147483648 is accepted and 2147483648 is refused, and an
// inner blank, a bare prefix or a bare sign is refused.
TEST(IniNumbers, ParseInteger) {
    const struct {
        const char *Text;
        std::optional<qint32> Value;
    } cases[] = {
        {"0", 0},
        {"-5", -5},
        {"+5", 5},
        {"$7fffFFFF", 2147483647},
        {"-2147483648", std::numeric_limits<qint32>::min()},
        {"2147483648", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"0xg", std::nullopt},
        {"1 2", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x-1", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(TIniFile::ParseInteger(QString::fromLatin1(c.Text)), c.Value);
    }
}

} // namespace
