/*
 * Lets callers create and configure the library root through plain functions.
 */
#include "library/LibraryComponent.h"

#include "library/Library.h"

ILibraryComponent* MakeLibraryComponent() {
    return new CLibraryComponentShell<CLibrary>();
}

void SetLibraryLoadsInBackground(bool on) {
    CLibrary::SetBackgroundLoads(on);
}
