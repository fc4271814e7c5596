// tulgo-uninstall: removes the install it sits in (or the one its record names).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "installer/Uninstaller.h"

namespace {

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> places;
    if (argc == 3 && std::string(argv[1]) == "--record") {
        places.push_back(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr,
                     "usage: %s [--record FILE]\n"
                     "Removes Tulgo as its uninstall record lists it.\n",
                     argv[0]);
        return 2;
    } else {
        places = installer::RecordPlaces(ProgramFolder());
    }
    const installer::UninstallReport report = installer::Uninstall(places);
    for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
    return !report.found || report.complete ? 0 : 1;
}
