#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/LanguageTable.h"
#include "platform/Clock.h"
#include "platform/DataFile.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "transfers/BlockStore.h"
#include "transfers/ContentCheck.h"
#include "transfers/TransferFakes.h"

using testsupport::TempDir;

// Found by the test framework for readable failures.
void PrintTo(const MissingRange& r, std::ostream* os) {
    *os << "[" << r.start << ", " << r.end << ")";
}

namespace {

// The store only compares source pointers; these stand for three sources and are never followed.
char g_sourceTags[3];
CDownloadSource* const kA = reinterpret_cast<CDownloadSource*>(&g_sourceTags[0]);
CDownloadSource* const kB = reinterpret_cast<CDownloadSource*>(&g_sourceTags[1]);
CDownloadSource* const kC = reinterpret_cast<CDownloadSource*>(&g_sourceTags[2]);

// The remote file: every offset has its own byte, so a block stored at a wrong position shows.
uint8_t RemoteByte(uint64_t offset) {
    uint64_t x = offset * 0x9E3779B97F4A7C15ull;
    return static_cast<uint8_t>((x >> 56) ^ (offset >> 32));
}

std::vector<uint8_t> Remote(uint64_t start, uint64_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint64_t i = 0; i < length; ++i) bytes[i] = RemoteByte(start + i);
    return bytes;
}

std::string RemoteText(uint64_t start, uint64_t length) {
    const std::vector<uint8_t> bytes = Remote(start, length);
    return std::string(bytes.begin(), bytes.end());
}

struct FakeOwner : IBlockStoreOwner {
    std::set<const CDownloadSource*> sources{kA, kB, kC};
    bool transferring = false;
    std::vector<std::pair<CDownloadSource*, std::string>> mismatches;
    std::vector<std::string> fileErrors;
    int completes = 0;
    int fileClosed = 0;
    int fileOpening = 0;
    uint64_t written = 0;

    bool HasSource(const CDownloadSource* source) const override {
        return sources.count(source) != 0;
    }
    void CloseMismatchedSource(CDownloadSource* source, const std::string& text) override {
        mismatches.emplace_back(source, text);
    }
    bool AnySourceTransferring() const override { return transferring; }
    void OnAllBytesStored() override { ++completes; }
    bool ChecksContent() const override { return checksContent; }
    void OnVerifyBytesIn() override { ++verifyIns; }
    bool checksContent = false;
    int verifyIns = 0;
    void OnFileError(const std::string& text) override { fileErrors.push_back(text); }
    void OnFileClosed() override { ++fileClosed; }
    void OnBytesWritten(uint64_t n) override { written += n; }
    void OnFileOpening() override { ++fileOpening; }
};

class BlockStoreTest : public ::testing::Test {
  protected:
    BlockStoreTest() { language.LoadDefaults(); }

    // Prepares the store on dir/name and gives the download's setup range to the missing list.
    CBlockStore::Prepared Setup(uint64_t size, const std::string& name = "file.bin") {
        path = dir.File(name);
        std::string error;
        const CBlockStore::Prepared prepared = store.Prepare(path, size, error);
        if (prepared != CBlockStore::Prepared::Failed)
            store.AddMissingRange(store.BytesDone(), size);
        return prepared;
    }
    void Store(uint64_t position, uint64_t length, CDownloadSource* source = kA) {
        const std::vector<uint8_t> bytes = Remote(position, length);
        store.StoreBlock(position, bytes.data(), bytes.size(), source);
    }
    void StoreBytes(uint64_t position, const std::vector<uint8_t>& bytes,
                    CDownloadSource* source = kA) {
        store.StoreBlock(position, bytes.data(), bytes.size(), source);
    }
    int64_t DiskLength() const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }
    static std::string Mismatch(const char* code) {
        return std::string("3_") + LangText(810) + " (" + code + ")";
    }

    platform::ManualClock clock;
    TempDir dir;
    CLanguageTable language;
    ServicesFixture services{{.language = &language}};
    FakeOwner owner;
    CBlockStore store{owner};
    std::string path;
};

using Ranges = std::vector<MissingRange>;

}  // namespace

TEST_F(BlockStoreTest, PrepareReadsResumePointFromTheFileOnDisk) {
    const struct {
        int64_t onDisk;  // -1: no file
        uint64_t size;
        CBlockStore::Prepared result;
        uint64_t existing;
        uint64_t done;
        int64_t lengthAfter;
    } cases[] = {
        {-1, 50000, CBlockStore::Prepared::Created, 0, 0, 0},
        {5000, 50000, CBlockStore::Prepared::Existing, 0, 0, 5000},
        {9999, 50000, CBlockStore::Prepared::Existing, 0, 0, 9999},
        {10000, 50000, CBlockStore::Prepared::Existing, 10000, 5904, 10000},
        {1000000, 3000000, CBlockStore::Prepared::Existing, 1000000, 995904, 1000000},
        // Bytes beyond the size are not the remote file's: cut away.
        {60000, 50000, CBlockStore::Prepared::Existing, 50000, 45904, 50000},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "case" + std::to_string(n++);
        if (c.onDisk >= 0) {
            TempDir::WriteFile(dir.File(name), RemoteText(0, static_cast<uint64_t>(c.onDisk)));
        }
        FakeOwner caseOwner;
        CBlockStore s(caseOwner);
        std::string error = "old";
        EXPECT_EQ(s.Prepare(dir.File(name), c.size, error), c.result) << name;
        EXPECT_EQ(error, "") << name;
        EXPECT_EQ(s.ExistingSize(), c.existing) << name;
        EXPECT_EQ(s.BytesDone(), c.done) << name;
        EXPECT_EQ(s.Size(), c.size) << name;
        EXPECT_EQ(s.Path(), dir.File(name)) << name;
        EXPECT_FALSE(s.IsFileOpen()) << name;
        EXPECT_TRUE(s.Missing().empty()) << name;
        EXPECT_EQ(platform::RegularFileLength(dir.File(name)), c.lengthAfter) << name;
    }
}

