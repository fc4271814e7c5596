/*
 * Orders items by a list of sort keys, with what it reads from rows kept in cells, one block of
 * cells per row. BeginSort takes the keys, SortMembers or Compare then sort, and EndSort closes
 * the sort. Two marks on a row tell how far its cells can be used: sortEpoch says that its slot
 * still exists, sortPass that the slot's contents belong to the current sort. Outside a sort, or
 * when one side is no row, Compare asks the objects directly.
 */
#include "ui/ListSortComparer.h"

#include <algorithm>
#include <cstring>

#include "core/ItemPtr.h"
#include "core/PropertyIds.h"
#include "core/Util.h"
#include "ui/StdListRow.h"

namespace {

// Sorts of all views share the counters, so a row's mark never matches another sort or
// another view's cells.
uint32_t g_sortEpoch = 0;
uint32_t g_sortPass = 0;
// Raised when a comparer is given other keys; 0 is left out, as it stands for no keys yet.
uint32_t g_keysVersion = 0;

// Room for growth before kept cells are dropped, so that a small list is not read again at
// every other sort.
constexpr size_t kSpareCells = 1024;
constexpr size_t kSpareTexts = 16384;

bool SameKeys(const std::vector<SortKey>& a, const std::vector<SortKey>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const SortKey& x, const SortKey& y) {
                          return x.id == y.id && x.descending == y.descending;
                      });
}

bool IsRowState(uint32_t id) {
    return (id >= PROP_VISIBLE_ROWS && id <= PROP_MARK) || id == PROP_PENDING ||
           (id >= PROP_WATCH_FIRST && id <= PROP_WATCH_LAST);
}

}  // namespace

// True means a goes after b, as in Compare and After. Two rows go by their sequence, any other
// pair by address, so different objects don't tie on address.
bool CListSortComparer::TieBreak(IObject* a, IObject* b, CStdListRow* ra, CStdListRow* rb) {
    if (ra && rb) return ra->Sequence() > rb->Sequence();
    return std::less<IObject*>()(a, b);
}

bool CListSortComparer::Compare(IObject* a, IObject* b, const std::vector<SortKey>& keys) {
    if (a == b) return false;
    CStdListRow* ra = CStdListRow::FromObject(a);
    CStdListRow* rb = CStdListRow::FromObject(b);
    // Here the keys of BeginSort decide, and the keys argument is not looked at.
    if (m_sorting && ra && rb) {
        const size_t sa = FreshSlotOf(ra);
        const size_t sb = FreshSlotOf(rb);
        return After(sa, sb, ra, rb);
    }
    if (keys.empty()) return TieBreak(a, b, ra, rb);
    ItemPtr<IItemProperties> pa = QueryPtr<IItemProperties>(a);
    ItemPtr<IItemProperties> pb = QueryPtr<IItemProperties>(b);
    if (!pa || !pb) return TieBreak(a, b, ra, rb);
    for (const SortKey& key : keys) {
        uint32_t va = 0;
        uint32_t vb = 0;
        const bool hasA = pa->GetValue(key.id, &va) >= 0;
        const bool hasB = pb->GetValue(key.id, &vb) >= 0;
        // Whoever lacks the value goes last, whatever the direction; the same holds for texts
        // below.
        if (hasA != hasB) return !hasA;
        if (hasA) {
            // With 3 against 5 this is false when ascending, so a stays first, and true when
            // descending.
            if (va < vb) return key.descending;
            if (va > vb) return !key.descending;
            continue;
        }
        std::string ta;
        std::string tb;
        const bool textA = pa->GetText(key.id, &ta) >= 0;
        const bool textB = pb->GetText(key.id, &tb) >= 0;
        if (textA != textB) return !textA;
        // Neither side has anything for this key, so the next one decides.
        if (!textA) continue;
        const int c = CompareAsciiNoCase(ta, tb);
        if (c < 0) return key.descending;
        if (c > 0) return !key.descending;
    }
    return TieBreak(a, b, ra, rb);
}

