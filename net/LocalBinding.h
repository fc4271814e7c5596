#pragma once
// The local address every socket of the client binds to: the memory-only setting "!BindAddress"
// (a dotted IPv4 address; empty = any). Several clients on one machine each take their own
// loopback address this way, and peers see each by that address. Listening ports, the datagram
// socket, outgoing connections and the resolver's socket all bind through BindLocal.
#include <cstdint>

#include "platform/Socket.h"

// The address in network order; 0 (any) when the setting is empty or no dotted IPv4 address.
uint32_t LocalBindAddress();

// Binds the socket to LocalBindAddress() and the port (0: one the system picks). An outgoing
// connection binds with port 0 before it connects.
bool BindLocal(platform::SocketHandle socket, uint16_t port, int& error);