TEST_F(BlockStoreTest, PrepareFailureGivesTheFileErrorText) {
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
    TempDir::WriteFile(dir.File("plain"), "x");
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {dir.File("gone/file.bin"), "File Error> (2) \"No such file or directory\""},
        {dir.File("plain/file.bin"), "File Error> (3) \"Not a directory\""},
        {dir.File("folder"), "File Error> (1) \"Is a directory\""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(store.Prepare(c.path, 100000, error), CBlockStore::Prepared::Failed) << c.path;
        EXPECT_EQ(error, c.text) << c.path;
    }
    EXPECT_TRUE(owner.fileErrors.empty());
}

TEST_F(BlockStoreTest, GivenBackRangesMergeWhenTheyOverlapOrTouch) {
    const uint64_t kTop = UINT64_MAX;
    const struct {
        const char* what;
        Ranges added;
        Ranges expected;
    } cases[] = {
        {"touching, ascending", {{0, 100}, {100, 200}}, {{0, 200}}},
        {"touching, descending", {{100, 200}, {0, 100}}, {{0, 200}}},
        {"gap filled", {{0, 10}, {20, 30}, {10, 20}}, {{0, 30}}},
        {"covering", {{5, 10}, {0, 100}}, {{0, 100}}},
        {"inside", {{0, 100}, {20, 30}}, {{0, 100}}},
        {"bridging three", {{0, 10}, {20, 30}, {40, 50}, {5, 45}}, {{0, 50}}},
        {"overlapping one end", {{10, 20}, {15, 40}, {5, 12}}, {{5, 40}}},
        {"apart stay sorted", {{50, 60}, {0, 10}, {20, 30}}, {{0, 10}, {20, 30}, {50, 60}}},
        {"one apart", {{0, 10}, {11, 20}}, {{0, 10}, {11, 20}}},
        {"empty and reversed", {{5, 5}, {10, 5}}, {}},
        {"at the top of 64 bits", {{kTop - 10, kTop}, {kTop - 20, kTop - 10}}, {{kTop - 20, kTop}}},
        {"above 2^32",
         {{(1ull << 32) + 5, 6ull << 30}, {1ull << 32, (1ull << 32) + 5}},
         {{1ull << 32, 6ull << 30}}},
    };
    for (const auto& c : cases) {
        FakeOwner caseOwner;
        CBlockStore s(caseOwner);
        for (const MissingRange& r : c.added) s.AddMissingRange(r.start, r.end);
        EXPECT_EQ(s.Missing(), c.expected) << c.what;
    }
}

TEST_F(BlockStoreTest, ClaimsComeFromTheLowestMissingRange) {
    const struct {
        Ranges missing;
        uint64_t max;
        bool claimed;
        uint64_t start, end;
        Ranges left;
    } cases[] = {
        {{{5000, 6000}}, 2040, true, 5000, 6000, {}},
        {{{5000, 9000}}, 2040, true, 5000, 7040, {{7040, 9000}}},
        {{{5000, 7040}}, 2040, true, 5000, 7040, {}},
        {{{100, 200}, {5000, 9000}}, 2040, true, 100, 200, {{5000, 9000}}},
        {{{(5ull << 30) - 1000, 5ull << 30}}, 2040, true, (5ull << 30) - 1000, 5ull << 30, {}},
        {{{1ull << 32, 5ull << 30}},
         2040,
         true,
         1ull << 32,
         (1ull << 32) + 2040,
         {{(1ull << 32) + 2040, 5ull << 30}}},
        {{}, 2040, false, 0, 0, {}},
        {{{0, 10}}, 0, false, 0, 0, {{0, 10}}},
    };
    for (const auto& c : cases) {
        FakeOwner caseOwner;
        CBlockStore s(caseOwner);
        // The file ends where the first missing range starts.
        s.Restore(dir.File("claims"), 6ull << 30, c.missing.empty() ? 0 : c.missing[0].start);
        for (const MissingRange& r : c.missing) s.AddMissingRange(r.start, r.end);
        uint64_t start = 0, end = 0;
        ASSERT_EQ(s.ClaimRange(c.max, start, end), c.claimed);
        if (c.claimed) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
        }
        EXPECT_EQ(s.Missing(), c.left);
    }
}

// A gap at the file's end that nobody fills (its source went silent) holds every later byte in
// memory: claims stop a window beyond the end, and go on once the end moves.
TEST_F(BlockStoreTest, ClaimsStopAWindowBeyondTheFileEnd) {
    const uint64_t size = 64ull << 20;
    ASSERT_EQ(Setup(size), CBlockStore::Prepared::Created);
    uint64_t start = 0, end = 0;
    ASSERT_TRUE(store.ClaimRange(2040, start, end));  // the gap: [0, 2040) never arrives
    uint64_t last = 0;
    while (store.ClaimRange(2040, start, end)) last = end;
    EXPECT_GE(last, CBlockStore::kClaimAhead);
    EXPECT_LT(last, CBlockStore::kClaimAhead + 2040);
    EXPECT_EQ(store.Missing(), (Ranges{{last, size}}));
    EXPECT_FALSE(store.NothingLeftToClaim());
    // Everything claimed fits below the cap.
    for (uint64_t at = 2040; at + 4096 <= last; at += 4096) Store(at, 4096, kB);
    EXPECT_LT(store.PendingBytes(), CBlockStore::kMaxPendingBytes);
    EXPECT_TRUE(store.HeldBack().empty());
    // The gap filled: the file's end moved, and so did the window.
    Store(0, 2040, kC);
    EXPECT_GT(store.BytesDone(), 2040u);
    ASSERT_TRUE(store.ClaimRange(2040, start, end));
    EXPECT_EQ(start, last);
}

