#pragma once
// What a joined channel's connection asks of the one that owns it (the channel manager): the
// own user's information for the join, and a word when it has closed, so that the owner drops
// it at its next step (a connection never destroys itself).
#include <cstdint>
#include <string>

class CChannelMemberConnection;

struct MemberOwnInfo {
    uint16_t connectionType = 0;
    uint32_t ip = 0;  // 0 and 0 while the peer network is stopped
    uint16_t port = 0;
    uint32_t files = 0;
    std::string userId;  // screen name and user-id suffix
};

class IChannelMemberOwner {
  public:
    virtual ~IChannelMemberOwner() = default;
    virtual MemberOwnInfo OwnInfo() const = 0;
    // The connection closed and may be destroyed once the caller has returned.
    virtual void OnMemberClosed(CChannelMemberConnection& member) = 0;
};
