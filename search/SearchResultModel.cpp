/*
 * Gathers results with the same content hash and size into groups and keeps groups and sources in
 * the current sort order as they arrive. AddResult finds or makes the group, takes it out of the
 * tree, adds the source and inserts it again, because its place depends on keys that the source
 * changes. m_byHash, m_byAddress and m_arrivals point to nodes from outside the tree. The rows are
 * a flat picture of the tree that may lag behind it: m_dirty marks the lag, and a dropped node is
 * kept until RebuildRows has let go of the old rows.
 */
#include "search/SearchResultModel.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/IncompleteName.h"
#include "core/Util.h"
#include "search/SearchFilters.h"

// The group list is an implicit treap: a balanced sequence whose nodes know their subtree's
// size, so a group's position and the insertion point are found in logarithmic time. In every
// order but two, the list stays sorted by the mode's key, so the first group that stops a new
// one is found by one descent. Modes 6 and 106 with available-on-top off mix single groups and
// groups of several sources under two different tests; there the subtree minima and maxima of
// the two keys lead the descent instead.
struct SearchGroupNode {
    SearchResultGroup group;
    SearchGroupNode* left = nullptr;
    SearchGroupNode* right = nullptr;
    // Lets Rank climb to the root. Pull sets it in a node's children; whoever installs a new root
    // clears it there.
    SearchGroupNode* parent = nullptr;
    // The larger priority stands nearer the root; as the values are random, the tree stays shallow
    // whatever order groups arrive in.
    uint32_t priority = 0;
    uint32_t count = 1;
    // False while the group is out of the tree, either being changed or dropped; its rank has no
    // meaning then.
    bool inList = false;
    // Nodes are used again for later groups, so an arrival entry whose serial differs speaks of a
    // group that is gone.
    uint64_t serial = 0;  // which group of the node's life this is
    // Own keys and subtree aggregates of modes 6 and 106.
    int64_t singleClass = 0;   // a single group's first class, else "never lower"
    int64_t multiOrClass = 0;  // a single group's first class, else "always higher"
    int64_t weight = 0;        // speed weight
    // These four cover the node and both its subtrees, so one look tells whether a subtree can
    // hold a stopper.
    int64_t minSingleClass = 0;
    int64_t maxMultiOrClass = 0;
    int64_t minWeight = 0;
    int64_t maxWeight = 0;
};

