/*
 * Checks how a second start of the program finds the first through a local socket and hands over
 * its command line. The first instance serves the socket from the fixture's event loop, so nothing
 * is answered unless a test turns that loop; the sending side therefore runs on another thread or
 * in a child process. Beside the normal handover the tests cover leftover sockets, oversized
 * records, silent clients, a stalled first instance and another user. The results keep apart that
 * nobody runs, that an instance runs without confirming, and that the socket is a foreign one.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/SingleInstance.h"
#include "support/TempDir.h"

namespace {

using Handover = platform::SingleInstance::Handover;
using Text = std::optional<std::string>;
// Used as the socket's file name in the runtime folder.
constexpr const char* kMarker = "Tulgo011231022A93C324353BFFC32";

// The runtime folder lies inside dir, so tests do not meet a real instance. A test's own instances
// are locals of its body and are gone before the loop they were registered with.
class SingleInstanceTest : public ::testing::Test {
  protected:
    // Hands over from another thread while this one runs the loop, as two processes would.
    Handover HandOver(const Text& text, int timeoutMs = 3000) {
        platform::SingleInstance second(kMarker);
        auto result =
            std::async(std::launch::async, [&] { return second.SendToRunning(text, timeoutMs); });
        Pump(result);
        return result.get();
    }

    template <class Future>
    void Pump(Future& f) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Blocking on the future would hang, as the answer it waits for comes from this thread's
        // loop. The 10 seconds bound the turning of the loop.
        while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < until) {
            loop.RunOnce(5);
        }
    }

    bool ListenFirst(platform::SingleInstance& first) {
        return first.Listen(loop, [this](Text text) { received.push_back(std::move(text)); });
    }

    // A hand-written client, for what SendToRunning never does.
    int RawConnect(const std::string& path) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // At most one byte less than the field is copied into a zeroed address, so the path stays
        // null-terminated.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
            << strerror(errno);
        return fd;
    }

    // True once the server closed fd without sending anything (a reset when it left bytes unread).
    static bool ClosedWithoutReply(int fd, int waitMs = 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1) return false;
        char c;
        // A result of 0 is the orderly end of the stream. A result of 1 means the server did
        // answer, and the function gives false.
        ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

    testsupport::TempDir dir;
    platform::EventLoop loop;
    std::vector<Text> received;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsCommandLineToTheFirst) {
    EXPECT_EQ(platform::SingleInstance(kMarker).SendToRunning(std::string("-m"), 500),
              Handover::NoneRunning);

    platform::SingleInstance first(kMarker);
    ASSERT_TRUE(ListenFirst(first));
    EXPECT_EQ(first.SocketPath(), dir.Path() + "/run/" + kMarker);
    struct stat st {};
    ASSERT_EQ(stat(first.SocketPath().c_str(), &st), 0);
    // Only the owner may connect.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An empty text arrives as no text, the same as sending none. The size limit is inclusive: a
    // record of exactly kMaxRecordBytes goes through.
    const std::pair<Text, Text> cases[] = {
        {"-m", "-m"},
        {"/home/u/My Schemes/dark.clr", "/home/u/My Schemes/dark.clr"},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {std::string(platform::SingleInstance::kMaxRecordBytes, 'x'),
         std::string(platform::SingleInstance::kMaxRecordBytes, 'x')},
    };
    for (const auto& [sent, got] : cases) {
        received.clear();
        EXPECT_EQ(HandOver(sent), Handover::Delivered);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], got);
    }
}

TEST_F(SingleInstanceTest, SocketGoesAwayWithTheFirstInstance) {
    std::string path;
    {
        platform::SingleInstance first(kMarker);
        ASSERT_TRUE(ListenFirst(first));
        path = first.SocketPath();
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // With the socket file gone, a sender gets the same answer as if no instance had ever run, and
    // the name can be listened on again.
    EXPECT_EQ(platform::SingleInstance(kMarker).SendToRunning(std::string("x"), 500),
              Handover::NoneRunning);
    platform::SingleInstance next(kMarker);
    EXPECT_TRUE(ListenFirst(next));
}

TEST_F(SingleInstanceTest, StaleSocketIsTakenOverButOtherFilesAreLeftAlone) {
    const std::string path = dir.Path() + "/run/" + kMarker;
    {
        // A crashed instance leaves its socket file behind; nobody listens on it.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // bind makes the socket file and close does not remove it. As listen was never called, a
        // connection to it is refused.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    ASSERT_TRUE(std::filesystem::is_socket(path));
    EXPECT_EQ(platform::SingleInstance(kMarker).SendToRunning(std::string("x"), 500),
              Handover::NoneRunning);
    {
        platform::SingleInstance first(kMarker);
        ASSERT_TRUE(ListenFirst(first));
        EXPECT_EQ(HandOver(std::string("after")), Handover::Delivered);
        EXPECT_EQ(received, std::vector<Text>{std::string("after")});
    }

    // The path is free again here, since the instance above removed its socket at the end of its
    // block. Only a leftover socket may be replaced, so Listen has to fail and keep this file's
    // contents.
    testsupport::TempDir::WriteFile(path, "not a socket");
    platform::SingleInstance blocked(kMarker);
    EXPECT_FALSE(ListenFirst(blocked));
    EXPECT_EQ(testsupport::TempDir::ReadFile(path), "not a socket");
}

TEST_F(SingleInstanceTest, OnlyOneOfTwoFirstStartsListensAndTheOtherHandsOver) {
    platform::SingleInstance a(kMarker);
    platform::SingleInstance b(kMarker);
    ASSERT_TRUE(ListenFirst(a));
    EXPECT_FALSE(a.HeldElsewhere());
    // b finds the name held by a live instance, so its handler must not run; the later handover
    // has to reach a.
    EXPECT_FALSE(b.Listen(loop, [](Text) { ADD_FAILURE() << "the loser never serves"; }));
    EXPECT_TRUE(b.HeldElsewhere()) << "the winner lives, answering or not";
    EXPECT_EQ(HandOver(std::string("-m")), Handover::Delivered);
    EXPECT_EQ(received, std::vector<Text>{std::string("-m")});
}

TEST_F(SingleInstanceTest, OversizedRecordIsRefused) {
    platform::SingleInstance first(kMarker);
    ASSERT_TRUE(ListenFirst(first));

    // Turned down, but an instance still runs: the second start must end all the same.
    EXPECT_EQ(HandOver(std::string(platform::SingleInstance::kMaxRecordBytes + 1, 'x')),
              Handover::Unacknowledged);

    // A header alone that announces too much is enough to be dropped.
    int fd = RawConnect(first.SocketPath());
    // The length comes with its lowest byte first: 1 + 0 * 256 + 1 * 65536 = 65537.
    const unsigned char header[4] = {0x01, 0x00, 0x01, 0x00};  // 65537
    ASSERT_EQ(send(fd, header, 4, MSG_NOSIGNAL), 4);
    for (int i = 0; i < 100 && !ClosedWithoutReply(fd); ++i) loop.RunOnce(5);
    EXPECT_TRUE(ClosedWithoutReply(fd));
    close(fd);
    EXPECT_TRUE(received.empty());
}

TEST_F(SingleInstanceTest, SilentClientTimesOutWithoutBlockingOthers) {
    // The waiting time of clients is counted on this clock, so the test moves it by hand instead
    // of sleeping.
    platform::ManualClock clock;
    platform::SingleInstance first(kMarker);
    ASSERT_TRUE(ListenFirst(first));

    int silent = RawConnect(first.SocketPath());
    int partial = RawConnect(first.SocketPath());
    // Half of the 4-byte length, so this client has begun a record that it never finishes.
    const unsigned char half[2] = {0x05, 0x00};
    ASSERT_EQ(send(partial, half, 2, MSG_NOSIGNAL), 2);
    // These turns do not wait; they let the instance take in both clients while the clock stands
    // still, so both time limits start from the same moment.
    for (int i = 0; i < 5; ++i) loop.RunOnce(0);

    EXPECT_EQ(HandOver(std::string("while they wait")), Handover::Delivered);
    EXPECT_EQ(received, std::vector<Text>{std::string("while they wait")});

    // One millisecond before the limit both clients are still connected. The 2 ms added below put
    // the clock at the limit plus 1.
    clock.Advance(platform::SingleInstance::kClientTimeoutMs - 1);
    loop.RunOnce(0);
    EXPECT_FALSE(ClosedWithoutReply(silent));
    EXPECT_FALSE(ClosedWithoutReply(partial));
    clock.Advance(2);
    loop.RunOnce(0);
    EXPECT_TRUE(ClosedWithoutReply(silent));
    EXPECT_TRUE(ClosedWithoutReply(partial));
    close(silent);
    close(partial);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(SingleInstanceTest, AnInstanceThatDoesNotAnswerIsStillRunning) {
    // The first instance's loop does not run (stopped, or busy in a long step): connections
    // queue up unanswered, and once its backlog is full they are not even accepted.
    std::optional<platform::SingleInstance> first(std::in_place, kMarker);
    ASSERT_TRUE(ListenFirst(*first));
    // The system accepts the connection into the backlog though the loop stands still, so the
    // sender knows that an instance is there and only the answer is missing.
    EXPECT_EQ(platform::SingleInstance(kMarker).SendToRunning(std::string("a.clr"), 200),
              Handover::Unacknowledged);

    std::vector<int> queued;
    for (int i = 0; i < 1000; ++i) {
        // Without SOCK_NONBLOCK a connect to a full backlog would block the test; with it the call
        // fails with EAGAIN.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, first->SocketPath().c_str(), sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            EXPECT_EQ(errno, EAGAIN);
            close(fd);
            break;
        }
        queued.push_back(fd);
    }
    // Without a full backlog the next check would only repeat the one above.
    ASSERT_LT(queued.size(), 1000u) << "the backlog never filled";
    EXPECT_EQ(platform::SingleInstance(kMarker).SendToRunning(std::nullopt, 200),
              Handover::Unacknowledged);
    for (int fd : queued) close(fd);
    EXPECT_TRUE(received.empty());

    // Only a socket nobody listens on is free.
    first.reset();
    EXPECT_EQ(platform::SingleInstance(kMarker).SendToRunning(std::string("a.clr"), 200),
              Handover::NoneRunning);
}

TEST_F(SingleInstanceTest, AnotherUserIsRefusedBothWays) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t kNobody = 65534;
    // The other user must be able to reach the socket, so the only guard left is the uid check.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_exec |
                                                 std::filesystem::perms::group_exec);
    std::filesystem::permissions(dir.Path() + "/run", std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::others_exec |
                                                          std::filesystem::perms::group_exec);
    platform::SingleInstance first(kMarker);
    ASSERT_TRUE(ListenFirst(first));
    // Listen leaves the socket at 0600, which would stop the other user at connect, before the
    // check this test is about.
    ASSERT_EQ(chmod(first.SocketPath().c_str(), 0666), 0);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit in every branch, so it neither runs the destructors of the
    // objects copied by fork nor goes on with the test run. Each exit code from 10 to 13 names the
    // step that failed.
    if (pid == 0) {
        platform::SingleInstance other(
            kMarker);  // the path is taken while the environment still applies
        // The group has to change first, because after setuid the process no longer has the right
        // to change it.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(10);
        // Its client will not talk to a socket of another user...
        if (other.SendToRunning(std::string("-m"), 2000) != Handover::Foreign) _exit(11);
        // ...and a client that does is dropped without an answer.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, other.SocketPath().c_str(), sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(12);
        // A complete record, length 2 and then "-m", so nothing but its sender gives a reason to
        // drop it.
        const unsigned char record[6] = {2, 0, 0, 0, '-', 'm'};
        send(fd, record, sizeof record, MSG_NOSIGNAL);
        _exit(ClosedWithoutReply(fd, 5000) ? 0 : 13);
    }
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    pid_t done = 0;
    // The child's connections are handled by this loop, so the parent polls with WNOHANG and keeps
    // turning it. A child still running after 15 seconds is killed and reaped, and then fails the
    // WIFEXITED check.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        loop.RunOnce(5);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(received.empty());
}

}  // namespace
