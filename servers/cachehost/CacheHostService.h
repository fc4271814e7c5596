#pragma once
// What a cache host of the peer network answers, without its sockets. Datagrams: a primary's
// probe '5' is answered '2' (its token and a fresh one of ours), and only the confirmation '3'
// that returns both from the same address and port gets the '4': the address seen, the report
// modulus and the freshest primaries; the prober is a known primary from then on. A report asked
// for with 'Q' is answered 'S' (send the records) or, for an address that reported a short while
// ago, 'R' (no records wanted); the records of its 'T' join the known primaries. An uplink's
// handshake block gets the redirect answer with the freshest primaries.
//
// Facing the internet: a first answer is never more than a few bytes larger than the datagram
// that asked for it, and goes only to that datagram's source; every answer needs a genuine
// request; each address has a rate of datagrams it gets handled; every table is bounded and
// drops its oldest entries first.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "peernet/HostRecord.h"
#include "peernet/ProtocolTables.h"
#include "peernet/Redirect.h"
#include "servers/cachehost/PrimaryTable.h"
#include "servers/common/BoundedTable.h"
#include "servers/common/DatagramSink.h"
#include "servers/common/RateLimiter.h"
#include "servers/common/ServerLog.h"

class CCacheHostService {
  public:
    static constexpr size_t kMaxAnswerRecords = 20;
    static constexpr size_t kMaxReportRecords = 100;  // what a primary's report holds at most
    static constexpr size_t kProbeSize = 12;
    static constexpr size_t kConfirmationSize = 13;
    static constexpr size_t kReportAskSize = 7;
    static constexpr size_t kReportHeadSize = 13;
    // The longest datagram asked for anything (a full report), as it arrives.
    static constexpr size_t kMaxRequestWire =
        kDatagramHeadSize + kReportHeadSize + kMaxReportRecords * kHostRecordSize;
    // The longest answer: a '4' with all its records.
    static constexpr size_t kMaxAnswerSize =
        kConfirmationSize + 4 + 4 + kMaxAnswerRecords * kHostRecordSize;
    static constexpr uint64_t kPendingMs = 30000;
    static constexpr size_t kMaxPendingProbes = 16384;
    static constexpr size_t kMaxPendingReports = 4096;
    // Primaries report about every quarter of an hour at the most: one address gets to report
    // once in this while, so no sender can rewrite the table at the rate of its datagrams.
    static constexpr uint64_t kReportPauseMs = 10 * 60 * 1000;
    static constexpr size_t kMaxReporters = 16384;
    // Per source address: a burst of datagrams handled at once and one more every interval.
    static constexpr uint32_t kDatagramBurst = 20;
    static constexpr uint64_t kMsPerDatagram = 100;
    static constexpr size_t kMaxLimitedAddresses = 16384;
    static constexpr uint32_t kDefaultModulus = 36000;

    struct Config {
        uint32_t modulus = kDefaultModulus;
        // Records of 127/8 are kept (tests run every peer on loopback); never so in service.
        bool allowLoopback = false;
    };
    struct Counters {
        uint64_t datagrams = 0;        // arrived
        uint64_t probes = 0;           // '5' answered '2'
        uint64_t answers = 0;          // '3' answered '4'
        uint64_t reportsAsked = 0;     // 'Q' answered 'S'
        uint64_t reportsDeclined = 0;  // 'Q' answered 'R'
        uint64_t reports = 0;          // 'T' taken
        uint64_t redirects = 0;        // uplink requests answered
        uint64_t refused = 0;          // malformed, unmatched or of the wrong kind
        uint64_t limited = 0;          // over the address's rate
    };

    CCacheHostService(IDatagramSink& sink, const CServerLog& log, const Config& config);

    // A primary the operator named.
    void AddPrimary(const HostRecord& record);

    // A datagram as it arrived (scrambled; unscrambled here in place).
    void OnDatagram(uint32_t ipNet, uint16_t port, uint8_t* wire, size_t n);
    // Its payload, once unscrambled.
    void OnPayload(uint32_t ipNet, uint16_t port, const uint8_t* p, size_t n);
    // The answer to an uplink's handshake block; empty when the block is of another kind.
    std::vector<uint8_t> AnswerUplink(uint32_t ipNet, uint16_t port,
                                      const uint8_t block[kHandshakeBlockSize]);

    // Forgets what is stale: exchanges not completed in time, primaries not heard of.
    void Expire();

    const Counters& GetCounters() const { return m_counters; }
    const CPrimaryTable& Primaries() const { return m_primaries; }
    size_t PendingProbes() const { return m_probes.Size(); }
    size_t PendingReports() const { return m_reports.Size(); }
    size_t LimitedAddresses() const { return m_limit.Size(); }
    size_t Reporters() const { return m_reporters.Size(); }

  private:
    struct Pending {
        uint8_t tokens[2 * kDatagramTokenSize] = {};  // theirs, then ours
        HostRecord prober;                            // what a probe said of the prober
        uint64_t atMs = 0;
    };

    // Whether a record may enter the table: ports and an address any client would dial.
    bool Keeps(const HostRecord& record) const;
    // A new exchange with the asker's token and a fresh one of ours; its answer's first bytes.
    std::vector<uint8_t> Begin(CBoundedTable<Pending>& table, uint32_t ipNet, uint16_t port,
                               const uint8_t* theirToken, char kind, const HostRecord& prober);
    // The exchange whose tokens the datagram returns from the address it was begun with.
    Pending* Match(CBoundedTable<Pending>& table, uint32_t ipNet, uint16_t port,
                   const uint8_t* tokens);
    void Send(uint32_t ipNet, uint16_t port, const std::vector<uint8_t>& payload);
    template <class MakeLine>
    void Refuse(MakeLine makeLine) {
        ++m_counters.refused;
        m_log.Exchange(makeLine);
    }

    void OnProbe(uint32_t ipNet, uint16_t port, const uint8_t* p);
    void OnConfirmation(uint32_t ipNet, uint16_t port, const uint8_t* p);
    void OnReportAsked(uint32_t ipNet, uint16_t port, const uint8_t* p);
    void OnReport(uint32_t ipNet, uint16_t port, const uint8_t* p, size_t n);

    IDatagramSink& m_sink;
    const CServerLog& m_log;
    Config m_config;
    Counters m_counters;
    CPrimaryTable m_primaries;
    CBoundedTable<Pending> m_probes{kMaxPendingProbes};
    CBoundedTable<Pending> m_reports{kMaxPendingReports};
    CBoundedTable<uint64_t> m_reporters{kMaxReporters};  // when each address last reported
    CRateLimiter m_limit{kDatagramBurst, kMsPerDatagram, kMaxLimitedAddresses};
};
