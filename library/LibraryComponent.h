#pragma once
#include "core/LibraryComponent.h"

// Makes the library root for the core (the factory CTulgoApp::SetLibraryFactory takes). The
// new root has count 0; the core registers it as "Library".
ILibraryComponent* MakeLibraryComponent();
