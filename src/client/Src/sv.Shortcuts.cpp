#include "sv.Shortcuts.h"

namespace {

// Previous and next part: Ctrl+Alt+B and Ctrl+Alt+N (see README): neither types a character
// on a Danish keyboard, where Ctrl+Alt is AltGr on Windows, and no common desktop binds them.
constexpr std::array<TShortcutInfo, kShortcutCount> kShortcuts = {{
    {"ReadSelection", "Ctrl+Alt+Space", "Læs markeret tekst"},
    {"PauseResume", "Ctrl+Alt+P", "Pause / fortsæt"},
    {"Stop", "Ctrl+Alt+S", "Stop"},
    {"PreviousPart", "Ctrl+Alt+B", "Forrige del"},
    {"NextPart", "Ctrl+Alt+N", "Næste del"},
}};

} // namespace

const TShortcutInfo &ShortcutInfo(TShortcut shortcut) {
    return kShortcuts.at(static_cast<std::size_t>(shortcut));
}

TShortcutKeys DefaultShortcutKeys() {
    TShortcutKeys keys;
    for (std::size_t i = 0; i < kShortcutCount; ++i) {
        keys[i] = QString::fromUtf8(kShortcuts[i].DefaultKey);
    }
    return keys;
}
