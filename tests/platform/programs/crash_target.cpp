// Installs the crash handler and then faults, so a test can watch the whole crash path.
// Usage: crash_target <helper> <work folder> segv|abort
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/CrashHandler.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    platform::InstallCrashHandler(argv[1], argv[2]);
    if (std::strcmp(argv[3], "abort") == 0) {
        std::printf("0\n");
        std::fflush(stdout);
        std::abort();
    }
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return 3;
    auto* p = static_cast<volatile uint32_t*>(page) + 4;
    std::printf("%08x\n", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
    std::fflush(stdout);
    return static_cast<int>(*p);
}
