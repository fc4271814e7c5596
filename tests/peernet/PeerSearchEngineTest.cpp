// The search engine without its thread: requests wait in the queues until the test handles them,
// so every case is deterministic.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "peernet/PeerSearchEngine.h"
#include "peernet/ProtocolTables.h"
#include "peernet/SearchEngineFixture.h"
#include "platform/Clock.h"

namespace {

using testsupport::DatagramName;
using testsupport::DatagramRoutedId;
using testsupport::HashData;
using testsupport::HashOf;
using testsupport::KeywordData;
using testsupport::RecordingSearchHost;

constexpr uint16_t kOwnerA = 7;
constexpr uint16_t kOwnerB = 8;
constexpr uint16_t kRequester = 30;
constexpr uint32_t kRequesterIp = 0x0A0B0C0D;
constexpr uint16_t kRequesterPort = 6257;

// Defaults describe a file that AddFile accepts, so a test names only the fields it is about.
// Designated initializers must follow the declaration order here, so moving a field breaks the
// callers that name several.
struct FileOptions {
    uint16_t owner = kOwnerA;
    bool firewalled = false;
    uint16_t connectionType = 5;
    uint16_t bitrate = 128;
    uint32_t size = 4'000'000;
    uint32_t available = 4'000'000;
    uint32_t hashSeed = 1;
    bool own = false;
};

struct Requester {
    uint16_t id = kRequester;
    bool firewalled = false;
};

// Holds one engine wired to a recording host that knows two owners. Files go in through Add; Find
// and FindHash queue one request, run it at once and return the file names that were sent. Tests
// that need to look between those steps call the engine directly.
class PeerSearchEngineTest : public ::testing::Test {
  protected:
    PeerSearchEngineTest() {
        host.SetOwner(kOwnerA, 0x01020304, "alice_7", "3 of 3 available");
        host.SetOwner(kOwnerB, 0x05060708, "bob_8", "1 of 2 available");
    }

    // Hands back AddFile's own verdict, so the same helper serves both accepted and refused files.
    // Unless a test sets hashSeed, all files share the hash of seed 1, which lets one hash search
    // hit several of them.
    bool Add(std::string_view path, FileOptions o = {}) {
        IndexedFile f;
        f.ownerId = o.owner;
        f.firewalled = o.firewalled;
        f.connectionType = o.connectionType;
        f.name = path;
        f.hash = HashOf(o.hashSeed);
        f.size = o.size;
        f.available = o.available;
        f.bitrate = o.bitrate;
        f.sampleRate = 44100;
        f.duration = 200;
        f.ownLibrary = o.own;
        return engine.AddFile(f);
    }

    // The names the index answers the texts with, in the order sent.
    std::vector<std::string> Find(std::initializer_list<std::string_view> texts, uint8_t code = 0,
                                  Requester who = {}, uint8_t minClass = 0) {
        std::vector<uint8_t> data = KeywordData(texts, code, minClass);
        // The id is raised before use, so the first search carries 1001 and Answers can compare
        // each datagram with the current value of routedId.
        EXPECT_TRUE(engine.QueueKeywordSearch(who.id, kRequesterIp, kRequesterPort, ++routedId,
                                              who.firewalled, data.data(), data.size()));
        return Answers();
    }
    std::vector<std::string> FindHash(const ContentHash& hash, uint8_t code = 0,
                                      Requester who = {}) {
        std::vector<uint8_t> data = HashData(hash, code);
        // Unlike the keyword call, no length is passed for the hash data.
        EXPECT_TRUE(engine.QueueHashSearch(who.id, kRequesterIp, kRequesterPort, ++routedId,
                                           who.firewalled, data.data()));
        return Answers();
    }
    // Carries the queued requests through to the host and checks the address, priority and routed
    // id of each datagram on the way. Since it compares with the latest routedId, an answer left
    // over from an earlier search fails here instead of mixing with the new names.
    std::vector<std::string> Answers() {
        engine.RunPendingForTest();
        // Running a request only records its matches; without this flush the host would have
        // received nothing yet.
        engine.FlushResults();
        std::vector<std::string> names;
        for (const auto& d : host.sent) {
            EXPECT_EQ(d.priority, CPeerSearchEngine::kResultPriority);
            EXPECT_EQ(d.ip, kRequesterIp);
            EXPECT_EQ(d.port, kRequesterPort);
            EXPECT_EQ(DatagramRoutedId(d.bytes), routedId);
            names.push_back(DatagramName(d.bytes));
        }
        // Emptied so that the next search starts from nothing; tests that read host.sent
        // themselves must not go through this helper first.
        host.sent.clear();
        return names;
    }

