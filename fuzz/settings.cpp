// settings.dat as the store reads it: the input once as the whole file, once as the plain
// payload behind a valid header. Whatever loads must save and load back unchanged.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "FuzzFolder.h"
#include "core/Globals.h"
#include "core/ScrambledFile.h"
#include "core/SettingsStore.h"

namespace {

void WriteRaw(const std::string& path, const uint8_t* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) abort();
    ::close(fd);
}

// Returns the whole decoded payload. The buffer starts at 65536 bytes and is cut to the bytes read
// at the end.
std::string ReadPayload(const std::string& path) {
    CScrambledFile f(CScrambledFile::kRead, path, kCheckSettings);
    std::string out(1 << 16, '\0');
    size_t have = 0, n;
    while ((n = f.Read(out.data() + have, out.size() - have)) > 0) {
        have += n;
        // Doubling a full buffer keeps the size asked of Read above zero; a zero-byte read could
        // not be told from the end of the payload.
        if (have == out.size()) out.resize(out.size() * 2);
    }
    out.resize(have);
    return out;
}

// What the store saves is exactly what a second store loads.
void CheckRoundTrip(const std::string& path) {
    CSettingsStore first;
    // The result is ignored, since arbitrary input may be refused; saving must work either way.
    first.Load();
    if (!first.Save()) abort();
    std::string plain = ReadPayload(path);
    if (plain.size() < 5 || std::memcmp(plain.data(), "\x31\x75\x00\x00\n", 5) != 0) abort();

    CSettingsStore second;
    bool reloaded = second.Load();
    // A payload of just the five opening bytes holds no entries, so a false Load is accepted
    // there.
    if (plain.size() > 5 && !reloaded) abort();
    std::unordered_set<std::string> names;
    size_t at = 5;
    // Entries are a type letter, name, '=', value and NUL. With "iport=80" at 5, eq is 10, nul is
    // 13, and the next entry starts at 14.
    while (at < plain.size()) {
        char type = plain[at];
        size_t eq = plain.find('=', at + 1);
        size_t nul = plain.find('\0', eq);
        if ((type != 'i' && type != 's') || eq == std::string::npos || nul == std::string::npos)
            abort();
        std::string name = plain.substr(at + 1, eq - at - 1);
        std::string value = plain.substr(eq + 1, nul - eq - 1);
        if (name.starts_with('!') || !names.insert(name).second) abort();
        // The null default tells a missing string from an empty one. An integer must match its
        // plain decimal text and must not be readable as a string.
        if (type == 's') {
            const char* got = second.GetString(name, nullptr);
            if (!got || value != got) abort();
        } else if (std::to_string(second.GetInt(name, 0)) != value ||
                   second.GetString(name, nullptr) != nullptr) {
            abort();
        }
        at = nul + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_programDir = FuzzFolder();
    g_appClosing = false;
    const std::string path = g_programDir + "settings.dat";

    WriteRaw(path, data, size);
    CheckRoundTrip(path);

    {
        // The first round trip saved over the file, so the input is written afresh.
        CScrambledFile f(CScrambledFile::kWrite | CScrambledFile::kCreate, path, kCheckSettings);
        f.Write(data, size);
        f.Close();
    }
    CheckRoundTrip(path);
    return 0;
}
