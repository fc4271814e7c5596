// Echo replies as a raw socket reads them (IP header first) and as the kernel's echo socket does
// (ICMP message only): the first byte chooses which.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "search/EchoMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool withIpHeader = (data[0] & 1) != 0;
    // Copied so the sanitizer sees reads past the datagram's own end.
    std::vector<uint8_t> datagram(data + 1, data + size);
    const auto reply = echo::ParseReply(datagram, withIpHeader);
    if (reply && datagram.size() < 8) abort();
    return 0;
}
