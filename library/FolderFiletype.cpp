/*
 * Lets a folder decide, extension by extension, how its files are included and shared, and tells
 * whether enough large files turned up there. Lookups arrive in GetValueByKey, which answers the
 * current flags and counts qualifying files on the way. Attaching, detaching, stored values, menu
 * commands and cell clicks change the flags through SetFlags, which announces the new answer for
 * each listed extension. The name has to be set before attaching, because those announcements are
 * built from the display name, and the share bit after it, because attaching resets the flags.
 */
#include "library/FolderFiletype.h"

#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/MenuModel.h"
#include "core/PartWalk.h"
#include "core/PropertyIds.h"
#include "library/Filetype.h"
#include "library/LibraryCommands.h"
#include "library/LibraryMenuParts.h"

namespace {

// Every folder filetype made in this run gets the next number; the lists sort by it.
uint32_t g_folderFiletypeSerial = 0;

// The flags of an attached folder filetype before its share bit: it decides for its
// extensions (bit 0, with bit 3 beside it).
constexpr uint32_t kFlagsDeciding = kFlagIncluded | kFlagSharedHere;

// The per-extension key a folder answers ("\x02_.mp3"); a folder filetype answers the same
// key behind one more 0x02.
constexpr std::string_view kExtensionKeyStart = "\x02_";

// An occurrence of what in text that is followed by " " or ")".
bool FindToken(std::string_view text, std::string_view what) {
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
        // The character behind the match decides. In "(.mp3 .mp )" a search for ".mp" passes over
        // ".mp3", where '3' follows, and succeeds at the second token. A match that ends the text
        // does not count.
        size_t after = at + what.size();
        if (after < text.size() && (text[after] == ' ' || text[after] == ')')) return true;
    }
    return false;
}

// Calls fn(token) for every extension of a display name's list: the text after its first "("
// cut at blanks and ")".
template <class Fn>
void ForEachListedExtension(std::string_view displayName, Fn&& fn) {
    size_t open = displayName.find('(');
    if (open == std::string_view::npos) return;
    std::string_view rest = displayName.substr(open + 1);
    while (!rest.empty()) {
        // "MP3 (.mp3 .mp2)" gives ".mp3" and then ".mp2". For the last token of a list without ")"
        // end is npos, and substr takes all that is left.
        size_t end = rest.find_first_of(" )");
        std::string_view token = rest.substr(0, end);
        // Only a blank or ")" directly after the "(" gives an empty token; later rounds start on a
        // character that is neither.
        if (!token.empty()) fn(token);
        if (end == std::string_view::npos) break;
        size_t next = rest.find_first_not_of(" )", end);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
    }
}

}  // namespace

bool FiletypeListsExtension(std::string_view displayName, std::string_view extension) {
    size_t open = displayName.find('(');
    if (open == std::string_view::npos || extension.empty()) return false;
    std::string_view list = displayName.substr(open);
    if (FindToken(list, extension)) return true;
    if (list.find('#') == std::string_view::npos) return false;
    // The exact search has failed here and the list holds a "#". An extension ".r01" is now looked
    // for as ".r##", so a list like "(.rar .r##)" covers the whole numbered series with one entry.
    std::string pattern(extension);
    for (char& c : pattern) {
        if (c >= '0' && c <= '9') c = '#';
    }
    return FindToken(list, pattern);
}

CFolderFiletype::CFolderFiletype() : m_serial(++g_folderFiletypeSerial) {}

ItemResult CFolderFiletype::QueryParts(const InterfaceId& id, void** out) {
    return WalkParts(
        WalkMapping::Plain, [&] { return CMembershipPart::QueryStep(id, out); },
        [&] {
            return AnswerInterfaces<IPersistLoad, IPersistSave, IItemProperties, IItemMenu,
                                    IItemCommand, ICellPaint, ICellClick>(this, id, out);
        },
        [&] { return CEventSourcePart::QueryStep(id, out); });
}

