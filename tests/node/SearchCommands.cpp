/*
 * Carries out the "search" commands of the node. Arguments are parsed and checked first, then
 * handed to the network manager; a handler returns an error text, or an empty string once the
 * request is passed on, which says nothing about results. Ping is the exception: it starts a
 * CPingRun that lives on the main loop's timers, prints its report after three seconds and is then
 * destroyed by a posted task. One such run exists at a time.
 */
#include "node/SearchCommands.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>

#include "core/Util.h"
#include "net/NetworkManager.h"
#include "platform/EventLoop.h"
#include "search/ResultPinger.h"

namespace node {
namespace {

// Decimal, or hexadecimal after 0x; the whole text, 32 bits.
bool ParseWord(const std::string& text, uint32_t& value) {
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const std::string digits = hex ? text.substr(2) : text;
    // strtoull would accept a sign and wrap the value, so signs are refused here. A bare "0x"
    // leaves no digits and fails too.
    if (digits.empty() || digits[0] == '-' || digits[0] == '+') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an old error would be taken for a
    // new one.
    errno = 0;
    // The base is explicit: "0x10" gives 16, and "010" gives 10, not octal 8.
    const unsigned long long v = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    if (errno || *end || v > UINT32_MAX) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// Takes 32 hexadecimal digits in one run, or four groups of eight joined by commas, and returns
// them in lower case after "HASH>".
std::optional<std::string> HashSearchText(std::string_view hash) {
    constexpr size_t kDigits = 32;
    std::string text = "HASH>";
    for (size_t i = 0; i < hash.size(); ++i) {
        // In the 35-character form commas may stand at 8, 17 and 26, where i % 9 is 8. Anywhere
        // else a comma fails as a non-digit.
        const char c = hash[i];
        // A ',' only between two words.
        if (c == ',' && i % 9 == 8 && hash.size() == kDigits + 3) continue;
        if (HexDigitValue(c) < 0) return std::nullopt;
        text += AsciiLower(c);
    }
    // Catches wrong lengths, including 35 characters with a digit where a comma belongs, which
    // leaves more than 32 digits.
    if (text.size() != 5 + kDigits) return std::nullopt;
    return text;
}

// One pinger over one source per address, its expiry ticked once a second as a search window's.
class CSearchCommands::CPingRun final : public IPingSources {
  public:
    static constexpr uint64_t kReportMs = 3000;

    CPingRun(CNodeShell& shell, std::vector<uint32_t> addresses, std::function<void()> done)
        : m_shell(shell), m_pinger(*this, MakeSocket()) {
        // Sources must be in place before PingAll(), as the pinger reaches them through
        // ForEachSource().
        for (uint32_t a : addresses) m_sources.push_back({a, kPingNotPinged});
        platform::EventLoop* loop = platform::MainLoop();
        m_tick = loop->SetTimer(1000, [this] { m_pinger.ExpirePings(); });
        m_report = loop->SetOneShot(kReportMs, [this, done = std::move(done)] {
            Report();
            done();
        });
        m_pinger.PingAll();
    }
    // Both timers hold this, so they must go before the object does. The report is still pending
    // if the run is destroyed early.
    ~CPingRun() {
        platform::EventLoop* loop = platform::MainLoop();
        loop->KillTimer(m_tick);
        loop->KillTimer(m_report);
    }

    void ForEachSource(const std::function<bool(uint32_t, uint16_t&)>& visit) override {
        // The ping is passed by reference, so the visitor can change it in place; returning false
        // stops the walk.
        for (Source& s : m_sources)
            if (!visit(s.address, s.ping)) return;
    }
    void SetPings(std::span<const HostPing> pings) override {
        // An address given twice makes two sources, and both are updated; sources without a match
        // keep their value.
        for (Source& s : m_sources)
            for (const HostPing& p : pings)
                if (s.address == p.address) s.ping = p.ping;
    }
    void OnPingsChanged() override {}

  private:
    struct Source {
        uint32_t address;
        uint16_t ping;
    };

    std::unique_ptr<IPingSocket> MakeSocket() {
        auto socket = std::make_unique<CIcmpSocket>();
        // The pinger takes ownership; this plain pointer is kept so that Report() can ask for the
        // socket's kind.
        m_socket = socket.get();
        return socket;
    }

    void Report() {
        // HasSocket() is asked first, so m_socket is read only while the pinger has a socket.
        const char* kind = !m_pinger.HasSocket()     ? "none"
                           : m_socket->HasIpHeader() ? "raw"
                                                     : "datagram";
        m_shell.Print({"ping-socket", kind});
        for (const Source& s : m_sources) {
            std::string value = std::to_string(s.ping);
            if (!m_pinger.HasSocket()) {
                value = "none";
            } else if (s.ping == kPingLost) {
                value = "lost";
            }
            m_shell.Print({"ping", DottedIp(s.address), value});
        }
    }

    CNodeShell& m_shell;
    std::vector<Source> m_sources;
    IPingSocket* m_socket = nullptr;  // the pinger's
    // Must stay declared after m_socket: MakeSocket() sets that pointer while this member is
    // built, and a later m_socket would be reset to null by its own initialiser.
    CResultPinger m_pinger;
    platform::EventLoop::TimerId m_tick = 0;
    platform::EventLoop::TimerId m_report = 0;
};

CSearchCommands::CSearchCommands(CNodeShell& shell, CNetworkManager& networks)
    : m_shell(shell), m_networks(networks) {}

// Defined here because CPingRun is complete only in this file, and deleting it needs the full
// type.
CSearchCommands::~CSearchCommands() = default;

// All addresses are parsed before anything starts, so one bad address means no ping at all. "busy"
// is returned until the previous run has been destroyed.
std::string CSearchCommands::Ping(const std::string& line) {
    if (m_ping) return "busy";
    std::vector<uint32_t> addresses;
    for (const std::string& field : SplitFields(line, 0)) {
        if (field.empty()) continue;
        in_addr a{};
        if (inet_pton(AF_INET, field.c_str(), &a) != 1) return "bad address";
        addresses.push_back(a.s_addr);
    }
    if (addresses.empty()) return "bad address";
    m_ping = std::make_unique<CPingRun>(m_shell, std::move(addresses), [this] {
        // Called from inside the run's own timer callback, so the run can't be destroyed on the
        // spot; posting lets that callback return first.
        platform::MainLoop()->Post([this] { m_ping.reset(); });
    });
    return "";
}

void CSearchCommands::Register() {
    // Declared with one argument: the addresses arrive as one string that Ping() splits itself.
    m_shell.Add("search", "ping", 1, [this](const auto& args) { return Ping(args[0]); });
    m_shell.Add("search", "find", 3, [this](const auto& args) { return Find(args); });
    m_shell.Add("search", "hash", 2, [this](const auto& args) { return Hash(args); });
    m_shell.Add("search", "cancel", 1, [this](const auto& args) {
        uint32_t id = 0;
        // Written as std::string so that both returns of the lambda deduce the same type.
        if (!ParseWord(args[0], id)) return std::string("bad id");
        m_networks.CancelSearch(std::nullopt, id);
        return std::string();
    });
    m_shell.Add("search", "browse", 2, [this](const auto& args) {
        m_networks.Browse(args[0], args[1]);
        return std::string();
    });
    m_shell.Add("search", "unbrowse", 2, [this](const auto& args) {
        m_networks.CancelBrowse(args[0], args[1]);
        return std::string();
    });
}

std::string CSearchCommands::Find(const std::vector<std::string>& args) {
    uint32_t id = 0, filter = 0;
    if (!ParseWord(args[0], id)) return "bad id";
    if (!ParseWord(args[1], filter)) return "bad filter";
    // On a tab-split line the last field still holds the tab before TEXT2.
    const std::string& texts = args[2];
    const size_t tab = texts.find('\t');
    const std::string_view text1 = std::string_view(texts).substr(0, tab);
    // "foo\tbar" gives "foo" and "bar", and later tabs stay in the second text. No tab needs its
    // own case: npos + 1 wraps to 0 and would repeat the whole text.
    const std::string_view text2 =
        tab == std::string::npos ? std::string_view() : std::string_view(texts).substr(tab + 1);
    m_networks.Search(std::nullopt, id, filter, text1, text2);
    return "";
}

std::string CSearchCommands::Hash(const std::vector<std::string>& args) {
    uint32_t id = 0;
    if (!ParseWord(args[0], id)) return "bad id";
    const std::optional<std::string> text2 = HashSearchText(args[1]);
    if (!text2) return "bad hash";
    // The hash travels as the second text, with an empty first text and a zero filter.
    m_networks.Search(std::nullopt, id, 0, "", *text2);
    return "";
}

}  // namespace node
