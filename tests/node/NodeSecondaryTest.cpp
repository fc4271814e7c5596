// Secondaries on one machine: tulgo-cachehost redirects two secondary tulgo_nodes to a
// primary tulgo_node; one shares a folder with a real MP3, the other searches the primary's
// index. What the searcher gets is compared with what the sharer's library and ffprobe say.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/SocketManager.h"
#include "net/StreamFilter.h"
#include "node/PeerNode.h"
#include "peernet/PeerFrame.h"
#include "peernet/ProtocolTables.h"
#include "support/Loopback.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;
using node::CPeerNode;
using testsupport::FreePort;

constexpr char kCacheHostIp[] = "127.0.1.40";
constexpr char kPrimaryIp[] = "127.0.1.41";
constexpr char kSharerIp[] = "127.0.1.42";
constexpr char kSeekerIp[] = "127.0.1.43";
constexpr int kSharerClass = 6;

using node::Last;

// The lines of a kind among lines.
Lines OfKind(const Lines& lines, const std::string& kind) {
    Lines out;
    for (const std::string& l : lines)
        if (l.rfind(kind + "\t", 0) == 0) out.push_back(l);
    return out;
}

// The cache host knows the primary from its command line; the secondaries know the cache host
// from their settings only, so each reaches the primary through the redirect.
class SecondaryNetwork {
  public:
    SecondaryNetwork(const testsupport::TempDir& dir, bool manualClock) : m_manual(manualClock) {
        const uint16_t primaryTcp = FreePort(false), primaryUdp = FreePort(true);
        m_cacheHost = std::make_unique<node::CCacheHostProcess>(dir, kCacheHostIp, kPrimaryIp,
                                                                primaryUdp, primaryTcp);
        primary = std::make_unique<CPeerNode>(dir, kPrimaryIp, primaryTcp, primaryUdp,
                                              node::kPrimarySettings, manualClock);
        EXPECT_EQ(primary->Run("peer start"), Lines{"ok"});
        auto secondary = [&](const char* ip, const std::string& name, int linkClass) {
            auto n = std::make_unique<CPeerNode>(
                dir, ip, FreePort(false), FreePort(true),
                node::SecondarySettings(m_cacheHost->Entry(), name, linkClass), manualClock);
            EXPECT_EQ(n->Run("peer start"), Lines{"ok"});
            return n;
        };
        sharer = secondary(kSharerIp, "sharer", kSharerClass);
        seeker = secondary(kSeekerIp, "seeker", 4);
    }

    // Every clock moves by ms, in rounds of step: a node's messages reach the others before their
    // clocks run far ahead. With real clocks it only waits.
    void Advance(uint64_t ms, uint64_t step = 5000) {
        if (!m_manual) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        for (uint64_t done = 0; done < ms; done += step) {
            for (CPeerNode* n : Nodes())
                EXPECT_EQ(n->Run("node advance " + std::to_string(std::min(step, ms - done))),
                          Lines{"ok"});
        }
    }

