#pragma once
// The base of every TCP connection: connects by address or by name, directly or through a SOCKS4
// or SOCKS5 proxy, listens and accepts, reads and writes within the throttle's allowances and keeps
// a status text. Operations a subclass calls never call OnClose themselves: they close the socket
// and queue a close notice that the socket manager delivers later, so a handler may close its own
// connection and finish safely.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/StreamTransform.h"
#include "net/Throttle.h"
#include "platform/Socket.h"

class CSocketManager;

// One direction's share of the bandwidth throttle and its monitor category.
// `throttled` is set by the throttle's SetThrottleFlags: its budget step shares allowances only
// among the connections it flagged.
struct ConnectionQuota {
    bool throttled = false;
    QuotaClass quotaClass = QuotaClass::None;
    uint32_t weight = 100;
    uint32_t starvedWeight = 0;  // the socket manager's share bookkeeping
    uint32_t allowance = 0;      // bytes that may still move while throttled
    int category = 0;            // bandwidth-monitor category, 0..9
};

class CAsyncConnection {
public:
    enum ConnState { kIdle = 0, kConnecting = 1, kConnected = 2, kListening = 4 };
    // Close codes carried by queued notices besides socket errors.
    static constexpr uint32_t kClosedWithReason = 64500;
    static constexpr uint32_t kDnsNoAnswer = 64501;
    static constexpr size_t kMaxText = 1023;
    static constexpr size_t kStatusShown = 254;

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
    int Receive(void* buffer, int size);
    bool Listen(uint16_t port);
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
    void SetReceiveKey(const uint8_t key[4]);
    void SetSendKey(const uint8_t key[4]);
    void DecipherReceived(uint8_t* data, size_t length);
    void EncipherForSend(uint8_t* data, size_t length);

    int State() const { return m_state; }
    platform::SocketHandle Socket() const { return m_socket; }
    uint64_t LookupHandle() const { return m_lookup; }
    uint64_t ActivityTick() const { return m_activityTick; }
    uint32_t ConnectTimeout() const { return m_connectTimeout; }
    void SetConnectTimeout(uint32_t seconds) { m_connectTimeout = seconds; }
    const std::string& StatusText() const { return m_statusText; }
    const std::string& CloseReason() const { return m_closeReason; }
    const std::string& HostText() const { return m_hostText; }
    const std::string& ProxyHostName() const { return m_proxyHostName; }
    bool IsThrough() const { return m_through; }
    bool IsResolved() const { return m_resolved; }
    ConnectionQuota& SendQuota() { return m_send; }
    ConnectionQuota& ReceiveQuota() { return m_recv; }
    const std::vector<uint32_t>& LookupResult() const { return m_lookupResult; }

protected:
    void SetStatusText(std::string_view text);

private:
    friend class CSocketManager;
    enum ProxyStep { kProxyRequestSent, kProxyLoginSent, kProxyConnectSent };

    void SetState(int state);
    void SetSocket(platform::SocketHandle socket);
    void SetLookup(uint64_t handle);
    void ForgetLookup();
    void DropSocket();  // close the socket and purge its messages; nothing else
    void CancelQueuedCloses();
    void QueueClose(uint32_t code);
    void QueueCloseWithReason(int slot);
    void EndStep();
    void ConnectedStep();
    void ResolveAndConnect(const std::string& name);
    bool ConnectSocketTo(uint32_t ipNet, uint16_t port);
    void StartProxyExchange();
    void ReadProxyReply();
    bool SendRaw(const std::vector<uint8_t>& bytes);
    void SendProxyConnect();
    void FailProxy(int slot);
    void StartDrain(uint32_t error);
    void DrainStep();

    CSocketManager* m_manager;
    platform::SocketHandle m_socket = platform::kInvalidSocket;
    uint64_t m_lookup = 0;
    bool m_lookupForProxy = false;
    uint64_t m_activityTick = 0;
    int m_state = kIdle;
    ConnectionQuota m_send;
    ConnectionQuota m_recv;
    uint32_t m_connectTimeout = 25;
    std::string m_closeReason;
    std::string m_statusText;
    StreamTransform m_recvTransform;
    StreamTransform m_sendTransform;
    bool m_draining = false;       // the peer ended the stream; reads go on until it is empty
    uint32_t m_peerCloseError = 0;
    uint64_t m_receiveCalls = 0;
    bool m_resolved = false;
    int m_proxyType = 0;           // the proxy type this connection negotiates with
    bool m_proxyLogin = false;     // a login was offered in the greeting
    int m_proxyStep = kProxyRequestSent;
    std::vector<uint8_t> m_proxyReply;  // reply bytes gathered so far
    uint16_t m_proxyPort = 0;
    bool m_through = true;
    std::vector<uint32_t> m_lookupResult;
    uint16_t m_remotePort = 0;
    uint32_t m_remoteIp = 0;
    std::string m_proxyHostName;
    std::string m_hostText;

    // Kept by the socket manager.
    uint64_t m_serial = 0;
    uint64_t m_closeGeneration = 0;
    bool m_registered = false;
    bool m_inActivePart = false;
    std::list<CAsyncConnection*>::iterator m_registryPos;
    // Tells a caller whether a callback destroyed this object.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
