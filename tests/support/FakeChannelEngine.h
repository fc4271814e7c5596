#pragma once
// The peer network engine as a channel manager sees it: a running primary whose own listener
// is on port, whose own user is own, and whose listing answers are recorded as
// "IP|PORT|QUERY|MEMBERS|LIMIT|NAME|TOPIC".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chat/ChannelManager.h"

namespace testsupport {

class FakeChannelEngine : public IChannelEngine {
  public:
    uint16_t port = 0;
    MemberOwnInfo own{.connectionType = 8,
                      .ip = 0x0401A8C0,  // 192.168.1.4
                      .port = 6699,
                      .files = 3,
                      .userId = "Host123_00001"};
    std::vector<std::string> listings;

    bool IsRunningPrimary() const override { return true; }
    uint16_t OwnTcpPort() const override { return port; }
    MemberOwnInfo OwnInfo() const override { return own; }
    void SendListing(uint32_t ipNet, uint16_t toPort, uint32_t queryId, uint32_t members,
                     uint32_t limit, std::string_view name, std::string_view topic) override {
        listings.push_back(std::to_string(ipNet) + "|" + std::to_string(toPort) + "|" +
                           std::to_string(queryId) + "|" + std::to_string(members) + "|" +
                           std::to_string(limit) + "|" + std::string(name) + "|" +
                           std::string(topic));
    }
};

}  // namespace testsupport
