#pragma once
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// On SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT: formats the crash dump string, starts
// helperPath (when it is an executable file) with the dump as its only argument in workDir,
// then lets the signal end the process as it would have. Installs an alternate signal stack
// for the calling thread, so a stack overflow there is still reported. Both paths are copied.
void InstallCrashHandler(const std::string& helperPath, const std::string& workDir);

// Gives the calling thread an alternate signal stack of its own (a thread does not inherit
// one), so that a stack overflow on it is reported too. Every thread the program starts calls
// this first; the stack goes when the thread ends. A second call does nothing.
void PrepareThreadForCrashReports();

namespace crash {

constexpr size_t kValueCount = 39;
constexpr size_t kStackWords = 20;
// "28v3-" and 39 values of 8 digits in 9 groups joined by "-".
constexpr size_t kDumpLength = 5 + kValueCount * 8 + 8;

// Writes the dump string and its NUL into out; async-signal-safe.
void FormatDump(const uint32_t (&values)[kValueCount], char (&out)[kDumpLength + 1]);

// Reads 32-bit words at sp, sp - 4, sp - 8, ... into words until the first one that cannot be
// read; the rest stay 0. Reading goes through the pipe (write end, read end), which fails
// cleanly on unreadable memory. Returns the number of words read. Async-signal-safe.
size_t ReadStackWords(uintptr_t sp, int pipeWrite, int pipeRead, uint32_t (&words)[kStackWords]);

// The 39 values of a signal: number, si_code, fault address, registers, then the stack words.
void CollectValues(int sig, const siginfo_t* info, const void* ucontext, int pipeWrite,
                   int pipeRead, uint32_t (&values)[kValueCount]);

}  // namespace crash
}  // namespace platform
