#pragma once
// Several primaries and their secondaries as tulgo_node processes, found through one cache host:
// the cache host knows the first primary from its command line, every other node knows only the
// cache host, so the links between the primaries are what the network makes of it. Each node
// runs under a wrapper of its address (a network namespace) or on a loopback address of its own.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "node/PeerNode.h"
#include "support/TempDir.h"

namespace node {

struct BackboneLayout {
    std::string cacheHost;
    std::vector<std::string> primaries;
    std::vector<std::string> secondaries;
    // Secondaries that listen on no TCP port (they can only push).
    std::vector<std::string> unreachable;
    // A program and its arguments a node of that address runs under; nothing when empty.
    std::function<std::vector<std::string>(const std::string& ip)> wrapper;
    // Fixed ports for every node (namespaces: each has its own); 0 picks free loopback ports.
    uint16_t tcp = 0;
    uint16_t udp = 0;
    // Settings for every node on top of the ones of its mode.
    std::vector<std::string> sets;
};

class CBackbone {
  public:
    // Starts the cache host, the primaries ("peer start" on each, the first before the rest),
    // then the secondaries. Each node's incoming folder is "incoming-IP" in dir.
    CBackbone(const testsupport::TempDir& dir, const BackboneLayout& layout);

    CPeerNode& Primary(size_t i) { return *m_primaries.at(i); }
    CPeerNode& Secondary(size_t i) { return *m_secondaries.at(i); }
    size_t PrimaryCount() const { return m_primaries.size(); }
    // The node on that address.
    CPeerNode& Node(const std::string& ip);
    std::string Incoming(const std::string& ip) const { return m_dir.File("incoming-" + ip); }

    // Polls until every primary is in state 2 with at least one link and every secondary is
    // negotiated with a primary; false after timeoutSec.
    bool WaitFormed(int timeoutSec);
    // The primary a secondary is attached to ("" when none).
    std::string PrimaryOf(const std::string& secondaryIp);
    // What others see of the user a node serves: its network text and user id text.
    struct User {
        std::string network;
        std::string user;
    };
    User UserOf(const std::string& ip);

    // Every node's log (and the cache host's), for failure messages.
    std::string Logs() const;

  private:
    const testsupport::TempDir& m_dir;
    std::unique_ptr<CCacheHostProcess> m_cacheHost;
    std::vector<std::unique_ptr<CPeerNode>> m_primaries;
    std::vector<std::unique_ptr<CPeerNode>> m_secondaries;
};

// Polls pred every 20 ms for up to timeoutMs.
bool PollUntil(const std::function<bool()>& pred, int timeoutMs);
// The lines of a log that begin with prefix.
std::vector<std::string> LogLinesWith(const std::string& log, const std::string& prefix);

}  // namespace node
