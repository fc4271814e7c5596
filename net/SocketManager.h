#pragma once
// The one socket manager: registry of live connections (active ones first), the callbacks that
// take their sockets' events and lookup answers to them, the close queue, the deferred reads and
// writes of throttled connections, the list of throttled connections, the proxy and resolver
// settings, the own DNS resolver and the stream transform's tables.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Globals.h"
#include "core/Services.h"
#include "core/Setting.h"
#include "net/ConnectionRegistry.h"
#include "net/DnsResolver.h"
#include "net/ProxyHandshake.h"
#include "net/StreamTransform.h"
#include "platform/Socket.h"

class CAsyncConnection;

// The socket manager's record of one registered connection.
struct IConnectionRegistry::Entry {
    CAsyncConnection* connection;
    uint64_t serial;
    uint64_t closeGeneration = 0;  // a notice queued under an older one is cancelled
    bool active = false;           // in the active part
    std::list<Entry>::iterator pos;
};

class CSocketManager : public IConnectionRegistry, public IDnsResolverOwner {
  public:
    static constexpr StringSetting kProxyPassword{"Proxy_Password", ""};
    static constexpr StringSetting kProxyLogin{"Proxy_Login", ""};
    static constexpr StringSetting kProxyAddress{"Proxy_Address", ""};
    // 0 is no proxy; an unknown type still goes through a proxy rather than around it.
    static constexpr IntSetting kProxyType{"Proxy_Type", 0, 0, 3, 2};
    static constexpr StringSetting kExternalDnsAddress{"ExternalDNS_Address", ""};
    static constexpr IntSetting kExternalDnsPort{"ExternalDNS_Port", 53, 1, 65535};
    // Seconds a name lookup may take.
    static constexpr IntSetting kResolveTimeout{"Resolve_Timeout", 25, 1, 3600};

    CSocketManager();
    ~CSocketManager();
    CSocketManager(const CSocketManager&) = delete;
    CSocketManager& operator=(const CSocketManager&) = delete;

    Entry* Register(CAsyncConnection* connection) override;
    void Unregister(CAsyncConnection* connection) override;

    // One delivery of the socket layer (an event, a lookup's answer), then the close notices it
    // queued; nothing once the program is closing.
    template <class F>
    void Deliver(F&& delivery) {
        if (g_appClosing) return;
        delivery();
        FlushQueuedCloses();
    }
    // An event for the connection that holds the socket now (replayed or forced events).
    void DeliverSocketEvent(platform::SocketHandle socket, uint32_t eventWord);

    void QueueClose(uint32_t code, CAsyncConnection* connection) override;
    void FlushQueuedCloses();
    // Drops the connection's waiting notices, those already taken by a flush in progress too.
    void CancelQueuedCloses(CAsyncConnection* connection) override;
    size_t QueuedCloseCount() const;

    void MoveToActive(CAsyncConnection* connection) override;
    void MoveToInactive(CAsyncConnection* connection) override;
    void MapSocket(platform::SocketHandle socket, CAsyncConnection* connection) override;
    void UnmapSocket(platform::SocketHandle socket, CAsyncConnection* connection) override;
    void MapLookup(uint64_t handle, CAsyncConnection* connection) override;
    void UnmapLookup(uint64_t handle, CAsyncConnection* connection) override;

    void DeferRead(platform::SocketHandle socket) override;
    void DeferWrite(platform::SocketHandle socket) override;
    // Whether the throttle's budget steps have work: throttled connections or deferred sockets.
    bool NeedsBudgetSteps() const {
        return !m_throttled.empty() || m_reads.Waiting() != 0 || m_writes.Waiting() != 0;
    }
    void ReplayDeferredReads();
    void ReplayDeferredWrites();
    size_t DeferredReadCount() const { return m_reads.Waiting(); }
    size_t DeferredWriteCount() const { return m_writes.Waiting(); }

    // New throttle flags for every connection; a read and a write event for each connected one.
    void ApplyThrottleFlags();
    // The throttle changed the connection's flags: it joins or leaves the throttled list, which
    // the throttle's budget step walks instead of the whole registry.
    void NoteThrottleFlags(CAsyncConnection* connection);
    template <class F>
    void ForEachThrottled(F&& fn) const {
        for (CAsyncConnection* c : m_throttled) fn(*c);
    }
    size_t ThrottledCount() const { return m_throttled.size(); }
    void ReloadSettings();

