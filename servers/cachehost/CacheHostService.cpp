/*
 * Answers the peer network's datagrams and uplink handshakes from a table of known primaries.
 * OnDatagram filters by length and rate, unscrambles and passes the payload to OnPayload, which
 * picks a handler by its first byte. Probes and reports take two steps: Begin stores both sides'
 * tokens under the sender's address and port, and Match demands them back before the second step
 * counts. Confirmed probes and accepted reports feed the primaries, which confirmations and uplink
 * answers read. Expire has to be called regularly to clear out old entries.
 */
#include "servers/cachehost/CacheHostService.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "net/NetText.h"
#include "platform/Clock.h"
#include "platform/Random.h"

CCacheHostService::CCacheHostService(IDatagramSink& sink, const CServerLog& log,
                                     const Config& config)
    : m_sink(sink), m_log(log), m_config(config) {}

void CCacheHostService::AddPrimary(const HostRecord& record) {
    m_primaries.Pin(record);
}

bool CCacheHostService::Keeps(const HostRecord& record) const {
    if (record.udpPort == 0 || record.tcpPort == 0) return false;
    if (m_config.allowLoopback && (ntohl(record.ip) >> 24) == 127) return true;
    return IsAcceptableHostRecord(record);
}

void CCacheHostService::OnDatagram(uint32_t ipNet, uint16_t port, uint8_t* wire, size_t n) {
    ++m_counters.datagrams;
    // What no request can be is dropped before it costs an unscrambling.
    if (n < kDatagramHeadSize + kReportAskSize || n > kMaxRequestWire)
        return Refuse(
            [&] { return "dropped " + At(ipNet, port) + " length=" + std::to_string(n); });
    // Counted per address, so all ports behind it share one allowance. If a new address sends 25
    // datagrams at once, 20 are handled and the other 5 count as limited. Datagrams of impossible
    // length were refused above and use up none of it.
    if (!m_limit.Allow(ipNet)) {
        ++m_counters.limited;
        m_log.Exchange([&] { return "limited " + FormatDottedIPv4(ipNet); });
        return;
    }
    UnscrambleDatagram(wire, n);
    OnPayload(ipNet, port, wire + kDatagramHeadSize, n - kDatagramHeadSize);
}

// Length is tested before the token, so a short payload is not read past its end. The opening
// kinds '5' and 'Q' have their single token checked here; '3' and 'T' carry two, which Match
// compares with the stored pair. A case that fails its test breaks out to the common refusal at
// the end.
void CCacheHostService::OnPayload(uint32_t ipNet, uint16_t port, const uint8_t* p, size_t n) {
    // OnDatagram cannot pass an empty payload, but this method is public and p[0] is read next.
    if (n == 0) return Refuse([&] { return "dropped " + At(ipNet, port) + " length=0"; });
    switch (p[0]) {
        case '5':
            if (n == kProbeSize && CheckDatagramToken(p + 1)) return OnProbe(ipNet, port, p);
            break;
        case '3':
            if (n == kConfirmationSize) return OnConfirmation(ipNet, port, p);
            break;
        case 'Q':
            if (n == kReportAskSize && CheckDatagramToken(p + 1))
                return OnReportAsked(ipNet, port, p);
            break;
        case 'T':
            if (n >= kReportHeadSize) return OnReport(ipNet, port, p, n);
            break;
        default:
            break;
    }
    Refuse([&] {
        return "dropped " + At(ipNet, port) + " kind=" + std::to_string(p[0]) +
               " length=" + std::to_string(n);
    });
}

void CCacheHostService::Send(uint32_t ipNet, uint16_t port, const std::vector<uint8_t>& payload) {
    m_sink.SendDatagram(ipNet, port, payload.data(), payload.size());
}

