#pragma once
// The main window's IWindowHost, for list views and rows that open named windows, is
// services().mainWindowHost: registered by the main window while it lives, borrowed, null while
// there is none.
#include "core/ItemInterfaces.h"
#include "core/Services.h"
