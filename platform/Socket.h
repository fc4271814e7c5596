#pragma once
// Non-blocking IPv4 sockets whose events reach a callback of each socket through one ordered
// queue, with Winsock's event words and re-enabling rules, and errors reported as Winsock's
// numbers.
//
// Rules of the events (a socket signals only the events it was selected for):
// - read (1): data is waiting, or the peer's end of the stream has been reached. Signalled again
//   only after a Recv/RecvFrom, and then only while something is left to read.
// - write (2): once after the connect succeeds (or when an already connected socket is selected),
//   then only after a Send/SendTo would have blocked and room has come back.
// - accept (8): a caller waits; signalled again after each Accept while callers are left.
// - connect (16): the connect finished; the high 16 bits carry its error.
// - close (32): the peer ended the stream (error 0) or reset it (the error); once per socket.
// Handles are never reused, so an event queued for a closed socket can never reach a later one.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

using SocketHandle = uint64_t;
constexpr SocketHandle kInvalidSocket = 0;

// Event bits (low 16 bits of an event word).
constexpr uint32_t kFdRead = 1;
constexpr uint32_t kFdWrite = 2;
constexpr uint32_t kFdAccept = 8;
constexpr uint32_t kFdConnect = 16;
constexpr uint32_t kFdClose = 32;
constexpr uint32_t kFdAll = kFdRead | kFdWrite | kFdAccept | kFdConnect | kFdClose;

constexpr uint32_t MakeEventWord(uint32_t event, uint32_t error) {
    return (event & 0xFFFF) | ((error & 0xFFFF) << 16);
}
constexpr uint32_t EventOf(uint32_t word) {
    return word & 0xFFFF;
}
constexpr uint32_t ErrorOf(uint32_t word) {
    return word >> 16;
}

// Winsock's error numbers, as the status texts know them.
namespace wsa {
constexpr int kInterrupted = 10004;
constexpr int kAccess = 10013;
constexpr int kFault = 10014;
constexpr int kInvalid = 10022;
constexpr int kTooManyFiles = 10024;
constexpr int kWouldBlock = 10035;
constexpr int kInProgress = 10036;
constexpr int kAlready = 10037;
constexpr int kNotSocket = 10038;
constexpr int kDestAddrRequired = 10039;
constexpr int kMsgSize = 10040;
constexpr int kProtoType = 10041;
constexpr int kNoProtoOpt = 10042;
constexpr int kProtoNoSupport = 10043;
constexpr int kSocketNoSupport = 10044;
constexpr int kOpNotSupp = 10045;
constexpr int kPfNoSupport = 10046;
constexpr int kAfNoSupport = 10047;
constexpr int kAddrInUse = 10048;
constexpr int kAddrNotAvail = 10049;
constexpr int kNetDown = 10050;
constexpr int kNetUnreach = 10051;
constexpr int kNetReset = 10052;
constexpr int kConnAborted = 10053;
constexpr int kConnReset = 10054;
constexpr int kNoBufs = 10055;
constexpr int kIsConn = 10056;
constexpr int kNotConn = 10057;
constexpr int kShutdown = 10058;
constexpr int kTimedOut = 10060;
constexpr int kConnRefused = 10061;
constexpr int kHostDown = 10064;
constexpr int kHostUnreach = 10065;
constexpr int kProcLimit = 10067;
constexpr int kHostNotFound = 11001;
constexpr int kTryAgain = 11002;
constexpr int kNoRecovery = 11003;
constexpr int kNoData = 11004;
}  // namespace wsa

// errno to Winsock's number; EAGAIN and EINPROGRESS are would-block. An errno without a Winsock
// counterpart becomes kUnmappedSocketError (no status text of its own: a plain disconnect).
constexpr int kUnmappedSocketError = 10100;
int WinsockError(int errnoValue);

// Socket and lookup handles come from one counter that starts above every DNS query id, so a
// socket, a system lookup and an own-resolver query never share a number.
uint64_t NewHandle();

// Where a socket's events go: its callback, run on the loop's thread. Events of all sockets come
// out of one queue in the order they were raised or posted; the callback is looked up when an
// event is delivered, so a socket handed to a new owner brings its waiting events along, and a
// socket without a callback (or one closed meanwhile) drops them.
using SocketCallback = std::function<void(uint32_t eventWord)>;
// False when the socket is not open. A null callback stops the delivery.
bool SetSocketCallback(SocketHandle socket, SocketCallback callback);
// Queues an event word for the socket behind the waiting ones.
void PostSocketEvent(SocketHandle socket, uint32_t eventWord);
// Queues a job under a handle (a host-name lookup's answer): it runs in its turn among the socket
// events unless the handle is purged first.
void PostHandleJob(uint64_t handle, std::function<void()> job);
// Drops every waiting event and job of this handle.
void PurgeSocketEvents(SocketHandle socket);
size_t WaitingSocketEvents();

// Socket calls. Each returns a Winsock error number through `error` when it fails.
SocketHandle CreateTcpSocket(int& error);
SocketHandle CreateUdpSocket(int& error);
// An ICMP socket with datagram semantics: raw (needs CAP_NET_RAW; what it reads carries the IP
// header), else the kernel's echo socket (net.ipv4.ping_group_range; no IP header).
SocketHandle CreateIcmpSocket(bool raw, int& error);
void CloseSocket(SocketHandle socket);
bool IsOpenSocket(SocketHandle socket);

// Selects the events to be signalled to the socket's callback (0: none).
bool SelectSocket(SocketHandle socket, uint32_t events, int& error);

// Returns true when the connect has started (or finished); its outcome arrives as a connect event.
bool ConnectSocket(SocketHandle socket, uint32_t ipNet, uint16_t port, int& error);
bool SetReuseAddress(SocketHandle socket, int& error);
// Asks for a kernel receive buffer of bytes (the system caps the request); false when refused.
bool SetReceiveBufferSize(SocketHandle socket, size_t bytes, int& error);
// The receive buffer the kernel granted, its own bookkeeping included; 0 when not open.
size_t ReceiveBufferSize(SocketHandle socket);
bool BindSocket(SocketHandle socket, uint32_t ipNet, uint16_t port, int& error);
bool ListenSocket(SocketHandle socket, int backlog, int& error);
SocketHandle AcceptSocket(SocketHandle listener, int& error);

// Bytes moved (0 from Recv: the peer ended the stream), or -1 with the error.
long SendSocket(SocketHandle socket, const void* data, size_t length, int& error);
long RecvSocket(SocketHandle socket, void* buffer, size_t size, int& error);
long SendToSocket(SocketHandle socket, const void* data, size_t length, uint32_t ipNet,
                  uint16_t port, int& error);
long RecvFromSocket(SocketHandle socket, void* buffer, size_t size, uint32_t& fromIpNet,
                    uint16_t& fromPort, int& error);

bool PeerAddress(SocketHandle socket, uint32_t& ipNet, uint16_t& port);
bool LocalAddress(SocketHandle socket, uint32_t& ipNet, uint16_t& port);

// Sockets open in this process (tests and benchmarks).
size_t OpenSocketCount();

}  // namespace platform
