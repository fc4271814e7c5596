// A keyword query from anywhere (a secondary, a routed packet) against names from anywhere: the
// matcher never reads outside either, a name it matches always passes the signature test that
// lets the index skip names unread, and the index answers exactly the names the matcher takes
// (at most 40 of one owner).
//
// Input: u16 query length, the query data (minimum class, file-type code, NUL-ended texts),
// then names separated by '\n'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "peernet/KeywordMatcher.h"
#include "peernet/PeerSearchEngine.h"

namespace {

constexpr uint16_t kOwner = 1;
constexpr size_t kMaxNames = 64;

class Host : public ISearchEngineHost {
  public:
    size_t GetUserInfo(uint16_t, uint8_t* out, size_t max) override {
        static const uint8_t info[] = {127, 0, 0, 1, 'u', 0, 'a', 0};
        if (max < sizeof info) abort();
        std::memcpy(out, info, sizeof info);
        return sizeof info;
    }
    void SendDatagram(int, uint32_t, uint16_t, const uint8_t* data, size_t n) override {
        if (n < 6 || data[0] != 'N') abort();
        ++sent;
    }
    size_t sent = 0;
};

Host& TheHost() {
    static Host* host = new Host;
    return *host;
}
CPeerSearchEngine& Engine() {
    static CPeerSearchEngine* engine = new CPeerSearchEngine(TheHost(), false);
    return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t queryLength = (data[0] | data[1] << 8) % (size - 1);
    const uint8_t* query = data + 2;
    const uint8_t* rest = query + queryLength;
    const size_t restLength = size - 2 - queryLength;

    static CKeywordMatcher* matcherStorage = new CKeywordMatcher;
    CKeywordMatcher& matcher = *matcherStorage;
    std::vector<uint8_t> q(query, query + queryLength);  // exact size: overreads are caught
    const bool parsed = matcher.Parse(q.data(), q.size());

    CPeerSearchEngine& engine = Engine();
    engine.Clear();
    size_t expected = 0;
    size_t added = 0;
    size_t at = 0;
    for (size_t n = 0; n < kMaxNames && at < restLength; ++n) {
        const void* nl = std::memchr(rest + at, '\n', restLength - at);
        const size_t end =
            nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - rest) : restLength;
        const std::string name(reinterpret_cast<const char*>(rest + at), end - at);
        at = end + 1;

        IndexedFile f;
        f.ownerId = kOwner;
        f.connectionType = 0xFFFF;
        f.name = name;
        f.size = f.available = 1;
        f.bitrate = static_cast<uint16_t>(name.size() * 16);
        if (!engine.AddFile(f)) continue;
        ++added;
        if (!parsed) continue;
        std::string lower = name;
        LowerCaseForMatch(lower);
        const size_t dot = lower.rfind('.');
        const std::string_view matchName(lower.data(), dot);
        const std::string_view extension(lower.data() + dot + 1, lower.size() - dot - 1);
        const bool matches = matcher.Matches(matchName);
        if (matches && !matcher.MayMatch(SignatureOf(matchName))) abort();
        if (matches && matcher.PassesFileType(extension, f.bitrate)) ++expected;
    }
    if (engine.IndexSize() != added) abort();

    TheHost().sent = 0;
    if (engine.QueueKeywordSearch(9, 1, 2, 3, false, q.data(), q.size())) {
        engine.RunPendingForTest();
        engine.FlushResults();
        if (q.size() == CPeerSearchEngine::kHashSearchBytes + 1 && q[2] == 1) {
            // Taken as a hash search: the hash matches no file (all were added with zeros).
            if (TheHost().sent != 0) abort();
        } else {
            if (expected > CPeerSearchEngine::kMaxMatchesPerOwner)
                expected = CPeerSearchEngine::kMaxMatchesPerOwner;
            if (TheHost().sent != expected) abort();
        }
    }
    if (queryLength >= CPeerSearchEngine::kHashSearchBytes) {
        TheHost().sent = 0;
        engine.QueueHashSearch(kOwner, 1, 2, 3, false, query);
        engine.RunPendingForTest();
        engine.FlushResults();
        if (TheHost().sent != 0) abort();  // the owner's own files are never offered to it
    }
    return 0;
}
