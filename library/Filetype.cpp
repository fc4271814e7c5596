/*
 * Keeps a filetype's include mark, share flags and two minimums, and serves them by property id as
 * numbers, edit texts, column texts and a packed record. Sets of a minimum are clamped, then go
 * through the base class to StoreValue, which changes the field. A new name or a detach is passed
 * on as PROP_FILETYPE_CHANGED. Menu commands open in-place edits whose text comes back through
 * StoreText and, for the minimums, SetValue. Clicks on the two icons change the fields directly,
 * outside that path.
 */
#include "library/Filetype.h"

#include <charconv>
#include <limits>

#include "core/ByteWriter.h"
#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/MenuModel.h"
#include "core/PartWalk.h"
#include "core/PropertyIds.h"
#include "library/LibraryCommands.h"
#include "library/LibraryMenuParts.h"

namespace {

constexpr uint32_t kMaxMinFileKb = 999999;
constexpr uint32_t kMaxMinFiles = 999;

// The edit texts of the minimums: an unsigned decimal number after any blanks; text that is
// no number reads 0, a number too large for 32 bits the largest one (the clamps follow).
uint32_t ParseEditNumber(std::string_view text) {
    // from_chars skips no blanks itself, so they are passed over here; only spaces count, and a
    // leading tab makes the text read 0. "  250 KB" gives 250, as parsing stops at the first
    // non-digit, and "-5" gives 0 because an unsigned parse takes no minus sign.
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return 0;
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    // from_chars leaves value at 0 on overflow, so without this test a huge number would end up at
    // the lowest minimum instead of the highest.
    if (error == std::errc::result_out_of_range) return std::numeric_limits<uint32_t>::max();
    return error == std::errc() ? value : 0;
}

}  // namespace

uint32_t ClampMinFileKb(uint32_t kb) {
    return kb > kMaxMinFileKb ? kMaxMinFileKb : kb;
}

uint32_t ClampMinFiles(uint32_t count) {
    // A count has a lower limit too, unlike the size, where 0 KB is kept: 0 becomes 1, 1500
    // becomes 999.
    if (count == 0) return 1;
    return count > kMaxMinFiles ? kMaxMinFiles : count;
}

std::string_view FiletypeDisplayName(std::string_view name) {
    // The result points into name, so the caller's text must outlive it. The prefix bytes are not
    // compared, only cut off, so folder filetype names work as well; a name shorter than the
    // prefix gives an empty text.
    return name.size() < kFiletypePrefix.size() ? std::string_view() : name.substr(2);
}

ItemResult ReadFiletypeDisplayName(CLibraryItem& filetype, std::string* out) {
    std::string name;
    ItemResult r = filetype.ReadName(&name);
    // On failure out keeps what it held, so callers that go on regardless clear their text
    // themselves.
    if (r < 0) return r;
    *out = FiletypeDisplayName(name);
    return S_OK;
}

std::string FiletypeRecord(uint32_t minFileKb, uint32_t minFiles, uint32_t flags,
                           std::string_view displayName) {
    std::string record;
    TextWriter w(record);
    // The text starts at byte 12: minimums 100 and 3 with flags 4 begin 64 00 00 00, 03 00 00 00,
    // 04 00 00 00.
    w.U32Le(minFileKb);
    w.U32Le(minFiles);
    w.U32Le(flags);
    w.Text(displayName);
    return record;
}

ItemResult CFiletype::QueryParts(const InterfaceId& id, void** out) {
    return WalkParts(
        WalkMapping::Plain, [&] { return CMembershipPart::QueryStep(id, out); },
        [&] {
            return AnswerInterfaces<IPersistLoad, IPersistSave, IItemProperties, IItemMenu,
                                    IItemCommand, ICellPaint, ICellClick>(this, id, out);
        },
        [&] { return CEventSourcePart::QueryStep(id, out); });
}

