#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WorkerTestHooks.h"
#include "library/FindFileWorker.h"
#include "library/MediaInfoWorker.h"
#include "support/LoopRunner.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LoopRunner;
using testsupport::TempDir;

using Log = std::vector<std::string>;

// A walk that records what it gets and asks for the next entry after each one.
class Walker : public CFindFileRequest {
  public:
    Walker(CFindFileWorker& worker, std::string id, std::string folder, Log* log = nullptr)
        : m_worker(worker), m_id(std::move(id)), m_folder(std::move(folder)), m_log(log) {}

    void OnFindResult(const FindEntry* entry) override {
        ++results;
        if (entry) {
            entries.push_back(*entry);
        } else {
            ended = true;
        }
        if (m_log) m_log->push_back(entry ? m_id : m_id + " end");
        if (onResult) onResult(*this, entry);
        if (entry && autoContinue) m_worker.Continue(this);
    }
    bool GetPattern(std::string* folder) override {
        *folder = m_folder;
        return patternOk;
    }

    const std::string& Folder() const { return m_folder; }
    void MoveTo(std::string folder) { m_folder = std::move(folder); }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const FindEntry& e : entries) names.insert(e.name);
        return names;
    }
    std::optional<FindEntry> Entry(const std::string& name) const {
        for (const FindEntry& e : entries)
            if (e.name == name) return e;
        return std::nullopt;
    }

    std::function<void(Walker&, const FindEntry*)> onResult;
    bool autoContinue = true;
    bool patternOk = true;
    std::vector<FindEntry> entries;
    int results = 0;
    bool ended = false;

  private:
    CFindFileWorker& m_worker;
    std::string m_id;
    std::string m_folder;
    Log* m_log;
};

// A file-information request that logs what it gets.
class MediaLog : public CMediaInfoRequest {
  public:
    MediaLog(std::string id, Log* log) : m_id(std::move(id)), m_log(log) {}
    void OnMediaInfo(const CMediaInfoReader&, bool fromName) override {
        m_log->push_back(m_id + (fromName ? " name" : " full"));
    }
    void OnStarted() override { m_log->push_back(m_id + " started"); }

  private:
    std::string m_id;
    Log* m_log;
};

// Consecutive repeats folded into one: a walk's entries become one line.
Log Collapsed(const Log& log) {
    Log out;
    for (const std::string& line : log)
        if (out.empty() || out.back() != line) out.push_back(line);
    return out;
}

