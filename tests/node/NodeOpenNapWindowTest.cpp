// bin/tulgo_node_gui's windows over tests/fixtures/opennap_server.py, as the user sees what the
// server says: the own name in a private chat opened from the hotlist, grabbed to PNG for a
// look.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "node/GuiNode.h"
#include "node/NapServer.h"
#include "node/TransferFixture.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using node::GuiNode;
using node::LinesWith;
using node::NapServer;
using node::TempDir;
using node::TransferNode;
using node::WaitFor;

class NodeOpenNapWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testsupport::FindProgram("python3").empty()) GTEST_SKIP() << "no python3";
        fs::create_directories(dir.File("incoming"));
        fs::create_directories(dir.File("bin"));
    }
    static void LogIn(TransferNode& n, const std::string& address, const std::string& login) {
        ASSERT_EQ(n.Run("nap\tconnect\t" + address + "\t" + login + "\tpw\t0").back(), "ok");
        ASSERT_EQ(n.Run("node wait logged-in 20000", 30).back(), "ok") << n.Log();
    }
    static void LogIn(GuiNode& n, const std::string& address, const std::string& login) {
        n.Ok("nap\tconnect\t" + address + "\t" + login + "\tpw\t0");
        ASSERT_EQ(n.Run("node wait logged-in 20000", 30).back(), "ok") << n.Log();
        // Without a tray the start-up notice is in front.
        n.Ok("win click ok");
    }
    // The row of a list dump that shows the text, or -1.
    static int RowOf(const std::vector<Lines>& rows, const std::string& text) {
        for (size_t r = 0; r < rows.size(); ++r)
            for (const std::string& field : rows[r])
                if (field.find(text) != std::string::npos) return static_cast<int>(r);
        return -1;
    }
    // The user goes on the hotlist under the network's name alone, as the hotlist keeps an
    // OpenNap contact, and the command of its row's menu runs.
    static void RowCommand(GuiNode& n, const std::string& user, const std::string& command) {
        n.Ok("chat\thotlist\tadd\t[Test]\t" + user);
        n.Ok("win open HotlistWnd");
        const auto rows =
            n.DumpUntil("hotlist", [&](const auto& rows) { return RowOf(rows, user) >= 0; });
        const int row = RowOf(rows, user);
        ASSERT_GE(row, 0) << n.Log();
        n.Ok("win select hotlist " + std::to_string(row));
        const size_t asked = n.Printed("prompt\tmenu\t").size();
        n.Ok("win menu hotlist");
        ASSERT_TRUE(n.WaitPrinted("prompt\tmenu\t", asked + 1)) << n.Log();
        n.Ok("win answer " + command);
    }

    TempDir dir;
};

// The private chat opened from a contact's row writes the own lines under the login of the
// server that carries them.
TEST_F(NodeOpenNapWindow, APrivateChatFromTheHotlistShowsTheOwnName) {
    NapServer server(dir, "server", {});
    TransferNode alice(dir, "127.0.0.1", 0, {"IncomingMsgPrivacy_AllowAll=1"});
    LogIn(alice, server.Address(), "alice");
    GuiNode bob(dir, "bob", "own-name", {});
    LogIn(bob, server.Address(), "bob");
    RowCommand(bob, "alice", "chat");
    ASSERT_TRUE(WaitFor(
        [&] { return bob.Run("win\ttype\tinput\thello from the hotlist").back() == "ok"; }, 10000))
        << bob.Log();
    ASSERT_TRUE(WaitFor(
        [&] {
            return !LinesWith(alice.Log(), "pm\t" + server.Network() + "\tbob\t0\thello").empty();
        },
        20000))
        << alice.Log();
    const auto lines = bob.DumpUntil("chat", [](const auto& rows) { return !rows.empty(); });
    ASSERT_EQ(lines.size(), 1u) << bob.Log();
    EXPECT_EQ(lines[0], (Lines{"1", "<bob> hello from the hotlist"}));
    const std::string png = dir.File("private-chat-own-name.png");
    bob.Ok("win grab " + png);
    EXPECT_GT(fs::file_size(png), 0u);
}

