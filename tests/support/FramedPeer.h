#pragma once
// A test's end of a framed peer connection, once keyed: the frames it has received, deciphered,
// and frames sent enciphered with the connection's transform. Header only (the tests that use it
// link the peer network).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ByteWriter.h"
#include "net/AsyncConnection.h"
#include "peernet/PeerFrame.h"

namespace testsupport {

// Reads into bytes until it holds size of them; true once it does.
inline bool ReceiveUpTo(CAsyncConnection& c, std::vector<uint8_t>& bytes, size_t size) {
    while (bytes.size() < size) {
        uint8_t b[64];
        const size_t want = std::min(sizeof b, size - bytes.size());
        const int n = c.Receive(b, static_cast<int>(want));
        if (n <= 0) return false;
        bytes.insert(bytes.end(), b, b + n);
    }
    return true;
}

struct ReceivedFrame {
    uint16_t type;
    std::vector<uint8_t> payload;
    bool operator==(const ReceivedFrame&) const = default;
};

class FramedPeer : public CAsyncConnection {
  public:
    std::vector<ReceivedFrame> frames;

    bool SendFrame(uint16_t type, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> out;
        if (!WritePeerFrame(out, Transform(), type, payload.data(), payload.size())) return false;
        return Send(out.data(), static_cast<int>(out.size())) == static_cast<int>(out.size());
    }
    template <class M>
    bool SendValue(const M& m) {
        std::vector<uint8_t> payload;
        ByteWriter w(payload);
        m.Encode(w);
        return SendFrame(M::kType, payload);
    }
    size_t Count(uint16_t type) const {
        size_t n = 0;
        for (const ReceivedFrame& f : frames) n += f.type == type;
        return n;
    }

  protected:
    // Every whole frame the socket holds, into frames.
    void ReadFrames() {
        for (;;) {
            int n = Receive(m_reader.Space(), static_cast<int>(m_reader.Wanted()));
            if (n <= 0) return;
            if (m_reader.Advance(static_cast<size_t>(n)) == PeerFrameReader::Status::Frame)
                frames.push_back({m_reader.Type(),
                                  std::vector<uint8_t>(m_reader.Payload(),
                                                       m_reader.Payload() + m_reader.Length())});
        }
    }

  private:
    PeerFrameReader m_reader;
};

}  // namespace testsupport
