// "!BindAddress" binds the client's listening ports and its outgoing connections.
#include <gtest/gtest.h>

#include "net/LocalBinding.h"
#include "support/NetFixture.h"

namespace {

using testsupport::Ip;
using testsupport::RecordingConnection;
using testsupport::RecordingListener;

class LocalBindingTest : public ::testing::Test, public testsupport::NetFixture {};

TEST_F(LocalBindingTest, OnlyADottedAddressBinds) {
    const std::pair<const char*, const char*> rows[] = {
        {"", "0.0.0.0"},           {"127.0.1.5", "127.0.1.5"},  {"10.0.0.1", "10.0.0.1"},
        {"127.0.1", "0.0.0.0"},    {"127.0.1.256", "0.0.0.0"},  {"localhost", "0.0.0.0"},
        {" 127.0.1.5", "0.0.0.0"}, {"127.0.1.5:80", "0.0.0.0"},
    };
    for (auto [text, address] : rows) {
        settings.SetString("!BindAddress", text);
        EXPECT_EQ(LocalBindAddress(), Ip(address)) << text;
    }
}

TEST_F(LocalBindingTest, AListenerAndAConnectionBindTheAddress) {
    settings.SetString("!BindAddress", "127.0.1.8");
    RecordingListener listener;
    const uint16_t port = listener.Open();
    ASSERT_NE(port, 0);
    uint32_t ip = 0;
    uint16_t localPort = 0;
    ASSERT_TRUE(platform::LocalAddress(listener.Socket(), ip, localPort));
    EXPECT_EQ(ip, Ip("127.0.1.8"));

    // Another instance on its own address calls it: the caller is seen from that address.
    settings.SetString("!BindAddress", "127.0.1.9");
    RecordingConnection caller;
    caller.ConnectToAddress(Ip("127.0.1.8"), port);
    ASSERT_TRUE(RunUntil([&] { return caller.connects == 1 && !listener.accepted.empty(); }))
        << caller.closeStatus;
    uint16_t callerPort = 0;
    ASSERT_TRUE(platform::PeerAddress(listener.accepted[0]->Socket(), ip, callerPort));
    EXPECT_EQ(ip, Ip("127.0.1.9"));

    // With no address a connection goes out from the system's choice.
    settings.SetString("!BindAddress", "");
    RecordingConnection plain;
    plain.ConnectToAddress(Ip("127.0.1.8"), port);
    ASSERT_TRUE(RunUntil([&] { return plain.connects == 1 && listener.accepted.size() == 2; }));
    ASSERT_TRUE(platform::PeerAddress(listener.accepted[1]->Socket(), ip, callerPort));
    EXPECT_EQ(ip, Ip("127.0.0.1"));

    // An address this machine does not have: the connection cannot open.
    settings.SetString("!BindAddress", "192.0.2.55");
    RecordingConnection stranded;
    stranded.ConnectToAddress(Ip("127.0.1.8"), port);
    ASSERT_TRUE(RunUntil([&] { return stranded.closes == 1; }));
    EXPECT_EQ(stranded.connects, 0);
}

}  // namespace
