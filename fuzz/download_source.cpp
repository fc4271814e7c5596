// A download source fed an uploader's bytes over a loopback connection: from the greeting on,
// from the size text on, or from the data phase on (the size text sent right), single stream or
// segmented, the bytes cut into pieces with clock steps and ticks between them. Nothing may
// crash, and nothing may land outside [0, size) of the file.
//
// Input: byte 0 the mode (bits 0-1: 0 greeting, 1 size text, 2 data; bit 2 segmented; bit 3 an
// incomplete file exists already), bytes 1-2 the size (little-endian, times 16, plus 1), byte 3
// the length of the existing file in 256-byte units; then pieces of a 2-byte little-endian
// length, a byte of clock step in 100 ms units and the bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/FuzzNet.h"
#include "fuzz/FuzzPieces.h"
#include "transfers/Download.h"
#include "transfers/DownloadSource.h"
#include "transfers/TransferProtocol.h"

namespace {

constexpr const char* kNetwork = "Tulgo 7f0000011f90";
constexpr const char* kFile = "C:\\share\\file.bin";
constexpr size_t kHead = 4;

// The uploader's listening end, a plain socket.
struct World : FuzzNet {
    World() { listener = ListenOnLoopback(port); }
    int listener = -1;
    uint16_t port = 0;
};

uint64_t FileLength(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// What a source did must stay inside the file.
void Check(const CDownload& d, const std::string& path) {
    const uint64_t size = d.Size();
    if (d.BytesDone() > size) abort();
    if (FileLength(path) > std::max<uint64_t>(size, d.ExistingSize())) abort();
    for (const MissingRange& r : d.Store().Missing())
        if (r.start >= r.end || r.end > size) abort();
}

bool Has(const CDownload& d, const CDownloadSource* s) {
    return std::find(d.Sources().begin(), d.Sources().end(), s) != d.Sources().end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size < kHead) return 0;
    const int start = data[0] & 3;
    const bool segmented = data[0] & 4;
    const uint64_t fileSize = (uint64_t{data[1]} | uint64_t{data[2]} << 8) * 16 + 1;
    const std::string path = FuzzFolder() + "file.bin";
    unlink(path.c_str());
    if (data[0] & 8) {
        std::ofstream out(path, std::ios::binary);
        std::string existing(size_t{data[3]} * 256, '\0');
        for (size_t i = 0; i < existing.size(); ++i)
            existing[i] = static_cast<char>((i * 7 + 3) ^ (i >> 8));
        out << existing;
    }

    DownloadArgs args;
    args.network = kNetwork;
    args.user = "alice";
    args.requestMode = 1;
    args.remoteFile = kFile;
    if (segmented) args.hash.SetWord(0, 0x12345678);
    args.size = fileSize;
    args.availableBytes = fileSize;
    {
        CDownload d;
        d.Setup(args, path, true);
        if (d.Sources().size() != 1) return 0;
        CDownloadSource* s = d.Sources().front();
        if (s->GetState() != DownloadSourceState::Asked) return 0;
        s->OnAccepted({.reply = {.network = kNetwork, .user = "alice", .path = kFile},
                       .ip = htonl(INADDR_LOOPBACK),
                       .port = world->port,
                       .ownUser = "me"});
        const int peer = AcceptPeer(world->listener);
        world->Settle(peer);
        auto tick = [&](uint64_t ms) {
            world->clock.Advance(ms);
            if (Has(d, s)) s->Tick();
            world->Settle(peer);
            ReadWaiting(peer);
        };
        if (start >= 1) {
            SendRaw(peer, reinterpret_cast<const uint8_t*>("1"), 1);
            world->Settle(peer);
            tick(1000);
            tick(1000);
        }
        if (start >= 2) {
            const std::string text = xfer::FormatNumber(fileSize);
            SendRaw(peer, reinterpret_cast<const uint8_t*>(text.data()), text.size());
            world->Settle(peer);
            tick(1000);
        }
        FuzzPieces pieces(data, size, kHead);
        for (FuzzPiece piece; pieces.Next(piece);) {
            SendRaw(peer, piece.data, piece.size);
            world->Settle(peer);
            Check(d, path);
            tick(piece.step * 100);
            Check(d, path);
        }
        close(peer);
        world->Settle(-1);
        Check(d, path);
    }
    world->Settle(-1);
    return 0;
}