// Since a new exchange overwrites the old one, a second probe from the same address and port makes
// a confirmation of the first unmatched. The answer holds the kind byte and both tokens; callers
// may append to it.
std::vector<uint8_t> CCacheHostService::Begin(CBoundedTable<Pending>& table, uint32_t ipNet,
                                              uint16_t port, const uint8_t* theirToken, char kind,
                                              const HostRecord& prober) {
    Pending pending;
    std::memcpy(pending.tokens, theirToken, kDatagramTokenSize);
    MakeDatagramToken(pending.tokens + kDatagramTokenSize);
    pending.prober = prober;
    pending.atMs = platform::NowMs();
    // One exchange per address and port: a new one replaces the one before.
    const Pending& kept = table.Put(AddressKey(ipNet, port), pending);
    std::vector<uint8_t> answer;
    ByteWriter out(answer);
    out.U8(static_cast<uint8_t>(kind));
    out.Bytes(kept.tokens);
    return answer;
}

// Checks the age itself because a stale entry stays in the table until Expire runs: at 29999 ms it
// still matches, at 30000 ms it does not. The entry is not removed here; callers erase it once
// they accept the datagram.
CCacheHostService::Pending* CCacheHostService::Match(CBoundedTable<Pending>& table, uint32_t ipNet,
                                                     uint16_t port, const uint8_t* tokens) {
    Pending* pending = table.Find(AddressKey(ipNet, port));
    if (!pending || platform::NowMs() - pending->atMs >= kPendingMs ||
        std::memcmp(pending->tokens, tokens, sizeof pending->tokens) != 0)
        return nullptr;
    return pending;
}

// The address and UDP port are taken from the datagram's source, while the TCP port is the
// prober's own claim. The record waits in the pending entry and reaches the primaries only through
// OnConfirmation. The location is only logged.
void CCacheHostService::OnProbe(uint32_t ipNet, uint16_t port, const uint8_t* p) {
    ByteReader in(p + 1 + kDatagramTokenSize, kProbeSize - 1 - kDatagramTokenSize);
    HostRecord prober;
    prober.ip = ipNet;
    prober.udpPort = port;
    // Capacities as every host cache keeps them: at most 4.
    prober.linkCapacity = std::min<uint8_t>(in.U8(), 4);
    prober.secondaryCapacity = std::min<uint8_t>(in.U8(), 4);
    prober.tcpPort = in.U16Le();
    const uint8_t location = in.U8();
    Send(ipNet, port, Begin(m_probes, ipNet, port, p + 1, '2', prober));
    ++m_counters.probes;
    m_log.Exchange(
        [&] { return "probe " + At(ipNet, port) + " location=" + std::to_string(location); });
}

void CCacheHostService::OnConfirmation(uint32_t ipNet, uint16_t port, const uint8_t* p) {
    Pending* pending = Match(m_probes, ipNet, port, p + 1);
    if (!pending) return Refuse([&] { return "unmatched " + At(ipNet, port); });
    // Read before Heard below, so this confirmation does not put the prober into its own answer.
    const std::vector<HostRecord> records = m_primaries.Freshest(kMaxAnswerRecords, ipNet);
    std::vector<uint8_t> answer;
    ByteWriter out(answer);
    out.U8('4');
    out.Bytes(pending->tokens);
    out.Bytes({reinterpret_cast<const uint8_t*>(&ipNet), 4});  // as seen, in network order
    out.U32Le(m_config.modulus);
    for (const HostRecord& r : records) {
        uint8_t b[kHostRecordSize];
        EncodeHostRecord(r, b);
        out.Bytes(b);
    }
    // Copied because pending points into the table and must not be used after Erase. Erasing also
    // means a repeated '3' is refused as unmatched.
    const HostRecord prober = pending->prober;
    m_probes.Erase(AddressKey(ipNet, port));
    Send(ipNet, port, answer);
    // The prober has its answer by now; one with TCP port 0, for example, is answered but not
    // kept.
    if (Keeps(prober)) m_primaries.Heard(prober);
    ++m_counters.answers;
    m_log.Exchange(
        [&] { return "answer " + At(ipNet, port) + " records=" + std::to_string(records.size()); });
}

