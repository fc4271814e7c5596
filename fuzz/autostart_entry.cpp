// The client's autostart entry read back from disk: any bytes give either nothing or the argv of
// a program, and an entry the client writes reads back as the argv it was written with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Autostart.h"
#include "platform/DesktopEntry.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > platform::kMaxDesktopEntryBytes) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto argv = platform::AutostartEntryCommand(text))
        Check(!argv->empty() && !argv->front().empty());
    if (const auto exec = platform::DesktopEntryString(text, "Desktop Entry", "Exec")) {
        // Splitting with a file never gives fewer arguments than without one.
        const auto without = platform::SplitDesktopExec(*exec);
        const auto with = platform::SplitDesktopExec(*exec, std::string("/f"));
        Check(without.has_value() == with.has_value());
        if (without) Check(with->size() >= without->size());
    }
    (void)platform::SplitDesktopList(text);

    // The input's NUL-separated pieces as the argv of an entry the client writes.
    std::vector<std::string> argv;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\0', start), text.size());
        argv.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (const std::optional<std::string> entry = platform::AutostartEntryText("tulgo", argv))
        Check(platform::AutostartEntryCommand(*entry) == argv);
    return 0;
}
