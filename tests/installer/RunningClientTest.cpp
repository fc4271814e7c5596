// A running client, found as the setup program and the uninstaller find it: through the marker
// the client holds (its own single-instance channel, under the client's own name), the process
// listening on it and the program that process runs; and asked to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>

#include "core/TulgoApp.h"
#include "installer/RunningClient.h"
#include "platform/EventLoop.h"
#include "platform/SingleInstance.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

std::string SelfProgram() {
    char path[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The client's own marker, held by this process: found, with this process and its program.
TEST(RunningClientTest, TheClientsMarkerNamesItsProcessAndProgram) {
    TempDir dir;
    EXPECT_STREQ(kClientMarkerName, CTulgoApp::kMarkerName) << "both programs look for one name";
    EXPECT_TRUE(RunningClients().empty());
    {
        platform::EventLoop loop;
        platform::SingleInstance marker(CTulgoApp::kMarkerName);
        ASSERT_TRUE(marker.Listen(loop, [](std::optional<std::string>) {}));
        const std::vector<RunningClient> clients = RunningClients();
        ASSERT_EQ(clients.size(), 1u);
        EXPECT_EQ(clients[0].pid, ::getpid());
        EXPECT_EQ(clients[0].uid, ::getuid());
        EXPECT_EQ(clients[0].program, SelfProgram());
        const std::string folder = fs::path(SelfProgram()).parent_path().string();
        EXPECT_EQ(RunningClientsOf(folder).size(), 1u);
        EXPECT_EQ(RunningClientsOf(folder + "/").size(), 1u);
        EXPECT_TRUE(RunningClientsOf(dir.File("elsewhere")).empty()) << "another install's";
        EXPECT_FALSE(HasEnded(clients[0]));
        EXPECT_EQ(Describe(clients[0]), "Tulgo is running from " + SelfProgram() + " (process " +
                                            std::to_string(::getpid()) + ")");
    }
    EXPECT_TRUE(RunningClients().empty()) << "the marker went with it";
}

// A client asked to end saves and ends; the program it ran may have been replaced meanwhile.
TEST(RunningClientTest, AClientAskedToEndEndsAlsoWhenItsProgramWasReplaced) {
    TempDir dir;
    const std::string home = dir.File("home");
    fs::create_directories(home);
    testsupport::ScopedEnv homeEnv("HOME", home);
    const std::string folder = dir.File("Tulgo");
    fs::create_directories(folder);
    fs::copy_file(TULGO_STANDIN_CLIENT, folder + "/tulgo");
    testsupport::ChildProcess client({folder + "/tulgo", "--hold"}, dir.File("client.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(home + "/client-held"); }, 20000));
    // The install is replaced under it, as the setup program replaces it.
    fs::copy_file(TULGO_STANDIN_CLIENT, folder + "/tulgo.new");
    fs::rename(folder + "/tulgo.new", folder + "/tulgo");

    const std::vector<RunningClient> found = RunningClientsOf(folder);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, client.Pid());
    EXPECT_EQ(found[0].program, folder + "/tulgo");
    EXPECT_FALSE(HasEnded(found[0]));
    ASSERT_TRUE(AskToEnd(found[0]));
    EXPECT_TRUE(WaitForEnd(found, 20000));
    EXPECT_EQ(client.WaitForExit(20000), 0) << "it ended as it does at logout";
    EXPECT_TRUE(RunningClients().empty());
}

}  // namespace
}  // namespace installer