    // The clock and the host are declared before the engine, so they exist when it is constructed
    // and are destroyed after it. The engine is built on the host, so keep this order.
    platform::ManualClock clock;
    RecordingSearchHost host;
    CPeerSearchEngine engine{host, false};
    uint32_t routedId = 1000;
};

// --- Keyword matching ---

struct MatchCase {
    // Each entry becomes a separate NUL-terminated text of one request, which differs from several
    // terms inside one text: those must follow each other in the name.
    std::vector<std::string> texts;
    std::string path;
    bool matches;
};

TEST_F(PeerSearchEngineTest, KeywordMatchingTable) {
    // Made a std::string so that the rows can append to it with +.
    const std::string noMatch = kNoMatchQuery;
    // In "glove lovely (love).mp3" the first hit follows a letter and the second is followed by
    // two letters, so both are passed over; the third stands between brackets and counts. For
    // "love -live" against "live love.mp3" the exclusion is looked for only after "love", so the
    // earlier "live" does no harm. The "\x82" escapes end where they do because neither L nor a
    // blank is a hex digit; a letter from a to f there would be taken into the escape.
    const MatchCase cases[] = {
        // Whole words, one trailing letter or digit allowed.
        {{"love"}, "love song.mp3", true},
        {{"love"}, "LOVES.mp3", true},
        {{"love"}, "glove.mp3", false},
        {{"love"}, "lovely.mp3", false},
        {{"love"}, "love2.mp3", true},
        {{"love"}, "love22.mp3", false},
        {{"love"}, "glove lovely (love).mp3", true},  // the later hit that is a word counts
        {{"LoVe"}, "love.mp3", true},
        // Loose terms drop both word tests.
        {{"~love"}, "love song.mp3", true},
        {{"~love"}, "loves.mp3", true},
        {{"~love"}, "glove.mp3", true},
        {{"~love"}, "lovely.mp3", true},
        // Exclusions, alone and beside a term; an exclusion is looked for from where the
        // previous term ended.
        {{"love -live"}, "love live.mp3", false},
        {{"love -live"}, "love song.mp3", true},
        {{"love -live"}, "live love.mp3", true},
        {{"-live love"}, "live love.mp3", false},
        {{"-demo"}, "song.mp3", true},
        {{"-demo"}, "song demo.mp3", false},
        {{"-demo"}, "song demos.mp3", false},
        {{"-demo"}, "song demolition.mp3", true},
        // Stop words and one-letter terms make no search; a stop word beside a real term is
        // matched like any other.
        {{"the"}, "the.mp3", false},
        {{"mp3 a b"}, "a b mp3.mp3", false},
        {{"the", "music"}, "the music.mp3", false},
        {{"the beatles"}, "The Beatles - Help.mp3", true},
        {{"the beatles"}, "Beatles - Help.mp3", false},
        // Phrases keep their blanks.
        {{"\"love song\""}, "my love song.mp3", true},
        {{"\"love song\""}, "love  song.mp3", false},
        {{"\"love song\""}, "song love.mp3", false},
        {{"\"love song\""}, "love big song.mp3", false},
        {{"love song"}, "love big song.mp3", true},
        // The terms of one text in order; separate texts each from the start.
        {{"song love"}, "love song.mp3", false},
        {{"song", "love"}, "love song.mp3", true},
        {{"love love"}, "love song.mp3", false},
        {{"love love"}, "love me love.mp3", true},
        // Folder names are part of the name, the extension is not.
        {{"beatles help"}, "Music\\Beatles\\Help.mp3", true},
        {{"wav"}, "song.wav", false},
        {{"wav"}, "wav song.mp3", true},
        // The text that matches nothing.
        {{noMatch}, noMatch + ".mp3", false},
        {{noMatch + " song"}, noMatch + " song.mp3", false},
        // After a byte of 0x80 or more the next byte keeps its case; such a term is loose.
        {{"love"}, "\x82Love.mp3", false},
        {{"love"}, "\x82 Love.mp3", true},
        {{"\x82Love"}, "ab\x82Lovely.mp3", true},
    };
    for (const MatchCase& c : cases) {
        // Each row gets its own host and engine, so the index holds exactly one file and no match
        // can come from another row.
        RecordingSearchHost rowHost;
        rowHost.SetOwner(kOwnerA, 1, "alice_7", "available");
        CPeerSearchEngine rowEngine(rowHost, false);
        IndexedFile f;
        f.ownerId = kOwnerA;
        f.name = c.path;
        // Both must be above zero, or AddFile would refuse the file.
        f.size = f.available = 100;
        ASSERT_TRUE(rowEngine.AddFile(f));
        // The request is laid out by hand: two leading bytes, here zero, then each text followed
        // by its NUL. With no text after the two bytes, or a missing last NUL, the engine would
        // drop the request.
        std::vector<uint8_t> data{0, 0};
        for (const std::string& t : c.texts) {
            data.insert(data.end(), t.begin(), t.end());
            data.push_back(0);
        }
        ASSERT_TRUE(
            rowEngine.QueueKeywordSearch(kRequester, 1, 2, 3, false, data.data(), data.size()));
        rowEngine.RunPendingForTest();
        rowEngine.FlushResults();
        // Only for the failure message: brackets show where one text ends and the next begins.
        std::string query;
        for (const std::string& t : c.texts) query += "[" + t + "]";
        // With one file in the index a row can send one datagram or none, so the count alone tells
        // whether it matched.
        EXPECT_EQ(rowHost.sent.size(), c.matches ? 1u : 0u) << query << " against " << c.path;
    }
}

struct TypeCase {
    uint8_t code;
    const char* path;
    uint16_t bitrate;
    bool passes;
};

// Runs each row through a keyword search and a hash search, which must agree. Every path contains
// the word "song", so only the type code can decide the outcome.
TEST_F(PeerSearchEngineTest, FileTypeCodesFilterByExtensionAndBitrate) {
    const TypeCase cases[] = {
        {0, "song.wav", 0, true},
        {1, "song.mp3", 128, false},
        {1, "song.ogg", 128, true},
        {1, "song.MP3", 128, false},  // extensions compare lower-cased
        {2, "song.mp3", 128, true},
        {2, "song.ogg", 128, false},
        {21, "song.mp3", 128, true},  // at least 128
        {21, "song.mp3", 112, false},
        {21, "song.ogg", 192, false},
        {35, "song.mp3", 128, true},  // exactly 128
        {35, "song.mp3", 160, false},
        {49, "song.mp3", 112, true},  // at most 128
        {49, "song.mp3", 160, false},
        {58, "song.zip", 0, true},
        {58, "song.r07", 0, true},
        {58, "song.rxx", 0, false},
        {58, "song.r0", 0, false},
        {58, "song.mp3", 0, false},
        {59, "song.ogg", 64, true},
        {62, "song.ogg", 48, true},  // mp3 or ogg, at least 48
        {62, "song.ogg", 40, false},
        {143, "song.ogg", 320, true},  // ogg, at most 320
        {143, "song.mp3", 32, false},
        {144, "song.exe", 0, true},
        {4, "song.jpeg", 0, true},
        {12, "song.aiff", 0, true},
    };
    uint32_t seed = 1;
    for (const TypeCase& c : cases) {
        // Drops the previous row's file; it would also match "song" and could answer in place of
        // this row's file.
        engine.Clear();
        // The seed is raised here and then read again by the hash search below, so that search
        // looks for the very hash this file was given.
        ASSERT_TRUE(Add(c.path, {.bitrate = c.bitrate, .hashSeed = ++seed}));
        const bool keyword = !Find({"song"}, c.code).empty();
        EXPECT_EQ(keyword, c.passes) << "code " << int{c.code} << " " << c.path << " " << c.bitrate;
        // The same filter holds for hash searches.
        const bool hash = !FindHash(HashOf(seed), c.code).empty();
        EXPECT_EQ(hash, c.passes) << "hash, code " << int{c.code} << " " << c.path;
    }
}

TEST_F(PeerSearchEngineTest, ExtensionListComesFromTheFirstText) {
    ASSERT_TRUE(Add("song.mp3", {.hashSeed = 1}));
    ASSERT_TRUE(Add("song.ogg", {.hashSeed = 2}));
    ASSERT_TRUE(Add("song.wav", {.hashSeed = 3}));
    ASSERT_TRUE(Add("ogg mp3.avi", {.hashSeed = 4}));
    // With code 255 the first text is taken as the list of extensions. "MP3,ogg" shows that the
    // list ignores case and may be split by a comma; "song" is then the actual search, and
    // song.wav falls to the filter.
    std::vector<std::string> found = Find({"MP3,ogg", "song"}, 255);
    // Sorted because answers come newest first, which would put the ogg file ahead of the mp3.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"song.mp3", "song.ogg"}));
    // The list is no search text: without a further text there is nothing to look for.
    EXPECT_TRUE(Find({"mp3 ogg avi"}, 255).empty());
}

// --- Owners and limits ---

TEST_F(PeerSearchEngineTest, KeywordMatchesStopAtFortyPerOwnerHashMatchesDoNot) {
    // All 48 files of this test share seed 99, so the hash search further down can find every one
    // of them.
    for (int i = 0; i < 45; ++i)
        ASSERT_TRUE(Add("love song " + std::to_string(i) + ".mp3", {.hashSeed = 99}));
    // Added after A's files, which makes B the newer owner and puts its results in front.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Add("love b" + std::to_string(i) + ".mp3", {.owner = kOwnerB, .hashSeed = 99}));

    std::vector<std::string> found = Find({"love"});
    // A's 45 matches are cut to 40 and B adds 3, giving 43. Positions 0 to 2 are B's; positions 3
    // to 42 hold A's files 44 to 5, so file 4 is the first one cut.
    ASSERT_EQ(found.size(), 43u);
    // Newest owner first, newest file first: B's three, then A's files 44 down to 5.
    EXPECT_EQ(found[0], "love b2.mp3");
    EXPECT_EQ(found[3], "love song 44.mp3");
    EXPECT_EQ(found[42], "love song 5.mp3");
    EXPECT_EQ(std::count(found.begin(), found.end(), "love song 4.mp3"), 0);

    // 45 + 3 = 48: the limit of 40 per owner does not apply to hash matches.
    EXPECT_EQ(FindHash(HashOf(99)).size(), 48u);
    // A hash of zeros is no search.
    EXPECT_TRUE(FindHash(ContentHash{}).empty());
}

// Owner A is firewalled with class 3, owner B is open with class 8, and both files share the
// default hash. Each rule can therefore be tried by keyword or by hash, and the name that is left
// tells which owner was skipped.
TEST_F(PeerSearchEngineTest, OwnFilesFirewalledPairsAndLowClassesAreLeftOut) {
    ASSERT_TRUE(Add("love a.mp3", {.owner = kOwnerA, .firewalled = true, .connectionType = 3}));
    ASSERT_TRUE(Add("love b.mp3", {.owner = kOwnerB, .firewalled = false, .connectionType = 8}));

    // For the checks that expect both files and do not care about their order.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const std::vector<std::string> both{"love a.mp3", "love b.mp3"};
    EXPECT_EQ(sorted(Find({"love"})), both);
    // A secondary never gets its own files.
    EXPECT_EQ(Find({"love"}, 0, {.id = kOwnerA}), std::vector<std::string>{"love b.mp3"});
    // The requester is B this time, so the rule is seen from the other side and for a hash search.
    EXPECT_EQ(FindHash(HashOf(1), 0, {.id = kOwnerB}), std::vector<std::string>{"love a.mp3"});
    // Two firewalled users never see each other's files.
    EXPECT_EQ(Find({"love"}, 0, {.firewalled = true}), std::vector<std::string>{"love b.mp3"});
    EXPECT_EQ(FindHash(HashOf(1), 0, {.firewalled = true}), std::vector<std::string>{"love b.mp3"});
    // Owners below the minimum connection class are left out.
    EXPECT_EQ(sorted(Find({"love"}, 0, {}, 3)), both);
    // The minimum is inclusive: 3 still admits A's class 3, 4 leaves only B, and 9 is above B's
    // class 8 as well.
    EXPECT_EQ(Find({"love"}, 0, {}, 4), std::vector<std::string>{"love b.mp3"});
    EXPECT_TRUE(Find({"love"}, 0, {}, 9).empty());
}

TEST_F(PeerSearchEngineTest, ResultsOfOwnersTheHostNoLongerKnowsAreNotSent) {
    ASSERT_TRUE(Add("love a.mp3", {.owner = kOwnerA}));
    ASSERT_TRUE(Add("love b.mp3", {.owner = kOwnerB}));
    // Only the host forgets A. The index still holds the file, so its absence from the answer
    // comes from the owner being unknown to the host.
    host.owners.erase(kOwnerA);
    EXPECT_EQ(Find({"love"}), std::vector<std::string>{"love b.mp3"});
}

// Checks the datagram layout twice: whole, for a file without a media block, then field by field
// for one that has it. The .txt file was added last and is therefore sent first.
TEST_F(PeerSearchEngineTest, ResultDatagramCarriesFileAndOwner) {
    ASSERT_TRUE(Add(
        "Music\\Song.ogg",
        {.connectionType = 0x1A, .bitrate = 160, .size = 5000, .available = 5000, .hashSeed = 4}));
    ASSERT_TRUE(Add("Music\\Song.txt", {.size = 10, .available = 10, .hashSeed = 5}));
    std::vector<uint8_t> data = KeywordData({"song"});
    ASSERT_TRUE(engine.QueueKeywordSearch(kRequester, kRequesterIp, kRequesterPort, 0xA1B2C3D4,
                                          false, data.data(), data.size()));
    engine.RunPendingForTest();
    engine.FlushResults();
    ASSERT_EQ(host.sent.size(), 2u);

    std::vector<uint8_t> expected;
    ByteWriter w(expected);
    w.U8('N');
    w.U32Le(0xA1B2C3D4);
    w.CText("Music\\Song.txt");
    w.Bytes(HashOf(5).bytes);
    w.U32Le(10);
    w.U32Le(10);
    w.U8(0);     // no media block
    w.U8(0x1A);  // the owner's connection type: the first file made the owner
    // Copied as it lies in memory instead of through U32Le, so the expected bytes follow the
    // machine's own byte order.
    const uint32_t ip = 0x01020304;
    w.Bytes({reinterpret_cast<const uint8_t*>(&ip), 4});
    w.CText("alice_7");
    w.CText("3 of 3 available");
    EXPECT_EQ(host.sent[0].bytes, expected);

    ByteReader r(host.sent[1].bytes.data(), host.sent[1].bytes.size());
    // Passes over the 'N' and the four bytes of the routed id.
    r.Skip(5);
    EXPECT_EQ(r.CText(), "Music\\Song.ogg");
    // Passes over the 16 hash bytes and the two 32-bit sizes.
    r.Skip(16 + 8);
    // Length of the media block: 1 byte for 'M', 2 for the bitrate, 4 for the sample rate and 4
    // for the duration make 11.
    EXPECT_EQ(r.U8(), 11);
    EXPECT_EQ(r.U8(), 'M');
    EXPECT_EQ(r.U16Le(), 160);
    EXPECT_EQ(r.U32Le(), 44100u);
    EXPECT_EQ(r.U32Le(), 200u);
}

// --- Requests ---

TEST_F(PeerSearchEngineTest, RequestOlderThanSixteenSecondsIsDroppedUnanswered) {
    ASSERT_TRUE(Add("love.mp3"));
    std::vector<uint8_t> data = KeywordData({"love"});
    ASSERT_TRUE(engine.QueueKeywordSearch(kRequester, 1, 2, 3, false, data.data(), data.size()));
    // The second request is queued after this step, so one more millisecond makes the first
    // kStaleMs + 1 old while the second is only 1 ms old. Only routed id 4 may be answered.
    clock.Advance(CPeerSearchEngine::kStaleMs);
    ASSERT_TRUE(engine.QueueKeywordSearch(kRequester, 1, 2, 4, false, data.data(), data.size()));
    clock.Advance(1);
    engine.RunPendingForTest();
    engine.FlushResults();
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(DatagramRoutedId(host.sent[0].bytes), 4u);
    SearchEngineStats s = engine.Stats();
    EXPECT_EQ(s.matched, 1u);
    EXPECT_EQ(s.dropped, 1u);

    // The minute rolls over on the tick after 60 s.
    clock.Advance(60000);
    // The running counts move to the previous minute's fields and start again from zero.
    engine.Tick();
    s = engine.Stats();
    EXPECT_EQ(s.matched, 0u);
    EXPECT_EQ(s.previousMatched, 1u);
    EXPECT_EQ(s.previousDropped, 1u);
}

// Requests fail in two places: one that is too long is refused when queued, while one with a bad
// layout is accepted and dropped when it is run.
TEST_F(PeerSearchEngineTest, MalformedRequestsAreRefusedOrDropped) {
    ASSERT_TRUE(Add("love.mp3"));
    // One byte over the limit but otherwise well formed, with two leading bytes and a closing NUL,
    // so length is the only ground for refusal.
    std::vector<uint8_t> big(CPeerSearchEngine::kMaxKeywordData + 1, ' ');
    big[0] = big[1] = 0;
    big.back() = 0;
    EXPECT_FALSE(engine.QueueKeywordSearch(kRequester, 1, 2, 3, false, big.data(), big.size()));

    const std::vector<std::vector<uint8_t>> dropped = {
        {},
        {0},
        {0, 0},                      // no text
        {0, 0, 'l', 'o', 'v', 'e'},  // not ended by NUL
    };
    // Queuing reports success for these too, so a true result does not mean that the request will
    // be answered.
    for (const auto& d : dropped)
        EXPECT_TRUE(engine.QueueKeywordSearch(kRequester, 1, 2, 3, false, d.data(), d.size()));
    engine.RunPendingForTest();
    engine.FlushResults();
    EXPECT_TRUE(host.sent.empty());

    // The largest request is taken.
    std::vector<uint8_t> largest(CPeerSearchEngine::kMaxKeywordData, ' ');
    largest[0] = largest[1] = 0;
    std::copy_n("love", 4, largest.begin() + 2);
    largest.back() = 0;
    ASSERT_TRUE(engine.QueueKeywordSearch(kRequester, kRequesterIp, kRequesterPort, ++routedId,
                                          false, largest.data(), largest.size()));
    EXPECT_EQ(Answers(), std::vector<std::string>{"love.mp3"});
}

// Puts one request in each queue, so a reset that empties only the keyword queue would still let
// the browse page through.
TEST_F(PeerSearchEngineTest, ResetDropsQueuedRequestsAndKeepsTheIndex) {
    ASSERT_TRUE(Add("love.mp3"));
    std::vector<uint8_t> data = KeywordData({"love"});
    ASSERT_TRUE(engine.QueueKeywordSearch(kRequester, 1, 2, 3, false, data.data(), data.size()));
    const uint32_t index = 0;
    ASSERT_TRUE(engine.QueueBrowse(1, 2, nullptr, 0, kOwnerA, &index, 1));
    engine.ResetQueues();
    engine.RunPendingForTest();
    engine.FlushResults();
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(engine.IndexSize(), 1u);
    // A new search after the reset must work, which shows that the index was kept and that the
    // queues are usable again.
    EXPECT_EQ(Find({"love"}).size(), 1u);
}

// The writer and the reader wrap at the same point: a request that starts exactly there is
// read, and nothing else is read in its place.
TEST_F(PeerSearchEngineTest, RequestAtTheWrapPointIsAnswered) {
    ASSERT_TRUE(Add("love.mp3"));
    constexpr size_t kHead = CPeerSearchEngine::kRequestHeadBytes;
    constexpr size_t kFull = CPeerSearchEngine::kMaxKeywordData;
    // One short request followed by fullCount full ones must add up to exactly kRequestRingWrap.
    // With a wrap of 1000, a head of 20 and full data of 280, three full requests take 900, and
    // the first needs 1000 - 900 - 20 = 80 bytes of data.
    const size_t fullCount = CPeerSearchEngine::kRequestRingWrap / (kHead + kFull);
    const size_t firstLength =
        CPeerSearchEngine::kRequestRingWrap - fullCount * (kHead + kFull) - kHead;
    // Seven bytes is the least the request helper can fill: two leading bytes, "love" and the NUL.
    ASSERT_GE(firstLength, 7u);

    auto request = [](size_t length) {
        std::vector<uint8_t> d(length, ' ');
        d[0] = d[1] = 0;
        std::copy_n("love", 4, d.begin() + 2);
        d.back() = 0;
        return d;
    };
    std::set<uint32_t> queued;
    uint32_t id = 0;
    // Runs each request as soon as it is queued, so the reader keeps up with the writer and the
    // writer is free to wrap. A failed ASSERT leaves only this lambda, not the test.
    auto queue = [&](const std::vector<uint8_t>& d) {
        ASSERT_TRUE(engine.QueueKeywordSearch(kRequester, 1, 2, ++id, false, d.data(), d.size()));
        queued.insert(id);
        engine.RunPendingForTest();
    };
    queue(request(firstLength));
    for (size_t i = 0; i < fullCount; ++i) queue(request(kFull));
    // The ring's writer now stands exactly at the wrap point.
    for (int i = 0; i < 3; ++i) queue(request(100));
    engine.FlushResults();

    std::set<uint32_t> answered;
    // The insert fails for an id already seen, so a request answered twice is caught here and not
    // hidden by the set.
    for (const auto& d : host.sent) EXPECT_TRUE(answered.insert(DatagramRoutedId(d.bytes)).second);
    EXPECT_EQ(answered, queued);
    // Nothing but the requests was read: no empty ring bytes taken for a request.
    EXPECT_EQ(engine.Stats().matched, queued.size());
    EXPECT_EQ(engine.Stats().dropped, 0u);
}

// Queues without running anything, so the reader stays at the start and the writer has to stop by
// itself.
TEST_F(PeerSearchEngineTest, FullRingRefusesUntilTheReaderMovesOn) {
    ASSERT_TRUE(Add("love.mp3"));
    std::vector<uint8_t> d(CPeerSearchEngine::kMaxKeywordData, ' ');
    d[0] = d[1] = 0;
    std::copy_n("love", 4, d.begin() + 2);
    d.back() = 0;
    size_t accepted = 0;
    while (engine.QueueKeywordSearch(kRequester, 1, 2, 3, false, d.data(), d.size())) {
        ++accepted;
        // Ends the loop with a failure if the ring never refuses.
        ASSERT_LT(accepted, 2000u);
    }
    // The writer stopped at the wrap point: the reader has not left the first 8000 bytes.
    const size_t bytes = CPeerSearchEngine::kRequestHeadBytes + d.size();
    // Division rounded up: a request is taken as long as it starts before the wrap point, even if
    // it ends beyond it. With a wrap of 1000 and 300 bytes each, starts at 0, 300, 600 and 900 are
    // accepted, which is (1000 + 299) / 300 = 4.
    EXPECT_EQ(accepted, (CPeerSearchEngine::kRequestRingWrap + bytes - 1) / bytes);

    // Once the reader has moved on the writer wraps.
    engine.RunPendingForTest();
    engine.FlushResults();
    // One file matches each request, so the number of datagrams shows that none of the accepted
    // requests was lost.
    EXPECT_EQ(host.sent.size(), accepted);
    EXPECT_TRUE(engine.QueueKeywordSearch(kRequester, 1, 2, 3, false, d.data(), d.size()));
    engine.RunPendingForTest();
    engine.FlushResults();
    EXPECT_EQ(host.sent.size(), accepted + 1);
}

// --- Browse pages ---

TEST_F(PeerSearchEngineTest, BrowsePagesByIndexInListOrder) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Add("dir\\f" + std::to_string(i) + ".mp3"));
    // The caller's head is opaque here: it must come back unchanged in front of each page.
    const uint8_t head[14] = {'L', 'D', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Of five files, 9 is out of range and 3 is asked for twice, so only two pages are due. They
    // come in ascending index order, not in the order asked.
    const uint32_t indexes[] = {3, 0, 9, 3};
    ASSERT_TRUE(
        engine.QueueBrowse(kRequesterIp, kRequesterPort, head, sizeof head, kOwnerA, indexes, 4));
    ASSERT_TRUE(engine.QueueBrowse(kRequesterIp, kRequesterPort, head, sizeof head, 99, indexes,
                                   1));  // no such owner
    engine.RunPendingForTest();
    engine.FlushResults();
    ASSERT_EQ(host.sent.size(), 2u);
    // Numbered from the newest file: 0 is f4, 3 is f1.
    const std::pair<uint16_t, const char*> want[] = {{0, "dir\\f4.mp3"}, {3, "dir\\f1.mp3"}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& d = host.sent[i];
        EXPECT_EQ(d.priority, CPeerSearchEngine::kBrowsePriority);
        EXPECT_EQ(d.ip, kRequesterIp);
        ASSERT_GT(d.bytes.size(), sizeof head + 2);
        EXPECT_TRUE(std::equal(head, head + sizeof head, d.bytes.begin()));
        // The file's index follows the 14 head bytes as 16 bits, low byte first, so the name
        // starts at offset 16.
        EXPECT_EQ(d.bytes[14] | d.bytes[15] << 8, want[i].first);
        EXPECT_EQ(DatagramName(d.bytes, 16), want[i].second);
    }

    // Both arrays are one element longer than allowed, so passing their full size crosses the
    // limit while a smaller count stays within it.
    const uint8_t longHead[CPeerSearchEngine::kMaxBrowseHead + 1] = {};
    const uint32_t many[CPeerSearchEngine::kMaxBrowseIndexes + 1] = {};
    EXPECT_FALSE(engine.QueueBrowse(1, 2, longHead, sizeof longHead, kOwnerA, indexes, 1));
    EXPECT_FALSE(engine.QueueBrowse(1, 2, head, sizeof head, kOwnerA, many, 15));
    EXPECT_TRUE(engine.QueueBrowse(1, 2, longHead, 28, kOwnerA, many, 14));

    // A stale browse request is dropped.
    host.sent.clear();
    // Runs the last accepted request above, whose indexes are all 0.
    engine.RunPendingForTest();
    engine.FlushResults();
    EXPECT_EQ(host.sent.size(), 1u);  // index 0 fourteen times: one page
    host.sent.clear();
    // Index 3 was answered earlier in this test, so only the request's age can explain the silence
    // that follows.
    ASSERT_TRUE(engine.QueueBrowse(1, 2, head, sizeof head, kOwnerA, indexes, 1));
    clock.Advance(CPeerSearchEngine::kStaleMs + 1);
    engine.RunPendingForTest();
    engine.FlushResults();
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(PeerSearchEngineTest, BrowseRingKeepsOneEntryFree) {
    const uint32_t index = 0;
    size_t accepted = 0;
    while (engine.QueueBrowse(1, 2, nullptr, 0, kOwnerA, &index, 1)) ++accepted;
    // Nothing is run, so the loop counts the usable capacity, which is one less than the number of
    // entries.
    EXPECT_EQ(accepted, CPeerSearchEngine::kBrowseRingEntries - 1);
}

// --- The index ---

TEST_F(PeerSearchEngineTest, AddFileRefusals) {
    EXPECT_FALSE(Add("love.mp3", {.size = 0}));
    EXPECT_FALSE(Add("love.mp3", {.available = 0}));
    // A name without a '.' is refused.
    EXPECT_FALSE(Add("love", {}));
    EXPECT_EQ(engine.GetFileCount(kOwnerA), 0u);  // a refused file makes no owner
    EXPECT_TRUE(Add("a.b\\love", {}));            // the last '.' may lie in a folder
    EXPECT_EQ(engine.IndexSize(), 1u);

    // Fills an owner to the limit; the next file must be refused and the count must stay where it
    // is.
    for (size_t i = 0; i < CPeerSearchEngine::kMaxFilesPerOwner; ++i)
        ASSERT_TRUE(Add("f" + std::to_string(i) + ".mp3", {.owner = kOwnerB}));
    EXPECT_FALSE(Add("f.mp3", {.owner = kOwnerB}));
    EXPECT_EQ(engine.GetFileCount(kOwnerB), CPeerSearchEngine::kMaxFilesPerOwner);

    // Files marked as the own library have a separate limit, kMaxOwnFiles. This owner was never
    // given to the host, which adding files does not require.
    constexpr uint16_t kOwn = 50;
    for (size_t i = 0; i < CPeerSearchEngine::kMaxOwnFiles; ++i)
        ASSERT_TRUE(Add("o" + std::to_string(i) + ".mp3", {.owner = kOwn, .own = true}));
    EXPECT_FALSE(Add("o.mp3", {.owner = kOwn, .own = true}));
    EXPECT_EQ(engine.GetFileCount(kOwn), CPeerSearchEngine::kMaxOwnFiles);
    EXPECT_EQ(engine.GetFileCount(99), 0u);
    // The 1 is "a.b\\love" of owner A; the refused files have left nothing behind in the total.
    EXPECT_EQ(engine.IndexSize(),
              1 + CPeerSearchEngine::kMaxFilesPerOwner + CPeerSearchEngine::kMaxOwnFiles);
}

// A's count goes from 7 to 5 when both copies of "love 1" are removed, and to 4 when folder "A\\B"
// loses "love 2". The subfolder C and the folder "A\\Bx", which only shares the prefix, keep their
// files.
TEST_F(PeerSearchEngineTest, RemoveFileFolderAndOwner) {
    const char* paths[] = {
        "A\\B\\love 1.mp3", "A\\B\\love 2.mp3", "A\\B\\C\\love 3.mp3", "A\\Bx\\love 4.mp3",
        "A\\love 5.mp3",    "love 6.mp3",       "A\\B\\love 1.mp3",
    };
    for (const char* p : paths) ASSERT_TRUE(Add(p));
    // Lies in the folder that is removed for A below; it must stay, as removal concerns one owner
    // only.
    ASSERT_TRUE(Add("A\\B\\love 7.mp3", {.owner = kOwnerB}));
    ASSERT_EQ(engine.IndexSize(), 8u);

    engine.RemoveFile(kOwnerA, "a\\b\\love 1.mp3");  // exact text only
    EXPECT_EQ(engine.GetFileCount(kOwnerA), 7u);
    engine.RemoveFile(kOwnerA, "A\\B\\love 1.mp3");  // every copy
    EXPECT_EQ(engine.GetFileCount(kOwnerA), 5u);

    engine.RemoveFolder(kOwnerA, "A");  // only files directly in it
    engine.RemoveFolder(kOwnerA, "");
    // "A\\love 5.mp3" does lie directly in "A" and still stays.
    EXPECT_EQ(engine.GetFileCount(kOwnerA), 5u);  // one character is too short to remove
    engine.RemoveFolder(kOwnerA, "A\\B");
    std::vector<std::string> left = Find({"love"});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"A\\B\\C\\love 3.mp3", "A\\B\\love 7.mp3",
                                              "A\\Bx\\love 4.mp3", "A\\love 5.mp3", "love 6.mp3"}));

    engine.RemoveOwner(kOwnerA);
    EXPECT_EQ(engine.GetFileCount(kOwnerA), 0u);
    EXPECT_EQ(Find({"love"}), std::vector<std::string>{"A\\B\\love 7.mp3"});
    EXPECT_EQ(engine.IndexSize(), 1u);
    engine.Clear();
    EXPECT_EQ(engine.IndexSize(), 0u);
}