namespace {

using Node = SearchGroupNode;

// Both marks have the same value and differ in the test: the largest number is never below a class
// and always above one.
constexpr int64_t kNever = INT64_MAX;
constexpr int64_t kAlways = INT64_MAX;
constexpr uint32_t kFastClass = 7;
constexpr std::string_view kPeerNetworkWord = "Tulgo";

// A fast source counts as ten slow ones, whatever its slots: two fast and three slow give 23.
uint32_t SpeedWeight(const SearchResultGroup& g) {
    const auto& c = g.counters;
    return 10 * (c[kFreeSlotFast] + c[kOtherFast] + c[kNoSlotFast]) +
           (c[kFreeSlotSlow] + c[kOtherSlow] + c[kNoSlotSlow]);
}

// A fast source adds 10000 with a free slot, 3400 when its state is unknown and 3 without a slot;
// a slow one adds 1000, 340 or 1. One fast free slot thus outweighs two fast unknowns (6800) but
// not three (10200).
uint32_t StatusWeight(const SearchResultGroup& g) {
    const auto& c = g.counters;
    return 1000 * (c[kFreeSlotSlow] + 10 * c[kFreeSlotFast]) +
           340 * (c[kOtherSlow] + 10 * c[kOtherFast]) + 3 * c[kNoSlotFast] + c[kNoSlotSlow];
}

bool IsSingle(const SearchResultGroup& g) {
    return g.sources.size() == 1;
}

// The group must have a source. Pull and the sort tests come through here, so a new group gets its
// source before it enters the tree.
const SearchResultSource& First(const SearchResultGroup& g) {
    return *g.sources.front();
}

// Without a value a source sorts as the slowest, not ahead of the fastest host.
uint32_t SortPing(uint16_t ping) {
    return ping == 0 ? 0xffff : ping;
}

// The name a source sorts by: its name or path, an incomplete-file name turned back into the
// plain one.
std::string_view CleanedName(const SearchResultSource& s, bool fullPaths, std::string& buffer) {
    return PlainSortName(fullPaths ? std::string_view(s.path) : s.Name(), buffer);
}

int CompareNames(const SearchResultSource& a, const SearchResultSource& b, bool fullPaths) {
    // Two buffers, because both names must be readable at once and either may lie in its buffer.
    std::string bufA, bufB;
    return CompareAsciiNoCase(CleanedName(a, fullPaths, bufA), CleanedName(b, fullPaths, bufB));
}

template <typename T>
int ModelSign(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// The modes of the order table: columns 0..8 first order, 100..108 reversed.
bool IsTableMode(uint32_t mode) {
    return mode <= 8 || (mode >= 100 && mode <= 108);
}

// How an existing source (or group) compares with the new one where the new one goes before
// it: the columns whose first order is descending stop at the first smaller key, the name and
// ping columns at the first greater; the reversed modes the other way.
int StopSign(uint32_t mode) {
    // Mode 3 is descending and gives -1: the new source goes before the first lower bitrate. Mode
    // 103 gives 1, before the first higher one. Mode 0 gives 1 and mode 100 gives -1.
    const uint32_t column = mode % 100;
    const bool descending = column != 0 && column != 7;
    return descending != (mode >= 100) ? -1 : 1;
}

// The sign of a against b on the source key of a column (the availability text for 8).
int CompareSourceKeys(uint32_t column, const SearchResultSource& a, const SearchResultSource& b,
                      bool fullPaths) {
    switch (column) {
        case 0:
            return ModelSign(CompareNames(a, b, fullPaths), 0);
        case 1:
            return ModelSign(a.availableSize, b.availableSize);
        case 2:
            return ModelSign(a.duration, b.duration);
        case 3:
            return ModelSign(a.bitrate, b.bitrate);
        case 4:
            return ModelSign(a.frequency, b.frequency);
        case 5:
            return ModelSign(CompareAsciiNoCase(a.user, b.user), 0);
        case 6:
            return ModelSign(a.connectionClass, b.connectionClass);
        case 7:
            return ModelSign(SortPing(a.ping), SortPing(b.ping));
        default:
            return ModelSign(CompareAsciiNoCase(a.availabilityText, b.availabilityText), 0);
    }
}

// Looks at the beginning of the text, not at its number; an empty text ranks 2.
int StatusRank(std::string_view text) {
    if (text.starts_with("8") || text.starts_with("9000")) return 0;
    if (text.starts_with("9001")) return 1;
    return 2;
}

uint32_t Count(const Node* n) {
    return n ? n->count : 0;
}

// Works out a node's own keys and its subtree figures anew. The children must be right already,
// and it has to run after every change of left or right, or Rank and the descents go astray. The
// node's own parent is left alone.
void Pull(Node* n) {
    const SearchResultGroup& g = n->group;
    const int64_t firstClass = First(g).connectionClass;
    n->singleClass = IsSingle(g) ? firstClass : kNever;
    n->multiOrClass = IsSingle(g) ? firstClass : kAlways;
    n->weight = SpeedWeight(g);
    n->count = 1;
    n->minSingleClass = n->singleClass;
    n->maxMultiOrClass = n->multiOrClass;
    n->minWeight = n->maxWeight = n->weight;
    for (Node* child : {n->left, n->right}) {
        if (!child) continue;
        child->parent = n;
        n->count += child->count;
        n->minSingleClass = std::min(n->minSingleClass, child->minSingleClass);
        n->maxMultiOrClass = std::max(n->maxMultiOrClass, child->maxMultiOrClass);
        n->minWeight = std::min(n->minWeight, child->minWeight);
        n->maxWeight = std::max(n->maxWeight, child->maxWeight);
    }
}

// Joins two trees where everything in a stands before everything in b. The root with the larger
// priority stays on top, and only the nodes along the seam are pulled again. The returned root may
// still carry an old parent.
Node* Merge(Node* a, Node* b) {
    if (!a) return b;
    if (!b) return a;
    if (a->priority > b->priority) {
        a->right = Merge(a->right, b);
        Pull(a);
        return a;
    }
    b->left = Merge(a, b->left);
    Pull(b);
    return b;
}

// The first k nodes into a, the rest into b.
void Split(Node* t, uint32_t k, Node*& a, Node*& b) {
    if (!t) {
        a = b = nullptr;
        return;
    }
    if (Count(t->left) >= k) {
        // The subtree is passed by value and its link by reference, so the part behind the cut is
        // hung straight back under t.
        Split(t->left, k, a, t->left);
        Pull(t);
        b = t;
    } else {
        // The left subtree and t itself go to the front part, so fewer are left to find: with k =
        // 5 and three nodes on the left, one more is taken from the right.
        Split(t->right, k - Count(t->left) - 1, t->right, b);
        Pull(t);
        a = t;
    }
}

// Counts the groups ahead of n: its left subtree, and for each step up from a right child the
// parent and the parent's left subtree. Gives 0 for the first group, and needs n to be in the
// tree.
uint32_t Rank(const Node* n) {
    uint32_t rank = Count(n->left);
    for (; n->parent; n = n->parent)
        if (n == n->parent->right) rank += Count(n->parent->left) + 1;
    return rank;
}

// The position of the first node that stops the new group, in a list partitioned by `stops`.
template <typename Stops>
uint32_t FirstStopSorted(const Node* root, Stops stops) {
    // With no stopper found stays at the count, which appends. After a stopper the search goes on
    // to its left, where an earlier one may stand.
    uint32_t base = 0, found = Count(root);
    for (const Node* n = root; n;) {
        if (stops(n->group)) {
            found = base + Count(n->left);
            n = n->left;
        } else {
            base += Count(n->left) + 1;
            n = n->right;
        }
    }
    return found;
}

// The first node that stops it in any list: `has` tells whether a subtree holds a stopper.
template <typename Has, typename Stops>
uint32_t FirstStopAnywhere(const Node* root, Has has, Stops stops) {
    uint32_t base = 0;
    for (const Node* n = root; n && has(n);) {
        // The left subtree is tried first, then the node, then the right. Since has(n) held,
        // ruling out the first two leaves the stopper on the right. Both tests must therefore look
        // at the same key.
        if (n->left && has(n->left)) {
            n = n->left;
            continue;
        }
        if (stops(*n)) return base + Count(n->left);
        base += Count(n->left) + 1;
        n = n->right;
    }
    return Count(root);
}

}  // namespace

uint32_t SearchResultGroup::Total() const {
    uint32_t total = 0;
    for (uint32_t c : counters) total += c;
    return total;
}

uint16_t GetGroupPing(const SearchResultGroup& group) {
    // Averages the replies below 2000 ms; slower ones matter only if there are none, and then the
    // group shows 2000. Pings of 100, 200 and 2500 give 150. A ping of 0 or above kPingMaxReply
    // counts for nothing.
    uint32_t sum = 0, replies = 0;
    bool slowOrLost = false;
    for (const auto& s : group.sources) {
        if (s->ping >= 1 && s->ping <= 1999) {
            sum += s->ping;
            ++replies;
        } else if (s->ping >= 2000 && s->ping <= kPingMaxReply) {
            slowOrLost = true;
        }
    }
    if (replies) return static_cast<uint16_t>(sum / replies);
    return slowOrLost ? 2000 : 0;
}

bool CSearchResultModel::HashKey::operator==(const HashKey& o) const {
    // The size belongs to the key, so equal hashes with different sizes form separate groups.
    return size == o.size && std::memcmp(hash.bytes, o.hash.bytes, sizeof hash.bytes) == 0;
}

size_t CSearchResultModel::HashKeyHash::operator()(const HashKey& k) const {
    // The content hash is already evenly spread.
    return (size_t{k.hash.Word(0)} << 32 | k.hash.Word(1)) ^ k.size;
}

CSearchResultModel::CSearchResultModel() = default;
CSearchResultModel::~CSearchResultModel() = default;

void CSearchResultModel::BeginSearch(uint32_t hashSearchSize, uint32_t usedFileTypeFilter,
                                     bool newGroupsCollapsed) {
    // Applies to results still to come; those already held are not tested again. A size or filter
    // of 0 switches that test off.
    m_hashSearchSize = hashSearchSize;
    m_usedFileTypeFilter = usedFileTypeFilter;
    m_newGroupsCollapsed = newGroupsCollapsed;
}

bool CSearchResultModel::AddResult(std::unique_ptr<SearchResult> result) {
    if (!result) return false;
    if (m_hashSearchSize != 0 && result->size != m_hashSearchSize) return false;
    if (m_usedFileTypeFilter != 0 &&
        !FileTypeFilterAccepts(m_usedFileTypeFilter, result->path, result->size, result->bitrate))
        return false;

    // The address index exists only in ping mode. The switch is noticed here, before a drop or an
    // insert below has to keep the index in step.
    if (m_pingMode && !m_addressIndexBuilt) {
        InOrder([&](Node* n) {
            for (auto& s : n->group.sources) m_byAddress[s->address].push_back({n, s.get()});
            return true;
        });
        m_addressIndexBuilt = true;
    } else if (!m_pingMode && m_addressIndexBuilt) {
        m_byAddress.clear();
        m_addressIndexBuilt = false;
    }

    Node* node = nullptr;
    // Results without a hash cannot be matched, so each one becomes a group of its own and stays
    // out of m_byHash.
    const bool hashed = !IsNullHash(result->contentHash);
    if (hashed) {
        auto found = m_byHash.find(HashKey{result->contentHash, result->size});
        if (found != m_byHash.end()) node = found->second;
    }
    if (node) {
        const auto& addrs = node->group.addresses;
        // A group takes two sources from one address and refuses the third. The addresses are kept
        // sorted for this search, and nothing has been changed yet when it refuses.
        const auto [lo, hi] = std::equal_range(addrs.begin(), addrs.end(), result->address);
        if (hi - lo >= 2) return false;
    }
    // At the limit an old single group makes room. The group about to take the source is exempt,
    // as its node is used below. If no other single exists, the new result itself is the one
    // dropped.
    if (m_resultCount >= kMaxResults && !DropOldestSingle(node)) {
        ++m_droppedCount;
        return false;
    }
    if (node) {
        RemoveGroup(node);
    } else {
        node = NewNode();
        node->group.hash = result->contentHash;
        node->group.size = result->size;
        node->group.flags = m_newGroupsCollapsed ? 0 : SearchResultGroup::kExpanded;
        if (hashed) m_byHash.emplace(HashKey{result->contentHash, result->size}, node);
    }
    SearchResultGroup& g = node->group;

    auto source = std::make_unique<SearchResultSource>();
    SearchResultSource& s = *source;
    // The texts are moved, not copied, so the filter test that reads the path has to come earlier.
    s.path = std::move(result->path);
    s.network = std::move(result->network);
    s.availabilityText = std::move(result->availabilityText);
    s.user = std::move(result->user);
    s.availableSize = result->availableSize;
    s.bitrate = result->bitrate;
    s.frequency = result->frequency;
    s.duration = result->duration;
    s.connectionClass = result->connectionClass;
    s.address = result->address;
    // Asked before the source enters the index, so its own empty value cannot answer. A host
    // already pinged passes its value on; an unknown one starts out waiting.
    if (m_pingMode) s.ping = PingOfAddress(s.address);

    s.availabilityValue = kAvailabilityUnknown;
    if (!s.availabilityText.empty()) {
        s.availabilityValue = static_cast<uint32_t>(AvailabilityNumber(s.availabilityText));
        // Numbers from the unknown mark upwards move up by one, so that no real number equals the
        // mark and their order stays.
        if (s.availabilityValue >= kAvailabilityUnknown) ++s.availabilityValue;
    }
    const bool fast = s.connectionClass >= kFastClass;
    // Only here does the number count: from the mark upwards it means a free slot, below it none.
    // Any other source falls back to the unknown mark, whatever number its text held.
    if (s.network.starts_with(kPeerNetworkWord) && !s.availabilityText.empty()) {
        if (s.availabilityValue >= kAvailabilityUnknown)
            ++g.counters[fast ? kFreeSlotFast : kFreeSlotSlow];
        else
            ++g.counters[fast ? kNoSlotFast : kNoSlotSlow];
    } else {
        s.availabilityValue = kAvailabilityUnknown;
        ++g.counters[fast ? kOtherFast : kOtherSlow];
    }
    g.size = std::max(g.size, result->size);
    const bool freeSlot = g.counters[kFreeSlotSlow] + g.counters[kFreeSlotFast] > 0;
    // The class is 3 for several sources with a free slot among them, 2 for a single one with a
    // free slot, 1 for several without and 0 for a single one without. The counters already
    // include the new source.
    g.availabilityClass = (freeSlot ? 2 : 0) + (g.Total() >= 2 ? 1 : 0);
    g.addresses.insert(std::upper_bound(g.addresses.begin(), g.addresses.end(), s.address),
                       s.address);
    result.reset();

    // The plain pointer is taken before the move and stays good, since only ownership passes to
    // the group.
    if (m_addressIndexBuilt) IndexAddress(node, source.get());
    // The source must be placed before its group, whose position depends on the first source and
    // on the number of sources.
    InsertSource(g, std::move(source));
    InsertGroup(node);
    ++m_resultCount;
    m_dirty = true;
    return true;
}

void CSearchResultModel::IndexAddress(Node* node, SearchResultSource* source) {
    m_byAddress[source->address].push_back({node, source});
}

CSearchResultModel::Node* CSearchResultModel::NewNode() {
    Node* node;
    if (m_freeNodes.empty()) {
        node = &m_nodes.emplace_back();
    } else {
        node = m_freeNodes.back();
        m_freeNodes.pop_back();
        *node = Node{};
    }
    // One xorshift step gives the pseudo-random priority. A state of 0 would stay 0 for good, so
    // it has to start with another value.
    m_priorityState ^= m_priorityState << 13;
    m_priorityState ^= m_priorityState >> 17;
    m_priorityState ^= m_priorityState << 5;
    node->priority = m_priorityState;
    node->serial = ++m_nextSerial;
    m_arrivals.push_back({node, node->serial});
    return node;
}

// Must be called while every live group is in the tree, as AddResult does before RemoveGroup. A
// group gains sources but never loses one, so an entry at the front that fails the test can be
// thrown away for good.
bool CSearchResultModel::DropOldestSingle(const Node* keep) {
    const auto single = [](const Arrival& a) {
        return a.node->serial == a.serial && a.node->inList && IsSingle(a.node->group);
    };
    while (!m_arrivals.empty() && !single(m_arrivals.front())) m_arrivals.pop_front();
    // The group to keep may be the oldest single itself; it is passed over and its entry stays in
    // the queue.
    auto oldest = std::find_if(m_arrivals.begin(), m_arrivals.end(),
                               [&](const Arrival& a) { return a.node != keep && single(a); });
    if (oldest == m_arrivals.end()) return false;
    Node* node = oldest->node;
    m_arrivals.erase(oldest);
    RemoveGroup(node);
    SearchResultGroup& g = node->group;
    // The key still fits: results join a hashed group only with its own size, so the maximum taken
    // in AddResult never moved it.
    if (!IsNullHash(g.hash)) m_byHash.erase(HashKey{g.hash, g.size});
    if (m_addressIndexBuilt) {
        for (const auto& s : g.sources) {
            auto found = m_byAddress.find(s->address);
            if (found == m_byAddress.end()) continue;
            // Takes out this group's entries only; other groups may have sources at the same
            // address.
            std::erase_if(found->second, [&](const AddressEntry& e) { return e.node == node; });
            if (found->second.empty()) m_byAddress.erase(found);
        }
    }
    m_resultCount -= static_cast<uint32_t>(g.sources.size());
    m_droppedCount += static_cast<uint32_t>(g.sources.size());
    // The rows may still point into it until they are rebuilt.
    m_retired.push_back(node);
    m_dirty = true;
    return true;
}

// May run only after the rows are cleared, since they can point into these groups. Sources are
// freed here, and the nodes become available to NewNode.
void CSearchResultModel::ReuseRetired() {
    for (Node* node : m_retired) {
        node->group.sources.clear();
        node->group.addresses.clear();
        m_freeNodes.push_back(node);
    }
    m_retired.clear();
}

uint16_t CSearchResultModel::PingOfAddress(uint32_t address) const {
    auto found = m_byAddress.find(address);
    if (found == m_byAddress.end()) return kPingWaiting;
    // The first source at the address in list order; sources of one address mostly share a
    // ping, and then no position is needed.
    const AddressEntry* first = nullptr;
    bool allEqual = true;
    for (const AddressEntry& e : found->second) {
        // A group outside the tree has no position to compare, so its sources have no say.
        if (!e.node->inList) continue;
        if (!first)
            first = &e;
        else if (e.source->ping != first->source->ping)
            allEqual = false;
    }
    if (!first) return kPingWaiting;
    if (allEqual) return first->source->ping;
    uint32_t bestRank = UINT32_MAX;
    size_t bestIndex = 0;
    uint16_t ping = kPingWaiting;
    for (const AddressEntry& e : found->second) {
        if (!e.node->inList) continue;
        const uint32_t rank = Rank(e.node);
        // A later group cannot win, which saves the search through its sources. Equal ranks mean
        // the same group, and there the index decides.
        if (rank > bestRank) continue;
        const auto& sources = e.node->group.sources;
        const size_t index =
            static_cast<size_t>(std::find_if(sources.begin(), sources.end(),
                                             [&](const auto& p) { return p.get() == e.source; }) -
                                sources.begin());
        if (rank < bestRank || index < bestIndex) {
            bestRank = rank;
            bestIndex = index;
            ping = e.source->ping;
        }
    }
    return ping;
}

void CSearchResultModel::InsertSource(SearchResultGroup& g,
                                      std::unique_ptr<SearchResultSource> source) {
    const SearchResultSource& x = *source;
    if (x.availabilityValue < kAvailabilityUnknown) {
        // A higher availability gives a smaller figure, and the smallest are kept in ascending
        // order. With three places holding 3, 8 and 20, a 5 makes them 3, 5 and 8; a figure larger
        // than all of them is left out.
        const uint32_t q = 9000 - x.availabilityValue;
        auto& bq = g.bestQueues;
        auto place = std::lower_bound(bq.begin(), bq.end(), q);
        if (place != bq.end()) {
            std::move_backward(place, bq.end() - 1, bq.end());
            *place = q;
        }
    }

    auto& list = g.sources;
    const uint32_t column = m_sortMode % 100;
    std::vector<std::unique_ptr<SearchResultSource>>::iterator pos = list.begin();
    if (!IsTableMode(m_sortMode)) {
        // new sources at the front
    } else if (column == 8 && m_statusSort) {
        // Ranks 2, 1, 0 (or 0, 1, 2); a new source goes before its equals.
        const int rank = StatusRank(x.availabilityText);
        const bool reversed = m_sortMode >= 100;
        pos = std::partition_point(list.begin(), list.end(), [&](const auto& s) {
            const int r = StatusRank(s->availabilityText);
            return reversed ? r < rank : r > rank;
        });
    } else {
        // A source with an equal key does not stop the new one, which lands behind its equals. The
        // list was built with the same test, so it is partitioned for the binary search.
        const int stopSign = StopSign(m_sortMode);
        pos = std::partition_point(list.begin(), list.end(), [&](const auto& s) {
            return CompareSourceKeys(column, *s, x, m_showFullPaths) != stopSign;
        });
    }
    list.insert(pos, std::move(source));
}

// Returns how many groups will stand before x and changes nothing. The group must be out of the
// tree with its sources in order, because many keys are read from its first source.
size_t CSearchResultModel::GroupInsertPosition(const SearchResultGroup& x) const {
    using G = const SearchResultGroup&;
    const bool full = m_showFullPaths;
    const bool single = IsSingle(x);
    const SearchResultSource& fx = First(x);
    const uint32_t mode = m_sortMode;

    // The orders that depend on neither the class nor the number of sources.
    auto common = [&](G g, bool& known) -> bool {
        const uint32_t column = mode % 100;
        // Columns 5, 6 and 8 judge single groups and groups of several by different keys and are
        // left to the caller.
        known = column <= 4 || column == 7;
        if (!known) return false;
        int sign;
        if (column == 1)
            sign = ModelSign(g.size, x.size);
        else if (column == 7)
            sign = ModelSign(SortPing(GetGroupPing(g)), SortPing(GetGroupPing(x)));
        else
            sign = CompareSourceKeys(column, First(g), fx, full);
        // Equal keys do not stop, so the new group goes behind those it ties with.
        return sign == StopSign(mode);
    };
    if (!IsTableMode(mode)) return 0;

    if (m_availableOnTop) {
        const uint32_t c = x.availabilityClass;
        auto within = [&](G g) -> bool {
            bool known;
            const bool stop = common(g, known);
            if (known) return stop;
            // The low bit of the class means several sources. Groups are compared here only within
            // one class, so both sides are of the same sort and share a key.
            const bool multiClass = (c & 1) != 0;
            switch (mode) {
                case 5:
                    return multiClass ? g.Total() < x.Total()
                                      : CompareAsciiNoCase(First(g).user, fx.user) > 0;
                case 105:
                    return multiClass ? g.Total() > x.Total()
                                      : CompareAsciiNoCase(First(g).user, fx.user) < 0;
                case 6:
                    return multiClass ? SpeedWeight(g) < SpeedWeight(x)
                                      : First(g).connectionClass < fx.connectionClass;
                case 106:
                    return multiClass ? SpeedWeight(g) > SpeedWeight(x)
                                      : First(g).connectionClass > fx.connectionClass;
                case 8:
                    if (c == 3) return StatusWeight(g) < StatusWeight(x);
                    // Several sources without a free slot are ordered by their smallest figure in
                    // bestQueues, the lowest first.
                    if (c == 1) return g.bestQueues[0] > x.bestQueues[0];
                    return First(g).availabilityValue < fx.availabilityValue;
                case 108:
                    if (c == 3) return StatusWeight(g) > StatusWeight(x);
                    if (c == 1) return g.bestQueues[0] < x.bestQueues[0];
                    return First(g).availabilityValue > fx.availabilityValue;
                default:
                    return false;
            }
        };
        return FirstStopSorted(m_root, [&](G g) {
            // A lower class stops whatever the mode, so the classes stand as blocks 3, 2, 1, 0 in
            // the reversed modes too; the mode orders only the groups inside a block.
            return g.availabilityClass < c || (g.availabilityClass == c && within(g));
        });
    }

    switch (mode) {
        case 5:
            // Groups of several come first, the largest ahead, then the singles by user. A single
            // passes over every larger group, and a group of several is stopped by any single,
            // whose total is 1.
            if (single)
                return FirstStopSorted(m_root, [&](G g) {
                    return IsSingle(g) && CompareAsciiNoCase(First(g).user, fx.user) > 0;
                });
            return FirstStopSorted(m_root, [&](G g) { return g.Total() < x.Total(); });
        case 105:
            // The mirror image: singles come first with users in descending order, then groups of
            // several from the smallest total up.
            if (single)
                return FirstStopSorted(m_root, [&](G g) {
                    return !IsSingle(g) || CompareAsciiNoCase(First(g).user, fx.user) < 0;
                });
            return FirstStopSorted(m_root, [&](G g) { return g.Total() > x.Total(); });
        case 6:
            if (single) {
                // Single groups look only at other singles and pass over groups of several. Those,
                // below, compare weights with everyone: a fast single weighs 10, so three slow
                // sources with weight 3 go behind it.
                const int64_t cls = fx.connectionClass;
                return FirstStopAnywhere(
                    m_root, [&](const Node* n) { return n->minSingleClass < cls; },
                    [&](const Node& n) { return n.singleClass < cls; });
            } else {
                const int64_t w = SpeedWeight(x);
                return FirstStopAnywhere(
                    m_root, [&](const Node* n) { return n->minWeight < w; },
                    [&](const Node& n) { return n.weight < w; });
            }
        case 106:
            if (single) {
                // Here a single stops at any group of several, since those carry kAlways as their
                // key.
                const int64_t cls = fx.connectionClass;
                return FirstStopAnywhere(
                    m_root, [&](const Node* n) { return n->maxMultiOrClass > cls; },
                    [&](const Node& n) { return n.multiOrClass > cls; });
            } else {
                const int64_t w = SpeedWeight(x);
                return FirstStopAnywhere(
                    m_root, [&](const Node* n) { return n->maxWeight > w; },
                    [&](const Node& n) { return n.weight > w; });
            }
        case 8:
            // Groups of several stand ahead of the singles. StatusWeight is compared only among
            // the former and the availability value only among the latter, so the two scales never
            // meet.
            if (single)
                return FirstStopSorted(m_root, [&](G g) {
                    return IsSingle(g) && First(g).availabilityValue < fx.availabilityValue;
                });
            return FirstStopSorted(
                m_root, [&](G g) { return IsSingle(g) || StatusWeight(g) < StatusWeight(x); });
        case 108:
            // Now the singles stand in front, and a group of several passes over all of them.
            if (single)
                return FirstStopSorted(m_root, [&](G g) {
                    return !IsSingle(g) || First(g).availabilityValue > fx.availabilityValue;
                });
            return FirstStopSorted(
                m_root, [&](G g) { return !IsSingle(g) && StatusWeight(g) > StatusWeight(x); });
        default: {
            // The modes that arrive here are 0 to 4, 7 and their reversed forms, all of which
            // common answers itself, so known need not be looked at.
            bool known;
            return FirstStopSorted(m_root, [&](G g) { return common(g, known); });
        }
    }
}

void CSearchResultModel::InsertGroup(Node* node) {
    const uint32_t pos = static_cast<uint32_t>(GroupInsertPosition(node->group));
    // Links left from an earlier place must go before Pull, which would otherwise count the old
    // children.
    node->left = node->right = node->parent = nullptr;
    Pull(node);
    node->inList = true;
    Node *a, *b;
    Split(m_root, pos, a, b);
    // Merge relies on its left tree standing wholly before its right one, so the node joins the
    // front part first and the rest follows.
    m_root = Merge(Merge(a, node), b);
    // Rank climbs until it meets an empty parent, so an old link here would lead it out of the
    // tree.
    m_root->parent = nullptr;
}

void CSearchResultModel::RemoveGroup(Node* node) {
    // Needs a node that is in the tree. The list is cut before it and again after one node, and
    // the outer parts are joined; the group's contents and its entries in the indexes stay as they
    // are.
    const uint32_t pos = Rank(node);
    Node *a, *rest, *mid, *c;
    Split(m_root, pos, a, rest);
    Split(rest, 1, mid, c);
    m_root = Merge(a, c);
    if (m_root) m_root->parent = nullptr;
    node->inList = false;
    node->left = node->right = node->parent = nullptr;
}

// Walks with a stack of its own and stops when fn returns false. The right link is read after the
// call, so fn may change a group but must not insert or remove one.
void CSearchResultModel::InOrder(const std::function<bool(Node*)>& fn) const {
    std::vector<Node*> stack;
    for (Node* n = m_root; n || !stack.empty();) {
        for (; n; n = n->left) stack.push_back(n);
        n = stack.back();
        stack.pop_back();
        if (!fn(n)) return;
        n = n->right;
    }
}

void CSearchResultModel::Resort() {
    // The old order is written down first, because the tree cannot be walked while it is being
    // rebuilt.
    std::vector<Node*> order;
    order.reserve(m_nodes.size());
    InOrder([&](Node* n) {
        order.push_back(n);
        return true;
    });
    m_root = nullptr;
    for (Node* n : order) {
        n->inList = false;
        SearchResultGroup& g = n->group;
        // InsertSource enters the figures again, so old ones would count twice. The counters,
        // addresses and class do not depend on the order and stay.
        g.bestQueues.fill(kBestQueueEmpty);
        // The group starts empty, and each source is placed among those already sorted by the new
        // mode.
        auto sources = std::move(g.sources);
        g.sources.clear();
        for (auto& s : sources) InsertSource(g, std::move(s));
        InsertGroup(n);
    }
    // The selection is not saved here: to keep it, a caller runs SaveSelection before the sort and
    // RestoreSelection after it.
    RebuildRows();
    m_dirty = false;
}

void CSearchResultModel::RebuildRows() {
    m_rows.clear();
    ReuseRetired();
    m_dirty = false;
    InOrder([&](Node* n) {
        SearchResultGroup& g = n->group;
        const size_t count = g.sources.size();
        if (count == 1) {
            m_rows.push_back({SearchRowKind::kSingle, &g, g.sources[0].get()});
        } else if (count > 1 && g.Expanded()) {
            // The limit can cut through a group, whose last visible row is then no kLast.
            for (size_t i = 0; i < count && m_rows.size() < kMaxRows; ++i) {
                const SearchRowKind kind = i == 0           ? SearchRowKind::kFirst
                                           : i + 1 == count ? SearchRowKind::kLast
                                                            : SearchRowKind::kMiddle;
                m_rows.push_back({kind, &g, g.sources[i].get()});
            }
        } else if (count > 1) {
            m_rows.push_back({SearchRowKind::kCollapsed, &g, g.sources[0].get()});
        }
        return m_rows.size() < kMaxRows;
    });
}

// Row numbers must still match m_rows, so it has to run before a rebuild. Rows of groups dropped
// since are no danger, as their nodes are held until then.
void CSearchResultModel::SaveSelection(const std::function<bool(size_t row)>& rowSelected) {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const SearchResultRow& row = m_rows[i];
        const bool selected = rowSelected(i);
        row.source->selected = selected;
        // An expanded group is selected through its sources; a mark left from its collapsed
        // row would select every source again after each rebuild.
        const bool groupRow =
            row.kind == SearchRowKind::kSingle || row.kind == SearchRowKind::kCollapsed;
        row.group->selected = groupRow ? selected : false;
    }
}

