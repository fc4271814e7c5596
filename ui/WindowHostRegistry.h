#pragma once
#include "core/ItemInterfaces.h"

// The main window's IWindowHost, for list views and rows that open named windows. The main
// window registers itself while it lives; borrowed, null while there is none.
IWindowHost* GetMainWindowHost();
void SetMainWindowHost(IWindowHost* host);
