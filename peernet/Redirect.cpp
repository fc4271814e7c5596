/*
 * Writes and reads the list of hosts that a refused secondary gets. Each record is hidden byte by
 * byte under a 12-byte key, by addition at some places and exclusive or at others, and the key for
 * the next record is made from the hidden bytes just sent. Writer and reader therefore stay in
 * step only if records are handled in order and without gaps. The decoder collects pieces of any
 * size in one buffer and runs the same key steps.
 */
#include "peernet/Redirect.h"

#include <algorithm>
#include <cstring>

namespace {

// Positions where the key is added; the others are exclusive-ored.
constexpr bool kAdded[kHostRecordSize] = {true,  true, false, true, false, false,
                                          false, true, false, true, true,  false};

void MoveKeyOn(uint8_t key[kRedirectKeySize], const uint8_t sent[kHostRecordSize]) {
    for (size_t k = 0; k < kHostRecordSize; ++k)
        key[k] = HandshakePermutation(static_cast<int>(k))[sent[k]];
}

}  // namespace

// HandshakePermutation gives null from index 12 on and MoveKeyOn reads through its result at once,
// so a record may not be longer than the number of permutations.
static_assert(kRedirectKeySize == kHostRecordSize &&
              kHostRecordSize == static_cast<size_t>(kHandshakePermutationCount));

void EncodeRedirectRecord(uint8_t key[kRedirectKeySize], const HostRecord& record,
                          uint8_t out[kHostRecordSize]) {
    uint8_t c[kHostRecordSize];
    EncodeHostRecord(record, c);
    for (size_t k = 0; k < kHostRecordSize; ++k)
        out[k] =
            kAdded[k] ? static_cast<uint8_t>(c[k] + key[k]) : static_cast<uint8_t>(c[k] ^ key[k]);
    MoveKeyOn(key, out);
}

HostRecord DecodeRedirectRecord(uint8_t key[kRedirectKeySize], const uint8_t in[kHostRecordSize]) {
    uint8_t c[kHostRecordSize];
    for (size_t k = 0; k < kHostRecordSize; ++k)
        c[k] =
            kAdded[k] ? static_cast<uint8_t>(in[k] - key[k]) : static_cast<uint8_t>(in[k] ^ key[k]);
    // The key may move on only now that c is complete, since the loop needs the old one. Using the
    // hidden bytes, not c, gives the key the writer reached.
    MoveKeyOn(key, in);
    return DecodeHostRecord(c);
}

std::vector<uint8_t> EncodeRedirect(const uint8_t key[kRedirectKeySize],
                                    const std::vector<HostRecord>& records) {
    size_t count = std::min(records.size(), kMaxRedirectRecords);
    std::vector<uint8_t> out(kRedirectHeadSize + count * kHostRecordSize);
    BuildHandshakeBlock(out.data(), HandshakeKind::UplinkRedirect);
    std::memcpy(out.data() + kHandshakeBlockSize, key, kRedirectKeySize);
    // This copy moves on with the records; the starting key has gone into the head for the reader.
    uint8_t k[kRedirectKeySize];
    std::memcpy(k, key, sizeof k);
    for (size_t i = 0; i < count; ++i)
        EncodeRedirectRecord(k, records[i], out.data() + kRedirectHeadSize + i * kHostRecordSize);
    return out;
}

// With 20 of the 28 head bytes in, 8 are missing; with 5 of a record's 12 in, 7 are.
size_t RedirectDecoder::Missing() const {
    if (m_failed || m_records == kMaxRedirectRecords) return 0;
    return (m_headDone ? kHostRecordSize : kRedirectHeadSize) - m_have;
}

// A first call with 50 bytes uses 28 for the head and 12 for one record, and keeps 10 in m_piece
// for the next call.
bool RedirectDecoder::Feed(const uint8_t* data, size_t n, std::vector<HostRecord>& records) {
    size_t at = 0;
    while (!m_failed && at < n) {
        size_t want = Missing();
        if (want == 0) break;
        size_t take = std::min(want, n - at);
        std::memcpy(m_piece + m_have, data + at, take);
        m_have += take;
        at += take;
        if (take < want) break;
        // Reset before the piece is used, so the next one starts at the front of the buffer; the
        // bytes stay readable until then.
        m_have = 0;
        if (!m_headDone) {
            if (!CheckHandshakeBlock(HandshakeKind::UplinkRedirect, m_piece)) {
                m_failed = true;
                break;
            }
            std::memcpy(m_key, m_piece + kHandshakeBlockSize, kRedirectKeySize);
            m_headDone = true;
        } else {
            records.push_back(DecodeRedirectRecord(m_key, m_piece));
            ++m_records;
        }
    }
    return !m_failed;
}
