#pragma once
// What the About window tells of the socket layer this program runs on: the figures a sockets
// start-up record would carry, read from the running system.
#include <cstdint>
#include <string>

namespace platform {

struct SocketLayerInfo {
    // Version words as a sockets start-up gives them: major in the low byte. The layer keeps the
    // shape of version 1.1 (its event words, its error numbers).
    uint16_t version = 0x0101;
    uint16_t highVersion = 0x0101;
    std::string implementation;
    std::string systemStatus;  // the kernel and its release
    int maxSockets = 0;        // the process's descriptor limit
    int maxDatagram = 65507;   // the largest IPv4 UDP payload
    std::string vendor;        // the C library the socket calls go through
};

SocketLayerInfo ReadSocketLayerInfo();

}  // namespace platform
