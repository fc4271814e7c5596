/*
 * Runs the primary's side of a three-step datagram handshake. A probe with a sound token is
 * remembered and answered with both tokens, its own and a fresh one. A confirmation is taken when
 * address, port and all 12 token bytes match a waiting entry; that entry then leaves the table,
 * its sender goes into the host cache and the long answer is sent. Bad tokens and unmatched
 * confirmations raise the context's dropped count and get no answer.
 */
#include "peernet/ProbeTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ByteReader.h"
#include "peernet/HostCache.h"
#include "peernet/HostRecord.h"
#include "peernet/PeerNetContext.h"
#include "peernet/PrimaryLinkManager.h"
#include "platform/Clock.h"

namespace {
constexpr size_t kProbeTokenPair = 2 * kDatagramTokenSize;
}  // namespace

void CProbeTable::OnProbe(uint32_t ip, uint16_t port, const uint8_t* p) {
    if (!::CheckDatagramToken(p + 1)) {
        ++m_ctx.droppedDatagrams;
        return;
    }
    PendingProbe probe{};
    probe.ip = ip;
    probe.udpPort = port;
    // Letter and token fill bytes 0 to 6, so 4 bytes are left: two one-byte capacities and a
    // little-endian port.
    ByteReader fields(p + 7, kProbeSize - 7);
    probe.linkCapacity = fields.U8();
    probe.secondaryCapacity = fields.U8();
    probe.tcpPort = fields.U16Le();
    probe.time = platform::NowMs();
    std::memcpy(probe.tokens, p + 1, kDatagramTokenSize);
    MakeDatagramToken(probe.tokens + kDatagramTokenSize);
    // At 4091 entries the table is cut to 4090 from the back, where the oldest are, which leaves
    // room for the new one.
    if (m_probes.size() >= kMaxPending) m_probes.resize(kMaxPending - 1);
    m_probes.push_front(probe);

    uint8_t answer[1 + kProbeTokenPair];
    answer[0] = 'B';
    std::memcpy(answer + 1, probe.tokens, kProbeTokenPair);
    m_ctx.SendDatagram(0, ip, port, answer, sizeof answer);
}

void CProbeTable::OnConfirmation(uint32_t ip, uint16_t port, const uint8_t* p) {
    const uint64_t now = platform::NowMs();
    auto it = std::find_if(m_probes.begin(), m_probes.end(), [&](const PendingProbe& probe) {
        return probe.ip == ip && probe.udpPort == port &&
               std::memcmp(probe.tokens, p + 1, kProbeTokenPair) == 0;
    });
    // One the tick has not freed yet is as gone as one it has.
    if (it == m_probes.end() || now - it->time > kExpiryMs) {
        ++m_ctx.droppedDatagrams;
        return;
    }
    // Copied because the erase ends the entry while the answer still needs its tokens. A repeated
    // confirmation finds nothing any more.
    const PendingProbe probe = *it;
    m_probes.erase(it);
    CHostCache& cache = *m_ctx.hostCache;
    cache.EnterRecord(
        {ip, probe.udpPort, probe.tcpPort, probe.linkCapacity, probe.secondaryCapacity, 0});

    // The address starts at byte 15 after 'E' but at byte 13 after 'D', which carries no port.
    std::vector<uint8_t> answer;
    const bool accept = m_ctx.FreeLinkAcceptSlots() > 0;
    answer.push_back(accept ? 'E' : 'D');
    answer.insert(answer.end(), probe.tokens, probe.tokens + kProbeTokenPair);
    if (accept) {
        const uint16_t tcp = m_ctx.TcpListenPort();
        answer.push_back(static_cast<uint8_t>(tcp));
        answer.push_back(static_cast<uint8_t>(tcp >> 8));
    }
    const size_t at = answer.size();
    answer.resize(at + 8);
    std::memcpy(answer.data() + at, &ip, 4);
    for (int i = 0; i < 4; ++i) answer[at + 4 + i] = static_cast<uint8_t>(kAnswerValue >> (8 * i));
    if (accept) m_ctx.links->WriteLinkList(answer);
    const size_t records = answer.size();
    // The export writes into raw room for 10 x 12 = 120 bytes; the later resize cuts off what it
    // left unused.
    answer.resize(records + kMaxRecords * kHostRecordSize);
    const size_t written =
        cache.ExportRecords(answer.data() + records, kMaxRecords * kHostRecordSize, 1);
    answer.resize(records + std::min(written, kMaxRecords * kHostRecordSize));
    m_ctx.SendDatagram(0, ip, port, answer.data(), answer.size());
}

void CProbeTable::Expire() {
    const uint64_t now = platform::NowMs();
    std::erase_if(m_probes, [now](const PendingProbe& p) { return now - p.time > kExpiryMs; });
}