bool NothingPosted(platform::EventLoop& loop) {
    pollfd p{loop.Fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

void MakeDir(const std::string& path) {
    fs::create_directories(path);
}

class FindFileWorkerTest : public ::testing::Test {
  public:
    FindFileWorkerTest() {
        loop.Loop().SetIdleHook([this] {
            DeliverFinishedJob(worker.get());
            DeliverFinishedJob(media.get());
            if (afterDelivery) afterDelivery();
        });
    }
    ~FindFileWorkerTest() override { loop.Loop().SetIdleHook({}); }

    std::string Dir(const std::string& name) {
        MakeDir(temp.File(name));
        return temp.File(name);
    }
    bool RunUntilIdle(int maxMs = LoopRunner::kDefaultWaitMs) {
        return loop.RunUntil([this] { return worker->IsIdle() && (!media || media->IsIdle()); },
                             maxMs);
    }
    // The whole walk of one folder.
    std::unique_ptr<Walker> WalkAll(const std::string& folder) {
        auto w = std::make_unique<Walker>(*worker, "w", folder);
        EXPECT_TRUE(worker->Start(w.get()));
        EXPECT_TRUE(loop.RunUntil([&] { return w->ended; })) << folder;
        return w;
    }

    TempDir temp;
    LoopRunner loop;
    std::unique_ptr<CFindFileWorker> worker = std::make_unique<CFindFileWorker>();
    std::unique_ptr<CMediaInfoWorker> media = std::make_unique<CMediaInfoWorker>(*worker);
    std::function<void()> afterDelivery;
};

// Every folder of a tree walked the way the scanner does it: each folder a request of its own,
// started for every non-hidden folder entry while the parent's walk delivers it.
class TreeWalk {
  public:
    TreeWalk(CFindFileWorker& worker, const std::string& root) : m_worker(worker) { Add(root); }
    bool Done() const {
        return std::all_of(m_walks.begin(), m_walks.end(), [](const auto& w) { return w->ended; });
    }
    std::set<std::string> Folders() const {
        std::set<std::string> folders;
        for (const auto& w : m_walks) folders.insert(w->Folder());
        return folders;
    }

  private:
    void Add(const std::string& folder) {
        auto w = std::make_unique<Walker>(m_worker, folder, folder);
        w->onResult = [this](Walker& self, const FindEntry* e) {
            if (e && e->directory && !e->hidden) Add(self.Folder() + "/" + e->name);
        };
        m_worker.Start(w.get());
        m_walks.push_back(std::move(w));
    }
    CFindFileWorker& m_worker;
    std::vector<std::unique_ptr<Walker>> m_walks;
};

// The order the two workers serve their requests in, and what a cancel or an end mid-walk does.
TEST_F(FindFileWorkerTest, WorkerOrder) {
    struct Case {
        const char* what;
        std::function<void(FindFileWorkerTest&, Log&,
                           std::map<std::string, std::unique_ptr<Walker>>&,
                           std::vector<std::unique_ptr<MediaLog>>&)>
            script;
        Log expected;
    };
    using Walks = std::map<std::string, std::unique_ptr<Walker>>;
    using Medias = std::vector<std::unique_ptr<MediaLog>>;
    // The first entry of a walk, once.
    const auto onFirst = [](Walker& w, std::function<void()> fn) {
        w.onResult = [fn, seen = false](Walker&, const FindEntry* e) mutable {
            if (e && !seen) {
                seen = true;
                fn();
            }
        };
    };
    const std::vector<Case> cases = {
        {"two folders started during a walk run after it in start order, before older ones",
         [&](FindFileWorkerTest& t, Log&, Walks& w, Medias&) {
             onFirst(*w["A"], [&] {
                 t.worker->Start(w["S1"].get());
                 t.worker->Start(w["S2"].get());
             });
             t.worker->Start(w["A"].get());
             t.worker->Start(w["W"].get());
         },
         {"A", "A end", "S1", "S1 end", "S2", "S2 end", "W", "W end"}},
        {"folders found inside a found folder come before its later siblings (depth first)",
         [&](FindFileWorkerTest& t, Log&, Walks& w, Medias&) {
             onFirst(*w["A"], [&] {
                 t.worker->Start(w["S1"].get());
                 t.worker->Start(w["S2"].get());
             });
             onFirst(*w["S1"], [&] { t.worker->Start(w["S1a"].get()); });
             t.worker->Start(w["A"].get());
             t.worker->Start(w["W"].get());
         },
         {"A", "A end", "S1", "S1 end", "S1a", "S1a end", "S2", "S2 end", "W", "W end"}},
        {"a step cancelled at the thread delivers nothing; its walk is closed on the worker",
         [&](FindFileWorkerTest& t, Log&, Walks& w, Medias&) {
             Walker* a = w["A"].get();
             t.worker->Start(a);  // its first step is at the thread now
             t.worker->Cancel(a);
         },
         {"closed A on the worker"}},
        {"a request ended between two steps has its walk closed on the worker",
         [&](FindFileWorkerTest& t, Log&, Walks& w, Medias&) {
             w["A"]->autoContinue = false;
             t.afterDelivery = [&w] {
                 if (w["A"] && w["A"]->results == 1) w["A"].reset();
             };
             t.worker->Start(w["A"].get());
         },
         {"A", "closed A on the worker"}},
        {"a media request during a walk: name-only result at once, full one after the walks",
         [&](FindFileWorkerTest& t, Log& log, Walks& w, Medias& m) {
             onFirst(*w["A"], [&] { t.worker->Start(w["S1"].get()); });
             t.worker->Start(w["A"].get());
             m.push_back(std::make_unique<MediaLog>("M", &log));
             EXPECT_TRUE(t.media->Start(m.back().get(), t.temp.File("A/f1"), 3));
         },
         {"M name", "A", "A end", "S1", "S1 end", "M started", "M full"}},
    };

    for (const std::string name : {"A", "S1", "S2", "S1a", "W"}) MakeDir(temp.File(name));
    TempDir::WriteFile(temp.File("A/f1"), "one");
    TempDir::WriteFile(temp.File("A/f2"), "two");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        Walks walks;
        Medias medias;
        for (const std::string name : {"A", "S1", "S2", "S1a", "W"})
            walks[name] = std::make_unique<Walker>(*worker, name, temp.File(name), &log);
        workerhooks::RecordCloses();
        c.script(*this, log, walks, medias);
        const bool expectsClose = c.expected.back().rfind("closed", 0) == 0;
        EXPECT_TRUE(loop.RunUntil([&] {
            return worker->IsIdle() && media->IsIdle() &&
                   (!expectsClose || !workerhooks::ClosesSoFar().empty());
        }));
        // (A walk that ends is closed on the worker as well; only the cases that end early list
        // their closes.)
        for (const workerhooks::Closed& closed : workerhooks::StopRecordingCloses()) {
            if (!expectsClose || closed.folder.rfind(temp.Path(), 0) != 0) continue;
            log.push_back("closed " + fs::path(closed.folder).filename().string() +
                          (closed.onOtherThread ? " on the worker" : " here"));
        }
        EXPECT_EQ(Collapsed(log), c.expected);
        afterDelivery = nullptr;
    }
}

// A folder larger than one job's read-ahead: every entry comes once, in the folder's order,
// whether the request goes on at once, pauses between steps, or is cancelled and started again.
TEST_F(FindFileWorkerTest, ReadAheadEntriesComeOncePerStepAcrossPausesAndRestarts) {
    const std::string folder = Dir("big");
    const size_t files = CFindFileWorker::kEntriesPerJob * 2 + 10;
    std::set<std::string> expected = {".", ".."};
    for (size_t i = 0; i < files; ++i) {
        TempDir::WriteFile(folder + "/f" + std::to_string(i), "x");
        expected.insert("f" + std::to_string(i));
    }
    std::vector<std::string> order;  // readdir's own order, for comparison
    for (const auto& e : fs::directory_iterator(folder)) order.push_back(e.path().filename());

    const auto names = [](const Walker& w) {
        std::vector<std::string> out;
        for (const FindEntry& e : w.entries)
            if (e.name != "." && e.name != "..") out.push_back(e.name);
        return out;
    };
    {
        SCOPED_TRACE("straight on");
        auto w = WalkAll(folder);
        EXPECT_EQ(w->results, static_cast<int>(expected.size()) + 1);
        EXPECT_EQ(w->Names(), expected);
        EXPECT_EQ(names(*w), order);
    }
    {
        SCOPED_TRACE("a pause after every 7th entry, continued from the idle processing");
        Walker w(*worker, "w", folder);
        w.autoContinue = false;
        w.onResult = [this](Walker& self, const FindEntry* e) {
            if (e && self.results % 7 != 0) worker->Continue(&self);
        };
        int pauses = 0;
        afterDelivery = [&] {
            if (!w.ended && !worker->IsQueued(&w) && w.results > 0) {
                ++pauses;
                EXPECT_TRUE(worker->Continue(&w));
            }
        };
        ASSERT_TRUE(worker->Start(&w));
        ASSERT_TRUE(loop.RunUntil([&] { return w.ended; }));
        afterDelivery = nullptr;
        EXPECT_GT(pauses, 1);
        EXPECT_EQ(names(w), order);
        EXPECT_EQ(w.results, static_cast<int>(expected.size()) + 1);
    }
    {
        SCOPED_TRACE("cancelled inside the read-ahead, then started again");
        Walker w(*worker, "w", folder);
        w.onResult = [this](Walker& self, const FindEntry* e) {
            if (e && self.results == 300) {
                worker->Cancel(&self);
                self.entries.clear();
                self.autoContinue = false;
            }
        };
        ASSERT_TRUE(worker->Start(&w));
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_FALSE(w.ended);
        EXPECT_EQ(w.results, 300);
        EXPECT_FALSE(worker->Continue(&w));  // nothing read ahead is left over
        w.onResult = nullptr;
        w.autoContinue = true;
        w.results = 0;
        ASSERT_TRUE(worker->Start(&w));
        ASSERT_TRUE(loop.RunUntil([&] { return w.ended; }));
        EXPECT_EQ(names(w), order);
    }
}

TEST_F(FindFileWorkerTest, RefusesAQueuedStartAndAContinueWithoutAWalk) {
    const std::string folder = Dir("folder");
    TempDir::WriteFile(folder + "/f", "x");
    Walker a(*worker, "a", folder);
    Walker idle(*worker, "b", folder);
    EXPECT_FALSE(worker->Continue(&idle));  // never started
    EXPECT_TRUE(worker->Start(&a));
    EXPECT_FALSE(worker->Start(&a));
    EXPECT_TRUE(worker->IsQueued(&a));
    EXPECT_FALSE(worker->IsIdle());
    ASSERT_TRUE(loop.RunUntil([&] { return a.ended; }));
    // The refused start changed nothing: one walk, each entry once.
    EXPECT_EQ(a.results, 4);
    EXPECT_EQ(a.Names(), (std::set<std::string>{".", "..", "f"}));
    EXPECT_FALSE(worker->Continue(&a));  // the walk ended
    EXPECT_FALSE(worker->IsQueued(&a));
    EXPECT_TRUE(RunUntilIdle());
}

TEST_F(FindFileWorkerTest, ASkippedJobKeepsItsRequestQueuedUntilCancelled) {
    Walker a(*worker, "a", temp.Path());
    a.patternOk = false;
    EXPECT_TRUE(worker->Start(&a));
    EXPECT_TRUE(RunUntilIdle());
    EXPECT_EQ(a.results, 0);
    EXPECT_TRUE(worker->IsQueued(&a));
    EXPECT_FALSE(worker->Start(&a));
    worker->Cancel(&a);
    a.patternOk = true;
    EXPECT_TRUE(worker->Start(&a));
    EXPECT_TRUE(loop.RunUntil([&] { return a.ended; }));
}

TEST_F(FindFileWorkerTest, AnEmptyFolderGivesItsDotEntriesThenTheEnd) {
    auto w = WalkAll(Dir("empty"));
    EXPECT_EQ(w->results, 3);
    EXPECT_EQ(w->Names(), (std::set<std::string>{".", ".."}));
    for (const FindEntry& e : w->entries) {
        EXPECT_TRUE(e.directory) << e.name;
        EXPECT_TRUE(e.hidden) << e.name;
        EXPECT_FALSE(e.regular) << e.name;
    }
    EXPECT_FALSE(worker->IsQueued(w.get()));
}

// What each kind of directory entry is reported as.
TEST_F(FindFileWorkerTest, EntryKinds) {
    const std::string root = Dir("root");
    TempDir outside;
    const auto in = [&](const std::string& name) { return root + "/" + name; };
    TempDir::WriteFile(in("song.mp3"), "12345");
    TempDir::WriteFile(in(".hidden"), "ab");
    fs::resize_file(
        [&] {
            TempDir::WriteFile(in("big.avi"), "");
            return in("big.avi");
        }(),
        5ull << 30);  // sparse
    ASSERT_EQ(mkfifo(in("x.mp3").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = in("sock");
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    MakeDir(in("sub"));
    fs::create_symlink("song.mp3", in("flink"));
    fs::create_symlink("nowhere", in("dangling"));
    fs::create_symlink("..", in("loop"));
    fs::create_symlink(".", in("self"));
    fs::create_directory_symlink(outside.Path(), in("ext"));
    fs::create_directory_symlink("/proc", in("proc"));
    fs::create_directory_symlink("/proc/self", in("procself"));
    fs::create_directory_symlink("/sys/kernel", in("kernel"));
    fs::create_directory_symlink("/dev", in("dev"));
    fs::create_directory_symlink("/run", in("run"));
    const bool haveShm = fs::is_directory("/dev/shm");
    if (haveShm) fs::create_directory_symlink("/dev/shm", in("shm"));

    auto w = WalkAll(root);
    close(sock);

    struct Want {
        const char* name;
        bool directory, regular, hidden, symlink;
        std::optional<uint64_t> size;
    };
    const std::vector<Want> table = {
        {"song.mp3", false, true, false, false, 5},
        {".hidden", false, true, true, false, 2},
        {"big.avi", false, true, false, false, 5ull << 30},
        {"x.mp3", false, false, false, false, {}},  // a FIFO: never offered, never opened
        {"sock", false, false, false, false, {}},
        {"sub", true, false, false, false, {}},
        {"flink", false, false, false, true, 5},  // a linked file is not offered
        {"dangling", false, false, false, true, {}},
        {"loop", false, false, false, true, {}},  // back to the walk's own parent
        {"self", false, false, false, true, {}},
        {"ext", true, false, false, true, {}},  // a folder outside, not seen before
        {"proc", false, false, false, true, {}},
        {"procself", false, false, false, true, {}},  // inside a pseudo-filesystem
        {"kernel", false, false, false, true, {}},
        {"dev", false, false, false, true, {}},  // an excluded system root
        {"run", false, false, false, true, {}},
    };
    for (const Want& want : table) {
        SCOPED_TRACE(want.name);
        const std::optional<FindEntry> e = w->Entry(want.name);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->directory, want.directory);
        EXPECT_EQ(e->regular, want.regular);
        EXPECT_EQ(e->hidden, want.hidden);
        EXPECT_EQ(e->symlink, want.symlink);
        if (want.size) {
            EXPECT_EQ(e->size, *want.size);
        }
    }
    // Plain tmpfs holds users' files; only the roots themselves are excluded.
    if (haveShm) {
        EXPECT_TRUE(w->Entry("shm")->directory);
    }
}

TEST_F(FindFileWorkerTest, FoldersThatAreNeverWalked) {
    const std::string file = temp.File("file");
    TempDir::WriteFile(file, "x");
    const std::string fifo = temp.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> folders = {
        "/proc", "/proc/", "/proc/self", "/sys", "/sys/kernel",        "/dev",
        "/run",  "/run/",  file,         fifo,   temp.File("missing"), ""};
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        auto w = WalkAll(folder);
        EXPECT_EQ(w->results, 1);  // the end at once
    }
}

// A tree walked folder by folder never goes round in a circle, whatever links it holds, and a
// folder reached twice is walked once.
TEST_F(FindFileWorkerTest, LinkedFoldersOfOneTree) {
    const std::string root = Dir("root");
    TempDir outsideDir;
    const std::string outside = outsideDir.File("out");
    MakeDir(outside);
    MakeDir(root + "/a");
    MakeDir(root + "/b/c");
    fs::create_directory_symlink("../a", root + "/b/la");     // reported by the parent walk
    fs::create_directory_symlink("../..", root + "/b/c/up");  // the tree's root
    fs::create_directory_symlink(outside, root + "/b/out");
    fs::create_directory_symlink(root, outside + "/back");    // from outside back in
    fs::create_directory_symlink(outside, root + "/a/out2");  // outside reached twice

    TreeWalk tree(*worker, root);
    ASSERT_TRUE(loop.RunUntil([&] { return tree.Done(); }));
    std::set<std::string> walked = tree.Folders();
    // One of the two links to the outside folder is walked, depending on the order of the walk.
    const bool viaB = walked.erase(root + "/b/out") == 1;
    const bool viaA = walked.erase(root + "/a/out2") == 1;
    EXPECT_NE(viaA, viaB);
    EXPECT_EQ(walked, (std::set<std::string>{root, root + "/a", root + "/b", root + "/b/c"}));
}

// The walk reads the folders queued next while the loop hands over the one before: a link is
// still judged by what the tree had seen when the link's turn came. P holds S holding T, and Q a
// link to T; P's sub-folders come before Q, whose folder is read while P is handed over.
TEST_F(FindFileWorkerTest, ALinkReadAheadIsJudgedWhenItsTurnComes) {
    const std::string root = Dir("root");
    MakeDir(root + "/P/S/T");
    MakeDir(root + "/Q");
    fs::create_directory_symlink("../P/S/T", root + "/Q/L");
    std::vector<std::string> order;  // readdir's order of the root
    for (const auto& e : fs::directory_iterator(root)) order.push_back(e.path().filename());
    const bool pFirst = order.front() == "P";

    TreeWalk tree(*worker, root);
    ASSERT_TRUE(loop.RunUntil([&] { return tree.Done(); }));
    // The real T is walked either way; through the link only when Q came first.
    std::set<std::string> want = {root, root + "/P", root + "/P/S", root + "/P/S/T", root + "/Q"};
    if (!pFirst) want.insert(root + "/Q/L");
    EXPECT_EQ(tree.Folders(), want);
}

// A request whose folder was read ahead while the walk before it was handed over, ended or
// moved to another folder before its turn: nothing of that read reaches it, and its open walk is
// closed on the worker.
TEST_F(FindFileWorkerTest, AFolderReadAheadForARequestThatEndsOrMovesBeforeItsTurn) {
    const std::string a = Dir("a"), big = Dir("big"), other = Dir("other");
    TempDir::WriteFile(a + "/f", "x");
    TempDir::WriteFile(other + "/o", "x");
    // More than one read takes: the read ahead leaves the walk open.
    for (size_t i = 0; i < CFindFileWorker::kEntriesPerJob + 20; ++i)
        TempDir::WriteFile(big + "/b" + std::to_string(i), "x");
    for (const bool moves : {false, true}) {
        SCOPED_TRACE(moves ? "moved to another folder" : "ended");
        Log log;
        Walker first(*worker, "a", a, &log);
        auto next = std::make_unique<Walker>(*worker, "next", big, &log);
        Walker after(*worker, "after", other, &log);
        first.onResult = [&](Walker&, const FindEntry* e) {
            if (e) return;
            if (moves) {
                next->MoveTo(other);
            } else {
                next.reset();
            }
        };
        workerhooks::RecordCloses();
        ASSERT_TRUE(worker->Start(&first));
        ASSERT_TRUE(worker->Start(next.get()));
        ASSERT_TRUE(worker->Start(&after));
        EXPECT_TRUE(loop.RunUntil(
            [&] { return worker->IsIdle() && after.ended && (!next || next->ended); }));
        bool bigClosedOnWorker = false;
        for (const workerhooks::Closed& closed : workerhooks::StopRecordingCloses())
            if (closed.folder == big) bigClosedOnWorker = closed.onOtherThread;
        EXPECT_TRUE(bigClosedOnWorker);
        if (moves) {
            EXPECT_EQ(next->Names(), (std::set<std::string>{".", "..", "o"}));
            EXPECT_EQ(Collapsed(log),
                      (Log{"a", "a end", "next", "next end", "after", "after end"}));
        } else {
            EXPECT_EQ(Collapsed(log), (Log{"a", "a end", "after", "after end"}));
        }
        EXPECT_EQ(after.Names(), (std::set<std::string>{".", "..", "o"}));
    }
}

// A folder mounted into its own tree (a bind mount, in a private mount namespace of a child) is
// walked once, not round and round.
TEST_F(FindFileWorkerTest, AFolderMountedIntoItsOwnTreeIsWalkedOnce) {
    const std::string root = Dir("root");
    MakeDir(root + "/sub/again");
    TempDir::WriteFile(root + "/f", "x");
    const auto child = [&] {
        const std::string uid = std::to_string(getuid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) std::_Exit(2);
        TempDir::WriteFile("/proc/self/setgroups", "deny");
        TempDir::WriteFile("/proc/self/uid_map", "0 " + uid + " 1");
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(root.c_str(), (root + "/sub/again").c_str(), nullptr, MS_BIND, nullptr) != 0)
            std::_Exit(2);
        LoopRunner ownLoop;  // the parent's loop stays the parent's
        CFindFileWorker walker;
        ownLoop.Loop().SetIdleHook([&] { DeliverFinishedJob(&walker); });
        TreeWalk tree(walker, root);
        const bool done = ownLoop.RunUntil([&] { return tree.Done(); }, 20000);
        // The mount point shows the root again: not entered.
        const std::set<std::string> want = {root, root + "/sub"};
        std::_Exit(done && tree.Folders() == want ? 0 : 1);
    };
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) child();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Both workers over a tree of 10,000 files, as a first scan runs them: every file is read once,
// and only after the last walk ended.
TEST_F(FindFileWorkerTest, ATreeOfTenThousandFilesWalkedThenRead) {
    const std::string root = Dir("tree");
    for (int d = 0; d < 100; ++d) {
        const std::string folder = root + "/d" + std::to_string(d);
        MakeDir(folder);
        for (int f = 0; f < 100; ++f) TempDir::WriteFile(folder + "/" + std::to_string(f), "x");
    }
    Log log;
    std::vector<std::unique_ptr<MediaLog>> reads;
    std::vector<std::unique_ptr<Walker>> walks;
    std::function<void(const std::string&)> walk = [&](const std::string& folder) {
        walks.push_back(std::make_unique<Walker>(*worker, "walk", folder));
        walks.back()->onResult = [&](Walker& self, const FindEntry* e) {
            if (!e) {
                log.push_back("walk end");
            } else if (e->directory && !e->hidden) {
                walk(self.Folder() + "/" + e->name);
            } else if (e->regular) {
                reads.push_back(std::make_unique<MediaLog>("file", &log));
                media->Start(reads.back().get(), self.Folder() + "/" + e->name, e->size);
            }
        };
        worker->Start(walks.back().get());
    };
    walk(root);
    ASSERT_TRUE(RunUntilIdle(120000));
    EXPECT_EQ(walks.size(), 101u);
    EXPECT_EQ(reads.size(), 10000u);
    size_t lastWalkEnd = 0, firstRead = log.size(), fullReads = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == "walk end") lastWalkEnd = i;
        if (log[i] == "file started") firstRead = std::min(firstRead, i);
        fullReads += log[i] == "file full";
    }
    EXPECT_EQ(fullReads, 10000u);
    EXPECT_LT(lastWalkEnd, firstRead);
}

