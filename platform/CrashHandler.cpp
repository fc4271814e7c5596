#include "platform/CrashHandler.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

extern char** environ;

namespace platform {
namespace crash {
namespace {

constexpr int kGroupSizes[] = {3, 4, 5, 5, 2, 5, 5, 5, 5};

// Register slots of the dump, after code, flags and address.
enum Slot {
    kEax = 3,
    kEbx,
    kEcx,
    kEdx,
    kEsi,
    kEdi,
    kEbp,
    kEsp,
    kEip,
    kEflags,
    kCs,
    kDs,
    kSs,
    kEs,
    kFs,
    kGs,
    kFirstStackWord
};
static_assert(kFirstStackWord + kStackWords == kValueCount);

// Raw system calls: sanitizer interceptors would check the probed memory themselves.
ssize_t RawWrite(int fd, const void* buf, size_t n) {
    return syscall(SYS_write, fd, buf, n);
}
ssize_t RawRead(int fd, void* buf, size_t n) {
    return syscall(SYS_read, fd, buf, n);
}

void DrainPipe(int pipeRead) {
    char junk[16];
    while (RawRead(pipeRead, junk, sizeof junk) > 0) {
    }
}

}  // namespace

void FormatDump(const uint32_t (&values)[kValueCount], char (&out)[kDumpLength + 1]) {
    static const char kDigits[] = "0123456789abcdef";
    char* p = out;
    for (char c : {'2', '8', 'v', '3'}) *p++ = c;
    size_t v = 0;
    for (int group : kGroupSizes) {
        *p++ = '-';
        for (int i = 0; i < group; ++i, ++v) {
            for (int shift = 28; shift >= 0; shift -= 4) *p++ = kDigits[(values[v] >> shift) & 0xF];
        }
    }
    *p = '\0';
}

size_t ReadStackWords(uintptr_t sp, int pipeWrite, int pipeRead, uint32_t (&words)[kStackWords]) {
    for (uint32_t& w : words) w = 0;
    if (sp == 0 || pipeWrite < 0 || pipeRead < 0) return 0;
    DrainPipe(pipeRead);
    size_t n = 0;
    for (; n < kStackWords; ++n) {
        uintptr_t addr = sp - 4 * n;
        if (addr > sp) break;  // wrapped below address 0
        ssize_t put = RawWrite(pipeWrite, reinterpret_cast<const void*>(addr), 4);
        if (put != 4) {
            if (put > 0) DrainPipe(pipeRead);
            break;
        }
        uint32_t word = 0;
        if (RawRead(pipeRead, &word, 4) != 4) break;
        words[n] = word;
    }
    return n;
}

void CollectValues(int sig, const siginfo_t* info, const void* ucontext, int pipeWrite,
                   int pipeRead, uint32_t (&values)[kValueCount]) {
    for (uint32_t& v : values) v = 0;
    values[0] = static_cast<uint32_t>(sig);
    if (info) {
        values[1] = static_cast<uint32_t>(info->si_code);
        values[2] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info->si_addr));
    }
    uintptr_t sp = 0;
#if defined(__x86_64__)
    if (ucontext) {
        const auto* uc = static_cast<const ucontext_t*>(ucontext);
        const greg_t* g = uc->uc_mcontext.gregs;
        auto low = [](greg_t r) { return static_cast<uint32_t>(static_cast<uint64_t>(r)); };
        values[kEax] = low(g[REG_RAX]);
        values[kEbx] = low(g[REG_RBX]);
        values[kEcx] = low(g[REG_RCX]);
        values[kEdx] = low(g[REG_RDX]);
        values[kEsi] = low(g[REG_RSI]);
        values[kEdi] = low(g[REG_RDI]);
        values[kEbp] = low(g[REG_RBP]);
        values[kEsp] = low(g[REG_RSP]);
        values[kEip] = low(g[REG_RIP]);
        values[kEflags] = low(g[REG_EFL]);
        // The kernel packs cs, gs, fs and (when flagged) ss into one slot; ds and es are not saved.
        uint64_t segs = static_cast<uint64_t>(g[REG_CSGSFS]);
        constexpr unsigned long kSigcontextSs = 0x2;
        values[kCs] = static_cast<uint32_t>(segs & 0xFFFF);
        values[kGs] = static_cast<uint32_t>((segs >> 16) & 0xFFFF);
        values[kFs] = static_cast<uint32_t>((segs >> 32) & 0xFFFF);
        if (uc->uc_flags & kSigcontextSs)
            values[kSs] = static_cast<uint32_t>((segs >> 48) & 0xFFFF);
        sp = static_cast<uintptr_t>(g[REG_RSP]);
    }
#else
    (void)ucontext;
#endif
    uint32_t words[kStackWords];
    ReadStackWords(sp, pipeWrite, pipeRead, words);
    for (size_t i = 0; i < kStackWords; ++i) values[kFirstStackWord + i] = words[i];
}

}  // namespace crash

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kPathMax = 4096;
constexpr size_t kAltStackSize = 64 * 1024;

