#pragma once
#include <functional>

class CTulgoApp;

// The client's whole run: builds the services (core/Services.h) in order, runs the start-up,
// Qt's loop (which drives the program's own loop) and the shut-down, and empties the services
// in reverse order. beforeStart, when set, sees the application object just before its
// start-up (a test program hands it parts of its own there). Returns the exit code.
int RunClient(int argc, char** argv, const std::function<void(CTulgoApp&)>& beforeStart);