// A recorded match points at its file: every index change sends the pending matches first.
TEST_F(PeerSearchEngineTest, PendingMatchesAreSentBeforeEveryIndexChange) {
    // The last entry, Tick, leaves the index alone but must send the pending matches as well.
    const std::function<void()> changes[] = {
        [&] { engine.RemoveFile(kOwnerA, "love 1.mp3"); },
        [&] { engine.RemoveFolder(kOwnerA, "dir"); },
        [&] { engine.RemoveOwner(kOwnerA); },
        [&] { engine.Clear(); },
        [&] { Add("other.mp3", {.owner = kOwnerB}); },
        [&] { engine.Tick(); },
    };
    for (const auto& change : changes) {
        // Clearing also sends whatever is still pending, so host.sent is emptied after the index
        // has been refilled, before this row's request.
        engine.Clear();
        ASSERT_TRUE(Add("love 1.mp3"));
        ASSERT_TRUE(Add("dir\\love 2.mp3"));
        host.sent.clear();
        std::vector<uint8_t> data = KeywordData({"love"});
        ASSERT_TRUE(
            engine.QueueKeywordSearch(kRequester, 1, 2, 3, false, data.data(), data.size()));
        engine.RunPendingForTest();
        // The matches are recorded but not sent, so the two datagrams counted below can only come
        // from the change itself.
        EXPECT_TRUE(host.sent.empty());
        change();
        // Both arrive complete even where the change removes one or both of the files.
        ASSERT_EQ(host.sent.size(), 2u);
        EXPECT_EQ(DatagramName(host.sent[0].bytes), "dir\\love 2.mp3");
        EXPECT_EQ(DatagramName(host.sent[1].bytes), "love 1.mp3");
    }
}

