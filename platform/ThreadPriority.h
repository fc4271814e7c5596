#pragma once

namespace platform {

// The seven priority levels of the user-interface thread: 0 idle, 1 lowest, 2 below normal,
// 3 normal, 4 above normal, 5 highest, 6 time-critical, set as the calling thread's nice value.
// Raising it above normal needs a right the user may not have; false when the system refused.
bool SetCurrentThreadPriority(int level);
// The nice value a level maps to.
int NiceOfPriority(int level);

}  // namespace platform
