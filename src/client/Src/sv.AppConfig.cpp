/*
 * Reads and writes the settings record through TIniFile. LoadSettings makes sure both folders
 * exist and then leaves the work to ReadSettings, which fills each stored field from the SETTINGS,
 * VIEW and shortcut sections. A missing key gives the default passed in the call. SaveSettings
 * writes the same keys back. The two paths are not read from the file; they are carried in the
 * record so that SaveSettings knows where the file is.
 */
#include "sv.AppConfig.h"

#include "sv.IniFile.h"
#include "sv.Utils.h"

namespace {

const QString kSettings = QStringLiteral("SETTINGS");
const QString kView = QStringLiteral("VIEW");
const QString kShortcuts = QString::fromLatin1(kShortcutSection);
// The speed used when the file has no Speed key. It is not the struct's own initializer of 0, so a
// record read from an empty file and a default-constructed one differ in Speed.
constexpr qint32 kDefaultSpeed = 5;

} // namespace

// Both folders are made before the read, so that later saving and temporary files find them;
// ReadSettings alone does not make them.
TAppConfig TAppConfig::LoadSettings(const QString &settingsPath, const QString &tempPath) {
    ForceFolder(settingsPath);
    ForceFolder(tempPath);
    return ReadSettings(settingsPath, tempPath);
}

TAppConfig TAppConfig::ReadSettings(const QString &settingsPath, const QString &tempPath) {
    TAppConfig config;
    const TIniFile ini(settingsPath + QLatin1String(kFileName));
    config.UseProxy = ini.ReadBool(kSettings, QStringLiteral("UseProxy"), false);
    config.Proxy_hostname = ini.ReadString(kSettings, QStringLiteral("ProxyHost"), QString());
    config.Proxy_port = ini.ReadString(kSettings, QStringLiteral("ProxyPort"), QString());
    config.Use_User = ini.ReadBool(kSettings, QStringLiteral("UseUser"), false);
    config.Proxy_User = ini.ReadString(kSettings, QStringLiteral("ProxyUser"), QString());
    config.Proxy_Userpass = ini.ReadString(kSettings, QStringLiteral("ProxyPass"), QString());
    config.AppUid = ini.ReadString(kSettings, QStringLiteral("AppIdent"), QString());
    config.MainFormX = ini.ReadInteger(kSettings, QStringLiteral("MainFormX"), 0);
    config.MainFormY = ini.ReadInteger(kSettings, QStringLiteral("MainFormY"), 0);
    config.Speed = ini.ReadInteger(kSettings, QStringLiteral("Speed"), kDefaultSpeed);
    config.SoundPitch = ini.ReadInteger(kSettings, QStringLiteral("Pitch"), 2);
    config.SoundVolume = ini.ReadInteger(kSettings, QStringLiteral("Volume"), 20);
    config.ColorTheme = ini.ReadInteger(kView, QStringLiteral("ColorTheme"), 0);
    config.WindowSize = ini.ReadInteger(kView, QStringLiteral("WinSize"), 0);
    for (std::size_t i = 0; i < kShortcutCount; ++i) {
        const QString key = QString::fromLatin1(ShortcutInfo(ShortcutAt(i)).IniKey);
        // The fallback is the record's current entry, which starts as DefaultShortcutKeys(). In a
        // file that sets only one shortcut key, every other shortcut keeps its default.
        config.Shortcuts[i] = ini.ReadString(kShortcuts, key, config.Shortcuts[i]);
    }

    // Set after the read: these come from the caller, never from the file.
    config.SettingsPath = settingsPath;
    config.TempFilePath = tempPath;
    return config;
}

void TAppConfig::SaveSettings(const TAppConfig &config) {
    TIniFile ini(config.SettingsPath + QLatin1String(kFileName));
    ini.WriteString(kSettings, QStringLiteral("AppIdent"), config.AppUid);
    ini.WriteBool(kSettings, QStringLiteral("UseProxy"), config.UseProxy);
    ini.WriteString(kSettings, QStringLiteral("ProxyHost"), config.Proxy_hostname);
    ini.WriteString(kSettings, QStringLiteral("ProxyPort"), config.Proxy_port);
    ini.WriteBool(kSettings, QStringLiteral("UseUser"), config.Use_User);
    ini.WriteString(kSettings, QStringLiteral("ProxyUser"), config.Proxy_User);
    ini.WriteString(kSettings, QStringLiteral("ProxyPass"), config.Proxy_Userpass);
    ini.WriteInteger(kSettings, QStringLiteral("MainFormX"), config.MainFormX);
    ini.WriteInteger(kSettings, QStringLiteral("MainFormY"), config.MainFormY);
    ini.WriteInteger(kSettings, QStringLiteral("Speed"), config.Speed);
    ini.WriteInteger(kSettings, QStringLiteral("Pitch"), config.SoundPitch);
    ini.WriteInteger(kSettings, QStringLiteral("Volume"), config.SoundVolume);
    ini.WriteInteger(kView, QStringLiteral("ColorTheme"), config.ColorTheme);
    ini.WriteInteger(kView, QStringLiteral("WinSize"), config.WindowSize);
    // Without the HasSection test, resetting every key to its default would write nothing, and the
    // old custom values in the file would be read back at the next start.
    if (config.Shortcuts != DefaultShortcutKeys() || ini.HasSection(kShortcuts)) {
        for (std::size_t i = 0; i < kShortcutCount; ++i) {
            const QString key = QString::fromLatin1(ShortcutInfo(ShortcutAt(i)).IniKey);
            ini.WriteString(kShortcuts, key, config.Shortcuts[i]);
        }
    }
    ini.UpdateFile();
}
