#include "platform/Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {
namespace {

// posix_spawn's attributes and file actions, released however the start ends.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    int error = 0;

    explicit SpawnSetup(const std::string& workDir) {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
        // The program gets default dispositions (we ignore SIGPIPE) and no blocked signals.
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        // Our standard input and output carry commands and answers of their own.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (!workDir.empty())
            error = posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Starts the program; 0, or the error that kept it from starting.
int StartDetached(const std::vector<std::string>& argv, const std::string& workDir,
                  ProgramEndHandler onEnd) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnSetup setup(workDir);
    pid_t pid = -1;
    int error = setup.error;
    // The start reports a failed chdir or exec itself, so the reason is the real one.
    if (error == 0)
        error = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
    if (error != 0) return error;
    // Someone has to reap it; a launched program may run for hours, so not the caller.
    std::thread([pid, onEnd = std::move(onEnd)] {
        int status = 0;
        pid_t reaped;
        while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (reaped != pid || !onEnd) return;
        ProgramEnd end;
        if (WIFSIGNALED(status)) {
            end.signal = WTERMSIG(status);
        } else if (WIFEXITED(status)) {
            end.exitStatus = WEXITSTATUS(status);
        }
        onEnd(end);
    }).detach();
    return 0;
}

constexpr char kOpener[] = "xdg-open";

// What the opener's end means; empty when it succeeded. Its exit statuses are documented ones.
std::string OpenerEndReason(const ProgramEnd& end) {
    const std::string opener = kOpener;
    // The number only: this runs on the reaper thread, and strsignal is not thread-safe.
    if (end.signal != 0) return opener + " was ended by signal " + std::to_string(end.signal);
    const std::string status = " (exit status " + std::to_string(end.exitStatus) + ")";
    switch (end.exitStatus) {
        case 0:
            return {};
        case 1:
            return opener + " did not accept its arguments" + status;
        case 2:
            return opener + ": the file or folder does not exist" + status;
        case 3:
            return opener + " found no program to open it with" + status;
        case 4:
            return opener + ": the program it ran failed" + status;
        default:
            return opener + " failed" + status;
    }
}

}  // namespace

bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workDir,
                   std::string* reason, ProgramEndHandler onEnd) {
    if (argv.empty() || argv[0].empty()) {
        if (reason) *reason = "No program named";
        return false;
    }
    const int error = StartDetached(argv, workDir, std::move(onEnd));
    if (error == 0) return true;
    if (reason) *reason = std::strerror(error);
    return false;
}

std::string FirstOutputLine(const std::vector<std::string>& argv) {
    if (argv.empty()) return {};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (spawned == 0) {
        char buffer[512];
        for (;;) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0 && out.size() < 4096) out.append(buffer, static_cast<size_t>(n));
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
    }
    close(fds[0]);
    if (spawned != 0) return {};
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const size_t end = out.find('\n');
    if (end != std::string::npos) out.resize(end);
    return out;
}

bool RunOpener(const std::string& argument, std::string* reason, OpenerFailure onFailure) {
    ProgramEndHandler onEnd;
    if (onFailure)
        onEnd = [onFailure = std::move(onFailure)](const ProgramEnd& end) {
            if (std::string failed = OpenerEndReason(end); !failed.empty()) onFailure(failed);
        };
    const int error = StartDetached({kOpener, argument}, {}, std::move(onEnd));
    if (error == 0) return true;
    if (reason) {
        *reason = std::string("could not start ") + kOpener + ": " + std::strerror(error);
        // A missing opener is a missing package, not a missing file.
        if (error == ENOENT) *reason += " (it comes with the xdg-utils package)";
    }
    return false;
}

bool OpenWebAddress(const std::string& url, std::string* reason, OpenerFailure onFailure) {
    bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    for (unsigned char c : url)
        if (c <= 32 || c == 127) web = false;
    if (!web) {
        if (reason) *reason = "only http:// and https:// addresses without blanks are opened";
        return false;
    }
    return RunOpener(url, reason, std::move(onFailure));
}

}  // namespace platform
