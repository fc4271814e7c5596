/*
 * Finds running clients by connecting to their marker sockets and asking the kernel which process
 * listens, then reads that process's executable from /proc. Candidate sockets are gathered first,
 * and a process reached through two of them is reported once. The resulting records hold no handle
 * on the process: asking one to end and waiting for it both look it up again by pid and compare
 * the program path.
 */
#include "installer/RunningClient.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace installer {
namespace {

// The client's runtime folder: $XDG_RUNTIME_DIR when it is a folder of this user, else its
// private folder under /tmp.
std::string RuntimeFolder() {
    // An unset or relative value, or a folder of another user, leads to the /tmp fallback.
    // Trailing slashes go, so that the marker name can be joined with a single one.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
            std::string folder = runtime;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            return folder;
        }
    }
    return "/tmp/tulgo-" + std::to_string(::getuid());
}

// The program a process runs; "" when it is gone (or only a zombie is left of it).
std::string ProgramOf(pid_t pid) {
    char path[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink writes no terminating zero, so the length it returns sets the end of the string.
    // The result is also empty when this user may not read the link.
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0) return {};
    std::string program(path, static_cast<size_t>(n));
    // The system's mark of a program file that was replaced or deleted since it started.
    constexpr std::string_view kDeleted = " (deleted)";
    // "/opt/tulgo/tulgo (deleted)" becomes "/opt/tulgo/tulgo", so a client whose file was replaced
    // still matches its install folder and does not count as ended.
    if (program.ends_with(kDeleted)) program.resize(program.size() - kDeleted.size());
    return program;
}

// The process listening on the marker at path, if one does.
std::optional<RunningClient> ClientAt(const std::string& path) {
    struct stat st {};
    sockaddr_un address{};
    // lstat keeps a symbolic link from passing as a socket. The length test is >= because the
    // terminating zero, copied below with size() + 1, must fit as well.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        path.size() >= sizeof address.sun_path)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so a listener whose queue is full makes connect fail at once instead of
    // holding up the search.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    std::optional<RunningClient> client;
    ucred peer{};
    socklen_t size = sizeof peer;
    // The client drops a connection that sends nothing; it only tells us who listens.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0) {
        client = RunningClient{peer.pid, peer.uid, ProgramOf(peer.pid)};
        // A client without a program name is dropped: HasEnded compares names, and an empty one
        // would equal what ProgramOf gives for a process that is gone, so it would never count as
        // ended.
        if (client->program.empty()) client.reset();
    }
    ::close(fd);
    return client;
}

// The folders named prefix* in parent.
std::vector<std::string> FoldersIn(const std::string& parent, std::string_view prefix) {
    std::vector<std::string> folders;
    std::error_code error;
    // A parent that cannot be opened sets error and gives an empty range, so the result is simply
    // empty. An empty prefix matches every name; links to folders are left out.
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && entry.is_directory(error) && !entry.is_symlink(error))
            folders.push_back(entry.path().string());
    }
    return folders;
}

// Brings a folder into the form /proc uses, with symbolic links resolved, so that plain string
// comparison works. weakly_canonical accepts a path whose last parts no longer exist; if it fails,
// the path is only tidied as text.
std::string Canonical(const std::string& path) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    std::string text =
        (error ? std::filesystem::path(path).lexically_normal() : canonical).string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The clients listening on a marker: this user's; with everyUser, also those in every user's
// runtime folder (/run/user/<uid>) and private folder (/tmp/tulgo-<uid>).
std::vector<RunningClient> Clients(bool everyUser) {
    std::vector<std::string> markers = {RuntimeFolder() + "/" + kClientMarkerName};
    if (everyUser) {
        for (const std::string& folder : FoldersIn("/run/user", ""))
            markers.push_back(folder + "/" + kClientMarkerName);
        for (const std::string& folder : FoldersIn("/tmp", "tulgo-")) {
            // "/tmp/tulgo-1000" leaves "1000" and is searched; "/tmp/tulgo-setup" leaves "setup"
            // and is not.
            const std::string uid = folder.substr(std::string("/tmp/tulgo-").size());
            if (!uid.empty() && uid.find_first_not_of("0123456789") == std::string::npos)
                markers.push_back(folder + "/" + kClientMarkerName);
        }
    }
    std::vector<RunningClient> clients;
    for (const std::string& marker : markers) {
        const std::optional<RunningClient> client = ClientAt(marker);
        if (!client) continue;
        // The same marker can be listed twice, once as this user's own folder and again by the
        // scan of all users, so the pid decides.
        bool seen = false;
        for (const RunningClient& other : clients) seen = seen || other.pid == client->pid;
        if (!seen) clients.push_back(*client);
    }
    return clients;
}

}  // namespace

std::vector<RunningClient> RunningClients() {
    return Clients(false);
}

std::vector<RunningClient> RunningClientsOf(const std::string& programFolder) {
    const std::string folder = Canonical(programFolder);
    std::vector<RunningClient> clients;
    for (const RunningClient& client : Clients(::geteuid() == 0)) {
        // The program must lie directly in the folder: for "/opt/tulgo", "/opt/tulgo/tulgo"
        // matches and "/opt/tulgo/bin/tulgo" does not.
        if (std::filesystem::path(client.program).parent_path().string() == folder)
            clients.push_back(client);
    }
    return clients;
}

bool AskToEnd(const RunningClient& client) {
    // Checked before the signal because the pid may by now belong to another program.
    if (HasEnded(client)) return true;
    // kill gives 0 and negative pids a wider meaning, such as a whole process group, and 1 is
    // init; none of them is ever signalled.
    return client.pid > 1 && ::kill(client.pid, SIGTERM) == 0;
}

bool HasEnded(const RunningClient& client) {
    // A vanished process yields "", which differs from the stored name, as does a pid reused by
    // another program.
    return ProgramOf(client.pid) != client.program;
}

bool WaitForEnd(const std::vector<RunningClient>& clients, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        bool ended = true;
        // Looks at the clients before the clock, so even a timeout of 0 gets one check, and an
        // empty list returns true at once.
        for (const RunningClient& client : clients) ended = ended && HasEnded(client);
        if (ended) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string Describe(const RunningClient& client) {
    std::string text =
        "Tulgo is running from " + client.program + " (process " + std::to_string(client.pid);
    if (client.uid != ::geteuid()) {
        // The account may have no entry; the numeric uid is shown then.
        const passwd* account = ::getpwuid(client.uid);
        text += account && account->pw_name ? std::string(", for the user ") + account->pw_name
                                            : ", for the user " + std::to_string(client.uid);
    }
    return text + ")";
}

}  // namespace installer
