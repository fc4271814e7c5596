/*
 * Small helpers for numbers, text, hexadecimal, hashes, IPv4 addresses and the processor clock.
 * The one state kept between calls is the clock measurement: StartCpuMhzMeasurement stores a
 * shared future under a mutex, and CpuMhz waits on a copy of it or stores a deferred one when
 * there is none. Case folding and blanking change ASCII bytes only, so UTF-8 sequences come
 * through whole. Addresses are turned to host byte order as they are collected, which the range
 * tests rely on.
 */
#include "core/Util.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <mutex>
#include <system_error>

#include "core/IncompleteName.h"
#include "platform/CpuClock.h"
#include "platform/Random.h"

int HexDigitValue(char c, bool lowerCaseOnly) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (!lowerCaseOnly && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseHexU32(std::string_view text, uint32_t& out) {
    // Cleared first, so an empty text succeeds with 0; after a failure out holds the digits read
    // before the bad character.
    out = 0;
    for (char c : text) {
        const int d = HexDigitValue(c);
        if (d < 0) return false;
        // Each digit pushes the earlier ones up four bits: "1f" gives 1, then 1 * 16 + 15 = 31.
        // From a ninth digit on, the top digits are shifted out without an error.
        out = out << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

uint32_t Random32() {
    return platform::RandomU32();
}

uint8_t RandomByte() {
    uint8_t b;
    platform::RandomBytes(&b, 1);
    return b;
}

void FillFixedPermutation(uint8_t out[256], uint32_t& x) {
    for (int i = 0; i < 256; ++i) out[i] = static_cast<uint8_t>(i);
    // A Fisher-Yates shuffle from the top down, taking 255 draws per call. The shifts, their order
    // and the modulo all decide the resulting table, so changing any of them changes every table
    // made here. x must not be 0: xorshift maps 0 to itself and each j would then be 0.
    for (int i = 255; i > 0; --i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        int j = static_cast<int>(x % static_cast<uint32_t>(i + 1));
        uint8_t tmp = out[i];
        out[i] = out[j];
        out[j] = tmp;
    }
}

uint32_t AdjustMeasuredMhz(uint32_t measuredMhz, uint32_t family) {
    if (measuredMhz < 255 && family >= 6) return 300;
    return measuredMhz;
}

namespace {

uint32_t MeasureCpuMhz(const std::string& sysRoot) {
    auto m = platform::MeasureCpuClock(sysRoot);
    // Returns before the adjustment, which would turn a 0 on family 6 or later into 300 and hide
    // that nothing was measured.
    if (!m) return 0;
    return AdjustMeasuredMhz(m->mhz, m->family);
}

std::mutex g_cpuMhzMutex;
// Read and replaced only under g_cpuMhzMutex.
std::shared_future<uint32_t> g_cpuMhzMeasurement;  // invalid until a measurement is started

}  // namespace

void StartCpuMhzMeasurement(const std::string& sysRoot) {
    std::shared_future<uint32_t> measurement;
    try {
        // sysRoot is copied into the task, so the caller's string need not outlive this call.
        measurement = std::async(std::launch::async, MeasureCpuMhz, sysRoot).share();
    } catch (const std::system_error&) {
        // No thread to spare: the first caller of CpuMhz measures.
        measurement = std::async(std::launch::deferred, MeasureCpuMhz, sysRoot).share();
    }
    std::lock_guard lock(g_cpuMhzMutex);
    g_cpuMhzMeasurement = std::move(measurement);
}

uint32_t CpuMhz() {
    std::shared_future<uint32_t> measurement;
    {
        std::lock_guard lock(g_cpuMhzMutex);
        if (!g_cpuMhzMeasurement.valid())
            g_cpuMhzMeasurement = std::async(std::launch::deferred, MeasureCpuMhz, "/sys").share();
        // Each caller waits on its own copy with the mutex released, so a slow measurement does
        // not hold the lock. A deferred task runs once, in the first get; other callers wait for
        // that result.
        measurement = g_cpuMhzMeasurement;
    }
    return measurement.get();
}

std::string GetFileExtensionLower(const std::string& name) {
    // In UTF-8 a "." byte is never part of a longer sequence, so a byte search is exact.
    size_t dot = name.rfind('.');
    // No dot gives an empty result, and so does a name that ends in one; "a.tar.GZ" gives "gz".
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = AsciiLower(c);
    return ext;
}

int CompareAsciiNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
        const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal common part the shorter text comes first: "ab" before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int FindSubstringFrom(int start, const char* needle, std::string_view text) {
    // A start equal to the text's size is still allowed; only an empty needle is found there.
    if (!needle || start < 0 || static_cast<size_t>(start) > text.size()) return -1;
    const size_t at = text.find(needle, static_cast<size_t>(start));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string FileNameFromPath(const std::string& path) {
    // One quote at each end: a quoted path from a command line.
    std::string name = path;
    // The two ends are tested separately, so an unpaired quote is dropped too.
    if (name.starts_with('"')) name.erase(0, 1);
    if (name.ends_with('"')) name.pop_back();
    return GetPathFileName(name);
}

// The words are views into text, whose storage must outlive the result.
std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of(" \t\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        // Neighbouring separators give an empty run, which is skipped: in "a", two blanks, "b",
        // the second blank is found at its own start and adds nothing.
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

void StripControlChars(bool strict, std::string& text) {
    const unsigned limit = strict ? 32 : 31;
    std::erase_if(text, [limit](char c) { return static_cast<unsigned char>(c) <= limit; });
}

int32_t ReadLeadingInt(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Capping at 2147483648 on every digit keeps a long run from overflowing the 64-bit value,
        // while leaving room for INT32_MIN once negated. A positive value at the cap is brought
        // down to INT32_MAX by the clamp below.
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void InsertThousandsSeparators(std::string& digits, char separator) {
    if (digits.size() < 4 || digits.size() > 15) return;
    // Works from the right so that positions further left stay valid after an insert: "1234567"
    // takes separators at 4 and then 1, giving "1,234,567". Stopping at 0 avoids a leading
    // separator and an unsigned wrap.
    for (size_t pos = digits.size() - 3; pos > 0; pos = pos > 3 ? pos - 3 : 0) {
        digits.insert(pos, 1, separator);
    }
}

std::string SeparatedNumber(uint64_t value, char separator) {
    std::string digits = std::to_string(value);
    InsertThousandsSeparators(digits, separator);
    return digits;
}

std::string FormatDuration(uint32_t seconds) {
    char buf[32];
    if (seconds < 60) {
        std::snprintf(buf, sizeof buf, "0:%.2u", seconds);
    } else if (seconds < 3600) {
        std::snprintf(buf, sizeof buf, "%u:%.2u", seconds / 60, seconds % 60);
    } else {
        // 3725 seconds gives 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, shown as "1:02:05".
        std::snprintf(buf, sizeof buf, "%u:%.2u:%.2u", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    }
    return buf;
}

std::string ShownText(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

std::string ShownColoredText(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\x03' && i + 1 < out.size() && out[i + 1] >= 1 && out[i + 1] <= 8) {
            // Steps over the colour byte, which is itself below 32 and would be blanked on the
            // next round. In 0x03 0x03 0x05 the first two bytes form the pair and the 0x05 becomes
            // a blank.
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(out[i]) < 0x20) out[i] = ' ';
    }
    return out;
}

std::string FormatConnectionType(int connectionClass) {
    static const char* const kNames[] = {"14.4K",     "28.8K", "33.6K", "56K", "64K ISDN",
                                         "128K ISDN", "Cable", "DSL",   "T1",  "T3+"};
    if (connectionClass >= 1 && connectionClass <= 10) return kNames[connectionClass - 1];
    return "Unknown";
}

void HexToBytes60(const std::string& text, std::array<uint8_t, 60>& out) {
    if (text.size() != 120) return;
    for (size_t k = 0; k < 60; ++k) {
        int hi = HexDigitValue(text[2 * k]);
        int lo = HexDigitValue(text[2 * k + 1]);
        // A bad first digit discards the second: "g4" gives 0, while "4g" gives 4.
        if (hi < 0) {
            out[k] = 0;
        } else if (lo < 0) {
            out[k] = static_cast<uint8_t>(hi);
        } else {
            out[k] = static_cast<uint8_t>(hi * 16 + lo);
        }
    }
}

std::string BytesToHex60(const std::array<uint8_t, 60>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(120);
    for (uint8_t b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

bool IsNullHash(const ContentHash& hash) {
    return std::all_of(std::begin(hash.bytes), std::end(hash.bytes),
                       [](uint8_t b) { return b == 0; });
}

bool HashEquals(bool refuseNull, const ContentHash& a, const ContentHash& b) {
    // Testing a is enough: once a is known to be non-zero, an all-zero b cannot equal it. Without
    // refuseNull two null hashes are equal.
    if (refuseNull && IsNullHash(a)) return false;
    return std::equal(std::begin(a.bytes), std::end(a.bytes), std::begin(b.bytes));
}

bool IsPrivateIPv4(uint32_t address) {
    uint32_t a = address >> 24;
    uint32_t b = (address >> 16) & 0xFF;
    return a == 0 || a == 10 || a == 127 || (a == 100 && (b & 0xC0) == 64) ||
           (a == 169 && b == 254) || (a == 172 && (b & 0xF0) == 16) || (a == 192 && b == 168);
}

bool AnyPublicIPv4(const std::vector<uint32_t>& addresses) {
    return std::any_of(addresses.begin(), addresses.end(),
                       [](uint32_t a) { return !IsPrivateIPv4(a); });
}

std::vector<uint32_t> InterfaceIPv4Addresses() {
    std::vector<uint32_t> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may be listed without an address, so the null test has to come before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        addresses.push_back(
            ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
    }
    freeifaddrs(list);
    return addresses;
}

bool HasPublicAddress() {
    // A failed listing gives an empty vector and therefore false, the same answer as having only
    // private addresses.
    return AnyPublicIPv4(InterfaceIPv4Addresses());
}
