#pragma once
// What the application frame and the main window call on the peer network. The engine
// implements IPeerNetControl beside CNetwork and is services().peerNet while it lives; the
// datagram socket implements IPeerDatagramSocket and is services().peerDatagramSocket.
#include <cstdint>
#include <string>

#include "core/Globals.h"
#include "core/Services.h"
#include "platform/Socket.h"

class IPeerNetControl {
  public:
    virtual ~IPeerNetControl() = default;
    virtual void LoadSettings() = 0;
    // Connects to the peer network.
    virtual void Start() = 0;
    // Appended to the window title once a second.
    virtual std::string GetStatusBarText() = 0;
};

class IPeerDatagramSocket {
  public:
    virtual ~IPeerDatagramSocket() = default;
    // Opens the socket on the "UDPPort" port; reports its own failure to the user.
    virtual bool Open(uint16_t port) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Receive() = 0;
    virtual void Flush() = 0;
    // Once a second: drops queued datagrams that waited too long.
    virtual void ExpireQueued() = 0;
};

// What the datagram socket's socket callback (platform::SetSocketCallback) does with an event: a
// read lets it receive, a write lets it send what waits. An event that carries an error, an event
// while it is closed and every event once the program is closing do nothing.
inline void OnDatagramSocketEvent(IPeerDatagramSocket& socket, uint32_t eventWord) {
    if (g_appClosing || !socket.IsOpen() || platform::ErrorOf(eventWord) != 0) return;
    if (platform::EventOf(eventWord) == platform::kFdRead) {
        socket.Receive();
    } else if (platform::EventOf(eventWord) == platform::kFdWrite) {
        socket.Flush();
    }
}
