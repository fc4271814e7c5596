#pragma once
// Host-name lookups off the loop's thread: getaddrinfo runs on a lookup thread and the answer comes
// back as a socket message (see Socket.h) holding the addresses by value.
#include <cstdint>
#include <string>

namespace platform {

// Starts looking up the IPv4 addresses of a name. The answer is a SocketMessage {message, the
// returned handle, lParam = error << 16, addresses in network order} delivered on the main loop;
// the error is a Winsock number (11001 host not found, ...). Returns 0 when no lookup started.
uint64_t StartHostLookup(const std::string& name, uint32_t message);

// Drops the answers of every lookup still running (before the loop they answer to goes away).
void AbandonHostLookups();

}  // namespace platform
