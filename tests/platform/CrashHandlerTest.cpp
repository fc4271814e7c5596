/*
 * The first tests call the crash handler's parts in this process with made-up input: formatting
 * the dump, reading stack words through a pipe, and gathering registers from a hand-filled
 * context. The later ones run a separate crash_target program that really dies, because a fatal
 * signal would take the test runner with it. RunCrashTarget returns its wait status and output,
 * and the helper that the crash starts leaves a record file, which WaitForFile and Lines turn into
 * checkable text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/CrashHandler.h"
#include "support/TempDir.h"
#include "support/TestPipe.h"

extern char** environ;

namespace {

using platform::crash::kDumpLength;
using platform::crash::kStackWords;
using platform::crash::kValueCount;

}  // namespace

TEST(CrashHandler, FormatsTheDumpString) {
    uint32_t v[kValueCount];
    // The multiplier is odd, so the products differ for every index and a swapped pair of values
    // shows up in the comparison. The first and last entries are then set to the extremes, to
    // prove zero padding and full width.
    for (size_t i = 0; i < kValueCount; ++i)
        v[i] = static_cast<uint32_t>(0x9ABCDEF0u ^ (i * 0x11111111u));
    v[0] = 0;
    v[38] = 0xFFFFFFFFu;
    char out[kDumpLength + 1];
    // Filling the buffer with a non-zero byte means the terminating zero has to come from
    // FormatDump.
    std::memset(out, 'X', sizeof out);
    platform::crash::FormatDump(v, out);

    // The text is 4 characters of prefix, 9 hyphens and 39 values of 8 digits, 325 in all, so 400
    // leaves room.
    char expected[400];
    std::snprintf(
        expected, sizeof expected,
        "28v3-%.8x%.8x%.8x-%.8x%.8x%.8x%.8x-%.8x%.8x%.8x%.8x%.8x-%.8x%.8x%.8x%.8x%.8x-%.8x%.8x-"
        "%.8x%.8x%.8x%.8x%.8x-%.8x%.8x%.8x%.8x%.8x-%.8x%.8x%.8x%.8x%.8x-%.8x%.8x%.8x%.8x%.8x",
        v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
        v[14], v[15], v[16], v[17], v[18], v[19], v[20], v[21], v[22], v[23], v[24], v[25], v[26],
        v[27], v[28], v[29], v[30], v[31], v[32], v[33], v[34], v[35], v[36], v[37], v[38]);
    EXPECT_STREQ(out, expected);
    EXPECT_EQ(std::strlen(expected), kDumpLength);
}

TEST(CrashHandler, StackWordsStopAtUnreadableMemory) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* base = static_cast<char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    char* upper = base + page;
    // Only the lower page loses access. The stack is read towards lower addresses, so a read that
    // starts in the upper page runs into this one.
    ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t w = 0xA0 + i;
        std::memcpy(upper + 4 * i, &w, 4);
    }
    testsupport::TestPipe probe;

    // sp at the third word of the readable page: words at +8, +4 and +0, then the guard page.
    uint32_t words[kStackWords];
    // The words array is uninitialised here, so the zeros expected past the count must be written
    // by ReadStackWords itself.
    size_t n = platform::crash::ReadStackWords(reinterpret_cast<uintptr_t>(upper + 8), probe.w,
                                               probe.r, words);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(words[0], 0xA2u);
    EXPECT_EQ(words[1], 0xA1u);
    EXPECT_EQ(words[2], 0xA0u);
    for (size_t i = 3; i < kStackWords; ++i) EXPECT_EQ(words[i], 0u) << i;

    // An unreadable stack pointer reads nothing; the pipe is left empty for the next probe.
    n = platform::crash::ReadStackWords(reinterpret_cast<uintptr_t>(base + 16), probe.w, probe.r,
                                        words);
    EXPECT_EQ(n, 0u);
    // Starting at the second word leaves two readable ones, 0xA1 and 0xA0. The same pipe is used
    // again, so bytes left behind by the failed call would come out here in place of 0xA1.
    n = platform::crash::ReadStackWords(reinterpret_cast<uintptr_t>(upper + 4), probe.w, probe.r,
                                        words);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(words[0], 0xA1u);
    munmap(base, 2 * page);
}

#if defined(__x86_64__)
TEST(CrashHandler, CollectsRegistersAndStackInDumpOrder) {
    uint32_t stack[kStackWords + 4];
    for (size_t i = 0; i < std::size(stack); ++i) stack[i] = static_cast<uint32_t>(0x5000 + i);
    // The stack pointer is placed so that kStackWords words read downwards end exactly at
    // stack[0]. The words above it must not appear in the result.
    uintptr_t sp = reinterpret_cast<uintptr_t>(&stack[kStackWords - 1]);

    ucontext_t uc{};
    greg_t* g = uc.uc_mcontext.gregs;
    // Each register gets its own value, so a mix-up names itself. RAX also has bits set in its
    // upper half: the dump keeps 32 bits, so 0xAAAA00000000A001 must come out as 0xA001, and the
    // fault address below is cut the same way to 0xDEAD.
    const std::pair<int, uint64_t> regs[] = {
        {REG_RAX, 0xAAAA00000000A001ull},
        {REG_RBX, 0xA002},
        {REG_RCX, 0xA003},
        {REG_RDX, 0xA004},
        {REG_RSI, 0xA005},
        {REG_RDI, 0xA006},
        {REG_RBP, 0xA007},
        {REG_RIP, 0xA009},
        {REG_EFL, 0x246},
    };
    for (auto [r, val] : regs) g[r] = static_cast<greg_t>(val);
    g[REG_RSP] = static_cast<greg_t>(sp);
    // This one slot packs four selectors of 16 bits each: cs lowest, then gs, fs and ss on top.
    // The literal supplies ss 0x2B and cs 0x33, and the shifts add fs 0x11 and gs 0x22.
    g[REG_CSGSFS] =
        static_cast<greg_t>(0x002B'0000'0000'0033ull | (0x0011ull << 32) | (0x0022ull << 16));
    uc.uc_flags = 0x2;  // ss is valid

    siginfo_t info{};
    info.si_code = 2;
    info.si_addr = reinterpret_cast<void*>(0x1234'0000'DEADull);

    testsupport::TestPipe probe;
    uint32_t v[kValueCount];
    platform::crash::CollectValues(SIGSEGV, &info, &uc, probe.w, probe.r, v);

    // The 19 values that come before the stack words, in dump order. ds and es are expected as 0
    // because the x86-64 context has no slot for them.
    const uint32_t head[] = {SIGSEGV,
                             2,
                             0xDEAD,
                             0xA001,
                             0xA002,
                             0xA003,
                             0xA004,
                             0xA005,
                             0xA006,
                             0xA007,
                             static_cast<uint32_t>(sp),
                             0xA009,
                             0x246,
                             /*cs*/ 0x33,
                             /*ds*/ 0,
                             /*ss*/ 0x2B,
                             /*es*/ 0,
                             /*fs*/ 0x11,
                             /*gs*/ 0x22};
    for (size_t i = 0; i < std::size(head); ++i) EXPECT_EQ(v[i], head[i]) << "value " << i;
    for (size_t i = 0; i < kStackWords; ++i)
        EXPECT_EQ(v[19 + i], stack[kStackWords - 1 - i]) << "stack word " << i;

    uc.uc_flags = 0;
    // The packed slot still holds 0x2B, so a 0 at index 15 can only come from looking at the flag.
    platform::crash::CollectValues(SIGSEGV, &info, &uc, probe.w, probe.r, v);
    EXPECT_EQ(v[15], 0u) << "ss is not trusted without its flag";
}
#endif

