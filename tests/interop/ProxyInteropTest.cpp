/*
 * Checks the SOCKS client against two real proxy servers, microsocks and Dante. Each fixture
 * starts its proxy in SetUp and skips the test when the program is not installed. A test then sets
 * the proxy type and login with Proxy, connects through it, and either echoes a pattern or
 * compares the close status with the expected refusal. Pattern lies outside the unnamed namespace
 * because the peer tests use it too.
 */
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "interop/InteropFixture.h"
#include "support/Dante.h"

namespace interop {

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // The factor 131 is odd, so i * 131 alone would repeat every 256 bytes. Adding i / 977 shifts
    // the sequence, so lost or doubled blocks show up. Index 2 gives 262 & 0xFF = 6, index 977
    // gives 127988 & 0xFF = 244.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return s;
}

namespace {

using testsupport::Ip;
using testsupport::RecordingConnection;

class MicrosocksTest : public InteropTest {
  protected:
    void SetUp() override {
        if (!Have("microsocks")) GTEST_SKIP();
        // A port taken by someone else between the choice and the start: try another.
        bool up = false;
        for (int attempt = 0; attempt < 5 && !up; ++attempt) {
            port = FreePort();
            proxy = std::make_unique<ChildProcess>(
                std::vector<std::string>{"microsocks", "-i", "127.0.0.1", "-p",
                                         std::to_string(port), "-u", "tulgo", "-P", "s3cret"},
                LogPath("microsocks"));
            // An answer on the port is not enough, as it may come from another program that holds
            // it. Our own process must still be running as well.
            up = WaitForTcp(port, 5000) && proxy->Running();
        }
        ASSERT_TRUE(up) << proxy->Log();
    }
    uint16_t port = 0;
    std::unique_ptr<ChildProcess> proxy;
};

TEST_F(MicrosocksTest, Socks5WithLoginCarriesData) {
    Proxy(2, "127.0.0.1:" + std::to_string(port), "tulgo", "s3cret");
    RecordingConnection c;
    c.ConnectToAddress(Ip("127.0.0.1"), targetPort);
    // Waiting for a close too ends a failed attempt at once, and the next check then prints its
    // status.
    ASSERT_TRUE(RunUntil([&] { return c.connects == 1 || c.closes == 1; })) << proxy->Log();
    ASSERT_EQ(c.connects, 1) << c.StatusText();
    EXPECT_TRUE(Echo(c, Pattern(300000)));
}

TEST_F(MicrosocksTest, WrongPasswordAndRefusedRequest) {
    Proxy(2, "127.0.0.1:" + std::to_string(port), "tulgo", "wrong");
    RecordingConnection c;
    c.ConnectToAddress(Ip("127.0.0.1"), targetPort);
    ASSERT_TRUE(RunUntil([&] { return c.closes == 1; }));
    EXPECT_EQ(c.closeStatus, "Authentication Error");

    Proxy(2, "127.0.0.1:" + std::to_string(port), "tulgo", "s3cret");
    RecordingConnection refused;
    // The login is right this time, but nobody listens on the target port, so the refusal comes
    // back through the proxy.
    refused.ConnectToAddress(Ip("127.0.0.1"), FreePort());
    ASSERT_TRUE(RunUntil([&] { return refused.closes == 1; }));
    EXPECT_EQ(refused.closeStatus, "Connection Refused");
}

// Dante serves SOCKS4 and SOCKS5; its user name method checks the system's accounts, so the
// login tests make a throw-away account (as root only) and remove it again.
class DanteTest : public InteropTest {
  protected:
    void SetUp() override {
        if (!Have("danted")) GTEST_SKIP();
        bool up = false;
        // StartDante fills in port and up. A failed assertion here keeps the test body from
        // running.
        proxy = testsupport::StartDante(temp.File("danted.conf"), LogPath("danted"), port, up);
        ASSERT_TRUE(up) << proxy->Log();
    }
    void TearDown() override {
        proxy.reset();
        // This also runs after a skipped SetUp. The name is set only once MakeUser has passed its
        // checks, so an empty one means there is no account to remove.
        if (!user.empty()) {
            ChildProcess del({"userdel", user}, LogPath("userdel"));
            for (int i = 0; i < 100 && del.Running(); ++i) usleep(20000);
        }
    }
    bool MakeUser() {
        if (geteuid() != 0 || FindProgram("useradd").empty() || FindProgram("chpasswd").empty())
            return false;
        // The process id keeps the accounts of test runs going on side by side apart.
        user = "tulgo" + std::to_string(getpid());
        password = "pw" + std::to_string(getpid() * 7919 % 100000);
        ChildProcess add({"useradd", "-M", "-N", "-s", "/usr/sbin/nologin", user},
                         LogPath("useradd"));
        // The account must exist before chpasswd can set its password, so this waits up to 5 s for
        // useradd to end.
        for (int i = 0; i < 250 && add.Running(); ++i) usleep(20000);
        std::string input = temp.File("chpasswd.in");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the shell reads it.
        std::ofstream(input) << user << ":" << password << "\n";
        ChildProcess set({"sh", "-c", "chpasswd < " + input}, LogPath("chpasswd"));
        for (int i = 0; i < 250 && set.Running(); ++i) usleep(20000);
        return true;
    }
    uint16_t port = 0;
    std::unique_ptr<ChildProcess> proxy;
    std::string user, password;
};

TEST_F(DanteTest, Socks4) {
    Proxy(1, "127.0.0.1:" + std::to_string(port), "tulgo");
    RecordingConnection c;
    c.ConnectToAddress(Ip("127.0.0.1"), targetPort);
    ASSERT_TRUE(RunUntil([&] { return c.connects == 1 || c.closes == 1; })) << proxy->Log();
    ASSERT_EQ(c.connects, 1) << c.StatusText() << proxy->Log();
    EXPECT_TRUE(Echo(c, Pattern(100000)));

    RecordingConnection blocked;
    blocked.ConnectToAddress(Ip("127.0.0.9"), targetPort);
    ASSERT_TRUE(RunUntil([&] { return blocked.closes == 1; }));
    // SOCKS4 has no reply code for a forbidden target, so the text stays general. The SOCKS5 login
    // test below gets the ruleset named for the same address.
    EXPECT_EQ(blocked.closeStatus, "Proxy Req Failed");
}

TEST_F(DanteTest, Socks5ResolvingNamesItself) {
    Proxy(3, "127.0.0.1:" + std::to_string(port));
    RecordingConnection c;
    c.ConnectTo("localhost:" + std::to_string(targetPort), 0);
    // Checked before the loop runs: no local lookup was started, so the name goes to the proxy
    // unresolved.
    EXPECT_EQ(c.LookupHandle(), 0u);
    ASSERT_TRUE(RunUntil([&] { return c.connects == 1 || c.closes == 1; })) << proxy->Log();
    ASSERT_EQ(c.connects, 1) << c.StatusText() << proxy->Log();
    EXPECT_TRUE(Echo(c, "by name"));
}

TEST_F(DanteTest, Socks5WithUserNameAndPassword) {
    if (!MakeUser()) GTEST_SKIP() << "needs root to make a system account for the proxy";
    Proxy(2, "127.0.0.1:" + std::to_string(port), user, password);
    RecordingConnection c;
    c.ConnectToAddress(Ip("127.0.0.1"), targetPort);
    ASSERT_TRUE(RunUntil([&] { return c.connects == 1 || c.closes == 1; })) << proxy->Log();
    ASSERT_EQ(c.connects, 1) << c.StatusText() << proxy->Log();
    EXPECT_TRUE(Echo(c, Pattern(200000)));

    RecordingConnection blocked;
    blocked.ConnectToAddress(Ip("127.0.0.9"), targetPort);
    ASSERT_TRUE(RunUntil([&] { return blocked.closes == 1; }));
    EXPECT_EQ(blocked.closeStatus, "Proxy Error \"Connection Not Allowed By Ruleset\"");

    // The account exists, so only the altered password can make the login fail.
    Proxy(2, "127.0.0.1:" + std::to_string(port), user, password + "x");
    RecordingConnection wrong;
    wrong.ConnectToAddress(Ip("127.0.0.1"), targetPort);
    ASSERT_TRUE(RunUntil([&] { return wrong.closes == 1; }));
    EXPECT_EQ(wrong.closeStatus, "Authentication Error");
}

}  // namespace
}  // namespace interop
