/*
 * Sorts the sockets a finished negotiation delivers among the parts that serve them. The mode and
 * the block check come from the shared context and the protocol tables, so no state is kept here.
 * Ownership of a socket comes with the call: it is passed on or closed, not left to the caller.
 */
#include "peernet/PeerHandover.h"

#include "chat/ChannelManager.h"
#include "peernet/PeerNetContext.h"
#include "peernet/ProtocolTables.h"
#include "peernet/SecondaryRegistry.h"

namespace {

void CloseHandedSocket(platform::SocketHandle socket) {
    if (socket != platform::kInvalidSocket) platform::CloseSocket(socket);
}

}  // namespace

bool CPeerHandover::IsPrimary() const {
    return m_ctx.primary;
}

bool CPeerHandover::CheckHandshakeBlock(int kind, const uint8_t* block) const {
    // The leading :: is needed: unqualified, the name would find this member, not the table
    // function.
    return ::CheckHandshakeBlock(static_cast<HandshakeKind>(kind), block);
}

void CPeerHandover::AcceptLink(platform::SocketHandle socket) {
    if (socket == platform::kInvalidSocket) return;
    m_ctx.links->AcceptLink(socket);  // it closes what it does not take
}

void CPeerHandover::AcceptConnection(platform::SocketHandle socket, int kind) {
    if (socket == platform::kInvalidSocket) return;
    if (m_ctx.IsRunningPrimary() && kind == 0) {
        m_ctx.secondaries->Accept(socket);
        return;
    }
    if (m_ctx.IsRunningPrimary() && kind == 2) {
        AcceptMember(socket);
        return;
    }
    if (m_ctx.IsRunningPrimary() && kind == 1) {
        AcceptLink(socket);
        return;
    }
    // Reached for an unknown kind, and for every kind while stopped or a secondary.
    CloseHandedSocket(socket);
}

void CPeerHandover::AcceptMember(platform::SocketHandle socket) {
    IChannelManager* channels = services().channelManager;
    if (m_ctx.IsRunningPrimary() && channels && socket != platform::kInvalidSocket) {
        channels->AcceptMember(socket);
        return;
    }
    CloseHandedSocket(socket);
}
