#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/HostLookup.h"
#include "platform/Socket.h"
#include "support/LoopRunner.h"

namespace {

using namespace platform;

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

struct Event {
    SocketHandle socket;
    uint32_t event;
    uint32_t error;
};

class SocketTest : public ::testing::Test {
  protected:
    ~SocketTest() override {
        for (SocketHandle s : opened) CloseSocket(s);
    }

    SocketHandle Tcp() {
        int err = 0;
        SocketHandle s = CreateTcpSocket(err);
        EXPECT_NE(s, kInvalidSocket) << err;
        Track(s);
        return s;
    }
    // Closed at the end; its events are recorded.
    void Track(SocketHandle s) {
        opened.push_back(s);
        EXPECT_TRUE(SetSocketCallback(s, [this, s](uint32_t word) {
            events.push_back({s, EventOf(word), ErrorOf(word)});
        }));
    }
    HostLookupCallback RecordLookup() {
        return [this](const HostLookupAnswer& answer) { lookups.push_back(answer); };
    }

    // A listener on a free loopback port.
    SocketHandle Listener(uint16_t& port) {
        SocketHandle l = Tcp();
        int err = 0;
        EXPECT_TRUE(SelectSocket(l, kFdAll, err));
        EXPECT_TRUE(BindSocket(l, kLoopback, 0, err));
        EXPECT_TRUE(ListenSocket(l, 5, err));
        uint32_t ip;
        EXPECT_TRUE(LocalAddress(l, ip, port));
        return l;
    }

    size_t Count(SocketHandle s, uint32_t event) const {
        size_t n = 0;
        for (const auto& e : events)
            if (e.socket == s && e.event == event) ++n;
        return n;
    }
    const Event* Find(SocketHandle s, uint32_t event) const {
        for (const auto& e : events)
            if (e.socket == s && e.event == event) return &e;
        return nullptr;
    }

    // A connected pair: client (ours, selected) and server side accepted from a listener.
    void Pair(SocketHandle& client, SocketHandle& server) {
        uint16_t port = 0;
        SocketHandle l = Listener(port);
        client = Tcp();
        int err = 0;
        ASSERT_TRUE(SelectSocket(client, kFdAll, err));
        ASSERT_TRUE(ConnectSocket(client, kLoopback, port, err));
        ASSERT_TRUE(runner.RunUntil(
            [&] { return Count(l, kFdAccept) > 0 && Count(client, kFdConnect) > 0; }));
        server = AcceptSocket(l, err);
        ASSERT_NE(server, kInvalidSocket);
        Track(server);
        ASSERT_TRUE(SelectSocket(server, kFdAll, err));
        ASSERT_TRUE(runner.RunUntil(
            [&] { return Count(server, kFdWrite) > 0 && Count(client, kFdWrite) > 0; }));
    }

