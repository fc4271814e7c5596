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

    TempDir dir;
};

// A contact kept under the network's name alone, as the hotlist stores an OpenNap network: the
// private chat opened from its row writes the own lines under the login of the server that
// carries them.
TEST_F(NodeOpenNapWindow, APrivateChatFromTheHotlistShowsTheOwnName) {
    NapServer server(dir, "server", {});
    TransferNode alice(dir, "127.0.0.1", 0, {"IncomingMsgPrivacy_AllowAll=1"});
    LogIn(alice, server.Address(), "alice");
    GuiNode bob(dir, "bob", "own-name", {});
    LogIn(bob, server.Address(), "bob");
    bob.Ok("chat\thotlist\tadd\t[Test]\talice");
    bob.Ok("win open HotlistWnd");
    const auto rows =
        bob.DumpUntil("hotlist", [](const auto& rows) { return RowOf(rows, "alice") >= 0; });
    const int row = RowOf(rows, "alice");
    ASSERT_GE(row, 0) << bob.Log();
    bob.Ok("win select hotlist " + std::to_string(row));
    const size_t asked = bob.Printed("prompt\tmenu\t").size();
    bob.Ok("win menu hotlist");
    ASSERT_TRUE(bob.WaitPrinted("prompt\tmenu\t", asked + 1)) << bob.Log();
    bob.Ok("win answer chat");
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

}  // namespace
