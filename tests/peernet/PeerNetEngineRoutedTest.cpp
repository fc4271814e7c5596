// Routed packets the links bring to this primary: host announcements, channel-listing queries and
// the searches of other primaries, each acted on by its kind letter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ByteWriter.h"
#include "peernet/EngineFixture.h"
#include "peernet/HostRecord.h"
#include "peernet/SearchEngineFixture.h"

namespace {

using enginetest::EngineTest;
using enginetest::OwnerInfo;
using enginetest::RecordingChannels;
using testsupport::Ip;

// Builds routed packets byte by byte, hands them to the engine through Context().OnRoutedPacket
// and checks what comes of each: result datagrams in engine.sent, a query in channels.listings or
// a host in the host cache. IndexSong must put the files in the index before a search arrives, and
// Answered then runs the search engine and collects the names it sent. The last test goes the
// other way and reads the packet that SendHostAnnouncement leaves in engine.routed. Both
// directions are expected to work on a running primary and to do nothing on a stopped engine or a
// secondary.
constexpr uint16_t kOpenOwner = 701;        // a secondary that accepts connections
constexpr uint16_t kFirewalledOwner = 702;  // one that does not
constexpr uint16_t kQuerierPort = 6300;
constexpr uint32_t kRoutedId = 0x2A0003E9;

// Both songs are indexed under this one hash, so a single hash search can match the open and the
// firewalled owner.
ContentHash SongHash() {
    ContentHash h{};
    h.SetWord(0, 0xABCD0001);
    h.SetWord(3, 7);
    return h;
}

// The 17-byte header as the links deliver it, then the kind letter and the body.
std::vector<uint8_t> RoutedPacket(uint8_t kind, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> p;
    ByteWriter w(p);
    const uint32_t ip = Ip("198.51.100.7");
    // Copied as it lies in memory, while the numbers after it are written low byte first.
    w.Bytes({reinterpret_cast<const uint8_t*>(&ip), 4});
    w.U16Le(kQuerierPort);
    w.U16Le(6699);
    w.U32Le(kRoutedId);
    w.U8(3);  // hops so far
    w.U8(2);
    w.U8(5);
    // The length at bytes 15 and 16 counts the kind letter too: an empty body gives 1.
    w.U16Le(static_cast<uint16_t>(body.size() + 1));
    w.U8(kind);
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

std::vector<uint8_t> HeaderOnly() {
    // An 18-byte packet loses its kind letter, yet its length field still says 1.
    std::vector<uint8_t> p = RoutedPacket('S', {});
    p.resize(17);
    return p;
}

std::vector<uint8_t> Keywords(std::string_view text) {
    // The two filter bytes, connection class and file type, stand before the text; zeros let both
    // songs through.
    std::vector<uint8_t> body{0, 0};
    ByteWriter(body).CText(text);
    return body;
}

std::vector<uint8_t> HashBody(size_t hashBytes) {
    std::vector<uint8_t> body{0, 0};
    const ContentHash h = SongHash();
    // Beyond the 16 hash bytes it pads with zero instead of reading past the array: 15 leaves the
    // last byte out, 17 adds one.
    for (size_t i = 0; i < hashBytes; ++i) body.push_back(i < sizeof h.bytes ? h.bytes[i] : 0);
    return body;
}

std::vector<uint8_t> HostAnnouncement() {
    uint8_t record[kHostRecordSize];
    EncodeHostRecord({Ip("203.0.113.5"), 6257, 6699, 3, 4, 0}, record);
    return std::vector<uint8_t>(record, record + sizeof record);
}

class PeerNetEngineRoutedTest : public EngineTest {
  protected:
    PeerNetEngineRoutedTest() {
        f.serviceScope->channelManager = &channels;
        engine.userInfo = [](uint16_t owner, uint8_t* out, size_t max) -> size_t {
            // A return of 0 means no details, for an unknown owner as for a buffer too small.
            if (owner != kOpenOwner && owner != kFirewalledOwner) return 0;
            const std::vector<uint8_t> info =
                OwnerInfo(Ip("10.1.2.3"), "bob_" + std::to_string(owner), "1 of 1 available");
            if (info.size() > max) return 0;
            std::memcpy(out, info.data(), info.size());
            return info.size();
        };
    }
    // The channels member is destroyed before the base fixture, so the scope must let go of it
    // first.
    ~PeerNetEngineRoutedTest() override { f.serviceScope->channelManager = nullptr; }

    void IndexSong(uint16_t owner, bool firewalled) {
        IndexedFile file;
        file.ownerId = owner;
        file.firewalled = firewalled;
        file.connectionType = 8;
        // The owner's number is part of the name, so an answered name tells whose file it was.
        const std::string name = "E:\\songs\\love song " + std::to_string(owner) + ".mp3";
        file.name = name;
        file.hash = SongHash();
        file.size = file.available = 8000;
        ASSERT_TRUE(engine.SearchEngine().AddFile(file));
    }
    // The files whose results went to the querier under the packet's routed id.
    std::vector<std::string> Answered() {
        // Matching comes first, since flushing can send only results already found.
        engine.SearchEngine().RunPendingForTest();
        engine.SearchEngine().FlushResults();
        std::vector<std::string> names;
        for (const auto& d : engine.sent) {
            EXPECT_EQ(d.ip, Ip("198.51.100.7"));
            EXPECT_EQ(d.port, kQuerierPort);
            EXPECT_EQ(testsupport::DatagramRoutedId(d.bytes), kRoutedId);
            names.push_back(testsupport::DatagramName(d.bytes));
        }
        // Emptied so that the next call reports new datagrams alone.
        engine.sent.clear();
        return names;
    }

    RecordingChannels channels;
};

TEST_F(PeerNetEngineRoutedTest, EachKindIsActedOnOrIgnored) {
    const std::string open = "E:\\songs\\love song 701.mp3";
    const std::string closed = "E:\\songs\\love song 702.mp3";
    // The letters S and U search by keyword and by hash; T and V do the same for a firewalled
    // querier, who gets the open owner's file alone because two firewalled ends cannot connect.
    // The unknown kind carries a valid keyword body, so its letter is the one reason to ignore it.
    const struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        std::vector<std::string> answered;
        size_t listings;
        bool hostLearned;
    } cases[] = {
        {"keyword search", RoutedPacket('S', Keywords("love")), {open, closed}, 0, false},
        {"keyword search of a firewalled querier",
         RoutedPacket('T', Keywords("love")),
         {open},
         0,
         false},
        {"hash search", RoutedPacket('U', HashBody(16)), {open, closed}, 0, false},
        {"hash search of a firewalled querier", RoutedPacket('V', HashBody(16)), {open}, 0, false},
        {"hash search one byte short", RoutedPacket('U', HashBody(15)), {}, 0, false},
        {"hash search one byte long", RoutedPacket('V', HashBody(17)), {}, 0, false},
        {"channel-listing query", RoutedPacket('N', {}), {}, 1, false},
        {"host announcement", RoutedPacket('B', HostAnnouncement()), {}, 0, true},
        {"unknown kind", RoutedPacket('Q', Keywords("love")), {}, 0, false},
        {"header only", HeaderOnly(), {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh engine: the one after the host announcement expects that host to
        // be unknown again.
        engine.Stop();
        channels.listings.clear();
        StartPrimary();
        clock.Advance(CHostCache::kImportPauseMs);  // a start counts as an announcement
        // The firewalled file goes in first but is expected last, so the answers do not follow the
        // order of indexing.
        IndexSong(kFirewalledOwner, true);
        IndexSong(kOpenOwner, false);
        engine.Context().OnRoutedPacket(c.packet.data(), c.packet.size());
        EXPECT_EQ(Answered(), c.answered);
        // Fatal on a mismatch, because the checks below read the first listing.
        ASSERT_EQ(channels.listings.size(), c.listings);
        if (c.listings) {
            EXPECT_EQ(channels.listings[0].ip, Ip("198.51.100.7"));
            EXPECT_EQ(channels.listings[0].port, kQuerierPort);
            EXPECT_EQ(channels.listings[0].queryId, kRoutedId);
        }
        EXPECT_EQ(engine.HostCache().Find(Ip("203.0.113.5"), true) != nullptr, c.hostLearned);
        // The own user's search history is not touched by others' searches.
        EXPECT_EQ(engine.OwnSearches().Count(), 0u);
    }
}

TEST_F(PeerNetEngineRoutedTest, NothingIsActedOnWhileStoppedOrAsASecondary) {
    const std::vector<uint8_t> search = RoutedPacket('S', Keywords("love"));
    const std::vector<uint8_t> query = RoutedPacket('N', {});
    const std::vector<uint8_t> hosts = RoutedPacket('B', HostAnnouncement());
    auto offerAll = [&] {
        for (const auto* p : {&search, &query, &hosts})
            engine.Context().OnRoutedPacket(p->data(), p->size());
    };
    engine.LoadSettings();
    // Gives the search something it would find if the stopped engine acted on it.
    IndexSong(kOpenOwner, false);
    offerAll();  // stopped
    EXPECT_TRUE(Answered().empty());
    StartSecondary();
    IndexSong(kOpenOwner, false);
    offerAll();
    EXPECT_TRUE(Answered().empty());
    // Covers both rounds, as the list is not cleared between them.
    EXPECT_TRUE(channels.listings.empty());
    EXPECT_EQ(engine.HostCache().Find(Ip("203.0.113.5"), true), nullptr);
}

TEST_F(PeerNetEngineRoutedTest, HostAnnouncementsGoOutRoutedFromAPrimaryOnly) {
    const std::vector<uint8_t> records = HostAnnouncement();
    engine.LoadSettings();
    engine.Context().SendHostAnnouncement(records.data(), records.size());  // stopped
    StartPrimary();
    engine.Context().SendHostAnnouncement(records.data(), records.size());
    // One packet after two calls shows that the stopped engine sent nothing.
    ASSERT_EQ(engine.routed.size(), 1u);
    const std::vector<uint8_t>& p = engine.routed[0];
    ASSERT_EQ(p.size(), 17u + 1 + records.size());
    EXPECT_EQ(p[17], 'B');
    EXPECT_TRUE(std::equal(records.begin(), records.end(), p.begin() + 18));
    EXPECT_EQ(p[15] | p[16] << 8, 1 + records.size());  // the body's length in the header
    engine.Stop();
    StartSecondary();
    engine.Context().SendHostAnnouncement(records.data(), records.size());
    // Still the primary's packet; the secondary added none.
    EXPECT_EQ(engine.routed.size(), 1u);
}

}  // namespace
