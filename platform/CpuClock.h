#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct CpuClockMeasurement {
    uint32_t mhz = 0;
    uint32_t family = 0;  // the processor family field of a counted figure; 0 for the kernel's
};

// The highest frequency the kernel reports for processor 0, read below sysRoot ("/sys" on a
// running system). Nothing when the file is missing or holds no figure. Returns at once.
std::optional<CpuClockMeasurement> ReadKernelCpuClock(const std::string& sysRoot);

// The kernel's figure where there is one. Otherwise, on x86-64, counts time-stamp cycles over a
// 250 ms sleep on the monotonic clock (the counter keeps running while the thread sleeps), so
// the call then blocks for a quarter of a second. Nothing when neither gives a usable figure.
std::optional<CpuClockMeasurement> MeasureCpuClock(const std::string& sysRoot = "/sys");

}  // namespace platform
