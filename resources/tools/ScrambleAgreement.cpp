// Build step: writes the agreement text as the stored, scrambled resource the licence dialog reads.
#include <cstdio>
#include <string>

#include "core/ScrambledFile.h"
#include "platform/AtomicFile.h"

namespace {
// The dialog shows no more than this.
constexpr size_t kMaxText = 64 * 1024;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <plain text> <stored resource>\n", argv[0]);
        return 2;
    }
    std::string text;
    if (!platform::ReadWholeFile(argv[1], text, kMaxText)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    try {
        CScrambledFile out(CScrambledFile::kWrite | CScrambledFile::kCreate, argv[2],
                           kCheckAgreement);
        out.Write(text);
        out.Close();
    } catch (const CFileException& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