    testsupport::LoopRunner runner;
    std::vector<Event> events;
    std::vector<HostLookupAnswer> lookups;
    std::vector<SocketHandle> opened;
};

TEST(SocketErrors, ErrnoMapsToWinsockNumbers) {
    EXPECT_EQ(WinsockError(EAGAIN), wsa::kWouldBlock);
    EXPECT_EQ(WinsockError(EINPROGRESS), wsa::kWouldBlock);
    EXPECT_EQ(WinsockError(ECONNREFUSED), 10061);
    EXPECT_EQ(WinsockError(ECONNRESET), 10054);
    EXPECT_EQ(WinsockError(EPIPE), 10054);
    EXPECT_EQ(WinsockError(ETIMEDOUT), 10060);
    EXPECT_EQ(WinsockError(EADDRINUSE), 10048);
    EXPECT_EQ(WinsockError(EMFILE), 10024);
    EXPECT_EQ(WinsockError(EHOSTUNREACH), 10065);
    EXPECT_EQ(WinsockError(EIO), kUnmappedSocketError);
    EXPECT_EQ(MakeEventWord(kFdClose, 10054), (10054u << 16) | 32u);
}

TEST_F(SocketTest, ConnectThenWriteOnceThenReadAfterEachReceive) {
    SocketHandle client, server;
    Pair(client, server);
    // Connect comes before the first write event, and the write event comes once.
    size_t connectAt = 0, writeAt = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].socket != client) continue;
        if (events[i].event == kFdConnect) connectAt = i;
        if (events[i].event == kFdWrite) writeAt = i;
    }
    EXPECT_LT(connectAt, writeAt);
    EXPECT_EQ(Find(client, kFdConnect)->error, 0u);

    int err = 0;
    std::string data(1000, 'x');
    ASSERT_EQ(SendSocket(server, data.data(), data.size(), err), 1000);
    ASSERT_TRUE(runner.RunUntil([&] { return Count(client, kFdRead) == 1; }));
    runner.RunFor(30);
    EXPECT_EQ(Count(client, kFdRead), 1u) << "no second read event before a receive";
    char buf[400];
    ASSERT_EQ(RecvSocket(client, buf, sizeof buf, err), 400);
    ASSERT_TRUE(runner.RunUntil([&] { return Count(client, kFdRead) == 2; }))
        << "bytes left: signalled again";
    ASSERT_EQ(RecvSocket(client, buf, sizeof buf, err), 400);
    ASSERT_TRUE(runner.RunUntil([&] { return Count(client, kFdRead) == 3; }));
    ASSERT_EQ(RecvSocket(client, buf, sizeof buf, err), 200);
    runner.RunFor(30);
    EXPECT_EQ(Count(client, kFdRead), 3u) << "drained: no more read events";
    EXPECT_EQ(RecvSocket(client, buf, sizeof buf, err), -1);
    EXPECT_EQ(err, wsa::kWouldBlock);
    EXPECT_EQ(Count(server, kFdWrite), 1u);
}

// A reader that goes on reading after a read that filled its buffer: the read event raised by
// the full read no longer holds once the socket is empty, and never arrives; bytes that come
// later raise a new one.
TEST_F(SocketTest, AReadEventThatNoLongerHoldsIsDropped) {
    SocketHandle client, server;
    Pair(client, server);
    int err = 0;
    std::string data(1000, 'x');
    ASSERT_EQ(SendSocket(server, data.data(), data.size(), err), 1000);
    ASSERT_TRUE(runner.RunUntil([&] { return Count(client, kFdRead) == 1; }));
    char buf[500];
    ASSERT_EQ(RecvSocket(client, buf, sizeof buf, err), 500);  // full: more may wait
    ASSERT_EQ(RecvSocket(client, buf, sizeof buf, err), 500);  // full again, and now empty
    runner.RunFor(30);
    EXPECT_EQ(Count(client, kFdRead), 1u) << "signalled for a socket that was empty";
    EXPECT_EQ(WaitingSocketEvents(), 0u);
    ASSERT_EQ(SendSocket(server, data.data(), 10, err), 10);
    ASSERT_TRUE(runner.RunUntil([&] { return Count(client, kFdRead) == 2; }));
    EXPECT_EQ(RecvSocket(client, buf, sizeof buf, err), 10);
}

TEST_F(SocketTest, WriteIsSignalledAgainOnlyAfterASendWouldBlock) {
    SocketHandle client, server;
    Pair(client, server);
    int err = 0;
    std::vector<char> chunk(1 << 16, 'y');
    size_t sent = 0;
    while (SendSocket(client, chunk.data(), chunk.size(), err) > 0) sent += chunk.size();
    ASSERT_EQ(err, wsa::kWouldBlock);
    size_t writesBefore = Count(client, kFdWrite);
    runner.RunFor(20);
    EXPECT_EQ(Count(client, kFdWrite), writesBefore);
    // The peer reads everything; room comes back and the write event is raised once.
    std::vector<char> buf(1 << 16);
    size_t got = 0;
    ASSERT_TRUE(runner.RunUntil([&] {
        long n;
        while ((n = RecvSocket(server, buf.data(), buf.size(), err)) > 0)
            got += static_cast<size_t>(n);
        return Count(client, kFdWrite) > writesBefore;
    }));
    runner.RunFor(20);
    EXPECT_EQ(Count(client, kFdWrite), writesBefore + 1);
    EXPECT_GT(got, 0u);
}

