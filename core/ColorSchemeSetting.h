#pragma once
// The built-in colour scheme that fills the colour keys colors.dat lacks: 1 light text on dark,
// any other value (0) dark text on light. The colour store reads it; the setup wizard writes it.
#include "core/Setting.h"

inline constexpr IntSetting kDefaultColorScheme{"ColorMaster_DefaultScheme", 1, 0, 1, 0};
