#pragma once

// What a library folder asks of the walk that finds its files on disk. The folder owns one
// (none until scanning is wired in; a folder without one does not rescan at all). Both calls
// come on the user-interface thread; the walk reports back through the folder's own values
// (PROP_SCAN_QUEUED, PROP_SCAN_ACTIVE) and by adding and detaching members.
class ILibraryFolderScan {
  public:
    virtual ~ILibraryFolderScan() = default;
    // Walk the folder again. The folder has set its PROP_SCAN_QUEUED to 1 and its
    // PROP_SCAN_ACTIVE to 0 just before; a walk still queued or running may simply go on.
    virtual void Rescan() = 0;
    // Drop a queued or running walk: the folder was disabled or left its parent.
    virtual void Cancel() = 0;
};