TEST_F(SocketTest, PeerCloseKeepsBufferedBytesReadable) {
    SocketHandle client, server;
    Pair(client, server);
    int err = 0;
    // Fill the stream as far as it takes, then close: every byte must still be read.
    std::string data(1 << 20, 'z');
    size_t off = 0;
    long n;
    while (off < data.size() &&
           (n = SendSocket(server, data.data() + off, data.size() - off, err)) > 0)
        off += static_cast<size_t>(n);
    ASSERT_GT(off, 0u);
    data.resize(off);
    CloseSocket(server);
    // Read a little per read event; the end of the stream comes behind the last byte, so the close
    // event arrives while bytes are still waiting, and they stay readable after it.
    std::vector<char> buf(4096);
    size_t got = 0, afterClose = 0;
    bool ended = false;
    size_t handled = 0;
    ASSERT_TRUE(runner.RunUntil(
        [&] {
            while (!ended && Count(client, kFdRead) > handled) {
                ++handled;
                long r = RecvSocket(client, buf.data(), buf.size(), err);
                if (r == 0) ended = true;
                if (r > 0) {
                    got += static_cast<size_t>(r);
                    if (Count(client, kFdClose) > 0) afterClose += static_cast<size_t>(r);
                }
            }
            return ended;
        },
        20000));
    EXPECT_EQ(got, data.size());
    EXPECT_GT(afterClose, 0u);
    ASSERT_EQ(Count(client, kFdClose), 1u);
    EXPECT_EQ(Find(client, kFdClose)->error, 0u);
}

TEST_F(SocketTest, RefusedConnectReportsItsError) {
    // A port that was just free: bind, learn it, close.
    uint16_t port;
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = kLoopback;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        close(fd);
    }
    SocketHandle s = Tcp();
    int err = 0;
    ASSERT_TRUE(SelectSocket(s, kFdAll, err));
    ASSERT_TRUE(ConnectSocket(s, kLoopback, port, err));
    ASSERT_TRUE(runner.RunUntil([&] { return Count(s, kFdConnect) == 1; }));
    EXPECT_EQ(Find(s, kFdConnect)->error, 10061u);
    runner.RunFor(20);
    EXPECT_EQ(Count(s, kFdWrite), 0u);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(SocketTest, AcceptIsSignalledAgainWhileCallersWait) {
    uint16_t port = 0;
    SocketHandle l = Listener(port);
    int err = 0;
    SocketHandle a = Tcp(), b = Tcp();
    ASSERT_TRUE(ConnectSocket(a, kLoopback, port, err));
    ASSERT_TRUE(ConnectSocket(b, kLoopback, port, err));
    ASSERT_TRUE(runner.RunUntil([&] { return Count(l, kFdAccept) == 1; }));
    runner.RunFor(20);
    EXPECT_EQ(Count(l, kFdAccept), 1u);
    SocketHandle first = AcceptSocket(l, err);
    ASSERT_NE(first, kInvalidSocket);
    Track(first);
    ASSERT_TRUE(runner.RunUntil([&] { return Count(l, kFdAccept) == 2; }));
    SocketHandle second = AcceptSocket(l, err);
    ASSERT_NE(second, kInvalidSocket);
    Track(second);
    runner.RunFor(20);
    EXPECT_EQ(Count(l, kFdAccept), 2u) << "no caller left, no accept event";
}

