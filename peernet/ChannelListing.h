#pragma once
// The listing of the channels hosted on the peer network. The own user's request, or a
// secondary's, becomes a routed query ('N') at most every 15 s (one asked sooner runs when the
// gap has passed); a secondary's own user asks its primary instead. The ids of the last eight
// queries form a ring: an answer ('G') to a query in the ring goes to the secondaries, and to
// the own user when the user asked within five minutes. Every host gets 3 answers per query
// through, 1 from each of its ports.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "peernet/PeerNetContext.h"
#include "peernet/PrimaryLinkManager.h"

// A channel-listing entry others may be shown: a name of at most 60 characters, member count and
// limit of at most 600, a topic of at most 400 characters.
bool IsListableChannel(std::string_view name, uint32_t members, uint32_t limit,
                       std::string_view topic);

// The answer to a channel-listing query ('G'): the query id, the member count and limit, the
// host's TCP port (u32, u32, u32, u16), the name and the topic, each ended by NUL.
struct ChannelListingAnswer {
    static constexpr size_t kMinSize = 17;  // 15 fixed bytes and two NULs
    // Shorter ones are no answer at all (the socket counts them).
    static constexpr size_t kMinTaken = 13;

    uint32_t queryId = 0;
    uint32_t members = 0;
    uint32_t limit = 0;
    uint16_t hostPort = 0;
    std::string_view name;
    std::string_view topic;

    void Encode(std::vector<uint8_t>& datagram) const;
    // A whole datagram; false when it is short or a text runs out.
    bool Decode(const uint8_t* datagram, size_t length);
};

class CChannelListing {
  public:
    static constexpr size_t kQueryRing = 8;
    static constexpr uint64_t kQueryGapMs = 15000;
    static constexpr uint64_t kUserMs = 300000;
    static constexpr int kAnswersPerHost = 3;
    static constexpr int kAnswersPerPort = 1;

    explicit CChannelListing(CPeerNetContext& context);

    // The own user asks, in either mode.
    void RefreshForUser();
    // A secondary asks this primary.
    void RefreshForSecondary();
    // Once a second, stopped or not: the query that waited for the gap.
    void Tick();
    // A query of another primary (routed 'N' with its id), answered with the own hosted channel.
    void AnswerQuery(uint32_t querierIp, uint16_t querierPort, uint32_t queryId);
    // An answer datagram ('G') from ip and port; one that cannot be read is dropped.
    void OnAnswerDatagram(uint32_t ip, uint16_t port, const uint8_t* datagram, size_t length);
    // An answer from hostIp (its UDP port senderPort): the channel, hosted at hostIp and the TCP
    // port hostPort, for the query queryId. Entries of queries not in the ring, of a host past
    // its ration or with over-long fields are dropped.
    void OnAnswer(uint32_t queryId, uint16_t senderPort, uint32_t hostIp, uint16_t hostPort,
                  uint32_t members, uint32_t limit, std::string_view name, std::string_view topic);

    // The query ids, newest first.
    const std::array<uint32_t, kQueryRing>& QueryRing() const { return m_queries; }
    bool QueryDeferred() const { return m_deferred; }

  private:
    // True when the query may run now; otherwise it is deferred.
    bool TakeGap();
    void RunQuery();

    CPeerNetContext& m_ctx;
    std::array<uint32_t, kQueryRing> m_queries{};  // newest first
    uint64_t m_lastQuery = 0;
    bool m_queried = false;  // a query ran since construction
    uint64_t m_lastUserRequest = 0;
    bool m_userRequested = false;  // the own user asked since construction
    bool m_deferred = false;
    std::array<uint8_t, kRoutedHeaderSize + 1> m_packet{};
};
