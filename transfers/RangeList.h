#pragma once
// Sorted lists of byte ranges [start, end) that neither overlap nor touch: what a download still
// misses, what an upload has sent.
#include <algorithm>
#include <cstdint>
#include <vector>

// Joins [start, end) into the list; answers how many of its bytes the list did not hold yet.
template <class Range>
uint64_t MergeRange(std::vector<Range>& list, uint64_t start, uint64_t end) {
    if (start >= end) return 0;
    // Every range that overlaps or touches [start, end] joins it. The list is sorted and its
    // ranges are apart, so those form one run: from the first range ending at or after start to
    // the last one starting at or before end.
    auto first = std::lower_bound(list.begin(), list.end(), start,
                                  [](const Range& r, uint64_t s) { return r.end < s; });
    auto last = first;
    uint64_t held = 0;
    while (last != list.end() && last->start <= end) {
        start = std::min(start, last->start);
        end = std::max(end, last->end);
        held += last->end - last->start;
        ++last;
    }
    first = list.erase(first, last);
    list.insert(first, Range{start, end});
    return end - start - held;
}
