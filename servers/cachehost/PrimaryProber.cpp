/*
 * Runs a two-step UDP exchange with one primary and logs its answer. Start sends 'A' with a fresh
 * token; OnDatagram takes the matching 'B', keeps the token it carries and turns m_request into
 * 'C'; later datagrams go through ProbeAnswerLines. m_request holds the current step, so one
 * resend timer serves both. Finish, reached by an answer or by the timeout, sets the result and
 * quits the loop, which the caller must run after Start.
 */
#include "servers/cachehost/PrimaryProber.h"

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "net/NetText.h"
#include "peernet/HostRecord.h"
#include "peernet/PeerDatagramSocket.h"

namespace {

std::string RecordLine(const HostRecord& r) {
    return "record " + FormatDottedIPv4(r.ip) + " " + std::to_string(r.udpPort) + " " +
           std::to_string(r.tcpPort) + " " + std::to_string(r.linkCapacity) + " " +
           std::to_string(r.secondaryCapacity) + " " + std::to_string(r.ageSeconds);
}

// The whole records left in the reader, at most kMaxShownRecords.
std::vector<std::string> RecordLines(ByteReader& in) {
    std::vector<std::string> lines;
    // A tail shorter than one record ends the loop and stays unread.
    while (lines.size() < CPrimaryProber::kMaxShownRecords && in.Has(kHostRecordSize))
        lines.push_back(RecordLine(DecodeHostRecord(in.Bytes(kHostRecordSize).data())));
    return lines;
}

// Copies the four bytes as they lie on the wire, with no byte swap; 0 when the reader does not
// hand out four.
uint32_t RawAddress(ByteReader& in) {
    uint32_t ip = 0;
    std::span<const uint8_t> b = in.Bytes(4);
    if (b.size() == 4) std::memcpy(&ip, b.data(), 4);
    return ip;
}

}  // namespace

std::vector<std::string> ProbeAnswerLines(const uint8_t tokens[2 * kDatagramTokenSize],
                                          const uint8_t* p, size_t n) {
    // Both tokens must match, so an answer to another exchange gives no lines; neither does an
    // unknown tag or a short 'E'.
    if (n <= 20 || std::memcmp(p + 1, tokens, 2 * kDatagramTokenSize) != 0) return {};
    ByteReader in(p, n);
    in.Skip(1 + 2 * kDatagramTokenSize);
    std::vector<std::string> lines;
    if (p[0] == 'E' && n >= 24) {
        const uint16_t tcp = in.U16Le();
        const uint32_t seen = RawAddress(in);
        in.Skip(4);  // the link modulus
        const size_t count = in.U8();
        std::vector<std::string> links;
        // The count is only the sender's claim, so the bytes left are checked too: a count of 3
        // with 8 bytes left gives two links and no records.
        for (size_t i = 0; i < count && in.Has(4); ++i)
            links.push_back("link " + FormatDottedIPv4(RawAddress(in)));
        std::vector<std::string> records = RecordLines(in);
        // Counts what was decoded, not what was sent: records= stops at 10. This line goes first,
        // so links and records are gathered before it is built.
        lines.push_back("E tcp=" + std::to_string(tcp) + " seen=" + FormatDottedIPv4(seen) +
                        " links=" + std::to_string(links.size()) +
                        " records=" + std::to_string(records.size()));
        lines.insert(lines.end(), links.begin(), links.end());
        lines.insert(lines.end(), records.begin(), records.end());
    } else if (p[0] == 'D') {
        const uint32_t seen = RawAddress(in);
        in.Skip(4);
        std::vector<std::string> records = RecordLines(in);
        lines.push_back("D seen=" + FormatDottedIPv4(seen) +
                        " records=" + std::to_string(records.size()));
        lines.insert(lines.end(), records.begin(), records.end());
    }
    return lines;
}

CPrimaryProber::CPrimaryProber(platform::EventLoop& loop, const CServerLog& log,
                               const Options& options)
    : m_loop(loop), m_log(log), m_options(options) {}

// Both timer callbacks capture this, so neither may fire once the object is gone.
CPrimaryProber::~CPrimaryProber() {
    m_loop.KillTimer(m_resend);
    m_loop.KillTimer(m_timeout);
}

bool CPrimaryProber::Start(std::string& error) {
    if (!m_port.Open(m_options.bind, 0, error)) {
        error = "cannot bind UDP " + FormatDottedIPv4(m_options.bind) + ": " + error;
        return false;
    }
    m_port.SetReceiver([this](uint32_t ip, uint16_t port, uint8_t* wire, size_t n) {
        OnDatagram(ip, port, wire, n);
    });
    MakeDatagramToken(m_tokens);
    ByteWriter out(m_request);
    out.U8('A');
    out.Bytes({m_tokens, kDatagramTokenSize});
    out.U8(kAdvertisedSlots);
    out.U8(kAdvertisedSlots);
    out.U16Le(m_options.tcpPort);
    // One deadline covers both steps; a 'B' does not extend it. With the default 5000 ms, an
    // unanswered 'A' goes out at once and again after about 1, 2, 3 and 4 seconds.
    m_timeout = m_loop.SetOneShot(m_options.timeoutMs, [this] {
        m_log.Line("timeout");
        Finish(kNoAnswer);
    });
    // Datagrams may be lost: the current step goes out again every second.
    m_resend = m_loop.SetTimer(kResendMs, [this] { SendStep(); });
    SendStep();
    return true;
}

void CPrimaryProber::SendStep() {
    // Sized for 'C', a tag and two tokens; a longer request is not sent, as it would overrun the
    // buffer.
    uint8_t wire[kDatagramHeadSize + 1 + 2 * kDatagramTokenSize];
    if (m_request.size() > sizeof wire - kDatagramHeadSize) return;
    WrapDatagram(m_request.data(), m_request.size(), wire);
    m_port.SendTo(m_options.to, m_options.toPort, wire, kDatagramHeadSize + m_request.size());
}

void CPrimaryProber::OnDatagram(uint32_t ipNet, uint16_t port, uint8_t* wire, size_t n) {
    if (m_result >= 0 || ipNet != m_options.to || port != m_options.toPort ||
        n > CPeerDatagramSocket::kMaxReceived || !UnscrambleDatagram(wire, n))
        return;
    const uint8_t* p = wire + kDatagramHeadSize;
    const size_t length = n - kDatagramHeadSize;
    if (!m_confirmed) {
        // An 'E' or 'D' that comes before the 'B' is dropped here.
        if (length != 1 + 2 * kDatagramTokenSize || p[0] != 'B' ||
            std::memcmp(p + 1, m_tokens, kDatagramTokenSize) != 0 ||
            !CheckDatagramToken(p + 1 + kDatagramTokenSize))
            return;
        std::memcpy(m_tokens + kDatagramTokenSize, p + 1 + kDatagramTokenSize, kDatagramTokenSize);
        // From now on the resend timer repeats 'C'; the call below spares waiting for its next
        // tick.
        m_request.assign(1, 'C');
        m_request.insert(m_request.end(), m_tokens, m_tokens + sizeof m_tokens);
        m_confirmed = true;
        SendStep();
        return;
    }
    const std::vector<std::string> lines = ProbeAnswerLines(m_tokens, p, length);
    // A repeated 'B' ends here: it gives no lines, and the wait goes on.
    if (lines.empty()) return;
    for (const std::string& line : lines) m_log.Line(line);
    Finish(kAnswered);
}

void CPrimaryProber::Finish(int result) {
    m_result = result;
    m_loop.KillTimer(m_resend);
    m_loop.KillTimer(m_timeout);
    m_loop.Quit();
}
