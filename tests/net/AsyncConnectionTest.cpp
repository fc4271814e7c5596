/*
 * Runs stream connections over real loopback sockets through connecting, moving bytes, closing and
 * throttling. The fixture opens a listener, connects a client to it and keeps the accepted end as
 * the peer. Callbacks arrive while the event loop turns, so a case acts on one end, then runs the
 * loop until a recorded counter or buffer on the other shows the effect. Later cases call the
 * connection manager directly to flush queued closes and replay deferred reads, and one checks the
 * stream transform with no socket at all.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/Throttle.h"
#include "platform/Clock.h"
#include "support/NetFixture.h"
#include "support/ThrottleStandIns.h"

namespace {

using testsupport::Ip;
using testsupport::RecordingConnection;
using testsupport::RecordingListener;

// Bytes that give away loss or reordering. The factor 131 alone repeats every 256 bytes; adding i
// / 977 shifts the sequence by one at each multiple of 977, so byte 977 is 244 and not 243. The
// whole repeats only after 977 * 256 = 250112 bytes.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return s;
}

class AsyncConnectionTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    // A client connected to a freshly accepted peer.
    void Connect(RecordingConnection& client) {
        port = listener.Open();
        ASSERT_NE(port, 0);
        client.ConnectToAddress(Ip("127.0.0.1"), port);
        // Both ends are awaited because the system can complete the client's connect before the
        // listener has accepted the socket.
        ASSERT_TRUE(RunUntil([&] { return client.connects == 1 && !listener.accepted.empty(); }));
        peer = listener.accepted.back().get();
    }

    RecordingListener listener;
    // Points into listener.accepted, which owns the connection: clearing that list leaves this
    // dangling until the next Connect.
    RecordingConnection* peer = nullptr;
    uint16_t port = 0;
};

TEST_F(AsyncConnectionTest, ConnectsAndMovesBytesBothWays) {
    RecordingConnection client;
    Connect(client);
    EXPECT_EQ(client.State(), ConnState::Connected);
    // The status is a digit for the state followed by the status text. Here the text is empty; a
    // closed connection shows 0 and its reason.
    EXPECT_EQ(client.GetStatusText(), "2");
    EXPECT_EQ(peer->State(), ConnState::Connected);
    EXPECT_EQ(peer->connects, 1);
    EXPECT_EQ(client.GetRemoteIp(), Ip("127.0.0.1"));
    EXPECT_EQ(client.GetRemotePort(), port);
    EXPECT_EQ(peer->GetRemoteIp(), Ip("127.0.0.1"));

    std::string there = Pattern(200000), back = Pattern(3000);
    ASSERT_TRUE(RunUntil([&] { return client.sends > 0; }));
    size_t off = 0;
    // The condition doubles as the pump. Send may take only part of the data, or nothing while the
    // socket is full, so off advances by what was taken and the loop turns between tries to let
    // the peer drain it. Once off reaches 200000 it only waits.
    ASSERT_TRUE(RunUntil([&] {
        if (off < there.size()) {
            int n = client.Send(there.data() + off, static_cast<int>(there.size() - off));
            off += static_cast<size_t>(n);
        }
        return peer->received.size() == there.size();
    }));
    EXPECT_EQ(peer->received, there);
    ASSERT_TRUE(peer->SendAll(back));
    ASSERT_TRUE(RunUntil([&] { return client.received.size() == back.size(); }));
    EXPECT_EQ(client.received, back);
}

TEST_F(AsyncConnectionTest, HostTextWithoutPort) {
    RecordingConnection noPort;
    // There is no colon in the text and the default port is 0, so no usable port remains. The
    // failure comes as a close notice from the loop, not as a result of the call.
    noPort.ConnectTo("127.0.0.1", 0);
    ASSERT_TRUE(RunUntil([&] { return noPort.closes == 1; }));
    EXPECT_EQ(noPort.closeStatus, "Invalid port number");
    EXPECT_EQ(noPort.GetStatusText(), "0Invalid port number");

    // A port is 1 to 65535 written in digits; one that would wrap onto a listening port is
    // refused, never dialled.
    uint16_t open = listener.Open();
    // With a listener on 40000, 105536 would become 40000 again if cut to 16 bits. The trailing x
    // and the leading plus sign are forms that strtol-style parsing would let through.
    for (std::string bad : {std::string("0"), std::string(""), std::to_string(open + 65536),
                            std::to_string(open) + "x", "+" + std::to_string(open)}) {
        SCOPED_TRACE(bad);
        RecordingConnection refused;
        refused.ConnectTo("127.0.0.1:" + bad, 0);
        ASSERT_TRUE(RunUntil([&] { return refused.closes == 1; }));
        EXPECT_EQ(refused.closeStatus, "Invalid port number");
        EXPECT_EQ(refused.HostText(), "127.0.0.1");
    }
    // Gives a connection dialled by mistake time to reach the listener; checking at once would
    // prove nothing.
    runner.RunFor(20);
    EXPECT_TRUE(listener.accepted.empty());

    // The default port fills in; the host text is cut at its last colon.
    RecordingConnection byDefault;
    byDefault.ConnectTo("127.0.0.1", open);
    ASSERT_TRUE(RunUntil([&] { return byDefault.connects == 1; }));
    EXPECT_EQ(byDefault.HostText(), "127.0.0.1");
}

TEST_F(AsyncConnectionTest, RefusedAndBlockedTargets) {
    // Opening and closing a listener yields a port number on which nothing listens any more, so
    // the dial is refused by the system.
    uint16_t p = listener.Open();
    listener.Close();
    RunUntil([&] { return listener.State() == ConnState::Idle; });
    RecordingConnection refused;
    refused.ConnectToAddress(Ip("127.0.0.1"), p);
    ASSERT_TRUE(RunUntil([&] { return refused.closes == 1; }));
    EXPECT_EQ(refused.closeStatus, "Connection refused");

    // What the user typed is dialled as typed, loopback included, whatever the setting for
    // peer-given addresses says.
    settings.SetInt("!AllowLoopbackTargets", 0);
    RecordingListener local;
    uint16_t open = local.Open();
    RecordingConnection typed, byAddress;
    typed.ConnectTo("127.0.0.1:" + std::to_string(open), 0);
    byAddress.ConnectToAddress(Ip("127.0.0.1"), open);
    ASSERT_TRUE(RunUntil([&] {
        return typed.connects == 1 && byAddress.connects == 1 && local.accepted.size() == 2;
    }));
}

TEST_F(AsyncConnectionTest, LookupAnsweringLoopbackIsRefused) {
    RecordingConnection c;
    c.ConnectTo("localhost:9", 0);
    // Checked before the loop runs: ConnectTo sets this text itself and leaves the result of the
    // lookup for later.
    EXPECT_EQ(c.StatusText(), "Finding host...");
    ASSERT_TRUE(RunUntil([&] { return c.closes == 1; }));
    EXPECT_EQ(c.closeStatus, "Host not found");
    EXPECT_TRUE(c.IsResolved());
}

// The peer ends the stream while far more than one read's worth waits: every byte arrives, in
// order, before OnClose, whether the subclass reads a chunk or everything per call.
TEST_F(AsyncConnectionTest, RemoteCloseDeliversEveryBufferedByte) {
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "read all");
        RecordingConnection client;
        client.readChunk = chunked ? 4096 : 65536;
        client.readAll = !chunked;
        bool full = false;
        // Until full is set the handler leaves the bytes unread, which is what makes them pile up.
        client.onReceive = [&](RecordingConnection& c) {
            if (full) c.ReadSome();
        };
        // Connect is content with any accepted connection, so the first round's must go, or peer
        // could be set to the old one.
        listener.accepted.clear();
        Connect(client);
        std::string data = Pattern(3 << 20);
        size_t off = 0;
        // Push until the peer's sends block, so the bytes wait in the kernel buffers.
        ASSERT_TRUE(RunUntil([&] {
            int n = peer->Send(data.data() + off, static_cast<int>(data.size() - off));
            off += static_cast<size_t>(n);
            return n == 0 || off == data.size();
        }));
        // Only the bytes that Send took can arrive, so the expected data is cut to them.
        data.resize(off);
        // Enough for nearly ten reads of 65536 bytes, or more than 150 of 4096, so that a close
        // after a single read would lose data.
        ASSERT_GT(off, 650000u);
        // The peer goes away with bytes still on their way; the client starts reading only now.
        peer->Close();
        full = true;
        // The earlier receive notices were ignored, so the test makes the first read itself
        // instead of counting on another notice.
        client.ReadSome();
        ASSERT_TRUE(RunUntil([&] { return client.closes == 1; }, 20000));
        EXPECT_EQ(client.received.size(), data.size());
        // Compared as a plain condition so that a failure does not print megabytes of data.
        EXPECT_TRUE(client.received == data);
        EXPECT_EQ(client.closeStatus, "Disconnected");
        EXPECT_EQ(client.calls.back(), "close");
    }
}

// Unread bytes must not hold up the close: a subclass that never takes the "hello" still gets its
// OnClose.
TEST_F(AsyncConnectionTest, RemoteCloseWithASubclassThatReadsNothing) {
    RecordingConnection client;
    Connect(client);
    client.readNothing = true;
    ASSERT_TRUE(peer->SendAll("hello"));
    peer->Close();
    ASSERT_TRUE(RunUntil([&] { return client.closes == 1; }));
    EXPECT_EQ(client.closeStatus, "Disconnected");
}

// A handler may close its own connection and go on using it. OnClose must not run inside the
// handler, so closes is sampled there and must still be 0; the notice follows from the loop.
TEST_F(AsyncConnectionTest, CloseInsideOnReceiveDefersOnClose) {
    RecordingConnection client;
    Connect(client);
    bool closedDuringHandler = false;
    client.onReceive = [&](RecordingConnection& c) {
        c.ReadSome();
        c.Close("Error negotiating 382");
        c.Send("x", 1);  // safe after the close: nothing happens
        c.Receive(nullptr, 10);
        closedDuringHandler = c.closes != 0;
    };
    ASSERT_TRUE(peer->SendAll("abc"));
    ASSERT_TRUE(RunUntil([&] { return client.closes == 1; }));
    EXPECT_FALSE(closedDuringHandler);
    EXPECT_EQ(client.closeStatus, "Error negotiating 382");
    EXPECT_EQ(client.State(), ConnState::Idle);
}

TEST_F(AsyncConnectionTest, DoubleCloseKeepsTheFirstReason) {
    RecordingConnection client;
    Connect(client);
    client.Close("first");
    client.Close("second");
    client.Close();
    ASSERT_TRUE(RunUntil([&] { return client.closes == 1; }));
    // Keeps the loop going after the first notice, so that a second one queued by the later calls
    // would be counted.
    runner.RunFor(30);
    EXPECT_EQ(client.closes, 1);
    EXPECT_EQ(client.closeStatus, "first");

    RecordingConnection other;
    Connect(other);
    other.Close();
    ASSERT_TRUE(RunUntil([&] { return other.closes == 1; }));
    EXPECT_EQ(other.closeStatus, "Disconnected");
}

TEST_F(AsyncConnectionTest, DestroyedConnectionGetsNoNotice) {
    auto client = std::make_unique<RecordingConnection>();
    Connect(*client);
    bool called = false;
    client->onClose = [&](RecordingConnection&) { called = true; };
    client->Close("gone");
    // Close only queues the notice. Destroying the connection must withdraw it, which the flush by
    // hand then shows without turning the loop.
    EXPECT_EQ(manager.QueuedCloseCount(), 1u);
    client.reset();
    // Another connection likely gets the same memory; the notice must not find it.
    auto next = std::make_unique<RecordingConnection>();
    manager.FlushQueuedCloses();
    EXPECT_FALSE(called);
    EXPECT_EQ(next->closes, 0);
}

TEST_F(AsyncConnectionTest, StatusTextIsCutTo254Characters) {
    RecordingConnection client;
    Connect(client);
    std::string text(300, 'a');
    client.Close(text);
    ASSERT_TRUE(RunUntil([&] { return client.closes == 1; }));
    EXPECT_EQ(client.GetStatusText(), "0" + std::string(254, 'a'));
    EXPECT_EQ(client.StatusText().size(), 254u);
    // UTF-8 is cut on a character boundary.
    std::string wide;
    while (wide.size() < 300) wide += "\xC3\xA9";
    // Each character here takes two bytes, so the 254 that are kept hold 127 whole characters.
    RecordingConnection other;
    Connect(other);
    other.Close(wide);
    ASSERT_TRUE(RunUntil([&] { return other.closes == 1; }));
    EXPECT_EQ(other.GetStatusText(), "0" + wide.substr(0, 254));
    // The close reason has a longer limit than the status text, 1023 characters against 254, and
    // can be read straight after Close, before any notice is delivered.
    EXPECT_EQ(std::string(2000, 'b').substr(0, 1023), [&] {
        RecordingConnection r;
        Connect(r);
        r.Close(std::string(2000, 'b'));
        return r.CloseReason();
    }());
}

TEST_F(AsyncConnectionTest, ListenAdoptDetachAndAttach) {
    RecordingConnection client;
    Connect(client);
    EXPECT_EQ(listener.State(), ConnState::Listening);
    // Hand the accepted socket to another object: it keeps working without a new OnConnect.
    platform::SocketHandle s = peer->DetachSocket();
    EXPECT_EQ(peer->State(), ConnState::Idle);
    EXPECT_EQ(peer->Socket(), platform::kInvalidSocket);
    RecordingConnection heir;
    heir.AttachConnectedSocket(s);
    EXPECT_EQ(heir.State(), ConnState::Connected);
    EXPECT_EQ(heir.connects, 0);
    ASSERT_TRUE(client.SendAll("to the heir"));
    ASSERT_TRUE(RunUntil([&] { return heir.received == "to the heir"; }));
    EXPECT_TRUE(peer->received.empty());

    // A port already taken cannot be listened on.
    RecordingConnection second;
    EXPECT_FALSE(second.Listen(port));
    EXPECT_EQ(second.State(), ConnState::Idle);
}

TEST_F(AsyncConnectionTest, StreamTransformRoundTrip) {
    RecordingConnection a, b;
    const uint8_t key[4] = {1, 2, 3, 4};
    a.Transform().SetSendKey(key);
    b.Transform().SetReceiveKey(key);
    std::string plain = Pattern(5000);
    std::string wire = plain;
    // The two sides are split at different places, 3000 and 2000 against 1 and 4999. The transform
    // therefore has to carry its position from call to call, and the sizes of the pieces must not
    // matter.
    a.Transform().Encipher(reinterpret_cast<uint8_t*>(wire.data()), 3000);
    a.Transform().Encipher(reinterpret_cast<uint8_t*>(wire.data()) + 3000, 2000);
    EXPECT_NE(wire, plain);
    b.Transform().Decipher(reinterpret_cast<uint8_t*>(wire.data()), 1);
    b.Transform().Decipher(reinterpret_cast<uint8_t*>(wire.data()) + 1, 4999);
    EXPECT_EQ(wire, plain);

    // The same byte comes out differently at different places, and the key matters.
    std::string zeros(64, '\0'), other(64, '\0');
    RecordingConnection c, d;
    const uint8_t key2[4] = {1, 2, 3, 5};
    c.Transform().SetSendKey(key);
    d.Transform().SetSendKey(key2);
    c.Transform().Encipher(reinterpret_cast<uint8_t*>(zeros.data()), zeros.size());
    d.Transform().Encipher(reinterpret_cast<uint8_t*>(other.data()), other.size());
    EXPECT_NE(zeros, other);
    // The input is all zeros, so a difference between the two halves can come only from the
    // position in the stream.
    EXPECT_NE(zeros.substr(0, 32), zeros.substr(32, 32));
    // Off: bytes pass unchanged.
    std::string clear = "clear";
    RecordingConnection e;
    e.Transform().Encipher(reinterpret_cast<uint8_t*>(clear.data()), clear.size());
    EXPECT_EQ(clear, "clear");
}

// Adds up bytes per category. The category is used as an index unchecked, so connections under
// this monitor need one from 0 to 9.
class CountingMonitor : public NullBandwidthMonitor {
  public:
    uint64_t in[10] = {}, out[10] = {};
    void AddIncoming(int c, uint32_t n) override { in[c] += n; }
    void AddOutgoing(int c, uint32_t n) override { out[c] += n; }
};

TEST_F(AsyncConnectionTest, ThrottledReadsWaitForAllowanceAndBytesAreCounted) {
    // Declared before the services and the client, so it is destroyed after them and outlives the
    // connection that reports to it.
    CountingMonitor monitor;
    ServicesFixture localServices{services()};
    localServices->bandwidthMonitor = &monitor;
    RecordingConnection client;
    client.ReceiveQuota().category = 7;
    client.SendQuota().category = 1;
    Connect(client);
    client.ReceiveQuota().throttled = true;
    client.ReceiveQuota().allowance = 0;
    ASSERT_TRUE(peer->SendAll(std::string(10000, 'q')));
    // With an allowance of 0 the arriving bytes put the connection on the deferred list instead of
    // calling OnReceive, so receives stays 0.
    ASSERT_TRUE(RunUntil([&] { return manager.DeferredReadCount() == 1; }));
    EXPECT_EQ(client.receives, 0);
    // The throttle grants 4000 bytes and replays.
    client.ReceiveQuota().allowance = 4000;
    manager.ReplayDeferredReads();
    EXPECT_EQ(client.received.size(), 4000u);
    EXPECT_EQ(client.ReceiveQuota().allowance, 0u);
    // 6000 of the 10000 bytes are still waiting, so the spent allowance defers the connection
    // again.
    ASSERT_TRUE(RunUntil([&] { return manager.DeferredReadCount() == 1; }));
    // Once the throttled flag is off, the allowance of 0 no longer counts and the replay reads the
    // remaining 6000 bytes.
    client.ReceiveQuota().throttled = false;
    manager.ReplayDeferredReads();
    EXPECT_EQ(client.received.size(), 10000u);
    EXPECT_EQ(monitor.in[7], 10000u);
    ASSERT_TRUE(client.SendAll("12345"));
    EXPECT_EQ(monitor.out[1], 5u);

    // A send-throttled connection with no allowance sends nothing and waits on the write list.
    client.SendQuota().throttled = true;
    client.SendQuota().allowance = 2;
    // Only "ab" fits the allowance of 2. The next call finds 0 left, takes nothing and puts the
    // connection on the write list.
    EXPECT_EQ(client.Send("abcdef", 6), 2);
    EXPECT_EQ(client.Send("cdef", 4), 0);
    EXPECT_EQ(manager.DeferredWriteCount(), 1u);
}

}  // namespace
