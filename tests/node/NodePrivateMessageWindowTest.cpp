// bin/tulgo_node_gui's private-message windows over tests/fixtures/opennap_server.py: a message
// from a hotlisted user waits in the unread queue and blinks in the hotlist, "Receive Message"
// shows it in the incoming-message window, the reply typed into the private chat opened from
// there reaches the sender, and the hotlist's Whois shows the server's report on her.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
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

class NodePrivateMessageWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testsupport::FindProgram("python3").empty()) GTEST_SKIP() << "no python3";
        fs::create_directories(dir.File("incoming"));
        fs::create_directories(dir.File("bin"));
    }
    // The distinct pictures of the active window grabbed over about three blink periods.
    static size_t Pictures(GuiNode& n, const std::string& file) {
        std::set<std::string> seen;
        for (int i = 0; i < 7; ++i) {
            n.Ok("win grab " + file);
            std::ifstream in(file, std::ios::binary);
            seen.insert(std::string(std::istreambuf_iterator<char>(in), {}));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        return seen.size();
    }
    // The hotlist row showing the user, or -1.
    static int RowOf(const std::vector<Lines>& rows, const std::string& user) {
        for (size_t r = 0; r < rows.size(); ++r)
            if (!rows[r].empty() && rows[r][0].find(user) != std::string::npos)
                return static_cast<int>(r);
        return -1;
    }

    TempDir dir;
};

TEST_F(NodePrivateMessageWindow,
       AMessageBlinksInTheHotlistIsReadAndAnsweredAndWhoisShowsTheSender) {
    NapServer server(dir, "server", {});
    const std::string net = server.Network();
    // alice takes every message, so the answer needs no list of hers.
    TransferNode alice(dir, "127.0.0.1", 0, {"IncomingMsgPrivacy_AllowAll=1"});
    ASSERT_EQ(alice.Run("nap\tconnect\t" + server.Address() + "\talice\tpw\t0").back(), "ok");
    ASSERT_EQ(alice.Run("node wait logged-in 20000", 30).back(), "ok") << alice.Log();
    GuiNode bob(dir, "bob", "pm", {"OpenNap_DefaultLogin=bob"});
    bob.Ok("nap\tconnect\t" + server.Address() + "\tbob\tpw\t0");
    ASSERT_EQ(bob.Run("node wait logged-in 20000", 30).back(), "ok") << bob.Log();
    // On bob's hotlist alice passes his privacy rules.
    bob.Ok("chat\thotlist\tadd\t" + net + "\talice");

    ASSERT_EQ(alice.Run("chat\tmsg\t" + net + "\tbob\thello bob, are you there?").back(), "ok");
    const auto unread = [&bob] {
        Lines out;
        for (const std::string& line : bob.Run("chat unread"))
            if (line.starts_with("unread\t")) out.push_back(line);
        return out;
    };
    ASSERT_TRUE(WaitFor([&] { return !unread().empty(); }, 20000)) << bob.Log();
    EXPECT_EQ(unread(), Lines{"unread\t" + net + "\talice\t1"});
    EXPECT_TRUE(WaitFor([&] { return !LinesWith(alice.Log(), "sent\t").empty(); }, 10000));
    EXPECT_EQ(LinesWith(alice.Log(), "sent\t"), Lines{"sent\t" + net + "\tbob\tSENT"});

    // Without a tray the start-up notice is in front: OK. The hotlist shows alice online, her
    // row blinking while the message waits.
    bob.Ok("win click ok");
    bob.Ok("win open HotlistWnd");
    const auto rows =
        bob.DumpUntil("hotlist", [](const auto& rows) { return RowOf(rows, "alice") >= 0; });
    const int aliceRow = RowOf(rows, "alice");
    ASSERT_GE(aliceRow, 0) << bob.Log();
    const std::string hotlistPng = dir.File("hotlist.png");
    EXPECT_EQ(Pictures(bob, hotlistPng), 2u);

    // "Receive Message" of the main window opens the oldest sender's window on the message,
    // which leaves the queue.
    bob.Ok("win click 2305");
    const auto text = bob.DumpUntil("message", [](const auto& rows) { return !rows.empty(); });
    ASSERT_EQ(text.size(), 1u) << bob.Log();
    EXPECT_EQ(text[0], Lines{"hello bob, are you there?"});
    const auto date = bob.Dump("date");
    ASSERT_EQ(date.size(), 1u);
    EXPECT_EQ(date[0][0].size(), 24u) << date[0][0];
    EXPECT_TRUE(unread().empty()) << bob.Log();
    const std::string incomingPng = dir.File("incoming-message.png");
    bob.Ok("win grab " + incomingPng);
    EXPECT_GT(fs::file_size(incomingPng), 0u);

    // Chat hands over to the private chat, the message read there first; a line typed there
    // goes to alice.
    bob.Ok("win click chat");
    ASSERT_TRUE(
        WaitFor([&] { return bob.Run("win\ttype\tinput\thi alice").back() == "ok"; }, 10000))
        << bob.Log();
    ASSERT_TRUE(WaitFor(
        [&] { return !LinesWith(alice.Log(), "pm\t" + net + "\tbob\t0\thi alice").empty(); },
        20000))
        << alice.Log();
    const auto lines = bob.DumpUntil("chat", [](const auto& rows) { return rows.size() >= 2; });
    ASSERT_EQ(lines.size(), 2u) << bob.Log();
    EXPECT_EQ(lines[0], (Lines{"3", "<alice> hello bob, are you there?"}));
    EXPECT_EQ(lines[1], (Lines{"1", "<bob> hi alice"}));
    const std::string chatPng = dir.File("private-chat.png");
    bob.Ok("win grab " + chatPng);
    EXPECT_GT(fs::file_size(chatPng), 0u);

    // The message read, the hotlist stays still; its row menu's Whois shows the server's report.
    bob.Ok("win open HotlistWnd");
    EXPECT_EQ(Pictures(bob, hotlistPng), 1u);
    bob.Ok("win select hotlist " + std::to_string(aliceRow));
    const size_t asked = bob.Printed("prompt\tmenu\t").size();
    bob.Ok("win menu hotlist");
    ASSERT_TRUE(bob.WaitPrinted("prompt\tmenu\t", asked + 1)) << bob.Log();
    bob.Ok("win answer whois");
    const auto report = bob.DumpUntil("report", [](const auto& rows) {
        return rows.size() == 1 && rows[0][0].find("User Name: alice") != std::string::npos;
    });
    ASSERT_EQ(report.size(), 1u) << bob.Log();
    EXPECT_NE(report[0][0].find("User Name: alice"), std::string::npos) << report[0][0];
    EXPECT_NE(report[0][0].find("Status: Active"), std::string::npos) << report[0][0];
    const std::string whoisPng = dir.File("whois.png");
    bob.Ok("win grab " + whoisPng);
    EXPECT_GT(fs::file_size(whoisPng), 0u);
}

}  // namespace
