#pragma once
// The base of every TCP connection: connects by address or by name, directly or through a SOCKS4
// or SOCKS5 proxy, listens and accepts, reads and writes within the throttle's allowances and keeps
// a status text. Operations a subclass calls never call OnClose themselves: they close the socket
// and queue a close notice that the socket manager delivers later, so a handler may close its own
// connection and finish safely.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Setting.h"
#include "net/ConnectionQuota.h"
#include "net/ConnectionRegistry.h"
#include "net/ProxyHandshake.h"
#include "net/StreamFilter.h"
#include "platform/Socket.h"

// Where a connection stands. The numbers are those the state is known by where it is shown.
enum class ConnState { Idle = 0, Connecting = 1, Connected = 2, Listening = 4 };

// Why a socket could not be opened, bound or listened on, as the status texts say a Winsock
// error number ("Address in use"); a number without a text of its own reads as the open error.
std::string SocketStatusText(int code);

class CAsyncConnection {
  public:
    // Close codes carried by queued notices besides socket errors.
    static constexpr uint32_t kClosedWithReason = 64500;
    static constexpr uint32_t kDnsNoAnswer = 64501;
    static constexpr size_t kMaxText = 1023;
    static constexpr size_t kStatusShown = 254;
    // Seconds a connection may take to connect, read when the connection is built.
    static constexpr IntSetting kConnectTimeout{"Connect_Timeout", 25, 1, 3600};
    // The most a connection takes off its socket for one read event: what the socket holds up to
    // this share (and the throttle's allowance), so that one busy connection cannot keep the
    // loop from the others.
    static constexpr size_t kReadShare = 256 * 1024;

    CAsyncConnection();
    virtual ~CAsyncConnection();
    CAsyncConnection(const CAsyncConnection&) = delete;
    CAsyncConnection& operator=(const CAsyncConnection&) = delete;

    virtual void OnStatusChanged() {}
    // One state character ("1" connecting, "2" connected, "0" otherwise) and the status text,
    // which is cut to its first 254 characters for good.
    virtual std::string GetStatusText();
    virtual void OnAccept() {}
    virtual void OnConnect() {}
    virtual void OnClose() {}
    virtual void OnReceive() {}
    virtual void OnSend() {}
    virtual void Connect(uint32_t ipNet, uint16_t port);

    void ConnectTo(std::string_view hostText, uint16_t defaultPort);
    void ConnectToAddress(uint32_t ipNet, uint16_t port);
    void Close();
    void Close(std::string_view reason);
    int Send(const void* data, int length);
    // Received bytes come deciphered by the receiving half of Transform.
    int Receive(void* buffer, int size);
    // With `error`, the system's reason (a Winsock number) when the port cannot be opened.
    bool Listen(uint16_t port, int* error = nullptr);
    bool AcceptInto(CAsyncConnection& target);
    void Adopt(platform::SocketHandle socket);
    platform::SocketHandle DetachSocket();
    void AttachConnectedSocket(platform::SocketHandle socket);
    uint32_t GetRemoteIp() const;
    uint16_t GetRemotePort() const;
    void CloseSocket();
    void Reset();

    // Called by the socket manager only.
    void OnSocketEvent(uint32_t eventWord);
    void OnHostResolved(uint32_t resultWord, const std::vector<uint32_t>& addresses);

    void SetErrorText(int code);
    // The stream transform: keys for each direction, and the sending half for bytes a subclass
    // is about to send. Reset turns both halves off.
    StreamFilter& Transform() { return m_transform; }

    ConnState State() const { return m_state; }
    platform::SocketHandle Socket() const { return m_socket; }
    uint64_t LookupHandle() const { return m_lookup; }
    uint64_t ActivityTick() const { return m_activityTick; }
    uint32_t ConnectTimeout() const { return m_connectTimeout; }
    void SetConnectTimeout(uint32_t seconds) { m_connectTimeout = seconds; }
    // Connects without the proxy: for a connection to this client's own listener.
    void SetDirect(bool direct) { m_direct = direct; }
    const std::string& StatusText() const { return m_statusText; }
    const std::string& CloseReason() const { return m_closeReason; }
    const std::string& HostText() const { return m_hostText; }
    const std::string& ProxyHostName() const { return m_proxyHostName; }
    // False while the proxy exchange goes on, and after it failed until the next start.
    bool IsThrough() const { return !m_proxy.has_value(); }
    bool IsResolved() const { return m_resolved; }
    ConnectionQuota& SendQuota() { return m_send; }
    ConnectionQuota& ReceiveQuota() { return m_recv; }
    const std::vector<uint32_t>& LookupResult() const { return m_lookupResult; }
    // The registry's record of this connection, for the registry.
    IConnectionRegistry::Entry* RegistryEntry() const { return m_entry; }

  protected:
    void SetStatusText(std::string_view text);
    // A subclass that reads ahead says here that it still holds received bytes to act on; the
    // end of a peer's stream then waits until they are used.
    virtual bool HoldsUnreadInput() const { return false; }

  private:
    void SetState(ConnState state);
    void SetSocket(platform::SocketHandle socket);
    void SetLookup(uint64_t handle);
    void ForgetLookup();
    void DropSocket();  // close the socket and purge its waiting events; nothing else
    void CancelQueuedCloses();
    void QueueClose(uint32_t code);
    void QueueCloseWithReason(int slot);
    void EndStep();
    void EndWithError(uint32_t error);
    void ConnectedStep();
    void ResolveAndConnect(const std::string& name);
    bool ConnectSocketTo(uint32_t ipNet, uint16_t port);
    void OnProxyEvent(uint32_t event, uint32_t error);
    void ReadProxyReply();
    // Acts on what the proxy exchange says; true while it goes on.
    bool FollowProxy(ProxyHandshake::Result result);
    bool SendRaw(const std::vector<uint8_t>& bytes);
    void FailProxy(int slot);
    void StartDrain(uint32_t error);
    void DrainStep();

    IConnectionRegistry* m_registry;
    IConnectionRegistry::Entry* m_entry = nullptr;
    platform::SocketHandle m_socket = platform::kInvalidSocket;
    uint64_t m_lookup = 0;
    bool m_lookupForProxy = false;
    uint64_t m_activityTick = 0;
    ConnState m_state = ConnState::Idle;
    ConnectionQuota m_send;
    ConnectionQuota m_recv;
    uint32_t m_connectTimeout = 25;
    bool m_direct = false;
    std::string m_closeReason;
    std::string m_statusText;
    StreamFilter m_transform;
    bool m_draining = false;  // the peer ended the stream; reads go on until it is empty
    uint32_t m_peerCloseError = 0;
    uint64_t m_receiveCalls = 0;
    bool m_resolved = false;
    std::optional<ProxyHandshake> m_proxy;  // from the connect through a proxy to the tunnel
    uint16_t m_proxyPort = 0;
    std::vector<uint32_t> m_lookupResult;
    uint16_t m_remotePort = 0;
    uint32_t m_remoteIp = 0;
    std::string m_proxyHostName;
    std::string m_hostText;
    // Tells a caller whether a callback destroyed this object.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