// Joining comes first because it is the one step that can be refused; on a refusal neither name,
// flags nor minimums have been touched.
bool CFolderFiletype::Configure(IContainer& folder, std::string_view displayName, uint32_t minFiles,
                                uint32_t minFileKb, uint32_t flags) {
    if (folder.AddChild(Node(), 0) < 0) return false;
    CSelfHold<CMembershipPart> hold(*this);
    std::string name(kFolderFiletypePrefix);
    name += displayName;
    // Attaching sets flags, and SetFlags needs the display name to find the extensions it
    // announces. An unnamed object would attach without telling anyone.
    SetText(PROP_NAME, name);
    if (IChildLink* link = Link()) link->Attach();
    // OnAttachReaction leaves only the deciding bits, so the share bit goes in after the attach.
    // With the share bit given, 9 becomes 13; other bits of the argument are dropped.
    SetFlags((flags & kFlagShared) | kFlagsDeciding);
    m_minFileKb = ClampMinFileKb(minFileKb);
    m_minFiles = ClampMinFiles(minFiles);
    return true;
}

CFolderFiletype* CFolderFiletype::AddTo(IContainer& folder, std::string_view displayName,
                                        uint32_t minFiles, uint32_t minFileKb, uint32_t flags) {
    // The creator's reference ends the object when the folder refused it.
    auto filetype =
        ItemPtr<CHeapObject<CFolderFiletype>>::Share(new CHeapObject<CFolderFiletype>());
    if (!filetype->Configure(folder, displayName, minFiles, minFileKb, flags)) return nullptr;
    return filetype.Get();
}

// The flags are stored before anything is announced, so a listener that asks back gets the new
// value. Without a readable display name they are still stored, but no extension is announced.
void CFolderFiletype::SetFlags(uint32_t flags) {
    CSelfHold<CMembershipPart> hold(*this);
    const uint32_t old = m_flags;
    m_flags = flags;
    std::string display;
    if (ReadFiletypeDisplayName(*this, &display) < 0) return;
    ItemPtr<IItemProperties> parent;
    // The parent is needed only when this filetype stops deciding; it is fetched once for all
    // extensions.
    if (!(flags & kFlagIncluded)) {
        ItemPtr<IObject> container;
        if (GetParent(container.Out()) >= 0) parent = QueryPtr<IItemProperties>(container.Get());
    }
    ForEachListedExtension(display, [&](std::string_view extension) {
        std::string key(kExtensionKeyStart);
        key += extension;
        uint32_t value = flags;
        if (!(flags & kFlagIncluded)) {
            // No file is being classified: the in-value 0 counts nothing anywhere.
            value = 0;
            // The lookup writes into value, so a failure sets it back to 0 instead of keeping what
            // may have been left there.
            if (!parent || parent->GetValueByKey(key, &value) < 0) value = 0;
        }
        // If the flags go from 13 to 0 and the parent answers 9 for ".mp3", the change 13 to 9 is
        // announced; if the parent answers 13 as well, the files notice no difference and nothing
        // is sent.
        if (value != old) AnnounceKeyedValue("\x02" + key, old, value);
    });
}

ItemResult CFolderFiletype::GetText(uint32_t id, std::string* out) {
    return WalkParts(
        WalkMapping::Plain,
        [&]() -> ItemResult {
            std::string display;
            switch (id) {
                case COL_NAME:
                case COL_NAME_PLAIN: {
                    ItemResult r = ReadFiletypeDisplayName(*this, &display);
                    if (r < 0) return r;
                    *out = "\x02" + display;
                    return S_OK;
                }
                case PROP_FILETYPE_RECORD:
                    // A record is produced even without a readable name; its display name is then
                    // empty.
                    if (ReadFiletypeDisplayName(*this, &display) < 0) display.clear();
                    *out = FiletypeRecord(m_minFileKb, m_minFiles, m_flags, display);
                    return S_OK;
                default:
                    return E_NOTIMPL;
            }
        },
        [&] { return GetNameStep(id, out); });
}

