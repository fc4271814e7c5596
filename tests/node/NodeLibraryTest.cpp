// tulgo_node with the real core and library: shared folders under unique names, the status
// line, file cells, the lookup by local path, the resident size with 100,000 files, and
// lib4.dat across restarts and kills.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "node/NodeProcess.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

class LibraryNode {
  public:
    // A node over the folder's home; each run of a home needs a log of its own. The trees here
    // are made up by commands under folders that do not exist, so no folder is walked: a walk
    // would detach the made-up files whenever it happened to end.
    explicit LibraryNode(const testsupport::TempDir& dir, const std::string& log = "node.log")
        : m_node(
              {std::string(TULGO_BIN_DIR) + "/tulgo_node", "--home", dir.File("home"), "--no-scan"},
              dir.File(log)) {
        EXPECT_EQ(m_node.ReadyLine(), "ready\t0\t0");
    }
    Lines Run(const std::string& command, int timeoutSec = 10) {
        return m_node.Run(command, timeoutSec);
    }
    // The one answer line of a command that ends with ok.
    std::string Answer(const std::string& command) {
        Lines lines = Run(command);
        EXPECT_EQ(lines.size(), 2u) << command << "\n" << m_node.Log();
        EXPECT_EQ(lines.empty() ? "" : lines.back(), "ok") << command;
        return lines.size() == 2 ? lines[0] : "";
    }
    uint64_t RssKb() {
        for (const std::string& f : node::Fields(Answer("node status")))
            if (f.rfind("rss_kb=", 0) == 0) return std::stoull(f.substr(7));
        return 0;
    }
    node::CNodeProcess& Process() { return m_node; }

  private:
    node::CNodeProcess m_node;
};

}  // namespace

