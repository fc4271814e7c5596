#pragma once
// The socket manager's own resolver: type A queries over UDP to the configured DNS server, with
// resends, answering to whichever connection holds the query id as its lookup handle.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Socket.h"

class CSocketManager;

class CDnsResolver {
public:
    static constexpr size_t kMaxPending = 10240;
    static constexpr uint16_t kFirstId = 100;
    static constexpr uint32_t kIdRange = 62000;
    static constexpr uint64_t kResendAfterSeconds = 8;
    static constexpr int kResends = 2;

    explicit CDnsResolver(CSocketManager& manager) : m_manager(manager) {}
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

    CSocketManager& m_manager;
    platform::SocketHandle m_socket = platform::kInvalidSocket;
    std::map<uint16_t, Query> m_pending;
};
