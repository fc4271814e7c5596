#include "net/DnsMessage.h"

#include <cstring>
#include <string>

#include "core/Util.h"

namespace dns {
namespace {

constexpr size_t kHeader = 12;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxLabel = 63;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kClassIn = 1;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

// Decodes the name at pos into dotted lower-case text and moves pos past it (past the first
// pointer when there is one). Pointers must point backwards, which ends every chain.
bool DecodeName(const uint8_t* msg, size_t len, size_t& pos, std::string& out) {
    out.clear();
    size_t at = pos;
    size_t end = 0;        // where pos goes once the name is read
    bool jumped = false;
    size_t wire = 1;       // encoded length so far, counting the final 0
    for (;;) {
        if (at >= len) return false;
        uint8_t b = msg[at];
        if ((b & 0xC0) == 0xC0) {
            if (at + 1 >= len) return false;
            size_t target = (size_t{b & 0x3Fu} << 8) | msg[at + 1];
            if (target >= at) return false;
            if (!jumped) end = at + 2;
            jumped = true;
            at = target;
            continue;
        }
        if ((b & 0xC0) != 0) return false;  // reserved and extended label types
        if (b == 0) {
            pos = jumped ? end : at + 1;
            return true;
        }
        if (at + 1 + b > len) return false;
        wire += 1 + b;
        if (wire > kMaxName) return false;
        if (!out.empty()) out.push_back('.');
        for (size_t i = 0; i < b; ++i) {
            out.push_back(AsciiLower(static_cast<char>(msg[at + 1 + i])));
        }
        at += 1 + b;
    }
}

}  // namespace

bool BuildQuery(uint16_t id, std::string_view hostName, std::vector<uint8_t>& out) {
    std::string name;
    for (char c : hostName)
        if (c != ' ') name.push_back(c);
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() + 2 > kMaxName) return false;

    out.clear();
    Put16(out, id);
    Put16(out, 0x0100);  // recursion desired
    Put16(out, 1);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    size_t start = 0;
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        size_t label = dot - start;
        if (label == 0 || label > kMaxLabel) return false;
        out.push_back(static_cast<uint8_t>(label));
        out.insert(out.end(), name.begin() + static_cast<ptrdiff_t>(start),
                   name.begin() + static_cast<ptrdiff_t>(dot));
        start = dot + 1;
    }
    out.push_back(0);
    Put16(out, kTypeA);
    Put16(out, kClassIn);
    return out.size() <= kMaxQueryBytes;
}

bool ReadId(const uint8_t* data, size_t len, uint16_t& id) {
    if (len < kHeader) return false;
    id = Get16(data);
    return true;
}

ReplyResult ParseReply(const uint8_t* data, size_t len, const std::vector<uint8_t>& query) {
    ReplyResult result;
    if (len < kHeader || query.size() < kHeader + 5) return result;
    if (Get16(data) != Get16(query.data())) return result;
    if ((data[2] & 0x80) == 0) return result;  // a query, not a reply
    if (Get16(data + 4) != 1) return result;

    // The question must be ours, names compared without regard to case.
    std::string asked, echoed;
    size_t qpos = kHeader;
    if (!DecodeName(query.data(), query.size(), qpos, asked)) return result;
    size_t pos = kHeader;
    if (!DecodeName(data, len, pos, echoed) || pos + 4 > len) return result;
    if (echoed != asked || Get16(data + pos) != kTypeA || Get16(data + pos + 2) != kClassIn)
        return result;
    pos += 4;

    result.kind = ReplyResult::kNotFound;
    if ((data[3] & 0x0F) != 0) return result;
    unsigned answers = Get16(data + 6);
    std::string owner;
    for (unsigned i = 0; i < answers; ++i) {
        if (!DecodeName(data, len, pos, owner) || pos + 10 > len) return result;
        uint16_t type = Get16(data + pos);
        uint16_t cls = Get16(data + pos + 2);
        uint16_t rdlen = Get16(data + pos + 8);
        pos += 10;
        if (pos + rdlen > len) return result;
        if (type == kTypeA && cls == kClassIn && rdlen == 4) {
            std::memcpy(&result.address, data + pos, 4);
            result.kind = ReplyResult::kAddress;
            return result;
        }
        pos += rdlen;
    }
    return result;
}

}  // namespace dns
