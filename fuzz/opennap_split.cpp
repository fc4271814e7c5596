// The two splitters of outside text: an OpenNap payload into fields, a typed command line into
// arguments. Every field lies inside the payload, in order, and there are never more than asked
// for; every argument is made of the line's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/CommandArgs.h"
#include "opennap/OpenNapSession.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

// Byte 0: the payload's maximum (0 to 63) and the unquote flag (bit 6); byte 1: the command
// line's maximum (-4 to 59); the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t maximum = data[0] & 0x3F;
    const bool unquote = (data[0] & 0x40) != 0;
    const int argsMaximum = static_cast<int>(data[1] % 64) - 4;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    std::string_view fields[50];
    const size_t n = SplitPayload(text, maximum, fields, unquote);
    Check(n <= 50 && n <= (maximum == 0 ? 50 : maximum));
    Check(text.empty() == (n == 0));
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const char* previous = begin;
    for (size_t i = 0; i < n; ++i) {
        Check(fields[i].data() >= previous && fields[i].data() + fields[i].size() <= end);
        previous = fields[i].data() + fields[i].size();
    }

    std::vector<std::string> args{"kept"};
    const size_t count = SplitCommandArgs(args, text, argsMaximum);
    Check(count == args.size() && args[0] == "kept");
    if (argsMaximum > 0) Check(count - 1 <= static_cast<size_t>(argsMaximum));
    size_t bytes = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        Check(text.find(args[i]) != std::string::npos);
        bytes += args[i].size();
    }
    Check(bytes <= text.size());
    return 0;
}