ItemResult CFolderFiletype::GetValue(uint32_t id, uint32_t* out) {
    return WalkParts(
        WalkMapping::Plain,
        [&]() -> ItemResult {
            switch (id) {
                case PROP_ORDER:
                    *out = kOrderFolderFiletype;
                    return S_OK;
                case PROP_ORDER_LAST:
                    *out = m_serial;
                    return S_OK;
                case PROP_FLAGS:
                    *out = m_flags;
                    return S_OK;
                // With a minimum of 3 this turns from 0 to 1 at the third qualifying file.
                case PROP_FILETYPE_MET:
                    *out = m_qualifying >= m_minFiles ? 1 : 0;
                    return S_OK;
                default:
                    return E_NOTIMPL;
            }
        },
        [&] { return GetAttachedStep(id, out); });
}

ItemResult CFolderFiletype::GetValueByKey(std::string_view key, uint32_t* inOut) {
    // 0x02 0x02 "_" "." and at least one more byte.
    const std::string_view start = "\x02\x02_.";
    // A key with nothing behind the dot is refused too, hence the comparison with <=.
    if (key.size() <= start.size() || key.substr(0, start.size()) != start) return E_NOTIMPL;
    std::string display;
    if (ReadFiletypeDisplayName(*this, &display) < 0 || display.empty()) return E_NOTIMPL;
    // Cutting one byte short of the prefix keeps the dot: "\x02\x02_.mp3" is looked up as ".mp3".
    if (!FiletypeListsExtension(display, key.substr(start.size() - 1))) return E_NOTIMPL;
    const uint64_t size = *inOut;
    // The count stops at the minimum, since only reaching it matters. A minimum of 100 KB means
    // 102400 bytes: a file of exactly that size counts, one of 102399 does not. The product is
    // formed in 64 bits so that it cannot wrap.
    if (size != 0 && m_qualifying < m_minFiles && size >= uint64_t{m_minFileKb} * 1024) {
        ++m_qualifying;
    }
    *inOut = m_flags;
    return S_OK;
}

ItemResult CFolderFiletype::StoreValue(uint32_t id, uint32_t value, uint32_t* previous) {
    if (id != PROP_FLAGS) return StoreAttachedStep(id, value, previous);
    *previous = m_flags;
    // The previous value is handed out first, because SetFlags overwrites m_flags.
    SetFlags(value);
    return S_OK;
}

// Attaching starts with an unshared rule: a share bit set earlier is lost here and has to be set
// again afterwards.
void CFolderFiletype::OnAttachReaction() {
    SetFlags(kFlagsDeciding);
}

// With flags of 0 the filetype no longer decides, so SetFlags announces the parent's answers in
// place of its own.
void CFolderFiletype::OnDetachReaction() {
    SetFlags(0);
}

ItemResult CFolderFiletype::ParentTextChanged(uint32_t id, std::string_view oldText,
                                              std::string_view newText) {
    if (id != PROP_FILETYPE_LIST) return E_NOTIMPL;
    std::string name;
    if (ReadName(&name) < 0 || name.empty()) return S_OK;
    // The two kinds of filetype name differ in their first byte. Swapping it in this copy makes
    // the name comparable with the library filetype's old name; the object's own name stays as it
    // is.
    name[0] = kFiletypePrefix[0];
    if (name != oldText) return S_OK;
    CSelfHold<CMembershipPart> hold(*this);
    if (newText.empty()) {
        if (IChildLink* link = Link()) link->Detach();
        return S_OK;
    }
    std::string renamed(newText);
    // The test for an empty newText above guarantees that there is a first byte to replace.
    renamed[0] = kFolderFiletypePrefix[0];
    SetText(PROP_NAME, renamed);
    return S_OK;
}

// ---- Menus, commands and cells ---------------------------------------------------------

