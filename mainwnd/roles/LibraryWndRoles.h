#pragma once
#include <string>

#include "mainwnd/roles/WindowRole.h"

// The two windows named "LibraryAddFolder": one proposes a name for a folder being added, the
// other hosts the folder picker.
class ILibraryAddFolderWndRole : public virtual IWindowRole {
  public:
    virtual bool Create(const std::string& folderPath) = 0;
};

class ILibraryPickFolderWndRole : public virtual IWindowRole {
  public:
    virtual bool Create(const std::string& argument) = 0;
};
