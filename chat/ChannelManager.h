#pragma once
// What the peer network engine calls on the channel manager: the hosted channel and the joined
// channels live there. Registered as services().channelManager while it lives; while none is,
// the engine closes a channel member's socket and skips the rest.
#include <cstdint>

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
    // The channel-listing answer of the hosted channel, if any, to a querier under its query id.
    virtual void SendListingEntry(uint32_t /*ipNet*/, uint16_t /*port*/, uint32_t /*queryId*/) {}
};
