#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ItemPtr.h"
#include "library/FindFileWorker.h"
#include "library/FolderScan.h"

class CLibraryFolderNode;
class CChildLink;
class IContainer;

// Keeps a folder node's members in step with the folder on disk: each walk of the find-file
// worker delivers one entry per step; members are matched by name (files also by full size),
// new sub-folders start walks of their own, and at the end of the walk members the walk did
// not see are detached. Detached members (and the earlier version of a name, set aside under
// 0x01 + name) are kept here with their hash and media information until they are seen again.
//
// Names holding a byte that breaks names (CLibraryFolderNode::IsNameBreak) are never members:
// item paths split on '\', and the folder's own bookkeeping names begin with 0x01 or 0x02.
// The scanner of a new folder node: none while the program has no find-file worker (the
// folder then never walks).
std::unique_ptr<ILibraryFolderScan> MakeFolderScan(CLibraryFolderNode& folder);

class CFolderScanner final : public ILibraryFolderScan, public CFindFileRequest {
  public:
    // worker null: nothing is ever walked (entries may still be handed in directly).
    CFolderScanner(CLibraryFolderNode& folder, CFindFileWorker* worker);
    ~CFolderScanner() override;

    void Rescan() override;
    void Cancel() override;

    bool GetPattern(std::string* folder) override;
    void OnFindResult(const FindEntry* entry) override;

    uint32_t Generation() const { return m_generation; }

    // Joins node to container under name (cleaned as every folder name is), attaches it and
    // walks it; false for an empty name or when the container refuses it.
    static bool AttachFolder(std::string_view name, IContainer* container,
                             CLibraryFolderNode& node);

    // A name the scan may add: none of the bytes that break names.
    static bool IsMemberName(std::string_view name);

  private:
    struct Found {
        CChildLink* link = nullptr;
        bool file = false;
        uint64_t fullSize = 0;
    };
    Found Lookup(std::string_view name);
    void HandleEntry(const FindEntry& entry);
    void EndOfWalk();
    // An unconfirmed folder none of whose filetypes reached its minimum: its sub-folders go to
    // the library as unconfirmed shared folders of their own, and the folder leaves.
    void HandOver(const std::string& filetypes);
    // Detaches the member (kept here) and renames it.
    void SetAside(CChildLink* link, const std::string& newName);
    // The current member goes to 0x01 + name, an older set-aside one to 0x01 0x01 0x01 + name.
    void PushAside(const std::string& name, const Found& current, const Found& aside);
    void Stamp(CChildLink* link);
    void Keep(CChildLink* link);

    CLibraryFolderNode& m_folder;
    CFindFileWorker* m_worker;
    uint32_t m_generation = 1;
    std::vector<ItemPtr<IObject>> m_kept;
};
