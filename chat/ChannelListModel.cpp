/*
 * Keeps channels in sort order, picks the rows to show, and turns channel names into their
 * displayed, joinable and saved forms. Add and SetSortMode touch only the entries; ApplyFilter
 * must run afterwards to rebuild the view, a row table of pointers into those entries that Visible
 * and RowOf read. Favorites take a separate path without shared state: read into slots, changed as
 * a packed list, then written back over the whole slot range.
 */
#include "chat/ChannelListModel.h"

#include <algorithm>
#include <cstdio>

#include "core/Codepage.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/NetText.h"
#include "net/Network.h"

namespace {

constexpr size_t kDisplayBytes = 60;
// Topics sort by their beginning only.
constexpr size_t kTopicSortBytes = 20;
constexpr size_t kHostSuffix = 13;  // "_" and 12 hexadecimal digits
// The address of a typed "name a.b.c.d:port" starts after the name's first characters.
constexpr size_t kFirstAddressIndex = 4;

constexpr int kTextChannels = 504;
constexpr int kTextFetching = 505;
constexpr int kTextSoFar = 506;

// needle already in lower case.
bool ContainsNoCase(std::string_view text, std::string_view needle) {
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                       [](char t, char n) { return AsciiLower(t) == n; }) != text.end();
}

// Topics alike in these first bytes count as equal, so their order comes from the insertion order
// alone.
int CompareTopics(const std::string& a, const std::string& b) {
    return CompareAsciiNoCase(CutText(a, kTopicSortBytes), CutText(b, kTopicSortBytes));
}

bool HasHostSuffix(std::string_view name) {
    // At least one character must stand before the suffix: the 13 characters "_0A0000011A2B" alone
    // are refused, "x_0A0000011A2B" passes.
    if (name.size() <= kHostSuffix || name[name.size() - kHostSuffix] != '_') return false;
    for (size_t i = name.size() - kHostSuffix + 1; i < name.size(); ++i)
        if (HexDigitValue(name[i]) < 0) return false;
    return true;
}

bool IsDigitOrDot(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// "name a.b.c.d:port" with the separator and the address replaced by the host suffix; the text
// unchanged when it does not end so.
std::string WithTypedAddress(std::string_view text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon < kFirstAddressIndex) return std::string(text);
    uint16_t port = 0;
    if (!ParsePort(text.substr(colon + 1), port)) return std::string(text);
    size_t start = colon;
    while (start > kFirstAddressIndex && IsDigitOrDot(text[start - 1])) --start;
    uint32_t ipNet = 0;
    if (!ParseDottedIPv4(text.substr(start, colon - start), ipNet) || ipNet == 0)
        return std::string(text);
    return std::string(text.substr(0, start - 1)) + FormatChannelHost(ipNet, port);
}

}  // namespace

// The cut comes before the trimming, so leading blanks use up part of the 60 bytes. A name of
// nothing but blanks and control bytes comes back as blanks, not empty.
std::string ChannelDisplayName(std::string_view channel) {
    std::string shown = CutText(channel, kDisplayBytes);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) <= 32) c = ' ';
    const size_t first = shown.find_first_not_of(' ');
    return first == std::string::npos ? shown : shown.substr(first);
}

// Choosing the current column reverses it; choosing it again, or another column, gives the plain
// order, as the reversed mode never equals the column.
int NextChannelSortMode(int mode, int column) {
    return mode == column ? column + kSortReversed : column;
}

// A strict order, as the sorted container requires: equal entries are not less either way. The
// reversed modes therefore swap the comparison instead of negating it, which would put equals
// before each other. Plain user order is largest first.
bool CChannelListModel::Less::operator()(const ChannelListEntry& a,
                                         const ChannelListEntry& b) const {
    switch (mode) {
        case kSortByName:
            return CompareAsciiNoCase(a.displayName, b.displayName) < 0;
        case kSortByUsers:
            return a.users > b.users;
        case kSortByTopic:
            return CompareTopics(a.topic, b.topic) < 0;
        case kSortReversed + kSortByName:
            return CompareAsciiNoCase(a.displayName, b.displayName) > 0;
        case kSortReversed + kSortByUsers:
            return a.users < b.users;
        case kSortReversed + kSortByTopic:
            return CompareTopics(a.topic, b.topic) > 0;
        default:
            // Every entry sorts equal: each new one goes first.
            return false;
    }
}

CChannelListModel::CChannelListModel(int sortMode) : m_less{sortMode}, m_entries(m_less) {}

bool CChannelListModel::Add(std::string_view channel, uint32_t users, uint32_t limit,
                            std::string_view topic) {
    // A name already listed is refused, so its stored user count and topic stay as they were first
    // added.
    if (m_entries.size() >= kMaxEntries || channel.size() > kMaxName || m_names.count(channel))
        return false;
    ChannelListEntry entry{ChannelDisplayName(channel), std::string(channel), users, limit,
                           CutText(topic, kMaxTopic)};
    // Before the first entry that does not sort before it: before its equals.
    const auto at = m_entries.insert(m_entries.lower_bound(entry), std::move(entry));
    // Taken from the stored entry, as the argument's text belongs to the caller.
    m_names.insert(at->channelName);
    return true;
}

void CChannelListModel::Clear() {
    // The view goes first because it points into the entries.
    m_view.clear();
    m_total = 0;
    m_names.clear();
    m_entries.clear();
}

