/*
 * Finds a processor clock figure in MHz, from the kernel's cpufreq file first and, on x86-64, from
 * a timed count when that file gives nothing usable. The count brackets a sleep with readings of
 * the time-stamp counter and the monotonic clock, then divides cycles by microseconds. A failure
 * on both paths ends as an empty optional.
 */
#include "platform/CpuClock.h"

#include <time.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/RegularFile.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace platform {
namespace {

#if defined(__x86_64__)

constexpr uint64_t kIntervalNs = 250'000'000;

uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

void SleepNs(uint64_t ns) {
    timespec left{static_cast<time_t>(ns / 1'000'000'000u), static_cast<long>(ns % 1'000'000'000u)};
    // An interrupted nanosleep stores the time still to go in left, so the loop resumes with the
    // remainder instead of starting over.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// cpuid completes every earlier instruction before the counter is read.
uint64_t SerialisedTsc() {
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    return __rdtsc();
}

std::optional<CpuClockMeasurement> MeasureByTsc() {
    unsigned maxLeaf, ebx, ecx, edx;
    if (!__get_cpuid(0, &maxLeaf, &ebx, &ecx, &edx)) return std::nullopt;
    char vendor[4];
    std::memcpy(vendor, &ebx, 4);
    if (std::memcmp(vendor, "Cyri", 4) == 0) return std::nullopt;
    unsigned eax;
    if (maxLeaf < 1 || !__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return std::nullopt;
    // Bit 4 of edx reports the time-stamp counter; without it rdtsc cannot be used.
    if ((edx & (1u << 4)) == 0) return std::nullopt;
    CpuClockMeasurement m;
    m.family = (eax >> 8) & 0xF;

    uint64_t t0 = MonotonicNs();
    uint64_t c0 = SerialisedTsc();
    SleepNs(kIntervalNs);
    uint64_t c1 = SerialisedTsc();
    uint64_t t1 = MonotonicNs();
    uint64_t elapsedUs = (t1 - t0) / 1000u;
    if (elapsedUs == 0 || c1 < c0) return std::nullopt;
    // Cycles per microsecond are megahertz: 750,000,000 cycles in 250,000 us give 3000.
    m.mhz = static_cast<uint32_t>((c1 - c0) / elapsedUs);
    return m;
}

#endif

}  // namespace

std::optional<CpuClockMeasurement> ReadKernelCpuClock(const std::string& sysRoot) {
    // Not an ifstream: the start runs this, and the first stream builds all of the C++
    // library's locale facets, whose code and data then stay resident.
    RegularFile in;
    char text[32] = {};
    const ssize_t got = in.Open(sysRoot + "/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")
                            ? in.ReadAt(0, text, sizeof text - 1)
                            : 0;
    // A failed open or read leaves an empty range, which from_chars rejects, so one check covers
    // these cases and a file without digits.
    const char* end = text + (got > 0 ? got : 0);
    // Kilohertz, one decimal number and a line end.
    uint64_t khz = 0;
    auto [rest, ec] = std::from_chars(text, end, khz);
    if (ec != std::errc() || rest == text) return std::nullopt;
    if (rest != end && *rest != '\n') return std::nullopt;
    // A figure of 3600000 kHz gives 3600; anything below 1000 kHz would round down to 0 and is
    // refused.
    if (khz / 1000u == 0 || khz / 1000u > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    CpuClockMeasurement m;
    m.mhz = static_cast<uint32_t>(khz / 1000u);
    return m;
}

std::optional<CpuClockMeasurement> MeasureCpuClock(const std::string& sysRoot) {
    if (auto m = ReadKernelCpuClock(sysRoot)) return m;
#if defined(__x86_64__)
    return MeasureByTsc();
#else
    return std::nullopt;
#endif
}

}  // namespace platform
