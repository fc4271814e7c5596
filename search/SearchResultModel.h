#pragma once
// The results of one search window: results joined into groups (one per content hash and size),
// the availability counters and classes, the sort orders, and the row table the list shows.
// The group list is an ordered sequence with an index on hash and size, so that neither
// joining nor insertion walks all groups.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ContentHash.h"
#include "net/SearchResult.h"

// Ping values of a source.
inline constexpr uint16_t kPingNotPinged = 0;
inline constexpr uint16_t kPingLost = 0x8000;
inline constexpr uint16_t kPingWaiting = 0xffff;
// Highest value that is a reply time (milliseconds + 1).
inline constexpr uint16_t kPingMaxReply = 65279;

// Availability values: 9000 or less is a queue of 9000 - value, 9001 says nothing, 9002 and
// above are value - 9001 free slots.
inline constexpr uint32_t kAvailabilityUnknown = 9001;
inline constexpr uint32_t kBestQueueEmpty = 9999;

// One user's offer of a group's file.
struct SearchResultSource {
    std::string path;
    uint32_t availableSize = 0;
    uint16_t bitrate = 0;
    uint32_t frequency = 0;
    uint32_t duration = 0;
    std::string network;
    std::string user;
    uint16_t connectionClass = 0;
    uint32_t address = 0;  // network byte order
    uint16_t ping = kPingNotPinged;
    std::string availabilityText;  // empty when the network sent none
    bool selected = false;
    uint32_t availabilityValue = kAvailabilityUnknown;

    std::string_view Name() const { return NameOfPath(path); }
};

// The six counters of a group, in their order.
enum SourceCounter : size_t {
    kFreeSlotSlow = 0,
    kFreeSlotFast = 1,
    kOtherSlow = 2,
    kOtherFast = 3,
    kNoSlotSlow = 4,
    kNoSlotFast = 5,
};

struct SearchResultGroup {
    static constexpr uint32_t kExpanded = 0x80;

    ContentHash hash{};
    uint32_t size = 0;
    std::vector<std::unique_ptr<SearchResultSource>> sources;  // display order
    uint32_t flags = 0;
    bool selected = false;  // the collapsed row was selected
    std::array<uint32_t, 6> counters{};
    uint32_t availabilityClass = 0;  // 0..3
    std::array<uint32_t, 4> bestQueues{kBestQueueEmpty, kBestQueueEmpty, kBestQueueEmpty,
                                       kBestQueueEmpty};
    // The sources' addresses, ascending: the two-per-address rule without a walk.
    std::vector<uint32_t> addresses;

    bool Expanded() const { return (flags & kExpanded) != 0; }
    // The sum of the counters: every source counts once.
    uint32_t Total() const;
};

// The group's ping for sorting and display: the average of its reply times below 2000, else
// 2000 when a source has a longer time or was lost, else 0.
uint16_t GetGroupPing(const SearchResultGroup& group);

enum class SearchRowKind : uint8_t {
    kSingle = 0,     // a group of one source
    kCollapsed = 1,  // a collapsed group of several; the source is its first
    kFirst = 3,      // first source of an expanded group
    kMiddle = 4,
    kLast = 5,  // last source of an expanded group
};

struct SearchResultRow {
    SearchRowKind kind;
    SearchResultGroup* group;
    SearchResultSource* source;
};

struct SearchGroupNode;

class CSearchResultModel {
  public:
    static constexpr size_t kMaxRows = 16380;
    // Results kept at most: one network cannot fill the memory. At the limit the oldest result
    // that is alone in its group makes room; with none such a new result is dropped.
    static constexpr uint32_t kMaxResults = 100000;

    CSearchResultModel();
    ~CSearchResultModel();
    CSearchResultModel(const CSearchResultModel&) = delete;
    CSearchResultModel& operator=(const CSearchResultModel&) = delete;

    // What a started search fixes for the results that follow.
    void BeginSearch(uint32_t hashSearchSize, uint32_t usedFileTypeFilter, bool newGroupsCollapsed);

    // The order and its switches. Changing them re-orders nothing by itself: the caller calls
    // Resort when the order it shows must follow (mode, available-on-top, full paths in modes
    // 0 and 100, a ping in modes 7 and 107).
    void SetSortMode(uint32_t mode) { m_sortMode = mode; }
    uint32_t SortMode() const { return m_sortMode; }
    void SetAvailableOnTop(bool on) { m_availableOnTop = on; }
    bool AvailableOnTop() const { return m_availableOnTop; }
    void SetStatusSort(bool on) { m_statusSort = on; }
    bool StatusSort() const { return m_statusSort; }
    void SetShowFullPaths(bool on) { m_showFullPaths = on; }
    bool ShowFullPaths() const { return m_showFullPaths; }
    // With ping mode on, new sources wait to be pinged (or take the ping of a source at their
    // address).
    void SetPingMode(bool on) { m_pingMode = on; }
    bool PingMode() const { return m_pingMode; }

