// The datagram socket's events as its socket callback passes them on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Globals.h"
#include "peernet/PeerNetControl.h"

namespace {

// Records just the two calls an event may lead to, in order; open is set by the test to play a
// closed socket.
class RecordingDatagrams : public IPeerDatagramSocket {
  public:
    bool Open(uint16_t) override { return open = true; }
    bool IsOpen() const override { return open; }
    uint16_t BoundPort() const override { return 0; }
    void Receive() override { calls.push_back("receive"); }
    void Flush() override { calls.push_back("flush"); }
    void ExpireQueued() override {}

    bool open = true;
    std::vector<std::string> calls;
};

TEST(DatagramSocketEvent, ReadReceivesWriteFlushesAndNothingElseActs) {
    RecordingDatagrams socket;
    const uint32_t words[] = {
        platform::kFdRead,
        platform::kFdWrite,
        platform::MakeEventWord(platform::kFdRead, 10054),  // an error: ignored
        platform::MakeEventWord(platform::kFdWrite, 10054),
        platform::kFdClose,
        platform::kFdConnect,
    };
    for (uint32_t word : words) OnDatagramSocketEvent(socket, word);
    // Six words give exactly two calls. Comparing the whole list also shows that the error and the
    // close and connect words added nothing.
    EXPECT_EQ(socket.calls, (std::vector<std::string>{"receive", "flush"}));

    socket.calls.clear();
    socket.open = false;
    OnDatagramSocketEvent(socket, platform::kFdRead);
    // Opened again so that only the closing flag can hold back the next two events.
    socket.open = true;
    g_appClosing = true;
    OnDatagramSocketEvent(socket, platform::kFdRead);
    OnDatagramSocketEvent(socket, platform::kFdWrite);
    // The flag is global, so it is put back before the check for the tests that run later in the
    // same process.
    g_appClosing = false;
    EXPECT_TRUE(socket.calls.empty());
}

}  // namespace
