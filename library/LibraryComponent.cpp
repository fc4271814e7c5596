#include "library/LibraryComponent.h"

#include "library/Library.h"

ILibraryComponent* MakeLibraryComponent() {
    return new CLibraryComponentShell<CLibrary>();
}
