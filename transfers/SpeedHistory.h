#pragma once
// Bytes moved per second over the last 15 whole seconds: sample 0 collects the current second,
// samples 1 to 15 are the seconds before, and the count says how many of those are real.
#include <cstdint>

class SpeedHistory {
  public:
    static constexpr uint32_t kSeconds = 15;

    void Add(uint64_t bytes) {
        const uint64_t sum = m_samples[0] + bytes;
        m_samples[0] = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    }
    // Once a second: the count grows while the sample just past it is not zero, then every
    // sample moves one place older and sample 0 starts again.
    void Step() {
        if (m_count < kSeconds && m_samples[m_count + 1] != 0) ++m_count;
        for (uint32_t i = kSeconds; i > 0; --i) m_samples[i] = m_samples[i - 1];
        m_samples[0] = 0;
    }
    // Average bytes per second over the last min(seconds, count) whole seconds; 0 without any.
    uint32_t Rate(uint32_t seconds) const {
        const uint32_t m = seconds < m_count ? seconds : m_count;
        if (m == 0) return 0;
        uint64_t sum = 0;
        for (uint32_t i = 1; i <= m; ++i) sum += m_samples[i];
        return static_cast<uint32_t>(sum / m);
    }
    void Reset() { *this = SpeedHistory(); }
    uint32_t Count() const { return m_count; }
    uint32_t Current() const { return m_samples[0]; }

  private:
    uint32_t m_samples[kSeconds + 1] = {};
    uint32_t m_count = 0;
};
