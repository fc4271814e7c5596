#pragma once
#include "mainwnd/roles/WindowRole.h"

// The transfer window ("TransferWnd") as the main window drives it.
class ITransferWndRole : public virtual IWindowRole {
  public:
    // Item counts from the transfer manager, selection cleared; a set flag scrolls that list to
    // its first active entry.
    virtual void ReloadLists(bool showActiveDownloads, bool showActiveUploads) = 0;
};
