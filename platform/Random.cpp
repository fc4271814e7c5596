/*
 * Hands out random bytes from a 512-byte pool that each thread keeps for itself, which saves a
 * system call on small requests and needs no lock. Fill loads the pool with getrandom and throws
 * when that fails.
 */
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace platform {
namespace {

struct Pool {
    unsigned char bytes[512];
    // Starts out as fully used, so a thread's first request fills the pool before anything is
    // copied.
    size_t used = sizeof(bytes);
};

void Fill(void* out, size_t count) {
    auto* p = static_cast<unsigned char*>(out);
    while (count > 0) {
        ssize_t got = getrandom(p, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        p += got;
        count -= static_cast<size_t>(got);
    }
}

}  // namespace

void RandomBytes(void* out, size_t count) {
    thread_local Pool pool;
    auto* p = static_cast<unsigned char*>(out);
    while (count > 0) {
        if (pool.used == sizeof(pool.bytes)) {
            Fill(pool.bytes, sizeof(pool.bytes));
            pool.used = 0;
        }
        // Takes what the pool still holds and loops for the rest: 600 bytes from a full pool are
        // copied as 512 and, after a refill, 88.
        size_t take = std::min(count, sizeof(pool.bytes) - pool.used);
        std::memcpy(p, pool.bytes + pool.used, take);
        // Bytes handed out are not kept around.
        std::memset(pool.bytes + pool.used, 0, take);
        pool.used += take;
        p += take;
        count -= take;
    }
}

uint32_t RandomU32() {
    uint32_t v;
    RandomBytes(&v, sizeof v);
    return v;
}

}  // namespace platform
