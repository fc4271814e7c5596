#pragma once
// The frames of a negotiated peer connection (a secondary and its primary, both ways): a 2-byte
// type, a 2-byte payload length (both little-endian) and the payload, all through the stream
// transform. Readers close a connection whose length field is 4000 or more, so the one writer
// refuses anything longer than 3999.
#include <cstddef>
#include <cstdint>
#include <vector>

class CAsyncConnection;
class StreamFilter;

constexpr uint16_t kKeepaliveFrameType = 65000;
constexpr size_t kPeerFrameHeaderSize = 4;
constexpr size_t kMaxPeerFramePayload = 3999;
// The close reason of a connection whose peer sent a length field over the limit.
inline constexpr char kFrameLengthErrorText[] = "Message Tag Error (998)";

// Appends the frame to out; false and nothing appended when the payload is too long.
bool WritePeerFrame(std::vector<uint8_t>& out, uint16_t type, const uint8_t* payload, size_t n);
// The same, the appended bytes enciphered by the sending half of filter (each byte once, in
// sending order: out is what goes on the wire).
bool WritePeerFrame(std::vector<uint8_t>& out, StreamFilter& filter, uint16_t type,
                    const uint8_t* payload, size_t n);

// One send step of a connection: writes bytes from sent on as far as the socket takes them and
// moves sent along. True when all of them are written; else the write event brings the rest.
bool SendPendingFrame(CAsyncConnection& conn, const std::vector<uint8_t>& bytes, size_t& sent);

// Takes a connection's deciphered bytes as they come, in any pieces, and yields whole frames.
// Wanted() is what one receive step may read: the rest of the header, else the rest of the
// payload, so a step never reads into the next frame.
class PeerFrameReader {
  public:
    enum class Status { NeedMore, Frame, Error };

    // A length field over limit (at most kMaxPeerFramePayload) fails the reader.
    explicit PeerFrameReader(size_t limit = kMaxPeerFramePayload)
        : m_limit(limit < kMaxPeerFramePayload ? limit : kMaxPeerFramePayload) {}

    // Bytes the frame being read still lacks (at least 1 unless failed).
    size_t Wanted() const;
    // Room for Wanted() bytes, to receive into directly; Advance(n) then takes n of them.
    uint8_t* Space();
    Status Advance(size_t n);
    // Takes bytes from a buffer up to the end of the next frame (used says how many); call again
    // with the rest after a frame.
    Status Feed(const uint8_t* data, size_t n, size_t& used);

    // One receive step of a connection: reads what the frame still lacks, never into the next
    // one (the socket reports again while bytes remain). True when a frame is complete; a
    // length over the limit closes conn with kFrameLengthErrorText.
    bool ReceiveFrom(CAsyncConnection& conn);

    // The frame last completed: valid until the next Advance or Feed. A NUL follows the payload
    // so text fields can be read as C strings.
    uint16_t Type() const { return m_type; }
    const uint8_t* Payload() const { return m_buffer + kPeerFrameHeaderSize; }
    size_t Length() const { return m_length; }
    bool Failed() const { return m_failed; }

  private:
    void StartNext();

    uint8_t m_buffer[kPeerFrameHeaderSize + kMaxPeerFramePayload + 1] = {};
    size_t m_limit;
    size_t m_have = 0;  // bytes of the current frame so far, header included
    uint16_t m_type = 0;
    size_t m_length = 0;
    bool m_complete = false;  // the buffer holds a whole frame already handed out
    bool m_failed = false;
};
