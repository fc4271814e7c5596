// A meta server's answer: whatever it holds, a target it yields is "host:port" of the allowed
// characters with a port from 1 to 65535, and at most 250 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "opennap/OpenNapSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> target = MetaRedirectTarget(reply);
    if (!target) return 0;
    if (target->size() > COpenNapSocket::kMetaReplyLimit || target->empty()) abort();
    const size_t colon = target->rfind(':');
    if (colon == std::string::npos || colon == 0) abort();
    for (size_t i = 0; i < target->size(); ++i) {
        const char c = (*target)[i];
        const bool host = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (i < colon ? !host : (i > colon && (c < '0' || c > '9'))) abort();
    }
    const unsigned long port = std::strtoul(target->c_str() + colon + 1, nullptr, 10);
    if (port < 1 || port > 65535) abort();
    return 0;
}
