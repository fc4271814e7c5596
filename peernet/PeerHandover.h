#pragma once
// The TCP connections the incoming negotiator hands over, by the handshake block they sent: a
// secondary's to the secondary registry, another primary's to the links, a channel member's to
// the channel manager. Only a running primary takes them; every other socket is closed.
#include <cstdint>

#include "net/IncomingConnections.h"

class CPeerNetContext;

class CPeerHandover : public IIncomingPeer {
  public:
    explicit CPeerHandover(CPeerNetContext& context) : m_ctx(context) {}

    bool IsPrimary() const override;
    bool CheckHandshakeBlock(int kind, const uint8_t* block) const override;
    void AcceptLink(platform::SocketHandle socket) override;
    // kind 0 a secondary, 1 a link, 2 a channel member.
    void AcceptConnection(platform::SocketHandle socket, int kind) override;
    void AcceptMember(platform::SocketHandle socket) override;

  private:
    CPeerNetContext& m_ctx;
};
