#pragma once
// Moving the running services to a port the user chose, so that a change takes effect at once.
#include <cstdint>

// Moves the incoming listener (listener) or the peer network's datagram socket to the port; 0
// closes the listener or lets the system pick the datagram port. A port that cannot be opened
// leaves what is in force, the service having told the user why; false then. Without the service
// there is nothing to move: true.
bool MoveServicePort(bool listener, uint16_t port);
// The port the service is on as far as its setting goes.
uint16_t ServicePortInForce(bool listener);