// A message to a user who is not online: the send-message window shows the server's answer.
TEST_F(NodeOpenNapWindow, AMessageToAUserWhoIsNotOnlineShowsTheServersAnswer) {
    NapServer server(dir, "server", {});
    GuiNode bob(dir, "bob", "not-online", {});
    LogIn(bob, server.Address(), "bob");
    RowCommand(bob, "nobody", "sendMessage");
    ASSERT_TRUE(WaitFor(
        [&] { return bob.Run("win\ttype\tmessage\tare you there?").back() == "ok"; }, 10000))
        << bob.Log();
    bob.Ok("win click send");
    ASSERT_TRUE(bob.WaitPrinted("prompt\tmessage\t")) << bob.Log();
    const Lines box = bob.Printed("prompt\tmessage\t");
    EXPECT_NE(box.back().find("nobody is not currently online"), std::string::npos) << box.back();
    const std::string png = dir.File("send-message-not-online.png");
    bob.Ok("win grab " + png);
    bob.Ok("win answer ok");
    EXPECT_TRUE(server.WaitLogged("in 205 nobody are you there?")) << server.Text();
}

// Kicked with a reason, the channel window stays open: it shows the reason and that the user is
// no longer in the channel.
TEST_F(NodeOpenNapWindow, AKickedMembersChannelWindowShowsTheReason) {
    NapServer server(dir, "server", {"--op", "alice"});
    TransferNode alice(dir, "127.0.0.1", 0, {});
    LogIn(alice, server.Address(), "alice");
    GuiNode bob(dir, "bob", "kick", {});
    LogIn(bob, server.Address(), "bob");
    ASSERT_EQ(alice.Run("nap\tcmd\t\t/join #x").back(), "ok");
    bob.Ok("nap\tcmd\t\t/join #x");
    ASSERT_TRUE(WaitFor([&] { return bob.Run("win open ChannelWnd").back() == "ok"; }, 20000))
        << bob.Log();
    bob.DumpUntil("users", [](const auto& rows) { return rows.size() == 2; });
    ASSERT_EQ(alice.Run("nap\tcmd\t#x\t/kick bob too noisy").back(), "ok");
    const auto shows = [](const std::vector<Lines>& rows, const std::string& text) {
        return RowOf(rows, text) >= 0;
    };
    const auto chat = bob.DumpUntil("chat", [&](const auto& rows) {
        return shows(rows, "You were kicked from channel #x by alice: too noisy") &&
               shows(rows, "You are no longer in the channel.");
    });
    EXPECT_TRUE(shows(chat, "You were kicked from channel #x by alice: too noisy")) << bob.Log();
    EXPECT_TRUE(shows(chat, "You are no longer in the channel.")) << bob.Log();
    // Still open.
    bob.Ok("win open ChannelWnd");
    const std::string png = dir.File("channel-kick-reason.png");
    bob.Ok("win grab " + png);
    EXPECT_GT(fs::file_size(png), 0u);
}

// The Networks window's OpenNap rows say why a server is not connected: a meta server's answer
// refused as a target beside the wait for the next attempt, then a refused login, after which
// the network waits for the user.
TEST_F(NodeOpenNapWindow, TheServerRowsSayWhyAServerIsNotConnected) {
    NapServer meta(dir, "meta", {"--meta-reply", "224.0.0.1:8888\n"});
    NapServer refusing(dir, "refusing", {"--register", "bob:other"});
    GuiNode bob(dir, "bob", "rows", {});
    bob.Ok("win click ok");
    bob.Ok("win open ServersWnd");
    bob.Ok("win click opennapTab");
    const auto groupRow = [&](const std::string& text) {
        const auto rows = bob.DumpUntil("servers", [&](const auto& rows) {
            return !rows.empty() && rows[0].size() == 3 &&
                   rows[0][2].find(text) != std::string::npos;
        });
        return rows.empty() || rows[0].size() != 3 ? std::string() : rows[0][2];
    };
    bob.Ok("nap\tconnect\t" + meta.Address() + "\tbob\tpw\t2");
    const std::string redirect = groupRow("Redirect Error (264): 224.0.0.1:8888");
    EXPECT_TRUE(redirect.starts_with("[Test]  " + meta.Address() + "  Waiting... (-")) << redirect;
    EXPECT_TRUE(redirect.ends_with(")  Redirect Error (264): 224.0.0.1:8888")) << redirect;
    const std::string redirectPng = dir.File("servers-redirect-refused.png");
    bob.Ok("win grab " + redirectPng);
    EXPECT_GT(fs::file_size(redirectPng), 0u);

    bob.Ok("nap\tconnect\t" + refusing.Address() + "\tbob\tpw\t0");
    EXPECT_EQ(groupRow("Login Error>"),
              "[Test]    " + refusing.Address() + "   Login Error> Invalid Password");
    const std::string refusedPng = dir.File("servers-login-refused.png");
    bob.Ok("win grab " + refusedPng);
    EXPECT_GT(fs::file_size(refusedPng), 0u);
}

}  // namespace