TEST(NodeLibrary, SharesFoldersAndAnswersCellsStatusAndPaths) {
    testsupport::TempDir dir;
    LibraryNode n(dir);
    EXPECT_EQ(n.Answer("lib status"),
              "lib\t 0 files   0 bytes       0 files shared   0 bytes shared   ");
    // Three folders proposed as Music, each with the records of the included filetypes.
    EXPECT_EQ(n.Answer("lib share 1 Music /d/Music"), "folder\tLibrary\\Music");
    EXPECT_EQ(n.Answer("lib share 1 Music /e/Music"), "folder\tLibrary\\Music(1)");
    EXPECT_EQ(n.Answer("lib share 1 Music /f/Music"), "folder\tLibrary\\Music(2)");
    EXPECT_EQ(n.Answer("lib share 1 Musical /d/Musical"), "folder\tLibrary\\Musical");
    EXPECT_EQ(n.Answer("lib get Library a114"), "value\tLibrary\ta114\t1");

    EXPECT_EQ(n.Answer("lib file Library\\Music a.mp3 1234567"), "file\tLibrary\\Music\\a.mp3");
    EXPECT_EQ(n.Answer("lib file Library\\Music b.mp3 617283 1234567"),
              "file\tLibrary\\Music\\b.mp3");
    EXPECT_EQ(n.Answer("lib file Library\\Musical a.mp3 1000"), "file\tLibrary\\Musical\\a.mp3");
    struct Cell {
        const char* command;
        const char* answer;
    } cells[] = {
        {"lib text Library\\Music\\a.mp3 a000", "value\tLibrary\\Music\\a.mp3\ta000\ta.mp3"},
        {"lib text Library\\Music\\b.mp3 a000",
         "value\tLibrary\\Music\\b.mp3\ta000\t\\x05\\x12b.mp3"},
        {"lib text Library\\Music\\a.mp3 a010",
         "value\tLibrary\\Music\\a.mp3\ta010\t\\x021 234 567"},
        {"lib text Library\\Music\\b.mp3 a010",
         "value\tLibrary\\Music\\b.mp3\ta010\t\\x02\\x05\\x1249% of 1 234 567"},
        {"lib text Library\\Music\\a.mp3 a011",
         "value\tLibrary\\Music\\a.mp3\ta011\t000000000012d687"},
        {"lib text Library\\Music\\b.mp3 a011",
         "value\tLibrary\\Music\\b.mp3\ta011\t_000000000012d687"},
        {"lib text Library\\Music\\a.mp3 2011",
         "value\tLibrary\\Music\\a.mp3\t2011\t/d/Music/a.mp3"},
        {"lib text Library\\Music(1) 2013", "value\tLibrary\\Music(1)\t2013\tMusic(1)"},
        {"lib get Library\\Music a117", "value\tLibrary\\Music\ta117\t2"},
        {"lib get Library a117", "value\tLibrary\ta117\t3"},
        {"lib get Library a118", "value\tLibrary\ta118\t1852850"},
    };
    for (const Cell& c : cells) EXPECT_EQ(n.Answer(c.command), c.answer);

    // The files took the sharing of their folders' audio filetype; one is taken out by the
    // user's choice; then a folder waits to be scanned.
    EXPECT_EQ(n.Answer("lib status"),
              "lib\t 3 files   1,852,850 bytes       3 files shared   1,852,850 bytes shared   ");
    EXPECT_EQ(n.Run("lib set Library\\Music\\b.mp3 a110 8"), Lines{"ok"});
    EXPECT_EQ(n.Answer("lib status"),
              "lib\t 3 files   1,852,850 bytes       2 files shared   1,235,567 bytes shared   ");
    EXPECT_EQ(n.Run("lib set Library\\Music(2) a131 1"), Lines{"ok"});
    EXPECT_EQ(n.Answer("lib status"),
              "lib\t 3 files   1,852,850 bytes       2 files shared   1,235,567 bytes shared   "
              "    1 folders left to scan...   ");
    EXPECT_EQ(n.Run("lib set Library\\Music(2) a131 0"), Lines{"ok"});

    // The lookup by local path: the folder's own path, a file below it, but nothing through a
    // folder whose path only begins the same, and nothing in another letter case.
    struct Find {
        const char* path;
        const char* found;
    } finds[] = {
        {"/d/Music", "Library\\Music"},
        {"/d/Music/a.mp3", "Library\\Music\\a.mp3"},
        {"/d/Musical", "Library\\Musical"},
        {"/d/Musical/a.mp3", "Library\\Musical\\a.mp3"},
        {"/d/Musical/b.mp3", "none"},
        {"/d/Musi", "none"},
        {"/d/music", "none"},
        {"/d/Music/A.mp3", "none"},
        {"/e/Music", "Library\\Music(1)"},
    };
    for (const Find& f : finds)
        EXPECT_EQ(n.Answer(std::string("lib find ") + f.path), std::string("found\t") + f.found);

    EXPECT_EQ(n.Run("lib share 1 Music"), Lines{"err\tusage"});
    EXPECT_EQ(n.Run("lib get Library\\Nothing a117"), Lines{"err\tno item"});
    EXPECT_EQ(n.Run("lib get Library zz"), Lines{"err\tbad id"});
    EXPECT_EQ(n.Run("lib get Library 2011"), Lines{"err\tresult 0x80004001"});
    EXPECT_EQ(n.Run("node quit"), Lines{"ok"});
    EXPECT_EQ(n.Process().Process().WaitForExit(10000), 0) << n.Process().Log();
}

TEST(NodeLibrary, HoldsAHundredThousandFilesInLittleMemory) {
    testsupport::TempDir dir;
    LibraryNode n(dir);
    const uint64_t before = n.RssKb();
    std::vector<std::string> commands;
    char line[96];
    for (int folder = 0; folder < 1000; ++folder) {
        std::snprintf(line, sizeof line, "lib share 1 F%03d /bulk/F%03d", folder, folder);
        commands.push_back(line);
    }
    for (int folder = 0; folder < 1000; ++folder) {
        std::snprintf(line, sizeof line, "lib bulk Library\\F%03d 100 5000", folder);
        commands.push_back(line);
    }
    const Lines lines = n.Process().RunAll(commands, 120);
    size_t folders = 0, oks = 0;
    for (const std::string& l : lines) {
        folders += l.rfind("folder\t", 0) == 0;
        oks += l == "ok";
    }
    EXPECT_EQ(folders, 1000u);
    EXPECT_EQ(oks, commands.size());
    EXPECT_EQ(n.Answer("lib get Library a117"), "value\tLibrary\ta117\t100000");
    EXPECT_EQ(n.Answer("lib get Library a118"), "value\tLibrary\ta118\t500000000");
    EXPECT_EQ(n.Answer("lib text Library\\F999\\f000099 a000"),
              "value\tLibrary\\F999\\f000099\ta000\tf000099");
    const uint64_t after = n.RssKb();
    std::printf("resident: %llu kB before, %llu kB with 100,000 files\n",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(after));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow and redzones roughly triple every allocation; the target itself
    // holds for the plain build.
    EXPECT_LT(after, 3 * 150u * 1024);
#else
    EXPECT_LT(after, 150u * 1024);
#endif
    EXPECT_EQ(n.Run("node quit", 60), Lines{"ok"});
    EXPECT_EQ(n.Process().Process().WaitForExit(60000), 0) << n.Process().Log();
}

