// A scrambled file read in pieces: the first input byte picks the piece size, the rest is the
// file. Any piece size gives the same payload (or the same refusal), and the payload written
// again reads back the same.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzFolder.h"
#include "core/ScrambledFile.h"

namespace {

bool ReadAll(const std::string& path, size_t piece, std::string& out) {
    out.clear();
    try {
        CScrambledFile f(CScrambledFile::kRead, path, kCheckSettings);
        std::string buf(piece, '\0');
        size_t n;
        while ((n = f.Read(buf.data(), piece)) > 0) {
            if (n > piece) abort();
            out.append(buf, 0, n);
            if (n < piece) {
                // At the end a further read gives nothing.
                if (f.Read(buf.data(), piece) != 0) abort();
                break;
            }
        }
        return true;
    } catch (const CFileException& e) {
        if (e.GetOsError() != -1 || !out.empty()) abort();
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 61;
    const std::string path = FuzzFolder() + "s.dat";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) abort();
    ::close(fd);

    std::string inPieces, atOnce;
    bool ok = ReadAll(path, piece, inPieces);
    if (ReadAll(path, size + 16, atOnce) != ok || inPieces != atOnce) abort();
    if (!ok) return 0;
    if (atOnce.size() + 16 != size - 1) abort();

    {
        CScrambledFile f(CScrambledFile::kWrite | CScrambledFile::kCreate, path, kCheckSettings);
        f.Write(atOnce);
        f.Close();
    }
    std::string again;
    if (!ReadAll(path, piece, again) || again != atOnce) abort();
    return 0;
}