    // Waits until both secondaries are negotiated with the primary.
    bool WaitAttached(int rounds = 60) {
        for (int i = 0; i < rounds; ++i) {
            if (sharer->Status()["uplink"] == "negotiated" &&
                seeker->Status()["uplink"] == "negotiated")
                return true;
            Advance(1000, 1000);
            if (m_manual) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Polls the primary's status until field has the value (about timeoutSec seconds).
    bool WaitPrimary(const std::string& field, const std::string& value, int timeoutSec = 20) {
        for (int i = 0; i < timeoutSec * 5; ++i) {
            if (primary->Status()[field] == value) return true;
            Advance(200, 200);
        }
        return false;
    }

    std::vector<CPeerNode*> Nodes() { return {primary.get(), sharer.get(), seeker.get()}; }
    std::string Logs() const {
        return "cachehost:\n" + m_cacheHost->Log() + "\nprimary:\n" + primary->Log() +
               "\nsharer:\n" + sharer->Log() + "\nseeker:\n" + seeker->Log();
    }

    std::unique_ptr<CPeerNode> primary, sharer, seeker;

  private:
    bool m_manual;
    std::unique_ptr<node::CCacheHostProcess> m_cacheHost;
};

bool HaveMediaTools() {
    for (const char* tool : {"sox", "lame", "ffprobe"})
        if (testsupport::FindProgram(tool).empty()) return false;
    return true;
}

// "key=value" lines of ffprobe on the file.
std::map<std::string, std::string> Probe(const testsupport::TempDir& dir, const std::string& file) {
    const std::string out = dir.File("probe.txt");
    const std::string command =
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=sample_rate,bit_rate:format=duration,size -of "
        "default=noprint_wrappers=1 '" +
        file + "' > '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::map<std::string, std::string> values;
    std::FILE* f = std::fopen(out.c_str(), "r");
    char line[256];
    while (f && std::fgets(line, sizeof line, f)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        const size_t eq = l.find('=');
        if (eq != std::string::npos) values[l.substr(0, eq)] = l.substr(eq + 1);
    }
    if (f) std::fclose(f);
    return values;
}

// The lines a search brings within timeoutMs, the command's own lines included.
Lines SearchLines(CPeerNode& seeker, const std::string& command, int timeoutMs) {
    Lines lines = seeker.Run(command);
    EXPECT_EQ(Last(lines), "ok") << command;
    Lines waited =
        seeker.Run("node wait result " + std::to_string(timeoutMs), timeoutMs / 1000 + 10);
    lines.insert(lines.end(), waited.begin(), waited.end());
    return OfKind(lines, "result");
}

TEST(NodeSecondary, SharedMp3IsFoundByKeywordAndHashAndWithdrawnByRescan) {
    if (!HaveMediaTools()) GTEST_SKIP() << "no sox, lame or ffprobe";
    testsupport::TempDir dir;
    const std::string share = dir.File("Share");
    const std::string mp3 = share + "/Quokka Sunrise.mp3";
    const std::string make = "set -e; mkdir -p '" + share + "'; cd '" + dir.Path() +
                             "'; sox -n -r 32000 -c 2 -b 16 tone.wav synth 7 sine 440 sine 554; "
                             "lame --quiet -b 96 tone.wav '" +
                             mp3 + "'; rm tone.wav";
    ASSERT_EQ(std::system(("bash -c \"" + make + "\"").c_str()), 0);
    std::map<std::string, std::string> probe = Probe(dir, mp3);
    struct stat st {};
    ASSERT_EQ(stat(mp3.c_str(), &st), 0);
    ASSERT_EQ(probe["size"], std::to_string(st.st_size));

    SecondaryNetwork net(dir, false);
    ASSERT_TRUE(net.WaitAttached()) << net.Logs();
    std::map<std::string, std::string> primary = net.primary->Status();
    EXPECT_EQ(primary["secondaries"], "2");
    EXPECT_EQ(primary["files"], "0");
    std::map<std::string, std::string> sharer = net.sharer->Status();
    std::map<std::string, std::string> seeker = net.seeker->Status();
    EXPECT_EQ(sharer["primary"], std::string(kPrimaryIp) + ":" + primary["tcp"]);
    EXPECT_NE(sharer["id"], seeker["id"]);
    // The user id text: the screen name (the engine may add digits to it), '_', the id.
    EXPECT_EQ(sharer["user"].rfind("sharer", 0), 0u) << sharer["user"];
    EXPECT_TRUE(sharer["user"].ends_with("_" + sharer["id"])) << sharer["user"];

    // The sharer's library: the file, its hash and its media values.
    ASSERT_EQ(net.sharer->Run("lib\tshare\t1\tShare\t" + share),
              (Lines{"folder\tLibrary\\Share", "ok"}));
    ASSERT_EQ(net.sharer->Run("lib scan", 120), (Lines{"scanned", "ok"}));
    const std::string item = "Library\\Share\\Quokka Sunrise.mp3";
    Lines files = OfKind(net.sharer->Run("lib tree"), "file");
    ASSERT_EQ(files.size(), 1u);
    const std::vector<std::string> tree = node::Fields(files[0]);
    ASSERT_EQ(tree.size(), 7u);
    EXPECT_EQ(tree[1], item);
    EXPECT_EQ(tree[2], std::to_string(st.st_size));
    const std::string hash = tree[4];
    ASSERT_NE(hash, "none");
    auto value = [&](const std::string& id) {
        Lines l = net.sharer->Run("lib\tget\t" + item + "\t" + id);
        return l.size() == 2 ? node::Fields(l[0]).back() : "err " + Last(l);
    };
    const std::string kbps = value("a109"), rate = value("a10d"), seconds = value("a108");
    EXPECT_EQ(kbps, std::to_string(std::stoul(probe["bit_rate"]) / 1000));
    EXPECT_EQ(rate, probe["sample_rate"]);
    EXPECT_LT(std::fabs(std::stod(probe["duration"]) - std::stod(seconds)), 1.0);
    Lines shareName = net.sharer->Run("lib\ttext\t" + item + "\t2013");
    ASSERT_EQ(shareName.size(), 2u);
    const std::string path = node::Fields(shareName[0]).back();

    // The uplink announces it; the primary's index holds it.
    ASSERT_TRUE(net.WaitPrimary("files", "1")) << net.Logs();

    auto expectResult = [&](const Lines& results, const std::string& id) {
        ASSERT_EQ(results.size(), 1u) << net.Logs();
        const std::vector<std::string> f = node::Fields(results[0]);
        ASSERT_EQ(f.size(), 12u) << results[0];
        EXPECT_EQ(f[1], id);
        EXPECT_EQ(f[2], primary["network"]);
        EXPECT_EQ(f[3], sharer["user"]);
        EXPECT_EQ(f[4], kSharerIp);
        EXPECT_EQ(f[5], std::to_string(st.st_size));
        EXPECT_EQ(f[6], kbps);
        EXPECT_EQ(f[7], rate);
        EXPECT_EQ(f[8], seconds);
        EXPECT_EQ(f[9], std::to_string(kSharerClass));
        EXPECT_EQ(f[11], path);
    };
    expectResult(SearchLines(*net.seeker, "search find 7 0 quokka", 10000), "7");
    // The words in the other order, one of them in the second text.
    expectResult(SearchLines(*net.seeker, "search\tfind\t8\t0\tsunrise\tquokka", 10000), "8");
    expectResult(SearchLines(*net.seeker, "search hash 9 " + hash, 10000), "9");
    // Every word must match.
    EXPECT_TRUE(SearchLines(*net.seeker, "search find 10 0 quokka sunset", 2000).empty());

    // Gone from disk, rescanned: withdrawn from the primary's index.
    ASSERT_EQ(std::remove(mp3.c_str()), 0);
    EXPECT_EQ(net.sharer->Run("lib\trescan\tLibrary\\Share"), Lines{"ok"});
    EXPECT_EQ(net.sharer->Run("lib scan", 120), (Lines{"scanned", "ok"}));
    ASSERT_TRUE(net.WaitPrimary("files", "0")) << net.Logs();
    EXPECT_TRUE(SearchLines(*net.seeker, "search find 11 0 quokka", 3000).empty());
    EXPECT_TRUE(SearchLines(*net.seeker, "search hash 12 " + hash, 3000).empty());
    EXPECT_EQ(net.primary->Status()["secondaries"], "2");
}

// The uplink keeps quiet for a minute at most, the primary closes after two of silence: an idle
// secondary must stay attached, with the id it was given, for as long as nothing happens.
TEST(NodeSecondary, IdleSecondariesStayAttachedWithTheirIdsForTenMinutes) {
    testsupport::TempDir dir;
    SecondaryNetwork net(dir, true);
    ASSERT_TRUE(net.WaitAttached()) << net.Logs();
    const std::map<std::string, std::string> sharer = net.sharer->Status();
    const std::map<std::string, std::string> seeker = net.seeker->Status();
    const uint64_t startUptime = std::stoull("0" + sharer.at("uptime"));
    for (int minute = 1; minute <= 10; ++minute) {
        net.Advance(60000);
        SCOPED_TRACE("minute " + std::to_string(minute));
        std::map<std::string, std::string> now = net.sharer->Status();
        EXPECT_EQ(now["uplink"], "negotiated");
        EXPECT_EQ(now["id"], sharer.at("id"));
        EXPECT_EQ(now["primary"], sharer.at("primary"));
        now = net.seeker->Status();
        EXPECT_EQ(now["uplink"], "negotiated");
        EXPECT_EQ(now["id"], seeker.at("id"));
        if (HasFailure()) break;
    }
    EXPECT_GE(std::stoull("0" + net.sharer->Status()["uptime"]), startUptime + 600);
    EXPECT_EQ(net.primary->Status()["secondaries"], "2") << net.Logs();
}

// Callers from one address that open uplinks to a primary and then only keep them alive: each
// reads the greeting, sends the uplink request block and, when accepted, sends keepalives under
// the session keys but never logs in.
class Squatters {
  public:
    Squatters(const char* from, const char* primaryIp, uint16_t primaryTcp, int count) {
        CSocketManager::BuildSubstitutionTables(m_tables);
        for (int i = 0; i < count; ++i) Open(from, primaryIp, primaryTcp);
    }
    ~Squatters() {
        for (Caller& c : m_callers)
            if (c.fd >= 0) close(c.fd);
    }
    Squatters(const Squatters&) = delete;
    Squatters& operator=(const Squatters&) = delete;

    size_t Accepted() const {
        return static_cast<size_t>(
            std::ranges::count_if(m_callers, [](const Caller& c) { return c.accepted; }));
    }
    // Accepted callers the primary has not closed yet.
    size_t Holding() const {
        return static_cast<size_t>(std::ranges::count_if(
            m_callers, [](const Caller& c) { return c.accepted && c.fd >= 0; }));
    }
    // A keepalive on every accepted connection, then whatever came is read (and a close seen).
    void KeepAlive() {
        for (Caller& c : m_callers) {
            if (!c.accepted || c.fd < 0) continue;
            std::vector<uint8_t> frame;
            WritePeerFrame(frame, *c.filter, kKeepaliveFrameType, nullptr, 0);
            send(c.fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        }
        Drain();
    }
    void Drain() {
        for (Caller& c : m_callers) {
            if (c.fd < 0) continue;
            pollfd p{c.fd, POLLIN, 0};
            while (poll(&p, 1, 0) > 0) {
                uint8_t buffer[4096];
                const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
                if (n > 0) continue;
                close(c.fd);
                c.fd = -1;
                break;
            }
        }
    }

  private:
    struct Caller {
        int fd = -1;
        bool accepted = false;
        std::unique_ptr<StreamFilter> filter;
    };

    void Open(const char* from, const char* primaryIp, uint16_t primaryTcp) {
        Caller c;
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr(from);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = inet_addr(primaryIp);
        remote.sin_port = htons(primaryTcp);
        uint8_t greeting = 0;
        uint8_t block[kHandshakeBlockSize];
        BuildHandshakeBlock(block, HandshakeKind::UplinkRequest);
        if (bind(c.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(c.fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 ||
            !testsupport::ReadExactly(c.fd, &greeting, 1) ||
            send(c.fd, block, sizeof block, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof block) ||
            !testsupport::ReadExactly(c.fd, block, sizeof block)) {
            ADD_FAILURE() << "a caller could not open its uplink";
        } else if (CheckHandshakeBlock(HandshakeKind::UplinkAccept, block)) {
            const PeerSessionKeys keys = CallerSessionKeys(PeerConnectionFamily::Uplink, block);
            c.filter = std::make_unique<StreamFilter>(m_tables);
            c.filter->SetReceiveKey(keys.receive);
            c.filter->SetSendKey(keys.send);
            c.accepted = true;
        }
        m_callers.push_back(std::move(c));
    }

    TransformTables m_tables;
    std::vector<Caller> m_callers;
};

// Forty uplinks from one address keep themselves alive without logging in: they get two places
// of the primary, a real secondary from another address attaches beside them at once, and the
// two are closed when the join time is up.
TEST(NodeSecondary, OneAddressCannotTakeEveryPlaceOfAPrimary) {
    testsupport::TempDir dir;
    constexpr char kSquatterIp[] = "127.0.0.1";
    constexpr char kHostIp[] = "127.0.1.44";
    constexpr char kOwnPrimaryIp[] = "127.0.1.45";
    constexpr char kMemberIp[] = "127.0.1.46";
    const uint16_t primaryTcp = FreePort(false), primaryUdp = FreePort(true);
    node::CCacheHostProcess cacheHost(dir, kHostIp, kOwnPrimaryIp, primaryUdp, primaryTcp);
    CPeerNode primary(dir, kOwnPrimaryIp, primaryTcp, primaryUdp, node::kPrimarySettings);
    ASSERT_EQ(primary.Run("peer start"), Lines{"ok"});

    Squatters squatters(kSquatterIp, kOwnPrimaryIp, primaryTcp, 40);
    EXPECT_EQ(squatters.Accepted(), 2u);
    const auto opened = std::chrono::steady_clock::now();
    CPeerNode member(dir, kMemberIp, FreePort(false), FreePort(true),
                     node::SecondarySettings(cacheHost.Entry(), "member", 7));
    ASSERT_EQ(member.Run("peer start"), Lines{"ok"});
    bool attached = false;
    for (int i = 0; i < 40 && !attached; ++i) {
        squatters.KeepAlive();
        attached = member.Status()["uplink"] == "negotiated";
        if (!attached) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(attached) << primary.Log() << member.Log();
    EXPECT_LT(std::chrono::steady_clock::now() - opened, std::chrono::seconds(8));
    EXPECT_EQ(squatters.Holding(), 2u);

    // Keepalives do not keep a place that was never logged in to.
    for (int i = 0; i < 60 && squatters.Holding() != 0; ++i) {
        squatters.KeepAlive();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(squatters.Holding(), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::seconds(7));
    EXPECT_EQ(primary.Status()["secondaries"], "1") << primary.Log();
    EXPECT_EQ(member.Status()["uplink"], "negotiated");
}

}  // namespace