// An owner contributes at most 40 keyword matches, so many owners are needed to reach the cap: 260
// * 40 = 10400 matches are on offer.
TEST_F(PeerSearchEngineTest, PendingMatchesAreCapped) {
    uint16_t owner = 100;
    for (int i = 0; i < 260; ++i, ++owner) {
        host.SetOwner(owner, 1, "u", "available");
        for (int k = 0; k < 40; ++k)
            ASSERT_TRUE(Add("love " + std::to_string(k) + ".mp3", {.owner = owner}));
    }
    EXPECT_EQ(Find({"love"}).size(), CPeerSearchEngine::kMaxPendingMatches);
}

// A search routed in names its origin unchecked, so results may be aimed at any host: one
// address gets at most 200 a second, by IP whatever the port; the rest are counted as dropped.
// The searches of this primary and its secondaries (requester ids other than 0) go to the own
// address and are not rationed.
TEST_F(PeerSearchEngineTest, ResultsToOneAddressAreRationedPerSecond) {
    // One shared hash makes each search yield 250 matches; a keyword search would stop at 40 for
    // this single owner.
    for (int i = 0; i < 250; ++i)
        ASSERT_TRUE(Add("love " + std::to_string(i) + ".mp3", {.hashSeed = 77}));
    constexpr uint32_t kVictim = 0x0A0B0C0D;
    constexpr uint32_t kOther = 0x0A0B0C0E;
    // One search per row. droppedSoFar is a running total across rows: 50, then 250 more as the
    // share is used up, then 50 for the other address, none for the local search and 50 in the
    // next second, 400 in all.
    struct Step {
        uint64_t advanceMs;
        uint16_t requester;
        uint32_t ip;
        uint16_t port;
        size_t sent;
        uint64_t droppedSoFar;
    } steps[] = {
        {0, 0, kVictim, 6257, 200, 50},
        {999, 0, kVictim, 9999, 0, 300},           // same second, another port
        {0, 0, kOther, 6257, 200, 350},            // another address has its own share
        {0, kRequester, kVictim, 6257, 250, 350},  // a local search
        {1, 0, kVictim, 6257, 200, 400},           // the next second
    };
    const std::vector<uint8_t> data = HashData(HashOf(77));
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "requester " << step.requester << " ip " << step.ip
                                        << " port " << step.port);
        // The steps add up to 0, 999, 999, 999 and 1000 ms, so only the last row falls into a new
        // second.
        clock.Advance(step.advanceMs);
        ASSERT_TRUE(engine.QueueHashSearch(step.requester, step.ip, step.port, ++routedId, false,
                                           data.data()));
        engine.RunPendingForTest();
        engine.FlushResults();
        EXPECT_EQ(host.sent.size(), step.sent);
        // Also holds for the row that sends nothing, so the count above has to be checked
        // separately.
        EXPECT_TRUE(std::ranges::all_of(
            host.sent, [&](const auto& d) { return d.ip == step.ip && d.port == step.port; }));
        EXPECT_EQ(engine.Stats().droppedResults, step.droppedSoFar);
        host.sent.clear();
    }
}

}  // namespace