// At shut-down the job at the thread finishes without waking anyone; a job stuck past the exit
// wait outlives the worker and its requests and touches neither.
TEST_F(FindFileWorkerTest, StopPostsNothingAndAStuckJobOutlivesTheWorker) {
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "stuck past the wait" : "ends within the wait");
        auto w = std::make_unique<Walker>(*worker, "a", temp.Path());
        loop.RunFor(20);
        workerhooks::Arm(workerhooks::Hold::OpenFolder);
        ASSERT_TRUE(worker->Start(w.get()));
        ASSERT_TRUE(workerhooks::WaitUntilHeld(5000));
        worker->RequestStop();
        if (stuck) {
            EXPECT_FALSE(worker->WaitForThread(50));
            media.reset();
            w.reset();
            worker.reset();
            workerhooks::Release();
        } else {
            workerhooks::Release();
            EXPECT_TRUE(worker->WaitForThread(5000));
            EXPECT_TRUE(worker->IsJobFinished());
        }
        EXPECT_TRUE(workerhooks::WaitUntilFree(5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the job's last steps
        EXPECT_TRUE(NothingPosted(loop.Loop()));
        EXPECT_EQ(w ? w->results : 0, 0);
        w.reset();
        media.reset();
        worker = std::make_unique<CFindFileWorker>();
        media = std::make_unique<CMediaInfoWorker>(*worker);
    }
}

}  // namespace
