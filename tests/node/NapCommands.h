#pragma once
// The node's "nap" commands on the client's OpenNap network; the servers they connect belong to
// the group "Test". Requests go through the network manager or the network as the windows send
// them, addressed by the server's network text ("[Test] 127.0.0.1:8888").
//   nap connect ADDRESS LOGIN PASSWORD TYPE   adds (or updates) the server ADDRESS of "Test" and
//                                             connects it (an empty password: a random one at
//                                             each login; TYPE the server type, 0 normal, 2 meta
//                                             server); later commands address this server; the
//                                             data port it announces is the node's --tcp
//   nap status            "nap CLASS LINE": the server's status class and its line as the server
//                         list shows it; then "queue PACKETS FILES": packets waiting to be
//                         written, files the announcer still holds
//   nap cmd CHANNEL LINE  a line typed in that channel's window (text, or a '/' command), or
//                         with an empty channel in the server's messages window
//   nap request USER MODE FILE   a download request of that queue mode (0, 1 or 2), as the
//                         transfer manager sends it through the network manager
// Events, for every server of the network, one for each time it happened, however quickly one
// followed another: "logged-in NETWORK" when the server accepted a login, "closed REASON" when a
// connection ended for good (a meta server's hand-overs are no end).
#include <map>
#include <string>
#include <vector>

#include "node/NodeShell.h"

class CNetworkManager;
class COpenNapNetwork;
class COpenNapServer;

namespace node {

class CNapCommands {
  public:
    static constexpr const char* kGroup = "Test";

    CNapCommands(CNodeShell& shell, CNetworkManager& networks, COpenNapNetwork* network)
        : m_shell(shell), m_networks(networks), m_network(network) {}
    void Register();
    // On every idle pass and every second: the events since the last call.
    void Report();

  private:
    // What the last report saw of a server: its session's counts.
    struct Seen {
        uint64_t creation = 0;
        uint32_t logins = 0;
        uint32_t ends = 0;
    };

    // The server of the last "nap connect", or null.
    COpenNapServer* Current() const;
    std::string Connect(const std::vector<std::string>& args);
    std::string Status();

    CNodeShell& m_shell;
    CNetworkManager& m_networks;
    COpenNapNetwork* m_network;
    std::string m_address;
    std::map<const COpenNapServer*, Seen> m_seen;
};

}  // namespace node
