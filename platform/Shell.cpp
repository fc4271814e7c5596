#include "platform/Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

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

}  // namespace

bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workDir,
                   std::string* reason) {
    if (argv.empty() || argv[0].empty()) {
        if (reason) *reason = "No program named";
        return false;
    }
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
    if (error != 0) {
        if (reason) *reason = std::strerror(error);
        return false;
    }
    // Someone has to reap it; a launched program may run for hours, so not the caller.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool OpenWebAddress(const std::string& url) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    for (unsigned char c : url)
        if (c <= 32 || c == 127) return false;
    return SpawnDetached({"xdg-open", url});
}

}  // namespace platform
