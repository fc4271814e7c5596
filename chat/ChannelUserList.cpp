/*
 * Holds the rows of a joined channel's window in display order and looks members up by name. Add
 * places a member by binary search under the current sort mode, so the rows must already be sorted
 * that way: SetSortMode only stores the mode, and Sort has to follow it before the next Add.
 * Remove hands the row over to the departed list, which FindClicked searches after the rows.
 */
#include "chat/ChannelUserList.h"

#include <algorithm>

#include "core/Util.h"
#include "net/Network.h"

namespace {

// Compared before the mode is looked at, so a reversed column still shows operators first, then
// voiced members. A member with both flags counts as an operator.
int Group(const ChannelMember& m) {
    return m.op ? 0 : m.voice ? 1 : 2;
}

// Strict order of two members under a mode; equal keys keep their order (stable sort).
bool Before(const ChannelMember& a, const ChannelMember& b, int mode) {
    if (Group(a) != Group(b)) return Group(a) < Group(b);
    switch (mode) {
        case 1:
            return a.sharedFiles > b.sharedFiles;
        case 2:
            return a.connectionClass > b.connectionClass;
        case 100:
            return CompareAsciiNoCase(a.name, b.name) > 0;
        case 101:
            return a.sharedFiles < b.sharedFiles;
        case 102:
            return a.connectionClass < b.connectionClass;
        default:
            return CompareAsciiNoCase(a.name, b.name) < 0;
    }
}

constexpr std::string_view kShortSuffix = "_00000";

template <class Rows>
const ChannelMember* FindIn(const Rows& rows, std::string_view network, std::string_view name) {
    for (const auto& m : rows)
        if (SameUser(network, network, m->name, name)) return m.get();
    // Tried only after the whole list failed under the name as given, so a direct match further
    // down wins over a suffixed one above it.
    const std::string suffixed = std::string(name) + std::string(kShortSuffix);
    for (const auto& m : rows)
        if (SameUser(network, network, m->name, suffixed)) return m.get();
    return nullptr;
}

}  // namespace

bool CChannelUserList::Add(ChannelMember member) {
    // Tested before the insertion: with 1000 rows one more still goes in, and 1001 is the most the
    // list reaches.
    if (m_rows.size() > kListLimit) return false;
    // Behind every row it does not sort before: as appending and sorting again would place it.
    auto at = std::upper_bound(m_rows.begin(), m_rows.end(), member,
                               [mode = m_sortMode](const ChannelMember& m, const auto& row) {
                                   return Before(m, *row, mode);
                               });
    m_rows.insert(at, std::make_unique<ChannelMember>(std::move(member)));
    return true;
}

bool CChannelUserList::Remove(std::string_view name, uint32_t address, uint16_t port) {
    auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const auto& m) {
        return m->name == name && m->address == address && m->port == port;
    });
    if (it == m_rows.end()) return false;
    // A list of 251 is cut to 250 first, so it never holds more than 251 after the insertion.
    if (m_departed.size() > kDepartedKept) m_departed.resize(kDepartedKept);
    m_departed.insert(m_departed.begin(), std::move(*it));
    // The slot is empty once its pointer has moved; the member itself keeps its address.
    m_rows.erase(it);
    return true;
}

void CChannelUserList::Clear() {
    m_rows.clear();
    m_departed.clear();
}

void CChannelUserList::SetSortMode(int mode) {
    const bool known = (mode >= 0 && mode <= 2) || (mode >= kReversed && mode <= kReversed + 2);
    m_sortMode = known ? mode : 0;
}

void CChannelUserList::ClickColumn(int column) {
    if (column < 0 || column > 2) return;
    // Mode 1 clicked on column 1 gives 101; the next click finds 101 unequal to 1 and goes back to
    // 1.
    m_sortMode = m_sortMode == column ? column + kReversed : column;
    Sort();
}

void CChannelUserList::Sort() {
    std::stable_sort(
        m_rows.begin(), m_rows.end(),
        [mode = m_sortMode](const auto& a, const auto& b) { return Before(*a, *b, mode); });
}

int CChannelUserList::RowOfName(std::string_view name) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->name == name) return static_cast<int>(i);
    return -1;
}

const ChannelMember* CChannelUserList::FindClicked(std::string_view network,
                                                   std::string_view name) const {
    if (const ChannelMember* m = FindIn(m_rows, network, name)) return m;
    return FindIn(m_departed, network, name);
}

bool CChannelUserList::HasUser(std::string_view windowNetwork, std::string_view network,
                               std::string_view user) const {
    return std::any_of(m_rows.begin(), m_rows.end(), [&](const auto& m) {
        return SameUser(windowNetwork, network, user, m->name);
    });
}

std::string CChannelUserList::ShownName(const ChannelMember& m) {
    if (m.op) return "@" + m.name;
    if (m.voice) return "+" + m.name;
    // A plain member called "@bob" shows as "_@bob".
    if (m.name.starts_with('@') || m.name.starts_with('+')) return "_" + m.name;
    return m.name;
}

std::string CChannelUserList::NetworkText(const ChannelMember& m, std::string_view windowNetwork) {
    if (IsPeerNetUser(windowNetwork)) return FormatUserAddress(m.address, m.port);
    return std::string(windowNetwork);
}
