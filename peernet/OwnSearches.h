#pragma once
// The own user's searches. A primary sends a keyword search ('S') or a hash search ('U') routed
// over its links and lets its own index answer too; a secondary hands it to its primary. The
// routed ids of the last eight are kept, newest first, so that a result datagram ('N') finds
// its search; one for another routed id is a secondary's. A host gets 100 results of one routed
// id through within two minutes, 50 from one of its ports. A search the network would refuse
// waits in the links' queue until it would take it: the search window is told why it waits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class CPeerNetContext;
struct RoutedRefusal;
struct SearchStatus;

class COwnSearches {
  public:
    static constexpr size_t kSlots = 8;
    static constexpr int kResultsPerHost = 100;
    static constexpr int kResultsPerPort = 50;
    static constexpr size_t kMinResultDatagram = 36;
    static constexpr size_t kHashTextSize = 37;  // "HASH>" and 32 hexadecimal digits

    explicit COwnSearches(CPeerNetContext& context) : m_ctx(context) {}

    // Keywords in text1 and text2, or a content hash as text2 ("HASH>" and 32 hexadecimal
    // digits, the first 16 lower-case and not all '0'); filter's low half is the
    // connection-class filter, its high half the file-type code.
    void Search(uint32_t searchId, uint32_t filter, std::string_view text1, std::string_view text2);
    // A secondary asks its primary to drop the search; a primary lets it lapse, or drops it when
    // it still waits to leave.
    void Cancel(uint32_t searchId);
    // The links hold back the packet of a routed id (an own search's: its window is told why),
    // or sent it.
    void OnRoutedHeld(uint32_t routedId, const RoutedRefusal& why);
    void OnRoutedReleased(uint32_t routedId);
    // A result datagram for a search routed from here: the own user's or a secondary's.
    void OnResultDatagram(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t n);
    // A result datagram of the own user's search, to the search window.
    static void DeliverResult(const uint8_t* datagram, size_t length, uint32_t ip, uint16_t port,
                              uint32_t searchId);

    size_t Count() const { return m_count; }
    uint32_t RoutedId(size_t slot) const { return m_searches[slot].routedId; }

  private:
    struct OwnSearch {
        uint64_t time = 0;
        uint32_t searchId = 0;
        uint32_t routedId = 0;
    };

    // Builds the routed packet (body from offset 17), sends it and runs it on the own index.
    void SearchAsPrimary(uint32_t searchId, const std::vector<uint8_t>& body);
    void Record(uint32_t searchId, uint32_t routedId);
    // The search id of a routed id, or false.
    bool Find(uint32_t routedId, uint32_t& searchId) const;
    static void DeliverStatus(uint32_t searchId, const SearchStatus& status);

    CPeerNetContext& m_ctx;
    std::array<OwnSearch, kSlots> m_searches{};  // newest first
    size_t m_count = 0;
};
