#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/ItemInterfaces.h"
#include "core/LibraryComponent.h"
#include "core/TickRegistry.h"
#include "library/FiletypeListPart.h"
#include "library/LibraryItem.h"
#include "library/LibrarySums.h"

// The root of the library tree, the core's member "Library". It keeps the totals of its active
// shared folders and the shared-file statistics of every file below, shows them as its status
// line, broadcasts a refresh every eight minutes while nothing is being scanned, adds shared
// folders on request and finds objects by their local path. The tree is read from lib4.dat when
// the root attaches and written back every ten minutes and when it detaches.
// Made as CLibraryComponentShell<CLibrary> (MakeLibraryComponent).
class CLibrary : public CLibraryContainer,
                 public IPathLookup,
                 public IPersistSave,
                 public IPersistLoad,
                 public IItemMenu,
                 public IItemCommand,
                 public ILibraryComponent {
  public:
    // The tick's period, and the least time between two refresh broadcasts and two saves.
    static constexpr uint32_t kTickSeconds = 15;
    static constexpr uint64_t kRefreshAfterMs = 480000;
    static constexpr uint64_t kSaveAfterMs = 580000;

    CLibrary();
    ~CLibrary();

    IObject* Identity() override { return CLibraryContainer::Identity(); }
    ItemResult QueryParts(const InterfaceId& id, void** out);

    IObject* GetIdentity() override { return Identity(); }
    // Joins the core, takes the name "Library" and attaches, which starts the library.
    bool RegisterWithCore(IContainer* core) override;

    // Root step (status line), name, filetype list.
    ItemResult GetText(uint32_t id, std::string* out) override;
    // Root step (folder count, sums), PROP_ATTACHED.
    ItemResult GetValue(uint32_t id, uint32_t* out) override;

    // The attached member whose PROP_PATH is the path, or the object below the member whose
    // PROP_PATH begins the path up to a '/', found by the names after it.
    ItemResult FindByPath(std::string_view path, IObject** out) override;

    // The library panel's tree: "Add Folder..." when nothing else is in the menu, then
    // "Settings..." and "Refresh All" once; the Settings window's filetype list: "New Filetype".
    ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t viewKind,
                         const Colour* colours) override;
    // "Settings...", "Scan For Media", "New Filetype" (typed in place) and the default
    // filetypes. "Refresh All" is the folders' (E_NOTIMPL here).
    ItemResult Execute(IObject* host, uint32_t flags, uint32_t commandId) override;

    // The status line: totals, shared totals and what is left to scan.
    std::string StatusLine() const;
    uint32_t SharedFiles() const { return m_sums.sharedFiles; }
    uint64_t SharedBytes() const { return m_sums.sharedBytes; }

    // The 15-second tick: a refresh broadcast when due and nothing is being scanned, a save
    // when due, or at once after a save that failed.
    void OnTick();

    // The root list: the attached shared folders and filetypes, then the end tag. A load still
    // coming is finished first; E_FAIL when that cannot be done (asked from within it).
    ItemResult Save(IWriteStream* stream, uint32_t argument) override;
    // Reads root elements until the end tag (0), the end of the data (HANDLED) or a bad
    // element (its failure; what was read before stays).
    ItemResult Load(IReadStream* stream, uint32_t argument) override;
    // Writes lib4.dat in the data folder now; false when it failed (the old file stays and the
    // next tick tries again). A file that did not load is first kept as lib4.dat.bad.
    bool SaveFile();
    // lib4.dat in the core's data folder; empty when the root's parent names none (a root
    // outside the core keeps no file).
    std::string FilePath();

    // On: lib4.dat is read on a thread of its own when the root attaches with a main loop, and
    // the loop builds the tree from it in slices (the client, whose window comes first). Off:
    // the file is read and the tree built at once.
    static void SetBackgroundLoads(bool on);
    // The rest of a background load built now: whatever needs the whole tree (a save, a
    // lookup, a new shared folder, the tick) calls this first.
    void FinishLoad();
    bool Loading() const { return m_load != nullptr; }

  protected:
    ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous) override;
    ItemResult StoreText(uint32_t id, std::string_view text, std::string* previous) override;
    void OnOwnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) override;
    void OnOwnTextChanged(uint32_t id, std::string_view oldText, std::string_view newText) override;
    void OnAttachReaction() override;
    void OnDetachReaction() override;

    // The folders' totals and the filetypes' changes.
    ItemResult OnMemberRelayValue(IObject* member, uint32_t id, uint32_t oldValue,
                                  uint32_t newValue) override;
    ItemResult OnMemberRelayText(IObject* member, uint32_t id, std::string_view oldText,
                                 std::string_view newText) override;
    // The shared-file statistics of every file below.
    void OnMemberNoticeValue(IObject* item, uint32_t id, uint32_t oldValue,
                             uint32_t newValue) override;
    // The root's watchers hear of a change below before the core does.
    bool FanOutBeforePassOn() const override { return true; }
    // Property sinks, subtree sinks, member sinks.
    CSinkList* SinkListAt(size_t index) override;

  private:
    class CRootTick : public CTickClient {
      public:
        explicit CRootTick(CLibrary& owner) : m_owner(owner) {}
        void OnTick() override { m_owner.OnTick(); }

      private:
        CLibrary& m_owner;
    };

    struct BackgroundLoad;
    // The status-line repaints asked for while elements of a load attach, made once at its end.
    class StatusHold {
      public:
        explicit StatusHold(CLibrary& root) : m_root(root), m_outer(root.m_statusHeld) {
            root.m_statusHeld = true;
        }
        ~StatusHold();
        StatusHold(const StatusHold&) = delete;
        StatusHold& operator=(const StatusHold&) = delete;

      private:
        CLibrary& m_root;
        bool m_outer;
    };

    // Reads lib4.dat and starts the tick.
    void Initialize();
    // A missing file or one that fails gives the missing default filetypes; a file cut short
    // keeps what was read.
    void LoadFile();
    void EndLoad(bool present, ItemResult result);
    static bool BackgroundLoads();
    // False when no thread could be started.
    bool StartBackgroundLoad(const std::string& path);
    // One slice of the tree, then the next slice is posted.
    void ContinueLoad();
    void TakeRecords(BackgroundLoad& load);
    void EndBackgroundLoad(BackgroundLoad& load);
    // A load never built: only its thread is waited for.
    void AbandonLoad();
    // A LibraryFolderRequest: flags, name, path, folder filetype records.
    ItemResult AddSharedFolder(std::string_view request);
    // The proposed name, or the first of name(1) … name(999) no member bears.
    std::string UniqueName(std::string_view proposed) const;
    // Every view showing the status line repaints.
    void AnnounceStatusChanged();
    uint32_t ActiveFolderCount();

    CLibrarySums m_sums;
    CRootTick m_tick{*this};
    bool m_refreshed = false;  // a refresh broadcast ran
    uint64_t m_lastRefreshMs = 0;
    uint64_t m_lastSaveMs;
    bool m_saveFailed = false;
    // lib4.dat was there but did not load: kept aside before the first save replaces it.
    bool m_keepOldFile = false;
    std::shared_ptr<BackgroundLoad> m_load;
    bool m_statusHeld = false;
    bool m_statusPending = false;  // while a background load is not built whole
};