namespace {

struct TargetRun {
    // Raw waitpid status, to be taken apart with WIFSIGNALED and WTERMSIG.
    int status = 0;
    std::string out;
};

// Runs crash_target with the helper path, work directory and crash mode as arguments, collects its
// standard output up to end of file, and returns once the process has been reaped.
TargetRun RunCrashTarget(const std::string& helper, const std::string& workDir, const char* mode) {
    std::string exe = std::string(TULGO_BIN_DIR) + "/crash_target";
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the dup2 action below gives it a copy
    // as descriptor 1 without that flag.
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // An inherited setting is dropped, so that the one appended below is the only entry of
        // that name; 13 is the length of the compared prefix.
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
    }
    // The sanitizer would otherwise take these signals before the handler under test, and
    // would give every thread an alternate stack of its own.
    env.emplace_back(
        "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
        "allow_user_segv_handler=1:detect_leaks=0:use_sigaltstack=0");
    // The pointers refer into the strings of env, so env must be complete before they are taken:
    // growing it later could move the strings. The same holds for args and argv.
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {exe, helper, workDir, mode};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before reading, or the loop would never see end
    // of file. Reading comes before waitpid so that a child with much output can't block on a full
    // pipe.
    close(out[1]);
    TargetRun run;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
    close(out[0]);
    EXPECT_EQ(waitpid(pid, &run.status, 0), pid);
    return run;
}