TEST_F(SocketTest, HandlesAreNeverReusedAndPurgedMessagesNeverArrive) {
    SocketHandle client, server;
    Pair(client, server);
    int err = 0;
    ASSERT_EQ(SendSocket(server, "abc", 3, err), 3);
    // The read event is queued, then the socket goes away before it is delivered.
    PostSocketEvent(client, MakeEventWord(kFdRead, 0));
    PostSocketEvent(client, MakeEventWord(kFdRead, 0));
    EXPECT_GE(WaitingSocketEvents(), 2u);
    CloseSocket(client);
    EXPECT_EQ(WaitingSocketEvents(), 0u);
    events.clear();
    // A new socket very likely gets the same fd number, but never the same handle.
    SocketHandle fresh = Tcp();
    EXPECT_NE(fresh, client);
    ASSERT_TRUE(SelectSocket(fresh, kFdAll, err));
    runner.RunFor(30);
    for (const auto& e : events) EXPECT_NE(e.socket, client);

    // Purging keeps the events of other handles, in order.
    PostSocketEvent(fresh, MakeEventWord(kFdRead, 0));
    PostSocketEvent(server, MakeEventWord(kFdRead, 1));
    PostSocketEvent(fresh, MakeEventWord(kFdRead, 0));
    PostSocketEvent(server, MakeEventWord(kFdRead, 2));
    PurgeSocketEvents(fresh);
    events.clear();
    runner.RunFor(20);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].error, 1u);
    EXPECT_EQ(events[1].error, 2u);
}

// Each socket's callback gets its own events only: none that was purged, none queued for a
// socket closed before it, although the new socket takes the old one's fd number.
TEST_F(SocketTest, ACallbackSeesNeitherPurgedEventsNorThoseOfAnEarlierSocket) {
    uint16_t port = 0;
    Listener(port);
    int err = 0;
    SocketHandle old = CreateTcpSocket(err);
    ASSERT_NE(old, kInvalidSocket);
    std::vector<uint32_t> oldWords;
    ASSERT_TRUE(SetSocketCallback(old, [&](uint32_t word) { oldWords.push_back(word); }));
    ASSERT_TRUE(SelectSocket(old, kFdAll, err));
    ASSERT_TRUE(ConnectSocket(old, kLoopback, port, err));
    ASSERT_TRUE(runner.RunUntil([&] { return oldWords.size() == 2; }));  // connect, write
    oldWords.clear();

    PostSocketEvent(old, MakeEventWord(kFdRead, 1));
    PostSocketEvent(old, MakeEventWord(kFdRead, 2));
    PurgeSocketEvents(old);
    PostSocketEvent(old, MakeEventWord(kFdRead, 3));
    runner.RunFor(20);
    EXPECT_EQ(oldWords, std::vector<uint32_t>{MakeEventWord(kFdRead, 3)});

    // Events wait for the old socket when it closes; more are posted for its handle afterwards.
    oldWords.clear();
    PostSocketEvent(old, MakeEventWord(kFdRead, 4));
    PostSocketEvent(old, MakeEventWord(kFdClose, 5));
    CloseSocket(old);
    EXPECT_FALSE(SetSocketCallback(old, [](uint32_t) {}));
    // The lowest free fd number: the one the old socket had.
    SocketHandle later = CreateTcpSocket(err);
    ASSERT_NE(later, kInvalidSocket);
    EXPECT_NE(later, old);
    std::vector<uint32_t> laterWords;
    ASSERT_TRUE(SetSocketCallback(later, [&](uint32_t word) { laterWords.push_back(word); }));
    PostSocketEvent(old, MakeEventWord(kFdRead, 6));
    ASSERT_TRUE(SelectSocket(later, kFdAll, err));
    ASSERT_TRUE(ConnectSocket(later, kLoopback, port, err));
    ASSERT_TRUE(runner.RunUntil([&] { return laterWords.size() >= 2; }));
    runner.RunFor(20);
    EXPECT_TRUE(oldWords.empty());
    EXPECT_EQ(laterWords, (std::vector<uint32_t>{kFdConnect, kFdWrite}));
    CloseSocket(later);
}

