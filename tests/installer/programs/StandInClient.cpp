// The client as the test setup program carries it: instead of opening windows it notes where it
// was started from in $HOME/client-started (written whole, then renamed into place).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char**) {
    const char* home = std::getenv("HOME");
    if (!home) return 1;
    char exe[PATH_MAX] = {};
    char cwd[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) < 0 || !getcwd(cwd, sizeof cwd)) return 1;
    const std::string path = std::string(home) + "/client-started";
    const std::string temp = path + ".part";
    FILE* out = std::fopen(temp.c_str(), "w");
    if (!out) return 1;
    std::fprintf(out, "exe=%s\ncwd=%s\nargs=%d\n", exe, cwd, argc - 1);
    if (std::fclose(out) != 0) return 1;
    return std::rename(temp.c_str(), path.c_str()) == 0 ? 0 : 1;
}