bool CFiletype::Configure(IContainer& container, std::string_view displayName, uint32_t include,
                          uint32_t minFiles, uint32_t minFileKb, uint32_t flags) {
    // Joining comes first so that a refusal returns before any field or the name has changed.
    if (container.AddChild(Node(), 0) < 0) return false;
    CSelfHold<CMembershipPart> hold(*this);
    // An include of 2 leaves the mark at 0, an include of 3 sets it to 1.
    if (include & 1) m_include = 1;
    m_flags = flags;
    // The fields are written directly and ahead of the name and the attach, so whatever reacts to
    // those two reads the final values.
    m_minFiles = ClampMinFiles(minFiles);
    m_minFileKb = ClampMinFileKb(minFileKb);
    std::string name(kFiletypePrefix);
    name += displayName;
    SetText(PROP_NAME, name);
    if (IChildLink* link = Link()) link->Attach();
    return true;
}

CFiletype* CFiletype::AddTo(IContainer& container, std::string_view displayName, uint32_t include,
                            uint32_t minFiles, uint32_t minFileKb, uint32_t flags) {
    // The creator's reference ends the object when the container refused it.
    auto filetype = ItemPtr<CHeapObject<CFiletype>>::Share(new CHeapObject<CFiletype>());
    if (!filetype->Configure(container, displayName, include, minFiles, minFileKb, flags)) {
        return nullptr;
    }
    return filetype.Get();
}

ItemResult CFiletype::GetText(uint32_t id, std::string* out) {
    return WalkParts(
        WalkMapping::Plain,
        [&]() -> ItemResult {
            switch (id) {
                case COL_NAME:
                case COL_NAME_SORT:
                case COL_NAME_PLAIN:
                case PROP_FILETYPE_TITLE:
                    return ReadFiletypeDisplayName(*this, out);
                case PROP_FILETYPE_RECORD: {
                    std::string display;
                    ItemResult r = ReadFiletypeDisplayName(*this, &display);
                    // A name that cannot be read still yields a record, with the numbers and an
                    // empty display name.
                    if (r < 0) display.clear();
                    *out = FiletypeRecord(m_minFileKb, m_minFiles, m_flags, display);
                    return S_OK;
                }
                case PROP_MIN_FILE_KB_TEXT:
                    *out = std::to_string(m_minFileKb);
                    return S_OK;
                case PROP_MIN_FILES_TEXT:
                    *out = std::to_string(m_minFiles);
                    return S_OK;
                // The column texts carry a 0x02 byte in front of the digits, the edit texts above
                // do not. The two must stay apart: ParseEditNumber would read a text starting with
                // that byte as 0.
                case COL_MIN_FILE_KB:
                    *out = "\x02" + std::to_string(m_minFileKb);
                    return S_OK;
                case COL_MIN_FILES:
                    *out = "\x02" + std::to_string(m_minFiles);
                    return S_OK;
                default:
                    // Not an answer of this step: the id goes on to the name step below.
                    return E_NOTIMPL;
            }
        },
        [&] { return GetNameStep(id, out); });
}

ItemResult CFiletype::GetValue(uint32_t id, uint32_t* out) {
    return WalkParts(
        WalkMapping::Plain,
        [&]() -> ItemResult {
            switch (id) {
                case PROP_MARKED:
                case COL_INCLUDE_VALUE:
                    *out = m_include;
                    return S_OK;
                case COL_SHARE_VALUE:
                    *out = m_flags;
                    return S_OK;
                case PROP_ORDER:
                    *out = kOrderFiletype;
                    return S_OK;
                case PROP_MIN_FILE_KB:
                    *out = m_minFileKb;
                    return S_OK;
                case PROP_MIN_FILES:
                    *out = m_minFiles;
                    return S_OK;
                default:
                    return E_NOTIMPL;
            }
        },
        [&] { return GetAttachedStep(id, out); });
}

ItemResult CFiletype::SetValue(uint32_t id, uint32_t value) {
    // With 999999 stored, a set of 2000000 arrives at the base class as 999999 and so compares
    // equal to the present value.
    if (id == PROP_MIN_FILE_KB) value = ClampMinFileKb(value);
    if (id == PROP_MIN_FILES) value = ClampMinFiles(value);
    return CLibraryItem::SetValue(id, value);
}