ItemResult CFolderFiletype::BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t,
                                      const Colour*) {
    if (!menu || context != kMenuOrdinary) return E_NOTIMPL;
    if (!ForSelection(flags)) return S_OK;
    CMenuModel* target = librarymenu::FolderMenuTarget(*menu, false);
    // The remove entry also serves as the sign that the entries are in place, so a repeated call
    // on the same menu does not double them. The share state shown is that of the filetype that
    // added them.
    if (target->Has(kCmdRemoveFolderFiletype)) return S_OK;
    const bool shared = (m_flags & kFlagShared) != 0;
    // The command names the state to reach rather than a toggle, so Execute gives filetypes with
    // differing states the same result.
    const uint32_t share = shared ? kCmdUnshareFiletype : kCmdShareFiletype;
    const uint32_t shareFlags = shared ? uint32_t{CMenuModel::kChecked} : 0u;
    const int collapseAll = target->IndexOf(kCmdTreeCollapseAll);
    if (collapseAll < 0) {
        target->Append(kCmdRemoveFolderFiletype, "Remove Filetype");
        target->AppendSeparator();
        target->Append(share, "Share Filetype", shareFlags);
        return S_OK;
    }
    // With "Collapse All" at 4, the new entries take 4 to 7, separators included, and "Collapse
    // All" moves to 8.
    size_t at = static_cast<size_t>(collapseAll);
    target->Insert(at++, kCmdRemoveFolderFiletype, "Remove Filetype");
    target->InsertSeparator(at++);
    target->Insert(at++, share, "Share Filetype", shareFlags);
    target->InsertSeparator(at);
    return S_OK;
}

ItemResult CFolderFiletype::Execute(IObject*, uint32_t flags, uint32_t commandId) {
    if (!ForSelection(flags)) return S_OK;
    // Removal detaches the object from the folder, whose attach reference keeps it alive; the hold
    // covers the rest of the call.
    CSelfHold<CMembershipPart> hold(*this);
    switch (commandId) {
        case kCmdShareFiletype:
            SetFlags(m_flags | kFlagShared);
            break;
        case kCmdUnshareFiletype:
            SetFlags(m_flags & ~kFlagShared);
            break;
        case kCmdRemoveFolderFiletype:
            if (IChildLink* link = Link()) link->Detach();
            break;
    }
    return S_OK;
}

ItemResult CFolderFiletype::PaintCell(IObject*, ICanvas* canvas, Rect* cell, int32_t index,
                                      uint32_t state, uint32_t displayId, uint32_t,
                                      const Colour* colours) {
    if (!cell) return E_NOTIMPL;
    if (displayId == COL_SHARED) {
        librarymenu::DrawCellIcon(
            canvas,
            (m_flags & kFlagShared) ? kIconFolderFiletypeShared : kIconFolderFiletypeNotShared,
            *cell);
        return S_OK;
    }
    if (displayId == COL_NAME && canvas && colours) {
        // For a cell 20 high with left 40 and top 100, the line is one pixel high at y 110 and
        // runs from 28 to 42. Colour 2 is for a selected row; otherwise 0 and 1 alternate with the
        // row index.
        const int32_t h = cell->Height();
        const int32_t y = cell->top + h / 2;
        const Colour background = colours[(state & kRequestSelected) ? 2 : (index & 1)];
        canvas->FillRect({cell->left - h / 5 - 8, y, cell->left + 2, y + 1}, background);
    }
    // The name cell also ends here after its line is drawn, so the name itself is left to be
    // painted elsewhere.
    return E_NOTIMPL;
}

ItemResult CFolderFiletype::OnCellClick(IObject*, uint32_t, Point point, Rect* cell, int32_t,
                                        uint32_t displayId, uint32_t, const Colour*) {
    // The null test has to stay first, as HitBox dereferences the cell.
    if (!cell || displayId != COL_SHARED || !librarymenu::HitBox(*cell).Contains(point))
        return E_NOTIMPL;
    SetFlags(m_flags ^ kFlagShared);
    return HANDLED;
}
