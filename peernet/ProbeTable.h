#pragma once
// A primary's pending probes. A node that wants to know this primary sends a probe ('A', its
// token and what it offers), is answered with its token and one of ours ('B') and confirms with
// both ('C'); the confirmation enters it in the host cache and is answered with a link offer
// ('E', or 'D' with no place for another link), the address it was seen at, this primary's links
// and some known hosts. Probes wait at most 30 s for their confirmation, at most 4091 of them.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "peernet/ProtocolTables.h"

class CPeerNetContext;

class CProbeTable {
  public:
    static constexpr uint32_t kExpiryMs = 30000;
    static constexpr size_t kMaxPending = 4091;
    static constexpr size_t kProbeSize = 11;
    static constexpr size_t kConfirmationSize = 13;
    // The value the confirmation answer carries after the address.
    static constexpr uint32_t kAnswerValue = 72000;
    static constexpr size_t kMaxRecords = 10;

    explicit CProbeTable(CPeerNetContext& context) : m_ctx(context) {}

    // A probe of kProbeSize bytes from ip and port.
    void OnProbe(uint32_t ip, uint16_t port, const uint8_t* probe);
    // A confirmation of kConfirmationSize bytes; one of no pending probe is dropped.
    void OnConfirmation(uint32_t ip, uint16_t port, const uint8_t* confirmation);
    // Once a second: frees the probes past their time.
    void Expire();
    void Clear() { m_probes.clear(); }
    size_t PendingCount() const { return m_probes.size(); }

  private:
    struct PendingProbe {
        uint32_t ip;
        uint16_t udpPort;
        uint16_t tcpPort;
        uint64_t time;
        uint8_t tokens[2 * kDatagramTokenSize];  // theirs, then ours
        uint8_t linkCapacity;
        uint8_t secondaryCapacity;
    };

    CPeerNetContext& m_ctx;
    std::deque<PendingProbe> m_probes;  // newest first
};
