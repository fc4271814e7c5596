// tulgo-uninstall: removes the install it sits in (or the one its record names).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "installer/RunningClient.h"
#include "installer/Uninstaller.h"

namespace {

// How long a running client is given to save its files and end.
constexpr int kCloseWaitMs = 20000;

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Asks on the terminal whether the running clients may be closed; closes them on a yes.
bool AskToClose(const std::vector<installer::RunningClient>& clients) {
    for (const installer::RunningClient& client : clients)
        std::printf("%s.\n", installer::Describe(client).c_str());
    std::printf(
        "It must be closed before Tulgo is removed. Close it now (it saves its files first)? "
        "[y/N] ");
    std::fflush(stdout);
    char answer[64] = {};
    const bool read = std::fgets(answer, sizeof answer, stdin) != nullptr;
    // The terminal shows the answer and its line end; an answer from elsewhere is not shown.
    if (!read || !::isatty(STDIN_FILENO)) std::printf("\n");
    if (!read) return false;
    const std::string said(answer, std::strcspn(answer, "\r\n"));
    if (said != "y" && said != "Y" && said != "yes" && said != "Yes") return false;
    for (const installer::RunningClient& client : clients) installer::AskToEnd(client);
    std::printf("Waiting for Tulgo to save its files and close...\n");
    if (installer::WaitForEnd(clients, kCloseWaitMs)) return true;
    std::printf("Tulgo did not close within %d seconds.\n", kCloseWaitMs / 1000);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> places;
    if (argc == 3 && std::string(argv[1]) == "--record") {
        places.push_back(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr,
                     "usage: %s [--record FILE]\n"
                     "Removes Tulgo as its uninstall record lists it. While Tulgo runs from its\n"
                     "folder it asks (on standard input) to close it first.\n",
                     argv[0]);
        return 2;
    } else {
        places = installer::RecordPlaces(ProgramFolder());
    }
    const installer::UninstallReport report = installer::Uninstall(places, AskToClose);
    for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
    return !report.found || report.complete ? 0 : 1;
}
