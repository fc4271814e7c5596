/*
 * Writes and reads frames made of a little-endian 16-bit type, a 16-bit payload length and the
 * payload. The writers append to a byte vector, which SendPendingFrame pushes out over as many
 * calls as the connection needs. On the reading side, Wanted says how many bytes come next, Space
 * where to put them, and Advance takes them into account; Feed and ReceiveFrom run that cycle from
 * memory and from a connection.
 */
#include "peernet/PeerFrame.h"

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"
#include "net/AsyncConnection.h"
#include "net/StreamFilter.h"

bool WritePeerFrame(std::vector<uint8_t>& out, uint16_t type, const uint8_t* payload, size_t n) {
    if (n > kMaxPeerFramePayload) return false;
    // Type 0x0102 with 5 payload bytes gives 02 01 05 00.
    uint8_t header[kPeerFrameHeaderSize] = {static_cast<uint8_t>(type),
                                            static_cast<uint8_t>(type >> 8),
                                            static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    out.insert(out.end(), header, header + sizeof header);
    if (n != 0) out.insert(out.end(), payload, payload + n);
    return true;
}

bool WritePeerFrame(std::vector<uint8_t>& out, StreamFilter& filter, uint16_t type,
                    const uint8_t* payload, size_t n) {
    // Only the new frame is enciphered; what already stood in the vector is left alone. A refused
    // payload returns before the filter is touched.
    size_t start = out.size();
    if (!WritePeerFrame(out, type, payload, n)) return false;
    filter.Encipher(out.data() + start, out.size() - start);
    return true;
}

// Leaves m_failed set, so a reader that met an over-long frame stays failed.
void PeerFrameReader::StartNext() {
    m_have = 0;
    m_type = 0;
    m_length = 0;
    m_complete = false;
}

// Never reaches past the current header or payload. With a length of 10 and 6 bytes held, 4 + 10 -
// 6 = 8 are wanted.
size_t PeerFrameReader::Wanted() const {
    if (m_failed) return 0;
    if (m_complete) return kPeerFrameHeaderSize;
    if (m_have < kPeerFrameHeaderSize) return kPeerFrameHeaderSize - m_have;
    return kPeerFrameHeaderSize + m_length - m_have;
}

// After a complete frame this restarts at the front of the buffer, so the old payload must be used
// before the call.
uint8_t* PeerFrameReader::Space() {
    if (m_complete) StartNext();
    return m_buffer + m_have;
}

PeerFrameReader::Status PeerFrameReader::Advance(size_t n) {
    if (m_failed) return Status::Error;
    if (m_complete) StartNext();
    // The clamp makes m_have stop exactly at the header's end, where the length is read and
    // checked before any payload is accepted.
    n = std::min(n, Wanted());
    m_have += n;
    if (m_have < kPeerFrameHeaderSize) return Status::NeedMore;
    if (m_have == kPeerFrameHeaderSize) {
        ByteReader header(m_buffer, kPeerFrameHeaderSize);
        m_type = header.U16Le();
        m_length = header.U16Le();
        if (m_length > m_limit) {
            m_failed = true;
            return Status::Error;
        }
    }
    if (m_have < kPeerFrameHeaderSize + m_length) return Status::NeedMore;
    // A zero follows the payload, so the buffer needs one byte beyond the largest frame.
    m_buffer[m_have] = 0;
    m_complete = true;
    return Status::Frame;
}

// Stops after one frame, with used telling where to resume: given a 7-byte frame and 2 bytes of
// the next, it returns Frame with used at 7.
PeerFrameReader::Status PeerFrameReader::Feed(const uint8_t* data, size_t n, size_t& used) {
    used = 0;
    if (m_failed) return Status::Error;
    for (;;) {
        size_t want = Wanted();
        size_t take = std::min(want, n - used);
        uint8_t* space = Space();
        if (take != 0) std::memcpy(space, data + used, take);
        used += take;
        Status s = Advance(take);
        // An empty payload completes its frame with the header; otherwise stop when the bytes
        // run out.
        if (s != Status::NeedMore || used == n) return s;
    }
}

// Makes one Receive call at most, so header and payload usually take separate calls. False can
// mean progress without a complete frame, as well as no data or an error.
bool PeerFrameReader::ReceiveFrom(CAsyncConnection& conn) {
    const size_t want = Wanted();
    if (want == 0) return false;
    const int n = conn.Receive(Space(), static_cast<int>(want));
    if (n <= 0) return false;
    const Status s = Advance(static_cast<size_t>(n));
    if (s == Status::Error) conn.Close(kFrameLengthErrorText);
    return s == Status::Frame;
}

// The caller keeps bytes and sent unchanged between calls, since sent is where the next call
// resumes.
bool SendPendingFrame(CAsyncConnection& conn, const std::vector<uint8_t>& bytes, size_t& sent) {
    while (sent < bytes.size()) {
        const int n = conn.Send(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}
