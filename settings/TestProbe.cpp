/*
 * Hides a port under random bytes by exclusive or and recovers it by applying the same bytes
 * again, so building and reading must change together.
 */
#include "settings/TestProbe.h"

namespace {
uint8_t RotateLeft(uint8_t v, int n) {
    return static_cast<uint8_t>(v << n | v >> (8 - n));
}
}  // namespace

uint8_t TestProbeCheckByte(uint8_t r2, uint8_t r3, uint8_t r4, uint8_t r5, uint8_t r7) {
    return static_cast<uint8_t>((r2 * 31) ^ (r3 + 0x5A) ^ RotateLeft(r4, 3) ^ r5 ^ (r7 * 7));
}

TestProbe BuildTestProbe(uint16_t port, const TestProbeRandom& random) {
    const auto [r2, r3, r4, r5, r7] = random;
    TestProbe p{};
    p[0] = static_cast<uint8_t>((port & 0xFF) ^ r4 ^ r5 ^ r7);
    // Needs the finished p[0]. Port 0x1A2B with r3 to r5 and r7 as 1, 2, 3, 4 gives p[0] 0x2E and
    // p[1] 0x35; TestProbePort turns these back into 0x2B and 0x1A.
    p[1] = static_cast<uint8_t>((port >> 8) ^ r3 ^ p[0]);
    p[2] = r2;
    p[3] = r3;
    p[4] = r4;
    p[5] = r5;
    p[6] = TestProbeCheckByte(r2, r3, r4, r5, r7);
    p[7] = r7;
    return p;
}

uint16_t TestProbePort(const TestProbe& p) {
    const uint8_t lo = p[0] ^ p[4] ^ p[5] ^ p[7];
    const uint8_t hi = p[1] ^ p[3] ^ p[0];
    return static_cast<uint16_t>(hi << 8 | lo);
}

bool ReadTestProbe(const uint8_t* bytes, size_t length, uint16_t& port) {
    if (!bytes || length != kTestProbeSize) return false;
    TestProbe p{};
    for (size_t i = 0; i < kTestProbeSize; ++i) p[i] = bytes[i];
    if (p[6] != TestProbeCheckByte(p[2], p[3], p[4], p[5], p[7])) return false;
    const uint16_t carried = TestProbePort(p);
    // The caller's port stays untouched on failure.
    if (carried == 0) return false;
    port = carried;
    return true;
}
