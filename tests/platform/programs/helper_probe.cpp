// A crash helper that records what it inherited: its signal mask and ignored signals (as
// /proc/self/status shows them) and its open descriptors, into "record" in its working folder.
#include <dirent.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main() {
    std::string out;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) out += line + "\n";
    }
    status.close();
    out += "fds:";
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.' || atoi(e->d_name) == own) continue;
            out += " ";
            out += e->d_name;
        }
        closedir(dir);
    }
    out += "\n";
    {
        std::ofstream tmp("record.tmp");
        tmp << out;
    }
    std::rename("record.tmp", "record");
    return 0;
}
