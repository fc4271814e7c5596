// The client as the test setup program carries it: instead of opening windows it notes where it
// was started from in $HOME/client-started (written whole, then renamed into place).
//
// With --hold it stays running as the client does: it holds the client's single-instance marker
// (the socket $XDG_RUNTIME_DIR/<marker>, answering every connection by closing it), notes its
// start in $HOME/client-held once the marker listens, and ends on SIGTERM, removing the marker.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "installer/RunningClient.h"

namespace {

bool Note(const std::string& path, const std::string& text) {
    const std::string temp = path + ".part";
    FILE* out = std::fopen(temp.c_str(), "w");
    if (!out) return false;
    std::fputs(text.c_str(), out);
    if (std::fclose(out) != 0) return false;
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

int Hold(const std::string& home, const std::string& noted) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return 1;
    const std::string marker = std::string(runtime) + "/" + installer::kClientMarkerName;
    sockaddr_un address{};
    if (marker.size() >= sizeof address.sun_path) return 1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, marker.c_str(), marker.size() + 1);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) return 1;
    const int signals = signalfd(-1, &stop, SFD_CLOEXEC);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (signals < 0 || listener < 0 ||
        bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0)
        return 1;
    if (!Note(home + "/client-held", noted)) return 1;
    for (;;) {
        pollfd ready[2] = {{signals, POLLIN, 0}, {listener, POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) continue;
        if (ready[0].revents & POLLIN) break;
        if (ready[1].revents & POLLIN) {
            const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) close(connection);
        }
    }
    unlink(marker.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* home = std::getenv("HOME");
    if (!home) return 1;
    char exe[PATH_MAX] = {};
    char cwd[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) < 0 || !getcwd(cwd, sizeof cwd)) return 1;
    const std::string noted =
        std::string("exe=") + exe + "\ncwd=" + cwd + "\nargs=" + std::to_string(argc - 1) + "\n";
    if (argc == 2 && std::strcmp(argv[1], "--hold") == 0) return Hold(home, noted);
    return Note(std::string(home) + "/client-started", noted) ? 0 : 1;
}
