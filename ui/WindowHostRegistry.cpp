/*
 * Holds one borrowed pointer to the main window's host, initially null.
 */
#include "ui/WindowHostRegistry.h"

namespace {
IWindowHost* g_mainWindowHost = nullptr;
}  // namespace

IWindowHost* GetMainWindowHost() { return g_mainWindowHost; }
void SetMainWindowHost(IWindowHost* host) { g_mainWindowHost = host; }
