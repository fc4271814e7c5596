// Installs the crash handler and then faults, so a test can watch the whole crash path.
// Usage: crash_target <helper> <work folder> <mode>
//   segv, abort        on the main thread
//   worker-segv        a bad read in a job on a platform worker thread
//   worker-overflow    endless recursion in a job on a platform worker thread
//   dirty-segv         segv with the stop signals blocked, SIGPIPE ignored and an inheritable
//                      descriptor open, as the client has them when it crashes
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/CrashHandler.h"
#include "platform/WorkerThread.h"

namespace {

int BadRead() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return 3;
    auto* p = static_cast<volatile uint32_t*>(page) + 4;
    std::printf("%08x\n", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
    std::fflush(stdout);
    return static_cast<int>(*p);
}

// Runs off any thread stack (the flag is never cleared); the volatile buffer keeps every frame.
volatile bool g_deeper = true;
int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (!g_deeper) return frame[0];
    return Recurse(depth + 1) + frame[0];
}

[[noreturn]] void OnWorker(void (*job)()) {
    platform::WorkerThread worker;
    worker.Queue(job);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    platform::InstallCrashHandler(argv[1], argv[2]);
    const std::string mode = argv[3];
    if (mode == "abort") {
        std::printf("0\n");
        std::fflush(stdout);
        std::abort();
    }
    if (mode == "worker-segv") OnWorker([] { BadRead(); });
    if (mode == "worker-overflow") {
        OnWorker([] {
            std::printf("0\n");
            std::fflush(stdout);
            Recurse(0);
        });
    }
    if (mode == "dirty-segv") {
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        sigaddset(&stop, SIGINT);
        sigprocmask(SIG_BLOCK, &stop, nullptr);
        signal(SIGPIPE, SIG_IGN);
        int fd = open("/dev/null", O_RDONLY);  // without close-on-exec
        if (fd < 0 || dup2(fd, 40) != 40) return 4;
    }
    return BadRead();
}
