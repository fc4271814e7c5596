#pragma once
#include "core/LibraryComponent.h"

// Makes the library root for the core (the factory CTulgoApp::SetLibraryFactory takes). The
// new root has count 0; the core registers it as "Library".
ILibraryComponent* MakeLibraryComponent();
// The client's: lib4.dat is read on a thread and the tree built on the loop after the first
// window (CLibrary::SetBackgroundLoads).
void SetLibraryLoadsInBackground(bool on);
