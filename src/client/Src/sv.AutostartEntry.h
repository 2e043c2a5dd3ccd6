// sv.AutostartEntry: "Start ved login", starting the program when the user logs in.
// The platform's own record is the only state kept (one implementation per platform
// under platform/): on Linux the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<application id>.desktop, on Windows a value named after
// the program in the user's Run key. Main thread (small, local writes).
#pragma once

#include <QString>

namespace AutostartEntry {

// True when the program starts at login: the entry is there and not hidden.
[[nodiscard]] bool IsOn();
// Adds the entry, starting programPath at login, or removes it. Raises Exception with
// the reason when the entry cannot be written or removed.
void SetOn(bool on, const QString &programPath);

} // namespace AutostartEntry
