// DNS replies: the first bytes choose the name asked for, the rest is the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/DnsMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t nameLen = data[0] % 32;
    if (size < 1 + nameLen) return 0;
    std::string name(reinterpret_cast<const char*>(data + 1), nameLen);
    std::vector<uint8_t> query;
    if (!dns::BuildQuery(0x4242, name.empty() ? "a.example" : name, query)) return 0;
    if (query.size() > dns::kMaxQueryBytes) abort();
    const uint8_t* reply = data + 1 + nameLen;
    size_t len = size - 1 - nameLen;
    // Copied so the sanitizer sees reads past the datagram's own end.
    std::vector<uint8_t> copy(reply, reply + len);
    uint16_t id;
    dns::ReadId(copy.data(), copy.size(), id);
    dns::ReplyResult r = dns::ParseReply(copy.data(), copy.size(), query);
    if (r.kind != dns::ReplyResult::kAddress && r.address != 0) abort();
    return 0;
}
