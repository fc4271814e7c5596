#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ItemInterfaces.h"
#include "library/LibraryItem.h"

// A folder filetype: a shared folder's or sub-folder's copy of a library filetype, which
// decides for the extensions of its display name whether the folder's files are shared, and
// counts the files of those extensions that reach its minimum size. Its PROP_NAME is
// kFolderFiletypePrefix and the library filetype's display name; it follows that filetype's
// renames and its removal.
struct LibraryRecord;

class CFolderFiletype : public CLibraryItem,
                        public IPersistSave,
                        public IPersistLoad,
                        public IItemMenu,
                        public IItemCommand,
                        public ICellPaint,
                        public ICellClick {
  public:
    CFolderFiletype();

    ItemResult QueryParts(const InterfaceId& id, void** out);

    // lib4.dat: the tag, the name, the values.
    ItemResult Save(IWriteStream* stream, uint32_t argument) override;
    ItemResult Load(IReadStream* stream, uint32_t argument) override;
    // The element as read: named, given its values and attached.
    void ApplyRecord(LibraryRecord& record);

    // Joins the folder (last), names itself kFolderFiletypePrefix + displayName, attaches,
    // takes the share bit (4) of flags and the minimums (clamped as a library filetype's).
    // False, and nothing else done, when the folder refuses it.
    bool Configure(IContainer& folder, std::string_view displayName, uint32_t minFiles,
                   uint32_t minFileKb, uint32_t flags);
    // A new folder filetype, configured so: the folder's attach reference keeps it (the
    // pointer is borrowed); null, and nothing left behind, when the folder refuses it.
    static CFolderFiletype* AddTo(IContainer& folder, std::string_view displayName,
                                  uint32_t minFiles, uint32_t minFileKb, uint32_t flags);

    // Takes new flags and tells, per extension of the display name, the value the folder's
    // files now get under the key 0x02 0x02 "_" + extension: the new flags while bit 0 (the
    // filetype decides) is set, else what the parent folder answers for 0x02 "_" + extension.
    void SetFlags(uint32_t flags);
    uint32_t Flags() const { return m_flags; }

    ItemResult GetText(uint32_t id, std::string* out) override;
    ItemResult GetValue(uint32_t id, uint32_t* out) override;
    // The extension lookup. key: 0x02 0x02 "_" and an extension with its dot. *inOut comes
    // in as the size in bytes of a file being classified (saturated at 0xFFFFFFFF) and goes
    // out as the flags when an extension of the display name matches it. A size of 0 stands
    // for no file: every caller but the folder scan passes 0, so only the scan counts files
    // towards the minimum count (PROP_FILETYPE_MET).
    ItemResult GetValueByKey(std::string_view key, uint32_t* inOut) override;

    // For the selection: "Remove Filetype" and "Share Filetype", into the menu a folder or a
    // file row built (above "Collapse All" when the tree's entries are there).
    ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t viewKind,
                         const Colour* colours) override;
    // For the selection: share, unshare, remove. Every command ends here (0), so the folder
    // filetype's further parts are never asked.
    ItemResult Execute(IObject* host, uint32_t flags, uint32_t commandId) override;
    // The shared cell's icon; a short line from the tree's branch to the name.
    ItemResult PaintCell(IObject* host, ICanvas* canvas, Rect* cell, int32_t index, uint32_t state,
                         uint32_t displayId, uint32_t viewKind, const Colour* colours) override;
    // A click into the shared cell's icon toggles the share bit.
    ItemResult OnCellClick(IObject* host, uint32_t kind, Point point, Rect* cell, int32_t index,
                           uint32_t displayId, uint32_t viewKind, const Colour* colours) override;

  protected:
    ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous) override;
    void OnAttachReaction() override;
    void OnDetachReaction() override;
    // PROP_FILETYPE_LIST from the folder: the library filetype of the same name was renamed
    // (follow it) or removed (leave the folder).
    ItemResult ParentTextChanged(uint32_t id, std::string_view oldText,
                                 std::string_view newText) override;

  private:
    uint32_t m_flags = 0;
    uint32_t m_minFileKb = 100;  // a new library filetype's, until configured
    uint32_t m_minFiles = 3;
    uint32_t m_qualifying = 0;
    uint32_t m_serial;
};

// Whether a filetype's display name lists the extension (with its dot): a token of the
// display name from its first "(" on, followed by " " or ")"; when none matches and the
// name holds "#", the extension with every digit as "#" is looked for again. Case-sensitive.
bool FiletypeListsExtension(std::string_view displayName, std::string_view extension);
