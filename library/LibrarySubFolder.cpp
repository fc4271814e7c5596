#include "library/LibrarySubFolder.h"

CLibrarySubFolder::CLibrarySubFolder() = default;
CLibrarySubFolder::~CLibrarySubFolder() = default;
