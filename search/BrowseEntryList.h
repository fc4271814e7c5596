#pragma once
// The entries of one browse window in their display order, the array of the rows shown and the
// total size. The list is an ordered set keyed by the sort mode's key and an arrival number, so
// an entry finds its place without a walk over the list: equal keys keep their arrival order,
// and in an unknown mode every new entry goes to the head.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "net/BrowseEntry.h"

class CBrowseEntryList {
  public:
    // The most rows the list view shows; later entries are kept and counted.
    static constexpr size_t kMaxShown = 16380;
    // Entries kept at most: one user's list cannot fill the memory. Later ones are counted and
    // dropped, so no row shown goes.
    static constexpr size_t kMaxEntries = 100000;

    CBrowseEntryList();
    ~CBrowseEntryList();
    CBrowseEntryList(const CBrowseEntryList&) = delete;
    CBrowseEntryList& operator=(const CBrowseEntryList&) = delete;

    // 0..4: a column in its first order (the name ascending, the numbers descending); 100..104
    // the same column reversed. Changing the mode or the full-paths switch re-orders nothing by
    // itself: the caller calls Resort.
    void SetSortMode(uint32_t mode) { m_mode = mode; }
    uint32_t SortMode() const { return m_mode; }
    void SetShowFullPaths(bool on) { m_fullPaths = on; }
    bool ShowFullPaths() const { return m_fullPaths; }
    // The mode after a click on a column's header: the column's first order, or its reverse
    // when the list is already in the first order of that column.
    static uint32_t ModeAfterClick(uint32_t mode, int column);

    // Takes the entry: its selection cleared, its whole kilobytes added to the total. Past
    // kMaxEntries it is dropped; false then.
    bool Add(std::unique_ptr<BrowseEntry> entry);
    // Takes every entry off and inserts it again, in list order, under the current mode.
    void Resort();
    // Frees every entry; the shown rows and the total go with them.
    void Clear();
    // The shown rows again from the list's first kMaxShown entries.
    void RebuildDisplay();

    const std::vector<BrowseEntry*>& Display() const { return m_display; }
    size_t Count() const { return m_items.size(); }
    // The entries the limit dropped since the list was last emptied.
    size_t DroppedCount() const { return m_dropped; }
    uint64_t TotalKilobytes() const { return m_totalKb; }
    // Every entry in list order.
    std::vector<const BrowseEntry*> InOrder() const;

  private:
    struct Item {
        std::unique_ptr<BrowseEntry> entry;
        int64_t seq;
        // What the name orders compare: the name or path, or for an incomplete-file name its
        // plain form, kept in cleaned.
        std::string_view key;
        std::unique_ptr<std::string> cleaned;
        void SetKey(bool fullPaths);
    };
    struct Order {
        uint32_t mode;
        bool fullPaths;
        bool operator()(const Item& a, const Item& b) const;
    };
    using Items = std::set<Item, Order>;
    // True when the two give every list the same order.
    static bool SameOrder(const Order& a, const Order& b);

    // Where in arrival order an entry inserted now stands among equal keys.
    int64_t NextSeq();

    uint32_t m_mode = 0;
    bool m_fullPaths = false;
    Items m_items;
    int64_t m_seq = 0;
    uint64_t m_totalKb = 0;
    size_t m_dropped = 0;
    std::vector<BrowseEntry*> m_display;
};
