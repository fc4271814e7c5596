#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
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

// A file's request keeping copies of what it got.
class Request : public CMediaInfoRequest {
  public:
    explicit Request(std::vector<std::string>* log = nullptr, std::string id = {})
        : m_log(log), m_id(std::move(id)) {}
    void OnMediaInfo(const CMediaInfoReader& r, bool fromName) override {
        Result got{r.contentHash, r.sizeOnDisk, r.fullSize, r.tail};
        (fromName ? nameOnly : full) = got;
        if (m_log) m_log->push_back(m_id + (fromName ? " name" : " full"));
    }
    void OnStarted() override {
        ++started;
        if (m_log) m_log->push_back(m_id + " started");
    }

    struct Result {
        std::optional<ContentHash> hash;
        uint64_t size = 0;
        uint64_t fullSize = 0;
        int tail = 1;
    };
    std::optional<Result> nameOnly;
    std::optional<Result> full;
    int started = 0;

  private:
    std::vector<std::string>* m_log;
    std::string m_id;
};

// The name of a partly downloaded file announcing hash and full size (as the reader's tests use).
const std::string kIncompleteName =
    "__INCOMPLETE___song03020100070605040b0a09080f0e0d0c"
    "002dc6c000800000ac44000000b4.mp3";

class MediaInfoWorkerTest : public ::testing::Test {
  public:
    MediaInfoWorkerTest() {
        loop.Loop().SetIdleHook([this] {
            DeliverFinishedJob(findFile.get());
            DeliverFinishedJob(media.get());
        });
    }
    ~MediaInfoWorkerTest() override { loop.Loop().SetIdleHook({}); }

    bool RunUntilIdle() {
        return loop.RunUntil([this] { return findFile->IsIdle() && media->IsIdle(); });
    }

    TempDir temp;
    LoopRunner loop;
    std::unique_ptr<CFindFileWorker> findFile = std::make_unique<CFindFileWorker>();
    std::unique_ptr<CMediaInfoWorker> media = std::make_unique<CMediaInfoWorker>(*findFile);
};

TEST_F(MediaInfoWorkerTest, GivesTheNameOnlyResultAtOnceThenTheFileRead) {
    const std::string path = temp.File(kIncompleteName);
    TempDir::WriteFile(path, std::string(1000, 'x'));
    const std::string plain = temp.File("plain.mp3");
    TempDir::WriteFile(plain, std::string(1000, 'y'));

    Request partial, whole;
    ASSERT_TRUE(media->Start(&partial, path, 1000));
    // At once, from the name alone: the announced hash and full size, the given size.
    ASSERT_TRUE(partial.nameOnly);
    EXPECT_TRUE(partial.nameOnly->hash);
    EXPECT_EQ(partial.nameOnly->size, 1000u);
    EXPECT_EQ(partial.nameOnly->fullSize, 0x2dc6c0u);
    EXPECT_FALSE(partial.full);
    EXPECT_FALSE(media->Start(&partial, path, 1000));  // queued already

    ASSERT_TRUE(media->Start(&whole, plain, 7));
    ASSERT_TRUE(whole.nameOnly);
    EXPECT_FALSE(whole.nameOnly->hash);
    EXPECT_EQ(whole.nameOnly->size, 7u);

    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(whole.full);
    EXPECT_TRUE(whole.full->hash);  // read from the file
    EXPECT_EQ(whole.full->size, 1000u);
    EXPECT_EQ(whole.started, 1);
    ASSERT_TRUE(partial.full);
    EXPECT_EQ(partial.full->fullSize, 0x2dc6c0u);
    EXPECT_FALSE(media->IsQueued(&whole));
    EXPECT_TRUE(media->Start(&whole, plain, 1000));  // delivered: it may start again
    ASSERT_TRUE(RunUntilIdle());
}