    // Starts a lookup whose answer goes to the connection that holds the returned handle at
    // delivery (CAsyncConnection::OnHostResolved); 0 when none could be started.
    uint64_t ResolveHost(std::string_view name) override;
    // The system lookup alone (a proxy's name), answering the same way.
    uint64_t StartSystemLookup(const std::string& name) override;
    // Once a second: the resolver's resends, then the connect and lookup time-outs.
    void CheckTimeouts();

    // The registry in order (active connections first).
    std::vector<CAsyncConnection*> Registry() const;
    size_t ConnectionCount() const { return m_bySerial.size(); }
    size_t ActiveCount() const { return m_active.size(); }
    // Walks the active part (connected and listening connections) front to back.
    template <class F>
    void ForEachActive(F&& fn) const {
        for (const Entry& e : m_active) fn(*e.connection);
    }
    CAsyncConnection* FindBySocket(platform::SocketHandle socket) const;
    CAsyncConnection* FindByLookup(uint64_t handle) const;
    bool IsRegistered(const CAsyncConnection* connection) const;

    // Copies of the settings.
    const ProxySettings& Proxy() const override { return m_proxy; }
    int ProxyType() const { return m_proxy.type; }
    const std::string& ProxyAddress() const { return m_proxy.address; }
    const std::string& ProxyLogin() const { return m_proxy.login; }
    const std::string& ProxyPassword() const { return m_proxy.password; }
    uint32_t DnsServer() const override { return m_dnsServer; }
    uint16_t DnsPort() const override { return m_dnsPort; }
    uint32_t ResolveTimeout() const { return m_resolveTimeout; }

    const TransformTables& Tables() const override { return m_tables; }
    static void BuildSubstitutionTables(TransformTables& tables);

    CDnsResolver& Resolver() { return *m_resolver; }
    bool IsLookupWaiting(uint64_t handle) const override { return FindByLookup(handle) != nullptr; }
    void DeliverResolverEvent(const std::function<void()>& delivery) override { Deliver(delivery); }
    // Hands a finished lookup to the connection that holds its handle; false when none does.
    bool DeliverLookup(uint64_t handle, uint32_t resultWord,
                       const std::vector<uint32_t>& addresses) override;

  private:
    struct Notice {
        uint64_t serial;
        uint64_t generation;
        uint32_t code;
    };
    // Two lists, one filling while the other is replayed; a socket stands at most once in the
    // filling one.
    struct DeferList {
        std::vector<platform::SocketHandle> filling;
        std::unordered_set<platform::SocketHandle> members;
        bool Add(platform::SocketHandle s);  // false when it was there
        std::vector<platform::SocketHandle> Take();
        size_t Waiting() const { return filling.size(); }
    };

    void Replay(DeferList& list, uint32_t event);
    void LeaveThrottled(CAsyncConnection* connection);
    void WakeThrottle() const;

    ProxySettings m_proxy;
    uint32_t m_dnsServer = 0;
    uint16_t m_dnsPort = kExternalDnsPort.def;
    uint32_t m_resolveTimeout = kResolveTimeout.def;
    TransformTables m_tables;
    DeferList m_reads;
    DeferList m_writes;
    std::unique_ptr<CDnsResolver> m_resolver;

    std::list<Entry> m_active;    // connected and listening
    std::list<Entry> m_inactive;  // idle and connecting
    std::unordered_map<uint64_t, Entry*> m_bySerial;
    std::unordered_map<platform::SocketHandle, CAsyncConnection*> m_bySocket;
    std::unordered_map<uint64_t, CAsyncConnection*> m_byLookup;
    std::vector<CAsyncConnection*> m_throttled;  // in no order
    std::unordered_map<const CAsyncConnection*, size_t> m_throttledAt;
    uint64_t m_nextSerial = 1;
    std::vector<Notice> m_notices;  // the filling list; a flush takes it whole
    // Lookup answers that come after the manager went find nothing.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// Drops a closed socket's waiting events; nothing once the program is closing.
void PurgeSocketEvents(platform::SocketHandle socket);
