/*
 * Moves the TCP listener or the datagram socket to a port, or tells which port it holds, as the
 * listener flag selects.
 */
#include "settings/PortMoves.h"

#include "core/Services.h"
#include "net/IncomingConnections.h"
#include "peernet/PeerNetControl.h"

bool MoveServicePort(bool listener, uint16_t port) {
    if (!listener) {
        IPeerDatagramSocket* datagrams = services().peerDatagramSocket;
        return !datagrams || datagrams->Open(port);
    }
    CIncomingConnections* incoming = services().incomingConnections;
    // An absent service counts as success, and a listener already on the port is not set again.
    return !incoming || incoming->ListeningPort() == port || incoming->SetListenPort(port);
}

uint16_t ServicePortInForce(bool listener) {
    if (!listener) {
        IPeerDatagramSocket* datagrams = services().peerDatagramSocket;
        return datagrams && datagrams->IsOpen() ? datagrams->BoundPort() : 0;
    }
    CIncomingConnections* incoming = services().incomingConnections;
    return incoming ? incoming->ListeningPort() : 0;
}
