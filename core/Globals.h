#pragma once
#include <atomic>
#include <cstdint>
#include <string>

// Program-wide state filled by the application object's start-up.
extern std::string g_programDir;  // data folder, with its trailing "/"
extern std::string g_modulePath;  // the running executable
extern uint64_t g_startTick;      // platform::NowMs() at start-up
extern bool g_startMinimised;     // started with "-m"
extern bool g_appClosing;         // set once the main window and the frame go away
// The processor clock is read with CpuMhz() (core/Util.h), measured from start-up on.
