/*
 * Drives the caller's side of the peer handshake, first on byte arrays and then over loopback
 * connections. The caller waits for one greeting byte, answers a digit with its family's request
 * block, and judges the block that comes back: the family's accept block yields session keys, a
 * redirect leads an uplink to a key and host records, and other blocks fail. In the connection
 * cases, Serve sets up the acceptor, while Caller gives received bytes to the handshake until it
 * is accepted and to the frame reader afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "peernet/PeerFrame.h"
#include "peernet/PeerHandshake.h"
#include "platform/Random.h"
#include "support/NetFixture.h"

namespace {

using Outcome = PeerHandshake::Outcome;

// Ties a family to the block its caller sends and the one block that completes its opening.
struct FamilyCase {
    PeerConnectionFamily family;
    HandshakeKind request, accept;
};
constexpr FamilyCase kFamilies[] = {
    {PeerConnectionFamily::Uplink, HandshakeKind::UplinkRequest, HandshakeKind::UplinkAccept},
    {PeerConnectionFamily::Link, HandshakeKind::LinkRequest, HandshakeKind::LinkAccept},
    {PeerConnectionFamily::ChannelMember, HandshakeKind::MemberRequest,
     HandshakeKind::MemberAccept},
};

TEST(PeerHandshake, AnyDigitGreetsAndAnythingElseFails) {
    for (const FamilyCase& f : kFamilies) {
        for (int c = 0; c < 256; ++c) {
            // Each byte value needs a new handshake, because a single byte settles the greeting: a
            // digit leads on to the answer block, anything else ends it.
            PeerHandshake h(f.family);
            EXPECT_EQ(h.Missing(), 1u);
            uint8_t greeting = static_cast<uint8_t>(c);
            PeerHandshake::Result r = h.Feed(&greeting, 1);
            EXPECT_EQ(r.used, 1u);
            if (c >= '0' && c <= '9') {
                EXPECT_EQ(r.outcome, Outcome::NeedMore) << c;
                ASSERT_EQ(r.send.size(), kHandshakeBlockSize);
                EXPECT_TRUE(CheckHandshakeBlock(f.request, r.send.data()));
                EXPECT_EQ(h.Missing(), kHandshakeBlockSize);
            } else {
                EXPECT_EQ(r.outcome, Outcome::Failed) << c;
                EXPECT_STREQ(r.reason, "Error negotiating (877)");
                EXPECT_TRUE(r.send.empty());
                EXPECT_EQ(h.Missing(), 0u);
            }
        }
    }
}

TEST(PeerHandshake, OnlyTheFamilysAnswerAcceptsAndOnlyAnUplinkIsRedirected) {
    for (const FamilyCase& f : kFamilies) {
        // Blocks of every kind number the low byte can hold, the named ones among them.
        for (uint16_t k = 0; k < 256; ++k) {
            auto kind = static_cast<HandshakeKind>(k);
            // The answer comes with the greeting and bytes behind it: none of those is taken.
            std::vector<uint8_t> wire = {'7'};
            wire.resize(1 + kHandshakeBlockSize);
            BuildHandshakeBlock(wire.data() + 1, kind);
            std::vector<uint8_t> answer(wire.begin() + 1, wire.end());
            // What becomes of these three bytes depends on the answer: behind an accept they stay
            // unread for the frame reader, behind a redirect they count as the start of the key.
            wire.insert(wire.end(), {0xEE, 0xEE, 0xEE});
            PeerHandshake h(f.family);
            PeerHandshake::Result r = h.Feed(wire.data(), wire.size());
            bool redirect =
                f.family == PeerConnectionFamily::Uplink && kind == HandshakeKind::UplinkRedirect;
            if (kind == f.accept) {
                EXPECT_EQ(r.outcome, Outcome::Accepted);
                // Stopping right behind the block lets the caller set its keys before it reads an
                // enciphered frame.
                EXPECT_EQ(r.used, 1 + kHandshakeBlockSize);
                PeerSessionKeys keys = CallerSessionKeys(f.family, answer.data());
                EXPECT_EQ(0, std::memcmp(&h.Keys(), &keys, sizeof keys));
                EXPECT_EQ(h.Missing(), 0u);
            } else if (redirect) {
                EXPECT_EQ(r.outcome, Outcome::Redirect);
                EXPECT_TRUE(r.records.empty());
                EXPECT_EQ(h.Missing(), kRedirectKeySize - 3);
            } else {
                EXPECT_EQ(r.outcome, Outcome::Failed) << static_cast<int>(kind);
                EXPECT_STREQ(r.reason, "Error negotiating 879");
            }
        }
        // Random bytes are no block of any kind.
        PeerHandshake h(f.family);
        h.Feed(reinterpret_cast<const uint8_t*>("1"), 1);
        uint8_t junk[kHandshakeBlockSize] = {};
        PeerHandshake::Result r = h.Feed(junk, sizeof junk);
        EXPECT_EQ(r.outcome, Outcome::Failed);
        EXPECT_STREQ(r.reason, "Error negotiating 879");
    }
}

TEST(PeerHandshake, ARedirectCutMidRecordYieldsTheWholeRecordsBeforeIt) {
    std::vector<HostRecord> sent;
    for (uint16_t i = 1; i <= 3; ++i) {
        HostRecord r;
        r.ip = htonl(0x0A000100u + i);
        r.udpPort = static_cast<uint16_t>(5000 + i);
        r.tcpPort = static_cast<uint16_t>(6000 + i);
        r.linkCapacity = 2;
        r.secondaryCapacity = 1;
        sent.push_back(r);
    }
    uint8_t key[kRedirectKeySize];
    platform::RandomBytes(key, sizeof key);
    std::vector<uint8_t> wire = {'1'};
    std::vector<uint8_t> answer = EncodeRedirect(key, sent);
    wire.insert(wire.end(), answer.begin(), answer.end());
    wire.resize(wire.size() - 4);  // the primary closes 8 bytes into the third record
    // Steps of 1, 5 and 16 cut the block, the key and the 12-byte records at different places; the
    // last step delivers everything in one piece.
    for (size_t step : {size_t{1}, size_t{5}, size_t{16}, wire.size()}) {
        PeerHandshake h(PeerConnectionFamily::Uplink);
        std::vector<HostRecord> got;
        for (size_t at = 0; at < wire.size(); at += step) {
            PeerHandshake::Result r = h.Feed(wire.data() + at, std::min(step, wire.size() - at));
            // A result carries just the records completed by that call, so they have to be
            // gathered across calls.
            got.insert(got.end(), r.records.begin(), r.records.end());
        }
        // The state stays Redirect after the last piece: the 8 bytes of the third record are
        // neither reported as a record nor treated as a failure.
        EXPECT_EQ(h.State(), Outcome::Redirect);
        ASSERT_EQ(got.size(), 2u) << step;
        EXPECT_EQ(got, std::vector<HostRecord>(sent.begin(), sent.begin() + 2));
    }
}

// The opening over real connections: the acceptor greets, checks the request, answers with the
// accept block and a frame under the new keys in one write. The caller reads no byte of the frame
// before its keys are set, so the frame arrives whole.
class Caller : public CAsyncConnection {
  public:
    PeerHandshake handshake{PeerConnectionFamily::Uplink};
    PeerFrameReader frames;
    std::vector<std::string> payloads;
    std::vector<HostRecord> records;
    bool closed = false;
    std::string closeStatus;

    void OnReceive() override {
        if (handshake.State() == Outcome::NeedMore || handshake.State() == Outcome::Redirect) {
            handshake.ReceiveOn(*this, records);
            // Once accepted, control falls through in the same call, so frames that came in
            // together with the accept block are read right away.
            if (handshake.State() != Outcome::Accepted) return;
        }
        for (;;) {
            // Asking for no more than Wanted keeps a read inside the current frame. The loop goes
            // on until Receive returns nothing, so one notification can hand out several frames.
            int n = Receive(frames.Space(), static_cast<int>(frames.Wanted()));
            if (n <= 0) return;
            PeerFrameReader::Status s = frames.Advance(static_cast<size_t>(n));
            if (s == PeerFrameReader::Status::Error) return Close(kFrameLengthErrorText);
            if (s == PeerFrameReader::Status::Frame)
                payloads.emplace_back(reinterpret_cast<const char*>(frames.Payload()),
                                      frames.Length());
        }
    }
    void OnSend() override { handshake.FlushOn(*this); }
    void OnClose() override {
        closed = true;
        closeStatus = StatusText();
    }
};

class PeerOpeningTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    // The acceptor's side of each caller: greeting, then its answer to the request block.
    void Serve(const std::string& greeting, HandshakeKind answerKind,
               std::vector<uint8_t> behind = {}) {
        // Reset on each call, since a test may serve several callers in turn; otherwise the second
        // would get no answer.
        answered = false;
        listener = std::make_unique<testsupport::RecordingListener>();
        // The handlers run after Serve has returned, so they hold copies of its arguments; this
        // gives them the fixture's flags.
        listener->prepare = [=, this](testsupport::RecordingConnection& p) {
            p.onConnect = [=](testsupport::RecordingConnection& self) { self.SendAll(greeting); };
            p.onReceive = [=, this](testsupport::RecordingConnection& self) {
                self.ReadSome();
                // The request may arrive in parts, so a whole block must be there first. The flag
                // keeps later data from setting off a second answer.
                if (self.received.size() < kHandshakeBlockSize || answered) return;
                answered = true;
                requestOk =
                    CheckHandshakeBlock(HandshakeKind::UplinkRequest,
                                        reinterpret_cast<const uint8_t*>(self.received.data()));
                // The order matters: the keys are derived from the very block about to be sent,
                // which the caller uses on its side too, and the frames are enciphered under those
                // keys as they are written.
                std::vector<uint8_t> out(kHandshakeBlockSize);
                BuildHandshakeBlock(out.data(), answerKind);
                PeerSessionKeys keys =
                    AcceptorSessionKeys(PeerConnectionFamily::Uplink, out.data());
                self.Transform().SetSendKey(keys.send);
                self.Transform().SetReceiveKey(keys.receive);
                if (!behind.empty()) {
                    out.insert(out.end(), behind.begin(), behind.end());
                } else {
                    const char hello[] = "hello";
                    WritePeerFrame(out, self.Transform(), 3,
                                   reinterpret_cast<const uint8_t*>(hello), 5);
                    WritePeerFrame(out, self.Transform(), kKeepaliveFrameType, nullptr, 0);
                }
                self.SendAll(std::string(out.begin(), out.end()));
                // The close is what ends a redirect's list, so it comes after the records.
                if (!behind.empty()) self.Close();
            };
        };
        port = listener->Open();
        ASSERT_NE(port, 0);
    }

    std::unique_ptr<testsupport::RecordingListener> listener;
    uint16_t port = 0;
    bool answered = false;
    bool requestOk = false;
};

TEST_F(PeerOpeningTest, AnAcceptSeedsTheKeysBeforeTheFramesBehindItAreRead) {
    Serve("1", HandshakeKind::UplinkAccept);
    Caller c;
    c.ConnectToAddress(testsupport::Ip("127.0.0.1"), port);
    // The keepalive counts as a payload too, an empty string, which makes two. Watching for a
    // close as well ends the wait early when the opening fails.
    ASSERT_TRUE(RunUntil([&] { return c.payloads.size() == 2 || c.closed; }));
    EXPECT_TRUE(requestOk);
    EXPECT_EQ(c.payloads, (std::vector<std::string>{"hello", ""}));
    EXPECT_FALSE(c.closed);
}

TEST_F(PeerOpeningTest, AFailedOpeningClosesWithItsReason) {
    // In the first case x is no digit, so the opening ends before a request is sent. In the
    // second, 9 is a valid greeting, but a LinkAccept block does not answer an uplink's request.
    struct Case {
        const char* greeting;
        HandshakeKind answer;
        const char* status;
    } cases[] = {
        {"x", HandshakeKind::UplinkAccept, "Error negotiating (877)"},
        {"9", HandshakeKind::LinkAccept, "Error negotiating 879"},
    };
    for (const Case& k : cases) {
        Serve(k.greeting, k.answer);
        Caller c;
        c.ConnectToAddress(testsupport::Ip("127.0.0.1"), port);
        ASSERT_TRUE(RunUntil([&] { return c.closed; }));
        EXPECT_EQ(c.closeStatus, k.status);
        EXPECT_TRUE(c.payloads.empty());
    }
}

TEST_F(PeerOpeningTest, ARedirectEntersTheRecordsUntilThePrimaryCloses) {
    std::vector<HostRecord> sent(3);
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i].ip = htonl(0x0A000200u + static_cast<uint32_t>(i));
        sent[i].udpPort = sent[i].tcpPort = static_cast<uint16_t>(100 + i);
    }
    uint8_t key[kRedirectKeySize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The block that EncodeRedirect puts in front is cut off below and replaced by the one Serve
    // builds, so the records have to decode behind either block.
    std::vector<uint8_t> answer = EncodeRedirect(key, sent);
    // The acceptor's own block opens the answer; what it sends behind it is key and records.
    Serve("1", HandshakeKind::UplinkRedirect,
          std::vector<uint8_t>(answer.begin() + kHandshakeBlockSize, answer.end()));
    Caller c;
    c.ConnectToAddress(testsupport::Ip("127.0.0.1"), port);
    // Redirect is reached before the last record has been read, so the wait is for the close and
    // not for that state.
    ASSERT_TRUE(RunUntil([&] { return c.closed; }));
    EXPECT_EQ(c.handshake.State(), Outcome::Redirect);
    EXPECT_EQ(c.records, sent);
}

}  // namespace
