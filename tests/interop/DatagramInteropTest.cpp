// Raw datagrams from socat at the peer datagram socket: counted, and only what has a payload
// of a size receivers take reaches the receiver.
#include "interop/InteropFixture.h"
#include "peernet/PeerDatagramSocket.h"
#include "platform/Random.h"
#include "support/TempDir.h"

namespace interop {
namespace {

using testsupport::Ip;

class CountingReceiver : public IDatagramReceiver {
  public:
    std::vector<size_t> lengths;
    bool OnDatagram(uint32_t, uint16_t, const uint8_t*, size_t length) override {
        lengths.push_back(length);
        return false;  // junk: nobody's kind
    }
};

TEST_F(InteropTest, RawDatagramsFromSocatAreCountedAndOnlySensibleSizesDispatched) {
    if (!Have("socat")) return;
    CountingReceiver receiver;
    CPeerDatagramSocket socket;
    ASSERT_TRUE(socket.Open(0));
    socket.SetReceiver(&receiver);
    const std::string to = "UDP-SENDTO:127.0.0.1:" + std::to_string(socket.LocalPort());

    const size_t sizes[] = {4, 2049, 100, 2048};
    uint64_t expected = 0;
    for (size_t n : sizes) {
        std::string bytes(n, '\0');
        platform::RandomBytes(bytes.data(), n);
        const std::string file = temp.File("datagram" + std::to_string(n));
        testsupport::TempDir::WriteFile(file, bytes);
        ChildProcess socat({"socat", "-u", "OPEN:" + file, to}, LogPath("socat"));
        ++expected;
        ASSERT_TRUE(RunUntil([&] { return socket.GetCounters().received == expected; }))
            << n << ": " << socat.Log();
    }
    const auto& c = socket.GetCounters();
    EXPECT_EQ(c.droppedSize, 2u);
    EXPECT_EQ(c.notTaken, 2u);
    EXPECT_EQ(receiver.lengths, (std::vector<size_t>{96, 2044}));

    // The socket still serves real datagrams after the junk.
    CPeerDatagramSocket peer;
    ASSERT_TRUE(peer.Open(0));
    const uint8_t probe[] = {'A', 1, 2, 3};
    ASSERT_TRUE(peer.Queue(0, Ip("127.0.0.1"), socket.LocalPort(), probe, sizeof probe));
    ASSERT_TRUE(RunUntil([&] { return receiver.lengths.size() == 3; }));
    EXPECT_EQ(receiver.lengths.back(), sizeof probe);
}

}  // namespace
}  // namespace interop
