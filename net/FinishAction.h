#pragma once
// What happens when the last transfer has ended. The transfer manager stores it as this number;
// everything else passes the enum.
#include <cstdint>

enum class FinishAction : uint32_t { None = 0, Exit = 1, PowerOff = 2 };
