/*
 * Gives each subfolder its scan at construction, and one list of disabled names shared by all
 * instances.
 */
#include "library/LibrarySubFolder.h"

#include "library/FolderScanner.h"

CLibrarySubFolder::CLibrarySubFolder() {
    SetScan(MakeFolderScan(*this));
}
CLibrarySubFolder::~CLibrarySubFolder() = default;

std::vector<std::string>& CLibrarySubFolder::DisabledNames() {
    static std::vector<std::string> names;
    return names;
}
