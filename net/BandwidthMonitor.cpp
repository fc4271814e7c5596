#include "net/BandwidthMonitor.h"

#include "platform/Clock.h"

// Spreading over more seconds than the clear-ahead leaves untouched would book into slots that
// are about to be wiped, and a huge setting would make every socket read slow.
namespace {
constexpr uint32_t kMaxDuration =
    CBandwidthMonitor::kSlots - CBandwidthMonitor::kClearCount - CBandwidthMonitor::kClearGap;
}  // namespace

CBandwidthMonitor::CBandwidthMonitor() = default;

void CBandwidthMonitor::SetAverageDuration(int32_t seconds) {
    if (seconds < 1) seconds = 1;
    m_duration = static_cast<uint32_t>(seconds) > kMaxDuration ? kMaxDuration
                                                               : static_cast<uint32_t>(seconds);
}

// The first second gets its part for what is left of it, the second after the last the rest;
// remainders of the divisions are dropped.
void CBandwidthMonitor::Book(std::vector<uint32_t>& counts, int category, uint32_t bytes) const {
    if (category < 0 || category >= kCategories) return;
    if (counts.empty()) counts.assign(kSlots * kCategories, 0);
    uint64_t now = platform::NowMs();
    uint64_t s = now / 1000;
    uint64_t m = now % 1000;
    uint64_t d = m_duration;
    uint64_t p = bytes / d;
    auto at = [&](uint64_t second) -> uint32_t& {
        return counts[(second % kSlots) * kCategories + category];
    };
    at(s) += static_cast<uint32_t>((1000 - m) * p / 1000);
    for (uint64_t i = 1; i < d; ++i) at(s + i) += static_cast<uint32_t>(p);
    at(s + d) += static_cast<uint32_t>(m * p / 1000);
}

void CBandwidthMonitor::AddIncoming(int category, uint32_t bytes) {
    Book(m_incoming, category, bytes);
}

void CBandwidthMonitor::AddOutgoing(int category, uint32_t bytes) {
    Book(m_outgoing, category, bytes);
}

void CBandwidthMonitor::ClearAhead() {
    uint64_t first = platform::NowMs() / 1000 + m_duration + kClearGap;
    for (uint64_t i = 0; i < kClearCount; ++i) {
        size_t slot = static_cast<size_t>((first + i) % kSlots);
        for (int c = 0; c < kCategories; ++c) {
            if (!m_incoming.empty()) m_incoming[slot * kCategories + c] = 0;
            if (!m_outgoing.empty()) m_outgoing[slot * kCategories + c] = 0;
        }
    }
}

uint32_t CBandwidthMonitor::Count(const std::vector<uint32_t>& counts, size_t slot, int category) {
    if (counts.empty() || slot >= kSlots || category < 0 || category >= kCategories) return 0;
    return counts[slot * kCategories + category];
}

uint32_t CBandwidthMonitor::IncomingCount(size_t slot, int category) const {
    return Count(m_incoming, slot, category);
}

uint32_t CBandwidthMonitor::OutgoingCount(size_t slot, int category) const {
    return Count(m_outgoing, slot, category);
}
