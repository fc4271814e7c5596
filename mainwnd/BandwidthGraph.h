#pragma once
// The arithmetic of the bandwidth window's two graphs, without a window: a second of the
// monitor, the scale a graph is drawn to, the heights of a second's stacked categories, the
// splitter's range and the status strip's text.
#include <array>
#include <cstdint>
#include <string>

class IBandwidthMonitor;

namespace bandwidth {

inline constexpr int kCategories = 10;
using SecondCounts = std::array<uint32_t, kCategories>;

enum class Direction { Incoming, Outgoing };

// The bytes of one second (of the clock, in seconds) by category, read from the monitor's ring.
SecondCounts ReadSecond(const IBandwidthMonitor& monitor, Direction direction, uint64_t second);
uint64_t Total(const SecondCounts& counts);

// Lowest top value of a graph, in bytes per second.
inline constexpr uint64_t kMinTop = 1100;

struct GraphScale {
    uint64_t top = kMinTop;  // bytes per second at the graph's upper edge
    uint32_t step = 500;     // between grid lines
    bool operator==(const GraphScale&) const = default;
};

// The scale of a graph `height` pixels high whose previous paint met `maximum` as its largest
// second: 110% of it, at least 1100, and the smallest step of the series that keeps grid lines
// 25 pixels apart.
GraphScale ScaleFor(uint64_t maximum, int height);

// The pixel heights of a second's categories, stacked from the bottom of a graph `height` high
// drawn to `top`; the stack is cut at the graph's upper edge.
std::array<int, kCategories> StackHeights(const SecondCounts& counts, uint64_t top, int height);

// Pixels from the graph's bottom to the grid line of `value`.
int ValueHeight(uint64_t value, uint64_t top, int height);

// The splitter between the graphs: at least 90, at most the client height less 100.
int ClampSplitter(int position, int clientHeight);

// The status strip: the last second's totals of both directions.
std::string StatusText(uint64_t incoming, uint64_t outgoing);

}  // namespace bandwidth
