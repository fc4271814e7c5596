// An upload pushed to a downloader over loopback: after the greeting, "SEND" and the request
// line, the downloader's push reply and range records are the input, cut into pieces with
// clock steps and ticks between them. What the uploader sends back is checked against the
// shared file: a plain stream is one slice of it from the offset the reply named; a segmented
// one is headers of ranges that were asked for (their end cut to the file's, what is left of a
// cut one longer than the overlap), each followed by exactly the file's bytes of that range.
// Nothing may crash or send a byte the file lacks.
//
// Input: bytes 0-1 the file size (little-endian, plus 33); then pieces of a 2-byte
// little-endian length, a byte of clock step in 100 ms units and the bytes. The first piece is
// the push reply.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/LibraryIds.h"
#include "fuzz/FuzzNet.h"
#include "fuzz/FuzzPieces.h"
#include "net/NetworkManager.h"
#include "tests/support/ItemFixtures.h"
#include "tests/support/NullNetwork.h"
#include "tests/support/PatternBytes.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferProtocol.h"
#include "transfers/UploadConnection.h"

namespace {

constexpr const char* kNet = "Tulgo 7f0000011f90";
constexpr size_t kHead = 2;

using testsupport::PatternBytes;

class Network : public NullNetwork {
  public:
    Network() : NullNetwork("ZOLP") {}
    bool OwnsUser(std::string_view) override { return true; }
};

struct World : FuzzNet {
    World() { listener = ListenOnLoopback(port); }
    int listener = -1;
    uint16_t port = 0;
};

// The uploader's library with one shared file, its network and its transfer manager.
struct Scene {
    explicit Scene(uint64_t size) {
        { std::ofstream(path, std::ios::binary) << PatternBytes(0, size); }
        services().networkManager = &networks;
        services().transferManager = &manager;
        services().settings->SetInt("TransferQueue_UploadTotal", 3, true);
        services().settings->SetInt("TransferQueue_UploadPerUser", 1, true);
        manager.LoadQueueLimits();
        lib.folder->SetText(PROP_NAME, "Music");
        item = itemtest::Make<itemtest::Item>();
        lib.folder->AddChild(item->Node(), 0);
        item->Link()->Attach();
        item->SetText(PROP_NAME, "a.mp3");
        item->SetText(PROP_PATH, path);
        item->Put(PROP_ORDER, 0u);
        item->Put(PROP_FLAGS, kFlagShared | kFlagSharedHere);
        item->Put(PROP_FULL_SIZE_LO, static_cast<uint32_t>(size));
        item->Put(PROP_FULL_SIZE_HI, 0u);
    }
    ~Scene() {
        services().transferManager = nullptr;
        services().networkManager = nullptr;
    }

    std::string path = FuzzFolder() + "upload.bin";
    itemtest::CoreWithLibrary lib;
    ItemPtr<itemtest::Item> item;
    CNetworkManager networks{{[] { return std::make_unique<Network>(); }}};
    CTransferManager manager;
};

// The records a segmented reply asked for, in order (the 'M' dropped).
std::vector<xfer::RangeRecord> Records(std::string_view asked) {
    std::vector<xfer::RangeRecord> records;
    for (size_t at = 0; at + xfer::kRangeRecordSize <= asked.size(); at += xfer::kRangeRecordSize)
        records.push_back(xfer::DecodeRange(reinterpret_cast<const uint8_t*>(asked.data()) + at));
    return records;
}

void CheckSegmented(std::string_view out, std::string_view asked, uint64_t size) {
    std::vector<xfer::RangeRecord> open = Records(asked);
    size_t at = 0;
    while (at < out.size()) {
        if (out.size() - at < xfer::kRangeRecordSize) abort();
        const xfer::RangeRecord h =
            xfer::DecodeRange(reinterpret_cast<const uint8_t*>(out.data()) + at);
        at += xfer::kRangeRecordSize;
        if (h.start >= h.end || h.end > size) abort();
        // Each header answers a record of its own: same start, the end cut to the file; what is
        // left of a cut range is more than the overlap.
        auto r = std::find_if(open.begin(), open.end(), [&](const xfer::RangeRecord& a) {
            return a.start == h.start && std::min<uint64_t>(a.end, size) == h.end;
        });
        if (r == open.end()) abort();
        if (r->end > size && h.end - h.start <= xfer::kRangeOverlap) abort();
        open.erase(r);
        const size_t n = std::min<size_t>(h.end - h.start, out.size() - at);
        if (out.substr(at, n) != PatternBytes(h.start, h.start + n)) abort();
        at += n;
    }
}

// A plain stream: a slice of the file from the offset the reply names.
void CheckPlain(std::string_view out, std::string_view reply, uint64_t size) {
    if (out.empty()) return;
    if (reply.empty() || reply.size() > 20 ||
        !std::all_of(reply.begin(), reply.end(), [](char c) { return c >= '0' && c <= '9'; }))
        abort();
    const uint64_t offset = std::stoull(std::string(reply));
    if (offset >= size || out.size() > size - offset) abort();
    if (out != PatternBytes(offset, offset + out.size())) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size < kHead || size > 64 * 1024) return 0;
    const uint64_t fileSize = (uint64_t{data[0]} | uint64_t{data[1]} << 8) + 33;
    {
        Scene scene(fileSize);
        scene.manager.AdmitUploadRequest(kNet, "ann", 8, "Music\\a.mp3", true);
        if (scene.manager.Uploads().size() != 1) abort();
        CUploadConnection* u = scene.manager.Uploads().front();
        if (u->GetState() != UploadState::PushWait) abort();
        scene.manager.OnUploadPushRequest(kNet, "ann", "Music\\a.mp3", htonl(INADDR_LOOPBACK),
                                          world->port, "me");
        world->Settle(-1);
        const int peer = AcceptPeer(world->listener);
        world->Settle(peer);
        SendRaw(peer, reinterpret_cast<const uint8_t*>("1"), 1);
        world->Settle(peer);
        for (int i = 0; i < 3; ++i) {
            world->clock.Advance(1000);
            scene.manager.Tick();
            world->Settle(peer);
        }
        const std::string line = "SENDme \"Music\\a.mp3\" " + std::to_string(fileSize);
        if (ReadWaiting(peer) != line || u->GetState() != UploadState::ReplyWait) abort();

        std::string reply, asked, out;
        bool first = true;
        FuzzPieces pieces(data, size, kHead);
        for (FuzzPiece p; pieces.Next(p);) {
            SendRaw(peer, p.data, p.size);
            const std::string_view piece = p.Text();
            if (first && !piece.empty()) {
                // The reply is read once: what the first piece brings, up to its buffer.
                first = false;
                reply = piece.substr(0, CUploadConnection::kReceiveBuffer - 1);
                if (reply.front() == xfer::kRangesMark) asked = reply.substr(1);
            } else if (!asked.empty() || reply.starts_with(xfer::kRangesMark)) {
                asked += piece;
            }
            world->Settle(peer);
            out += ReadWaiting(peer);
            world->clock.Advance(p.step * 100);
            if (!scene.manager.Uploads().empty()) scene.manager.Tick();
            world->Settle(peer);
            out += ReadWaiting(peer);
        }
        for (int i = 0; i < 20; ++i) {
            world->Settle(peer);
            out += ReadWaiting(peer);
        }
        if (reply.starts_with(xfer::kRangesMark))
            CheckSegmented(out, asked, fileSize);
        else
            CheckPlain(out, reply, fileSize);
        close(peer);
        world->Settle(-1);
    }
    world->Settle(-1);
    return 0;
}