// Polls for up to about 10 seconds, 1000 tries of 10 ms. The helper is started by the target and
// is not a child of this process, so waitpid on the target says nothing about when the helper is
// done.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline and a final one adds no empty entry, so "1\n/w\nd\n" gives three
    // lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(CrashHandler, CrashStartsTheHelperWithTheDumpAndEndsByTheSignal) {
    testsupport::TempDir dir;
    const std::string work = dir.File("work");
    std::filesystem::create_directories(work);
    const std::string helper = dir.File("helper.sh");
    // The script records its argument count, its working directory and each argument. It writes to
    // a temporary name and renames it, so a waiting test can't see a half-written record. The
    // names are relative, so the record appears in work only if the helper was started there.
    testsupport::TempDir::WriteFile(
        helper,
        "#!/bin/sh\n"
        "{ echo \"$#\"; pwd; for a in \"$@\"; do echo \"$a\"; done; } > record.tmp\n"
        "mv record.tmp record\n");
    ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
    const std::regex dumpShape(
        "^28v3-[0-9a-f]{24}-[0-9a-f]{32}-[0-9a-f]{40}-[0-9a-f]{40}-[0-9a-f]{16}-[0-9a-f]{40}-[0-9a-"
        "f]{40}-"
        "[0-9a-f]{40}-[0-9a-f]{40}$");

    struct Case {
        const char* mode;
        int sig;
        // Whether the target prints the address it faults on, as eight hex digits in its first
        // output line, for comparison with the dump.
        bool printsFaultAddress;
    };
    // A thread does not inherit the main thread's alternate stack: without its own, an
    // overflow on a worker dies in the handler's first frame, unreported.
    for (const Case& c :
         {Case{"segv", SIGSEGV, true}, Case{"abort", SIGABRT, false},
          Case{"worker-segv", SIGSEGV, true}, Case{"worker-overflow", SIGSEGV, false}}) {
        SCOPED_TRACE(c.mode);
        // A record left from the previous mode would satisfy WaitForFile at once and be checked as
        // if it were new.
        std::filesystem::remove(work + "/record");
        TargetRun run = RunCrashTarget(helper, work, c.mode);
        ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
        EXPECT_EQ(WTERMSIG(run.status), c.sig);

        ASSERT_TRUE(WaitForFile(work + "/record"));
        auto lines = Lines(testsupport::TempDir::ReadFile(work + "/record"));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "1");
        // Both sides are resolved first, since pwd may spell the same directory differently when a
        // symbolic link is in the path.
        EXPECT_EQ(std::filesystem::canonical(lines[1]), std::filesystem::canonical(work));
        const std::string& dump = lines[2];
        EXPECT_TRUE(std::regex_match(dump, dumpShape)) << dump;
        char code[9];
        std::snprintf(code, sizeof code, "%.8x", c.sig);
        // After the 5 characters of "28v3-" each value takes 8 digits: the signal at 5, the signal
        // code at 13 and the fault address at 21. SIGSEGV, number 11, reads 0000000b.
        EXPECT_EQ(dump.substr(5, 8), code);
        if (c.printsFaultAddress) {
            EXPECT_EQ(dump.substr(21, 8), Lines(run.out).at(0)) << "fault address";
        }
    }
}

TEST(CrashHandler, MissingHelperStillEndsByTheSignal) {
    testsupport::TempDir dir;
    // The helper path names nothing in the fresh directory, so starting it has to fail, and the
    // target must neither hang nor exit normally because of that.
    TargetRun run = RunCrashTarget(dir.File("no-such-helper"), dir.Path(), "segv");
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
}

TEST(CrashHandler, HelperStartsWithNoBlockedSignalsAndOnlyTheStandardDescriptors) {
    // The target crashes with SIGTERM and SIGINT blocked, SIGPIPE ignored and descriptor 40
    // open without close-on-exec; the helper must be stoppable and see none of it.
    testsupport::TempDir dir;
    const std::string helper = std::string(TULGO_BIN_DIR) + "/helper_probe";
    for (const char* mode : {"dirty-segv", "worker-segv"}) {
        SCOPED_TRACE(mode);
        std::filesystem::remove(dir.File("record"));
        TargetRun run = RunCrashTarget(helper, dir.Path(), mode);
        ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
        ASSERT_TRUE(WaitForFile(dir.File("record")));
        auto lines = Lines(testsupport::TempDir::ReadFile(dir.File("record")));
        ASSERT_EQ(lines.size(), 3u);
        // Signal n is bit n-1 of these masks. Blocked SIGINT and SIGTERM would show as 4002 at the
        // end, and an ignored SIGPIPE as 1000 on the next line.
        EXPECT_EQ(lines[0], "SigBlk:\t0000000000000000");
        EXPECT_EQ(lines[1], "SigIgn:\t0000000000000000");
        // The numbers after the colon are the helper's open descriptors; a leaked 40 would fail
        // the bound of 2.
        std::istringstream fds(lines[2].substr(lines[2].find(':') + 1));
        for (int fd; fds >> fd;) EXPECT_LE(fd, 2) << lines[2];
    }
}