std::vector<size_t> CSearchResultModel::RestoreSelection() const {
    std::vector<size_t> rows;
    // Either mark is enough: a collapsed group stays selected even when a new source has become
    // its first and carries no mark.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].source->selected || m_rows[i].group->selected) rows.push_back(i);
    return rows;
}

bool CSearchResultModel::RefreshRows(const std::function<bool(size_t row)>& rowSelected,
                                     std::vector<size_t>& selectedRows) {
    if (!m_dirty) return false;
    // The marks are taken from the old rows, then the rows are replaced and the new row numbers
    // read back; selectedRows stays untouched when nothing was dirty.
    SaveSelection(rowSelected);
    RebuildRows();
    selectedRows = RestoreSelection();
    m_dirty = false;
    return true;
}

void CSearchResultModel::ExpandGroup(SearchResultGroup& group) {
    group.flags |= SearchResultGroup::kExpanded;
    // The mark of the collapsed row passes to every source and is then cleared, so sources can be
    // deselected one by one. The rows show the change only after the next RebuildRows.
    for (auto& s : group.sources) s->selected = group.selected;
    group.selected = false;
}

void CSearchResultModel::CollapseGroup(SearchResultGroup& group) {
    group.flags &= ~SearchResultGroup::kExpanded;
    // One selected source is enough to select the collapsed row. Its mark then stands for the
    // whole group: with one of five selected, collapsing and expanding selects all five.
    group.selected = std::any_of(group.sources.begin(), group.sources.end(),
                                 [](const auto& s) { return s->selected; });
    for (auto& s : group.sources) s->selected = false;
}