int CListSortComparer::CompareCells(const Cell& x, const Cell& y) const {
    // A value comes before a text, a text before nothing.
    if (x.kind != y.kind) return Rank(x.kind) < Rank(y.kind) ? -1 : 1;
    if (x.kind == Kind::Value) return x.value < y.value ? -1 : (x.value > y.value ? 1 : 0);
    if (x.kind != Kind::Text) return 0;
    // The prefix holds the first eight folded bytes, the first one highest, so comparing the
    // numbers orders them as bytes. The whole texts are read only when the prefixes agree.
    if (x.prefix != y.prefix) return x.prefix < y.prefix ? -1 : 1;
    const int m = std::memcmp(m_texts.data() + x.value, m_texts.data() + y.value,
                              std::min(x.length, y.length));
    // When one text begins with the other, the shorter comes first.
    return m != 0 ? m : (x.length == y.length ? 0 : (x.length < y.length ? -1 : 1));
}

bool CListSortComparer::After(size_t slotA, size_t slotB, CStdListRow* ra, CStdListRow* rb) {
    for (size_t k = 0; k < m_keys.size(); ++k) {
        // Both references stay good while the cells are read: CellOf may make m_texts grow, but
        // not m_cells. Cells keep offsets into m_texts instead of pointers for the same reason.
        const Cell& x = CellOf(slotA, k, ra);
        const Cell& y = CellOf(slotB, k, rb);
        const int c = CompareCells(x, y);
        // Missing keys come last in either direction.
        if (c != 0 && x.kind != y.kind) return c > 0;
        if (c < 0) return m_keys[k].descending;
        if (c > 0) return !m_keys[k].descending;
    }
    return ra->Sequence() > rb->Sequence();
}

void CListSortComparer::SortMembers(std::vector<SortItem>& items) {
    // Every row has its place among the cells before the sort, so the cells stay where they
    // are.
    bool allRows = m_sorting;
    for (SortItem& item : items) {
        if (!item.row) item.row = CStdListRow::FromObject(item.object);
        if (!item.row) allRows = false;
        // Taking a slot can make m_cells grow, which is why all slots are taken before references
        // to cells are held.
        if (m_sorting && item.row) item.slot = static_cast<uint32_t>(FreshSlotOf(item.row));
    }
    if (!allRows) {
        std::stable_sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
            if (m_sorting && a.row && b.row) return After(b.slot, a.slot, b.row, a.row);
            // The sort asks whether a comes before b, which is whether b goes after a; hence the
            // swapped arguments.
            return Compare(b.object, a.object, m_keys);
        });
        return;
    }
    if (items.size() < 2) return;
    // Keys on which all members agree decide nothing; the first one that differs goes into
    // the items. The first two keys (the fixed first key and the leading user key) are read
    // for all members in one pass, while each member is at hand; a later key only where
    // needed.
    const size_t n = m_keys.size();
    const size_t eager = std::min<size_t>(n, 2);
    for (size_t i = 0; i < items.size(); ++i) {
        if (i + 8 < items.size()) __builtin_prefetch(items[i + 8].row);
        for (size_t k = 0; k < eager; ++k) CellOf(items[i].slot, k, items[i].row);
    }
    // n means that no key tells the members apart.
    size_t lead = n;
    for (size_t k = 0; k < n && lead == n; ++k) {
        const Cell& first = CellOf(items[0].slot, k, items[0].row);
        for (const SortItem& item : items) {
            // Comparing with the first member is enough: if all equal it, they equal one another.
            // When the first key is the same for all and the second differs, lead becomes 1.
            if (CompareCells(CellOf(item.slot, k, item.row), first) != 0) lead = k;
        }
    }
    const bool descending = lead < n && m_keys[lead].descending;
    for (SortItem& item : items) {
        if (lead == n) break;
        const Cell& cell = CellOf(item.slot, lead, item.row);
        // The rank is kept apart from the value because direction must not touch it: members
        // without the key stay last when descending too.
        item.leadRank = static_cast<uint8_t>(Rank(cell.kind));
        item.lead =
            cell.kind == Kind::Value ? cell.value : (cell.kind == Kind::Text ? cell.prefix : 0);
    }
    std::stable_sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
        if (lead < n) {
            if (a.leadRank != b.leadRank) return a.leadRank < b.leadRank;
            if (a.lead != b.lead) return descending ? a.lead > b.lead : a.lead < b.lead;
        }
        // Reached when the leading numbers agree, which for texts means just the first eight
        // bytes, or when no key differs. After then compares in full and ends with the sequence.
        return After(b.slot, a.slot, b.row, a.row);
    });
}