TEST_F(BlockStoreTest, BlockAheadWaitsUntilTheGapIsFilled) {
    ASSERT_EQ(Setup(6136), CBlockStore::Prepared::Created);
    Store(4096, 2040, kB);
    EXPECT_EQ(store.PendingCount(), 1u);
    EXPECT_EQ(store.PendingBytes(), 2040u);
    EXPECT_EQ(store.BytesDone(), 0u);
    EXPECT_EQ(DiskLength(), 0);
    EXPECT_EQ(owner.completes, 0);
    Store(0, 4096, kA);
    EXPECT_EQ(store.PendingCount(), 0u);
    EXPECT_EQ(store.PendingBytes(), 0u);
    EXPECT_EQ(store.BytesDone(), 6136u);
    EXPECT_EQ(owner.written, 6136u);
    EXPECT_GE(owner.completes, 1);
    store.CloseFile();
    EXPECT_EQ(TempDir::ReadFile(path), RemoteText(0, 6136));
    EXPECT_TRUE(owner.mismatches.empty());
    EXPECT_TRUE(owner.fileErrors.empty());
}

// Blocks of random lengths arrive shuffled, some twice and some overlapping what is stored: the
// file always holds exactly the bytes done, and ends equal to the remote file.
TEST_F(BlockStoreTest, ShuffledBlocksKeepTheFileAGapFreePrefix) {
    const uint64_t size = 700001;
    ASSERT_EQ(Setup(size), CBlockStore::Prepared::Created);
    std::mt19937_64 random(19);
    std::vector<MissingRange> blocks;
    for (uint64_t at = 0; at < size;) {
        const uint64_t length = std::min<uint64_t>(1 + random() % 4096, size - at);
        blocks.push_back({at, at + length});
        at += length;
    }
    const size_t pieces = blocks.size();
    for (size_t i = 0; i < pieces / 5; ++i) {
        const uint64_t start = random() % size;
        blocks.push_back({start, std::min<uint64_t>(size, start + 1 + random() % 4096)});
    }
    std::shuffle(blocks.begin(), blocks.end(), random);
    CDownloadSource* const sources[] = {kA, kB, kC};
    size_t n = 0;
    for (const MissingRange& b : blocks) {
        Store(b.start, b.end - b.start, sources[n++ % 3]);
        ASSERT_EQ(DiskLength(), static_cast<int64_t>(store.BytesDone())) << "block " << n;
        ASSERT_LE(store.PendingBytes(), CBlockStore::kMaxPendingBytes);
    }
    EXPECT_EQ(store.BytesDone(), size);
    EXPECT_EQ(store.PendingCount(), 0u);
    EXPECT_EQ(owner.written, size);
    EXPECT_TRUE(owner.mismatches.empty());
    EXPECT_TRUE(owner.fileErrors.empty());
    EXPECT_GE(owner.completes, 1);
    store.CloseFile();
    const std::string reference = dir.File("reference.bin");
    TempDir::WriteFile(reference, RemoteText(0, size));
    EXPECT_EQ(std::system(("cmp -s '" + reference + "' '" + path + "'").c_str()), 0);
}

// A resumed file whose last bytes differ from what a source sends: the source is excluded and
// the tail is cut (only from a file longer than 100,000 bytes) so that it is fetched again.
TEST_F(BlockStoreTest, MismatchOnResumeCutsTheTail) {
    const struct {
        uint64_t onDisk;
        uint64_t done;        // after setup
        uint64_t doneAfter;   // after the mismatch
        int64_t lengthAfter;  // on disk
    } cases[] = {
        {150000, 145904, 130000, 130000},
        {50000, 45904, 45904, 50000},
    };
    for (const auto& c : cases) {
        const uint64_t size = 400000;
        FakeOwner caseOwner;
        CBlockStore s(caseOwner);
        const std::string file = dir.File("resume" + std::to_string(c.onDisk));
        TempDir::WriteFile(file, RemoteText(0, c.onDisk));
        std::string error;
        ASSERT_EQ(s.Prepare(file, size, error), CBlockStore::Prepared::Existing);
        EXPECT_EQ(s.BytesDone(), c.done);
        s.AddMissingRange(s.BytesDone(), size);
        uint64_t start = 0, end = 0;
        ASSERT_TRUE(s.ClaimRange(2040, start, end));
        ASSERT_EQ(start, c.done);
        std::vector<uint8_t> bytes = Remote(start, end - start);
        bytes[1000] ^= 0x40;
        s.StoreBlock(start, bytes.data(), bytes.size(), kB);
        ASSERT_EQ(caseOwner.mismatches.size(), 1u) << c.onDisk;
        EXPECT_EQ(caseOwner.mismatches[0].first, kB);
        EXPECT_EQ(caseOwner.mismatches[0].second, "3_File Mismatch (004)");
        EXPECT_EQ(s.BytesDone(), c.doneAfter) << c.onDisk;
        EXPECT_EQ(platform::RegularFileLength(file), c.lengthAfter) << c.onDisk;
        EXPECT_EQ(s.Missing(), (Ranges{{c.doneAfter, size}})) << c.onDisk;
        EXPECT_FALSE(s.IsFileOpen());
        EXPECT_EQ(caseOwner.fileClosed, 1);
        EXPECT_EQ(caseOwner.written, 0u);
        EXPECT_TRUE(caseOwner.fileErrors.empty());
        // What stays on disk is untouched.
        EXPECT_EQ(TempDir::ReadFile(file), RemoteText(0, static_cast<uint64_t>(c.lengthAfter)));
    }
}

