// The search engine with its worker: the test is the user-interface thread, queuing requests,
// changing the index and flushing results while the worker matches.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/SettingsStore.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/SearchEngineFixture.h"
#include "platform/Clock.h"
#include "platform/ThreadPriority.h"
#include "support/LoopRunner.h"
#include "support/ServicesFixture.h"

namespace {

using testsupport::DatagramName;
using testsupport::DatagramRoutedId;
using testsupport::HashData;
using testsupport::HashOf;
using testsupport::KeywordData;
using testsupport::RecordingSearchHost;

constexpr uint16_t kStable = 1;
constexpr uint16_t kChurn = 2;

// Can keep a flush inside the index lock: naming an owner waits until it is let go.
class HoldingSearchHost : public RecordingSearchHost {
  public:
    size_t GetUserInfo(uint16_t ownerId, uint8_t* out, size_t max) override {
        if (hold.load()) {
            inside.store(true);
            while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return RecordingSearchHost::GetUserInfo(ownerId, out, max);
    }
    std::atomic<bool> hold{false};
    std::atomic<bool> inside{false};
};

class ThreadedPeerSearchEngine : public ::testing::Test {
  protected:
    ThreadedPeerSearchEngine() {
        // A normal-priority worker, so a busy machine does not starve it.
        settings.SetInt(std::string(CPeerSearchEngine::kPriority.key), 3);
        settings.SetInt(std::string(CPeerSearchEngine::kDutyCycle.key), 90);
        host.SetOwner(kStable, 0x01020304, "stable_1", "available");
        host.SetOwner(kChurn, 0x05060708, "churn_2", "available");
    }

    void Add(uint16_t owner, const std::string& path, uint32_t seed) {
        IndexedFile f;
        f.ownerId = owner;
        f.name = path;
        f.hash = HashOf(seed);
        f.size = f.available = 1000;
        ASSERT_TRUE(engine->AddFile(f));
    }

    // Flushes until want requests are answered or given up, or the time is up.
    void WaitForAnswers(size_t want) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (host.sent.size() + engine->Stats().indexBusy < want &&
               std::chrono::steady_clock::now() < until) {
            engine->FlushResults();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        engine->FlushResults();
    }

