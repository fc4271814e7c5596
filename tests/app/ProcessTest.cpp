// Runs the real client binary: single-instance hand-over, "-cs", and a clean stop by signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace {

using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

const std::string kMarker = "Tulgo011231022A93C324353BFFC32";

pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(TULGO_BIN_DIR) + "/tulgo"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        execv(a[0], a.data());
        _exit(127);
    }
    return pid;
}

// Waits for the process to end; -1 on time-out. The status as waitpid gives it.
int WaitFor(pid_t pid, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

bool WaitForFile(const std::string& path, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct Running {
    pid_t pid = -1;
    ~Running() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace

TEST(ClientProcess, SecondStartHandsOverAndEndsAndTheFirstStopsCleanlyOnSignal) {
    TempDir dir;
    std::string marker = dir.Path() + "/run/" + kMarker;
    std::string settings = dir.Path() + "/data/Tulgo/settings.dat";

    Running first;
    first.pid = Start({});
    ASSERT_TRUE(WaitForFile(marker, 10000)) << "the first start never took the marker";

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"some file.clr"}, std::vector<std::string>{}, std::vector<std::string>{"-m"}}) {
        pid_t second = Start(args);
        int status = WaitFor(second, 10000);
        ASSERT_NE(status, -1) << "the second start did not end";
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WaitFor(first.pid, 0), -1) << "the first start ended";
    }

    // "-cs" removes settings.dat before the hand-over, even though this start then ends.
    TempDir::WriteFile(settings, "x");
    pid_t cs = Start({"-cs"});
    ASSERT_NE(WaitFor(cs, 10000), -1);
    EXPECT_FALSE(std::filesystem::exists(settings));

    ASSERT_EQ(kill(first.pid, SIGTERM), 0);
    int status = WaitFor(first.pid, 10000);
    first.pid = -1;
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The stop ran the normal exit path: settings.dat written again, the marker gone.
    EXPECT_TRUE(std::filesystem::exists(settings));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ClientProcess, InterruptStopsTheClientLikeTerminate) {
    TempDir dir;
    std::string marker = dir.Path() + "/run/" + kMarker;
    Running first;
    first.pid = Start({"-m"});
    ASSERT_TRUE(WaitForFile(marker, 10000));
    ASSERT_EQ(kill(first.pid, SIGINT), 0);
    int status = WaitFor(first.pid, 10000);
    first.pid = -1;
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/data/Tulgo/settings.dat"));
}
