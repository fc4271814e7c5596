#include "search/BrowseEntryList.h"

#include <algorithm>

#include "core/Util.h"

namespace {

template <typename T>
int Sign(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// The sign of a against b on the number of a column.
int CompareNumbers(uint32_t column, const BrowseEntry& a, const BrowseEntry& b) {
    switch (column) {
        case 1:
            return Sign(a.size, b.size);
        case 2:
            return Sign(a.duration, b.duration);
        case 3:
            return Sign(a.bitrate, b.bitrate);
        default:
            return Sign(a.sampleRate, b.sampleRate);
    }
}

bool IsColumnMode(uint32_t mode) {
    return mode <= 4 || (mode >= 100 && mode <= 104);
}

// 1 where the mode lists its key ascending, -1 descending: the name column first ascending, the
// numbers first descending, the modes from 100 the other way.
int Direction(uint32_t mode) {
    const bool ascending = (mode % 100 == 0) != (mode >= 100);
    return ascending ? 1 : -1;
}

}  // namespace

bool CBrowseEntryList::SameOrder(const Order& a, const Order& b) {
    if (!IsColumnMode(a.mode) && !IsColumnMode(b.mode)) return true;
    return a.mode == b.mode && (a.mode % 100 != 0 || a.fullPaths == b.fullPaths);
}

void CBrowseEntryList::Item::SetKey(bool fullPaths) {
    const std::string_view text = fullPaths ? std::string_view(entry->path) : entry->Name();
    std::string buffer;
    const std::string_view plain = PlainSortName(text, buffer);
    if (plain.data() == text.data()) {
        cleaned.reset();
        key = text;
    } else {
        cleaned = std::make_unique<std::string>(std::move(buffer));
        key = *cleaned;
    }
}

bool CBrowseEntryList::Order::operator()(const Item& a, const Item& b) const {
    if (IsColumnMode(mode)) {
        const uint32_t column = mode % 100;
        const int sign = (column == 0 ? Sign(CompareAsciiNoCase(a.key, b.key), 0)
                                      : CompareNumbers(column, *a.entry, *b.entry)) *
                         Direction(mode);
        if (sign != 0) return sign < 0;
    }
    return a.seq < b.seq;
}

CBrowseEntryList::CBrowseEntryList() : m_items(Order{0, false}) {}

CBrowseEntryList::~CBrowseEntryList() = default;

uint32_t CBrowseEntryList::ModeAfterClick(uint32_t mode, int column) {
    const uint32_t c = static_cast<uint32_t>(column);
    return mode < 100 && mode % 100 == c ? c + 100 : c;
}

int64_t CBrowseEntryList::NextSeq() {
    ++m_seq;
    // In an unknown mode no key stops the walk: the newest entry goes first.
    return IsColumnMode(m_mode) ? m_seq : -m_seq;
}

bool CBrowseEntryList::Add(std::unique_ptr<BrowseEntry> entry) {
    if (!entry) return false;
    if (m_items.size() >= kMaxEntries) {
        ++m_dropped;
        return false;
    }
    // The set keeps the order it was built with: a changed order re-sorts first.
    if (!SameOrder(m_items.key_comp(), Order{m_mode, m_fullPaths})) Resort();
    entry->selected = false;
    m_totalKb += entry->available / 1024;
    Item item{std::move(entry), NextSeq(), {}, nullptr};
    item.SetKey(m_fullPaths);
    m_items.insert(std::move(item));
    return true;
}

void CBrowseEntryList::Resort() {
    Items sorted(Order{m_mode, m_fullPaths});
    m_totalKb = 0;
    // Taken off in list order and inserted one by one, as arrivals are.
    while (!m_items.empty()) {
        auto node = m_items.extract(m_items.begin());
        m_totalKb += node.value().entry->available / 1024;
        node.value().seq = NextSeq();
        node.value().SetKey(m_fullPaths);
        sorted.insert(std::move(node));
    }
    m_items.swap(sorted);
}

void CBrowseEntryList::Clear() {
    m_display.clear();
    m_items.clear();
    m_totalKb = 0;
    m_seq = 0;
    m_dropped = 0;
}

void CBrowseEntryList::RebuildDisplay() {
    m_display.clear();
    m_display.reserve(std::min(m_items.size(), kMaxShown));
    for (const Item& item : m_items) {
        if (m_display.size() == kMaxShown) break;
        m_display.push_back(item.entry.get());
    }
}

std::vector<const BrowseEntry*> CBrowseEntryList::InOrder() const {
    std::vector<const BrowseEntry*> out;
    out.reserve(m_items.size());
    for (const Item& item : m_items) out.push_back(item.entry.get());
    return out;
}
