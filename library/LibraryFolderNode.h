#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/TickRegistry.h"
#include "library/FolderScan.h"
#include "library/LibraryItem.h"
#include "library/LibraryLoad.h"
#include "library/LibrarySums.h"

// What both folder classes (the shared folder at the top of the library and the sub-folders
// below it) are: a container of sub-folders, files and folder filetypes that keeps the sums
// of its subtree, its own scan state, its disabled flag and marks, and passes the
// per-extension share settings from the library down to its files.
//
// Values: PROP_SUM_FILES, the byte pair, PROP_SUM_SCAN_QUEUED/ACTIVE, PROP_INFO_QUEUED/ACTIVE
// (sums of the direct members, each clamped at 0), the own PROP_SCAN_QUEUED/ACTIVE (counted
// into the two scan sums), PROP_DISABLED, PROP_FOLDER_FLAG, PROP_ORDER (the folder's kind in
// the lists), PROP_SCAN_MARK, PROP_ATTACHED. Requests: PROP_RESCAN_REQUEST (1 now, 2 in ten
// seconds) and PROP_REFRESH (passed to the whole subtree). Texts: the row texts, the local
// path (parent's + '/' + name), the share name (parent's + '\' + name), PROP_FILETYPE_LIST.
//
// Keys of per-extension settings are 0x02 "_." and the extension; the value's bit 0 says the
// extension's files are included, bit 2 that they are shared. A folder filetype member answers
// the same key with one more 0x02 in front and so decides for its folder.
class CLibraryFolderNode : public CLibraryContainer,
                           public IPersistSave,
                           public IPersistLoad,
                           public ICellPaint,
                           public IItemPaint,
                           public IItemMenu,
                           public IItemCommand,
                           private CTickClient {
  public:
    IObject* Identity() override { return CLibraryContainer::Identity(); }
    ItemResult QueryParts(const InterfaceId& id, void** out);

    ItemResult GetText(uint32_t id, std::string* out) override;
    ItemResult GetValue(uint32_t id, uint32_t* out) override;
    // The per-extension lookup. *out comes in as the size of the file asked for (0 when no
    // file is being counted) and is handed to the folder filetypes.
    ItemResult GetValueByKey(std::string_view key, uint32_t* out) override;

    // The folder row (LibraryFolderRows.cpp). The name cell: the open or closed folder icon
    // before the name, which the view then paints.
    ItemResult PaintCell(IObject* host, ICanvas* canvas, Rect* cell, int32_t index, uint32_t state,
                         uint32_t displayId, uint32_t viewKind, const Colour* colours) override;
    // In the library's trees the name spans the whole row.
    ItemResult PaintRow(IObject* host, ICanvas* canvas, const Rect& row, int32_t index,
                        uint32_t state, ColumnSpan* spans, const uint32_t* displayIds,
                        uint32_t viewKind, const Colour* colours) override;
    // The library panel's tree: the full folder menu for the first selected folder, merged
    // for further ones, the tree's entries put on top for an expanded one; the drive scan's
    // list: Check and Uncheck.
    ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t viewKind,
                         const Colour* colours) override;
    // The folder's commands (most for the selection only); E_NOTIMPL for the others.
    ItemResult Execute(IObject* host, uint32_t flags, uint32_t commandId) override;

    // The walk of the folder on disk; null until scanning is wired in.
    void SetScan(std::unique_ptr<ILibraryFolderScan> scan) { m_scan = std::move(scan); }
    ILibraryFolderScan* Scan() const { return m_scan.get(); }
    // Walks the folder again: only while scanning is enabled, the folder is attached, not
    // disabled and has a walk at all. Marks the own scan queued first.
    void Rescan();

    // The folder element of lib4.dat: tag 5, the class's header, the body (name, flag byte,
    // members, end tag). A folder marked removed or pending writes nothing and answers 0.
    ItemResult Save(IWriteStream* stream, uint32_t argument) override;
    // The element after its tag: the header, then the body. The folder is named and attached
    // before its members are read; it does not scan until they are.
    ItemResult Load(IReadStream* stream, uint32_t argument) override;
    // The folder's own record (header, name, flags): named and attached, not scanning until
    // SetScanEnabled(true).
    void ApplyRecord(LibraryRecord& record);
    virtual LibraryRecord::Kind RecordKind() const { return LibraryRecord::kSubFolder; }

    // Scanning stays off while the folder's body is read from disk.
    void SetScanEnabled(bool enabled) { m_scanEnabled = enabled; }
    // While the members of a load attach, their sums are kept here unannounced; the release
    // announces the folder's new totals once.
    void HoldSums();
    void ReleaseSums();
    bool Recurse() const { return m_recurse; }
    void SetRecurse(bool recurse) { m_recurse = recurse; }
    bool MarkedRemoved() const { return m_removed; }
    bool MarkedPending() const { return m_pending; }
    // Both marks at once; the changes of PROP_ORDER and PROP_UNCONFIRMED are announced (the
    // latter 1 to 0 when the user confirmed the folder).
    void SetMarks(bool removed, bool pending);
    // The subtree's totals, the shared-file statistics among them.
    const CLibrarySums& Sums() const { return m_sums; }

    // Texts of per-extension keys: 0x02 "_." and at least one more byte, and the form folder
    // filetypes answer (one more 0x02 in front).
    static bool IsExtensionKey(std::string_view key);
    static bool IsFolderFiletypeKey(std::string_view key);
    static bool IsFolderFiletypeName(std::string_view name);

    // A byte no name in the tree holds: '\' splits share names, '/' local paths, and control
    // bytes mark a folder's own bookkeeping names (0x01, 0x02 first). Everything else a folder
    // on disk may be called is a name as it is.
    static bool IsNameBreak(char c) {
        return c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20;
    }
    // The name a folder takes, from the scan, from an add-folder request or from lib4.dat: each
    // such byte made '_', so a name that was saved loads unchanged.
    static std::string CleanFolderName(std::string_view name);

  protected:
    CLibraryFolderNode();
    ~CLibraryFolderNode();

    // The folder's own get steps, for the classes' walks.
    ItemResult NodeGetText(uint32_t id, std::string* out);
    ItemResult NodeGetValue(uint32_t id, uint32_t* out);

    ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous) override;
    ItemResult StoreText(uint32_t id, std::string_view text, std::string* previous) override;

    void OnOwnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) override;
    void OnOwnTextChanged(uint32_t id, std::string_view oldText, std::string_view newText) override;
    void OnOwnKeyedValueChanged(std::string_view key, uint32_t oldValue,
                                uint32_t newValue) override;
    void OnDetachReaction() override;
    void ReplayOwnValues() override;

    // The members' own changes (sums, folder filetypes) and their notices (shared files).
    ItemResult OnMemberRelayValue(IObject* member, uint32_t id, uint32_t oldValue,
                                  uint32_t newValue) override;
    ItemResult OnMemberRelayText(IObject* member, uint32_t id, std::string_view oldText,
                                 std::string_view newText) override;
    ItemResult OnMemberRelayKeyedValue(IObject* member, std::string_view key, uint32_t oldValue,
                                       uint32_t newValue) override;
    void OnMemberNoticeValue(IObject* item, uint32_t id, uint32_t oldValue,
                             uint32_t newValue) override;

    // The parent's changes, broadcast to its members.
    ItemResult ParentKeyedTextChanged(std::string_view key, uint32_t newValue,
                                      uint32_t oldValue) override;
    ItemResult ParentTextChanged(uint32_t id, std::string_view oldText,
                                 std::string_view newText) override;
    ItemResult ParentValueChanged(uint32_t id, uint32_t newValue, uint32_t oldValue) override;

    // The names of the disabled member folders the class's last full menu listed, for the
    // commands "Enable Sub-Folder" (one list per folder class).
    virtual std::vector<std::string>& DisabledNames() = 0;
    // A top-level folder: its own texts answer PROP_ROOT_PATH.
    bool IsTopLevel();

    // What the class writes and takes between the tag and the body (the shared folder's path
    // and sub-folder flag); nothing by default.
    virtual ItemResult SaveHeader(IWriteStream*) { return S_OK; }
    virtual void ApplyHeader(LibraryRecord&) {}

  private:
    void BuildFullMenu(CMenuModel& menu, uint32_t flags);
    void MergeMenu(CMenuModel& menu, uint32_t flags);
    static void TidyMenu(CMenuModel& menu);
    // Filetype entry i of the folder's list: its copy's name; false past the last entry.
    bool FiletypeEntryName(uint32_t i, std::string* folderName);
    ItemResult FiletypeCommand(uint32_t commandId);
    ItemResult SaveBody(IWriteStream* stream, uint32_t argument);
    void OnTick() override;  // the delayed rescan
    uint32_t Order() const;
    // A folder above this one waits for confirmation.
    bool IsUnconfirmedAbove();
    std::string RowText();
    // The member that decides the per-extension key (0x02 and key) among the folder
    // filetypes: the first whose answer satisfies accept(result, value); null when none.
    template <class Accept>
    IObject* FindFiletypeMember(std::string_view key, uint32_t inValue, Accept&& accept,
                                uint32_t* answer);

    CLibrarySums m_sums;
    std::unique_ptr<CLibrarySums> m_sumsBeforeHold;  // while the sums are held
    CScanMarkPart m_scanMark;
    std::unique_ptr<ILibraryFolderScan> m_scan;
    uint32_t m_scanQueued = 0;
    uint32_t m_scanActive = 0;
    bool m_disabled = false;
    // What PROP_ORDER shows of the disabled flag. It follows the flag only after the folder
    // emptied itself, so that its sums leave the root's totals while it still counts there.
    bool m_orderDisabled = false;
    bool m_recurse = true;
    bool m_removed = false;
    bool m_pending = false;
    bool m_scanEnabled = true;
    bool m_folderFlag = false;
    // Members that took a folder filetype's name (at least as many as hold one now).
    uint32_t m_filetypeNames = 0;
    // Members that ever took a library filetype's name (a folder normally has none).
    uint32_t m_libraryFiletypeNames = 0;
};
