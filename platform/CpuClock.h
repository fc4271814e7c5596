#pragma once
#include <cstdint>
#include <optional>

namespace platform {

struct CpuClockMeasurement {
    uint32_t mhz = 0;
    uint32_t family = 0;  // the processor family field; 0 where there is none
};

// On x86-64 counts time-stamp cycles over a 250 ms sleep on the monotonic clock (the
// counter keeps running while the thread sleeps); elsewhere reads the highest frequency
// the kernel reports for processor 0. Nothing when the processor gives no usable figure.
std::optional<CpuClockMeasurement> MeasureCpuClock();

}  // namespace platform
