/*
 * Runs CLibraryFile objects against a fake folder that holds a real CLibrarySums, and checks what
 * a file stores, what it announces and how the folder's totals follow. A file joins through
 * AddFromScan. After that, a value set on it passes through the folder's relay and notice hooks
 * into the sums, while RecordingSink objects note the order of the events. Reads go the other way:
 * the file asks the folder for its path, its share name and the setting for its extension. Two
 * tests swap the fake for real shared folders or no folder at all, and a recording canvas stands
 * in for the screen in the cell tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "FolderFakes.h"
#include "core/HeapObject.h"
#include "core/ItemInterfaces.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "library/LibraryFile.h"
#include "library/LibraryItem.h"
#include "library/LibrarySubFolder.h"
#include "library/LibrarySums.h"
#include "library/MediaInfoReader.h"
#include "library/SharedFolder.h"
#include "support/ItemFixtures.h"

using itemtest::Make;
using itemtest::RecordingSink;
using itemtest::RecordingSinkBase;
using itemtest::SinkEvent;
using itemtest::Subscribe;

namespace {

using File = CHeapObject<CLibraryFile>;

// A folder reduced to what a file reads from its container: its two path texts, one
// per-extension setting, and the library's sums of its members.
class FakeFolderBase : public CLibraryContainer {
  public:
    // AddFromScan, Subscribe and the child lookup work on the fake through the interfaces answered
    // here, so an interface taken off this list fails at run time, not when compiling.
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        return AnswerInterfaces<IChild, ISibling, IChildLookup, IClosable, IContainer,
                                IContainerSort, IItemProperties, IEventSource>(this, id, out);
    }
    ItemResult GetText(uint32_t id, std::string* out) override {
        // The path replaces what the text held, so Text(), which starts from "untouched", still
        // yields "/home/u/Music/a b.mp3" for a file named "a b.mp3".
        if (id == PROP_PATH) {
            *out = "/home/u/Music";
            return S_OK;
        }
        if (id == PROP_SHARE_NAME) {
            out->append("Music");  // a shared folder appends its name to what it is given
            return S_OK;
        }
        return GetNameStep(id, out);
    }
    ItemResult GetValue(uint32_t id, uint32_t* out) override {
        // The sums are listed ahead of the attached flag, here and in StoreValue below; keep the
        // two lists alike so that an id is read from the part that stored it.
        return WalkParts(
            WalkMapping::Plain, [&] { return sums.GetValue(id, out); },
            [&] { return GetAttachedStep(id, out); });
    }
    ItemResult GetValueByKey(std::string_view key, uint32_t* out) override {
        // Noted before the key is looked at, so a lookup that ends in E_NOTIMPL counts too. The
        // value read here is the caller's, which therefore has to be set before the call.
        keyInValues.push_back(*out);
        // The comparison is exact and case-sensitive: a file named "Song.MP3" gets the setting
        // only if it asks with its extension in lower case. For other extensions the output stays
        // as the caller left it.
        if (key != "\x02_.mp3") return E_NOTIMPL;
        *out = mp3Setting;
        return S_OK;
    }

    // Public, so that a test can compare the totals directly without going through GetValue.
    CLibrarySums sums;
    // With this default an attached .mp3 file starts out included and shared; tests that need a
    // file with no flags use .bin or another extension.
    uint32_t mp3Setting = kFlagIncluded | kFlagShared;
    // What the output held on entry to each lookup, in call order; the length of the list is the
    // number of lookups.
    std::vector<uint32_t> keyInValues;

  protected:
    ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous) override {
        return WalkParts(
            WalkMapping::Plain, [&] { return sums.StoreValue(id, value, previous); },
            [&] { return StoreAttachedStep(id, value, previous); });
    }
    // Changes relayed by a member are added to the totals here. The old and new values both come
    // along, so going from 5000 to 7000 can add 2000 without looking at the other members.
    ItemResult OnMemberRelayValue(IObject* member, uint32_t id, uint32_t oldValue,
                                  uint32_t newValue) override {
        sums.AddMemberChange(*this, member, id, oldValue, newValue);
        return S_OK;
    }
    // A second way into the same sums object: value notices go to NoticeShared, apart from the
    // relayed changes above. A container that drops either call leaves its totals behind its
    // members.
    void OnMemberNoticeValue(IObject* item, uint32_t id, uint32_t oldValue,
                             uint32_t newValue) override {
        sums.NoticeShared(item, id, oldValue, newValue);
    }
};
using FakeFolder = CHeapObject<FakeFolderBase>;

// Detaches the folder's members at the end of a test: an attached member and its
// container hold each other.
struct CloseAtEnd {
    // Declare the guard after the folder. Locals are destroyed in reverse order, so Close then
    // runs while the test's own pointer still keeps the folder alive.
    FakeFolder& folder;
    ~CloseAtEnd() { folder.Close(); }
};

// Joins file to folder under name, with a size, attached.
void AddFile(FakeFolder& folder, File& file, std::string_view name, uint64_t size) {
    // Splits the size into the two 32-bit halves the file stores: (1 << 32) + 7 would be passed as
    // 7 and 1. A failed assertion here leaves this helper alone; the calling test goes on.
    ASSERT_TRUE(file.AddFromScan(&folder, name, static_cast<uint32_t>(size),
                                 static_cast<uint32_t>(size >> 32)));
}

// Reduces events to their property ids in order of arrival, which lets a test compare a whole
// announcement sequence at once. Kind, item and values are dropped and need their own checks.
std::vector<uint32_t> Ids(const std::vector<SinkEvent>& events) {
    std::vector<uint32_t> ids;
    for (const SinkEvent& e : events) ids.push_back(e.id);
    return ids;
}

// True when old and new agree in every event, which is how a replay differs from a change. An
// empty list passes as well, so callers also check how many events arrived.
bool AllUnchanged(const std::vector<SinkEvent>& events) {
    for (const SinkEvent& e : events) {
        if (e.oldValue != e.newValue || e.oldText != e.newText) return false;
    }
    return true;
}

// The text starts as "untouched" so that a read which fails without writing can be told from one
// that writes an empty text.
std::string Text(CLibraryFile& file, uint32_t id, ItemResult* result = nullptr) {
    std::string text = "untouched";
    const ItemResult r = file.GetText(id, &text);
    if (result) *result = r;
    return text;
}

// Draws nothing and keeps what it was asked for. The position is shared by both kinds of icon, so
// read it before the next paint; the size is set by DrawIcon alone.
class RecordingCanvas : public ICanvas {
  public:
    void FillRect(const Rect&, Colour) override {}
    void SetPixel(int32_t, int32_t, Colour) override {}
    void DrawText(std::string_view, const Rect&, uint32_t, Colour) override {}
    Size MeasureText(std::string_view, uint32_t) override { return {}; }
    bool DrawIcon(uint32_t iconId, int32_t x, int32_t y, int32_t width, int32_t height) override {
        icons.push_back(iconId);
        lastAt = {x, y};
        lastSize = {width, height};
        return true;
    }
    // Notes the extension exactly as passed, with its case, and answers with the index the test
    // has chosen.
    int32_t FileIconIndex(std::string_view extension) override {
        lookups.emplace_back(extension);
        return fileIcon;
    }
    void DrawFileIcon(int32_t index, int32_t x, int32_t y) override {
        fileIcons.push_back(index);
        lastAt = {x, y};
    }

    // Negative means that no icon was found; 0 is a valid index.
    int32_t fileIcon = -1;
    std::vector<std::string> lookups;
    std::vector<int32_t> fileIcons;
    std::vector<uint32_t> icons;
    Point lastAt;
    Size lastSize;
};

}  // namespace

TEST(LibraryFile, ObjectStaysSmall) {
    // A library holds one per shared file; 100,000 of them with their links and names must
    // fit the node's memory target with room to spare.
    std::printf("sizeof(CHeapObject<CLibraryFile>) = %zu (info block %zu)\n", sizeof(File),
                sizeof(CLibraryFileInfo));
    // At this limit 100,000 objects take 28.8 MB, before anything they allocate separately. A new
    // member or interface base in CLibraryFile shows up here first.
    EXPECT_LE(sizeof(File), 288u);  // with the persistence interfaces and the media request
    // Eight bytes is one pointer in a 64-bit build, so a text kept in this form costs the file
    // object no more than that.
    EXPECT_EQ(sizeof(CPackedText), 8u);
}

// Subscribing with a trailing 1 asks for a replay of the current values. The replay has to reach
// the new sink alone and must not be taken for a change by the folder, whose totals would
// otherwise count the file twice.
TEST(LibraryFile, ReplayToANewSubscriberAnnouncesTheBlockInOrder) {
    for (bool attached : {true, false}) {
        SCOPED_TRACE(attached ? "attached" : "never added");
        auto folder = Make<FakeFolder>();
        CloseAtEnd closer{*folder};
        auto file = Make<File>();
        // The file that was never added keeps a size of 0 and has no container with sums, which is
        // what the two runs of the loop compare.
        if (attached) AddFile(*folder, *file, "a.mp3", 5000);
        file->SetValue(PROP_SCAN_MARK, 3);
        file->SetText(PROP_AUDIO_FORMAT, "MPG1-L3");
        file->SetValue(PROP_FLAGS, kFlagShared);
        // Subscribed after the values were set and without asking for a replay, so whatever this
        // sink records must have leaked from the other sink's replay.
        auto older = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
        auto olderConnection = Subscribe(file.Get()->Identity(), older->Identity());
        auto sink = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
        const uint32_t filesBefore = folder->sums.files;
        const uint64_t bytesBefore = folder->sums.bytes;

        auto connection = Subscribe(file.Get()->Identity(), sink->Identity(), 1);
        ASSERT_TRUE(connection);

        // Each half of the size is preceded by the matching sum notice, but only with a folder to
        // sum it. That makes 22 events when attached and 20 when not.
        std::vector<uint32_t> expected = {PROP_ATTACHED, PROP_SCAN_MARK};
        if (attached) expected.push_back(PROP_SUM_BYTES_LO);
        expected.push_back(PROP_SIZE_LO);
        if (attached) expected.push_back(PROP_SUM_BYTES_HI);
        expected.insert(expected.end(),
                        {PROP_SIZE_HI, PROP_FULL_SIZE_LO, PROP_FULL_SIZE_HI, PROP_HASH0, PROP_HASH1,
                         PROP_HASH2, PROP_HASH3, PROP_DURATION, PROP_AUDIO_KBPS, PROP_VIDEO_KBPS,
                         PROP_AUDIO_FORMAT, PROP_VIDEO_FORMAT, PROP_SAMPLE_RATE, PROP_WIDTH,
                         PROP_HEIGHT, PROP_FLAGS, PROP_MEDIA_STATE});
        EXPECT_EQ(Ids(sink->events), expected);
        EXPECT_EQ(sink->Count("text"), 2u);
        EXPECT_TRUE(AllUnchanged(sink->events));
        ASSERT_GE(sink->events.size(), 4u);
        EXPECT_EQ(sink->events[0].newValue, attached ? 1u : 0u);
        EXPECT_EQ(sink->events[1].newValue, 3u);
        // The low size half sits at index 3 when attached, after the flag, the mark and the sum,
        // and at index 2 otherwise. The bool multiplies as 1 or 0, giving 5000 or 0.
        EXPECT_EQ(sink->events[attached ? 3 : 2].newValue, 5000u * attached);
        EXPECT_TRUE(older->events.empty());
        EXPECT_EQ(folder->sums.files, filesBefore);
        EXPECT_EQ(folder->sums.bytes, bytesBefore);
    }
}

// The same replay seen from above: a subtree subscriber of the folder gets the values of the files
// below it, under the identity of the file.
TEST(LibraryFile, ASubtreeSubscriberOfTheFolderGetsTheFilesBlockAlone) {
    auto folder = Make<FakeFolder>();
    CloseAtEnd closer{*folder};
    auto file = Make<File>();
    AddFile(*folder, *file, "a.mp3", 5000);
    auto older = Make<RecordingSink>(RecordingSinkBase::kSubtree);
    auto c1 = Subscribe(folder.Get()->Identity(), older->Identity());
    auto sink = Make<RecordingSink>(RecordingSinkBase::kSubtree);

    auto c2 = Subscribe(folder.Get()->Identity(), sink->Identity(), 1);

    ASSERT_TRUE(c1 && c2);
    // The 22 events of an attached file's block, less its two format texts.
    EXPECT_EQ(sink->Count("item value"), 20u);
    EXPECT_EQ(sink->Count("item text"), 2u);
    EXPECT_EQ(sink->Count("item value", PROP_SIZE_LO), 1u);
    EXPECT_EQ(sink->Count("item value", PROP_SUM_BYTES_LO), 1u);
    for (const SinkEvent& e : sink->events) EXPECT_EQ(e.item, file.Get()->Identity());
    EXPECT_TRUE(AllUnchanged(sink->events));
    EXPECT_TRUE(older->events.empty());
    EXPECT_EQ(folder->sums.files, 1u);
    EXPECT_EQ(folder->sums.bytes, 5000u);
}

// Steps build on each other: the same file is carried through the whole table, and each row gives
// the folder's totals after its change. A new row has to account for the state left by those
// before it.
TEST(LibraryFile, SumsFollowMembershipSizeAndSharing) {
    auto folder = Make<FakeFolder>();
    CloseAtEnd closer{*folder};
    auto file = Make<File>();
    struct Step {
        const char* what;
        std::function<void()> run;
        uint32_t files;
        uint64_t bytes;
        uint32_t infoQueued;
        uint32_t sharedFiles;
        uint64_t sharedBytes;
    };
    // The .bin file has no folder setting, so it starts unshared. Sharing counts once the media
    // state is set as well. Unsharing after the growth must take off 7000, not the 5000 first
    // counted, or 2000 bytes would stay behind. Detaching clears the sharing and queue state,
    // which is why attaching again brings back 1 file of 10 bytes but no shared one. Attaching
    // twice must not count twice.
    const Step steps[] = {
        {"attach 5000", [&] { AddFile(*folder, *file, "a.bin", 5000); }, 1, 5000, 0, 0, 0},
        {"shared before its information", [&] { file->SetValue(PROP_FLAGS, kFlagShared); }, 1, 5000,
         0, 0, 0},
        {"information done", [&] { file->SetValue(PROP_MEDIA_STATE, 1); }, 1, 5000, 0, 1, 5000},
        {"grow to 7000", [&] { file->SetValue(PROP_SIZE_LO, 7000); }, 1, 7000, 0, 1, 7000},
        {"unshare after growth", [&] { file->SetValue(PROP_FLAGS, 0); }, 1, 7000, 0, 0, 0},
        {"high half", [&] { file->SetValue(PROP_SIZE_HI, 2); }, 1, (2ull << 32) + 7000, 0, 0, 0},
        {"high half back", [&] { file->SetValue(PROP_SIZE_HI, 0); }, 1, 7000, 0, 0, 0},
        {"queued", [&] { file->SetValue(PROP_INFO_QUEUED, 1); }, 1, 7000, 1, 0, 0},
        {"shared again", [&] { file->SetValue(PROP_FLAGS, kFlagShared); }, 1, 7000, 1, 1, 7000},
        {"detach", [&] { file->SetValue(PROP_ATTACHED, 0); }, 0, 0, 0, 0, 0},
        {"shrink while detached", [&] { file->SetValue(PROP_SIZE_LO, 10); }, 0, 0, 0, 0, 0},
        {"attach by value", [&] { file->SetValue(PROP_ATTACHED, 1); }, 1, 10, 0, 0, 0},
        {"attach again", [&] { file->SetValue(PROP_ATTACHED, 1); }, 1, 10, 0, 0, 0},
        {"detach by link", [&] { file->Link()->Detach(); }, 0, 0, 0, 0, 0},
    };
    // Run the change first, then compare the totals; the label tells which row failed.
    for (const Step& s : steps) {
        s.run();
        const CLibrarySums& sums = folder->sums;
        EXPECT_EQ(sums.files, s.files) << s.what;
        EXPECT_EQ(sums.bytes, s.bytes) << s.what;
        EXPECT_EQ(sums.infoQueued, s.infoQueued) << s.what;
        EXPECT_EQ(sums.sharedFiles, s.sharedFiles) << s.what;
        EXPECT_EQ(sums.sharedBytes, s.sharedBytes) << s.what;
    }
}

// Someone who reacts to the size notice by reading the folder's total must find it up to date, so
// the sum notice goes out ahead of the file's own.
TEST(LibraryFile, SizeChangeAnnouncesTheSumFirst) {
    auto folder = Make<FakeFolder>();
    CloseAtEnd closer{*folder};
    auto file = Make<File>();
    AddFile(*folder, *file, "a.bin", 5000);
    auto own = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    auto below = Make<RecordingSink>(RecordingSinkBase::kSubtree);
    auto c1 = Subscribe(file.Get()->Identity(), own->Identity());
    auto c2 = Subscribe(folder.Get()->Identity(), below->Identity());
    ASSERT_TRUE(c1 && c2);

    file->SetValue(PROP_SIZE_LO, 7000);

    // The high half stays 0, so it is not announced. Both sinks see the same order, whether they
    // listen to the file or to the folder above it.
    EXPECT_EQ(Ids(own->events), (std::vector<uint32_t>{PROP_SUM_BYTES_LO, PROP_SIZE_LO}));
    EXPECT_EQ(Ids(below->events), (std::vector<uint32_t>{PROP_SUM_BYTES_LO, PROP_SIZE_LO}));
    ASSERT_EQ(own->events.size(), 2u);
    EXPECT_EQ(own->events[0].oldValue, 5000u);
    EXPECT_EQ(own->events[0].newValue, 7000u);
    // The sum notice also travels under the file's identity, not the folder's.
    for (const SinkEvent& e : below->events) EXPECT_EQ(e.item, file.Get()->Identity());
}

// A file leaving its folder gives up its place in the queue and its flags while it still counts as
// attached, so that the folder can take them off its totals.
TEST(LibraryFile, DetachingUnqueuesAndUnsharesBeforeTheAttachedNotice) {
    auto folder = Make<FakeFolder>();
    CloseAtEnd closer{*folder};
    auto file = Make<File>();
    AddFile(*folder, *file, "a.mp3", 100);
    file->SetValue(PROP_INFO_QUEUED, 1);
    // Replaces the flags taken from the folder on attaching. The sink subscribes after this, so it
    // records the detaching alone.
    file->SetValue(PROP_FLAGS, kFlagShared | kFlagSharedHere);
    auto sink = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    auto c = Subscribe(file.Get()->Identity(), sink->Identity());

    file->Link()->Detach();

    // The active flag and the high half of the size are 0 already and cause no event. The attached
    // notice comes last, when the totals have been settled.
    EXPECT_EQ(Ids(sink->events),
              (std::vector<uint32_t>{PROP_INFO_QUEUED, PROP_FLAGS, PROP_SUM_BYTES_LO,
                                     PROP_SUM_FILES, PROP_ATTACHED}));
    // The fallback 9 would show a failed read, which a fallback of 0 would hide.
    EXPECT_EQ(file->ValueOr(PROP_INFO_QUEUED, 9), 0u);
    EXPECT_EQ(file->ValueOr(PROP_INFO_ACTIVE, 9), 0u);
    EXPECT_EQ(file->ValueOr(PROP_FLAGS, 9), 0u);
    // The block is kept.
    EXPECT_EQ(file->ValueOr(PROP_SIZE_LO, 0), 100u);
}

// The texts a file gives for the list columns, with the control bytes in front of them. Column ids
// ending in SORT give the plain form used for ordering.
TEST(LibraryFile, CellTexts) {
    auto folder = Make<FakeFolder>();
    CloseAtEnd closer{*folder};
    auto file = Make<File>();
    AddFile(*folder, *file, "song.mp3", 1234567);
    // Writing through this reference announces nothing and leaves the folder's sums alone, which
    // suits a test that only reads texts.
    CLibraryFileInfo& info = file->Info();
    info.fullSize = 1234567;

    // Each setup changes the state the previous case left; an empty one reads it as it is.
    struct Case {
        const char* what;
        std::function<void()> setup;
        uint32_t id;
        ItemResult result;
        std::string text;
    };
    // Between "song" and the extension stand 32 hexadecimal digits and then 8 more, which are
    // 1234567 in hexadecimal. The name cell drops the prefix and the digits and shows "song.pdf";
    // the sort text keeps the stored name whole.
    const std::string kIncomplete =
        "__INCOMPLETE___song0123456789abcdef0123456789abcdef0012d687.pdf";
    // A file is complete when its size equals its full size, so one missing byte is enough for the
    // marker. The percentage is cut off, not rounded: 617283 * 100 / 1234567 is 49.99 and shows as
    // 49. The sort text is the full size as 16 hexadecimal digits, which makes text order follow
    // numeric order, and an incomplete file has "_" in front. Cells without data return E_FAIL and
    // leave the text alone.
    const Case cases[] = {
        {"name complete", [] {}, COL_NAME, S_OK, "song.mp3"},
        {"name sort", [] {}, COL_NAME_SORT, S_OK, "song.mp3"},
        {"bytes complete", [] {}, COL_BYTES, S_OK,
         "\x02"
         "1 234 567"},
        {"bytes sort complete", [] {}, COL_BYTES_SORT, S_OK, "000000000012d687"},
        {"name one byte short", [&] { info.size = 1234566; }, COL_NAME, S_OK,
         "\x05\x12"
         "song.mp3"},
        {"bytes incomplete", [&] { info.size = 617283; }, COL_BYTES, S_OK,
         "\x02\x05\x12"
         "49% of 1 234 567"},
        {"bytes sort incomplete", [] {}, COL_BYTES_SORT, S_OK, "_000000000012d687"},
        {"bytes present, size unknown",
         [&] {
             // With a full size of 0 the percentage comes out as if it were 1: 3 * 100 / 1 gives
             // 300, while the text still names 0. The division must not fail here.
             info.fullSize = 0;
             info.size = 3;
         },
         COL_BYTES, S_OK,
         "\x02\x05\x12"
         "300% of 0"},
        {"incomplete download name", [&] { file->SetText(PROP_NAME, kIncomplete); }, COL_NAME, S_OK,
         "\x05\x12"
         "song.pdf"},
        {"sort keeps the stored name", [] {}, COL_NAME_SORT, S_OK, kIncomplete},
        {"no duration", [] {}, COL_DURATION, E_FAIL, "untouched"},
        {"duration 59", [&] { info.duration = 59; }, COL_DURATION, S_OK,
         "\x02"
         "0:59"},
        {"duration 3600", [&] { info.duration = 3600; }, COL_DURATION, S_OK,
         "\x02"
         "1:00:00"},
        {"no bitrate", [] {}, COL_BITRATE, E_FAIL, "untouched"},
        {"audio 128", [&] { info.audioKbps = 128; }, COL_BITRATE, S_OK,
         "\x02\x05\xec"
         "128"},
        {"audio 500", [&] { info.audioKbps = 500; }, COL_BITRATE, S_OK,
         "\x02\x05\xff"
         "500"},
        {"video and audio",
         [&] {
             // Video goes first, and the audio part keeps the marker bytes it had when shown
             // alone.
             info.videoKbps = 800;
             info.audioKbps = 128;
         },
         COL_BITRATE, S_OK,
         "\x02\x05\xc8"
         "800 \x05\x10/ \x05\xec"
         "128"},
        {"video alone", [&] { info.audioKbps = 0; }, COL_BITRATE, S_OK,
         "\x02\x05\xc8"
         "800"},
        {"no formats", [] {}, COL_COMPRESSION, E_FAIL, "untouched"},
        {"no formats sort", [] {}, COL_COMPRESSION_SORT, E_FAIL, "untouched"},
        {"audio format", [&] { file->SetText(PROP_AUDIO_FORMAT, "MPG1-L3"); }, COL_COMPRESSION,
         S_OK,
         "\x02"
         "MPG1-L3"},
        {"both formats", [&] { file->SetText(PROP_VIDEO_FORMAT, "DIVX"); }, COL_COMPRESSION, S_OK,
         "\x02"
         "DIVX / MPG1-L3"},
        {"both formats sort", [] {}, COL_COMPRESSION_SORT, S_OK, "DIVX / MPG1-L3"},
        {"video format alone", [&] { file->SetText(PROP_AUDIO_FORMAT, ""); }, COL_COMPRESSION_SORT,
         S_OK, "DIVX"},
        {"no resolution", [] {}, COL_RESOLUTION, E_FAIL, "untouched"},
        {"sample rate", [&] { info.sampleRate = 44100; }, COL_RESOLUTION, S_OK,
         "\x02"
         "44100"},
        {"picture and sound",
         [&] {
             // Picture size goes before the sample rate; with one of them at 0, the other stands
             // without a separator.
             info.width = 640;
             info.height = 480;
         },
         COL_RESOLUTION, S_OK,
         "\x02"
         "640x480 / 44100"},
        {"picture", [&] { info.sampleRate = 0; }, COL_RESOLUTION, S_OK,
         "\x02"
         "640x480"},
        {"shared", [&] { info.flags = 12; }, COL_SHARED, S_OK, "12"},
        {"shared sort", [] {}, COL_SHARED_SORT, S_OK, "12"},
        {"not a file column", [] {}, COL_NAME_PLAIN, E_NOTIMPL, "untouched"},
    };
    // Setup and reading must alternate, as later cases overwrite the values that earlier ones are
    // checked against.
    for (const Case& c : cases) {
        c.setup();
        ItemResult r;
        const std::string text = Text(*file, c.id, &r);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
}

// Numeric sort keys are put together from the info block, so they need no folder.
TEST(LibraryFile, SortValuesAndOrder) {
    auto file = Make<File>();
    CLibraryFileInfo& info = file->Info();
    uint32_t v = 7;
    // Unlike a text cell, a failing number does write its output: the 7 becomes 0.
    EXPECT_EQ(file->GetValue(COL_DURATION_SORT, &v), E_FAIL);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(file->GetValue(PROP_ORDER, &v), S_OK);
    EXPECT_EQ(v, 0u);  // a file never read counts as complete
    // The full size is still 0, so a single byte present makes the two differ and the file counts
    // as incomplete.
    info.size = 1;
    EXPECT_EQ(file->ValueOr(PROP_ORDER, 0), kOrderIncomplete);
    info.duration = 61;
    info.audioKbps = 128;
    info.videoKbps = 800;
    info.sampleRate = 44100;
    info.width = 640;
    info.height = 480;
    EXPECT_EQ(file->ValueOr(COL_DURATION_SORT, 0), 61u);
    // The video rate weighs a hundredfold: 800 * 100 + 128 = 80128. Audio decides between files of
    // equal video rate as long as it stays below 100.
    EXPECT_EQ(file->ValueOr(COL_BITRATE_SORT, 0), 128u + 80000u);
    // Width * 100 + height is 64480; times 10000 plus the sample rate gives 644,844,100, which
    // still fits 32 bits.
    EXPECT_EQ(file->ValueOr(COL_RESOLUTION_SORT, 0), 44100u + 10000u * 64480u);
    info.width = 6400;  // 32-bit arithmetic wraps
    // The full result would be 6,404,844,100; less 2^32 it is 2,109,876,804. The expected value is
    // computed in 64 bits and then cut, so that the test does not rely on the same wrapping.
    EXPECT_EQ(file->ValueOr(COL_RESOLUTION_SORT, 0),
              static_cast<uint32_t>(uint64_t{44100} + uint64_t{10000} * 640480));
}

// Location texts come from the container, so the path fails before the file has joined one, as
// does the sort name, since no name is stored yet.
TEST(LibraryFile, LocationTexts) {
    auto folder = Make<FakeFolder>();
    CloseAtEnd closer{*folder};
    auto file = Make<File>();
    ItemResult r;
    EXPECT_EQ(Text(*file, PROP_PATH, &r), "untouched");
    EXPECT_EQ(r, E_FAIL);
    EXPECT_EQ(Text(*file, COL_NAME, &r), "untouched");  // no name yet: the cell stays
    EXPECT_EQ(r, S_OK);
    EXPECT_EQ(Text(*file, COL_NAME_SORT, &r), "untouched");
    EXPECT_EQ(r, E_FAIL);

    AddFile(*folder, *file, "a b.mp3", 1);
    // The path joins with "/" and the share name with a backslash. The share name is read into an
    // empty text because the folder appends to what it is given.
    EXPECT_EQ(Text(*file, PROP_PATH), "/home/u/Music/a b.mp3");
    std::string share;
    EXPECT_EQ(file->GetText(PROP_SHARE_NAME, &share), S_OK);
    EXPECT_EQ(share, "Music\\a b.mp3");
    EXPECT_EQ(Text(*file, PROP_NAME), "a b.mp3");
}

// The same texts and totals through two real folder levels up to a root, where each level has to
// pass on what it gets from below.
TEST(LibraryFile, LocationTextsAndSumsThroughRealFolders) {
    auto root = Make<foldertest::FakeRoot>();
    auto shared = Make<CHeapObject<CSharedFolder>>();
    // The directory is given with a trailing slash; the file's path further down still has a
    // single one at that place.
    ASSERT_TRUE(shared->Configure(root.Get(), "/data/Music/", "Music", 0x01, {}));
    auto sub = Make<CHeapObject<CLibrarySubFolder>>();
    // Joined, then named, then attached, the order in which AddFromScan announces a file.
    shared->AddChild(sub->Node(), 0);
    sub->SetText(PROP_NAME, "Sub");
    sub->Link()->Attach();
    auto file = Make<File>();
    ASSERT_TRUE(file->AddFromScan(sub.Get(), "a b.mp3", 5000, 1));

    EXPECT_EQ(Text(*file, PROP_PATH), "/data/Music/Sub/a b.mp3");
    // The prefix is the caller's: the folders append their names behind it, so "Library\" survives
    // in the result.
    std::string share = "Library\\";
    EXPECT_EQ(file->GetText(PROP_SHARE_NAME, &share), S_OK);
    EXPECT_EQ(share, "Library\\Music\\Sub\\a b.mp3");
    EXPECT_EQ(shared->ValueOr(PROP_SUM_FILES, 0), 1u);
    EXPECT_EQ(shared->Value64(PROP_SUM_BYTES_LO, PROP_SUM_BYTES_HI), (1ull << 32) + 5000);
    // Clearing the high half takes 2^32 bytes off. The root, two containers above the file, must
    // be left with 5000.
    file->SetValue(PROP_SIZE_HI, 0);
    EXPECT_EQ(root->sums.bytes, 5000u);
    file->Link()->Detach();
    EXPECT_EQ(root->sums.files, 0u);
    EXPECT_EQ(root->sums.bytes, 0u);
    root->Close();
}

// A click on the share box moves through three states: shared as the folder says, shared by the
// file's own choice, and unshared by its own choice. After the last one the folder is asked again.
TEST(LibraryFile, ShareBoxCyclesThroughTheFoldersSetting) {
    auto folder = Make<FakeFolder>();
    CloseAtEnd closer{*folder};
    auto file = Make<File>();
    AddFile(*folder, *file, "Song.MP3", 1);
    file->SetValue(PROP_FLAGS, kFlagIncluded | kFlagShared);  // taken from the folder
    const Rect cell{100, 20, 160, 40};                        // centre (130, 30)
    RecordingCanvas canvas;
    auto paint = [&] {
        // Work on a copy, since painting may move the edges of the rectangle it is given.
        Rect r = cell;
        EXPECT_EQ(file->PaintCell(nullptr, &canvas, &r, 0, 0, COL_SHARED, 0, nullptr), S_OK);
        return canvas.icons.back();
    };
    auto click = [&](Point p) {
        Rect r = cell;
        return file->OnCellClick(nullptr, 1, p, &r, 0, COL_SHARED, 0, nullptr);
    };

    EXPECT_EQ(paint(), 466u);
    // The box is 16 pixels square around the centre: 130 - 8 = 122 and 30 - 8 = 22. It covers x
    // from 122 to 137 and y from 22 to 37.
    EXPECT_EQ(canvas.lastAt.x, 122);
    EXPECT_EQ(canvas.lastAt.y, 22);
    EXPECT_EQ(canvas.lastSize.width, 16);

    EXPECT_EQ(click({121, 30}), E_NOTIMPL);  // left of the box
    EXPECT_EQ(click({138, 30}), E_NOTIMPL);  // right of it
    EXPECT_EQ(file->ValueOr(PROP_FLAGS, 0), kFlagIncluded | kFlagShared);

    // Without kFlagSharedHere the sharing bit follows the folder; with it, the bit is the file's
    // own choice. kFlagIncluded is carried through unchanged.
    const uint32_t expected[] = {kFlagIncluded | kFlagShared | kFlagSharedHere,
                                 kFlagIncluded | kFlagSharedHere, kFlagIncluded | kFlagShared};
    const uint32_t icons[] = {467, 468, 466};
    for (int i = 0; i < 3; ++i) {
        // Row 37 is the last one inside the box, and 122 is its first column.
        EXPECT_EQ(click({122 + i, 37}), HANDLED) << i;
        EXPECT_EQ(file->ValueOr(PROP_FLAGS, 0), expected[i]) << i;
        EXPECT_EQ(paint(), icons[i]) << i;
    }
    // The folder's setting was asked on attaching and by the third click, for the lower-case
    // extension, counting nothing.
    EXPECT_EQ(folder->keyInValues, (std::vector<uint32_t>{0, 0}));

    folder->mp3Setting = kFlagIncluded;  // the folder stops sharing MP3 files
    file->SetValue(PROP_FLAGS, kFlagSharedHere);
    // The click leaves the file's own choice and takes the sharing bit from the folder, which is
    // now off. The folder's kFlagIncluded is not copied, so the flags end at 0, not at
    // kFlagIncluded.
    EXPECT_EQ(click({130, 30}), HANDLED);
    EXPECT_EQ(file->ValueOr(PROP_FLAGS, 9), 0u);
    file->SetValue(PROP_FLAGS, 0);
    EXPECT_EQ(paint(), 465u);

    Rect other = cell;
    // E_NOTIMPL leaves the other columns to the caller, for painting and for clicks.
    EXPECT_EQ(file->PaintCell(nullptr, &canvas, &other, 0, 0, COL_NAME, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(file->OnCellClick(nullptr, 1, {130, 30}, &other, 0, COL_BYTES, 0, nullptr),
              E_NOTIMPL);
}

// For the name column the file paints just the icon, moves the left edge past it and returns
// E_NOTIMPL, so that the caller draws the name in what remains of the cell.
TEST(LibraryFile, NameCellGetsTheFileIconOnce) {
    auto folder = Make<FakeFolder>();
    CloseAtEnd closer{*folder};
    auto file = Make<File>();
    RecordingCanvas canvas;
    // The cell is taken by value, and its left edge is returned to show how far the name has
    // moved.
    auto paint = [&](Rect cell) {
        EXPECT_EQ(file->PaintCell(nullptr, &canvas, &cell, 0, 0, COL_NAME, 0, nullptr), E_NOTIMPL);
        return cell.left;
    };
    // Without a path there is nothing to look up, and the name keeps the whole cell.
    EXPECT_EQ(paint({10, 0, 200, 20}), 10);
    EXPECT_TRUE(canvas.lookups.empty());

    AddFile(*folder, *file, "Song.MP3", 1);
    // A margin of 4 on both sides of a 16 pixel icon puts the name at 34. The space is reserved
    // even though no icon was found, so names stay aligned.
    EXPECT_EQ(paint({10, 0, 200, 20}), 10 + 2 * 4 + 16);  // no icon: tried again next time
    canvas.fileIcon = 0;
    EXPECT_EQ(paint({10, 0, 200, 20}), 34);
    EXPECT_EQ(paint({10, 0, 200, 20}), 34);
    // Three paints but two lookups: the one that answered -1 was repeated, the one that answered 0
    // was remembered. The extension is passed in its original case and without the dot.
    EXPECT_EQ(canvas.lookups, (std::vector<std::string>{"MP3", "MP3"}));
    EXPECT_EQ(canvas.fileIcons, (std::vector<int32_t>{0, 0}));
    // Indented by 4 from the left, and centred in height: (20 - 16) / 2 = 2.
    EXPECT_EQ(canvas.lastAt.x, 14);
    EXPECT_EQ(canvas.lastAt.y, 2);
    // Too narrow for the icon after the indent: nothing drawn, the name still moves over.
    EXPECT_EQ(paint({10, 0, 29, 20}), 34);
    // The cell is 19 pixels wide, while margin and icon need 4 + 16 = 20.
    EXPECT_EQ(canvas.fileIcons.size(), 2u);
}

// Covers both ways a folder's setting reaches a file: asked for on joining, and broadcast later
// when it changes.
TEST(LibraryFile, TakesTheFoldersSettingWhereItMadeNoChoice) {
    auto folder = Make<FakeFolder>();
    CloseAtEnd closer{*folder};
    folder->mp3Setting = kFlagIncluded | kFlagIncludedHere | kFlagShared | kFlagSharedHere;
    auto plain = Make<File>();
    auto chosen = Make<File>();
    auto part = Make<File>();
    // The mark of an own choice without the sharing bit means "not shared". It has to be set
    // before joining, when the folder's setting is taken over.
    chosen->SetValue(PROP_FLAGS, kFlagSharedHere);  // chose not to share before it joined
    AddFile(*folder, *plain, "a.MP3", 1);
    AddFile(*folder, *chosen, "b.mp3", 1);
    AddFile(*folder, *part, "c.r07", 1);  // the folder has no setting for it
    // The folder's two "Here" bits mark the folder's own choices and are not handed down;
    // otherwise the file would seem to have chosen for itself and would stop following.
    EXPECT_EQ(plain->ValueOr(PROP_FLAGS, 0), kFlagIncluded | kFlagShared);
    // Inclusion comes from the folder even here; sharing keeps the file's choice.
    EXPECT_EQ(chosen->ValueOr(PROP_FLAGS, 0), kFlagIncluded | kFlagSharedHere);
    EXPECT_EQ(part->ValueOr(PROP_FLAGS, 9), 0u);
    EXPECT_EQ(folder->keyInValues, (std::vector<uint32_t>{0, 0, 0}));

    auto events = QueryPtr<IParentEvents>(part->Node());
    ASSERT_TRUE(events);
    // Called directly to see the answer for keys that do not fit "c.r07": no extension, another
    // extension, a pattern one digit short, and a key without its leading byte. None of them may
    // touch the flags.
    EXPECT_EQ(events->OnParentKeyedTextChanged("\x02_.", 15, 0), E_NOTIMPL);
    EXPECT_EQ(events->OnParentKeyedTextChanged("\x02_.mp3", 15, 0), E_NOTIMPL);
    EXPECT_EQ(events->OnParentKeyedTextChanged("\x02_.r#", 15, 0), E_NOTIMPL);
    EXPECT_EQ(events->OnParentKeyedTextChanged("_.r07", 15, 0), E_NOTIMPL);
    EXPECT_EQ(part->ValueOr(PROP_FLAGS, 9), 0u);

    // '#' stands for any digit.
    folder->BroadcastKeyedText("\x02_.r##", 15, 0);
    EXPECT_EQ(part->ValueOr(PROP_FLAGS, 0), kFlagIncluded | kFlagShared);
    EXPECT_EQ(plain->ValueOr(PROP_FLAGS, 0), kFlagIncluded | kFlagShared);

    // The folder stops sharing MP3 files: only the file without a choice of its own follows.
    folder->BroadcastKeyedText("\x02_.mp3", kFlagIncluded | kFlagIncludedHere | kFlagSharedHere,
                               15);
    // Sharing goes but inclusion stays, so the file remains attached.
    EXPECT_EQ(plain->ValueOr(PROP_FLAGS, 0), kFlagIncluded);
    EXPECT_EQ(chosen->ValueOr(PROP_FLAGS, 0), kFlagIncluded | kFlagSharedHere);
    EXPECT_TRUE(plain->IsAttached());

    // A setting that leaves the extension out unchecks its files, which clears their flags.
    folder->BroadcastKeyedText("\x02_.mp3", kFlagIncludedHere, 3);
    // Without kFlagIncluded in the new setting, a file's own sharing choice does not keep it in
    // the folder. The .r07 file does not match the key, which leaves 1 of 3 files in the sums.
    EXPECT_FALSE(plain->IsAttached());
    EXPECT_FALSE(chosen->IsAttached());
    EXPECT_TRUE(part->IsAttached());
    EXPECT_EQ(chosen->ValueOr(PROP_FLAGS, 9), 0u);
    EXPECT_EQ(folder->sums.files, 1u);
}

// The hit test alone, on a file without a folder.
TEST(LibraryFile, ShareBoxIsClippedToASmallCell) {
    auto file = Make<File>();
    const Rect cell{0, 0, 10, 10};  // box (-3..13) clipped to the cell
    // The right and bottom edges are exclusive: 9 is the last pixel inside, 10 is already out.
    EXPECT_EQ(file->OnShareCellClick({9, 9}, cell), HANDLED);
    EXPECT_EQ(file->OnShareCellClick({10, 5}, cell), E_NOTIMPL);
    // Inside the unclipped box, which starts at -3, so it is the clipping that turns this click
    // down.
    EXPECT_EQ(file->OnShareCellClick({5, -1}, cell), E_NOTIMPL);
}

// Follows one file from the queue through three results: a full one, one the parser rejected and
// one taken from the name alone. They build on each other, since values that must stay are those
// set by the result before.
TEST(LibraryFile, MediaInformationResult) {
    auto folder = Make<FakeFolder>();
    CloseAtEnd closer{*folder};
    auto file = Make<File>();
    AddFile(*folder, *file, "a.avi", 900);
    file->SetValue(PROP_INFO_QUEUED, 1);
    // Starting moves the file from queued to active; the two flags are not set together.
    file->MarkInfoStarted();
    EXPECT_EQ(file->ValueOr(PROP_INFO_QUEUED, 9), 0u);
    EXPECT_EQ(file->ValueOr(PROP_INFO_ACTIVE, 9), 1u);

    CMediaInfoReader reader;
    // Larger than the 900 bytes the scan gave, with a nonzero high half, so that both halves must
    // be stored and the folder's total must follow.
    reader.sizeOnDisk = (1ull << 32) + 5;
    reader.fullSize = (1ull << 32) + 5;
    ContentHash hash{};
    for (int i = 0; i < 16; ++i) hash.bytes[i] = static_cast<uint8_t>(i + 1);
    reader.contentHash = hash;
    reader.duration = 61;
    reader.audioKbps = 128;
    reader.videoKbps = 800;
    reader.sampleRate = 44100;
    reader.width = 640;
    reader.height = 480;
    reader.audioFormat = "MPG1-L3";
    reader.videoFormat = "DIVX";
    auto sink = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    auto c = Subscribe(file.Get()->Identity(), sink->Identity());

    file->ApplyMediaInfo(reader, false);

    EXPECT_EQ(file->ValueOr(PROP_INFO_ACTIVE, 9), 0u);
    // Four hash bytes make one value with the lowest byte first: 1, 2, 3, 4 become 0x04030201, and
    // bytes 13 to 16 become 0x100f0e0d.
    EXPECT_EQ(file->ValueOr(PROP_HASH0, 0), 0x04030201u);
    EXPECT_EQ(file->ValueOr(PROP_HASH3, 0), 0x100f0e0du);
    EXPECT_EQ(file->Value64(PROP_SIZE_LO, PROP_SIZE_HI), (1ull << 32) + 5);
    EXPECT_EQ(file->Value64(PROP_FULL_SIZE_LO, PROP_FULL_SIZE_HI), (1ull << 32) + 5);
    EXPECT_EQ(folder->sums.bytes, (1ull << 32) + 5);
    EXPECT_EQ(Text(*file, COL_RESOLUTION),
              "\x02"
              "640x480 / 44100");
    EXPECT_EQ(Text(*file, COL_COMPRESSION),
              "\x02"
              "DIVX / MPG1-L3");
    ASSERT_FALSE(sink->events.empty());
    // The media state comes last, so a listener that waits for it finds the sizes, the hash and
    // the formats in place.
    EXPECT_EQ(sink->events.back().id, PROP_MEDIA_STATE);
    EXPECT_EQ(sink->events.back().newValue, 1u);
    EXPECT_EQ(sink->events.front().id, PROP_INFO_ACTIVE);

    // A rejected file: the state takes the parser's code, the media values stay.
    CMediaInfoReader rejected;
    // The sizes are still taken from a rejected result, so the folder's total returns to 900; the
    // duration of 5 is ignored and 61 stays.
    rejected.status = 62;
    rejected.contentHash = hash;
    rejected.duration = 5;
    rejected.sizeOnDisk = rejected.fullSize = 900;
    file->ApplyMediaInfo(rejected, false);
    EXPECT_EQ(file->ValueOr(PROP_MEDIA_STATE, 0), 62u);
    EXPECT_EQ(file->ValueOr(PROP_DURATION, 0), 61u);
    EXPECT_EQ(file->ValueOr(PROP_SIZE_LO, 0), 900u);
    EXPECT_EQ(folder->sums.bytes, 900u);

    // A result from the name alone leaves the queue state; without a hash and a status the
    // media values and state stay too.
    file->SetValue(PROP_INFO_ACTIVE, 1);
    CMediaInfoReader byName;
    // 800 of 1000 bytes: the sizes are taken even from a result by name, which makes the file
    // count as incomplete.
    byName.sizeOnDisk = 800;
    byName.fullSize = 1000;
    byName.duration = 9;
    file->ApplyMediaInfo(byName, true);
    EXPECT_EQ(file->ValueOr(PROP_INFO_ACTIVE, 0), 1u);
    EXPECT_EQ(file->ValueOr(PROP_MEDIA_STATE, 0), 62u);
    EXPECT_EQ(file->ValueOr(PROP_DURATION, 0), 61u);
    EXPECT_EQ(file->ValueOr(PROP_ORDER, 0), kOrderIncomplete);
}

// Setting a value that is already there succeeds without an event. Subscribers can therefore take
// an event outside a replay as a real change.
TEST(LibraryFile, SetsStoreAndAnnounceOnlyChanges) {
    auto file = Make<File>();
    auto sink = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    auto c = Subscribe(file.Get()->Identity(), sink->Identity());
    // A loaded format text of any length and content is kept whole.
    const std::string longText("long\0format name of 30 bytes!", 30);
    EXPECT_EQ(file->SetText(PROP_VIDEO_FORMAT, longText), S_OK);
    EXPECT_EQ(Text(*file, PROP_VIDEO_FORMAT), longText);
    EXPECT_EQ(file->SetText(PROP_VIDEO_FORMAT, longText), S_OK);
    EXPECT_EQ(file->SetText(PROP_VIDEO_FORMAT, "XVID"), S_OK);
    EXPECT_EQ(file->SetValue(PROP_SCAN_MARK, 0), S_OK);
    EXPECT_EQ(file->SetValue(PROP_SCAN_MARK, 4), S_OK);
    EXPECT_EQ(file->SetValue(PROP_FULL_SIZE_HI, 1), S_OK);
    EXPECT_EQ(file->SetValue(PROP_FULL_SIZE_LO, 2), S_OK);
    // Column ids are for reading; a set goes to the property behind them.
    EXPECT_EQ(file->SetValue(COL_NAME, 1), E_NOTIMPL);
    EXPECT_EQ(file->SetText(COL_NAME, "x"), E_NOTIMPL);
    EXPECT_EQ(file->SetText(PROP_NAME, "x"), E_FAIL);  // not in a folder
    EXPECT_EQ(file->Value64(PROP_FULL_SIZE_LO, PROP_FULL_SIZE_HI), (1ull << 32) + 2);
    // Nine sets before this point gave five events: the repeated text, the mark that was 0 already
    // and the three refused sets are missing.
    EXPECT_EQ(Ids(sink->events),
              (std::vector<uint32_t>{PROP_VIDEO_FORMAT, PROP_VIDEO_FORMAT, PROP_SCAN_MARK,
                                     PROP_FULL_SIZE_HI, PROP_FULL_SIZE_LO}));
    ASSERT_EQ(sink->events.size(), 5u);
    // The old text is handed over whole too, including what follows its zero byte.
    EXPECT_EQ(sink->events[1].oldText, longText);
    EXPECT_EQ(sink->events[1].newText, "XVID");
}

// Without a container the call returns false and leaves the file usable: the same object joins a
// folder right after.
TEST(LibraryFile, AddFromScanNeedsAContainer) {
    auto file = Make<File>();
    EXPECT_FALSE(file->AddFromScan(nullptr, "a", 1, 0));
    auto folder = Make<FakeFolder>();
    CloseAtEnd closer{*folder};
    auto sink = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    auto c = Subscribe(file.Get()->Identity(), sink->Identity());
    EXPECT_TRUE(file->AddFromScan(folder.Get(), "a", 7, 1));
    EXPECT_TRUE(file->IsAttached());
    EXPECT_EQ(folder->sums.files, 1u);
    EXPECT_EQ(folder->sums.bytes, (1ull << 32) + 7);
    IObject* found = nullptr;
    EXPECT_EQ(folder->FindChild("a", &found), S_OK);
    EXPECT_EQ(found, file.Get()->Identity());
    // FindChild hands out a counted reference, which has to be given back; the check covers a
    // lookup that found nothing.
    if (found) found->Release();
    // Name and sizes are stored before the file is attached, so they come without sum notices.
    // Attaching then adds both size halves and the file count at once, and the attached notice
    // closes the sequence.
    EXPECT_EQ(Ids(sink->events),
              (std::vector<uint32_t>{PROP_NAME, PROP_SIZE_LO, PROP_SIZE_HI, PROP_SUM_BYTES_LO,
                                     PROP_SUM_BYTES_HI, PROP_SUM_FILES, PROP_ATTACHED}));
}