TEST_F(SocketTest, DatagramsArriveAsReadEvents) {
    int err = 0;
    SocketHandle a = CreateUdpSocket(err), b = CreateUdpSocket(err);
    Track(a);
    Track(b);
    ASSERT_TRUE(BindSocket(a, kLoopback, 0, err));
    ASSERT_TRUE(SelectSocket(a, kFdRead, err));
    uint32_t ip;
    uint16_t port;
    ASSERT_TRUE(LocalAddress(a, ip, port));
    ASSERT_EQ(SendToSocket(b, "one", 3, kLoopback, port, err), 3);
    ASSERT_EQ(SendToSocket(b, "two", 3, kLoopback, port, err), 3);
    ASSERT_TRUE(runner.RunUntil([&] { return Count(a, kFdRead) == 1; }));
    char buf[16];
    uint32_t from;
    uint16_t fromPort;
    ASSERT_EQ(RecvFromSocket(a, buf, sizeof buf, from, fromPort, err), 3);
    EXPECT_EQ(std::string(buf, 3), "one");
    EXPECT_EQ(from, kLoopback);
    ASSERT_TRUE(runner.RunUntil([&] { return Count(a, kFdRead) == 2; }));
    ASSERT_EQ(RecvFromSocket(a, buf, sizeof buf, from, fromPort, err), 3);
    EXPECT_EQ(std::string(buf, 3), "two");
}

// A reader that empties a datagram socket in one go: the read events its reads raised no longer
// hold and never arrive; the next datagram raises one. Its kernel buffer is what it asked for.
TEST_F(SocketTest, ADatagramSocketReadUntilEmptyIsSignalledOnlyForNewDatagrams) {
    int err = 0;
    SocketHandle a = CreateUdpSocket(err), b = CreateUdpSocket(err);
    Track(a);
    Track(b);
    const size_t before = ReceiveBufferSize(a);
    ASSERT_TRUE(SetReceiveBufferSize(a, 2 * before, err)) << err;
    // The system caps the request; it never grants less than it had.
    EXPECT_GE(ReceiveBufferSize(a), before);
    EXPECT_EQ(ReceiveBufferSize(kInvalidSocket), 0u);
    EXPECT_FALSE(SetReceiveBufferSize(kInvalidSocket, 1000, err));
    EXPECT_EQ(err, wsa::kNotSocket);

    ASSERT_TRUE(BindSocket(a, kLoopback, 0, err));
    ASSERT_TRUE(SelectSocket(a, kFdRead, err));
    uint32_t ip;
    uint16_t port;
    ASSERT_TRUE(LocalAddress(a, ip, port));
    for (const char* text : {"one", "two", "six"})
        ASSERT_EQ(SendToSocket(b, text, 3, kLoopback, port, err), 3);
    ASSERT_TRUE(runner.RunUntil([&] { return Count(a, kFdRead) == 1; }));
    char buf[16];
    uint32_t from;
    uint16_t fromPort;
    std::string read;
    long n;
    while ((n = RecvFromSocket(a, buf, sizeof buf, from, fromPort, err)) > 0)
        read.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(err, wsa::kWouldBlock);
    EXPECT_EQ(read, "onetwosix");
    runner.RunFor(30);
    EXPECT_EQ(Count(a, kFdRead), 1u) << "signalled for a socket that was empty";
    EXPECT_EQ(WaitingSocketEvents(), 0u);
    ASSERT_EQ(SendToSocket(b, "ten", 3, kLoopback, port, err), 3);
    ASSERT_TRUE(runner.RunUntil([&] { return Count(a, kFdRead) == 2; }));
}

TEST_F(SocketTest, HostLookupAnswersByValue) {
    uint64_t h = StartHostLookup("localhost", RecordLookup());
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(runner.RunUntil([&] { return !lookups.empty(); }));
    EXPECT_EQ(lookups[0].handle, h);
    EXPECT_EQ(ErrorOf(lookups[0].resultWord), 0u);
    ASSERT_FALSE(lookups[0].addresses.empty());
    EXPECT_EQ(lookups[0].addresses[0], kLoopback);

    uint64_t bad = StartHostLookup("no-such-host.invalid", RecordLookup());
    ASSERT_NE(bad, 0u);
    ASSERT_TRUE(runner.RunUntil([&] { return lookups.size() == 2; }, 20000));
    EXPECT_EQ(lookups[1].handle, bad);
    EXPECT_NE(ErrorOf(lookups[1].resultWord), 0u);
    EXPECT_TRUE(lookups[1].addresses.empty());

    // Abandoned lookups answer nobody.
    StartHostLookup("localhost", RecordLookup());
    AbandonHostLookups();
    runner.RunFor(200);
    EXPECT_EQ(lookups.size(), 2u);
}

}  // namespace
