#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/ItemInterfaces.h"
#include "library/LibraryFileInfo.h"
#include "library/LibraryItem.h"
#include "library/MediaJobStatePart.h"

struct LibraryRecord;
class CMediaInfoReader;

// The flags a file takes from its folder's per-extension value: every pair whose set-here bit
// is clear in flags and set in inherited takes inherited's value bit; the rest stays.
uint32_t MergeInheritedBits(uint32_t flags, uint32_t inherited);

// A file of the library tree: a member of a folder with its information block, its place in
// the media-information queue and its scan mark, answering the file row's cells. Made as
// CHeapObject<CLibraryFile>; a library holds one per shared file, so the object stays small
// (no per-file maps or callables).
class CLibraryFile : public CLibraryItem,
                     public ICellPaint,
                     public ICellClick,
                     public IPersistSave,
                     public IPersistLoad {
  public:
    CLibraryFile();
    ~CLibraryFile();

    ItemResult QueryParts(const InterfaceId& id, void** out);

    // Walk: PROP_PATH and PROP_SHARE_NAME from the parent, the information block, the name.
    ItemResult GetText(uint32_t id, std::string* out) override;
    // Walk: media job state, PROP_ATTACHED, scan mark, the information block.
    ItemResult GetValue(uint32_t id, uint32_t* out) override;

    // The name cell (COL_NAME): the file's icon in front of the name, which the view then
    // paints; the shared cell (COL_SHARED): its icon, centred.
    ItemResult PaintCell(IObject* host, ICanvas* canvas, Rect* cell, int32_t index, uint32_t state,
                         uint32_t displayId, uint32_t viewKind, const Colour* colours) override;
    // A click into the shared cell's box steps the share choice (OnShareCellClick).
    ItemResult OnCellClick(IObject* host, uint32_t kind, Point point, Rect* cell, int32_t index,
                           uint32_t displayId, uint32_t viewKind, const Colour* colours) override;

    // The file row's menu (LibraryFileActions.cpp), for the selection: built anew over what
    // earlier selected rows left, so one menu serves several files and folders. IItemMenu and
    // IItemCommand are answered by a small object made for each request (menus and commands
    // are rare; a library holds many files), which keeps the file.
    ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t viewKind,
                         const Colour* colours);
    // For the selection: open, launch tools, the share choice, rename in place, delete
    // (pending, through the "DeleteFiles" window), searches; the folder's commands go to the
    // parent folder. Moving to the trash is never a command of the file itself: only its
    // pending delete entry does that (MoveToTrash).
    ItemResult Execute(IObject* host, uint32_t flags, uint32_t commandId);

    // Moves the file to the trash and unchecks it; false, with the reason, when it stays.
    bool MoveToTrash(std::string* reason);
    // Renames the file on disk (PROP_EDIT_NAME): the typed text with the characters a name may
    // not hold made '_', the old extension kept where none was typed. Never over another file;
    // what is refused is said in a message box. previous: the old name.
    ItemResult RenameOnDisk(std::string_view text, std::string* previous);

    // A file the folder scan found: joins folder (false when it cannot), takes its name and
    // size (announced) and is attached. inherited: the folder's setting for the name, when the
    // scan looked it up already (the attach takes it instead of asking the folder again).
    bool AddFromScan(IContainer* folder, std::string_view name, uint32_t sizeLow, uint32_t sizeHigh,
                     std::optional<uint32_t> inherited = std::nullopt);
    // The share box: E_NOTIMPL outside the 16 x 16 box centred in the cell. Inside, the flags
    // step from the folder's setting to shared, to not shared, back to the folder's setting;
    // HANDLED.
    ItemResult OnShareCellClick(Point point, const Rect& cell);

    // The media-information worker took the file.
    void MarkInfoStarted();
    // The worker's result (fromName: taken from the file name alone, before any reading), as
    // value and text sets with notice.
    void ApplyMediaInfo(const CMediaInfoReader& reader, bool fromName);

    // lib4.dat: tag 6, the name, the information block.
    ItemResult Save(IWriteStream* stream, uint32_t argument) override;
    // The name and the block (stored as it is, the media state set last), then attached.
    ItemResult Load(IReadStream* stream, uint32_t argument) override;
    // The element as read: named, given its values and attached.
    void ApplyRecord(LibraryRecord& record);
    // Queues the file with the media-information worker (when the program has one): path and
    // size, PROP_INFO_QUEUED 1, PROP_INFO_ACTIVE 0.
    void RequestMediaInfo();

    // The block itself, for loading and saving the library file.
    CLibraryFileInfo& Info() { return m_info; }
    const CLibraryFileInfo& Info() const { return m_info; }

  protected:
    ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous) override;
    ItemResult StoreText(uint32_t id, std::string_view text, std::string* previous) override;
    void OnOwnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) override;
    // A checked file takes the folder's setting for its extension where it made no choice of
    // its own; a file whose media information is not known yet is queued for it.
    void OnAttachReaction() override;
    // An unchecked file is neither queued nor shared; its media job is dropped.
    void OnDetachReaction() override;
    // The folder's setting for an extension changed (key 0x02 "_." and the extension, '#'
    // standing for any digit): the file's flags follow where it made no choice of its own, and
    // a setting that excludes the extension unchecks the file. E_NOTIMPL for other keys.
    ItemResult ParentKeyedTextChanged(std::string_view key, uint32_t newValue,
                                      uint32_t oldValue) override;
    // PROP_ATTACHED, PROP_SCAN_MARK, then the whole block.
    void ReplayOwnValues() override;

  private:
    // PROP_PATH ('/') and PROP_SHARE_NAME ('\'): the parent's text, the separator, the name;
    // PROP_EDIT_NAME: the name shown, without its extension.
    ItemResult LocationText(uint32_t id, std::string* out);
    void RunLaunchTool(uint32_t k);
    // The icon before the name; moves the cell's left edge past it and leaves the name to the
    // view (E_NOTIMPL).
    ItemResult PaintIcon(ICanvas* canvas, Rect* cell);
    // 0x02 "_." and the lower-case extension: the key of the parent's setting for this file.
    std::string ExtensionKey();
    // The parent's setting for this file's extension; false when it has none.
    bool ReadInheritedSetting(uint32_t* out);

    class CInfoRequest;
    class CRowActions;

    CLibraryFileInfo m_info;
    // The file's media-information request, made at its first one (most files of a loaded
    // library never need one) and kept until the file leaves, so the worker never sees it go.
    std::unique_ptr<CInfoRequest> m_request;
    CMediaJobStatePart m_job;
    CScanMarkPart m_scanMark;
    int32_t m_icon = 0;  // the canvas's file icon index + 1; 0 until a lookup found one
};
