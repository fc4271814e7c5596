#include "net/DnsMessage.h"

#include <cstring>
#include <string>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "core/Util.h"

namespace dns {
namespace {

constexpr size_t kHeader = 12;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxLabel = 63;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeCname = 5;
constexpr uint16_t kClassIn = 1;

// Decodes the name at the reader into dotted lower-case text and moves the reader past it (past
// the first pointer when there is one). Pointers must point backwards, which ends every chain.
bool DecodeName(ByteReader& reader, std::string& out) {
    out.clear();
    ByteReader at = reader;  // follows the pointers
    bool jumped = false;
    size_t wire = 1;  // encoded length so far, counting the final 0
    for (;;) {
        size_t here = at.Position();
        if (!at.Has(1)) return false;
        uint8_t b = at.Peek();
        if ((b & 0xC0) == 0xC0) {
            size_t target = at.U16Be() & 0x3FFFu;  // 14 bits of offset
            if (at.Failed() || target >= here) return false;
            if (!jumped) reader = at;
            jumped = true;
            at.Seek(target);
            continue;
        }
        if ((b & 0xC0) != 0) return false;  // reserved and extended label types
        at.Skip(1);
        if (b == 0) {
            if (!jumped) reader = at;
            return true;
        }
        std::string_view label = at.Text(b);
        if (at.Failed()) return false;
        wire += 1 + b;
        if (wire > kMaxName) return false;
        if (!out.empty()) out.push_back('.');
        for (char c : label) out.push_back(AsciiLower(c));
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
    ByteWriter w(out);
    w.U16Be(id);
    w.U16Be(0x0100);  // recursion desired
    w.U16Be(1);
    w.U16Be(0);
    w.U16Be(0);
    w.U16Be(0);
    std::string_view rest = name;
    for (;;) {
        size_t dot = rest.find('.');
        std::string_view label = rest.substr(0, dot);
        if (label.empty() || label.size() > kMaxLabel) return false;
        w.CountedText8(label);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    w.U8(0);
    w.U16Be(kTypeA);
    w.U16Be(kClassIn);
    return out.size() <= kMaxQueryBytes;
}

bool ReadId(std::span<const uint8_t> data, uint16_t& id) {
    ByteReader r(data);
    if (!r.Has(kHeader)) return false;
    id = r.U16Be();
    return true;
}

ReplyResult ParseReply(std::span<const uint8_t> data, std::span<const uint8_t> query) {
    ReplyResult result;
    ByteReader q(query);
    if (!q.Has(kHeader + 5)) return result;
    uint16_t askedId = q.U16Be();
    q.Seek(kHeader);

    ByteReader r(data);
    uint16_t id = r.U16Be();
    uint8_t flags = r.U8();
    uint8_t rcode = r.U8() & 0x0F;
    uint16_t questions = r.U16Be();
    uint16_t answers = r.U16Be();
    r.Skip(4);
    if (r.Failed() || id != askedId) return result;
    if ((flags & 0x80) == 0) return result;  // a query, not a reply
    // Some servers leave the question out of a refusal: the id alone ties it to the query.
    if (questions == 0 && rcode != 0) {
        result.kind = ReplyResult::kNotFound;
        return result;
    }
    if (questions != 1) return result;

    // The question must be ours, names compared without regard to case.
    std::string asked, echoed;
    if (!DecodeName(q, asked)) return result;
    if (!DecodeName(r, echoed)) return result;
    uint16_t type = r.U16Be();
    uint16_t cls = r.U16Be();
    if (r.Failed() || echoed != asked || type != kTypeA || cls != kClassIn) return result;

    result.kind = ReplyResult::kNotFound;
    if (rcode != 0) return result;
    // The records of the answer as far as they can be read: addresses and aliases by owner.
    struct Record {
        std::string owner;
        uint16_t type;
        std::string alias;  // CNAME: the name it points to
        uint32_t address = 0;
    };
    std::vector<Record> records;
    for (unsigned i = 0; i < answers; ++i) {
        Record rec;
        if (!DecodeName(r, rec.owner)) break;
        rec.type = r.U16Be();
        cls = r.U16Be();
        r.Skip(4);  // time to live
        uint16_t length = r.U16Be();
        ByteReader data = r;  // names in the data may point anywhere before them
        std::span<const uint8_t> rdata = r.Bytes(length);
        if (r.Failed()) break;
        if (cls != kClassIn) continue;
        if (rec.type == kTypeA && rdata.size() == 4) {
            std::memcpy(&rec.address, rdata.data(), 4);
        } else if (rec.type != kTypeCname || !DecodeName(data, rec.alias) ||
                   data.Position() > r.Position()) {
            continue;
        }
        records.push_back(std::move(rec));
    }
    // Only an address of the name asked, or of the alias it leads to, answers the question;
    // every other record is something the server volunteered.
    std::string name = asked;
    for (size_t hop = 0; hop <= records.size(); ++hop) {
        const Record* alias = nullptr;
        for (const Record& rec : records) {
            if (rec.owner != name) continue;
            if (rec.type == kTypeA) {
                result.address = rec.address;
                result.kind = ReplyResult::kAddress;
                return result;
            }
            if (!alias) alias = &rec;
        }
        if (!alias) break;
        name = alias->alias;
    }
    return result;
}

}  // namespace dns