// Whatever is named like a file but is none is never opened for reading: the read ends at once.
TEST_F(MediaInfoWorkerTest, SomethingOtherThanARegularFileEndsAtOnce) {
    const std::string fifo = temp.File("x.mp3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string target = temp.File("real.mp3");
    TempDir::WriteFile(target, std::string(500, 'z'));
    fs::create_symlink(target, temp.File("link.mp3"));
    fs::create_directory(temp.File("folder.mp3"));
    for (const std::string& path :
         {fifo, temp.File("link.mp3"), temp.File("folder.mp3"), temp.File("missing.mp3")}) {
        SCOPED_TRACE(path);
        Request r;
        ASSERT_TRUE(media->Start(&r, path, 123));
        ASSERT_TRUE(loop.RunUntil([&] { return r.full.has_value(); }));
        EXPECT_FALSE(r.full->hash);
        EXPECT_EQ(r.full->size, 123u);  // only what was given
    }
}

// Files are read only while no walk is queued or running; the read restarts when the walks end,
// first in first out, and a request cancelled meanwhile is never read.
TEST_F(MediaInfoWorkerTest, WaitsForTheWalksAndKeepsItsOrder) {
    class Walk : public CFindFileRequest {
      public:
        Walk(CFindFileWorker& w, std::string folder, std::vector<std::string>* log)
            : m_w(w), m_folder(std::move(folder)), m_log(log) {}
        void OnFindResult(const FindEntry* e) override {
            if (!e) m_log->push_back("walk end");
            if (e) m_w.Continue(this);
        }
        bool GetPattern(std::string* folder) override {
            *folder = m_folder;
            return true;
        }

      private:
        CFindFileWorker& m_w;
        std::string m_folder;
        std::vector<std::string>* m_log;
    };
    std::vector<std::string> log;
    const std::string file = temp.File("f.mp3");
    TempDir::WriteFile(file, "abc");
    Walk walk(*findFile, temp.Path(), &log);
    Request one(&log, "1"), two(&log, "2"), three(&log, "3");
    ASSERT_TRUE(findFile->Start(&walk));
    for (Request* r : {&one, &two, &three}) ASSERT_TRUE(media->Start(r, file, 3));
    media->Cancel(&two);
    EXPECT_FALSE(media->IsQueued(&two));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(log, (std::vector<std::string>{"1 name", "2 name", "3 name", "walk end", "1 started",
                                             "1 full", "3 started", "3 full"}));
}

// A request cancelled or ended while the thread reads its file gets nothing; at shut-down the
// read finishes without waking anyone; a read stuck past the exit wait outlives the worker and
// its request and touches neither.
TEST_F(MediaInfoWorkerTest, ReadsAtTheThreadThatAreNoLongerWanted) {
    const std::string file = temp.File("f.mp3");
    TempDir::WriteFile(file, "abc");
    enum class Then { Cancel, End, Stop, StuckStop };
    for (const Then then : {Then::Cancel, Then::End, Then::Stop, Then::StuckStop}) {
        SCOPED_TRACE(static_cast<int>(then));
        auto r = std::make_unique<Request>();
        loop.RunFor(20);
        workerhooks::Arm(workerhooks::Hold::StatFile);
        ASSERT_TRUE(media->Start(r.get(), file, 3));
        ASSERT_TRUE(workerhooks::WaitUntilHeld(5000));
        EXPECT_EQ(r->started, 1);
        if (then == Then::Cancel) media->Cancel(r.get());
        if (then == Then::End) r.reset();
        if (then == Then::Stop || then == Then::StuckStop) media->RequestStop();
        if (then == Then::StuckStop) {
            EXPECT_FALSE(media->WaitForThread(50));
            r.reset();
            media.reset();
        }
        workerhooks::Release();
        EXPECT_TRUE(workerhooks::WaitUntilFree(5000));
        if (then == Then::Stop) {
            EXPECT_TRUE(media->WaitForThread(5000));
        }
        if (then == Then::Cancel || then == Then::End) {
            ASSERT_TRUE(RunUntilIdle());
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the job's last steps
            pollfd p{loop.Loop().Fd(), POLLIN, 0};
            EXPECT_EQ(poll(&p, 1, 0), 0);  // nothing posted
        }
        if (r) {
            EXPECT_FALSE(r->full);
        }
        r.reset();
        media.reset();  // before the next one takes over the find-file worker's idle call
        media = std::make_unique<CMediaInfoWorker>(*findFile);
    }
}

}  // namespace