// Everything that points to nodes is emptied before m_nodes itself. Ping mode ends, while the sort
// mode and the values set by BeginSearch stay.
void CSearchResultModel::Clear() {
    m_rows.clear();
    m_resultCount = 0;
    m_droppedCount = 0;
    m_dirty = false;
    m_pingMode = false;
    m_root = nullptr;
    m_byHash.clear();
    m_byAddress.clear();
    m_addressIndexBuilt = false;
    m_arrivals.clear();
    m_retired.clear();
    m_freeNodes.clear();
    m_nodes.clear();
}

size_t CSearchResultModel::GroupCount() const {
    return Count(m_root);
}

// The pointers serve until Clear, or until a dropped group's node is taken back by RebuildRows.
std::vector<SearchResultGroup*> CSearchResultModel::Groups() const {
    std::vector<SearchResultGroup*> groups;
    groups.reserve(GroupCount());
    InOrder([&](Node* n) {
        groups.push_back(&n->group);
        return true;
    });
    return groups;
}

void CSearchResultModel::ForEachGroup(const std::function<void(SearchResultGroup&)>& fn) const {
    InOrder([&](Node* n) {
        fn(n->group);
        return true;
    });
}

void CSearchResultModel::ForEachSource(
    const std::function<void(SearchResultGroup&, SearchResultSource&)>& fn) const {
    ForEachSourceWhile([&](SearchResultGroup& g, SearchResultSource& s) {
        fn(g, s);
        return true;
    });
}

void CSearchResultModel::ForEachSourceWhile(
    const std::function<bool(SearchResultGroup&, SearchResultSource&)>& fn) const {
    // Visits sources in list order whether or not their group is expanded, so it also reaches
    // those without a row. A false from fn leaves the group's loop and is handed on to end the
    // walk.
    InOrder([&](Node* n) {
        for (auto& s : n->group.sources)
            if (!fn(n->group, *s)) return false;
        return true;
    });
}
