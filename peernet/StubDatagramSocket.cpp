/*
 * A datagram socket that stays closed: opening fails, the bound port is 0, and queued datagrams
 * are refused.
 */
#include "peernet/PeerDatagramSocket.h"

CPeerDatagramSocket::CPeerDatagramSocket() = default;
CPeerDatagramSocket::~CPeerDatagramSocket() = default;
bool CPeerDatagramSocket::Open(uint16_t) {
    return false;
}
bool CPeerDatagramSocket::IsOpen() const {
    return false;
}
void CPeerDatagramSocket::Receive() {}
void CPeerDatagramSocket::Flush() {}
void CPeerDatagramSocket::ExpireQueued() {}
// Nothing is ever spent here, so the whole sum comes back: 1000 and 200 give 1200.
uint64_t CPeerDatagramSocket::RefillBudget(uint64_t grant, uint64_t extra) {
    return grant + extra;
}
void CPeerDatagramSocket::AddBudget(uint64_t) {}
bool CPeerDatagramSocket::IsWaitingForBudget() const {
    return false;
}
void CPeerDatagramSocket::ClearBlocking() {}
void CPeerDatagramSocket::StartBudget() {}
uint16_t CPeerDatagramSocket::BoundPort() const {
    return 0;
}
bool CPeerDatagramSocket::Queue(int, uint32_t, uint16_t, const uint8_t*, size_t) {
    return false;
}
// The receiver is stored but not called, since Receive is empty.
void CPeerDatagramSocket::SetReceiver(IDatagramReceiver* receiver) {
    m_receiver = receiver;
}
const CPeerDatagramSocket::Counters& CPeerDatagramSocket::GetCounters() const {
    return m_counters;
}
