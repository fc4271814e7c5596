/*
 * Exercises the incoming folder against real files in a temporary directory, with a manual clock
 * and a manager whose download states a test can set. The facts about a partial download travel in
 * its file name, built from plain name, hash and size, so a test stages a situation by writing a
 * file under such a name and choosing its length. Scans then list the file or move it to its final
 * name, and restores turn it into a download in the manager. The checks compare names, bytes,
 * settings and counters afterwards. The later tests also cover the retry list saved in the
 * settings and the helpers that pick free names and compare similar ones.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TransferFakes.h"
#include "core/Globals.h"
#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "platform/Clock.h"
#include "support/NullServices.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "transfers/IncomingFolder.h"
#include "transfers/TransferFakes.h"
#include "transfers/TransferManager.h"

namespace {

using transfertest::StatedManager;

namespace fs = std::filesystem;
using testsupport::TempDir;

// Fills the 16 bytes with consecutive values from the seed, so HashOf(1) is 1 to 16 and HashOf(2)
// is 2 to 17. Different seeds therefore differ in every byte, and the cast wraps past 255.
ContentHash HashOf(uint8_t seed) {
    ContentHash hash{};
    for (int i = 0; i < 16; ++i) hash.bytes[i] = static_cast<uint8_t>(seed + i);
    return hash;
}

// Value-initialised, so all its bytes are equal; HashOf can never return it, because neighbouring
// bytes there always differ.
const ContentHash kNoHash{};

// Counts the scans and the rescan requests; both still do their work.
class CountingFolder : public CIncomingFolder {
  public:
    // Overriding the virtual method also counts the scans that Tick starts from inside the base
    // class, not just the direct calls of a test.
    void ScanIncompleteFiles() override {
        ++scans;
        CIncomingFolder::ScanIncompleteFiles();
    }
    void RequestLibraryRescan() override {
        ++rescans;
        CIncomingFolder::RequestLibraryRescan();
    }
    int scans = 0;
    int rescans = 0;
};

// Stands in for the delivery to the windows and only counts the redraw requests, so a test can
// tell that a scan announced its result.
class RedrawCounter : public NullMasterDelivery {
  public:
    void RedrawSearchAndBrowseWnds() override { ++redraws; }
    int redraws = 0;
};

// Holds a private folder and the services around it for one test. Tests that loop over cases build
// a new one per case, so that files, counters and downloads start empty.
struct IncomingFixture {
    IncomingFixture() : folderPath(temp.Path() + "/in") {
        // The program directory is a global that outlives the fixture; it is kept here so that the
        // destructor can put it back for the tests that follow.
        savedProgramDir = g_programDir;
        g_programDir = temp.Path() + "/";
        language.LoadDefaults();
        // The directory and the setting must both be in place before ReloadPath, which takes the
        // folder's path from IncomingFilePath.
        fs::create_directory(folderPath);
        settings.SetString("IncomingFilePath", folderPath);
        folder.ReloadPath();
    }
    ~IncomingFixture() { g_programDir = savedProgramDir; }

    // The path of the incomplete file of plain name in the folder.
    std::string Incomplete(const std::string& plain, const ContentHash& hash, uint64_t size) const {
        // The bitrate 128, sample rate 44100 and duration 180 come back from a scan of an mp3
        // name. Tests that check these fields rely on the values here.
        return MakeIncompleteName(folderPath + "/" + plain, hash, size, 0, 128, 44100, 180);
    }
    // Returns the path it was given, so that a call can wrap Incomplete and yield the name of the
    // file just written.
    std::string Write(const std::string& path, uint64_t length, char fill = 'x') const {
        TempDir::WriteFile(path, std::string(length, fill));
        return path;
    }
    std::string In(const std::string& name) const { return folderPath + "/" + name; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folderPath))
            names.push_back(entry.path().filename().string());
        // A directory iterator promises no order, so two listings can only be compared once
        // sorted.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay ahead of folderPath, whose initialiser calls temp.Path(); members are built in
    // declaration order.
    TempDir temp;
    std::string folderPath;
    std::string savedProgramDir;
    platform::ManualClock clock;
    CSettingsStore settings;
    CLanguageTable language;
    RedrawCounter delivery;
    StatedManager manager;
    CountingFolder folder;
    // Takes pointers to the members above and so stands last: it is built after them and destroyed
    // before them, and never holds a pointer to a member that is already gone.
    ServicesFixture scope{{.settings = &settings,
                           .language = &language,
                           .masterDelivery = &delivery,
                           .transferManager = &manager,
                           .incomingFolder = &folder}};
};

// The number goes before the last dot, or at the end when there is none, and counts up from 1 to
// the first free name. The files already present hold 7 bytes of 'p' and the download 5000 of 'n',
// so a replaced file would show in its contents.
TEST(IncomingFolder, CompleteFilesTakeTheirFinalNameAndNeverReplaceAnother) {
    struct Case {
        const char* plain;
        std::vector<std::string> present;  // files already in the folder, with their own bytes
        const char* expected;
    } cases[] = {
        {"song.mp3", {}, "song.mp3"},
        {"song.mp3", {"song.mp3"}, "song(1).mp3"},
        {"song.mp3", {"song.mp3", "song(1).mp3"}, "song(2).mp3"},
        {"notes", {"notes"}, "notes(1)"},
        {"a.b.txt", {"a.b.txt"}, "a.b(1).txt"},
    };
    for (const Case& c : cases) {
        IncomingFixture f;
        for (const std::string& name : c.present) f.Write(f.In(name), 7, 'p');
        const std::string incomplete = f.Incomplete(c.plain, HashOf(1), 5000);
        // The length equals the size given in the name, which is what makes the scan treat the
        // download as complete.
        f.Write(incomplete, 5000, 'n');

        f.folder.ScanIncompleteFiles();

        EXPECT_FALSE(fs::exists(incomplete)) << c.plain;
        EXPECT_EQ(TempDir::ReadFile(f.In(c.expected)), std::string(5000, 'n')) << c.plain;
        for (const std::string& name : c.present)
            EXPECT_EQ(TempDir::ReadFile(f.In(name)), std::string(7, 'p')) << name;
        // The old path still leads to the new one after the move, so a holder of the incomplete
        // name can find the finished file.
        EXPECT_EQ(f.folder.FinalPathOf(incomplete), f.In(c.expected));
        EXPECT_TRUE(f.folder.IncompleteFiles().empty());
        EXPECT_EQ(f.folder.rescans, 1) << c.plain;
    }
}

// A check that follows links reports a dangling link as absent, and a rename onto it would then
// silently replace the link. The name must count as taken because the link itself exists.
TEST(IncomingFolder, ALinkInTheWayIsNotReplacedEitherEvenWhenItLeadsNowhere) {
    IncomingFixture f;
    ASSERT_EQ(symlink("/nonexistent/target", f.In("song.mp3").c_str()), 0);
    const std::string incomplete = f.Incomplete("song.mp3", HashOf(1), 10);
    // Twelve bytes under a name that says 10: a file longer than its stated size also counts as
    // complete.
    f.Write(incomplete, 12);

    f.folder.ScanIncompleteFiles();

    EXPECT_TRUE(fs::is_symlink(f.In("song.mp3")));
    EXPECT_EQ(fs::read_symlink(f.In("song.mp3")), "/nonexistent/target");
    EXPECT_EQ(TempDir::ReadFile(f.In("song(1).mp3")), std::string(12, 'x'));
}

TEST(IncomingFolder, OnlyValidIncompleteRegularFilesAreListedMovedOrRestored) {
    IncomingFixture f;
    const std::string hex39(39, 'a');
    // Names that carry the marker but no usable tail, and one of another kind.
    const std::vector<std::string> damaged = {
        "__INCOMPLETE___song" + hex39 + ".txt",
        "__INCOMPLETE___song" + std::string(40, 'a') + ".mp3",  // mp3 wants 60 digits
        "__INCOMPLETE___song" + std::string(40, 'A') + ".txt",  // capitals are no digits
        "__FRAGMENTS___song" + std::string(40, 'a') + ".txt",
    };
    for (const std::string& name : damaged) f.Write(f.In(name), 100);
    // A valid name given to a folder and to a link: neither is a download.
    const std::string asFolder = f.Incomplete("dir.txt", HashOf(2), 0x10);
    // The name itself is well formed, so only the kind of the directory entry can keep it off the
    // list.
    fs::create_directory(asFolder);
    // The target has exactly the 0x20 bytes that the link's name states. If links were followed,
    // the scan would see a complete file and move it.
    const std::string target = f.Write(f.temp.File("outside"), 0x20);
    const std::string asLink = f.Incomplete("link.txt", HashOf(3), 0x20);
    ASSERT_EQ(symlink(target.c_str(), asLink.c_str()), 0);
    const std::vector<std::string> before = f.Names();

    f.folder.ScanIncompleteFiles();
    f.folder.ReloadIncompleteDownloads(false);

    EXPECT_EQ(f.Names(), before);
    EXPECT_TRUE(f.folder.IncompleteFiles().empty());
    EXPECT_TRUE(f.manager.Downloads().empty());
    std::vector<ResumeCandidate> candidates;
    // Hash, size and plain name all agree with the directory made above, so a candidate here would
    // mean that the lookup ignored the kind of entry.
    f.folder.FindResumeCandidates(HashOf(2), "C:\\dir.txt", 0x10, candidates);
    EXPECT_TRUE(candidates.empty());
}

// Size is the full length taken from the name, 3000000, while length is what lies on disk now,
// 1000. Mixing the two up would make partial files look complete.
TEST(IncomingFolder, TheListHoldsWhatTheNameSaysAndTheCurrentLength) {
    IncomingFixture f;
    const std::string a = f.Write(f.Incomplete("a.mp3", HashOf(4), 3000000), 1000);
    f.folder.ScanIncompleteFiles();
    ASSERT_EQ(f.folder.IncompleteFiles().size(), 1u);
    const IncompleteFileEntry& entry = f.folder.IncompleteFiles()[0];
    EXPECT_EQ(entry.filePath, a);
    EXPECT_EQ(entry.plainPath, f.In("a.mp3"));
    EXPECT_EQ(std::memcmp(entry.hash.bytes, HashOf(4).bytes, 16), 0);
    EXPECT_EQ(entry.size, 3000000u);
    EXPECT_EQ(entry.length, 1000u);
    EXPECT_EQ(entry.bitrate, 128u);
    EXPECT_EQ(entry.sampleRate, 44100u);
    EXPECT_EQ(entry.duration, 180u);
    EXPECT_EQ(f.delivery.redraws, 1);
}

// Growth is judged against the length seen by the previous scan. The lengths run 10, 10, 20, 100:
// the first sighting and the unchanged file ask for nothing, while 20 asks once.
TEST(IncomingFolder, GrowthAndCompletionAskForARescanButAQuietScanDoesNot) {
    IncomingFixture f;
    const std::string growing = f.Incomplete("g.txt", HashOf(5), 100);
    f.Write(growing, 10);
    f.folder.ScanIncompleteFiles();
    EXPECT_EQ(f.folder.rescans, 0);  // first seen, not grown

    f.folder.ScanIncompleteFiles();
    EXPECT_EQ(f.folder.rescans, 0);

    f.Write(growing, 20);
    f.folder.ScanIncompleteFiles();
    EXPECT_EQ(f.folder.rescans, 1);

    // This step both grows the file from 20 to 100 and completes it, yet it adds only one request,
    // taking the count from 1 to 2.
    f.Write(growing, 100);
    f.folder.ScanIncompleteFiles();
    EXPECT_EQ(f.folder.rescans, 2);
    EXPECT_TRUE(fs::exists(f.In("g.txt")));
}

// The two intervals run separately, and each must be exceeded, not just reached. The folder stays
// empty, so no scan asks for a rescan by itself and the rescan count shows Tick's own requests
// alone.
TEST(IncomingFolder, TickScansAtOnceThenEveryMinuteAndAsksForARescanEvery560Seconds) {
    IncomingFixture f;
    f.folder.Tick();
    EXPECT_EQ(f.folder.scans, 1);
    EXPECT_EQ(f.folder.rescans, 1);

    struct Step {
        uint64_t advanceMs;
        int scans;
        int rescans;
    } steps[] = {
        {60000, 1, 1},   // 60 s: not more than a minute yet
        {1, 2, 1},       // 60.001 s
        {60000, 2, 1},   // 120.001 s
        {1, 3, 1},       // 120.002 s
        {439998, 4, 1},  // 560 s
        {1, 4, 2},       // 560.001 s
        {560000, 5, 2},  // a request 560 s after the last one is not due yet
        {1, 5, 3},
    };
    // Advances add up on one fixture. At 560 s the last scan was at 120.002 s, so a scan is due; 1
    // ms later the rescan follows, but the scan count stays at 4.
    for (const Step& s : steps) {
        f.clock.Advance(s.advanceMs);
        f.folder.Tick();
        EXPECT_EQ(f.folder.scans, s.scans) << s.advanceMs;
        EXPECT_EQ(f.folder.rescans, s.rescans) << s.advanceMs;
    }
}

TEST(IncomingFolder, NothingIsScannedWhileTheProgramCloses) {
    IncomingFixture f;
    // The file has its full 10 bytes, so a scan would move it if the closing flag did not stop it.
    const std::string complete = f.Write(f.Incomplete("c.txt", HashOf(6), 10), 10);
    g_appClosing = true;
    f.folder.ScanIncompleteFiles();
    // Cleared before the check, since the flag is global and would otherwise stop the scans of
    // later tests.
    g_appClosing = false;
    EXPECT_TRUE(fs::exists(complete));
}

// The list has slots 00 to 49, and the test fills the first, the last and some between, leaving
// gaps. A slot without AutoFS and AutoEQ values gets 15 and 10, as listed1 and listed3 show;
// listed2 brings its own 30 and 20.
TEST(IncomingFolder, StartUpRestoresExactlyTheListedDownloads) {
    IncomingFixture f;
    const std::string listed1 = f.Write(f.Incomplete("one.txt", HashOf(10), 500000), 1000);
    const std::string listed2 = f.Write(f.Incomplete("two.txt", HashOf(20), 600000), 2000);
    const std::string listed3 = f.Write(f.Incomplete("three.txt", HashOf(30), 700000), 3000);
    const std::string unlisted1 = f.Write(f.Incomplete("four.txt", HashOf(40), 800000), 4000);
    const std::string unlisted2 = f.Write(f.Incomplete("five.txt", HashOf(50), 900000), 5000);
    // Listed, but without a content hash it only comes back through "Load Incomplete".
    const std::string noHash = f.Write(f.Incomplete("six.txt", kNoHash, 900000), 10);
    f.settings.SetString("AutoRetryDLLocalPath00", listed1);
    f.settings.SetString("AutoRetryDLLocalPath07", listed2);
    f.settings.SetInt("AutoRetryDLLocalPath07AutoFS", 30);
    f.settings.SetInt("AutoRetryDLLocalPath07AutoEQ", 20);
    f.settings.SetString("AutoRetryDLLocalPath49", listed3);
    f.settings.SetString("AutoRetryDLLocalPath12", noHash);
    // Another spelling of a listed path names another file.
    std::string otherCase = unlisted1;
    otherCase.replace(otherCase.find("four"), 4, "FOUR");
    f.settings.SetString("AutoRetryDLLocalPath13", otherCase);
    // Slot 50 is past the list.
    f.settings.SetString("AutoRetryDLLocalPath50", unlisted2);

    f.folder.ReloadIncompleteDownloads(true);

    std::map<std::string, const CDownload*> byPath;
    for (const CDownload* d : f.manager.Downloads()) byPath[d->LocalPath()] = d;
    ASSERT_EQ(byPath.size(), 3u);
    // Checked before the lookups below, because operator[] on a missing path would insert a null
    // pointer that the next line would dereference.
    ASSERT_TRUE(byPath.count(listed1) && byPath.count(listed2) && byPath.count(listed3));
    EXPECT_EQ(byPath[listed1]->AutoFindSources(), 15u);
    EXPECT_EQ(byPath[listed1]->AutoEnterQueue(), 10u);
    EXPECT_EQ(byPath[listed2]->AutoFindSources(), 30u);
    EXPECT_EQ(byPath[listed2]->AutoEnterQueue(), 20u);
    EXPECT_EQ(byPath[listed3]->AutoFindSources(), 15u);
    EXPECT_EQ(byPath[listed3]->BytesDone(), 3000u);
    EXPECT_EQ(byPath[listed3]->Size(), 700000u);

    // Again: nothing is restored twice.
    f.folder.ReloadIncompleteDownloads(true);
    EXPECT_EQ(f.manager.Downloads().size(), 3u);

    // "Load Incomplete" brings back the rest, without automatic searches.
    f.folder.ReloadIncompleteDownloads(false);
    // The three listed downloads stay and are not doubled; four.txt, five.txt and the file without
    // a hash join them, making 6.
    EXPECT_EQ(f.manager.Downloads().size(), 6u);
    for (const CDownload* d : f.manager.Downloads()) {
        if (d->LocalPath() == unlisted1 || d->LocalPath() == unlisted2 ||
            d->LocalPath() == noHash) {
            EXPECT_EQ(d->AutoFindSources(), 0u) << d->LocalPath();
        }
    }
}

TEST(IncomingFolder, ARestoredDownloadCountsThePresentFileAndOpensNothing) {
    IncomingFixture f;
    const std::string path = f.Write(f.Incomplete("big.txt", HashOf(7), 3000000), 1000000);
    // Kept to show that restoring leaves the file alone: a write would change the time even if the
    // length stayed the same.
    const auto writtenAt = fs::last_write_time(path);
    f.folder.ScanIncompleteFiles();
    ASSERT_EQ(f.folder.IncompleteFiles().size(), 1u);

    CDownload* d = f.manager.RestoreDownload(f.folder.IncompleteFiles()[0], 15, 10);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->BytesDone(), 1000000u);
    EXPECT_EQ(d->ExistingSize(), 1000000u);
    // What is present is taken as one unbroken run from the start, so a single range remains, from
    // the current length 1000000 to the full size 3000000.
    EXPECT_EQ(d->Store().Missing(), (std::vector<MissingRange>{{1000000, 3000000}}));
    EXPECT_FALSE(d->Store().IsFileOpen());
    EXPECT_TRUE(d->Sources().empty());
    EXPECT_FALSE(d->IsLocallyQueued());
    EXPECT_FALSE(d->IsSingleStream());
    EXPECT_EQ(d->NamePart(), GetPathFileName(path));
    EXPECT_EQ(fs::file_size(path), 1000000u);
    EXPECT_EQ(fs::last_write_time(path), writtenAt);

    // Restored ones go in front of all others; the same path is never restored twice.
    IncompleteFileEntry other = f.folder.IncompleteFiles()[0];
    // Only the path changes, while the hash and size stay equal. The restore still succeeds, so
    // duplicates are recognised by path and not by content, and a null return marks one.
    other.filePath = f.In("other");
    CDownload* second = f.manager.RestoreDownload(other, 0, 0);
    ASSERT_EQ(f.manager.Downloads().size(), 2u);
    EXPECT_EQ(f.manager.Downloads()[0], second);
    EXPECT_EQ(f.manager.RestoreDownload(f.folder.IncompleteFiles()[0], 0, 0), nullptr);
}

// For the source search, 0 means off and stays 0, while other values are held to 10 to 120: 1
// becomes 10 and 121 becomes 120. The queue value is only capped at 100, so 5 stays 5. Without a
// hash the search is forced to 0 and the download becomes single stream.
TEST(IncomingFolder, RestoreHoldsAutomaticSearchValuesToTheirRange) {
    struct Case {
        bool hashed;
        uint32_t autoFind, autoQueue;
        uint32_t expectFind, expectQueue;
        bool singleStream;
    } cases[] = {
        {true, 0, 0, 0, 0, false},      {true, 1, 5, 10, 5, false},
        {true, 9, 100, 10, 100, false}, {true, 15, 101, 15, 100, false},
        {true, 121, 7, 120, 7, false},  {false, 15, 10, 0, 10, true},
    };
    for (const Case& c : cases) {
        IncomingFixture f;
        IncompleteFileEntry file;
        file.filePath = f.In("x");
        file.hash = c.hashed ? HashOf(8) : kNoHash;
        file.size = 100000;
        file.length = 50;
        CDownload* d = f.manager.RestoreDownload(file, c.autoFind, c.autoQueue);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->AutoFindSources(), c.expectFind) << c.autoFind;
        EXPECT_EQ(d->AutoEnterQueue(), c.expectQueue) << c.autoQueue;
        EXPECT_EQ(d->IsSingleStream(), c.singleStream);
    }
}

// The first search does not wait for the download's own interval: 10, 15 and 120 all fall due at
// the same moment. Exactly 40000 ms after the restore it is 0 ms overdue, and one millisecond
// later it is 1.
TEST(IncomingFolder, ARestoredDownloadIsDueForItsFirstSearch40SecondsLater) {
    for (uint32_t autoFind : {10u, 15u, 120u}) {
        IncomingFixture f;
        IncompleteFileEntry file;
        file.filePath = f.In("x");
        file.hash = HashOf(9);
        file.size = 100000;
        CDownload* d = f.manager.RestoreDownload(file, autoFind, 10);
        f.clock.Advance(40000);
        EXPECT_EQ(d->FindSourcesOverdue(), 0u) << autoFind;
        f.clock.Advance(1);
        EXPECT_EQ(d->FindSourcesOverdue(), 1u) << autoFind;
    }
}

// Restored downloads (no file opened) in array order.
std::vector<CDownload*> RestoreMany(IncomingFixture& f, int count, uint32_t autoFind,
                                    const ContentHash& hash, uint64_t length = 10) {
    std::vector<CDownload*> made;
    for (int i = 0; i < count; ++i) {
        IncompleteFileEntry file;
        // Numbered by the manager's present count, so repeated calls on one fixture keep getting
        // new paths. A repeated path would make RestoreDownload return null.
        file.filePath = f.In("file" + std::to_string(f.manager.Downloads().size()));
        file.hash = hash;
        file.size = 100000;
        file.length = length;
        // The manager puts restored downloads in front, so inserting at the front here keeps the
        // same order: made[0] is the one restored last.
        made.insert(made.begin(), f.manager.RestoreDownload(file, autoFind, 10));
    }
    return made;
}

// The newest downloads stand first, so the groups appear in reverse order of the calls below. Of
// the 60 that qualify, the 30 with value 20 fill slots 0 to 29, and 20 of the 30 with value 15
// fill slots 30 to 49.
TEST(IncomingFolder, TheRetryListHoldsTheFirstFiftyQualifyingDownloadsInArrayOrder) {
    IncomingFixture f;
    f.settings.SetString("AutoRetryDLLocalPath49", "/stale");
    f.settings.SetInt("AutoRetryDLLocalPath49AutoFS", 77);
    // Kinds that never enter the list, behind and among the qualifying ones.
    RestoreMany(f, 2, 0, HashOf(1));           // no automatic search
    RestoreMany(f, 2, 15, kNoHash);            // single stream
    // The length equals the size of 100000 that RestoreMany sets, so nothing is left to fetch and
    // no retry is wanted.
    RestoreMany(f, 2, 15, HashOf(1), 100000);  // complete
    RestoreMany(f, 30, 15, HashOf(1));
    RestoreMany(f, 1, 0, HashOf(1));
    RestoreMany(f, 30, 20, HashOf(2));

    f.manager.SaveRetryList();

    std::vector<std::string> expected;
    for (const CDownload* d : f.manager.Downloads()) {
        // Repeats the list's entry rule independently of SaveRetryList: a search value, more than
        // a single stream, and bytes still to come.
        if (d->AutoFindSources() != 0 && !d->IsSingleStream() && d->BytesDone() < d->Size())
            expected.push_back(d->LocalPath());
    }
    ASSERT_EQ(expected.size(), 60u);
    for (int n = 0; n < 50; ++n) {
        const std::string part = RetrySlotPart(n);
        const std::string key = "AutoRetryDLLocalPath" + part;
        const char* path = f.settings.GetString(key, nullptr);
        ASSERT_NE(path, nullptr) << key;
        EXPECT_EQ(path, expected[n]) << key;
        EXPECT_EQ(f.settings.GetInt(key + "AutoFS", 0), n < 30 ? 20 : 15) << key;
        EXPECT_EQ(f.settings.GetInt(key + "AutoEQ", 0), 10) << key;
    }
    EXPECT_EQ(f.settings.GetString("AutoRetryDLLocalPath50", nullptr), nullptr);
}

// One download fills slot 00, so the path in slot 03 has to go, or the next start would restore a
// download that is no longer wanted. The 77 beside it is left untouched.
TEST(IncomingFolder, ARetryListWithFewerDownloadsDropsTheOldPathsButKeepsTheirValues) {
    IncomingFixture f;
    f.settings.SetString("AutoRetryDLLocalPath03", "/stale");
    f.settings.SetInt("AutoRetryDLLocalPath03AutoFS", 77);
    RestoreMany(f, 1, 15, HashOf(1));
    f.manager.SaveRetryList();
    EXPECT_NE(f.settings.GetString("AutoRetryDLLocalPath00", nullptr), nullptr);
    EXPECT_EQ(f.settings.GetString("AutoRetryDLLocalPath03", nullptr), nullptr);
    EXPECT_EQ(f.settings.GetInt("AutoRetryDLLocalPath03AutoFS", 0), 77);
}

TEST(IncomingFolder, SavingTheRetryListStartsTheMostOverdueSearchOncePerMinute) {
    IncomingFixture f;
    // Allows two downloads at once, which the busy-slot check near the end depends on; the manager
    // takes up the limit through LoadQueueLimits.
    f.settings.SetInt("TransferQueue_DownloadTotal", 2);
    f.manager.LoadQueueLimits();
    f.clock.Advance(60000);  // the manager starts no search in its first minute
    // The earlier restore is the more overdue, though it stands behind the later one.
    std::vector<CDownload*> longer = RestoreMany(f, 1, 10, HashOf(1));
    f.clock.Advance(5000);
    std::vector<CDownload*> shorter = RestoreMany(f, 1, 30, HashOf(2));
    ASSERT_EQ(f.manager.Downloads()[0], shorter[0]);
    // The clock now stands at 110 s. The first restore at 60 s was due at 100 s and is 10 s
    // overdue; the second, at 65 s, was due at 105 s and is 5 s overdue.
    f.clock.Advance(45000);
    ASSERT_EQ(longer[0]->FindSourcesOverdue(), 10000u);
    ASSERT_EQ(shorter[0]->FindSourcesOverdue(), 5000u);
    // Saving also starts a search, and an overdue time back at 0 is how the test sees which
    // download was chosen.
    f.manager.SaveRetryList();
    EXPECT_EQ(longer[0]->FindSourcesOverdue(), 0u);
    EXPECT_EQ(shorter[0]->FindSourcesOverdue(), 5000u);
    CDownload* next = shorter[0];

    // Within the minute nothing more starts.
    f.clock.Advance(59999);
    f.manager.SaveRetryList();
    EXPECT_GT(next->FindSourcesOverdue(), 0u);
    f.clock.Advance(1);
    // With every download slot busy nothing starts either.
    RestoreMany(f, 2, 0, HashOf(3));
    f.manager.states[f.manager.Downloads()[0]] = CDownload::kTransferring;
    f.manager.states[f.manager.Downloads()[1]] = CDownload::kInProgress;
    f.manager.SaveRetryList();
    EXPECT_GT(next->FindSourcesOverdue(), 0u);
    // Frees one of the two slots. The minute has already passed, so the waiting search starts at
    // the next save.
    f.manager.states[f.manager.Downloads()[1]] = CDownload::kWaiting;
    f.manager.SaveRetryList();
    EXPECT_EQ(next->FindSourcesOverdue(), 0u);
}

// MakeUniqueFileName changes the path in place and also returns true when the name was free
// already. An extension of up to 98 characters keeps its place after the number; with 99 the tail
// no longer counts as an extension and the number goes to the very end.
TEST(IncomingFolder, UniqueFileNames) {
    TempDir temp;
    const std::string dir = temp.Path() + "/";
    const std::string longExtension = "x." + std::string(99, 'e');
    const std::string shortExtension = "x." + std::string(98, 'e');
    struct Case {
        std::string name;
        std::vector<std::string> present;
        std::string expected;
    } cases[] = {
        {"song.mp3", {}, "song.mp3"},
        {"song.mp3", {"song.mp3", "song(1).mp3"}, "song(2).mp3"},
        {"song", {"song"}, "song(1)"},
        {"song.", {"song."}, "song(1)."},
        {shortExtension, {shortExtension}, "x(1)." + std::string(98, 'e')},
        {longExtension, {longExtension}, longExtension + "(1)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir + "d");
        fs::create_directory(dir + "d");
        for (const std::string& name : c.present) TempDir::WriteFile(dir + "d/" + name, "");
        std::string path = dir + "d/" + c.name;
        EXPECT_TRUE(MakeUniqueFileName(path)) << c.name;
        EXPECT_EQ(path, dir + "d/" + c.expected) << c.name;
    }
    // A '.' in a folder name is no extension.
    fs::create_directory(dir + "f.d");
    // The only dot lies in the folder's name. Searching the whole path for it would put the number
    // into the folder part, giving f(1).d/name.
    TempDir::WriteFile(dir + "f.d/name", "");
    std::string path = dir + "f.d/name";
    EXPECT_TRUE(MakeUniqueFileName(path));
    EXPECT_EQ(path, dir + "f.d/name(1)");
}

TEST(IncomingFolder, WhenAllNumbersAreTakenTheCompleteFileStaysWhereItIs) {
    IncomingFixture f;
    f.Write(f.In("s.txt"), 0);
    // Takes the numbers 1 to 999, the whole range tried, so no free name remains. The call then
    // returns false and leaves the path as it was.
    for (int n = 1; n <= 999; ++n) f.Write(f.In("s(" + std::to_string(n) + ").txt"), 0);
    std::string path = f.In("s.txt");
    EXPECT_FALSE(MakeUniqueFileName(path));
    EXPECT_EQ(path, f.In("s.txt"));

    const std::string incomplete = f.Write(f.Incomplete("s.txt", HashOf(1), 5), 5);
    // A complete file that finds no free name is not lost: it keeps its incomplete name, has no
    // final path, and no rescan is asked for.
    f.folder.ScanIncompleteFiles();
    EXPECT_TRUE(fs::exists(incomplete));
    EXPECT_EQ(f.folder.FinalPathOf(incomplete), "");
    EXPECT_EQ(f.folder.rescans, 0);
}

// Names are reduced to their lower-case letters without the extension, and one must contain the
// other, in either direction. The remote folders count too, so C:\mp3\Band - Song gives
// cmpbandsong. The longer bandsonglive is neither inside that nor around it. The flag decides
// whether names equal apart from case count as similar.
TEST(IncomingFolder, SimilarNames) {
    struct Case {
        const char* remote;
        const char* plain;
        bool identicalMatches;
        bool similar;
    } cases[] = {
        {"C:\\mp3\\Band - Song.mp3", "Band Song.mp3", false, true},  // cmpbandsong has bandsong
        {"C:\\mp3\\Band - Song.mp3", "Band-Song (live).mp3", false, false},
        {"Band - Song.mp3", "Band - Song.mp3", false, false},  // the same file is not offered
        {"Band - Song.mp3", "band - song.MP3", true, true},
        {"Band - Song.mp3", "Band Song.ogg", false, false},  // another extension
        {"a-b-c.txt", "abc.txt", false, false},              // fewer than 4 letters
        {"abcd.txt", "xabcdx.txt", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SimilarFileNames(c.remote, c.plain, c.identicalMatches), c.similar)
            << c.remote << " / " << c.plain;
}

TEST(IncomingFolder, ResumeCandidatesAreTheIncompleteFilesOfTheSameContent) {
    IncomingFixture f;
    const std::string hashed = f.Write(f.Incomplete("a.txt", HashOf(1), 5000000), 1234);
    f.Write(f.Incomplete("b.txt", HashOf(2), 5000000), 10);  // other hash
    f.Write(f.Incomplete("c.txt", HashOf(1), 4000000), 10);  // other size
    std::string damaged = f.Incomplete("d.txt", HashOf(1), 5000000);
    // The name ends in .txt, so the fifth character from the end is the last digit. A G is no hex
    // digit, which makes the tail unreadable although the hash and size before it would fit.
    damaged[damaged.size() - 5] = 'G';  // the tail's last digit
    f.Write(damaged, 10);
    const std::string noHash = f.Write(f.Incomplete("Band Song.mp3", kNoHash, 5000000), 77);
    f.Write(f.Incomplete("Band-Song (live).mp3", kNoHash, 5000000), 10);

    std::vector<ResumeCandidate> list;
    // No scan has run in this test, so the lookup must find the files without a list built
    // beforehand.
    f.folder.FindResumeCandidates(HashOf(1), "C:\\x\\a.txt", 5000000, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, hashed);
    EXPECT_EQ(list[0].bytes, 1234u);
    EXPECT_EQ(list[0].type, '0');
    EXPECT_EQ(list[0].label, "Incomplete file (1234 bytes)");

    list.clear();
    // Without a hash, an equal size and a similar name decide. Both mp3 files have the size, but
    // only Band Song has a similar name.
    f.folder.FindResumeCandidates(kNoHash, "C:\\mp3\\Band - Song.mp3", 5000000, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, noHash);

    // A file a running download writes is offered as in use.
    IncompleteFileEntry running;
    running.filePath = hashed;
    running.hash = HashOf(1);
    running.size = 5000000;
    // The download is tied to the candidate by its path. The file stays in the results, but type
    // '1' and a fixed label take the place of '0' and the byte count.
    f.manager.states[f.manager.RestoreDownload(running, 0, 0)] = CDownload::kWaiting;
    list.clear();
    f.folder.FindResumeCandidates(HashOf(1), "C:\\x\\a.txt", 5000000, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].type, '1');
    EXPECT_EQ(list[0].label, "File in use by another download");
}

TEST(IncomingFolder, ResultsMatchingAnIncompleteFileAreRecognised) {
    IncomingFixture f;
    f.Write(f.Incomplete("a.txt", HashOf(1), 5000), 1000);
    f.Write(f.Incomplete("Band - Song.mp3", kNoHash, 9000), 100);
    f.folder.ScanIncompleteFiles();
    struct Case {
        ContentHash hash;
        const char* name;
        uint64_t size, available;
        bool matches;
    } cases[] = {
        {HashOf(1), "whatever.txt", 5000, 5000, true},
        {HashOf(1), "whatever.txt", 5000, 1000, false},  // the other has no more than we do
        {HashOf(1), "whatever.txt", 5001, 5001, false},
        {HashOf(2), "a.txt", 5000, 5000, false},
        {kNoHash, "BAND - song.mp3", 9000, 9000, true},  // identical names match here
        {kNoHash, "C:\\mp3\\Band Song.mp3", 9000, 9000, true},
        {kNoHash, "Band - Song.mp3", 9001, 9001, false},
        {kNoHash, "Other.mp3", 9000, 9000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.folder.HasIncompleteFor(c.hash, c.name, c.size, c.available), c.matches)
            << c.name << " " << c.size << " " << c.available;
}

TEST(IncomingFolder, ThePathComesFromTheSettingWithAClosingSlash) {
    IncomingFixture f;
    struct Case {
        const char* stored;
        std::string expected;
    } cases[] = {
        {"/srv/in", "/srv/in/"},
        {"/srv/in/", "/srv/in/"},
        {"/", "/"},
    };
    for (const Case& c : cases) {
        f.settings.SetString("IncomingFilePath", c.stored);
        EXPECT_EQ(f.folder.ReloadPath(), c.expected) << c.stored;
        EXPECT_EQ(f.folder.FolderPath(), c.expected) << c.stored;
        EXPECT_FALSE(f.folder.IsDefaultFolder()) << c.stored;
    }
    // Unset or empty: the music folder, never the working folder; a folder the user never chose.
    const std::string fallback = DefaultIncomingFolder() + "/";
    f.settings.Remove("IncomingFilePath");
    EXPECT_EQ(f.folder.ReloadPath(), fallback);
    EXPECT_TRUE(f.folder.IsDefaultFolder());
    f.settings.SetString("IncomingFilePath", "");
    EXPECT_EQ(f.folder.ReloadPath(), fallback);
    EXPECT_TRUE(f.folder.IsDefaultFolder());
    // The setting is still empty at this point, so a newly built folder starts at the fallback
    // without a call to ReloadPath.
    EXPECT_EQ(CIncomingFolder().FolderPath(), fallback);
    EXPECT_TRUE(CIncomingFolder().IsDefaultFolder());
    // The default folder's own path, stored as the setup wizard stores the folder it showed, is
    // still the default: made when missing, never asked for.
    for (const std::string& stored : {DefaultIncomingFolder(), fallback, fallback + "/"}) {
        f.settings.SetString("IncomingFilePath", stored.c_str());
        f.folder.ReloadPath();
        EXPECT_TRUE(f.folder.IsDefaultFolder()) << stored;
    }
    f.folder.SetFolderPath(DefaultIncomingFolder());
    EXPECT_TRUE(f.folder.IsDefaultFolder());
    // The new path begins with the whole default path, so a comparison by prefix alone would
    // wrongly take it for the default.
    f.folder.SetFolderPath(DefaultIncomingFolder() + "2");
    EXPECT_FALSE(f.folder.IsDefaultFolder());
}

}  // namespace
