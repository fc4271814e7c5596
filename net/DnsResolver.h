#pragma once
// The socket manager's own resolver: type A queries over UDP to the configured DNS server, with
// resends, answering to whichever connection holds the query id as its lookup handle.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Socket.h"

// What the resolver needs of its owner (the socket manager): the server it asks and the
// connections waiting for answers.
class IDnsResolverOwner {
  public:
    virtual ~IDnsResolverOwner() = default;
    virtual uint32_t DnsServer() const = 0;
    virtual uint16_t DnsPort() const = 0;
    // Somebody still waits for the answer to the lookup handle.
    virtual bool IsLookupWaiting(uint64_t handle) const = 0;
    // Hands a finished lookup to whoever waits for it; false when nobody does.
    virtual bool DeliverLookup(uint64_t handle, uint32_t resultWord,
                               const std::vector<uint32_t>& addresses) = 0;
    // Runs one event of the resolver's socket the way the owner runs every socket event.
    virtual void DeliverResolverEvent(const std::function<void()>& delivery) = 0;
};

class CDnsResolver {
  public:
    static constexpr size_t kMaxPending = 10240;
    static constexpr uint16_t kFirstId = 100;
    static constexpr uint32_t kIdRange = 62000;
    static constexpr uint64_t kResendAfterSeconds = 8;
    static constexpr int kResends = 2;

    explicit CDnsResolver(IDnsResolverOwner& owner) : m_owner(owner) {}
    ~CDnsResolver();
    CDnsResolver(const CDnsResolver&) = delete;
    CDnsResolver& operator=(const CDnsResolver&) = delete;

    enum class Start { kStarted, kFailed, kNoSocket };
    // Sends the first query for the name; id is the lookup handle when kStarted. kNoSocket: the
    // UDP socket could not be made, the caller uses the system lookup.
    Start StartQuery(std::string_view name, uint64_t& id);
    // A read event on the resolver socket.
    void ReadReplies();
    // Once a second: resends, and gives up after the last one.
    void CheckResends();

    platform::SocketHandle Socket() const { return m_socket; }
    size_t PendingCount() const { return m_pending.size(); }
    bool IsPending(uint16_t id) const { return m_pending.count(id) != 0; }

  private:
    struct Query {
        std::string name;
        uint64_t sendSecond = 0;
        int resends = 0;
        std::vector<uint8_t> bytes;
    };

    bool EnsureSocket();
    void SendQuery(const Query& q);

    IDnsResolverOwner& m_owner;
    platform::SocketHandle m_socket = platform::kInvalidSocket;
    std::map<uint16_t, Query> m_pending;
};