TEST_F(BlockStoreTest, MatchingResumeOverlapIsComparedThenAppended) {
    TempDir::WriteFile(dir.File("file.bin"), RemoteText(0, 150000));
    ASSERT_EQ(Setup(400000), CBlockStore::Prepared::Existing);
    EXPECT_EQ(owner.fileOpening, 0);
    uint64_t start = 0, end = 0;
    ASSERT_TRUE(store.ClaimRange(8192, start, end));
    ASSERT_EQ(start, 145904u);
    Store(145904, 8192);
    EXPECT_EQ(owner.fileOpening, 1);
    EXPECT_TRUE(owner.mismatches.empty());
    EXPECT_EQ(store.BytesDone(), 145904u + 8192u);
    EXPECT_EQ(owner.written, 145904u + 8192u - 150000u);
    EXPECT_EQ(DiskLength(), 145904 + 8192);
    EXPECT_TRUE(store.IsFileOpen());
    // With the file open, what is given back starts at its end.
    store.AddMissingRange(0, 400000);
    EXPECT_EQ(store.Missing(), (Ranges{{154096, 400000}}));
}

// A resumed file that already holds every byte (killed before it got its final name): the
// compared tail is done and the download completes instead of asking for it for ever.
TEST_F(BlockStoreTest, ResumedFileHoldingTheWholeSizeCompletes) {
    TempDir::WriteFile(dir.File("file.bin"), RemoteText(0, 50000));
    ASSERT_EQ(Setup(50000), CBlockStore::Prepared::Existing);
    ASSERT_EQ(store.BytesDone(), 45904u);
    Store(45904, 2048);
    EXPECT_EQ(store.BytesDone(), 45904u + 2048u);
    EXPECT_EQ(owner.completes, 0);
    Store(45904 + 2048, 2048);
    EXPECT_EQ(store.BytesDone(), 50000u);
    EXPECT_EQ(owner.completes, 1);
    EXPECT_EQ(owner.written, 0u);
    EXPECT_TRUE(owner.mismatches.empty());
}

// The bytes of a source that went away stay, but a later source (perhaps at the same address)
// is not blamed when they turn out wrong; a source still there is.
TEST_F(BlockStoreTest, WaitingBytesOfAGoneSourceBlameNobody) {
    ASSERT_EQ(Setup(50000), CBlockStore::Prepared::Created);
    std::vector<uint8_t> bad = Remote(2000, 2000);
    bad[10] ^= 1;
    StoreBytes(2000, bad, kA);
    ASSERT_EQ(store.PendingCount(), 1u);
    store.ForgetSource(kA);
    EXPECT_EQ(store.PendingCount(), 1u);
    Store(0, 4096, kB);
    EXPECT_TRUE(owner.mismatches.empty());

    // A source still there that sent other bytes than it had sent before is closed.
    ASSERT_EQ(Setup(50000, "second.bin"), CBlockStore::Prepared::Created);
    StoreBytes(2000, bad, kC);
    Store(0, 2040, kC);
    ASSERT_EQ(owner.mismatches.size(), 1u);
    EXPECT_EQ(owner.mismatches[0].first, kC);
}

