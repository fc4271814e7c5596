// Runs the real client binary: single-instance hand-over, "-cs", the first run's agreement, the
// import of a handed-over colour scheme and a clean stop by signal.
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

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "support/TempDir.h"
#include "ui/ColorMaster.h"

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

// The records a finished first run leaves (the agreement accepted, the setup done), written the
// way the client writes them, so the client starts straight into its main window.
void WriteFinishedFirstRun(const TempDir& dir) {
    std::filesystem::create_directories(dir.Path() + "/data/Tulgo");
    g_programDir = dir.Path() + "/data/Tulgo/";
    CSettingsStore settings;
    settings.SetInt("CloseAction", 0);
    settings.SetInt("TCPPort", 0);
    ASSERT_TRUE(settings.Save());
    g_programDir.clear();
}

bool HasRecords(const std::string& folder) {
    g_programDir = folder;
    CSettingsStore settings;
    const bool loaded = settings.Load();
    g_programDir.clear();
    return loaded;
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
    WriteFinishedFirstRun(dir);

    Running first;
    first.pid = Start({});
    ASSERT_TRUE(WaitForFile(marker, 10000)) << "the first start never took the marker";

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"some file.clr"}, std::vector<std::string>{},
          std::vector<std::string>{"-m"}}) {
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
    // The stop ran the normal exit path: settings.dat written again (with the main window's
    // placement), the marker gone.
    EXPECT_TRUE(std::filesystem::exists(settings));
    EXPECT_TRUE(HasRecords(dir.Path() + "/data/Tulgo/"));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ClientProcess, InterruptStopsTheClientLikeTerminate) {
    TempDir dir;
    std::string marker = dir.Path() + "/run/" + kMarker;
    WriteFinishedFirstRun(dir);
    Running first;
    first.pid = Start({"-m"});
    ASSERT_TRUE(WaitForFile(marker, 10000));
    ASSERT_EQ(kill(first.pid, SIGINT), 0);
    int status = WaitFor(first.pid, 10000);
    first.pid = -1;
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/data/Tulgo/settings.dat"));
}

TEST(ClientProcess, FirstRunWaitsForTheAgreementAndAStopThenLeavesNoRecords) {
    TempDir dir;
    std::string marker = dir.Path() + "/run/" + kMarker;
    Running first;
    first.pid = Start({});
    ASSERT_TRUE(WaitForFile(marker, 10000));
    ASSERT_EQ(kill(first.pid, SIGTERM), 0);
    int status = WaitFor(first.pid, 10000);
    first.pid = -1;
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The agreement was never accepted: no main window wrote its placement, so the next start
    // is a first run again.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/data/Tulgo/settings.dat"));
    EXPECT_FALSE(HasRecords(dir.Path() + "/data/Tulgo/"));
}

TEST(ClientProcess, ASecondStartHandsOverAColourSchemeThatTheFirstImports) {
    TempDir dir;
    std::string marker = dir.Path() + "/run/" + kMarker;
    std::string colors = dir.Path() + "/data/Tulgo/colors.dat";
    std::string scheme = dir.Path() + "/Night Blue.CLR";
    WriteFinishedFirstRun(dir);
    {
        CColorMaster written;
        written.SetColor("SchemeTest_Background", 0x00123456, true);
        ASSERT_TRUE(written.Save(scheme));
    }

    Running first;
    first.pid = Start({});
    ASSERT_TRUE(WaitForFile(marker, 10000));
    pid_t second = Start({"\"" + scheme + "\""});
    int status = WaitFor(second, 10000);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The first instance imports the scheme into colors.dat.
    const auto imported = [&] {
        CColorMaster read;
        return std::filesystem::exists(colors) && read.Parse(TempDir::ReadFile(colors)) &&
               read.GetColor("SchemeTest_Background", 0) == 0x00123456;
    };
    auto until = Clock::now() + std::chrono::seconds(10);
    while (!imported() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(imported());
    EXPECT_EQ(WaitFor(first.pid, 0), -1) << "the first start keeps running";

    ASSERT_EQ(kill(first.pid, SIGTERM), 0);
    status = WaitFor(first.pid, 10000);
    first.pid = -1;
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
