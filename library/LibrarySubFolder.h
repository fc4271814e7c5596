#pragma once
#include "library/LibraryFolderNode.h"

// A folder below a shared folder, found by the scan: the folder node alone. Its local path
// and share name are its parent's and its own name. Made as CHeapObject<CLibrarySubFolder>.
class CLibrarySubFolder : public CLibraryFolderNode {
  public:
    CLibrarySubFolder();
    ~CLibrarySubFolder();

  protected:
    std::vector<std::string>& DisabledNames() override;
};