// Moves the nodes instead of copying, so entry addresses, and with them the view's pointers,
// outlive the sort; the rows keep their old order until ApplyFilter. Equal entries swap places: A
// then B, taken from the front and each put before its equals, end as B, A.
void CChannelListModel::SetSortMode(int mode) {
    m_less = Less{mode};
    Entries sorted(m_less);
    while (!m_entries.empty()) {
        auto node = m_entries.extract(m_entries.begin());
        const auto at = sorted.lower_bound(node.value());
        sorted.insert(at, std::move(node));
    }
    // The swap exchanges the comparators too, so m_entries goes on sorting by the new mode.
    m_entries.swap(sorted);
}

void CChannelListModel::ApplyFilter(std::string_view filter, bool matchTopics) {
    m_view.clear();
    m_total = 0;
    std::string needle(filter);
    for (char& c : needle) c = AsciiLower(c);
    for (const ChannelListEntry& e : m_entries) {
        // Stops counting as well: with no filter and more than kMaxVisible entries, view and total
        // both end at kMaxVisible.
        if (m_view.size() >= kMaxVisible) break;
        ++m_total;
        // The empty needle needs its own test, since a search in an empty text returns its end,
        // which reads as no match. The full channel name is searched, so the host suffix can match
        // too.
        if (needle.empty() || ContainsNoCase(e.channelName, needle) ||
            (matchTopics && ContainsNoCase(e.topic, needle)))
            m_view.push_back(&e);
    }
}

const ChannelListEntry* CChannelListModel::Visible(size_t row) const {
    return row < m_view.size() ? m_view[row] : nullptr;
}

// Compares addresses, so an entry the filter left out has no row.
std::optional<size_t> CChannelListModel::RowOf(const ChannelListEntry* entry) const {
    if (!entry) return std::nullopt;
    for (size_t row = 0; row < m_view.size(); ++row)
        if (m_view[row] == entry) return row;
    return std::nullopt;
}

std::string ChannelListStatusText(size_t visible, size_t total, bool fetched, bool complete,
                                  bool peerNetwork) {
    if (!fetched) return {};
    std::string count = std::to_string(visible);
    if (visible != total) count += " / " + std::to_string(total);
    // On the peer network the count is shown as final even while complete is false.
    if (complete || peerNetwork) return count + " " + LangText(kTextChannels);
    return LangText(kTextFetching) + count + LangText(kTextSoFar);
}

std::optional<std::string> JoinableChannelName(std::string_view name, bool peerNetwork) {
    if (!peerNetwork) {
        if (name.empty()) return std::nullopt;
        return std::string(name);
    }
    if (!HasHostSuffix(name)) return std::nullopt;
    std::string joined(name);
    // Only the suffix is raised to upper case ("_0a" becomes "_0A"); the name before it keeps its
    // case.
    for (size_t i = joined.size() - kHostSuffix; i < joined.size(); ++i)
        if (joined[i] >= 'a' && joined[i] <= 'f') joined[i] = static_cast<char>(joined[i] - 32);
    return joined;
}

// Text without a typed address passes through unchanged, so a full name with its suffix is
// accepted as well.
std::optional<std::string> TypedChannelName(std::string_view text, bool peerNetwork) {
    if (!peerNetwork) return JoinableChannelName(text, false);
    return JoinableChannelName(WithTypedAddress(text), true);
}

// The slot is written in hexadecimal, slot 10 as "0A". These are the stored settings' names, so
// changing the format would orphan saved favorites.
std::string ChannelFavoriteKey(bool peerNetwork, size_t slot) {
    char key[48];
    std::snprintf(key, sizeof key,
                  peerNetwork ? "CHANNEL_FAVORITES_ZOLP_%.2X" : "CHANNEL_FAVORITES_OPENNAP_%.2X",
                  static_cast<unsigned>(slot));
    return key;
}

// A slot without a setting stays an empty string, which the functions below skip.
ChannelFavorites ReadChannelFavorites(const CSettingsStore& settings, bool peerNetwork) {
    ChannelFavorites favorites;
    for (size_t slot = 0; slot < kMaxChannelFavorites; ++slot)
        if (const char* name = settings.GetString(ChannelFavoriteKey(peerNetwork, slot), nullptr))
            favorites[slot] = name;
    return favorites;
}

std::optional<std::vector<std::string>> FavoritesWithAdded(const ChannelFavorites& favorites,
                                                           std::string_view name) {
    std::vector<std::string> names{std::string(name)};
    for (const std::string& f : favorites) {
        if (f == name) return std::nullopt;
        // The new name takes the first place, so a full list loses its last one. The loop still
        // runs to the end, to find a duplicate in any slot.
        if (!f.empty() && names.size() < kMaxChannelFavorites) names.push_back(f);
    }
    return names;
}

std::vector<std::string> FavoritesWithout(const ChannelFavorites& favorites,
                                          std::string_view name) {
    std::vector<std::string> names;
    for (const std::string& f : favorites)
        if (!f.empty() && f != name) names.push_back(f);
    return names;
}

void WriteChannelFavorites(CSettingsStore& settings, bool peerNetwork,
                           const std::vector<std::string>& names) {
    for (size_t slot = 0; slot < kMaxChannelFavorites; ++slot) {
        const std::string key = ChannelFavoriteKey(peerNetwork, slot);
        if (slot < names.size()) {
            settings.SetString(key, names[slot]);
        } else {
            // Clears the slots behind a list that got shorter; otherwise removed names would
            // return at the next read.
            settings.Remove(key);
        }
    }
}
