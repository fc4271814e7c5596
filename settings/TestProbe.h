#pragma once
// The connection test's probe: 8 bytes that carry the port a test server must answer on, hidden
// under five random bytes, and a check byte by which the server tells a genuine probe from other
// traffic. The client and the test server both build and read it here.
#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t kTestProbeSize = 8;
using TestProbe = std::array<uint8_t, kTestProbeSize>;

// The random bytes r2, r3, r4, r5 and r7, in that order.
using TestProbeRandom = std::array<uint8_t, 5>;

// Byte 6 of the probe, from r2..r5 and r7.
uint8_t TestProbeCheckByte(uint8_t r2, uint8_t r3, uint8_t r4, uint8_t r5, uint8_t r7);

TestProbe BuildTestProbe(uint16_t port, const TestProbeRandom& random);

// The port a probe carries.
uint16_t TestProbePort(const TestProbe& probe);

// True when the bytes are exactly one probe whose check byte holds and whose port is not 0; the
// port is set then.
bool ReadTestProbe(const uint8_t* bytes, size_t length, uint16_t& port);
