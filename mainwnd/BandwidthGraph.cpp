/*
 * Turns per-second byte counts into what a bandwidth graph draws. ReadSecond fetches one second by
 * category, Total sums it, ScaleFor derives a top value and grid step from the largest sum, and
 * StackHeights turns the counts into pixels. No state is kept, so bars and grid lines agree only
 * when the caller passes both the same top and height.
 */
#include "mainwnd/BandwidthGraph.h"

#include <algorithm>

#include "core/LanguageTable.h"
#include "core/Util.h"
#include "net/BandwidthMonitor.h"

namespace bandwidth {

namespace {

constexpr uint32_t kSteps[] = {500,   1000,   2000,   2500,   5000,   10000,   20000,  25000,
                               50000, 100000, 200000, 250000, 500000, 1000000, 2000000};

constexpr int kInTop = 202;
constexpr int kInUnit = 203;
constexpr int kOutBottom = 204;
constexpr int kOutUnit = 205;

}  // namespace

// Seconds that lie kSlots apart share a slot, so only a recent second gives its own counts.
SecondCounts ReadSecond(const IBandwidthMonitor& monitor, Direction direction, uint64_t second) {
    const size_t slot = static_cast<size_t>(second % CBandwidthMonitor::kSlots);
    SecondCounts counts{};
    for (int c = 0; c < kCategories; ++c) {
        counts[c] = direction == Direction::Incoming ? monitor.IncomingCount(slot, c)
                                                     : monitor.OutgoingCount(slot, c);
    }
    return counts;
}

uint64_t Total(const SecondCounts& counts) {
    uint64_t total = 0;
    for (uint32_t v : counts) total += v;
    return total;
}

// Takes the first step whose count within top fits the allowed lines. A maximum of 10000 at height
// 200 gives top 11000 and 8 lines: 500 yields 22, 1000 yields 11, 2000 yields 5 and is taken.
GraphScale ScaleFor(uint64_t maximum, int height) {
    GraphScale scale;
    scale.top = std::max(kMinTop, maximum * 11 / 10);
    const uint64_t lines = height > 0 ? static_cast<uint64_t>(height / 25) : 0;
    size_t i = 0;
    while (scale.top / kSteps[i] > lines && i + 1 < std::size(kSteps)) ++i;
    scale.step = kSteps[i];
    return scale;
}

int ValueHeight(uint64_t value, uint64_t top, int height) {
    if (height <= 0 || top == 0) return 0;
    return static_cast<int>(std::min<uint64_t>(value * static_cast<uint64_t>(height) / top,
                                               static_cast<uint64_t>(height)));
}

// Heights are rounded down one by one, so a stack may end slightly below the height of its total.
std::array<int, kCategories> StackHeights(const SecondCounts& counts, uint64_t top, int height) {
    std::array<int, kCategories> heights{};
    int room = std::max(0, height);
    for (int c = 0; c < kCategories; ++c) {
        heights[c] = std::min(room, ValueHeight(counts[c], top, height));
        room -= heights[c];
    }
    return heights;
}

int ClampSplitter(int position, int clientHeight) {
    // The lower bound wins when the client is too low for both.
    return std::max(90, std::min(position, clientHeight - 100));
}

std::string StatusText(uint64_t incoming, uint64_t outgoing) {
    std::string text = LangText(kInTop);
    text += ' ';
    text += SeparatedNumber(incoming);
    text += ' ';
    text += LangText(kInUnit);
    text += "    ";
    text += LangText(kOutBottom);
    text += ' ';
    text += SeparatedNumber(outgoing);
    text += ' ';
    text += LangText(kOutUnit);
    text.append(38, ' ');
    return text;
}

}  // namespace bandwidth
