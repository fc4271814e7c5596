#pragma once
// The node's "search" commands, through the network manager as the search window sends them:
//   search find ID FILTER TEXT1 [TEXT2]   a keyword search (FILTER the packed filter word,
//                                         decimal or 0x hex, 0 none); TEXT2 only on a line
//                                         split at tabs, a blank-split line's TEXT1 takes the
//                                         rest of it
//   search hash ID HASH                   a hash search; HASH as "lib tree" prints it (four
//                                         words of 8 hex digits joined by ',') or 32 digits
//   search cancel ID                      cancels that search
//   search browse NETWORK USER            asks for the user's shared files
//   search unbrowse NETWORK USER          cancels that
//   search ping ADDRESS...                pings the addresses (one result source each) as
//                                         "Ping All Results" does; 3 s later one line
//                                         "ping ADDRESS VALUE" each: the reply time plus one,
//                                         "lost" for no answer, "none" without an ICMP socket;
//                                         before them "ping-socket raw|datagram|none"
// Results arrive as "result" lines and browse entries as "entry" lines (RecordingDelivery.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/NodeShell.h"

class CNetworkManager;

namespace node {

// The second search text of a hash search, "HASH>" and the 32 lower-case digits of the four
// words in order; nothing when hash is not four words of 8 hex digits (with or without ',').
std::optional<std::string> HashSearchText(std::string_view hash);

class CSearchCommands {
  public:
    CSearchCommands(CNodeShell& shell, CNetworkManager& networks);
    ~CSearchCommands();
    void Register();

  private:
    std::string Find(const std::vector<std::string>& args);
    std::string Hash(const std::vector<std::string>& args);
    std::string Ping(const std::string& addresses);

    class CPingRun;
    CNodeShell& m_shell;
    CNetworkManager& m_networks;
    std::unique_ptr<CPingRun> m_ping;
};

}  // namespace node
