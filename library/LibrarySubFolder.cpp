#include "library/LibrarySubFolder.h"

#include "library/FolderScanner.h"

CLibrarySubFolder::CLibrarySubFolder() {
    SetScan(MakeFolderScan(*this));
}
CLibrarySubFolder::~CLibrarySubFolder() = default;
