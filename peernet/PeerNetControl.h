#pragma once
// What the application frame and the main window call on the peer network. The engine
// implements IPeerNetControl beside CNetwork and is services().peerNet while it lives; the
// datagram socket implements IPeerDatagramSocket and is services().peerDatagramSocket.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Globals.h"
#include "core/Services.h"
#include "platform/Socket.h"

class IPeerNetControl {
  public:
    // What keeps the engine from running as a primary, as bits of UnmetPrimaryPrerequisites.
    enum PrimaryPrerequisite : uint32_t {
        kSlowCpu = 1,         // below 255 MHz and "ZOLP_OverrideCPURule" 0
        kSlowConnection = 2,  // "LocalConnectionType" below 7
        kProxy = 4,           // outgoing TCP connections use a proxy
        kNoTcpPort = 8,       // nothing listens for incoming connections
        kNoUdpPort = 16,      // the datagram socket has no port
    };

    virtual ~IPeerNetControl() = default;
    virtual void LoadSettings() = 0;
    // Connects to the peer network; while running as a secondary it cycles the uplink.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Reset() = 0;
    virtual bool IsRunning() const = 0;
    virtual bool IsPrimary() const = 0;
    // 0 stopped, 1 connecting, 2 connected.
    virtual int GetConnectionState() const = 0;
    // Appended to the window title once a second.
    virtual std::string GetStatusBarText() = 0;
    // The Networks window's status strip.
    virtual std::string GetPanelStatusText() = 0;
    // The connection panel's caption and detail line for the current state.
    virtual std::string FormatStateCaption() const = 0;
    virtual std::string FormatStateDetail() const = 0;
    virtual std::string GetScreenName() const = 0;
    // An empty name is ignored.
    virtual void SetScreenName(std::string_view name) = 0;
    // Does nothing while UnmetPrimaryPrerequisites() is not 0.
    virtual void SetPrimaryMode() = 0;
    virtual void SetSecondaryMode() = 0;
    virtual void SetPrimaryBandwidth(uint32_t bytesPerSecond) = 0;
    virtual uint32_t PrimaryBandwidthLimit() const = 0;
    // The search thread takes its duty cycle and priority from the settings.
    virtual void ApplySearchSettings() = 0;
    // The host cache reads the cache hosts ("ZOLP_CacheHosts") again; the known nodes stay.
    virtual void ReloadCacheHosts() = 0;
    // PrimaryPrerequisite bits; 0 when the engine may run as a primary.
    virtual uint32_t UnmetPrimaryPrerequisites() const = 0;
    // From the transfer manager's NotifyPeersOfRename: the distinct (user id text, network
    // text) pairs of the running transfers' peers, told the own user's new user id text.
    virtual void AnnounceRename(const std::vector<std::pair<std::string, std::string>>& peers) = 0;
};

class IPeerDatagramSocket {
  public:
    virtual ~IPeerDatagramSocket() = default;
    // Opens the socket on the "UDPPort" port, or moves it there; reports its own failure to the
    // user.
    virtual bool Open(uint16_t port) = 0;
    virtual bool IsOpen() const = 0;
    // The port Open was last given with success (0: the system's pick).
    virtual uint16_t BoundPort() const = 0;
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
