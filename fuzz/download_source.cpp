// A download source fed an uploader's bytes over a loopback connection: from the greeting on,
// from the size text on, or from the data phase on (the size text sent right), single stream or
// segmented, the bytes cut into pieces with clock steps and ticks between them. Nothing may
// crash, and nothing may land outside [0, size) of the file.
//
// Input: byte 0 the mode (bits 0-1: 0 greeting, 1 size text, 2 data; bit 2 segmented; bit 3 an
// incomplete file exists already), bytes 1-2 the size (little-endian, times 16, plus 1), byte 3
// the length of the existing file in 256-byte units; then pieces of a 2-byte little-endian
// length, a byte of clock step in 100 ms units and the bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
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

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "fuzz/FuzzFolder.h"
#include "net/SocketManager.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "transfers/Download.h"
#include "transfers/DownloadSource.h"
#include "transfers/TransferProtocol.h"

namespace {

constexpr const char* kNetwork = "Tulgo 7f0000011f90";
constexpr const char* kFile = "C:\\share\\file.bin";
constexpr size_t kHead = 4;

struct World {
    World() {
        g_programDir = FuzzFolder();
        platform::SetMainLoop(&loop);
        services().settings = &settings;
        services().language = &language;
        language.LoadDefaults();
        settings.SetInt("!AllowLoopbackTargets", 1);
        services().socketManager = &manager;
        manager.ReloadSettings();
        loop.SetIdleHook([this] { manager.FlushQueuedCloses(); });
        // The uploader's listening end, a plain socket.
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener, 16) != 0)
            abort();
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }

    // Lets the kernel hand over what the uploader sent (the loop alone never yields to it), then
    // the loop deliver what waits; sources read one piece per event.
    void Settle(int peer) {
        for (int i = 0; i < 200; ++i) {
            int queued = 0;
            if (peer < 0 || ioctl(peer, SIOCOUTQ, &queued) != 0 || queued == 0) break;
            loop.RunOnce(1);
        }
        for (int i = 0; i < 400; ++i) {
            loop.RunOnce(0);
            if (platform::WaitingSocketEvents() == 0 && i > 4) return;
        }
    }

    platform::EventLoop loop;
    platform::ManualClock clock;
    CSettingsStore settings;
    CLanguageTable language;
    CSocketManager manager;
    int listener = -1;
    uint16_t port = 0;
};

// Reads and drops what the source sent: its sends never block on us.
void Drain(int fd) {
    char buf[8192];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

void SendRaw(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t sent = send(fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent <= 0) return;  // full or closed: the rest is lost, as on a real link
        data += sent;
        n -= static_cast<size_t>(sent);
    }
}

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
        if (s->GetState() != CDownloadSource::kAsked) return 0;
        s->OnAccepted(kFile, kNetwork, "alice", world->port, htonl(INADDR_LOOPBACK), "me");
        const int peer = accept4(world->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) abort();
        world->Settle(peer);
        auto tick = [&](uint64_t ms) {
            world->clock.Advance(ms);
            if (Has(d, s)) s->Tick();
            world->Settle(peer);
            Drain(peer);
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
        size_t at = kHead;
        while (at + 3 <= size) {
            size_t n = data[at] | size_t{data[at + 1]} << 8;
            const uint64_t step = uint64_t{data[at + 2]} * 100;
            at += 3;
            n = std::min(n, size - at);
            SendRaw(peer, data + at, n);
            at += n;
            world->Settle(peer);
            Check(d, path);
            tick(step);
            Check(d, path);
        }
        close(peer);
        world->Settle(-1);
        Check(d, path);
    }
    world->Settle(-1);
    return 0;
}