ItemResult CFiletype::StoreValue(uint32_t id, uint32_t value, uint32_t* previous) {
    uint32_t* field = nullptr;
    switch (id) {
        case PROP_MARKED:
            field = &m_include;
            break;
        case PROP_MIN_FILE_KB:
            field = &m_minFileKb;
            break;
        case PROP_MIN_FILES:
            field = &m_minFiles;
            break;
        default:
            // The share flags have no case above, so they cannot be set by id; Configure and a
            // click on the "Share" cell write the field directly.
            return StoreAttachedStep(id, value, previous);
    }
    *previous = *field;
    *field = value;
    return S_OK;
}

ItemResult CFiletype::StoreText(uint32_t id, std::string_view text, std::string* previous) {
    switch (id) {
        case COL_NAME: {
            // The display name typed in place: the name keeps its prefix.
            std::string old;
            // The old display name has to be read before SetText replaces the name it comes from.
            if (ReadFiletypeDisplayName(*this, &old) < 0) old.clear();
            std::string name(kFiletypePrefix);
            name += text;
            // Comes back into this method with PROP_NAME and ends in StoreNameStep, so a typed
            // name takes the same way as any other rename, including the notice from
            // OnOwnTextChanged.
            ItemResult r = SetText(PROP_NAME, name);
            if (r < 0) return r;
            *previous = std::move(old);
            return S_OK;
        }
        case PROP_MIN_FILE_KB_TEXT:
        case PROP_MIN_FILES_TEXT: {
            // The old number is read before the set. Typing "abc" parses to 0, which SetValue
            // stores as 0 KB for the size but raises to 1 for the count.
            uint32_t valueId = id == PROP_MIN_FILE_KB_TEXT ? PROP_MIN_FILE_KB : PROP_MIN_FILES;
            *previous = std::to_string(ValueOr(valueId, 0));
            return SetValue(valueId, ParseEditNumber(text));
        }
        default:
            return StoreNameStep(id, text, previous);
    }
}

void CFiletype::OnOwnTextChanged(uint32_t id, std::string_view oldText, std::string_view newText) {
    // Both texts are full names with the prefix. The COL_NAME change is not relayed, since the
    // PROP_NAME set nested in it already was; relaying both would tell one rename twice.
    if (id == PROP_NAME) AnnounceText(PROP_FILETYPE_CHANGED, oldText, newText);
}

void CFiletype::OnDetachReaction() {
    std::string name;
    // Without a readable name there is nothing the folder filetypes could be matched by, so no
    // notice goes out.
    if (ReadName(&name) < 0) return;
    AnnounceText(PROP_FILETYPE_CHANGED, name, "");
}

// ---- Menus, commands and cells ---------------------------------------------------------

ItemResult CFiletype::BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context,
                                uint32_t viewKind, const Colour*) {
    if (!menu || context != kMenuOrdinary) return E_NOTIMPL;
    if (viewKind == kViewScanFiletypes) {
        // Several filetypes may be asked to build the same menu; the first one fills it and the
        // others leave it alone.
        if (menu->Empty()) {
            menu->Append(kCmdChangeMinFileKb, "Change minimum file size");
            menu->Append(kCmdChangeMinFiles, "Change minimum file count");
        }
    } else if (viewKind == kViewFiletypeSettings && ForSelection(flags)) {
        // The presence of "Remove" tells whether a filetype has already built this menu. The first
        // one clears what other items put there before adding its own entries.
        if (!menu->Has(kCmdRemoveFiletype)) {
            menu->Clear();
            menu->Append(kCmdRemoveFiletype, "Remove");
            menu->Append(kCmdRenameFiletype, "Rename");
            menu->AppendSeparator();
            menu->Append(kCmdNewFiletype, "New Filetype");
        } else {
            // An earlier selected filetype built it: several are not renamed at once.
            menu->Delete(kCmdRenameFiletype);
        }
    }
    return S_OK;
}

