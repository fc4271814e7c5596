#pragma once
// The one socket manager: registry of live connections (active ones first), dispatch of socket
// and lookup messages, the close queue, the deferred reads and writes of throttled connections,
// the proxy and resolver settings, the own DNS resolver and the stream transform's tables.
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

#include "core/Setting.h"
#include "net/StreamTransform.h"
#include "platform/Socket.h"

class CAsyncConnection;
class CDnsResolver;

class CSocketManager {
public:
    static constexpr uint32_t kSocketMessage = 2024;
    static constexpr uint32_t kLookupMessage = 2025;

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

    void Register(CAsyncConnection* connection);
    void Unregister(CAsyncConnection* connection);

    // Messages 2024 (wParam the socket, lParam the event word) and 2025 (wParam the lookup
    // handle, lParam the result word, with the addresses); the queued closes are flushed last.
    void OnSocketMessage(const platform::SocketMessage& message);
    void OnSocketMessage(uint32_t message, uint64_t wParam, uint32_t lParam);

    void QueueClose(uint32_t code, CAsyncConnection* connection);
    void FlushQueuedCloses();
    // Drops the connection's waiting notices, those already taken by a flush in progress too.
    void CancelQueuedCloses(CAsyncConnection* connection);
    size_t QueuedCloseCount() const;

    void MoveToActive(CAsyncConnection* connection);
    void MoveToInactive(CAsyncConnection* connection);

    void DeferRead(platform::SocketHandle socket);
    void DeferWrite(platform::SocketHandle socket);
    void ReplayDeferredReads();
    void ReplayDeferredWrites();
    size_t DeferredReadCount() const { return m_reads.Waiting(); }
    size_t DeferredWriteCount() const { return m_writes.Waiting(); }

    // New throttle flags for every connection; a read and a write event for each connected one.
    void ApplyThrottleFlags();
    void ReloadSettings();

    // Starts a lookup whose answer goes to the connection that holds the returned handle at
    // delivery (CAsyncConnection::OnHostResolved); 0 when none could be started.
    uint64_t ResolveHost(std::string_view name);
    // Once a second: the resolver's resends, then the connect and lookup time-outs.
    void CheckTimeouts();

    // The registry in order (active connections first).
    std::vector<CAsyncConnection*> Registry() const;
    size_t ConnectionCount() const { return m_bySerial.size(); }
    size_t ActiveCount() const { return m_active.size(); }
    // Walks the active part (connected and listening connections) front to back.
    template <class F>
    void ForEachActive(F&& fn) const {
        for (CAsyncConnection* c : m_active) fn(*c);
    }
    CAsyncConnection* FindBySocket(platform::SocketHandle socket) const;
    CAsyncConnection* FindByLookup(uint64_t handle) const;
    bool IsRegistered(const CAsyncConnection* connection) const;

    // Copies of the settings.
    int ProxyType() const { return m_proxyType; }
    const std::string& ProxyAddress() const { return m_proxyAddress; }
    const std::string& ProxyLogin() const { return m_proxyLogin; }
    const std::string& ProxyPassword() const { return m_proxyPassword; }
    uint32_t DnsServer() const { return m_dnsServer; }
    uint16_t DnsPort() const { return m_dnsPort; }
    uint32_t ResolveTimeout() const { return m_resolveTimeout; }

    const TransformTables& Tables() const { return m_tables; }
    static void BuildSubstitutionTables(TransformTables& tables);

    CDnsResolver& Resolver() { return *m_resolver; }
    // Hands a finished lookup to the connection that holds its handle; false when none does.
    bool DeliverLookup(uint64_t handle, uint32_t resultWord, const std::vector<uint32_t>& addresses);

private:
    friend class CAsyncConnection;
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
        void Add(platform::SocketHandle s);
        std::vector<platform::SocketHandle> Take();
        size_t Waiting() const { return filling.size(); }
    };

    void MapSocket(platform::SocketHandle socket, CAsyncConnection* connection);
    void UnmapSocket(platform::SocketHandle socket, CAsyncConnection* connection);
    void MapLookup(uint64_t handle, CAsyncConnection* connection);
    void UnmapLookup(uint64_t handle, CAsyncConnection* connection);
    void Replay(DeferList& list, uint32_t event);

    std::string m_proxyPassword;
    std::string m_proxyLogin;
    std::string m_proxyAddress;
    int m_proxyType = 0;
    uint32_t m_dnsServer = 0;
    uint16_t m_dnsPort = kExternalDnsPort.def;
    uint32_t m_resolveTimeout = kResolveTimeout.def;
    TransformTables m_tables;
    DeferList m_reads;
    DeferList m_writes;
    std::unique_ptr<CDnsResolver> m_resolver;

    std::list<CAsyncConnection*> m_active;    // state 2 and 4
    std::list<CAsyncConnection*> m_inactive;  // state 0 and 1
    std::unordered_map<uint64_t, CAsyncConnection*> m_bySerial;
    std::unordered_map<platform::SocketHandle, CAsyncConnection*> m_bySocket;
    std::unordered_map<uint64_t, CAsyncConnection*> m_byLookup;
    uint64_t m_nextSerial = 1;
    std::vector<Notice> m_notices;  // the filling list; a flush takes it whole
};

extern CSocketManager* g_socketManager;

// Drops a closed socket's waiting messages; nothing once the program is closing.
void PurgeSocketMessages(platform::SocketHandle socket);