    // Declared before the engine: the worker reads the clock until the engine is gone.
    platform::ManualClock clock;
    CSettingsStore settings;
    ServicesFixture scope{{.settings = &settings}};
    HoldingSearchHost host;
    std::unique_ptr<CPeerSearchEngine> engine = std::make_unique<CPeerSearchEngine>(host);
};

// Requests are queued and files of another owner added and removed while the worker matches;
// every request is answered with the stable owner's file, and each answer names a file that
// was in the index.
TEST_F(ThreadedPeerSearchEngine, QueuesWhileTheWorkerMatchesAndTheIndexChanges) {
    engine->ApplySettings();
    Add(kStable, "stable love.mp3", 1);
    std::set<std::string> churned;
    const std::vector<uint8_t> keywords = KeywordData({"love"});
    const std::vector<uint8_t> hash = HashData(HashOf(1));
    constexpr uint32_t kRequests = 400;
    for (uint32_t id = 1; id <= kRequests; ++id) {
        if (id % 2)
            ASSERT_TRUE(
                engine->QueueKeywordSearch(9, 1, 2, id, false, keywords.data(), keywords.size()));
        else
            ASSERT_TRUE(engine->QueueHashSearch(9, 1, 2, id, false, hash.data()));
        const std::string path = "churn\\love " + std::to_string(id) + ".mp3";
        Add(kChurn, path, 1);
        churned.insert(path);
        if (id % 3 == 0) engine->RemoveFolder(kChurn, "churn");
        if (id % 7 == 0) engine->RemoveOwner(kChurn);
        if (id % 5 == 0) engine->Tick();
        if (id % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (engine->Stats().matched < kRequests && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(engine->Stats().matched, kRequests);
    // A request is counted before it is matched: the last answers may come a moment later. The
    // worker gives a request up when this thread keeps the index locked through its wait, as a
    // loaded machine can make it by descheduling the thread inside a change.
    const auto accounted = [&] {
        return engine->Stats().indexBusy +
               std::count_if(host.sent.begin(), host.sent.end(), [](const auto& d) {
                   return DatagramName(d.bytes) == "stable love.mp3";
               });
    };
    while (accounted() < kRequests && std::chrono::steady_clock::now() < until) {
        engine->FlushResults();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::set<uint32_t> stableAnswers;
    for (const auto& d : host.sent) {
        const std::string name = DatagramName(d.bytes);
        if (name == "stable love.mp3")
            EXPECT_TRUE(stableAnswers.insert(DatagramRoutedId(d.bytes)).second);
        else
            EXPECT_EQ(churned.count(name), 1u) << name;
    }
    EXPECT_EQ(stableAnswers.size() + engine->Stats().indexBusy, kRequests);
}

// What the worker matches goes out through the loop as soon as it has it, with no tick, flush or
// index change from this thread; a flush job that finds its engine gone does nothing.
TEST_F(ThreadedPeerSearchEngine, MatchesGoOutThroughTheLoopAsSoonAsTheWorkerHasThem) {
    testsupport::LoopRunner loop;
    auto early = std::make_unique<CPeerSearchEngine>(host);
    IndexedFile f;
    f.ownerId = kStable;
    f.name = "stable love.mp3";
    f.hash = HashOf(1);
    f.size = f.available = 1000;
    ASSERT_TRUE(early->AddFile(f));
    const std::vector<uint8_t> keywords = KeywordData({"love"});
    for (uint32_t id = 1; id <= 3; ++id) {
        ASSERT_TRUE(
            early->QueueKeywordSearch(9, 1, 2, id, false, keywords.data(), keywords.size()));
        ASSERT_TRUE(loop.RunUntil([&] { return host.sent.size() == id; })) << id;
        EXPECT_EQ(DatagramRoutedId(host.sent.back().bytes), id);
    }
    ASSERT_TRUE(early->QueueKeywordSearch(9, 1, 2, 4, false, keywords.data(), keywords.size()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (early->Stats().matched < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    early.reset();
    loop.RunFor(20);
    EXPECT_EQ(host.sent.size(), 3u);
}

// Requests near the ring's size in bytes keep the writer wrapping while the worker reads:
// every request accepted is answered once, the refused ones not at all.
TEST_F(ThreadedPeerSearchEngine, RingWrapsUnderLoad) {
    Add(kStable, "love.mp3", 1);
    std::vector<uint8_t> big(CPeerSearchEngine::kMaxKeywordData - 13, ' ');
    big[0] = big[1] = 0;
    std::copy_n("love", 4, big.begin() + 2);
    big.back() = 0;
    std::set<uint32_t> accepted;
    constexpr uint32_t kRequests = 6000;  // about six times the ring
    for (uint32_t id = 1; id <= kRequests; ++id) {
        // Lengths vary so the request ends fall on ever other offsets around the wrap point.
        const size_t length = big.size() - (id * 7) % 64;
        big[length - 1] = 0;
        if (engine->QueueKeywordSearch(9, 1, 2, id, false, big.data(), length)) accepted.insert(id);
        big[length - 1] = ' ';
        if (id % 200 == 0) engine->FlushResults();
    }
    ASSERT_GT(accepted.size(), 1000u);
    WaitForAnswers(accepted.size());
    std::set<uint32_t> answered;
    for (const auto& d : host.sent) {
        const uint32_t id = DatagramRoutedId(d.bytes);
        EXPECT_TRUE(answered.insert(id).second);
        EXPECT_EQ(accepted.count(id), 1u) << id;
    }
    EXPECT_EQ(answered.size() + engine->Stats().indexBusy, accepted.size());
    EXPECT_EQ(engine->Stats().matched, accepted.size());
}

// A request taken while the index stays locked past the worker's wait goes unanswered and is
// counted as given up; the next is answered again.
TEST_F(ThreadedPeerSearchEngine, ARequestTakenWhileTheIndexStaysLockedIsGivenUp) {
    engine = std::make_unique<CPeerSearchEngine>(host, false);  // requests handled here
    Add(kStable, "love.mp3", 1);
    const std::vector<uint8_t> keywords = KeywordData({"love"});
    ASSERT_TRUE(engine->QueueKeywordSearch(9, 1, 2, 1, false, keywords.data(), keywords.size()));
    engine->RunPendingForTest();
    host.hold.store(true);
    std::thread flusher([&] { engine->FlushResults(); });
    while (!host.inside.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(engine->QueueKeywordSearch(9, 1, 2, 2, false, keywords.data(), keywords.size()));
    engine->RunPendingForTest();
    EXPECT_EQ(engine->Stats().indexBusy, 1u);
    host.hold.store(false);
    flusher.join();
    ASSERT_TRUE(engine->QueueKeywordSearch(9, 1, 2, 3, false, keywords.data(), keywords.size()));
    engine->RunPendingForTest();
    engine->FlushResults();
    EXPECT_EQ(engine->Stats().matched, 3u);
    EXPECT_EQ(engine->Stats().indexBusy, 1u);
    std::vector<uint32_t> answered;
    for (const auto& d : host.sent) answered.push_back(DatagramRoutedId(d.bytes));
    EXPECT_EQ(answered, (std::vector<uint32_t>{1, 3}));
}

// Browse requests and searches side by side with a worker that is stopped while it may still
// have work: the destructor wakes and joins it.
TEST_F(ThreadedPeerSearchEngine, StopsWhileBusy) {
    for (uint32_t i = 0; i < 200; ++i) Add(kStable, "love " + std::to_string(i) + ".mp3", i);
    const std::vector<uint8_t> keywords = KeywordData({"~o"});
    const uint32_t indexes[] = {0, 1, 2, 3};
    for (uint32_t id = 1; id <= 300; ++id) {
        ASSERT_TRUE(
            engine->QueueKeywordSearch(9, 1, 2, id, false, keywords.data(), keywords.size()));
        ASSERT_TRUE(engine->QueueBrowse(1, 2, nullptr, 0, kStable, indexes, 4));
    }
    engine->FlushResults();
    engine.reset();
    SUCCEED();
}

// The scheduling policy and nice value of a thread of this process, from its stat line.
struct ThreadScheduling {
    int policy = -1;
    int nice = 0;
};
ThreadScheduling ReadScheduling(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    // Fields after the name in parentheses, from the third (the state) on.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields),
                               std::istream_iterator<std::string>()};
    if (f.size() < 39) return {};
    return {std::stoi(f[38]), std::stoi(f[16])};
}

// The priority setting is the worker's alone, from its start and after each change: the idle
// class for 0 and any value but 1..3, the nice values of lowest, below normal and normal
// otherwise, never a real-time class; the thread that queues keeps its own.
TEST_F(ThreadedPeerSearchEngine, TheWorkerRunsAtThePrioritySetAndOnlyTheWorker) {
    const ThreadScheduling own = ReadScheduling(platform::CurrentThreadId());
    settings.Set(CPeerSearchEngine::kPriority, 2);
    Add(kStable, "love.mp3", 1);
    const std::vector<uint8_t> keywords = KeywordData({"love"});
    ASSERT_TRUE(engine->QueueKeywordSearch(9, 1, 2, 1, false, keywords.data(), keywords.size()));
    const auto scheduling = [&] { return ReadScheduling(engine->WorkerThreadId()); };
    const auto settles = [&](int policy, int nice) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (engine->WorkerThreadId() != 0) {
                const ThreadScheduling now = scheduling();
                if (now.policy == policy && (policy == SCHED_IDLE || now.nice == nice)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    EXPECT_TRUE(settles(SCHED_OTHER, 5)) << scheduling().policy << " " << scheduling().nice;
    // Each step lowers it, which needs no right; tick by tick, as the engine's second does.
    const struct {
        int setting;
        int policy;
        int nice;
    } steps[] = {{1, SCHED_OTHER, 10}, {0, SCHED_IDLE, 0}, {7, SCHED_IDLE, 0}, {-1, SCHED_IDLE, 0}};
    for (const auto& step : steps) {
        settings.Set(CPeerSearchEngine::kPriority, step.setting);
        engine->Tick();
        EXPECT_TRUE(settles(step.policy, step.nice))
            << step.setting << ": " << scheduling().policy << " " << scheduling().nice;
    }
    // Back up to normal is for a user with the right to raise a thread again.
    if (geteuid() == 0) {
        settings.Set(CPeerSearchEngine::kPriority, 3);
        engine->Tick();
        EXPECT_TRUE(settles(SCHED_OTHER, 0)) << scheduling().policy << " " << scheduling().nice;
    }
    const ThreadScheduling after = ReadScheduling(platform::CurrentThreadId());
    EXPECT_EQ(after.policy, own.policy);
    EXPECT_EQ(after.nice, own.nice);
}

}  // namespace
