#pragma once
// Host-name lookups off the loop's thread: getaddrinfo runs on a lookup thread and the answer comes
// back through the socket layer's queue (see Socket.h) to the callback the lookup started with.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct HostLookupAnswer {
    uint64_t handle = 0;              // as StartHostLookup returned it
    uint32_t resultWord = 0;          // the error in the high 16 bits, a Winsock number (11001 ...)
    std::vector<uint32_t> addresses;  // network order
};
using HostLookupCallback = std::function<void(const HostLookupAnswer&)>;

// Starts looking up the IPv4 addresses of a name; the answer reaches the callback on the main
// loop's thread, in turn with the socket events, unless the handle is purged or the lookups are
// abandoned first. Returns 0 when no lookup started.
uint64_t StartHostLookup(const std::string& name, HostLookupCallback callback);

// Drops the answers of every lookup still running (before the loop they answer to goes away).
void AbandonHostLookups();

}  // namespace platform
