#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ItemInterfaces.h"
#include "library/LibraryItem.h"

// A library filetype, member of the root: a kind of file named by its extensions
// ("Audio (.mp3 .ogg)"), whether it is offered for new shared folders (include), whether its
// files are shared by default (flags bit 2) and the minimum file size and count by which a
// scanned folder is judged worth sharing. Its PROP_NAME is the prefix below and the display
// name.
struct LibraryRecord;

class CFiletype : public CLibraryItem,
                  public IPersistSave,
                  public IPersistLoad,
                  public IItemMenu,
                  public IItemCommand,
                  public ICellPaint,
                  public ICellClick {
  public:
    CFiletype() = default;

    ItemResult QueryParts(const InterfaceId& id, void** out);

    // lib4.dat: the tag, the name, the values.
    ItemResult Save(IWriteStream* stream, uint32_t argument) override;
    ItemResult Load(IReadStream* stream, uint32_t argument) override;
    // The element as read: named, given its values and attached.
    void ApplyRecord(LibraryRecord& record);

    // Joins the container (last), takes the values, names itself kFiletypePrefix +
    // displayName and attaches. include counts only by its bit 0; the minimums are clamped as
    // their sets are. False, and nothing else done, when the container refuses it.
    bool Configure(IContainer& container, std::string_view displayName, uint32_t include,
                   uint32_t minFiles, uint32_t minFileKb, uint32_t flags);
    // A new filetype, configured so: the container's attach reference keeps it (the pointer
    // is borrowed); null, and nothing left behind, when the container refuses it.
    static CFiletype* AddTo(IContainer& container, std::string_view displayName, uint32_t include,
                            uint32_t minFiles, uint32_t minFileKb, uint32_t flags);

    ItemResult GetText(uint32_t id, std::string* out) override;
    ItemResult GetValue(uint32_t id, uint32_t* out) override;
    // The minimums are clamped before the set compares and announces them.
    ItemResult SetValue(uint32_t id, uint32_t value) override;

    // The drive scan's list (view kind 6): the two minimums to change. The Settings window's
    // list (view kind 1), for the selection: "Remove", "Rename" (one filetype only) and
    // "New Filetype".
    ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t viewKind,
                         const Colour* colours) override;
    // For the selection: remove (detach), rename and change a minimum in place. Moving up and
    // down is the rows' own (the view moves the selected rows' links).
    ItemResult Execute(IObject* host, uint32_t flags, uint32_t commandId) override;
    // The "Include" and "Share" cells' icons, centred.
    ItemResult PaintCell(IObject* host, ICanvas* canvas, Rect* cell, int32_t index, uint32_t state,
                         uint32_t displayId, uint32_t viewKind, const Colour* colours) override;
    // A click into the icon of "Include" toggles it, into "Share" the share bit (only while
    // included); in the drive scan's list a click on a minimum edits it in place.
    ItemResult OnCellClick(IObject* host, uint32_t kind, Point point, Rect* cell, int32_t index,
                           uint32_t displayId, uint32_t viewKind, const Colour* colours) override;

  protected:
    ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous) override;
    ItemResult StoreText(uint32_t id, std::string_view text, std::string* previous) override;
    // A rename is also told as PROP_FILETYPE_CHANGED, ahead of the name change itself, so the
    // folder filetypes of the old name follow it.
    void OnOwnTextChanged(uint32_t id, std::string_view oldText, std::string_view newText) override;
    // Leaving the library is told as PROP_FILETYPE_CHANGED from the name to the empty text:
    // the folder filetypes of that name leave their folders.
    void OnDetachReaction() override;

  private:
    uint32_t m_minFileKb = 100;
    uint32_t m_minFiles = 3;
    uint32_t m_include = 0;
    uint32_t m_flags = 0;
};

// What every filetype name starts with, before its display name: library filetypes, folder
// filetypes.
inline constexpr std::string_view kFiletypePrefix = "\x04\x02";
inline constexpr std::string_view kFolderFiletypePrefix = "\x02\x02";

// The limits of the two minimums: size at most 999,999 KB, count 1 to 999.
uint32_t ClampMinFileKb(uint32_t kb);
uint32_t ClampMinFiles(uint32_t count);

// The display name of a filetype name: the name without its two prefix bytes.
std::string_view FiletypeDisplayName(std::string_view name);
// The display name of a filetype's own name; the failure when its name cannot be read.
ItemResult ReadFiletypeDisplayName(CLibraryItem& filetype, std::string* out);

// The filetype record (PROP_FILETYPE_RECORD): minimum size, minimum count and flags as
// 32-bit little-endian words, then the display name.
std::string FiletypeRecord(uint32_t minFileKb, uint32_t minFiles, uint32_t flags,
                           std::string_view displayName);
