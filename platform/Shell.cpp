#include "platform/Shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workDir) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return false;
    }
    if (pid == 0) {
        // Intermediate child: fork the real child and leave, so init reaps it.
        close(pipefd[0]);
        pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        setsid();
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
            char e = 1;
            (void)!write(pipefd[1], &e, 1);
            _exit(127);
        }
        execvp(args[0], args.data());
        char e = 1;
        (void)!write(pipefd[1], &e, 1);
        _exit(127);
    }
    close(pipefd[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exec closes the pipe on success; a byte means the exec failed.
    char e = 0;
    ssize_t n;
    do {
        n = read(pipefd[0], &e, 1);
    } while (n < 0 && errno == EINTR);
    close(pipefd[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

bool OpenWebAddress(const std::string& url) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    for (unsigned char c : url)
        if (c <= 32 || c == 127) return false;
    return SpawnDetached({"xdg-open", url});
}

}  // namespace platform
