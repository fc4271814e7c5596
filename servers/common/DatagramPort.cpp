/*
 * Owns one UDP socket whose read events arrive through a callback. Open creates, binds and
 * subscribes it, OnEvent then hands each datagram to the receiver out of one shared buffer, and
 * SendTo makes a single attempt per datagram. The invalid handle stands for the closed state,
 * which Close, the read loop and a repeated Open all rely on.
 */
#include "servers/common/DatagramPort.h"

CDatagramPort::~CDatagramPort() {
    Close();
}

// Closes an earlier socket first, so the same object can be opened again; after a failure no
// socket is left open.
bool CDatagramPort::Open(uint32_t ipNet, uint16_t port, std::string& error) {
    Close();
    int err = 0;
    m_socket = platform::CreateUdpSocket(err);
    if (m_socket == platform::kInvalidSocket) {
        error = SocketErrorText(err);
        return false;
    }
    if (!platform::BindSocket(m_socket, ipNet, port, err) ||
        !platform::SetSocketCallback(m_socket, [this](uint32_t word) { OnEvent(word); }) ||
        !platform::SelectSocket(m_socket, platform::kFdRead, err)) {
        error = SocketErrorText(err);
        Close();
        return false;
    }
    return true;
}

void CDatagramPort::Close() {
    if (m_socket == platform::kInvalidSocket) return;
    platform::CloseSocket(m_socket);
    m_socket = platform::kInvalidSocket;
}

uint16_t CDatagramPort::Port() const {
    uint32_t ip = 0;
    uint16_t port = 0;
    return platform::LocalAddress(m_socket, ip, port) ? port : 0;
}

bool CDatagramPort::SendTo(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t n) {
    int err = 0;
    // Only a full-length send counts as sent. An error or a short count is tallied as a drop and
    // not tried again.
    if (platform::SendToSocket(m_socket, data, n, ipNet, port, err) == static_cast<long>(n))
        return true;
    ++m_sendsDropped;
    return false;
}

void CDatagramPort::OnEvent(uint32_t eventWord) {
    if (!(platform::EventOf(eventWord) & platform::kFdRead)) return;
    // The handle is tested on each pass because the receiver may close the port while it handles a
    // datagram.
    for (int i = 0; i < kBatch && m_socket != platform::kInvalidSocket; ++i) {
        uint32_t ip = 0;
        uint16_t port = 0;
        int err = 0;
        const long n = platform::RecvFromSocket(m_socket, m_buffer, sizeof m_buffer, ip, port, err);
        // An empty datagram gives 0 and still reaches the receiver; only a negative result ends
        // the batch early.
        if (n < 0) return;
        ++m_received;
        if (m_receiver) m_receiver(ip, port, m_buffer, static_cast<size_t>(n));
    }
}

std::string SocketErrorText(int winsockError) {
    switch (winsockError) {
        case platform::wsa::kAddrInUse:
            return "the address and port are in use";
        case platform::wsa::kAddrNotAvail:
            return "the address is not one of this machine's";
        case platform::wsa::kAccess:
            return "permission denied (ports below 1024 need the right to bind them)";
        case platform::wsa::kTooManyFiles:
            return "too many open files";
        default:
            return "socket error " + std::to_string(winsockError);
    }
}
