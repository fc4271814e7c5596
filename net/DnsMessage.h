#pragma once
// DNS queries for type A records and the check of their replies (datagrams over UDP).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace dns {

constexpr size_t kMaxQueryBytes = 512;

// Builds the query for the host name (blanks removed, one trailing dot allowed). False when the
// name is empty, has an empty label or one longer than 63 bytes, or is longer than 255 bytes.
bool BuildQuery(uint16_t id, std::string_view hostName, std::vector<uint8_t>& out);

// The id of a datagram; false when it is too short to be a reply.
bool ReadId(std::span<const uint8_t> data, uint16_t& id);
inline bool ReadId(const uint8_t* data, size_t len, uint16_t& id) {
    return ReadId({data, len}, id);
}

struct ReplyResult {
    enum Kind {
        kIgnore,    // not an answer to this query: no reply flag, another id or another question
        kNotFound,  // an answer without a usable address
        kAddress,   // an answer with an A record
    };
    Kind kind = kIgnore;
    uint32_t address = 0;  // kAddress: network order
};

// Reads a reply against the query it should answer (the bytes BuildQuery made).
ReplyResult ParseReply(std::span<const uint8_t> data, std::span<const uint8_t> query);
inline ReplyResult ParseReply(const uint8_t* data, size_t len, const std::vector<uint8_t>& query) {
    return ParseReply({data, len}, query);
}

}  // namespace dns
