// A second start's hand-over record to the running instance, cut into pieces with clock steps
// between them: a whole record (u32 little-endian count, then that many bytes, at most 64 KB)
// reaches the handler once with exactly its bytes (none for the empty record) and is answered
// with its count; a record over the limit, cut short or not finished in time reaches nothing.
//
// Input: pieces of a 2-byte little-endian length, a byte of clock step in 50 ms units and the
// bytes.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzFolder.h"
#include "fuzz/FuzzPieces.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/SingleInstance.h"

namespace {

constexpr char kMarker[] = "fuzz-marker";

struct World {
    World() {
        // The marker's socket lives in the fuzzer's own folder.
        setenv("XDG_RUNTIME_DIR", FuzzFolder().c_str(), 1);
        if (!marker.Listen(loop, [this](std::optional<std::string> text) {
                handed.push_back(std::move(text));
            }))
            abort();
    }
    void Settle() {
        for (int i = 0; i < 20; ++i) loop.RunOnce(0);
    }

    platform::ManualClock clock;
    platform::EventLoop loop;
    platform::SingleInstance marker{kMarker};
    std::vector<std::optional<std::string>> handed;
};

int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) abort();
    return fd;
}

uint32_t U32(const std::string& s) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size > 128 * 1024) return 0;
    world->handed.clear();
    const int client = Connect(world->marker.SocketPath());
    world->Settle();
    std::string sent;
    uint64_t elapsed = 0;
    // When the record was whole, measured from the accept; none while it is not.
    std::optional<uint64_t> wholeAt;
    FuzzPieces pieces(data, size, 0);
    for (FuzzPiece piece; pieces.Next(piece);) {
        const uint64_t step = piece.step * 50;
        const ssize_t put =
            piece.size ? send(client, piece.data, piece.size, MSG_DONTWAIT | MSG_NOSIGNAL) : 0;
        if (put > 0) sent += piece.Text().substr(0, static_cast<size_t>(put));
        if (!wholeAt && sent.size() >= 4 && sent.size() >= 4 + uint64_t{U32(sent)})
            wholeAt = elapsed;
        world->Settle();
        world->clock.Advance(step);
        elapsed += step;
        world->Settle();
    }
    shutdown(client, SHUT_WR);
    world->Settle();
    world->clock.Advance(platform::SingleInstance::kClientTimeoutMs + 1);
    world->Settle();

    std::string answer;
    char buf[16];
    for (ssize_t got; (got = recv(client, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
        answer.append(buf, static_cast<size_t>(got));
    close(client);

    const bool fits = sent.size() >= 4 && U32(sent) <= platform::SingleInstance::kMaxRecordBytes;
    const uint64_t limit = platform::SingleInstance::kClientTimeoutMs;
    if (fits && wholeAt && *wholeAt != limit) {
        const bool inTime = *wholeAt < limit;
        if (world->handed.size() != (inTime ? 1u : 0u)) abort();
        if (inTime) {
            const std::string text = sent.substr(4, U32(sent));
            if (world->handed[0] != (text.empty() ? std::nullopt : std::optional(text))) abort();
            if (answer.size() != 4 || U32(answer) != text.size()) abort();
        }
    } else if (!fits || !wholeAt) {
        if (!world->handed.empty() || !answer.empty()) abort();
    }
    return 0;
}
