// The uninstall record as the uninstaller reads it from disk, and the desktop entries it reads
// back: whatever the bytes, a record either is whole (its folder absolute, its files in it) or
// names its damage by line, and what the setup program writes reads back as it was written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "installer/Folders.h"
#include "installer/KeyFile.h"
#include "installer/UninstallRecord.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The input's NUL-separated pieces.
std::vector<std::string> Pieces(std::string_view text) {
    std::vector<std::string> pieces;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\0', start), text.size());
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace installer;
    if (size > 64 * 1024) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    size_t last = 0;
    for (const KeyFileFault& fault : UnreadableLines(text)) {
        Check(fault.line > last && fault.line <= lines && !fault.reason.empty());
        last = fault.line;
    }
    if (const std::optional<UninstallRecord> record = UninstallRecord::FromText(text)) {
        if (!record->Damaged()) {
            Check(!record->installFolder.empty() && record->installFolder[0] == '/');
            for (const std::string& file : record->files)
                Check(IsInside(file, record->installFolder));
            // A whole record is written back as it was read.
            const std::optional<UninstallRecord> again =
                UninstallRecord::FromText(record->ToText());
            Check(again && !again->Damaged() && again->installFolder == record->installFolder &&
                  again->files == record->files && again->shortcuts == record->shortcuts &&
                  again->records == record->records &&
                  again->uninstallCommand == record->uninstallCommand);
        }
        for (const std::string& file : record->files) {
            const size_t slash = file.rfind('/');
            Check(slash != std::string::npos &&
                  file.substr(0, slash) + "/" == Child(record->installFolder, ""));
        }
    }
    size_t line = 0;
    if (const std::optional<std::string> exec = FindKey(text, "Desktop Entry", "Exec", &line)) {
        Check(line >= 1 && line <= lines);
        (void)SplitExecCommand(UnescapeValue(*exec));
    }

    // What the writers make of the input's pieces comes back unchanged.
    const std::vector<std::string> pieces = Pieces(text);
    for (const std::string& piece : pieces) {
        const std::string escaped = EscapeValue(piece);
        Check(escaped.find('\n') == std::string::npos);
        Check(UnescapeValue(escaped) == piece);
        Check(UnescapeValue(*FindKey("[G]\nK=" + escaped + "\n", "G", "K")) == piece);
    }
    Check(SplitList(JoinList(pieces)) == pieces);
    if (const std::optional<std::string> exec = ExecCommand(pieces)) {
        Check(SplitExecCommand(UnescapeValue(EscapeValue(*exec))) == pieces);
    }
    return 0;
}
