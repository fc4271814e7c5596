#pragma once

namespace platform {

// The seven priority levels of the user-interface thread: 0 idle, 1 lowest, 2 below normal,
// 3 normal, 4 above normal, 5 highest, 6 time-critical, set as the calling thread's nice value.
// Raising it above normal needs a right the user may not have; false when the system refused.
bool SetCurrentThreadPriority(int level);
// The nice value a level maps to.
int NiceOfPriority(int level);
// The calling thread's id in the system (its entry under /proc/self/task).
int CurrentThreadId();
// For threads that must stay behind the user interface, levels 0..3 as above: level 0 asks for
// the idle scheduling class (nice 19 where that is refused); 1..3 leave it and set their nice
// value. Going back up may be refused without the right; false then (the thread may still be in
// the idle class).
bool SetCurrentBackgroundPriority(int level);
// Whether the calling thread may raise a priority it lowered: it has the right (CAP_SYS_NICE),
// or its nice limit (RLIMIT_NICE) reaches the normal level.
bool MayRaiseThreadPriority();

}  // namespace platform
