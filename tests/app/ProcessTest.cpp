// Runs the real client binary: single-instance hand-over, "-cs", the first run's agreement, the
// import of a handed-over colour scheme, a clean stop by signal, and the banner's library loaded
// only for a banner page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "support/ProcessTree.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "ui/ColorMaster.h"

namespace {

using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

const std::string kMarker = "Tulgo011231022A93C324353BFFC32";

// Where a started process runs and where its output goes (empty: inherited).
struct StartOptions {
    std::string program = "tulgo";
    std::string cwd;
    std::string out;
    std::string err;
};

pid_t Start(const std::vector<std::string>& args, const StartOptions& options = {}) {
    std::vector<std::string> argv = {std::string(TULGO_BIN_DIR) + "/" + options.program};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        for (auto [path, fd] : {std::pair{&options.out, 1}, std::pair{&options.err, 2}}) {
            if (path->empty()) continue;
            int file = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (file < 0 || dup2(file, fd) != fd) _exit(126);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        // A home of the test's own beside its data folder: the client makes the default incoming
        // folder there, never in the home of whoever runs the tests.
        if (const char* data = getenv("XDG_DATA_HOME")) {
            const std::string home = std::filesystem::path(data).parent_path().string() + "/home";
            mkdir(home.c_str(), 0700);
            setenv("HOME", home.c_str(), 1);
        }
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

struct Running {
    pid_t pid = -1;
    ~Running() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

template <class Check>
bool WaitUntil(Check check, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return check();
}

bool WaitForFile(const std::string& path, int timeoutMs) {
    return WaitUntil([&] { return std::filesystem::exists(path); }, timeoutMs);
}

std::string ReadIfThere(const std::string& path) {
    return std::filesystem::exists(path) ? TempDir::ReadFile(path) : std::string();
}

// A stop by SIGTERM that ends normally with status 0.
void StopCleanly(Running& running) {
    ASSERT_EQ(kill(running.pid, SIGTERM), 0);
    int status = WaitFor(running.pid, 20000);
    running.pid = -1;
    ASSERT_NE(status, -1) << "no end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The records a finished first run leaves (the agreement accepted, the setup done), written the
// way the client writes them, so the client starts straight into its main window.
void WriteFinishedFirstRun(const TempDir& dir, const std::string& bannerHost = "") {
    std::filesystem::create_directories(dir.Path() + "/data/Tulgo");
    g_programDir = dir.Path() + "/data/Tulgo/";
    CSettingsStore settings;
    settings.SetInt("CloseAction", 0);
    settings.SetInt("TCPPort", 0);
    if (!bannerHost.empty()) settings.SetString("BannerHost", bannerHost);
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

TEST(ClientProcess, ANewUsersMusicFolderIsMadeAndTheStartGoesOnWithoutAQuestion) {
    TempDir dir;
    std::string marker = dir.Path() + "/run/" + kMarker;
    WriteFinishedFirstRun(dir);
    // The client's home (see Start) has no folders in it, and no folder is chosen in the
    // settings.
    const std::string home = dir.Path() + "/home";
    const mode_t oldMask = umask(022);
    Running client;
    client.pid = Start({});
    umask(oldMask);
    ASSERT_TRUE(WaitForFile(marker, 10000));
    ASSERT_TRUE(WaitForFile(home + "/Music", 10000)) << "the default folder was not made";
    struct stat st {};
    ASSERT_EQ(stat((home + "/Music").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // No question held the start up: the main window came and saved its placement at the stop.
    StopCleanly(client);
    g_programDir = dir.Path() + "/data/Tulgo/";
    CSettingsStore settings;
    ASSERT_TRUE(settings.Load());
    g_programDir.clear();
    EXPECT_NE(settings.GetInt("MasterWnd_PosXA", -60000), -60000);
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
    std::filesystem::create_directories(dir.Path() + "/schemes");
    WriteFinishedFirstRun(dir);

    Running first;
    first.pid = Start({});
    ASSERT_TRUE(WaitForFile(marker, 10000));

    struct Case {
        const char* file;
        std::string arg;  // as the second start is given it
        std::string cwd;  // where the second start runs
        uint32_t color;
    };
    // A relative name means the second start's folder, not the first's.
    const Case cases[] = {
        {"Night Blue.CLR", "\"" + dir.Path() + "/schemes/Night Blue.CLR\"", "", 0x00123456},
        {"rel.clr", "rel.clr", dir.Path() + "/schemes", 0x00654321},
        {"quoted rel.clr", "\"quoted rel.clr\"", dir.Path() + "/schemes", 0x00ABCDEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        {
            CColorMaster written;
            written.SetColor("SchemeTest_Background", c.color, true);
            ASSERT_TRUE(written.Save(dir.Path() + "/schemes/" + c.file));
        }
        StartOptions options;
        options.cwd = c.cwd;
        pid_t second = Start({c.arg}, options);
        int status = WaitFor(second, 10000);
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // The first instance imports the scheme into colors.dat.
        const auto imported = [&] {
            CColorMaster read;
            return std::filesystem::exists(colors) && read.Parse(TempDir::ReadFile(colors)) &&
                   read.GetColor("SchemeTest_Background", 0) == c.color;
        };
        EXPECT_TRUE(WaitUntil(imported, 10000));
        EXPECT_EQ(WaitFor(first.pid, 0), -1) << "the first start keeps running";
    }
    StopCleanly(first);
}

TEST(ClientProcess, ASecondStartEndsWhenTheFirstDoesNotAnswer) {
    TempDir dir;
    std::string marker = dir.Path() + "/run/" + kMarker;
    std::string settings = dir.Path() + "/data/Tulgo/settings.dat";
    WriteFinishedFirstRun(dir);

    Running first;
    first.pid = Start({});
    ASSERT_TRUE(WaitForFile(marker, 10000));
    ASSERT_EQ(kill(first.pid, SIGSTOP), 0);
    const auto settingsBefore = std::filesystem::last_write_time(settings);

    // A second client on the same data folder would overwrite every file the first writes.
    StartOptions options;
    options.err = dir.File("second.err");
    pid_t second = Start({"-m"}, options);
    int status = WaitFor(second, 20000);
    if (status == -1) {
        kill(second, SIGKILL);
        waitpid(second, nullptr, 0);
    }
    ASSERT_NE(status, -1) << "the second start runs on beside the stopped first";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_NE(ReadIfThere(options.err).find("did not answer"), std::string::npos)
        << ReadIfThere(options.err);
    EXPECT_TRUE(std::filesystem::is_socket(marker)) << "the marker stays the first's";
    EXPECT_EQ(std::filesystem::last_write_time(settings), settingsBefore);

    // Woken again, the first takes the queued hand-over in its stride and stops as usual.
    ASSERT_EQ(kill(first.pid, SIGCONT), 0);
    StopCleanly(first);
}

TEST(ClientProcess, LeftoverTemporariesGoWhenTheMarkerIsTaken) {
    TempDir dir;
    const std::string data = dir.Path() + "/data/Tulgo/";
    std::string marker = dir.Path() + "/run/" + kMarker;
    WriteFinishedFirstRun(dir);
    // What killed saves leave behind, and names that only look alike.
    const std::vector<std::string> leftovers = {".settings.dat.Ab12Cd", ".colors.dat.zzzzzz",
                                                ".lib4.dat.000000"};
    const std::vector<std::string> keep = {"notes.txt", ".settings.dat.tmp", ".settings.dat.Ab12C!",
                                           ".settings.dat.Ab12Cde", "settings.dat.Ab12Cd"};
    for (const auto& name : leftovers) TempDir::WriteFile(data + name, "partial");
    for (const auto& name : keep) TempDir::WriteFile(data + name, "mine");
    std::filesystem::create_directories(data + ".folder.dat.QWERTY");
    TempDir::WriteFile(dir.File("outside"), "outside");
    std::filesystem::create_symlink(dir.File("outside"), data + ".link.dat.ABCDEF");

    Running first;
    first.pid = Start({"-m"});
    ASSERT_TRUE(WaitForFile(marker, 10000));
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const auto& name : leftovers)
                if (std::filesystem::exists(data + name)) return false;
            return true;
        },
        10000));
    for (const auto& name : keep) EXPECT_TRUE(std::filesystem::exists(data + name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(data + ".folder.dat.QWERTY"));
    EXPECT_TRUE(std::filesystem::is_symlink(data + ".link.dat.ABCDEF"));
    EXPECT_EQ(TempDir::ReadFile(dir.File("outside")), "outside");

    // A second start never holds the marker: a save the first has in progress stays.
    TempDir::WriteFile(data + ".settings.dat.InPrgs", "being written");
    pid_t second = Start({"-m"});
    ASSERT_NE(WaitFor(second, 10000), -1);
    EXPECT_TRUE(std::filesystem::exists(data + ".settings.dat.InPrgs"));
    StopCleanly(first);
}

TEST(ClientProcess, AWorkerStuckInItsJobDoesNotHoldUpOrSpoilTheExit) {
    TempDir dir;
    std::string marker = dir.Path() + "/run/" + kMarker;
    WriteFinishedFirstRun(dir);
    StartOptions options;
    options.program = "stuck_worker_client";
    options.out = dir.File("client.out");
    options.err = dir.File("client.err");
    Running client;
    client.pid = Start({"-m"}, options);
    ASSERT_TRUE(WaitForFile(marker, 10000));
    ASSERT_TRUE(WaitUntil([&] { return ReadIfThere(options.out) == "job running\n"; }, 10000));
    std::filesystem::remove(dir.Path() + "/data/Tulgo/settings.dat");

    // The exit waits its 4 s for the worker, saves, and ends without tearing down what the
    // job still uses.
    ASSERT_EQ(kill(client.pid, SIGTERM), 0);
    int status = WaitFor(client.pid, 20000);
    client.pid = -1;
    ASSERT_NE(status, -1) << "the client did not end";
    const std::string err = ReadIfThere(options.err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                               << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_NE(err.find("did not stop"), std::string::npos) << err;
    EXPECT_TRUE(HasRecords(dir.Path() + "/data/Tulgo/"));
}

TEST(ClientProcess, ARestartEndsThisRunThenStartsAFirstRunWithoutSettings) {
    TempDir dir;
    const std::string marker = dir.Path() + "/run/" + kMarker;
    const std::string starts = dir.File("starts");
    WriteFinishedFirstRun(dir);
    // An incoming folder that exists, so the start goes on to its main window.
    std::filesystem::create_directories(dir.File("incoming"));
    g_programDir = dir.Path() + "/data/Tulgo/";
    {
        CSettingsStore settings;
        ASSERT_TRUE(settings.Load());
        settings.SetString("IncomingFilePath", dir.File("incoming"));
        ASSERT_TRUE(settings.Save());
    }
    g_programDir.clear();
    ASSERT_EQ(setenv("TULGO_TEST_STARTS", starts.c_str(), 1), 0);
    StartOptions options;
    options.program = "restart_client";
    options.err = dir.File("first.err");
    Running first;
    first.pid = Start({}, options);
    const int status = WaitFor(first.pid, 20000);
    unsetenv("TULGO_TEST_STARTS");
    ASSERT_NE(status, -1) << "the first run did not end\n" << ReadIfThere(options.err);
    first.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                               << ReadIfThere(options.err);

    // The second start, with "-cs", came only after the first had ended.
    std::vector<std::string> lines;
    ASSERT_TRUE(WaitUntil(
        [&] {
            lines.clear();
            std::string text = ReadIfThere(starts);
            for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
                lines.push_back(text.substr(at, end - at));
            return lines.size() >= 2;
        },
        20000))
        << ReadIfThere(starts);
    ASSERT_EQ(lines.size(), 2u);
    const size_t blank = lines[1].find(' ');
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(lines[1].substr(blank), " -cs");
    const pid_t second = static_cast<pid_t>(std::stol(lines[1].substr(0, blank)));
    struct Stop {
        pid_t pid;
        ~Stop() { kill(pid, SIGKILL); }
    } stop{second};

    // It took the marker rather than handing over to the first, and begins as a first run: no
    // settings, the agreement waiting.
    ASSERT_TRUE(WaitForFile(marker, 20000)) << "the new start never took the marker";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(kill(second, 0), 0) << "the new start ended";
    EXPECT_FALSE(HasRecords(dir.Path() + "/data/Tulgo/"));
    ASSERT_EQ(kill(second, SIGTERM), 0);
    EXPECT_TRUE(WaitUntil([&] { return kill(second, 0) != 0; }, 20000)) << "no end after SIGTERM";
}

TEST(ClientProcess, OnlyABannerPageLoadsTheWebEngineAndGl) {
    // The engine's renderer runs without its sandbox as root (test containers); the engine's own
    // library frees objects through a base of another size and keeps some to the end.
    testsupport::ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", "1");
    testsupport::ScopedEnv asan("ASAN_OPTIONS", "new_delete_type_mismatch=0:detect_leaks=0");
    const auto loaded = [](pid_t pid, const std::string& part) {
        int n = 0;
        for (const std::string& file : testsupport::MappedFiles(pid))
            n += std::filesystem::path(file).filename().string().find(part) != std::string::npos;
        return n > 0;
    };
    // No host, a host that makes no page, a host: the library only for the last.
    for (const std::string host : {"", "no host/x", "127.0.0.1:9"}) {
        const bool banner = host == "127.0.0.1:9";
        TempDir dir;
        WriteFinishedFirstRun(dir, host);
        Running client;
        client.pid = Start({});
        // The library is loaded before the application object, long before the marker.
        ASSERT_TRUE(WaitForFile(dir.Path() + "/run/" + kMarker, 20000)) << host;
        EXPECT_EQ(loaded(client.pid, "libtulgo_banner.so"), banner) << host;
        EXPECT_EQ(loaded(client.pid, "libQt6WebEngineCore"), banner) << host;
        if (!banner) {
            for (const char* heavy : {"libQt6Quick", "libQt6Qml", "libQt6OpenGL", "_dri.so"})
                EXPECT_FALSE(loaded(client.pid, heavy)) << host << " " << heavy;
        }
        StopCleanly(client);
    }
}
