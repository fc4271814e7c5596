/*
 * Runs connections over loopback against other programs: a socat echo server, a Python script
 * whose first argument picks its behaviour, and a port where nobody listens. Where there is a
 * peer, the test starts it, waits until it is ready and connects a RecordingConnection. It then
 * drives the runner until the recorded connects and closes tell the outcome.
 */
#include "interop/InteropFixture.h"
#include "platform/Clock.h"

namespace interop {
namespace {

using testsupport::Ip;
using testsupport::RecordingConnection;

std::string PeerScript() {
    return std::string(TULGO_SOURCE_DIR) + "/tests/interop/peer.py";
}

// Starts the scripted peer in a mode and returns its port (0 when it did not come up).
uint16_t StartPeer(std::unique_ptr<ChildProcess>& peer, const std::vector<std::string>& args,
                   const std::string& log) {
    std::vector<std::string> argv{"python3", PeerScript()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The peer is stored before the wait, so a caller that gets 0 can still print its log.
    peer = std::make_unique<ChildProcess>(argv, log);
    std::string port;
    // What follows "ready " in the log is the port: "ready 40123" gives 40123. After 10 s without
    // it the result is 0.
    if (!peer->WaitForLog("ready ", 10000, &port)) return 0;
    return static_cast<uint16_t>(std::stoi(port));
}

TEST_F(InteropTest, EchoThroughSocat) {
    if (!Have("socat")) return;
    uint16_t port = FreePort();
    ChildProcess socat(
        {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "PIPE"},
        LogPath("socat"));
    ASSERT_TRUE(WaitForTcp(port)) << socat.Log();
    // The readiness probe took socat's one connection: start again for ours.
    socat.Stop();
    ChildProcess again(
        {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "PIPE"},
        LogPath("socat2"));
    RecordingConnection c;
    // This socat is not probed, since a probe would use up its only connection. Attempts made
    // before it listens fail, so up to 200 are tried, with a 20 ms run after each failure.
    for (int attempt = 0; attempt < 200 && c.connects == 0; ++attempt) {
        c.ConnectToAddress(Ip("127.0.0.1"), port);
        RunUntil([&] { return c.connects == 1 || c.closes > 0; });
        if (c.connects == 0) runner.RunFor(20);
    }
    ASSERT_EQ(c.connects, 1) << again.Log();
    std::string data = Pattern(1 << 20);
    size_t off = 0;
    // Sending and receiving go on together: the echo path has limited buffers, and sending the
    // whole 1 MiB first could stall it. Send may take only a part, so off advances by what it
    // took.
    ASSERT_TRUE(RunUntil(
        [&] {
            if (off < data.size())
                off += static_cast<size_t>(
                    c.Send(data.data() + off, static_cast<int>(data.size() - off)));
            return c.received.size() >= data.size();
        },
        20000));
    EXPECT_TRUE(c.received == data);
}

TEST_F(InteropTest, HalfCloseWithBufferedDataLosesNothing) {
    std::unique_ptr<ChildProcess> peer;
    const size_t n = 3 << 20;
    uint16_t port = StartPeer(peer, {"halfclose", std::to_string(n)}, LogPath("halfclose"));
    ASSERT_NE(port, 0) << peer->Log();
    RecordingConnection c;
    // Small reads, at least 768 for the 3 MiB, leave data waiting when the peer's end of stream
    // arrives. The close must not overtake that data.
    c.readChunk = 4096;
    c.readAll = false;
    c.ConnectToAddress(Ip("127.0.0.1"), port);
    ASSERT_TRUE(RunUntil([&] { return c.closes == 1; }, 30000)) << c.received.size();
    EXPECT_EQ(c.received.size(), n);
    EXPECT_TRUE(c.received == Pattern(n));
    EXPECT_EQ(c.closeStatus, "Disconnected");
}

TEST_F(InteropTest, ResetByThePeer) {
    std::unique_ptr<ChildProcess> peer;
    uint16_t port = StartPeer(peer, {"reset"}, LogPath("reset"));
    ASSERT_NE(port, 0) << peer->Log();
    RecordingConnection c;
    c.onConnect = [](RecordingConnection& self) { self.SendAll("hello"); };
    c.ConnectToAddress(Ip("127.0.0.1"), port);
    ASSERT_TRUE(RunUntil([&] { return c.closes == 1; }));
    EXPECT_EQ(c.closeStatus, "Connection reset by peer");
}

TEST_F(InteropTest, RefusedConnection) {
    RecordingConnection c;
    c.ConnectTo("127.0.0.1:" + std::to_string(FreePort()), 0);
    ASSERT_TRUE(RunUntil([&] { return c.closes == 1; }));
    EXPECT_EQ(c.closeStatus, "Connection refused");
}

TEST_F(InteropTest, SilentProxyTimesOut) {
    std::unique_ptr<ChildProcess> peer;
    uint16_t port = StartPeer(peer, {"silent"}, LogPath("silent"));
    ASSERT_NE(port, 0) << peer->Log();
    platform::ManualClock clock;
    Proxy(2, "127.0.0.1:" + std::to_string(port));
    RecordingConnection c;
    c.ConnectToAddress(Ip("127.0.0.1"), targetPort);
    runner.RunFor(200);
    EXPECT_EQ(c.State(), ConnState::Connecting);
    // The manual clock stood still during the run above, so the timeout is reached only here: a
    // ConnectTimeout() of 30 advances it by 30001.
    clock.Advance(c.ConnectTimeout() * 1000 + 1);
    manager.CheckTimeouts();
    ASSERT_EQ(c.closes, 1);
    EXPECT_EQ(c.closeStatus, "Connection Timed Out");
    EXPECT_TRUE(peer->WaitForLog("done", 5000));
}

}  // namespace
}  // namespace interop
