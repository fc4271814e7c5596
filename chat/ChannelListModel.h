#pragma once
// What the channel list window computes, without the window: the entries of one network's list
// in sort order, the filtered view over them, the texts of the status strip, the channel name a
// typed text stands for, and the favourites kept in the settings.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class CSettingsStore;

struct ChannelListEntry {
    std::string displayName;  // what the list shows of the name
    std::string channelName;  // the full name as the network sent it
    uint32_t users = 0;
    uint32_t limit = 0;  // 0: none known
    std::string topic;
};

// At most 60 bytes of the name (cut on a character boundary), every byte of 32 or below a blank,
// shown from the first byte that is not one; all blanks stay as they are.
std::string ChannelDisplayName(std::string_view channel);

// The sort modes: a column number (ascending names, descending users, ascending topics) or
// 100 plus it for the reverse; any other mode puts each new entry first.
enum ChannelSortMode : int {
    kSortByName = 0,
    kSortByUsers = 1,
    kSortByTopic = 2,
    kSortReversed = 100,
};
// The mode after a click on column 0, 1 or 2: a second click on the sorted column reverses it.
int NextChannelSortMode(int mode, int column);

// One network's channel list: unique names, kept in sort order. New entries go before the ones
// that sort equal to them.
class CChannelListModel {
  public:
    // Listings from the networks are capped, so that a flood cannot grow the window without end.
    static constexpr size_t kMaxEntries = 65536;
    // The view shows at most this many of the entries that pass the filter.
    static constexpr size_t kMaxVisible = 32000;
    // Names past this can't be joined; topics are cut to it (bytes), so that the cap bounds the
    // memory too (a server packet may hold 64 KB).
    static constexpr size_t kMaxName = 255;
    static constexpr size_t kMaxTopic = 1023;

    explicit CChannelListModel(int sortMode = kSortByName);
    CChannelListModel(const CChannelListModel&) = delete;
    CChannelListModel& operator=(const CChannelListModel&) = delete;

    // False, changing nothing, for a name that is listed or too long and when the list is full.
    bool Add(std::string_view channel, uint32_t users, uint32_t limit, std::string_view topic);
    // Empties the list and the view.
    void Clear();
    size_t Size() const { return m_entries.size(); }

    int SortMode() const { return m_less.mode; }
    // Puts every entry, in the present order, into the order of the new mode.
    void SetSortMode(int mode);

    // The entries in order.
    template <class F>
    void ForEach(F&& fn) const {
        for (const ChannelListEntry& e : m_entries) fn(e);
    }

    // Rebuilds the view: with a filter text, the entries whose name (with topics, whose name or
    // topic) holds it, ASCII letters folded; without one, every entry. The walk stops at
    // kMaxVisible shown entries.
    void ApplyFilter(std::string_view filter, bool matchTopics);
    size_t VisibleCount() const { return m_view.size(); }
    // The entries the last filter walked.
    size_t TotalCount() const { return m_total; }
    // A shown entry; null past the end. Valid until the next Clear.
    const ChannelListEntry* Visible(size_t row) const;
    // The row of a shown entry.
    std::optional<size_t> RowOf(const ChannelListEntry* entry) const;

  private:
    struct Less {
        int mode;
        bool operator()(const ChannelListEntry& a, const ChannelListEntry& b) const;
    };
    using Entries = std::multiset<ChannelListEntry, Less>;

    Less m_less;
    Entries m_entries;
    // Views into the entries' own names; a node keeps its address when it is re-sorted.
    std::unordered_set<std::string_view> m_names;
    std::vector<const ChannelListEntry*> m_view;
    size_t m_total = 0;
};

// The status strip: nothing before the first fetch; the count ("N", or "shown / walked" when
// they differ) with "channels", or, while an OpenNap list is still arriving, inside "Fetching
// list... (" and " channels so far)".
std::string ChannelListStatusText(size_t visible, size_t total, bool fetched, bool complete,
                                  bool peerNetwork);

// A peer-network channel text has the host in its last 13 characters: "_" and 12 hexadecimal
// digits, which are put in upper case. Without them it cannot be joined (none). Other networks'
// names are joined as they stand, when not empty.
std::optional<std::string> JoinableChannelName(std::string_view name, bool peerNetwork);
// What the text typed in the filter line joins. On the peer network a trailing " a.b.c.d:port"
// (any one separator before the address) becomes the host suffix first.
std::optional<std::string> TypedChannelName(std::string_view text, bool peerNetwork);

// Favourite channels: plain names, one per key, packed from the first key; one family serves
// the peer network, another every OpenNap network.
constexpr size_t kMaxChannelFavorites = 32;
using ChannelFavorites = std::array<std::string, kMaxChannelFavorites>;  // empty: no favourite
std::string ChannelFavoriteKey(bool peerNetwork, size_t slot);
ChannelFavorites ReadChannelFavorites(const CSettingsStore& settings, bool peerNetwork);
// The name first, then the favourites in slot order, the first 32 of them; none when the name is
// a favourite already.
std::optional<std::vector<std::string>> FavoritesWithAdded(const ChannelFavorites& favorites,
                                                           std::string_view name);
// Every favourite but the name, in slot order.
std::vector<std::string> FavoritesWithout(const ChannelFavorites& favorites, std::string_view name);
// Writes the names from the first key on and removes the keys after them.
void WriteChannelFavorites(CSettingsStore& settings, bool peerNetwork,
                           const std::vector<std::string>& names);