// Two sources whose bytes differ: neither is taken at its word. One that disagreed with a third
// source before is outvoted and closed; else the file is cut where the two part and both are
// fetched again. The bytes of a source that is gone blame nobody.
TEST_F(BlockStoreTest, TwoSourcesThatDisagreeAreNotTakenAtEitherWord) {
    enum Earlier { kNone, kBWithC, kAWithC };
    const struct Case {
        const char* what;
        bool pending;  // B's block waits beyond the file's end, or comes onto A's bytes
        Earlier earlier;
        bool bGone;
        CDownloadSource* closed;  // null: nobody
        const char* code;
        int64_t lengthAfter;
    } cases[] = {
        {"waiting, first disagreement", true, kNone, false, nullptr, "", 2500},
        {"onto the file, first disagreement", false, kNone, false, nullptr, "", 2500},
        {"waiting, the later one disagreed before", true, kBWithC, false, kB, "002", 3000},
        {"onto the file, the later one disagreed before", false, kBWithC, false, kB, "004", 3000},
        {"waiting, the stored one disagreed before", true, kAWithC, false, kA, "002", 980},
        {"onto the file, the stored one disagreed before", false, kAWithC, false, kA, "004", 980},
        {"waiting, from a source gone", true, kNone, true, nullptr, "", 3000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeOwner caseOwner;
        CBlockStore s(caseOwner);
        const std::string file = dir.File("disagree" + std::to_string(n++));
        std::string error;
        ASSERT_EQ(s.Prepare(file, 50000, error), CBlockStore::Prepared::Created);
        s.AddMissingRange(0, 50000);
        const auto put = [&](uint64_t at, uint64_t length, CDownloadSource* from,
                             int64_t wrongAt = -1) {
            std::vector<uint8_t> bytes = Remote(at, length);
            if (wrongAt >= 0) bytes[static_cast<size_t>(wrongAt) - at] ^= 1;
            s.StoreBlock(at, bytes.data(), bytes.size(), from);
        };
        // C wrote the start; an earlier disagreement with C ends in a cut at 980.
        put(0, 1000, kC);
        if (c.earlier != kNone) {
            put(968, 1032, c.earlier == kBWithC ? kB : kA, 980);
            ASSERT_TRUE(caseOwner.mismatches.empty());
            ASSERT_EQ(s.BytesDone(), 980u);
        }
        if (c.bGone) caseOwner.sources.erase(kB);
        put(10000, 1000, kB);  // another block of B's, waiting
        // A's bytes reach 3000; B's block from 2000 differs at 2500. It comes before A's bytes
        // (it waits, and is compared when the file reaches it) or after them.
        if (c.pending) put(2000, 2000, kB, 2500);
        put(s.BytesDone(), 3000 - s.BytesDone(), kA);
        if (!c.pending) put(2000, 2000, kB, 2500);
        if (!c.closed) {
            EXPECT_TRUE(caseOwner.mismatches.empty());
        } else {
            ASSERT_EQ(caseOwner.mismatches.size(), 1u);
            EXPECT_EQ(caseOwner.mismatches[0].first, c.closed);
            EXPECT_EQ(caseOwner.mismatches[0].second, Mismatch(c.code));
        }
        EXPECT_EQ(platform::RegularFileLength(file), c.lengthAfter);
        EXPECT_EQ(s.BytesDone(), static_cast<uint64_t>(c.lengthAfter));
        EXPECT_EQ(s.Missing().front().start, static_cast<uint64_t>(c.lengthAfter));
        // B's other block waits on unless B itself was found wrong.
        EXPECT_EQ(s.PendingCount(), c.closed == kB ? 0u : 1u);
        s.CloseFile();
        EXPECT_TRUE(TempDir::ReadFile(file) == RemoteText(0, static_cast<size_t>(c.lengthAfter)));
    }
}

TEST_F(BlockStoreTest, MismatchFromAnUnknownSourceClosesNothing) {
    TempDir::WriteFile(dir.File("file.bin"), RemoteText(0, 20000));
    ASSERT_EQ(Setup(100000), CBlockStore::Prepared::Existing);
    owner.sources.clear();
    std::vector<uint8_t> bytes = Remote(15904, 100);
    bytes[0] ^= 0xFF;
    StoreBytes(15904, bytes, kB);
    EXPECT_TRUE(owner.mismatches.empty());
    EXPECT_EQ(store.BytesDone(), 15904u);
    EXPECT_EQ(store.Missing(), (Ranges{{15904, 100000}}));
}

TEST_F(BlockStoreTest, BlocksBeyondTheSizeAreIgnored) {
    ASSERT_EQ(Setup(10000), CBlockStore::Prepared::Created);
    const struct {
        uint64_t position;
        uint64_t length;
    } cases[] = {
        {9000, 2000}, {10000, 1}, {20000, 100}, {UINT64_MAX - 100, 4096}, {UINT64_MAX, 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(c.length, 0x55);
        StoreBytes(c.position, bytes);
    }
    EXPECT_EQ(store.PendingCount(), 0u);
    EXPECT_EQ(store.BytesDone(), 0u);
    EXPECT_EQ(owner.fileOpening, 0);
    EXPECT_FALSE(store.IsFileOpen());
    EXPECT_TRUE(owner.mismatches.empty());
    EXPECT_TRUE(owner.fileErrors.empty());
    EXPECT_EQ(store.Missing(), (Ranges{{0, 10000}}));
    // A block ending exactly at the size is taken.
    Store(8000, 2000);
    EXPECT_EQ(store.PendingCount(), 1u);
    Store(0, 8000);
    EXPECT_EQ(store.BytesDone(), 10000u);
    EXPECT_EQ(DiskLength(), 10000);
}

// Incomplete files of 4 GiB and more: offsets above 2^32 land where they belong.
TEST_F(BlockStoreTest, ResumesASparseFileAboveFourGigabytes) {
    const uint64_t size = (5ull << 30) + 1000;
    const uint64_t onDisk = (5ull << 30) - 10000;
    path = dir.File("big.bin");
    {
        platform::DataFile f;
        ASSERT_TRUE(f.Open(path, true));
        ASSERT_TRUE(f.Truncate(onDisk));
        const std::vector<uint8_t> tail = Remote(onDisk - 8192, 8192);
        ASSERT_TRUE(f.WriteAt(onDisk - 8192, tail.data(), tail.size()));
    }
    ASSERT_EQ(Setup(size, "big.bin"), CBlockStore::Prepared::Existing);
    EXPECT_EQ(store.ExistingSize(), onDisk);
    EXPECT_EQ(store.BytesDone(), onDisk - 4096);
    EXPECT_EQ(store.Missing(), (Ranges{{onDisk - 4096, size}}));
    std::vector<MissingRange> claims;
    uint64_t start = 0, end = 0;
    while (store.ClaimRange(2040, start, end)) claims.push_back({start, end});
    ASSERT_EQ(claims.size(), 8u);
    EXPECT_EQ(claims.back().end, size);
    std::reverse(claims.begin(), claims.end());  // from the end backwards: all wait but the last
    for (const MissingRange& c : claims) {
        Store(c.start, c.end - c.start, kC);
        EXPECT_EQ(DiskLength(), static_cast<int64_t>(std::max(onDisk, store.BytesDone())));
    }
    EXPECT_EQ(store.BytesDone(), size);
    EXPECT_EQ(DiskLength(), static_cast<int64_t>(size));
    EXPECT_EQ(owner.written, size - onDisk);
    EXPECT_GE(owner.completes, 1);
    EXPECT_TRUE(owner.mismatches.empty());
    store.CloseFile();
    platform::DataFile f;
    ASSERT_TRUE(f.Open(path, false));
    std::vector<uint8_t> back(size - (onDisk - 8192));
    ASSERT_EQ(f.ReadAt(onDisk - 8192, back.data(), back.size()), static_cast<ssize_t>(back.size()));
    EXPECT_EQ(back, Remote(onDisk - 8192, back.size()));
    // Nothing landed at the same offsets taken modulo 2^32.
    std::vector<uint8_t> low(20000);
    ASSERT_EQ(f.ReadAt((onDisk - 8192) & 0xFFFFFFFFu, low.data(), low.size()),
              static_cast<ssize_t>(low.size()));
    EXPECT_EQ(low, std::vector<uint8_t>(low.size(), 0));
}

// A source far ahead of the file's end cannot make the store hold more than the cap; what it
// drops is given back, and what it kept is written once the gap is filled.
TEST_F(BlockStoreTest, PendingBlocksAreCapped) {
    const struct {
        uint64_t blockLength;
        uint64_t accepted;  // blocks held before the first is dropped
    } cases[] = {
        {4096, CBlockStore::kMaxPendingBytes / 4096},
        {1, CBlockStore::kMaxPendingBytes / 256},  // each block counts at least 256 bytes
    };
    for (const auto& c : cases) {
        const uint64_t size = 64ull << 20;
        FakeOwner caseOwner;
        CBlockStore s(caseOwner);
        const std::string file = dir.File("cap" + std::to_string(c.blockLength));
        std::string error;
        ASSERT_EQ(s.Prepare(file, size, error), CBlockStore::Prepared::Created);
        const std::vector<uint8_t> bytes(c.blockLength, 0x11);
        uint64_t position = c.blockLength;
        for (uint64_t i = 0; i < c.accepted; ++i, position += c.blockLength)
            s.StoreBlock(position, bytes.data(), bytes.size(), kB);
        EXPECT_EQ(s.PendingCount(), c.accepted);
        EXPECT_EQ(s.PendingBytes(), c.accepted * c.blockLength);
        EXPECT_TRUE(s.Missing().empty());
        const uint64_t firstDropped = position;
        for (int i = 0; i < 3; ++i, position += c.blockLength)
            s.StoreBlock(position, bytes.data(), bytes.size(), kB);
        EXPECT_EQ(s.PendingCount(), c.accepted);
        // Not asked for again while the gap stays: the bytes would only meet the cap again.
        EXPECT_TRUE(s.Missing().empty());
        EXPECT_FALSE(s.NothingLeftToClaim());
        EXPECT_EQ(s.HeldBack(), (Ranges{{firstDropped, position}}));
        // The gap at 0 filled: everything kept is written at once, and the dropped bytes are
        // missing again.
        s.StoreBlock(0, bytes.data(), bytes.size(), kA);
        EXPECT_EQ(s.PendingCount(), 0u);
        EXPECT_EQ(s.PendingBytes(), 0u);
        EXPECT_EQ(s.BytesDone(), firstDropped);
        EXPECT_EQ(platform::RegularFileLength(file), static_cast<int64_t>(firstDropped));
        EXPECT_EQ(s.Missing(), (Ranges{{firstDropped, position}}));
        EXPECT_TRUE(s.HeldBack().empty());
        EXPECT_TRUE(caseOwner.mismatches.empty());
    }
}

TEST_F(BlockStoreTest, DroppedSourceGivesBackOnlyItsPendingRanges) {
    ASSERT_EQ(Setup(100000), CBlockStore::Prepared::Created);
    uint64_t start = 0, end = 0;
    while (store.ClaimRange(2040, start, end)) {
    }
    Store(10000, 1000, kB);
    Store(30000, 1000, kC);
    Store(12000, 500, kB);
    store.DropPendingBlocks(kB);
    EXPECT_EQ(store.Missing(), (Ranges{{10000, 11000}, {12000, 12500}}));
    EXPECT_EQ(store.PendingCount(), 1u);
    EXPECT_EQ(store.PendingBytes(), 1000u);
    // While a source transfers, the file stays open and nothing more is given back.
    Store(0, 500, kA);
    owner.transferring = true;
    store.CloseFileIfIdle();
    EXPECT_TRUE(store.IsFileOpen());
    EXPECT_EQ(owner.fileClosed, 0);
    EXPECT_EQ(store.Missing(), (Ranges{{10000, 11000}, {12000, 12500}}));
    // The last transfer ended: closed, and everything from the end on is missing again.
    owner.transferring = false;
    store.CloseFileIfIdle();
    EXPECT_FALSE(store.IsFileOpen());
    EXPECT_EQ(owner.fileClosed, 1);
    EXPECT_EQ(store.Missing(), (Ranges{{500, 100000}}));
    EXPECT_EQ(store.PendingCount(), 1u);  // C's block is still good
    // It is written when the file reaches it.
    Store(500, 29500, kA);
    EXPECT_EQ(store.BytesDone(), 31000u);
    EXPECT_EQ(store.PendingCount(), 0u);
    EXPECT_EQ(owner.fileOpening, 2);
}

TEST_F(BlockStoreTest, RollBackCutsOnlyLongFiles) {
    const struct {
        uint64_t onDisk;
        bool open;
        int64_t lengthAfter;
    } cases[] = {
        {200000, true, 180000},
        {200000, false, 180000},
        {100000, false, 100000},
        {100001, true, 80001},
    };
    int n = 0;
    for (const auto& c : cases) {
        FakeOwner caseOwner;
        CBlockStore s(caseOwner);
        const std::string file = dir.File("roll" + std::to_string(n++));
        TempDir::WriteFile(file, RemoteText(0, c.onDisk - 4096));
        std::string error;
        ASSERT_EQ(s.Prepare(file, 300000, error), CBlockStore::Prepared::Existing);
        const std::vector<uint8_t> bytes = Remote(c.onDisk - 8192, 8192);
        s.StoreBlock(c.onDisk - 8192, bytes.data(), bytes.size(), kA);  // appends 4096
        ASSERT_EQ(s.BytesDone(), c.onDisk);
        if (!c.open) s.CloseFile();
        s.RollBackTail();
        EXPECT_EQ(s.IsFileOpen(), c.open);
        EXPECT_EQ(platform::RegularFileLength(file), c.lengthAfter);
        EXPECT_EQ(s.BytesDone(), static_cast<uint64_t>(c.lengthAfter));
        EXPECT_EQ(s.Missing(), (Ranges{{static_cast<uint64_t>(c.lengthAfter), 300000}}));
    }
}

TEST_F(BlockStoreTest, RereadProgressStartsOverFromTheLengthOnDisk) {
    TempDir::WriteFile(dir.File("file.bin"), RemoteText(0, 150000));
    ASSERT_EQ(Setup(400000), CBlockStore::Prepared::Existing);
    uint64_t start = 0, end = 0;
    ASSERT_TRUE(store.ClaimRange(2040, start, end));
    ASSERT_TRUE(store.ClaimRange(2040, start, end));
    store.AddMissingRange(1000, 2000);               // given back while the file was closed: stale
    ASSERT_EQ(::truncate(path.c_str(), 140000), 0);  // "trim" from the end
    store.RereadProgress();
    EXPECT_EQ(store.ExistingSize(), 140000u);
    EXPECT_EQ(store.BytesDone(), 140000u);
    EXPECT_EQ(store.Missing(), (Ranges{{140000, 400000}}));
    // The same with the file open.
    Store(140000, 1000);
    ASSERT_TRUE(store.IsFileOpen());
    ASSERT_TRUE(store.ClaimRange(2040, start, end));
    ASSERT_EQ(::truncate(path.c_str(), 130000), 0);
    store.RereadProgress();
    EXPECT_EQ(store.BytesDone(), 130000u);
    EXPECT_EQ(store.Missing(), (Ranges{{130000, 400000}}));
    Store(130000, 2000);
    EXPECT_EQ(store.BytesDone(), 132000u);
    EXPECT_EQ(DiskLength(), 132000);
}

TEST_F(BlockStoreTest, FileErrorsReachTheOwnerWithTheirCause) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        void (*spoil)(const std::string& folder, const std::string& file);
        const char* text;
        bool needsUser;
    } cases[] = {
        {"file replaced by a directory",
         [](const std::string&, const std::string& file) {
             std::filesystem::remove(file);
             std::filesystem::create_directory(file);
         },
         "File Error> (1) \"Is a directory\"", false},
        {"folder removed",
         [](const std::string& folder, const std::string&) { std::filesystem::remove_all(folder); },
         "File Error> (2) \"No such file or directory\"", false},
        {"folder replaced by a file",
         [](const std::string& folder, const std::string&) {
             std::filesystem::remove_all(folder);
             TempDir::WriteFile(folder, "x");
         },
         "File Error> (3) \"Not a directory\"", false},
        {"read-only folder, file gone",
         [](const std::string& folder, const std::string& file) {
             std::filesystem::remove(file);
             ::chmod(folder.c_str(), 0555);
         },
         "File Error> (5) \"Permission denied\"", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (c.needsUser && root) continue;  // root writes anywhere
        const std::string folder = dir.File("in" + std::to_string(n++));
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        const std::string file = folder + "/file.bin";
        FakeOwner caseOwner;
        CBlockStore s(caseOwner);
        std::string error;
        ASSERT_EQ(s.Prepare(file, 50000, error), CBlockStore::Prepared::Created);
        c.spoil(folder, file);
        const std::vector<uint8_t> bytes = Remote(0, 1000);
        s.StoreBlock(0, bytes.data(), bytes.size(), kA);
        ASSERT_EQ(caseOwner.fileErrors.size(), 1u) << c.what;
        EXPECT_EQ(caseOwner.fileErrors[0], c.text) << c.what;
        EXPECT_FALSE(s.IsFileOpen());
        EXPECT_EQ(s.BytesDone(), 0u);
        EXPECT_EQ(s.Missing(), (Ranges{{0, 50000}})) << c.what;
        EXPECT_EQ(caseOwner.written, 0u);
        ::chmod(folder.c_str(), 0755);
    }
}

// The file lost its tail (or went) while it was closed: the bytes done follow the disk, so the
// next block waits for the gap instead of landing behind it.
TEST_F(BlockStoreTest, FileShortenedWhileClosedIsFetchedAgain) {
    const struct {
        const char* what;
        int64_t cutTo;  // -1: removed
    } cases[] = {{"cut", 7000}, {"removed", -1}};
    for (const auto& c : cases) {
        const std::string file = dir.File(std::string("short-") + c.what);
        FakeOwner caseOwner;
        CBlockStore s(caseOwner);
        std::string error;
        ASSERT_EQ(s.Prepare(file, 50000, error), CBlockStore::Prepared::Created);
        const std::vector<uint8_t> first = Remote(0, 20000);
        s.StoreBlock(0, first.data(), first.size(), kA);
        s.CloseFileIfIdle();
        ASSERT_EQ(s.Missing(), (Ranges{{20000, 50000}}));
        if (c.cutTo < 0) {
            ASSERT_EQ(::unlink(file.c_str()), 0);
        } else {
            ASSERT_EQ(::truncate(file.c_str(), c.cutTo), 0);
        }
        const uint64_t kept = c.cutTo < 0 ? 0 : static_cast<uint64_t>(c.cutTo);
        const std::vector<uint8_t> next = Remote(20000, 1000);
        s.StoreBlock(20000, next.data(), next.size(), kB);
        EXPECT_EQ(s.BytesDone(), kept) << c.what;
        EXPECT_EQ(platform::RegularFileLength(file), static_cast<int64_t>(kept)) << c.what;
        EXPECT_EQ(s.PendingCount(), 1u) << c.what;
        EXPECT_EQ(s.Missing(), (Ranges{{kept, 50000}})) << c.what;
        const std::vector<uint8_t> gap = Remote(kept, 20000 - kept);
        s.StoreBlock(kept, gap.data(), gap.size(), kA);
        EXPECT_EQ(s.BytesDone(), 21000u) << c.what;
        s.CloseFile();
        EXPECT_EQ(TempDir::ReadFile(file), RemoteText(0, 21000)) << c.what;
    }
}

// A file whose content is checked never shows its full length before the check passed: the
// bytes that complete it wait in memory, and what the check reads is the file and those bytes.
TEST_F(BlockStoreTest, TheBytesThatCompleteACheckedFileWaitForTheCheck) {
    for (bool passes : {true, false}) {
        SCOPED_TRACE(passes ? "passes" : "fails");
        FakeOwner caseOwner;
        caseOwner.checksContent = true;
        CBlockStore s(caseOwner);
        const std::string file = dir.File(passes ? "checked1" : "checked2");
        std::string error;
        ASSERT_EQ(s.Prepare(file, 10000, error), CBlockStore::Prepared::Created);
        s.AddMissingRange(0, 10000);
        const std::vector<uint8_t> last = Remote(8000, 2000);
        s.StoreBlock(8000, last.data(), last.size(), kB);  // waits for the gap
        const std::vector<uint8_t> first = Remote(0, 8000);
        s.StoreBlock(0, first.data(), first.size(), kA);
        EXPECT_EQ(s.BytesDone(), 10000u);
        EXPECT_EQ(caseOwner.completes, 1);
        ASSERT_TRUE(s.HoldsTail());
        EXPECT_EQ(platform::RegularFileLength(file), 8000);
        EXPECT_TRUE(s.Missing().empty());
        // More bytes change nothing, and nothing is missing.
        s.StoreBlock(5000, first.data() + 5000, 1000, kA);
        s.AddMissingRange(0, 10000);
        EXPECT_TRUE(s.Missing().empty());
        EXPECT_EQ(platform::RegularFileLength(file), 8000);

        const HeldContent content = s.Content();
        int readError = 0;
        const std::optional<ContentHash> hash = HashHeldContent(content, readError);
        ASSERT_TRUE(hash);
        const std::string whole = RemoteText(0, 10000);
        EXPECT_EQ(hash->WordsText(','), transfertest::HashOf(whole).WordsText(','));
        if (passes) {
            ASSERT_TRUE(s.CommitTail());
            EXPECT_FALSE(s.HoldsTail());
            EXPECT_TRUE(TempDir::ReadFile(file) == whole);
        } else {
            s.DropTail();
            EXPECT_FALSE(s.HoldsTail());
            EXPECT_EQ(s.BytesDone(), 8000u);
            EXPECT_EQ(s.Missing(), (Ranges{{8000, 10000}}));
            EXPECT_EQ(platform::RegularFileLength(file), 8000);
        }
    }
}

// The content check asks one source alone for the sampled blocks: only it claims, only those
// ranges, and its bytes are kept aside. Found right, they replace the file's where it differs,
// and the sources that wrote the bytes that differed are named.
TEST_F(BlockStoreTest, AVerifyingFetchRepairsTheFileAndNamesWhoseBytesDiffered) {
    owner.checksContent = true;
    const uint64_t size = 40 * CBlockStore::kComparePiece;
    ASSERT_EQ(Setup(size), CBlockStore::Prepared::Created);
    std::vector<uint8_t> wrong = Remote(0, 20000);
    wrong[700] ^= 0xFF;
    StoreBytes(0, wrong, kA);
    Store(20000, size - 20000, kB);
    ASSERT_TRUE(store.HoldsTail());
    const std::vector<MissingRange> samples = {{0, 1000}, {30000, size}};
    EXPECT_EQ(store.SoleWriterOf({{0, 1000}}), kA);
    EXPECT_EQ(store.SoleWriterOf(samples), nullptr);

    store.BeginVerify(kC, samples);
    uint64_t start = 0, end = 0;
    EXPECT_FALSE(store.ClaimRange(2040, start, end, kB));
    EXPECT_FALSE(store.NothingLeftToClaim());
    ASSERT_TRUE(store.ClaimRange(2040, start, end, kC));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 1000u);
    // An expired request of it is asked for again; another source's bytes are not taken.
    store.AddMissingRange(0, 1000);
    ASSERT_TRUE(store.ClaimRange(2040, start, end, kC));
    EXPECT_EQ(end, 1000u);
    Store(0, 1000, kB);
    Store(0, 1000, kC);
    EXPECT_EQ(owner.verifyIns, 0);
    Store(29968, size - 29968, kC);  // from 32 bytes before, as requests start
    ASSERT_EQ(owner.verifyIns, 1);
    EXPECT_TRUE(store.VerifyBytes()[0] == Remote(0, 1000));

    EXPECT_EQ(store.ApplyVerified(), std::vector<CDownloadSource*>{kA});
    EXPECT_FALSE(store.Verifying());
    ASSERT_TRUE(store.CommitTail());
    EXPECT_TRUE(TempDir::ReadFile(path) == RemoteText(0, size));
}