bool CListSortComparer::HasKey(uint32_t id) const {
    for (const SortKey& key : m_keys)
        if (key.id == id) return true;
    return false;
}

bool CListSortComparer::KeysReadRowState() const {
    for (const SortKey& key : m_keys)
        if (IsRowState(key.id)) return true;
    return false;
}

void CListSortComparer::BeginSort(const std::vector<SortKey>& keys) {
    // Must be worked out before m_keys is replaced below.
    const bool sameKeys = m_keysVersion != 0 && SameKeys(keys, m_keys);
    if (!sameKeys) {
        m_keysVersion = ++g_keysVersion;
        if (m_keysVersion == 0) m_keysVersion = ++g_keysVersion;
    }
    m_sorting = true;
    m_pass = ++g_sortPass;
    if (m_pass == 0) m_pass = ++g_sortPass;  // 0 marks a row that was never read
    m_keys = keys;
    // With the same keys the slots live on from sort to sort. They are given up when the keys
    // change, as a slot's size and meaning depend on them, or when the buffers have grown too far:
    // texts read again are appended and the old ones stay. With a base of 3000 cells the limit is
    // 7024.
    if (!sameKeys || m_epoch == 0 || m_cells.size() > 2 * m_baseCells + kSpareCells ||
        m_texts.size() > 2 * m_baseTexts + kSpareTexts) {
        // A new epoch makes the slots noted in all rows stale at once, without visiting the rows.
        m_epoch = ++g_sortEpoch;
        if (m_epoch == 0) m_epoch = ++g_sortEpoch;
        // The buffers keep their size for the next generation.
        m_cells.clear();
        m_texts.clear();
        m_first = true;
    }
}

void CListSortComparer::EndSort() {
    m_sorting = false;
    // The base sizes are taken after the first sort of a generation; later sorts are measured
    // against them.
    if (!m_first) return;
    m_first = false;
    m_baseCells = m_cells.size();
    m_baseTexts = m_texts.size();
}

size_t CListSortComparer::SlotOf(CStdListRow* row) {
    const size_t n = m_keys.size();
    if (row->sortEpoch == m_epoch) return row->sortSlot;
    // With three keys and 12 cells the new slot is 4, and its cells are 12 to 14. Without keys
    // there are no cells, and slot 0 serves all rows.
    const size_t slot = n ? m_cells.size() / n : 0;
    m_cells.resize(m_cells.size() + n);
    row->sortEpoch = m_epoch;
    row->sortSlot = static_cast<uint32_t>(slot);
    row->sortPass = m_pass;
    return slot;
}

size_t CListSortComparer::FreshSlotOf(CStdListRow* row) {
    const size_t slot = SlotOf(row);
    // The first touch in a sort empties the row's cells, so values changed since the last sort are
    // read again; later touches keep them.
    if (row->sortPass == m_pass) return slot;
    row->sortPass = m_pass;
    const size_t n = m_keys.size();
    std::fill_n(m_cells.begin() + static_cast<ptrdiff_t>(slot * n), n, Cell{});
    return slot;
}

const CListSortComparer::Cell& CListSortComparer::CellOf(size_t slot, size_t key,
                                                         CStdListRow* row) {
    Cell& cell = m_cells[slot * m_keys.size() + key];
    if (cell.kind != Kind::Unread) return cell;
    const uint32_t id = m_keys[key].id;
    // Set before reading, so a row that has neither value nor text is not asked again in this
    // sort.
    cell.kind = Kind::None;
    if (row->GetValue(id, &cell.value) >= 0) {
        cell.kind = Kind::Value;
    } else if (row->GetText(id, &m_text) >= 0) {
        cell.kind = Kind::Text;
        cell.value = static_cast<uint32_t>(m_texts.size());
        cell.length = static_cast<uint32_t>(m_text.size());
        for (size_t i = 0; i < m_text.size(); ++i) {
            // Folded once here, so that CompareCells can compare plain bytes without regard to
            // case.
            const char folded = AsciiLower(m_text[i]);
            m_texts.push_back(folded);
            // "Ab" gives 0x6162000000000000; bytes past the end of a short text stay zero.
            if (i < 8)
                cell.prefix |= static_cast<uint64_t>(static_cast<uint8_t>(folded)) << (56 - 8 * i);
        }
    }
    return cell;
}
