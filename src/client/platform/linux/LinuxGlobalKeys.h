// The Linux system-wide keys: the X11 grab on the root window.
#pragma once

#include "sv.GlobalKeys.h"

[[nodiscard]] std::unique_ptr<IGlobalKeys> CreateX11GlobalKeys(TGlobalKeyHandler handler);
