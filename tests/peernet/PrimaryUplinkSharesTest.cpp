// What the uplink announces to its primary for each change of an own shared file, as the frames
// arrive at a scripted primary.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/LibraryIds.h"
#include "peernet/PeerMessages.h"
#include "peernet/UplinkFixture.h"
#include "support/ItemFixtures.h"

namespace {

using namespace uplinktest;
using namespace itemtest;

// The shared bit of a file's flags. It is looked for both in the item and in the previous flags
// given to OnItemChanged; flags of 12 (8 + 4) count as shared just like 4.
constexpr uint32_t kShared = 4;
// Set only in the previous flags. It forces a fresh announcement although the shared bit did not
// change, and an unshare goes ahead of it only when kShared is set beside it.
constexpr uint32_t kReplace = 0x80000000;
const std::string kFolder = "Library\\Music\\";
// An incomplete-file name of a ".avi" (a 40-digit tail: four hash words and the size).
const std::string kIncomplete =
    "Library\\Incoming\\__INCOMPLETE___movie04030201080706050c0b0a09100f0e0d000f4240.avi";
// Marked as incomplete but without a tail: the parser refuses it.
const std::string kRefused =
    "Library\\Incoming\\__INCOMPLETE___movie_whose_hex_tail_went_missing.avi";

// The defaults describe a complete, hashed and shared file whose frame equals Share(path) with its
// default arguments, so a case needs to state only what differs.
struct FileValues {
    std::string path = kFolder + "song.mp3";
    uint32_t flags = kShared;
    // Less on disk than the full size makes a partial file. Both are 64 bits wide because the item
    // stores each size as two 32-bit halves.
    uint64_t onDisk = 300000;
    uint64_t full = 300000;
    bool hashed = true;
    uint32_t bitrate = 192;
    uint32_t videoKbps = 0;
};

// Builds a free-standing item with no library around it; the test hands its identity to the uplink
// itself.
ItemPtr<Item> MakeFile(const FileValues& v) {
    ItemPtr<Item> f = Make<Item>();
    f->Put(PROP_FLAGS, v.flags);
    f->Put(PROP_SIZE_LO, static_cast<uint32_t>(v.onDisk));
    f->Put(PROP_SIZE_HI, static_cast<uint32_t>(v.onDisk >> 32));
    f->Put(PROP_FULL_SIZE_LO, static_cast<uint32_t>(v.full));
    f->Put(PROP_FULL_SIZE_HI, static_cast<uint32_t>(v.full >> 32));
    // Word 0 is 0x04030201 and word 1 is 0x08070605, so stored low byte first the four words give
    // the bytes 1 to 16 that Share expects. An unhashed file has four zero words.
    for (int k = 0; k < 4; ++k)
        f->Put(PROP_HASH0 + k, v.hashed ? 0x04030201u + 0x04040404u * k : 0);
    f->Put(PROP_AUDIO_KBPS, v.bitrate);
    f->Put(PROP_VIDEO_KBPS, v.videoKbps);
    f->Put(PROP_SAMPLE_RATE, 44100);
    f->Put(PROP_DURATION, 200);
    f->SetText(PROP_SHARE_NAME, v.path);
    return f;
}

// The 4001 payload: path, hash, full size, bytes on disk, bitrate, sample rate, duration.
Frame Share(const std::string& path, uint32_t full = 300000, uint32_t onDisk = 300000,
            uint16_t bitrate = 192, uint32_t rate = 44100, uint32_t duration = 200) {
    // The same 16 bytes as the hash words of MakeFile; change one and the other has to follow.
    std::string hash;
    for (int b = 1; b <= 16; ++b) hash += static_cast<char>(b);
    return {peermsg::kShareFile,
            T(path) + hash + U32(full) + U32(onDisk) + U16(bitrate) + U32(rate) + U32(duration)};
}
Frame Unshare(const std::string& path) {
    return {peermsg::kUnshareFile, T(path)};
}

// GCC 12 at -O2 takes the strings of the table's temporaries for uninitialised (a known false
// positive with braced tables of aggregates holding strings).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

class UplinkShares : public ::testing::Test, public UplinkFixture {};

// Runs all cases over one session. Each case makes a new item, reports its change directly to the
// uplink and adds its expected frames to one long list, which is compared after everything has
// arrived.
TEST_F(UplinkShares, EachChangeOfASharedFileBecomesItsFrames) {
    struct Case {
        const char* what;
        FileValues file;
        // The flags before the change; the state after it is read from the item.
        uint32_t previous;
        // The bare file name without its folder. When unset, a null pointer is passed, which means
        // there was no rename.
        std::optional<std::string> oldName;
        // The expected frames in order of arrival; an empty list means the change stays silent.
        std::vector<Frame> frames;
    };
    const std::string song = kFolder + "song.mp3";
    auto with = [](auto change) {
        FileValues v;
        change(v);
        return v;
    };
    const std::vector<Case> cases = {
        {"shared", {}, 0, {}, {Share(song)}},
        {"no longer shared",
         with([](FileValues& v) { v.flags = 0; }),
         kShared,
         {},
         {Unshare(song)}},
        {"still shared", {}, kShared, {}, {}},
        {"never shared", with([](FileValues& v) { v.flags = 0; }), 0, {}, {}},
        {"flags beside the shared bit", with([](FileValues& v) { v.flags = 12; }), kShared, {}, {}},
        {"renamed", {}, kShared, "old.mp3", {Unshare(kFolder + "old.mp3"), Share(song)}},
        {"renamed and unshared",
         with([](FileValues& v) { v.flags = 0; }),
         kShared,
         "old.mp3",
         {Unshare(kFolder + "old.mp3")}},
        {"entry replaced", {}, kShared | kReplace, {}, {Unshare(song), Share(song)}},
        {"size changed before its first announcement", {}, kReplace, {}, {Share(song)}},
        {"incomplete file, under the complete file's name",
         with([&](FileValues& v) {
             v.path = kIncomplete;
             v.onDisk = 300000;
             // 1000000 is 0x000f4240, the last eight digits of the name's tail. The 300000 bytes
             // on disk are enough for a partial file to be announced.
             v.full = 1000000;
         }),
         0,
         {},
         {Share("Library\\Incoming\\movie.avi", 1000000, 300000)}},
        {"incomplete file no longer shared",
         with([&](FileValues& v) {
             v.path = kIncomplete;
             // The unshare has to carry the same cleaned name as the announcement, since that is
             // the name the primary was given.
             v.flags = 0;
             v.full = 1000000;
         }),
         kShared,
         {},
         {Unshare("Library\\Incoming\\movie.avi")}},
        {"refused name", with([&](FileValues& v) { v.path = kRefused; }), 0, {}, {}},
        {"refused name, entry replaced",
         with([&](FileValues& v) { v.path = kRefused; }),
         kShared | kReplace,
         {},
         {}},
        {"refused name no longer shared",
         with([&](FileValues& v) {
             // A refused name is not announced in the first place, so there is nothing to
             // withdraw.
             v.path = kRefused;
             v.flags = 0;
         }),
         kShared,
         {},
         {}},
        {"renamed from a refused name",
         {},
         kShared,
         "__INCOMPLETE___song_whose_hex_tail_went_missing.mp3",
         {Share(song)}},
        {"not hashed yet", with([](FileValues& v) { v.hashed = false; }), 0, {}, {}},
        {"nothing on disk", with([](FileValues& v) { v.onDisk = 0; }), 0, {}, {}},
        {"partial below 256 KiB",
         with([](FileValues& v) {
             // One byte short of 256 * 1024 = 262144. The limit concerns partial files only: a
             // complete file of 100 bytes is announced.
             v.onDisk = 262143;
             v.full = 1000000;
         }),
         0,
         {},
         {}},
        {"partial of 256 KiB",
         with([](FileValues& v) {
             v.onDisk = 262144;
             v.full = 1000000;
         }),
         0,
         {},
         {Share(song, 1000000, 262144)}},
        {"complete file below 256 KiB",
         with([](FileValues& v) { v.onDisk = v.full = 100; }),
         0,
         {},
         {Share(song, 100, 100)}},
        {"over 2 GiB", with([](FileValues& v) { v.onDisk = v.full = 2147483649u; }), 0, {}, {}},
        {"2 GiB exactly",
         with([](FileValues& v) { v.onDisk = v.full = 2147483648u; }),
         0,
         {},
         {Share(song, 2147483648u, 2147483648u)}},
        {"no bitrate: the default media values",
         with([](FileValues& v) { v.bitrate = 0; }),
         0,
         {},
         {Share(song, 300000, 300000, 24, 16000, 600)}},
        {"media values marked missing",
         with([](FileValues& v) { v.videoKbps = 900; }),
         0,
         {},
         {Share(song, 300000, 300000, 24, 16000, 600)}},
    };
    ScriptedPrimary p;
    ASSERT_TRUE(Attach(p));
    ScriptedSession& s = *p.Last();
    // Each case is followed by a marker frame, so its frames can be told apart.
    std::vector<Frame> want = {{peermsg::kLogin, s.frames[0].payload}};
    for (uint32_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ItemPtr<Item> item = MakeFile(c.file);
        uplink->OnItemChanged(item->Identity(), c.previous, c.oldName ? &*c.oldName : nullptr);
        // The case number is the search id, so a marker also shows which case it closes.
        uplink->CancelSearch(i);
        want.insert(want.end(), c.frames.begin(), c.frames.end());
        want.push_back({peermsg::kCancelSearch, U32(i)});
    }
    ASSERT_TRUE(RunUntil([&] { return s.frames.size() >= want.size(); }));
    // Gives surplus frames time to arrive; the wait above ends as soon as enough are there.
    Settle();
    // Writes the frame types with one line per case, so a missing or extra frame shows up in the
    // line of its case.
    auto describe = [](const std::vector<Frame>& frames) {
        std::string text;
        for (const Frame& f : frames)
            text += std::to_string(f.type) + (f.type == peermsg::kCancelSearch ? "\n" : " ");
        return text;
    };
    // Equal texts also mean equal frame counts, which keeps the indexing below within bounds.
    ASSERT_EQ(describe(s.frames), describe(want));
    size_t caseIndex = 0;
    // Starts after the login, whose expected payload was copied from the session itself.
    for (size_t i = 1; i < want.size(); ++i) {
        SCOPED_TRACE(cases[caseIndex].what);
        EXPECT_EQ(s.frames[i].type, want[i].type) << i;
        EXPECT_EQ(s.frames[i].payload, want[i].payload) << i;
        if (want[i].type == peermsg::kCancelSearch) ++caseIndex;
    }
}

TEST_F(UplinkShares, NothingIsAnnouncedWhileNotAttached) {
    // The same file and previous flags as the "shared" case, which does produce a frame once
    // attached.
    ItemPtr<Item> item = MakeFile({});
    uplink->OnItemChanged(item->Identity(), 0, nullptr);
    EXPECT_EQ(uplink->ShareQueueSize(), 0u);
}

}  // namespace
