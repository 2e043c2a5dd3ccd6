// sv.Shortcuts: the system-wide keys the user can set, one per command, with their INI
// keys in the section "SHORTCUTS" of the settings file, their defaults and their Danish
// names. A key is kept as Qt's portable key text ("Ctrl+Alt+Space"); empty text turns
// the key off. Plain values, any thread.
#pragma once

#include <QString>

#include <array>
#include <cstddef>

enum class TShortcut { READ_SELECTION = 0, PAUSE = 1, STOP = 2, PREVIOUS = 3, NEXT = 4 };
inline constexpr std::size_t kShortcutCount = 5;

// The keys, indexed by TShortcut.
using TShortcutKeys = std::array<QString, kShortcutCount>;

struct TShortcutInfo {
    const char *IniKey;
    const char *DefaultKey;
    const char *Name; // UTF-8, as the settings dialog shows it
};

inline constexpr const char *kShortcutSection = "SHORTCUTS";

[[nodiscard]] const TShortcutInfo &ShortcutInfo(TShortcut shortcut);
[[nodiscard]] TShortcutKeys DefaultShortcutKeys();
[[nodiscard]] inline TShortcut ShortcutAt(std::size_t index) {
    return static_cast<TShortcut>(index);
}
