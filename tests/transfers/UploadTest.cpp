/*
 * Drives uploads from the request to their end over loopback sockets, with a clock that is moved
 * by hand. A test places files in the library with AddFile, then Ask hands a request to the
 * transfer manager, whose answer lands in the AnswerLog and whose upload appears in the manager's
 * list. From there a downloader either dials in, which needs Listen before Ask, or is dialled
 * after OnUploadPushRequest. Time-outs and releases from the queue are brought on by advancing the
 * clock and calling Tick. Tests that need this set-up build their own UploadFixture, so nothing
 * carries over between them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/LibraryIds.h"
#include "core/Util.h"
#include "net/IncomingConnections.h"
#include "net/NetworkManager.h"
#include "platform/Clock.h"
#include "support/IncomingPort.h"
#include "support/ItemFixtures.h"
#include "support/Loopback.h"
#include "support/NetFixture.h"
#include "support/NullNetwork.h"
#include "support/PatternBytes.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferProtocol.h"
#include "transfers/UploadConnection.h"

namespace {

using itemtest::Folder;
using itemtest::Item;
using testsupport::RecordingConnection;
using testsupport::RecordingListener;

constexpr const char* kNet = "Tulgo 7f0000011f90";

// Owns every network text; writes down the answers to upload requests.
class AnswerLog : public NullNetwork {
  public:
    AnswerLog() : NullNetwork("ZOLP") {}
    // Claiming every user routes the answers for all network texts here, so the log entries can
    // leave the network out.
    bool OwnsUser(std::string_view) override { return true; }
    void AcceptUpload(std::string_view, std::string_view user, std::string_view file) override {
        log.push_back("accept " + std::string(user) + " " + std::string(file));
    }
    void ReportUploadQueued(std::string_view, std::string_view user, std::string_view file,
                            int position) override {
        log.push_back("queued " + std::string(user) + " " + std::to_string(position) + " " +
                      std::string(file));
    }
    void RefuseUpload(std::string_view, std::string_view user, std::string_view file,
                      uint32_t code) override {
        log.push_back("refuse " + std::string(user) + " " + std::to_string(code) + " " +
                      std::string(file));
    }
    // Empties the log while returning it, so the next check sees only the answers given since this
    // one.
    std::vector<std::string> Take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
};

// The bytes of every shared test file.
const auto FileBytes = testsupport::PatternBytes;
// The header a downloader sends to ask for a range, and also the header the upload puts before the
// bytes it answers with. The end is exclusive: Record(100, 200) goes with FileBytes(100, 200),
// which is 100 bytes.
std::string Record(uint32_t start, uint32_t end) {
    std::string bytes;
    xfer::AppendRange(bytes, {start, end});
    return bytes;
}

// How a test file sits in the library.
struct FilePlacement {
    uint32_t order = 0;
    // Both flags are needed for a file to be served: with kFlagSharedHere alone the lookup does
    // not find it.
    uint32_t flags = kFlagShared | kFlagSharedHere;
    bool attached = true;
    // Differs from the size on disk for a partial file, or for one that has grown since it was
    // listed.
    uint64_t fullSize = 0;  // 0: the bytes on disk
};

// The network base, a library under the item root ("Library\Music\..."), the answers of a
// recording network and the one transfer manager.
struct UploadFixture : testsupport::NetFixture {
    UploadFixture() {
        serviceScope->networkManager = &networks;
        serviceScope->transferManager = &manager;
        // Three slots in total and one active upload per user are the limits most expectations
        // below are counted from. They must be set before LoadQueueLimits, which takes them over
        // into the manager.
        settings.SetInt("TransferQueue_UploadTotal", 3);
        settings.SetInt("TransferQueue_UploadPerUser", 1);
        manager.LoadQueueLimits();
        lib.folder->SetText(PROP_NAME, "Music");
    }
    ~UploadFixture() {
        // The service scope and the listener hold plain pointers to the manager, so they are
        // cleared here, before the members themselves are destroyed.
        incoming.SetTransferReceiver(nullptr);
        serviceScope->transferManager = nullptr;
    }

    // A shared file of size bytes in the test folder, a member of `in` (the music folder).
    itemtest::Item& AddFile(const std::string& name, uint64_t size, FilePlacement placement = {},
                            Folder* in = nullptr) {
        // The disk name is the file's index in `files`, not its library name, so DiskPath(i) finds
        // the file added i-th, counting from 0, and two files of the same name in different
        // folders do not collide.
        const std::string path = temp.File(std::to_string(files.size()) + ".bin");
        { std::ofstream(path, std::ios::binary) << FileBytes(0, size); }
        ItemPtr<Item> item = itemtest::Make<Item>();
        Folder& folder = in ? *in : *lib.folder;
        folder.AddChild(item->Node(), 0);
        // Membership and attachment are separate steps: a file that was added but not attached is
        // in the folder, yet the lookup passes it over.
        if (placement.attached) item->Link()->Attach();
        item->SetText(PROP_NAME, name);
        item->SetText(PROP_PATH, path);
        const uint64_t full = placement.fullSize ? placement.fullSize : size;
        item->Put(PROP_ORDER, placement.order);
        item->Put(PROP_FLAGS, placement.flags);
        // The 64-bit size is stored as two 32-bit halves. 0x100000010 becomes low 0x10 and high 1,
        // so code that read the low half alone would take the file for 16 bytes.
        item->Put(PROP_FULL_SIZE_LO, static_cast<uint32_t>(full));
        item->Put(PROP_FULL_SIZE_HI, static_cast<uint32_t>(full >> 32));
        // Keeps a reference to the item for as long as the fixture lives, which is what keeps the
        // returned reference valid.
        files.push_back(item);
        return *item;
    }
    std::string DiskPath(size_t index) const { return temp.File(std::to_string(index) + ".bin"); }

    // With mayQueue false a request that finds no slot is refused instead of being put in the
    // queue.
    void Ask(const std::string& user, const std::string& file, bool mayQueue = true) {
        manager.AdmitUploadRequest(kNet, user, 8, file, mayQueue);
    }
    // Positions are those of the manager's current list and shift when it is sorted or an upload
    // leaves; past the end the result is null.
    CUploadConnection* Upload(size_t i) const {
        return i < manager.Uploads().size() ? manager.Uploads()[i] : nullptr;
    }
    // Returns the first match in list order. For a user with several uploads that need not be the
    // one a test has in mind, so the tests use it where the first is meant.
    CUploadConnection* Find(const std::string& user) const {
        for (CUploadConnection* u : manager.Uploads())
            if (u->User() == user) return u;
        return nullptr;
    }
    // The client takes calls: a "GET" reaches the manager through the negotiator.
    uint16_t Listen() {
        // Call this before Ask. With a listening port an accepted upload waits in GetWait for the
        // downloader to call; without one it goes to PushWait.
        incoming.SetTransferReceiver(&manager);
        serviceScope->incomingConnections = &incoming;
        return testsupport::ListenOnFreeLoopbackPort(incoming);
    }
    // A downloader that dials us and asks with "GET" and the line; its bytes land in received.
    std::unique_ptr<RecordingConnection> Get(uint16_t port, const std::string& line) {
        auto d = std::make_unique<RecordingConnection>();
        // The callback outlives this function, so the flag is shared rather than a local. It is
        // needed because the size text can also begin with the greeting's digit: without it,
        // "10000" would be mistaken for a second greeting, lose its first character and trigger
        // another request.
        auto asked = std::make_shared<bool>(false);
        d->onReceive = [asked, line](RecordingConnection& c) {
            c.ReadSome();
            if (!*asked && c.received.starts_with("1")) {
                *asked = true;
                // With the greeting removed, received holds just what the upload sends in answer
                // to the request.
                c.received.erase(0, 1);
                c.SendAll("GET");
                c.SendAll(line);
            }
        };
        d->ConnectToAddress(testsupport::Ip("127.0.0.1"), port);
        return d;
    }

    // Runs the loop while the clock moves on, so the negotiator's quiet time passes.
    bool RunWhileTime(const std::function<bool()>& pred) {
        // The clock moves 50 ms each time the condition is checked, so socket work and simulated
        // time advance together and no real waiting is needed.
        return RunUntil([&] {
            clock.Advance(50);
            return pred();
        });
    }

    platform::ManualClock clock;
    itemtest::CoreWithLibrary lib;
    std::vector<ItemPtr<Item>> files;
    // Borrowed: the network manager owns the object. It is declared before `networks` so that its
    // null initialiser runs first and cannot wipe out the pointer the factory stores.
    AnswerLog* net = nullptr;
    CNetworkManager networks{{[this] {
        auto n = std::make_unique<AnswerLog>();
        net = n.get();
        return n;
    }}};
    CIncomingConnections incoming;
    CTransferManager manager;
};

TEST(FindSubstringFrom, StartsAtTheGivenPlace) {
    // The result counts from the beginning of the text, not from the start position: looking for
    // "b" from 2 in "abcb" gives 3. An empty needle is found even at the very end, while a
    // negative start, a start past the end or a null needle gives -1.
    struct Case {
        int start;
        const char* needle;
        const char* text;
        int expected;
    } cases[] = {
        {2, "b", "abcb", 3},   {0, "b", "abcb", 1},      {5, "b", "abcb", -1}, {4, "", "abcb", 4},
        {-1, "a", "abcb", -1}, {0, nullptr, "abcb", -1}, {0, "x", "abcb", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindSubstringFrom(c.start, c.needle, c.text), c.expected)
            << c.start << " " << (c.needle ? c.needle : "null");
}

TEST(UploadLookup, OnlyAttachedSharedFilesAreFoundAndNamesAreKeys) {
    UploadFixture f;
    f.AddFile("a.mp3", 100);
    f.AddFile("unshared.mp3", 100, {.flags = kFlagSharedHere});
    f.AddFile(
        "\x01"
        "old.mp3",
        100);
    f.AddFile("gone.mp3", 100, {.attached = false});
    // Only 100 of its 5000 bytes are on disk. Such a file is still found, and the lookup reports
    // the full 5000.
    f.AddFile("part.mp3", 100, {.order = kOrderIncomplete, .fullSize = 5000});
    f.AddFile("kind.mp3", 100, {.order = kOrderFolder});
    // This size and the next are refused: 0x80000000 is the first value beyond a signed 32-bit
    // number, and 0x100000010 needs the high half as well.
    f.AddFile("huge.mp3", 100, {.fullSize = 0x80000000ull});
    f.AddFile("wide.mp3", 100, {.fullSize = 0x100000010ull});
    ItemPtr<Folder> sub = itemtest::Make<Folder>();
    itemtest::AddAttached(*f.lib.folder, *sub);
    sub->SetText(PROP_NAME, "Live");
    f.AddFile("b.mp3", 50, {}, sub.Get());
    // Left detached on purpose. The file put into it is attached itself, so its lookup can fail
    // only because of the folder above it.
    ItemPtr<Folder> off = itemtest::Make<Folder>();
    f.lib.folder->AddChild(off->Node(), 0);
    off->SetText(PROP_NAME, "Off");
    f.AddFile("c.mp3", 50, {}, off.Get());

    // The indices follow the order of the AddFile calls above, so b.mp3 in the Live folder is 8. A
    // leading drive such as "C:" is skipped, but a leading backslash, an empty part, a dot part or
    // a forward slash makes the name unresolvable.
    struct Case {
        std::string name;
        int file;  // index of the file found, -1 none
    } cases[] = {
        {"Music\\a.mp3", 0},
        {"C:\\Music\\a.mp3", 0},
        {"Music\\Live\\b.mp3", 8},
        {"Music\\part.mp3", 4},
        {"music\\a.mp3", -1},  // member names are exact
        {"Music\\unshared.mp3", -1},
        {"Music\\\x01old.mp3", -1},
        {"Music\\gone.mp3", -1},
        {"Music\\kind.mp3", -1},
        {"Music\\huge.mp3", -1},
        {"Music\\wide.mp3", -1},
        {"Music\\Off\\c.mp3", -1},  // below a detached folder
        {"Music", -1},
        {"Music\\Live", -1},
        {"..\\..\\etc\\passwd", -1},
        {"C:\\..\\x", -1},
        {"Music\\.\\a.mp3", -1},
        {"Music\\\\a.mp3", -1},
        {"Music\\a.mp3\\", -1},
        {"", -1},
        {"\\Music\\a.mp3", -1},
        {"Music/a.mp3", -1},
    };
    for (const Case& c : cases) {
        const std::optional<SharedFile> found = FindSharedFile(c.name);
        if (c.file < 0) {
            EXPECT_FALSE(found.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(found.has_value()) << c.name;
        // Comparing disk paths rather than names shows which item was reached.
        EXPECT_EQ(found->localPath, f.DiskPath(static_cast<size_t>(c.file))) << c.name;
    }
    EXPECT_EQ(FindSharedFile("Music\\part.mp3")->fullSize, 5000u);

    // What can name no member is refused before any lookup.
    for (const char* name : {"..", "a\\..", ".", "a\\",
                             "\x1f"
                             "a",
                             "a\\\x01"
                             "b"})
        EXPECT_FALSE(IsServableName(name)) << name;
    // This checks the form of a name only: it passes although the library holds no such file.
    EXPECT_TRUE(IsServableName("Music\\a b.mp3"));

    // Refusals come with code 0 and leave no upload.
    for (const char* name : {"Music\\unshared.mp3", "Music", "..\\..\\etc\\passwd", "C:\\..\\x",
                             "Music\\\x01old.mp3", "Music\\gone.mp3"}) {
        f.Ask("ann", name);
        // The refusal repeats the name exactly as it was asked for, control character included.
        EXPECT_EQ(f.net->Take(), std::vector<std::string>{"refuse ann 0 " + std::string(name)});
    }
    EXPECT_TRUE(f.manager.Uploads().empty());
    // The library's close lets go of attached members only.
    off->Link()->Attach();
    // This is gone.mp3, the other member that was added detached.
    f.files[3]->Link()->Attach();
}

TEST(UploadAdmission, SlotsQueueAndSmallFiles) {
    // The limits are three slots in total and one active upload per user. In this test 20000 bytes
    // counts as small and 40000 as large.
    UploadFixture f;
    f.AddFile("big.mp3", 40000);
    f.AddFile("small.mp3", 20000);
    EXPECT_EQ(f.manager.UploadSlotsText(), "9003 3 of 3 available");

    for (const char* user : {"a", "b", "c"}) f.Ask(user, "Music\\big.mp3");
    EXPECT_EQ(f.net->Take(),
              (std::vector<std::string>{"accept a Music\\big.mp3", "accept b Music\\big.mp3",
                                        "accept c Music\\big.mp3"}));
    // Without a listening port each waits for a push request.
    EXPECT_EQ(f.Upload(0)->GetState(), UploadState::PushWait);
    EXPECT_EQ(f.manager.UploadSlotsText(), "9000 0 in queue (0 of 3 available)");

    // A user with an active upload waits, whatever the size.
    f.Ask("a", "Music\\small.mp3");
    // Small files take the second set of slots; large ones queue or are refused.
    f.Ask("d", "Music\\small.mp3");
    f.Ask("e", "Music\\big.mp3");
    f.Ask("g", "Music\\big.mp3", false);
    // Places in the queue count from 1 in order of arrival: the second request of a takes 1 and e
    // takes 2. The refusal of g leaves nothing behind, so six uploads are listed: two for a and
    // one each for b, c, d and e.
    EXPECT_EQ(f.net->Take(), (std::vector<std::string>{
                                 "queued a 1 Music\\small.mp3", "accept d Music\\small.mp3",
                                 "queued e 2 Music\\big.mp3",
                                 "refuse g " + std::to_string(0x20002) + " Music\\big.mp3"}));
    EXPECT_EQ(f.manager.Uploads().size(), 6u);

    // A repeat keeps one upload and hears its place again.
    f.Ask("e", "Music\\big.mp3");
    EXPECT_EQ(f.net->Take(), std::vector<std::string>{"queued e 2 Music\\big.mp3"});
    EXPECT_EQ(f.manager.Uploads().size(), 6u);

    for (const char* user : {"h", "i", "j"}) f.Ask(user, "Music\\big.mp3");
    f.net->Take();
    // Four uploads are active, a, b, c and the small one of d, against three slots, which gives
    // -1. The five in the queue are the second upload of a and those of e, h, i and j. Cancelling
    // d then brings the free count back to 0.
    EXPECT_EQ(f.manager.UploadSlotsText(), "8995 5 in queue (-1 of 3 available)");
    f.Find("d")->Cancel(f.Find("d")->Id());
    EXPECT_EQ(f.manager.UploadSlotsText(), "8995 5 in queue (0 of 3 available)");
    // The list shows finished, transferring, connecting, then queued uploads.
    f.manager.SortUploads();
    EXPECT_EQ(f.Upload(0)->User(), "d");
    // Of the nine uploads the cancelled one comes first and the three waiting for a push follow,
    // so the five queued ones begin at index 4.
    EXPECT_EQ(f.Upload(5)->GetState(), UploadState::Queued);
}

TEST(UploadAdmission, OneReleasePerTickAndThePerUserLimit) {
    UploadFixture f;
    f.AddFile("big.mp3", 40000);
    f.AddFile("other.mp3", 40000);
    for (const char* user : {"a", "b", "c"}) f.Ask(user, "Music\\big.mp3");
    f.Ask("a", "Music\\other.mp3");  // a has one active: waits for it
    f.Ask("d", "Music\\big.mp3");
    f.Ask("e", "Music\\big.mp3");
    f.net->Take();
    ASSERT_EQ(f.manager.Uploads().size(), 6u);

    // On the connection itself 0 does end the upload, unlike in the manager's CancelUpload, where
    // 0 names none. Two slots are free afterwards, yet one Tick is expected to fill only one of
    // them.
    f.Find("b")->Cancel(0);
    f.Find("c")->Cancel(0);
    f.clock.Advance(1000);
    // The second upload of a is first in the queue but is passed over without blocking those
    // behind it, because a already has its one active upload.
    f.manager.Tick();
    // a is still busy: d leaves the queue, and only d.
    EXPECT_EQ(f.net->Take(), std::vector<std::string>{"accept d Music\\big.mp3"});
    f.clock.Advance(1000);
    f.manager.Tick();
    EXPECT_EQ(f.net->Take(), std::vector<std::string>{"accept e Music\\big.mp3"});
    f.clock.Advance(1000);
    f.manager.Tick();
    EXPECT_TRUE(f.net->Take().empty());  // three active again
    EXPECT_EQ(f.Find("a") == nullptr, false);
    EXPECT_TRUE(f.manager.IsUploadingToUser(kNet, "e"));
    EXPECT_FALSE(f.manager.IsUploadingToUser(kNet, "zed"));
}

TEST(UploadAdmission, QueuedUploadsTimeOutUnlessAskedAgain) {
    UploadFixture f;
    // No slot at all: everything queues and stays queued.
    f.settings.SetInt("TransferQueue_UploadTotal", 0);
    f.manager.LoadQueueLimits();
    f.AddFile("big.mp3", 40000);
    f.Ask("kept", "Music\\big.mp3");
    f.Ask("dropped", "Music\\big.mp3");
    EXPECT_EQ(f.net->Take(), (std::vector<std::string>{"queued kept 1 Music\\big.mp3",
                                                       "queued dropped 2 Music\\big.mp3"}));
    // One user asks again every 300 s and the other never does. The silent one must still be there
    // at 719 s and be gone by 900 s, while the gaps of the other stay well below that limit.
    for (int second = 1; second <= 900; ++second) {
        f.clock.Advance(1000);
        // Asked before the Tick of the same second, so the renewal counts when the time-outs are
        // checked.
        if (second % 300 == 0) f.Ask("kept", "Music\\big.mp3");
        f.manager.Tick();
        if (second == 719) {
            EXPECT_NE(f.Find("dropped"), nullptr);
        }
    }
    EXPECT_EQ(f.Find("dropped"), nullptr);
    ASSERT_NE(f.Find("kept"), nullptr);
    EXPECT_EQ(f.Find("kept")->GetState(), UploadState::Queued);
    // The place it hears moved up with the one that left.
    EXPECT_EQ(f.net->log.back(), "queued kept 1 Music\\big.mp3");
}

TEST(UploadConnectionGet, PlainFromAnOffsetAndInvalidOffsets) {
    UploadFixture f;
    const uint16_t port = f.Listen();
    ASSERT_NE(port, 0);
    f.AddFile("a.mp3", 10000);
    struct Case {
        // The last valid offset is one below the size: 9999 of 10000 still brings a single byte,
        // while 10000 would leave nothing to send and is turned down.
        uint64_t offset;
        bool served;
    } cases[] = {{0, true}, {1000, true}, {9999, true}, {10000, false}, {20000, false}};
    for (const Case& c : cases) {
        f.Ask("ann", "Music\\a.mp3");
        ASSERT_EQ(f.net->Take(), std::vector<std::string>{"accept ann Music\\a.mp3"});
        CUploadConnection* u = f.Find("ann");
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->GetState(), UploadState::GetWait);
        auto d = f.Get(port, std::string("ann \"Music\\a.mp3\" ") + std::to_string(c.offset));
        // Waits for the connection to close rather than for a number of bytes, so anything sent
        // beyond the expected data would show up in the comparison.
        ASSERT_TRUE(f.RunWhileTime([&] { return d->closes > 0; })) << c.offset;
        if (c.served) {
            // The size as decimal text comes first and the file bytes follow directly, with
            // nothing between them.
            EXPECT_EQ(d->received, "10000" + FileBytes(c.offset, 10000)) << c.offset;
            EXPECT_EQ(u->RowText(), "Complete");
            EXPECT_EQ(u->GetDisplayClass(), CUploadConnection::kComplete);
            EXPECT_EQ(u->FileBytesSent(), 10000 - c.offset) << "the size text is no file byte";
        } else {
            EXPECT_EQ(d->received, "INVALID REQUEST") << c.offset;
            EXPECT_EQ(u->RowText(), "Invalid Request");
        }
        f.manager.CancelUpload(0);
        // The same user asks for the same file in the next round, and Find returns the first
        // match, so this round's upload has to be gone by then.
        delete u;
    }
}

TEST(UploadConnectionGet, RangesAreServedFromTheQueueAndForgotten) {
    UploadFixture f;
    const uint16_t port = f.Listen();
    f.AddFile("a.mp3", 10000);
    f.Ask("ann", "Music\\a.mp3");
    CUploadConnection* u = f.Find("ann");
    auto d = f.Get(port, "ann \"Music\\a.mp3\" M");
    // The clock can stand still here: the M ends the request line, whereas the digits of an offset
    // could go on until the sender falls quiet.
    ASSERT_TRUE(f.RunUntil([&] { return d->received == "10000"; }));
    EXPECT_EQ(u->GetState(), UploadState::Segmented);
    d->received.clear();
    // All three records go out in one call, so the first range is still queued when the all-zero
    // record arrives and drops it. The range behind that record is served as usual.
    d->SendAll(Record(100, 200) + Record(0, 0) + Record(300, 400));
    const std::string expected = Record(300, 400) + FileBytes(300, 400);
    ASSERT_TRUE(f.RunUntil([&] { return d->received.size() >= expected.size(); }));
    // Gives surplus bytes time to arrive, so that an answer to the forgotten range would not be
    // missed.
    f.runner.RunFor(20);
    EXPECT_EQ(d->received, expected);

    // A range running past the end is cut to it; one starting 20 bytes before it ends the
    // upload with nothing more sent.
    d->received.clear();
    d->SendAll(Record(9000, 12000));
    // The header in the answer carries the cut range too, which tells the downloader how many
    // bytes follow.
    const std::string cut = Record(9000, 10000) + FileBytes(9000, 10000);
    ASSERT_TRUE(f.RunUntil([&] { return d->received.size() >= cut.size(); }));
    EXPECT_EQ(d->received, cut);
    d->received.clear();
    d->SendAll(Record(9980, 10400));
    ASSERT_TRUE(f.RunUntil([&] { return d->closes > 0; }));
    EXPECT_EQ(d->received, "");
    EXPECT_EQ(u->RowText(), "Sent all available bytes of incomplete file");
    // Ending this way counts as a completed upload, although the row text speaks of an incomplete
    // file.
    EXPECT_EQ(u->GetDisplayClass(), CUploadConnection::kComplete);
}

// What a row shows as sent: each of the file's bytes once, never more than the file's size,
// whatever headers, repeats and overlaps the ranges brought.
TEST(UploadConnectionGet, RangesCountEachFileByteOnceAndNeverPastTheSize) {
    struct Case {
        const char* what;
        uint64_t onDisk;  // the library's size is 10000
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        uint64_t counted;
    };
    // The first case sends 4000 + 4032 + 2032 = 10064 file bytes, of which 64 are repeats, and
    // counts 10000. In the third the late range from 500 to 5500 joins the two earlier ones into 0
    // to 6000. In the last the bytes up to 12000 really are sent, since ranges are cut at the end
    // of the data on disk, but the count stops at the listed 10000.
    const Case cases[] = {
        {"each overlapping the last", 10000, {{0, 4000}, {3968, 8000}, {7968, 10000}}, 10000},
        {"a range asked for again", 10000, {{0, 4000}, {0, 4000}, {2000, 3000}}, 4000},
        {"apart, then the gap between them", 10000, {{0, 1000}, {5000, 6000}, {500, 5500}}, 6000},
        {"a file grown past its listed size", 12000, {{0, 6000}, {6000, 12000}}, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UploadFixture f;
        const uint16_t port = f.Listen();
        f.AddFile("a.mp3", c.onDisk, {.fullSize = 10000});
        f.Ask("ann", "Music\\a.mp3");
        CUploadConnection* u = f.Find("ann");
        ASSERT_NE(u, nullptr);
        auto d = f.Get(port, "ann \"Music\\a.mp3\" M");
        ASSERT_TRUE(f.RunWhileTime([&] { return d->received == "10000"; }));
        d->received.clear();
        std::string expected;
        // The ranges are sent without waiting for answers, which must come back in the order
        // asked, each behind its own header.
        for (const auto& [start, end] : c.ranges) {
            d->SendAll(Record(start, end));
            expected += Record(start, end) + FileBytes(start, end);
        }
        ASSERT_TRUE(f.RunUntil([&] { return d->received.size() >= expected.size(); }));
        EXPECT_EQ(d->received, expected);
        EXPECT_EQ(u->FileBytesSent(), c.counted);
        f.manager.CancelUpload(0);
    }
}

// A downloader scattering small ranges over the file, and asking for them again and again,
// cannot grow the count's bookkeeping without bound, nor the count past the file's size.
TEST(UploadConnectionGet, AScatterOfRangesIsCountedWithinTheFile) {
    UploadFixture f;
    const uint16_t port = f.Listen();
    constexpr uint32_t kSize = 120000;
    f.AddFile("a.mp3", kSize);
    f.Ask("ann", "Music\\a.mp3");
    CUploadConnection* u = f.Find("ann");
    auto d = f.Get(port, "ann \"Music\\a.mp3\" M");
    ASSERT_TRUE(f.RunWhileTime([&] { return d->received == std::to_string(kSize); }));
    d->received.clear();
    // 1500 ranges of 40 bytes, 80 bytes apart, in batches the request queue takes whole.
    const auto ask = [&](size_t& expected) {
        // The 1500 starts lie 80 bytes apart and span the whole 120000 bytes. Half of each stretch
        // is asked for, so the ranges never touch and cannot be merged without also counting bytes
        // that were not sent.
        for (uint32_t batch = 0; batch < 3; ++batch) {
            std::string records;
            for (uint32_t i = batch * 500; i < (batch + 1) * 500; ++i)
                records += Record(i * 80, i * 80 + 40);
            d->SendAll(records);
            // Each answer is an 8-byte header and 40 file bytes. The total runs on across calls
            // because received is not cleared between them.
            expected += 500 * (8 + 40);
            ASSERT_TRUE(f.RunUntil([&] { return d->received.size() >= expected; }));
        }
    };
    size_t expected = 0;
    ask(expected);
    EXPECT_EQ(u->FileBytesSent(), 1500u * 40) << "each byte once";
    for (int again = 0; again < 4; ++again) ask(expected);
    // After the repeats only bounds are checked: the count may become coarser and rise above
    // 60000, but must neither fall below it nor pass the file's size.
    EXPECT_GE(u->FileBytesSent(), 1500u * 40);
    EXPECT_LE(u->FileBytesSent(), kSize);
}

TEST(UploadConnectionGet, OnlyTheWaitingUploadOfThatUserAndNameTakesTheCaller) {
    UploadFixture f;
    const uint16_t port = f.Listen();
    f.AddFile("a.mp3", 1000);
    f.Ask("ann", "Music\\a.mp3");
    CUploadConnection* u = f.Find("ann");
    // A wrong user, a file name in other case and a user name in other case are all hung up on
    // without a byte. The waiting upload is left untouched, so one upload serves all three
    // attempts.
    for (const char* line :
         {"bob \"Music\\a.mp3\" 0", "ann \"music\\a.mp3\" 0", "ANN \"Music\\a.mp3\" 0"}) {
        auto d = f.Get(port, line);
        ASSERT_TRUE(f.RunWhileTime([&] { return d->closes > 0; })) << line;
        EXPECT_EQ(d->received, "") << line;
        EXPECT_EQ(u->GetState(), UploadState::GetWait);
    }
}

// The upload pushes to a downloader that listens: greeting, "SEND", the pause, the line, then
// the downloader's reply.
struct PushCase {
    std::string reply;
    std::string expected;  // bytes after the "SEND" line
    std::string text;      // the upload's row text at the end
};

TEST(UploadConnectionPush, RepliesAreOffsetsBelowTheSizeOrRanges) {
    const std::string all = FileBytes(0, 5000);
    // An offset must be plain digits with a value below 5000. Signs, spaces, trailing letters, a
    // very long zero-padded 1 and a number far too large all end in the same error as a hang-up.
    // After M the upload sends the ranges and stays open for more.
    const PushCase cases[] = {
        {"1000", FileBytes(1000, 5000), "Complete"},
        {"0", all, "Complete"},
        {"4999", FileBytes(4999, 5000), "Complete"},
        {"5000", "", "Error negotiating (612)"},
        {"INVALID REQUEST", "", "Error negotiating (612)"},
        {"-1", "", "Error negotiating (612)"},
        {"-5", "", "Error negotiating (612)"},
        {"12ab", "", "Error negotiating (612)"},
        {" 12", "", "Error negotiating (612)"},
        {"000000000000000000001", "", "Error negotiating (612)"},
        {"99999999999999999999", "", "Error negotiating (612)"},
        {"", "", "Error negotiating (612)"},  // the downloader hangs up
        {"M" + Record(100, 200) + Record(4000, 4100),
         Record(100, 200) + FileBytes(100, 200) + Record(4000, 4100) + FileBytes(4000, 4100),
         "Waiting for response..."},
    };
    for (const PushCase& c : cases) {
        UploadFixture f;
        f.AddFile("a.mp3", 5000);
        f.Ask("ann", "Music\\a.mp3");
        CUploadConnection* u = f.Find("ann");
        ASSERT_EQ(u->GetState(), UploadState::PushWait);
        RecordingListener downloader;
        const uint16_t port = downloader.Open();
        // The name matches here regardless of case, unlike in the library lookup or an incoming
        // "GET". The line sent later still uses the spelling of the original request. The last
        // argument is the user name that opens that line.
        f.manager.OnUploadPushRequest(kNet, "ann", "music\\A.MP3", testsupport::Ip("127.0.0.1"),
                                      port, "me");
        ASSERT_TRUE(f.RunUntil([&] {
            return !downloader.accepted.empty() && u->GetState() == UploadState::Greeting;
        })) << c.reply;
        RecordingConnection& peer = *downloader.accepted[0];
        peer.SendAll("1");
        ASSERT_TRUE(f.RunUntil([&] { return peer.received == "SEND"; })) << c.reply;
        // The pause between "SEND" and the line runs on the manual clock, so the line does not go
        // out until these ticks have passed.
        for (int i = 0; i < 3; ++i) {
            f.clock.Advance(1000);
            f.manager.Tick();
        }
        // Both pieces collect in received without a separator. The number in the line is the
        // file's size, and the downloader's reply then picks the offset.
        const std::string line = "SENDme \"Music\\a.mp3\" 5000";
        ASSERT_TRUE(f.RunUntil([&] { return peer.received == line; })) << c.reply;
        EXPECT_EQ(u->GetState(), UploadState::ReplyWait);
        peer.received.clear();
        if (c.reply.empty())
            peer.Close();
        else
            peer.SendAll(c.reply);
        // Completed and failed uploads reach Ended, while one serving ranges keeps waiting for
        // further requests and can only be recognised by the bytes that have arrived.
        if (c.text == "Complete" || c.reply.empty() || c.text.starts_with("Error")) {
            ASSERT_TRUE(f.RunUntil([&] { return u->GetState() == UploadState::Ended; })) << c.reply;
            f.RunUntil([&] { return peer.closes > 0 || c.reply.empty(); });
        } else {
            ASSERT_TRUE(f.RunUntil([&] { return peer.received.size() >= c.expected.size(); }));
        }
        f.runner.RunFor(20);
        EXPECT_EQ(peer.received, c.expected) << c.reply;
        EXPECT_EQ(u->RowText(), c.text) << c.reply;
    }
}

TEST(UploadConnection, WaitingUploadsEndByCancelOrTimeOut) {
    UploadFixture f;
    f.AddFile("a.mp3", 5000);
    f.Ask("ann", "Music\\a.mp3");
    f.Ask("bob", "Music\\a.mp3");
    f.net->Take();
    // A cancel for another file or user changes nothing.
    f.manager.OnUploadCancelledRemotely(kNet, "ann", "Music\\b.mp3");
    // A remote cancel compares file names without regard to case, so this one ends the upload of
    // ann and leaves that of bob alone.
    f.manager.OnUploadCancelledRemotely(kNet, "ann", "MUSIC\\a.mp3");
    EXPECT_EQ(f.Find("ann")->RowText(), "Upload cancelled remotely");
    EXPECT_EQ(f.Find("bob")->RowText(), "Waiting for network response...");
    for (int i = 0; i < 150; ++i) {
        f.clock.Advance(1000);
        f.manager.Tick();
    }
    ASSERT_NE(f.Find("bob"), nullptr);
    EXPECT_EQ(f.Find("bob")->GetState(), UploadState::PushWait);
    // The wait has lasted 150 s without ending; these further 1.5 s take it past the limit, and
    // the row text then keeps the state it timed out in.
    f.clock.Advance(1500);
    f.manager.Tick();
    EXPECT_EQ(f.Find("bob")->RowText(), "Timed out (Waiting for network response...)");
    // Finished incomplete uploads clear themselves after 300 s.
    for (int i = 0; i < 302; ++i) {
        f.clock.Advance(1000);
        f.manager.Tick();
    }
    EXPECT_TRUE(f.manager.Uploads().empty());
}

TEST(UploadConnection, RenamesFollowPeerNetworkUsersOnly) {
    UploadFixture f;
    f.AddFile("a.mp3", 5000);
    f.manager.AdmitUploadRequest(kNet, "ann", 8, "Music\\a.mp3", true);
    f.manager.AdmitUploadRequest("OpenNap [srv]", "ann", 8, "Music\\a.mp3", true);
    ASSERT_EQ(f.manager.Uploads().size(), 2u);
    f.manager.OnPeerRenamed("ann", "anna", testsupport::Ip("127.0.0.2"), 0x1234);
    EXPECT_EQ(f.manager.Uploads()[0]->User(), "anna");
    EXPECT_EQ(f.manager.Uploads()[0]->Network(), "Tulgo 0200007f1234");
    EXPECT_EQ(f.manager.Uploads()[1]->User(), "ann");
    EXPECT_EQ(f.manager.Uploads()[1]->Network(), "OpenNap [srv]");
}

// The window's commands name one upload by id; 0 (a row that went away) names none.
TEST(UploadCommands, AnIdNamesOneUploadAndZeroNone) {
    UploadFixture f;
    f.AddFile("big.mp3", 40000);
    // The three slots go to a, b and c, which leaves d in the queue.
    for (const char* user : {"a", "b", "c", "d"}) f.Ask(user, "Music\\big.mp3");
    ASSERT_EQ(f.manager.Uploads().size(), 4u);
    const auto states = [&f] {
        std::vector<UploadState> list;
        for (const CUploadConnection* u : f.manager.Uploads()) list.push_back(u->GetState());
        return list;
    };
    const std::vector<UploadState> before = states();
    f.manager.CancelUpload(0);
    f.manager.DeleteUpload(0);
    f.manager.StartUploadFromQueue(0);
    // If 0 did name a row, its priority would read 500 in the loop below instead of the initial
    // 100.
    f.manager.SetUploadPriority(0, 500);
    EXPECT_EQ(states(), before);
    for (const CUploadConnection* u : f.manager.Uploads())
        EXPECT_EQ(const_cast<CUploadConnection*>(u)->Priority(), 100u);

    f.manager.SetUploadPriority(f.Find("a")->Id(), 300);
    EXPECT_EQ(f.Find("a")->Priority(), 300u);
    EXPECT_EQ(f.Find("b")->Priority(), 100u);
    f.manager.CancelUpload(f.Find("b")->Id());
    EXPECT_EQ(f.Find("b")->GetState(), UploadState::Ended);
    EXPECT_EQ(f.Find("c")->GetState(), before[2]);
    // d waits in the queue until asked to start; a slot is free now.
    ASSERT_EQ(f.Find("d")->GetState(), UploadState::Queued);
    f.net->Take();
    // Starts the upload at once, without the Tick that normally releases the queue.
    f.manager.StartUploadFromQueue(f.Find("d")->Id());
    EXPECT_NE(f.Find("d")->GetState(), UploadState::Queued);
    EXPECT_EQ(f.net->Take(), std::vector<std::string>{"accept d Music\\big.mp3"});

    // Clearing ended uploads: the cancelled one did not complete.
    f.manager.ClearCompleteUploads();
    EXPECT_NE(f.Find("b"), nullptr);
    f.manager.ClearIncompleteUploads();
    EXPECT_EQ(f.Find("b"), nullptr);
    // Removes an upload that is still active, without a cancel first; only those of a and d
    // remain.
    f.manager.DeleteUpload(f.Find("c")->Id());
    EXPECT_EQ(f.Find("c"), nullptr);
    EXPECT_EQ(f.manager.Uploads().size(), 2u);
}

// Before a file is deleted the uploads reading it go; an upload whose name the library no longer
// resolves reads no file and stays.
TEST(UploadCommands, StoppingTransfersOfAFileTakesOnlyItsUploads) {
    UploadFixture f;
    f.AddFile("x.mp3", 40000);
    f.AddFile("y.mp3", 40000);
    Item& gone = f.AddFile("z.mp3", 40000);
    f.Ask("a", "Music\\x.mp3");
    f.Ask("b", "Music\\y.mp3");
    f.Ask("c", "Music\\z.mp3");
    ASSERT_EQ(f.manager.Uploads().size(), 3u);
    gone.Put(PROP_FLAGS, kFlagSharedHere);  // unshared meanwhile
    // The path is looked up again from the name on each request for it here, so taking away the
    // shared flag after admission already shows.
    ASSERT_EQ(f.Find("c")->ResolveLibraryPath(), "");

    // The upload of c now has no path either, so a call without a path must not count that as a
    // match.
    f.manager.StopTransfersOfFile("");
    EXPECT_EQ(f.manager.Uploads().size(), 3u);
    // This is the disk file c was admitted for, but its name no longer leads there, so nothing is
    // taken.
    f.manager.StopTransfersOfFile(f.DiskPath(2));
    EXPECT_NE(f.Find("c"), nullptr);
    // The upload of a is removed from the list, not merely ended, while b, which reads another
    // file, carries on.
    f.manager.StopTransfersOfFile(f.DiskPath(0));
    EXPECT_EQ(f.Find("a"), nullptr);
    EXPECT_NE(f.Find("b"), nullptr);
}

}  // namespace
