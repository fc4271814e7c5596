#pragma once
// The answer of a primary that turns a secondary away: a handshake block of the redirect kind,
// a 12-byte key and up to 20 host records, each hidden under the key, which moves on after every
// record through the fixed permutations. It goes in the clear and the primary closes behind it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "peernet/HostRecord.h"
#include "peernet/ProtocolTables.h"

constexpr size_t kRedirectKeySize = 12;
constexpr size_t kMaxRedirectRecords = 20;
constexpr size_t kRedirectHeadSize = kHandshakeBlockSize + kRedirectKeySize;

// One record under key, which is moved on as the receiver will move it.
void EncodeRedirectRecord(uint8_t key[kRedirectKeySize], const HostRecord& record,
                          uint8_t out[kHostRecordSize]);
HostRecord DecodeRedirectRecord(uint8_t key[kRedirectKeySize], const uint8_t in[kHostRecordSize]);

// The whole answer with a fresh block; records past the 20th are left out.
std::vector<uint8_t> EncodeRedirect(const uint8_t key[kRedirectKeySize],
                                    const std::vector<HostRecord>& records);

// Reads an answer as it arrives, in any pieces: the block (which must be of the redirect kind),
// the key, then records. A record is handed out only once all its 12 bytes are there, so an
// answer cut mid-record yields the whole records before the cut and nothing of the rest; bytes
// past the 20th record are ignored. The records are as the primary sent them: whoever enters
// them applies IsAcceptableHostRecord.
class RedirectDecoder {
  public:
    // Takes the bytes and appends each record they complete to records; false once the block
    // has proved not to be a redirect (it stays so and takes nothing more).
    bool Feed(const uint8_t* data, size_t n, std::vector<HostRecord>& records);
    // Bytes the piece being read still lacks; 0 once failed or all 20 records are in.
    size_t Missing() const;
    bool Failed() const { return m_failed; }
    size_t RecordCount() const { return m_records; }

  private:
    uint8_t m_piece[kRedirectHeadSize] = {};  // the block and key, then the current record
    size_t m_have = 0;
    bool m_headDone = false;
    uint8_t m_key[kRedirectKeySize] = {};
    size_t m_records = 0;
    bool m_failed = false;
};
