#include "search/PingSocket.h"

#include <unistd.h>

#include "platform/Socket.h"

uint16_t OwnPingIdentifier() {
    return static_cast<uint16_t>(getpid() & 0xFFFF);
}

CIcmpSocket::~CIcmpSocket() {
    if (m_handle != 0) platform::CloseSocket(m_handle);
}

bool CIcmpSocket::Open() {
    if (m_handle != 0) return true;
    int error = 0;
    bool raw = true;
    platform::SocketHandle h = platform::CreateIcmpSocket(true, error);
    if (h == platform::kInvalidSocket) {
        raw = false;
        h = platform::CreateIcmpSocket(false, error);
    }
    if (h == platform::kInvalidSocket) return false;
    // The socket is closed before this object goes, so its events never outlive it.
    platform::SetSocketCallback(h, [this](uint32_t eventWord) {
        if (m_handler) m_handler(eventWord);
    });
    if (!platform::SelectSocket(h, platform::kFdRead, error)) {
        platform::CloseSocket(h);
        return false;
    }
    m_handle = h;
    m_raw = raw;
    return true;
}

uint16_t CIcmpSocket::Identifier() const {
    if (m_raw || m_handle == 0) return OwnPingIdentifier();
    // The kernel's echo socket puts its own identifier, its local port, into every request.
    uint32_t ip = 0;
    uint16_t port = 0;
    platform::LocalAddress(m_handle, ip, port);
    return port;
}

void CIcmpSocket::Send(uint32_t ipNet, std::span<const uint8_t> request) {
    if (m_handle == 0) return;
    int error = 0;
    // A refused send (no route, a broadcast address) leaves the slot to expire.
    platform::SendToSocket(m_handle, request.data(), request.size(), ipNet, 0, error);
}

long CIcmpSocket::Receive(std::span<uint8_t> buffer, uint32_t& fromIpNet) {
    if (m_handle == 0) return -1;
    int error = 0;
    uint16_t port = 0;
    return platform::RecvFromSocket(m_handle, buffer.data(), buffer.size(), fromIpNet, port, error);
}
