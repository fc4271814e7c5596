#pragma once
// The user's own link-speed class (1 to 10 as FormatConnectionType names them, 0 unknown): the
// networks announce it and the transfers size their limits by it.
#include "core/Setting.h"

inline constexpr IntSetting kLocalConnectionType{"LocalConnectionType", 0};
