#pragma once
// What a connection asks of the registry that knows every live connection (the socket manager):
// its place in the registry, the socket and lookup it answers for, its close notices and the
// reads and writes it leaves for the throttle's next share, the name lookups, the proxy and the
// stream transform's tables. The registry's bookkeeping of a connection is the registry's own:
// Register hands the connection an entry it keeps and shows through CAsyncConnection::Entry,
// without seeing inside.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Socket.h"

class CAsyncConnection;
struct ProxySettings;
struct TransformTables;

class IConnectionRegistry {
  public:
    struct Entry;  // defined by the registry

    virtual ~IConnectionRegistry() = default;

    virtual Entry* Register(CAsyncConnection* connection) = 0;
    virtual void Unregister(CAsyncConnection* connection) = 0;
    // Connected and listening connections stand in front, the others behind them.
    virtual void MoveToActive(CAsyncConnection* connection) = 0;
    virtual void MoveToInactive(CAsyncConnection* connection) = 0;

    // Whose events a socket's are, and whose answer a lookup's is. Unmapping leaves a handle
    // that has passed to another connection alone.
    virtual void MapSocket(platform::SocketHandle socket, CAsyncConnection* connection) = 0;
    virtual void UnmapSocket(platform::SocketHandle socket, CAsyncConnection* connection) = 0;
    virtual void MapLookup(uint64_t handle, CAsyncConnection* connection) = 0;
    virtual void UnmapLookup(uint64_t handle, CAsyncConnection* connection) = 0;

    // A close notice delivered later as a close event with the code; cancelling drops every
    // notice still waiting for the connection.
    virtual void QueueClose(uint32_t code, CAsyncConnection* connection) = 0;
    virtual void CancelQueuedCloses(CAsyncConnection* connection) = 0;

    // A read or write event for the socket again once the throttle has shared out more.
    virtual void DeferRead(platform::SocketHandle socket) = 0;
    virtual void DeferWrite(platform::SocketHandle socket) = 0;

    // Starts a lookup whose answer goes to the connection that maps the returned handle; 0 when
    // none could be started.
    virtual uint64_t ResolveHost(std::string_view name) = 0;
    // The system lookup alone (a proxy's name), answering the same way.
    virtual uint64_t StartSystemLookup(const std::string& name) = 0;

    virtual const ProxySettings& Proxy() const = 0;
    virtual const TransformTables& Tables() const = 0;
};
