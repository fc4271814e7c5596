/*
 * Starts an outside program in its own process group, logs its output to a file and watches or
 * ends it. The constructor forks and sets m_pid. Running is where a finished program is normally
 * reaped and its status kept, and WaitForExit and Stop poll through it. m_ended keeps a reaped
 * process from being waited for twice, while a positive m_pid still names the group to signal. The
 * free functions find programs and loopback ports and wait for a server to listen.
 */
#include "support/ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/Loopback.h"

namespace testsupport {

// An absolute name is only checked, not searched for. The system directories come after PATH, so a
// daemon in /usr/sbin is found even when PATH leaves it out.
std::string FindProgram(const std::string& name) {
    if (!name.empty() && name[0] == '/') return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream ss(dirs);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        std::string p = dir + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath,
                           const std::vector<std::string>& env, bool writableInput)
    : m_log(logPath) {
    std::string program = FindProgram(argv.at(0));
    // m_pid stays -1 here, so Running answers false, WaitForExit -1, and Stop has nothing to
    // signal.
    if (program.empty()) return;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A stream socket rather than a pipe: writes to a program that is gone fail without SIGPIPE.
    int input[2] = {-1, -1};
    // Close-on-exec keeps the child from holding the test's end, which would stop it from ever
    // reading the end of its input. The copy dup2 makes on descriptor 0 survives the exec.
    if (writableInput && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return;
    // The log is emptied before the fork: a reader must never see an earlier run's lines there.
    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_pid = fork();
    if (m_pid == 0) {
        // Parent and child both set the group, so it exists whichever runs first and a signal to
        // -m_pid finds it.
        setpgid(0, 0);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        int in = writableInput ? input[1] : open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        for (const auto& entry : env) putenv(const_cast<char*>(entry.c_str()));
        execv(program.c_str(), args.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    if (fd >= 0) close(fd);
    if (m_pid > 0) setpgid(m_pid, m_pid);
    if (writableInput) {
        close(input[1]);
        m_input = input[0];
    }
}

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Running() {
    if (m_pid <= 0 || m_ended) return false;
    int status;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
    m_ended = true;
    // An exit with 3 gives 3; an end by a signal gives -1.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

int ChildProcess::WaitForExit(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m_ended ? m_status : -1;
}

bool ChildProcess::WriteInput(const std::string& text) {
    // send may take only part of the text, so the loop goes on from the first byte not sent.
    for (size_t at = 0; at < text.size();) {
        ssize_t n =
            m_input < 0 ? -1 : send(m_input, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

void ChildProcess::CloseInput() {
    if (m_input >= 0) close(m_input);
    m_input = -1;
}

void ChildProcess::Kill() {
    CloseInput();
    if (m_pid <= 0) return;
    kill(-m_pid, SIGKILL);
    if (!m_ended) {
        int status;
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

void ChildProcess::Stop() {
    CloseInput();
    if (m_pid <= 0) return;
    if (!m_ended) {
        kill(-m_pid, SIGTERM);
        // The group gets about two seconds (100 times 20 ms) to end by itself; Running reaps the
        // program as it polls.
        for (int i = 0; i < 100 && Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-m_pid, SIGKILL);  // what is left: children of the group that outlived their parent
    if (!m_ended) {
        int status;
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

std::string ChildProcess::Log() const {
    std::ifstream in(m_log);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool ChildProcess::WaitForLog(const std::string& text, int timeoutMs, std::string* rest) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        std::string log = Log();
        size_t at = log.find(text);
        if (at != std::string::npos) {
            if (rest) {
                // With text "port " and the log line "port 80", rest becomes "80". Only the first
                // occurrence of text is looked at.
                size_t from = at + text.size();
                size_t nl = log.find('\n', from);
                if (nl == std::string::npos) continue;  // the line is still being written
                *rest = log.substr(from, nl - from);
            }
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

int BoundLoopbackSocket(bool udp, uint16_t& port) {
    return BindLoopbackPortForLater(udp ? SOCK_DGRAM : SOCK_STREAM, port);
}

// The port is given up before it is returned, so another program can take it; callers should be
// ready to retry.
uint16_t FreePort(bool udp) {
    uint16_t port = 0;
    const int fd = BoundLoopbackSocket(udp, port);
    if (fd >= 0) close(fd);
    return port;
}

bool WaitForTcp(uint16_t port, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // Each attempt takes a new socket, since one whose connect failed cannot be relied on for
        // another.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace testsupport