void CCacheHostService::OnReportAsked(uint32_t ipNet, uint16_t port, const uint8_t* p) {
    const uint64_t now = platform::NowMs();
    const uint64_t* last = m_reporters.Find(AddressKey(ipNet));
    // The pause runs from the last accepted report, not from the last request: 599999 ms after it
    // the address is declined, at 600000 ms it may report again. Asking without ever sending the
    // 'T' starts no pause.
    if (last && now - *last < kReportPauseMs) {
        // The report is done without records: the answer that says so needs no state.
        std::vector<uint8_t> answer;
        ByteWriter out(answer);
        out.U8('R');
        out.Bytes({p + 1, kDatagramTokenSize});
        uint8_t ours[kDatagramTokenSize];
        MakeDatagramToken(ours);
        out.Bytes(ours);
        out.U32Le(m_config.modulus);
        Send(ipNet, port, answer);
        ++m_counters.reportsDeclined;
        m_log.Exchange([&] { return "report-declined " + At(ipNet, port); });
        return;
    }
    // A report exchange has no prober to remember, so an empty record fills the field.
    std::vector<uint8_t> answer = Begin(m_reports, ipNet, port, p + 1, 'S', HostRecord{});
    ByteWriter(answer).U32Le(m_config.modulus);
    Send(ipNet, port, answer);
    ++m_counters.reportsAsked;
    m_log.Exchange([&] { return "report-asked " + At(ipNet, port); });
}

void CCacheHostService::OnReport(uint32_t ipNet, uint16_t port, const uint8_t* p, size_t n) {
    if (!Match(m_reports, ipNet, port, p + 1))
        return Refuse([&] { return "unmatched " + At(ipNet, port); });
    // Erased before the records are read, so the same 'T' cannot be taken twice. The pause starts
    // even if none of its records is kept.
    m_reports.Erase(AddressKey(ipNet, port));
    m_reporters.Put(AddressKey(ipNet), platform::NowMs());
    ByteReader in(p + kReportHeadSize, n - kReportHeadSize);
    size_t taken = 0;
    // Skipped records count towards the limit of 100 too, and trailing bytes too few for a whole
    // record are ignored.
    for (size_t i = 0; i < kMaxReportRecords && in.Has(kHostRecordSize); ++i) {
        const HostRecord r = DecodeHostRecord(in.Bytes(kHostRecordSize).data());
        // A reporter's own address is skipped; it becomes a primary by a confirmed probe or by
        // another address's report.
        if (!Keeps(r) || r.ip == ipNet) continue;
        m_primaries.Heard(r);
        ++taken;
    }
    ++m_counters.reports;
    m_log.Exchange(
        [&] { return "report " + At(ipNet, port) + " records=" + std::to_string(taken); });
}

// The datagram rate limit is not consulted here. A fresh random key goes into each redirect, and a
// valid request is answered even when no records are found.
std::vector<uint8_t> CCacheHostService::AnswerUplink(uint32_t ipNet, uint16_t port,
                                                     const uint8_t block[kHandshakeBlockSize]) {
    if (!CheckHandshakeBlock(HandshakeKind::UplinkRequest, block)) {
        Refuse([&] { return "refused " + At(ipNet, port); });
        return {};
    }
    uint8_t key[kRedirectKeySize];
    platform::RandomBytes(key, sizeof key);
    const std::vector<HostRecord> records = m_primaries.Freshest(kMaxRedirectRecords, ipNet);
    ++m_counters.redirects;
    m_log.Exchange([&] {
        return "redirect " + At(ipNet, port) + " records=" + std::to_string(records.size());
    });
    return EncodeRedirect(key, records);
}

// Uses the same bounds as the handlers: an exchange becomes stale just when Match would refuse it,
// and a reporter's entry just when OnReportAsked would stop declining.
void CCacheHostService::Expire() {
    const uint64_t now = platform::NowMs();
    auto stale = [&](const Pending& pending) { return now - pending.atMs >= kPendingMs; };
    m_probes.DropOldestWhile(stale);
    m_reports.DropOldestWhile(stale);
    m_reporters.DropOldestWhile([&](uint64_t at) { return now - at >= kReportPauseMs; });
    m_primaries.Expire();
}