    // Takes the result; false when it was dropped (hash-search size, file-type filter, a third
    // source at one address, the limit with no single result to make room) or null.
    bool AddResult(std::unique_ptr<SearchResult> result);

    // Re-inserts every source and group in the current order, then rebuilds the rows and clears
    // the dirty flag. The selection rides on the records: SaveSelection before, RestoreSelection
    // after.
    void Resort();
    // The row table from the groups in list order; the rows then show every result, so the
    // dirty flag clears.
    void RebuildRows();
    // rowSelected(row) for every row of the current table.
    void SaveSelection(const std::function<bool(size_t row)>& rowSelected);
    // The rows to select after a rebuild, ascending.
    std::vector<size_t> RestoreSelection() const;
    // The per-second refresh: when dirty, save the selection, rebuild, and hand back the rows to
    // select (dirty flag cleared); otherwise false.
    bool RefreshRows(const std::function<bool(size_t row)>& rowSelected,
                     std::vector<size_t>& selectedRows);

    // The marks follow an expansion change: expanding gives every source the group's mark and
    // clears the group's; collapsing marks the group when any source was marked and clears the
    // sources'. The caller saves the selection before and rebuilds and restores after.
    static void ExpandGroup(SearchResultGroup& group);
    static void CollapseGroup(SearchResultGroup& group);

    // Frees every group and source; rows, result count, dirty flag and ping mode reset.
    void Clear();

    const std::vector<SearchResultRow>& Rows() const { return m_rows; }
    // The results kept; the ones the limit dropped, old or new.
    uint32_t ResultCount() const { return m_resultCount; }
    uint32_t DroppedCount() const { return m_droppedCount; }
    bool Dirty() const { return m_dirty; }
    size_t GroupCount() const;
    // The groups in list order.
    std::vector<SearchResultGroup*> Groups() const;
    void ForEachGroup(const std::function<void(SearchResultGroup&)>& fn) const;
    void ForEachSource(
        const std::function<void(SearchResultGroup&, SearchResultSource&)>& fn) const;
    // The same walk, ended by the first call of fn that returns false.
    void ForEachSourceWhile(
        const std::function<bool(SearchResultGroup&, SearchResultSource&)>& fn) const;

  private:
    using Node = SearchGroupNode;
    struct AddressEntry {
        Node* node;
        SearchResultSource* source;
    };
    struct HashKey {
        ContentHash hash;
        uint32_t size;
        bool operator==(const HashKey& o) const;
    };
    struct HashKeyHash {
        size_t operator()(const HashKey& k) const;
    };
    // A group made for a result, in arrival order; stale once the node holds another group.
    struct Arrival {
        Node* node;
        uint64_t serial;
    };

    void InsertSource(SearchResultGroup& group, std::unique_ptr<SearchResultSource> source);
    void InsertGroup(Node* node);
    void RemoveGroup(Node* node);
    size_t GroupInsertPosition(const SearchResultGroup& group) const;
    uint16_t PingOfAddress(uint32_t address) const;
    void IndexAddress(Node* node, SearchResultSource* source);
    Node* NewNode();
    // Takes the oldest group of one source other than keep off the list; false when none.
    bool DropOldestSingle(const Node* keep);
    // Nodes taken off the list are reused once no row points into them any more.
    void ReuseRetired();
    void InOrder(const std::function<bool(Node*)>& fn) const;

    uint32_t m_sortMode = 0;
    bool m_availableOnTop = false;
    bool m_statusSort = false;
    bool m_showFullPaths = false;
    bool m_pingMode = false;
    uint32_t m_hashSearchSize = 0;
    uint32_t m_usedFileTypeFilter = 0;
    bool m_newGroupsCollapsed = true;

    // The groups live in m_nodes (stable addresses); m_root orders them.
    std::deque<Node> m_nodes;
    Node* m_root = nullptr;
    uint32_t m_priorityState = 0x9e3779b9u;
    std::unordered_map<HashKey, Node*, HashKeyHash> m_byHash;
    // Every source at an address, for the ping a new source copies; kept only while ping mode
    // is on.
    std::unordered_map<uint32_t, std::vector<AddressEntry>> m_byAddress;
    bool m_addressIndexBuilt = false;
    std::vector<SearchResultRow> m_rows;
    uint32_t m_resultCount = 0;
    uint32_t m_droppedCount = 0;
    uint64_t m_nextSerial = 0;
    std::deque<Arrival> m_arrivals;
    std::vector<Node*> m_retired;
    std::vector<Node*> m_freeNodes;
    bool m_dirty = false;
};
