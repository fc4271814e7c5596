#pragma once
// The OpenNap network on the manual clock, with the recorders of OpenNapFixture.h. Servers
// named "NAME.test" stay connecting: their name lookups go to a resolver that never answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "opennap/OpenNapFixture.h"
#include "opennap/OpenNapGroup.h"
#include "opennap/OpenNapNetwork.h"
#include "support/ChildProcess.h"

namespace naptest {

class NetworkFixture : public ::testing::Test, public NapFixture {
  public:
    NetworkFixture() {
        silentDns.Open();
        settings.SetString("ExternalDNS_Address", "127.0.0.1");
        settings.SetInt("ExternalDNS_Port", silentDns.port);
        manager.ReloadSettings();
    }

    static OpenNapServerRecord Rec(const std::string& group, const std::string& address,
                                   const std::string& login = "tester") {
        OpenNapServerRecord r;
        r.group = group;
        r.address = address;
        r.login = login;
        r.password = "secret";
        return r;
    }
    COpenNapGroup& Group(const std::string& name) {
        COpenNapGroup* group = network.FindGroup(name);
        EXPECT_NE(group, nullptr) << name;
        return *group;
    }
    COpenNapServer& Server(const std::string& group, const std::string& address) {
        COpenNapServer* server = Group(group).Find(address);
        EXPECT_NE(server, nullptr) << address;
        return *server;
    }
    static bool Connecting(const COpenNapServer& s) {
        return s.Session().State() == ConnState::Connecting;
    }
    static bool Idle(const COpenNapServer& s) { return s.Session().State() == ConnState::Idle; }
    // One scheduling pass of every group: the clock moves past the pass interval first.
    void Pass() {
        clock.Advance(COpenNapGroup::kPassMs + 1);
        network.OnIdle();
    }
    // Seconds on the servers' clock.
    int64_t NowSeconds() const { return COpenNapServer::NowSeconds(); }

    // A UDP port that never answers.
    struct SilentUdp {
        void Open() { fd = testsupport::BoundLoopbackSocket(true, port); }
        ~SilentUdp() {
            if (fd >= 0) close(fd);
        }
        int fd = -1;
        uint16_t port = 0;
    } silentDns;
    COpenNapNetwork network;
};

}  // namespace naptest
