#pragma once
// The search engine's surroundings in tests and benchmarks: a host that knows a few owners and
// records every datagram the engine sends, and builders of request data.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "peernet/PeerSearchEngine.h"

namespace testsupport {

struct SentSearchDatagram {
    int priority;
    uint32_t ip;
    uint16_t port;
    std::vector<uint8_t> bytes;
};

class RecordingSearchHost : public ISearchEngineHost {
  public:
    struct Owner {
        uint32_t ip;
        std::string user;
        std::string availability;
    };

    void SetOwner(uint16_t id, uint32_t ipNet, std::string user, std::string availability) {
        owners[id] = {ipNet, std::move(user), std::move(availability)};
    }

    size_t GetUserInfo(uint16_t ownerId, uint8_t* out, size_t max) override {
        auto it = owners.find(ownerId);
        if (it == owners.end()) return 0;
        std::vector<uint8_t> info;
        ByteWriter w(info);
        w.Bytes({reinterpret_cast<const uint8_t*>(&it->second.ip), 4});
        w.CText(it->second.user);
        w.CText(it->second.availability);
        if (info.size() > max) return 0;
        std::memcpy(out, info.data(), info.size());
        return info.size();
    }
    void SendDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                      size_t n) override {
        if (discard) {
            ++discarded;
            return;
        }
        sent.push_back({priority, ipNet, port, std::vector<uint8_t>(data, data + n)});
    }

    std::map<uint16_t, Owner> owners;
    std::vector<SentSearchDatagram> sent;
    bool discard = false;  // count only (benchmarks)
    size_t discarded = 0;
};

// Keyword search data: minimum connection class, file-type code, each text with its NUL.
inline std::vector<uint8_t> KeywordData(std::initializer_list<std::string_view> texts,
                                        uint8_t code = 0, uint8_t minClass = 0) {
    std::vector<uint8_t> data{minClass, code};
    ByteWriter w(data);
    for (std::string_view t : texts) w.CText(t);
    return data;
}

// Hash search data as QueueHashSearch takes it: the two filter bytes, then the hash.
inline std::vector<uint8_t> HashData(const ContentHash& hash, uint8_t code = 0,
                                     uint8_t minClass = 0) {
    std::vector<uint8_t> data{minClass, code};
    data.insert(data.end(), hash.bytes, hash.bytes + sizeof hash.bytes);
    return data;
}

inline ContentHash HashOf(uint32_t seed) {
    ContentHash h{};
    for (int k = 0; k < 4; ++k) h.SetWord(k, seed * 2654435761u + static_cast<uint32_t>(k) + 1);
    return h;
}

// The routed id and the name text of a result datagram ('N', routed id, name).
inline uint32_t DatagramRoutedId(const std::vector<uint8_t>& d) {
    ByteReader r(d.data(), d.size());
    r.Skip(1);
    return r.U32Le();
}
inline std::string DatagramName(const std::vector<uint8_t>& d, size_t nameAt = 5) {
    ByteReader r(d.data(), d.size());
    r.Skip(nameAt);
    return std::string(r.CText());
}

}  // namespace testsupport