// A restart reads the tree back from lib4.dat: the same lines of "lib tree".
TEST(NodeLibrary, ARestartShowsTheSameTree) {
    testsupport::TempDir dir;
    Lines tree;
    {
        LibraryNode n(dir);
        EXPECT_EQ(n.Answer("lib share 1 Music /d/Music"), "folder\tLibrary\\Music");
        EXPECT_EQ(n.Answer("lib share 0 Films /d/Films"), "folder\tLibrary\\Films");
        n.Answer("lib file Library\\Music a.mp3 1234567");
        n.Answer("lib file Library\\Music b.mp3 617283 1234567");
        n.Answer("lib file Library\\Films big.avi 6000000000");
        EXPECT_EQ(n.Run("lib set Library\\Music\\b.mp3 a110 8"), Lines{"ok"});
        EXPECT_EQ(n.Run("lib set Library\\Music a13a 1"), Lines{"ok"});  // disabled: empty
        tree = n.Run("lib tree");
        EXPECT_EQ(tree, (Lines{"folder\tLibrary\\Music\t0\t0\tnone\t0\t1",
                               "folder\tLibrary\\Films\t6000000000\t6000000000\tnone\t0\t0",
                               "file\tLibrary\\Films\\big.avi\t6000000000\t6000000000\tnone\t1\t4",
                               "ok"}));
        EXPECT_EQ(n.Answer("lib save"), "saved");
        EXPECT_EQ(n.Run("lib set Library\\Music a13a 0"), Lines{"ok"});
        n.Answer("lib file Library\\Music c.mp3 10");
        tree = n.Run("lib tree");
        EXPECT_EQ(n.Run("node quit"), Lines{"ok"});
        EXPECT_EQ(n.Process().Process().WaitForExit(10000), 0) << n.Process().Log();
    }
    LibraryNode again(dir, "again.log");
    EXPECT_EQ(again.Run("lib tree"), tree);
}

// Saves cut by kill -9 at any moment leave a lib4.dat that loads whole: the tree of the last
// save that finished, or of the one before it.
TEST(NodeLibrary, KillDuringSavesNeverLosesTheLibrary) {
    for (int delayMs : {30, 90, 200, 400}) {
        SCOPED_TRACE(delayMs);
        testsupport::TempDir dir;
        {
            LibraryNode n(dir);
            EXPECT_EQ(n.Answer("lib share 1 M /d/M"), "folder\tLibrary\\M");
            EXPECT_EQ(n.Run("lib bulk Library\\M 3000 5000"), Lines{"ok"});
            EXPECT_EQ(n.Answer("lib save"), "saved");
            std::string input;
            for (int i = 0; i < 400; ++i)
                input += "lib file Library\\M x" + std::to_string(i) + ".mp3 1\nlib save\n";
            n.Process().Process().WriteInput(input);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            n.Process().Process().Kill();
        }
        LibraryNode again(dir, "again.log");
        const Lines tree = again.Run("lib tree", 30);
        ASSERT_GE(tree.size(), 3002u) << again.Process().Log();
        EXPECT_EQ(tree.back(), "ok");
        // The 3000 files, then x0 … x(k-1) for some k: every save wrote a whole tree.
        size_t k = 0;
        for (size_t i = 3001; i + 1 < tree.size(); ++i, ++k)
            EXPECT_EQ(node::Fields(tree[i])[1], "Library\\M\\x" + std::to_string(k) + ".mp3");
        std::printf("killed after %d ms: %zu files saved after the first save\n", delayMs, k);
        EXPECT_EQ(node::Fields(tree[3000])[1], "Library\\M\\f002999");
        struct stat st {};
        EXPECT_NE(::stat(dir.File("home/lib4.dat.bad").c_str(), &st), 0);
    }
}