ItemResult CFiletype::Execute(IObject* host, uint32_t flags, uint32_t commandId) {
    if (!ForSelection(flags)) return E_NOTIMPL;
    IObject* self = Identity();
    switch (commandId) {
        case kCmdRemoveFiletype:
            // Detaching runs OnDetachReaction and may give up the reference that keeps this
            // object, so no member is touched afterwards.
            if (IChildLink* link = Link()) link->Detach();
            return S_OK;
        // Not handled, so that the row moves in the list too.
        case kCmdMoveFiletypeUp:
            if (IChildLink* link = Link()) link->MoveUp();
            return S_OK;
        case kCmdMoveFiletypeDown:
            if (IChildLink* link = Link()) link->MoveDown();
            return S_OK;
        case kCmdRenameFiletype:
            // COL_NAME reads as the display name and is stored with the prefix put back, so the
            // two prefix bytes stay out of the edited text.
            return librarymenu::BeginCellEdit(host, self, COL_NAME_PLAIN, COL_NAME, COL_NAME);
        case kCmdChangeMinFileKb:
            // The cell is the column, but the text is the edit property, which lacks the column's
            // leading 0x02.
            return librarymenu::BeginCellEdit(host, self, COL_MIN_FILE_KB, PROP_MIN_FILE_KB_TEXT,
                                              PROP_MIN_FILE_KB_TEXT);
        case kCmdChangeMinFiles:
            return librarymenu::BeginCellEdit(host, self, COL_MIN_FILES, PROP_MIN_FILES_TEXT,
                                              PROP_MIN_FILES_TEXT);
    }
    return E_NOTIMPL;
}

ItemResult CFiletype::PaintCell(IObject*, ICanvas* canvas, Rect* cell, int32_t, uint32_t,
                                uint32_t displayId, uint32_t, const Colour*) {
    if (!cell) return E_NOTIMPL;
    if (displayId == COL_INCLUDE) {
        librarymenu::DrawCellIcon(canvas, m_include ? kIconIncluded : kIconNotIncluded, *cell);
        return E_NOTIMPL;  // the view's own painting of the cell follows
    }
    if (displayId != COL_SHARE) return E_NOTIMPL;
    const bool shared = (m_flags & kFlagShared) != 0;
    // The grey icons show that the share bit is kept but cannot be changed while the filetype is
    // not included, in step with OnCellClick.
    const uint32_t icon = m_include
                              ? (shared ? kIconFiletypeShared : kIconFiletypeNotShared)
                              : (shared ? kIconFiletypeSharedGrey : kIconFiletypeNotSharedGrey);
    librarymenu::DrawCellIcon(canvas, icon, *cell);
    return S_OK;
}

ItemResult CFiletype::OnCellClick(IObject* host, uint32_t, Point point, Rect* cell, int32_t,
                                  uint32_t displayId, uint32_t viewKind, const Colour*) {
    if (!cell) return E_NOTIMPL;
    const bool inBox = librarymenu::HitBox(*cell).Contains(point);
    // The toggles change the fields as they stand, without a notice: the view repaints the row.
    if (displayId == COL_SHARE) {
        // Tested before the box, so a click anywhere in the cell is used up while the filetype is
        // not included.
        if (!m_include) return HANDLED;
        if (!inBox) return E_NOTIMPL;
        // Flips the share bit alone; other flag bits keep their state.
        m_flags ^= kFlagShared;
        return HANDLED;
    }
    if (displayId == COL_INCLUDE) {
        if (!inBox) return E_NOTIMPL;
        m_include = m_include ? 0 : 1;
        return HANDLED;
    }
    // The whole cell reacts here, not just the icon box.
    if (viewKind == kViewScanFiletypes &&
        (displayId == COL_MIN_FILE_KB || displayId == COL_MIN_FILES)) {
        const bool size = displayId == COL_MIN_FILE_KB;
        const ItemResult r = librarymenu::BeginCellEdit(
            host, Identity(), displayId, size ? PROP_MIN_FILE_KB_TEXT : PROP_MIN_FILES_TEXT,
            size ? PROP_MIN_FILE_KB_TEXT : PROP_MIN_FILES_TEXT);
        // A started edit is reported as HANDLED, while a failure is passed on unchanged.
        return r < 0 ? r : HANDLED;
    }
    return E_NOTIMPL;
}
