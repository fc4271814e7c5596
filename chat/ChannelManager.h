#pragma once
// What the peer network engine calls on the channel manager: the hosted channel and the joined
// channels live there. Registered as services().channelManager while it lives; while none is,
// the engine closes a channel member's socket and skips the rest.
#include <cstdint>
#include <string_view>

#include "core/Services.h"
#include "platform/Socket.h"

class IChannelManager {
  public:
    virtual ~IChannelManager() = default;
    // On every engine reset: the hosted channel and the joined channels are dropped.
    virtual void Reset() = 0;
    // Once a second while the engine runs.
    virtual void Tick() = 0;
    // A caller that sent a member handshake block (primary mode only); the manager owns the
    // socket from the call on, whether it takes the member or closes it.
    virtual void AcceptMember(platform::SocketHandle socket) = 0;
    // Sends the own connection type and address to every joined channel again (after a new
    // screen name or user-id suffix).
    virtual void ResendOwnInfo() = 0;

    // The network's channel operations, in both modes. A channel text is the name, "_", 8 hex
    // digits of the host's IP and 4 of its TCP port. A manager that has no channels ignores them.
    virtual void JoinChannel(std::string_view /*channel*/, std::string_view /*login*/) {}
    virtual int PartChannel(std::string_view /*channel*/) { return 0; }
    virtual void SendText(std::string_view /*channel*/, std::string_view /*line*/) {}
    // Starts hosting a channel of that name (at most 40 characters; primary mode only); false
    // when it cannot.
    virtual bool HostChannel(std::string_view /*name*/) { return false; }
    virtual bool IsHosting() const { return false; }
    // A channel-listing query: when a channel is hosted, has a member and is visible, the 'G'
    // answer for queryId goes to ipNet and port through the engine's SendDatagram (so an answer
    // to the own address comes back like any other). Otherwise nothing.
    virtual void SendListingEntry(uint32_t /*ipNet*/, uint16_t /*port*/, uint32_t /*queryId*/) {}
};
