#pragma once
// The values a download's automatic source search (AutoFS, minutes between searches) and its
// automatic entry into remote queues (AutoEQ, the longest queue entered) are chosen from, in the
// order the windows' menus list them; 0 is "never" for both.
#include <cstdint>

inline constexpr uint32_t kAutoFindMinutes[] = {0, 10, 15, 20, 25, 30, 40, 50, 60};
inline constexpr uint32_t kAutoEnterQueueValues[] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 25, 30, 35, 40, 45, 50, 60, 70, 80, 90, 100};