char g_helperPath[kPathMax];
char g_workDir[kPathMax];
char g_dump[crash::kDumpLength + 1];
uint32_t g_values[crash::kValueCount];
int g_probe[2] = {-1, -1};
std::atomic<int> g_handling{0};

// In the forked child only: the helper must start clean. The crashing thread had the crash
// signals (and the loop's stop signals) blocked and ignored SIGPIPE; all of that and every
// descriptor but 0 to 2 would pass through exec. Raw system calls: nothing here may allocate.
void CleanChildForExec() {
    uint64_t none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    // The kernel's own record: the C library refuses the signals it reserves for itself.
    struct KernelAction {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        uint64_t mask;
    } dfl{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig <= 64; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
    }
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    rlimit limit{};
    long last = 1024;
    if (syscall(SYS_getrlimit, RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        last = static_cast<long>(limit.rlim_cur);
    for (long fd = 3; fd < last; ++fd) syscall(SYS_close, fd);
}

void StartHelper() {
    if (g_helperPath[0] == '\0' || access(g_helperPath, X_OK) != 0) return;
    pid_t pid = _Fork();
    if (pid != 0) return;  // the parent does not wait: it is about to end
    CleanChildForExec();
    if (g_workDir[0] != '\0' && chdir(g_workDir) != 0) _exit(127);
    char* argv[] = {g_helperPath, g_dump, nullptr};
    execve(g_helperPath, argv, environ);
    _exit(127);
}

void OnCrashSignal(int sig, siginfo_t* info, void* ucontext) {
    if (g_handling.exchange(1) != 0) {
        // Another thread is reporting; it ends the process.
        for (;;) pause();
    }
    crash::CollectValues(sig, info, ucontext, g_probe[1], g_probe[0], g_values);
    crash::FormatDump(g_values, g_dump);
    StartHelper();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Delivered once the handler returns and the signal is unblocked again; a fault that
    // recurs on return ends the process the same way.
    raise(sig);
}

bool CopyPath(const std::string& from, char (&to)[kPathMax]) {
    if (from.size() >= kPathMax || from.find('\0') != std::string::npos) {
        to[0] = '\0';
        return false;
    }
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

// The calling thread's alternate stack, with a guard page below it, released at thread exit.
class ThreadAltStack {
  public:
    void Install() {
        if (m_mem) return;
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* mem = mmap(nullptr, page + kAltStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED) return;
        mprotect(mem, page, PROT_NONE);
        stack_t ss{};
        ss.ss_sp = static_cast<char*>(mem) + page;
        ss.ss_size = kAltStackSize;
        if (sigaltstack(&ss, nullptr) != 0) {
            munmap(mem, page + kAltStackSize);
            return;
        }
        m_mem = mem;
        m_size = page + kAltStackSize;
    }
    ~ThreadAltStack() {
        if (!m_mem) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(m_mem, m_size);
    }

  private:
    void* m_mem = nullptr;
    size_t m_size = 0;
};

}  // namespace

void PrepareThreadForCrashReports() {
    static thread_local ThreadAltStack stack;
    stack.Install();
}

void InstallCrashHandler(const std::string& helperPath, const std::string& workDir) {
    CopyPath(helperPath, g_helperPath);
    CopyPath(workDir, g_workDir);
    if (g_probe[0] < 0 && pipe2(g_probe, O_CLOEXEC | O_NONBLOCK) != 0) g_probe[0] = g_probe[1] = -1;

    PrepareThreadForCrashReports();

    struct sigaction sa {};
    sa.sa_sigaction = OnCrashSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // A second fault inside the handler then ends the process instead of re-entering it.
    for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace platform
