// The own shared files as the library subscription reports them: counted, and in primary mode
// entered into the own index under the own suffix.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/IncompleteName.h"
#include "core/LibraryIds.h"
#include "peernet/EngineFixture.h"
#include "peernet/ResultDatagram.h"
#include "support/ItemFixtures.h"

namespace {

using enginetest::EngineTest;
using itemtest::Item;
using testsupport::Ip;

// Builds library items from plain values, reports them to the engine's own shares and checks two
// results that can differ: the count of shared files and the entries in the search index. The
// index is read from outside, by queueing a keyword search as a secondary would and parsing the
// result datagrams that the engine sends. Starting the engine empties both, so a test begins from
// zero. Only a primary fills the index; a secondary just counts.
constexpr uint32_t kShared = 4;
// Set in the previous state when the item's entry was replaced, so a file that was already shared
// has to be entered anew.
constexpr uint32_t kReplace = 0x80000000;
constexpr uint16_t kAsker = 555;  // a secondary searching the index

// The defaults describe a complete, hashed and shared file, which is counted and indexed. The
// cases change just the fields they are about.
struct FileValues {
    std::string path;
    uint64_t onDisk = 5000;
    uint64_t full = 5000;
    uint32_t flags = kShared;
    uint32_t hash0 = 0x1234;
    uint32_t bitrate = 128;
    // Nonzero makes the results carry default media values, 24, 16000 and 600, in place of the
    // stored 128, 44100 and 200.
    uint32_t mediaMissing = 0;
};

// A hash0 of 0 leaves all four words zero, which stands for a file not hashed yet.
ContentHash HashWith(uint32_t hash0) {
    ContentHash h{};
    h.SetWord(0, hash0);
    h.SetWord(2, hash0 ? 77 : 0);
    return h;
}

// Writes the same properties each time, so a second Store on one item acts as a change of that
// file. The sizes are split into two 32-bit halves, low and high.
void Store(Item& item, const FileValues& v) {
    item.SetText(PROP_SHARE_NAME, v.path);
    item.Put(PROP_FLAGS, v.flags);
    const ContentHash h = HashWith(v.hash0);
    for (int k = 0; k < 4; ++k) item.Put(PROP_HASH0 + k, h.Word(k));
    item.Put(PROP_SIZE_LO, static_cast<uint32_t>(v.onDisk));
    item.Put(PROP_SIZE_HI, static_cast<uint32_t>(v.onDisk >> 32));
    item.Put(PROP_FULL_SIZE_LO, static_cast<uint32_t>(v.full));
    item.Put(PROP_FULL_SIZE_HI, static_cast<uint32_t>(v.full >> 32));
    item.Put(PROP_AUDIO_KBPS, v.bitrate);
    item.Put(PROP_VIDEO_KBPS, v.mediaMissing);
    item.Put(PROP_SAMPLE_RATE, 44100);
    item.Put(PROP_DURATION, 200);
}

class PeerNetEngineLibraryTest : public EngineTest {
  protected:
    // The names a keyword search of a secondary finds in the index, as its results carry them.
    std::vector<std::string> Find(const std::string& word) {
        // A query is two leading bytes, here zero, then the word and its closing zero.
        std::vector<uint8_t> query = {0, 0};
        query.insert(query.end(), word.begin(), word.end());
        query.push_back(0);
        // Results of an earlier search would otherwise be read as results of this one.
        engine.sent.clear();
        engine.SearchEngine().QueueKeywordSearch(kAsker, Ip("198.51.100.9"), 4000, ++m_routed,
                                                 false, query.data(), query.size());
        // The search is only queued so far: it has to be run and its results flushed before the
        // datagrams can be read from engine.sent.
        engine.SearchEngine().RunPendingForTest();
        engine.SearchEngine().FlushResults();
        std::vector<std::string> names;
        for (const auto& d : engine.sent) {
            auto r = ParseResultDatagram(d.bytes.data(), d.bytes.size(), d.ip, d.port);
            // A datagram that does not parse is left out, so it shows up as a missing name.
            if (r) names.push_back(r->path);
        }
        // The order of the results is not part of what is checked.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Entries under the own suffix in the index, not the subscriber's count; a malformed partial
    // name makes the two differ.
    uint32_t IndexedOwnFiles() { return engine.SearchEngine().GetFileCount(engine.UserIdSuffix()); }

    uint32_t m_routed = 5000;
};

// Made from the same hash, sizes and media values as the partial file below, 300000 of 400000
// bytes.
const std::string kPartialName =
    MakeIncompleteName("C:\\partials\\tune.mp3", HashWith(0x1234), 400000, 300000, 128, 44100, 200);
// Has the marker of a partial file, but forty z where the decoration should be, so it cannot be
// taken apart.
const std::string kBrokenName = "C:\\partials\\__INCOMPLETE___tune" + std::string(40, 'z') + ".mp3";

TEST_F(PeerNetEngineLibraryTest, EachChangeLeavesTheIndexAsExpected) {
    struct Case {
        const char* what;
        std::optional<FileValues> before;  // reported first as newly shared
        FileValues now;
        // The flags last reported for the item. 0 means it was never reported as shared, so it
        // adds to the count; kShared means it is already counted.
        uint32_t previousState;
        // Set only for a rename, and without the folder, unlike the path.
        std::optional<std::string> oldName;
        uint32_t count;                  // the subscriber's count afterwards
        uint32_t indexed;                // own files in the index afterwards
        std::vector<std::string> found;  // what a search for the word finds
        // The name of a partial file runs into its decoration: its folder's name is a word.
        const char* word = "tune";
    };
    const FileValues tune{"C:\\share\\tune.mp3"};
    FileValues renamed = tune;
    renamed.path = "C:\\share\\tune two.mp3";
    FileValues oldName{"C:\\share\\old.mp3"};
    FileValues unshared = tune;
    unshared.flags = 0;
    FileValues unhashed = tune;
    unhashed.hash0 = 0;
    FileValues smallPartial = tune;
    // One byte under 256 KiB (262144) and less than the full size, so it is a partial file too
    // small to share. The 300000 bytes of the next one are enough.
    smallPartial.onDisk = 262143;
    smallPartial.full = 400000;
    FileValues partial{kPartialName, 300000, 400000};
    FileValues fullAtLimit = tune;
    // 2147483648 is 2 GiB, the largest size accepted; one byte more is left out.
    fullAtLimit.onDisk = fullAtLimit.full = 2147483648u;
    FileValues overLimit = tune;
    overLimit.onDisk = overLimit.full = 2147483649u;
    FileValues grown = tune;
    grown.onDisk = grown.full = 7000;
    FileValues broken{kBrokenName, 300000, 400000};
    FileValues noMedia = tune;
    noMedia.mediaMissing = 1;
    FileValues noSize = tune;
    noSize.onDisk = 0;

    // Three rows guard the bookkeeping: a file reported again stays at 1, one unshared but never
    // reported stays at 0, and a replacement under a malformed name leaves the earlier entry in
    // the index.
    const Case cases[] = {
        {"newly shared", {}, tune, 0, {}, 1, 1, {"C:\\share\\tune.mp3"}},
        {"already reported", tune, tune, kShared, {}, 1, 1, {"C:\\share\\tune.mp3"}},
        {"unshared", tune, unshared, kShared, {}, 0, 0, {}},
        {"unshared, never reported", {}, unshared, 0, {}, 0, 0, {}},
        {"renamed", oldName, renamed, kShared, "old.mp3", 1, 1, {"C:\\share\\tune two.mp3"}},
        {"renamed and unshared",
         oldName,
         [&] {
             FileValues v = renamed;
             v.flags = 0;
             return v;
         }(),
         kShared,
         "old.mp3",
         0,
         0,
         {}},
        {"entry replaced (bit 31)",
         tune,
         grown,
         kShared | kReplace,
         {},
         1,
         1,
         {"C:\\share\\tune.mp3"}},
        {"not hashed yet", {}, unhashed, 0, {}, 0, 0, {}},
        {"no size on disk", {}, noSize, 0, {}, 0, 0, {}},
        {"a partial file under 256 KiB", {}, smallPartial, 0, {}, 0, 0, {}},
        {"a partial file in the incomplete form",
         {},
         partial,
         0,
         {},
         1,
         1,
         {kPartialName},
         "partials"},
        {"2 GiB exactly", {}, fullAtLimit, 0, {}, 1, 1, {"C:\\share\\tune.mp3"}},
        {"over 2 GiB", {}, overLimit, 0, {}, 0, 0, {}},
        {"a malformed incomplete name: counted, not indexed",
         {},
         broken,
         0,
         {},
         1,
         0,
         {},
         "partials"},
        {"an entry under a malformed name is not replaced",
         partial,
         broken,
         kShared | kReplace,
         {},
         1,
         1,
         {kPartialName},
         "partials"},
        {"media missing", {}, noMedia, 0, {}, 1, 1, {"C:\\share\\tune.mp3"}},
    };
    engine.LoadSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.Stop();
        engine.Start();  // empties the index and the counts
        ASSERT_EQ(engine.OwnShares().FileCount(), 0u);
        ItemPtr<Item> item = itemtest::Make<Item>();
        if (c.before) {
            Store(*item, *c.before);
            // Previous state 0 makes this the first report, so the change below meets a file that
            // is already counted and indexed.
            engine.OwnShares().OnItemChanged(item->Identity(), 0, nullptr);
        }
        Store(*item, c.now);
        engine.OwnShares().OnItemChanged(item->Identity(), c.previousState,
                                         c.oldName ? &*c.oldName : nullptr);
        EXPECT_EQ(engine.OwnShares().FileCount(), c.count);
        EXPECT_EQ(IndexedOwnFiles(), c.indexed);
        EXPECT_EQ(Find(c.word), c.found);
        if (c.oldName) {
            // The index splits names into words, so an old entry left behind by the rename would
            // still be found here.
            EXPECT_TRUE(Find("old").empty());
        }
    }
}

TEST_F(PeerNetEngineLibraryTest, IndexedValuesAndMediaDefaults) {
    StartPrimary();
    FileValues v{"C:\\share\\tune.mp3"};
    ItemPtr<Item> item = itemtest::Make<Item>();
    Store(*item, v);
    engine.OwnShares().OnItemChanged(item->Identity(), 0, nullptr);
    FileValues w{"C:\\share\\tune silent.mp3"};
    w.mediaMissing = 1;
    ItemPtr<Item> other = itemtest::Make<Item>();
    Store(*other, w);
    engine.OwnShares().OnItemChanged(other->Identity(), 0, nullptr);
    // Two files of 5000 bytes each.
    EXPECT_EQ(engine.OwnShares().Bytes(), 10000u);

    engine.sent.clear();
    std::vector<uint8_t> query = {0, 0, 't', 'u', 'n', 'e', 0};
    engine.SearchEngine().QueueKeywordSearch(kAsker, Ip("198.51.100.9"), 4000, 1, false,
                                             query.data(), query.size());
    engine.SearchEngine().RunPendingForTest();
    engine.SearchEngine().FlushResults();
    ASSERT_EQ(engine.sent.size(), 2u);
    for (const auto& d : engine.sent) {
        auto r = ParseResultDatagram(d.bytes.data(), d.bytes.size(), d.ip, d.port);
        ASSERT_TRUE(r);
        SCOPED_TRACE(r->path);
        EXPECT_EQ(r->user, engine.FormatUserId());
        EXPECT_EQ(r->connectionClass, 8);
        EXPECT_EQ(r->address, engine.GetOwnIp());
        EXPECT_EQ(r->size, 5000u);
        EXPECT_EQ(r->contentHash.Word(0), 0x1234u);
        // Both items store the same media values, so a difference in the results comes from
        // mediaMissing alone.
        const bool silent = r->path == "C:\\share\\tune silent.mp3";
        EXPECT_EQ(r->bitrate, silent ? 24 : 128);
        EXPECT_EQ(r->frequency, silent ? 16000u : 44100u);
        EXPECT_EQ(r->duration, silent ? 600u : 200u);
    }
}

TEST_F(PeerNetEngineLibraryTest, SecondaryAndStoppedEnginesKeepNoIndex) {
    ItemPtr<Item> item = itemtest::Make<Item>();
    Store(*item, FileValues{"C:\\share\\tune.mp3"});
    // Loaded but not started, so the report that follows is ignored.
    engine.LoadSettings();
    engine.OwnShares().OnItemChanged(item->Identity(), 0, nullptr);  // stopped
    EXPECT_EQ(engine.OwnShares().FileCount(), 0u);
    StartSecondary();
    engine.OwnShares().OnItemChanged(item->Identity(), 0, nullptr);
    EXPECT_EQ(engine.OwnShares().FileCount(), 1u);  // counted; the uplink announces it
    EXPECT_EQ(engine.SearchEngine().IndexSize(), 0u);
    engine.Stop();
    EXPECT_EQ(engine.OwnShares().FileCount(), 0u);
}

}  // namespace
