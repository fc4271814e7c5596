/*
 * Defines the program-wide variables with their empty, zero or false starting values.
 */
#include "core/Globals.h"

std::string g_programDir;
std::string g_modulePath;
uint64_t g_startTick = 0;
bool g_startMinimised = false;
bool g_appClosing = false;
