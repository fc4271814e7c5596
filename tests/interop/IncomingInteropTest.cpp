// Incoming connections from a caller in another process, whose pieces arrive as separate segments.
#include <memory>
#include <string>
#include <vector>

#include "interop/InteropFixture.h"
#include "support/IncomingFixture.h"
#include "support/IncomingPort.h"

namespace interop {
namespace {

// Adds a listening port and a recorder for transfers to the network fixture. The receiver is set
// before the port opens, so no caller can arrive without one.
class IncomingInteropTest : public InteropTest {
  protected:
    IncomingInteropTest() {
        incoming.SetTransferReceiver(&transfers);
        testsupport::ListenOnFreeLoopbackPort(incoming);
    }

    // Runs the scripted caller with pieces sent pauseMs apart.
    std::unique_ptr<ChildProcess> Call(int pauseMs, const std::vector<std::string>& pieces) {
        std::vector<std::string> argv{
            "python3", std::string(TULGO_SOURCE_DIR) + "/tests/interop/caller.py",
            std::to_string(incoming.ListeningPort()), std::to_string(pauseMs)};
        argv.insert(argv.end(), pieces.begin(), pieces.end());
        // The counter gives each caller its own log: caller1.log, caller2.log.
        return std::make_unique<ChildProcess>(argv, LogPath("caller" + std::to_string(++calls)));
    }

    testsupport::RecordingIncoming incoming;
    testsupport::RecordingTransfers transfers;
    int calls = 0;
};

TEST_F(IncomingInteropTest, GetWithAPauseReachesTheTransfersIntact) {
    ASSERT_NE(incoming.ListeningPort(), 0);
    // The verb and the rest are sent 300 ms apart, so the request must be put together from two
    // reads. The quotes keep the blank inside the file name.
    auto caller = Call(300, {"GET", "bob \"a b.mp3\" 1234"});
    // A close ends the wait too, so a refusal fails at once with its reason.
    ASSERT_TRUE(RunUntil(
        [&] { return !transfers.offers.empty() || !incoming.closeReasons.empty(); }, 15000))
        << caller->Log();
    ASSERT_EQ(transfers.offers.size(), 1u)
        << (incoming.closeReasons.empty() ? "" : incoming.closeReasons[0]);
    EXPECT_TRUE(transfers.offers[0].get);
    EXPECT_EQ(transfers.offers[0].request.user, "bob");
    EXPECT_EQ(transfers.offers[0].request.fileName, "a b.mp3");
    EXPECT_EQ(transfers.offers[0].request.number, 1234u);
    EXPECT_TRUE(caller->WaitForLog("greeting 1", 5000)) << caller->Log();
    // The receiver holds the caller's socket.
    ASSERT_TRUE(transfers.taken[0]->SendAll("ok"));
    transfers.taken[0]->Close();
    std::string got;
    // WaitForLog with 0 only looks at the log, which leaves the waiting to RunUntil and keeps this
    // side's sockets served.
    ASSERT_TRUE(RunUntil([&] { return caller->WaitForLog("got ", 0, &got); }, 15000))
        << caller->Log();
    EXPECT_EQ(got, "ok");
}

TEST_F(IncomingInteropTest, MalformedSendLineIsRefused) {
    ASSERT_NE(incoming.ListeningPort(), 0);
    // The verb itself is split, and the blank between the closing quote and the number is missing.
    auto caller = Call(200, {"SE", "ND", "bob \"a.mp3\"5"});
    ASSERT_TRUE(RunUntil([&] { return !incoming.closeReasons.empty(); }, 15000)) << caller->Log();
    EXPECT_EQ(incoming.closeReasons[0], "Error negotiating 389");
    // Starts as something other than the expected empty text, so the check below proves that the
    // log supplied it.
    std::string got = "?";
    ASSERT_TRUE(RunUntil([&] { return caller->WaitForLog("got ", 0, &got); }, 15000))
        << caller->Log();
    EXPECT_EQ(got, "");
    EXPECT_TRUE(transfers.offers.empty());
}

}  // namespace
}  // namespace interop
