#include "ui/ListSortComparer.h"

#include <algorithm>
#include <cstring>

#include "core/ItemPtr.h"
#include "ui/StdListRow.h"

namespace {

// Sorts of all views share one epoch counter, so a row's mark never matches another sort.
uint32_t g_sortEpoch = 0;

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int CompareFolded(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(FoldAscii(a[i]));
        const auto y = static_cast<unsigned char>(FoldAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool CListSortComparer::TieBreak(IObject* a, IObject* b, CStdListRow* ra, CStdListRow* rb) {
    if (ra && rb) return ra->Sequence() > rb->Sequence();
    return std::less<IObject*>()(a, b);
}

bool CListSortComparer::Compare(IObject* a, IObject* b, const std::vector<SortKey>& keys) {
    if (a == b) return false;
    CStdListRow* ra = CStdListRow::FromObject(a);
    CStdListRow* rb = CStdListRow::FromObject(b);
    if (m_sorting && ra && rb) {
        // Reading b's keys may move the cells; the pointers are taken after both.
        const size_t sa = SlotOf(ra);
        const size_t sb = SlotOf(rb);
        const Cell* ca = m_cells.data() + sa * m_keys.size();
        const Cell* cb = m_cells.data() + sb * m_keys.size();
        for (size_t k = 0; k < m_keys.size(); ++k) {
            const Cell& x = ca[k];
            const Cell& y = cb[k];
            // A value comes before a text, a text before nothing.
            if (x.kind != y.kind) return Rank(x.kind) > Rank(y.kind);
            int c = 0;
            if (x.kind == Kind::Value) {
                c = x.value < y.value ? -1 : (x.value > y.value ? 1 : 0);
            } else if (x.kind == Kind::Text) {
                const int n = std::memcmp(m_texts.data() + x.value, m_texts.data() + y.value,
                                          std::min(x.length, y.length));
                c = n != 0 ? n : (x.length == y.length ? 0 : (x.length < y.length ? -1 : 1));
            }
            if (c < 0) return m_keys[k].descending;
            if (c > 0) return !m_keys[k].descending;
        }
        return TieBreak(a, b, ra, rb);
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
        if (hasA != hasB) return !hasA;
        if (hasA) {
            if (va < vb) return key.descending;
            if (va > vb) return !key.descending;
            continue;
        }
        std::string ta;
        std::string tb;
        const bool textA = pa->GetText(key.id, &ta) >= 0;
        const bool textB = pb->GetText(key.id, &tb) >= 0;
        if (textA != textB) return !textA;
        if (!textA) continue;
        const int c = CompareFolded(ta, tb);
        if (c < 0) return key.descending;
        if (c > 0) return !key.descending;
    }
    return TieBreak(a, b, ra, rb);
}

void CListSortComparer::BeginSort(const std::vector<SortKey>& keys) {
    m_sorting = true;
    m_epoch = ++g_sortEpoch;
    if (m_epoch == 0) m_epoch = ++g_sortEpoch;  // 0 marks a row that was never read
    m_keys = keys;
    m_cells.clear();
    m_texts.clear();
}

void CListSortComparer::EndSort() {
    m_sorting = false;
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_texts.clear();
    m_texts.shrink_to_fit();
}

size_t CListSortComparer::SlotOf(CStdListRow* row) {
    const size_t n = m_keys.size();
    if (row->sortEpoch == m_epoch) return row->sortSlot;
    const size_t slot = n ? m_cells.size() / n : 0;
    for (const SortKey& key : m_keys) {
        Cell cell;
        std::string text;
        if (row->GetValue(key.id, &cell.value) >= 0) {
            cell.kind = Kind::Value;
        } else if (row->GetText(key.id, &text) >= 0) {
            cell.kind = Kind::Text;
            cell.value = static_cast<uint32_t>(m_texts.size());
            cell.length = static_cast<uint32_t>(text.size());
            for (char c : text) m_texts.push_back(FoldAscii(c));
        }
        m_cells.push_back(cell);
    }
    row->sortEpoch = m_epoch;
    row->sortSlot = static_cast<uint32_t>(slot);
    return slot;
}
