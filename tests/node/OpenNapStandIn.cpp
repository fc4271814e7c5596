/*
 * Lets a shell drive a single OpenNap server connection through the CNetwork interface. The nap
 * commands create, configure and start the server, and calls that name a network reach it through
 * Target, which yields null when the text does not match, so such calls quietly do nothing. OnIdle
 * has to be called repeatedly: it prints the end of a connection and paces the server's
 * maintenance. The server object is created by the first accepted connect and reused by later
 * ones, with m_active marking a connection whose end is still to be printed.
 */
#include "node/OpenNapStandIn.h"

#include "net/NetworkManager.h"
#include "opennap/OpenNapServer.h"
#include "platform/Clock.h"

namespace node {
namespace {

// A group's scheduling pass runs at most this often.
constexpr uint64_t kPassMs = 1000;

// Group name and address of a network text: "[group]", or "[group]" and one separating
// character before the address. None for a text that is no OpenNap network text.
std::optional<std::pair<std::string_view, std::string_view>> SplitNetworkText(
    std::string_view text) {
    // The returned views point into text, so they are valid only as long as its characters are.
    // For "[g] host:1" the group is "g" and the address "host:1".
    if (!text.starts_with('[')) return std::nullopt;
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view group = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    // The separator is dropped without checking which character it is. "[g]" and "[g] " both leave
    // fewer than two characters after the bracket and give an empty address.
    return std::pair{group, rest.size() >= 2 ? rest.substr(1) : std::string_view()};
}

}  // namespace

// The shell is kept by reference and must outlive this object. There is no server until Connect
// makes one, hence the null checks on m_server throughout.
CStandInOpenNap::CStandInOpenNap(CNodeShell& shell)
    : CNetwork(std::string(CNetworkManager::kOpenNapName)), m_shell(shell) {}

// Defined here, where COpenNapServer is a complete type, because destroying m_server deletes one.
CStandInOpenNap::~CStandInOpenNap() = default;

// Resolves a network text to the server, or null if there is none or the text names another. The
// pointer stays owned by m_server.
COpenNapServer* CStandInOpenNap::Target(std::string_view network) const {
    if (!m_server) return nullptr;
    const auto parts = SplitNetworkText(network);
    const OpenNapServerRecord& record = m_server->Record();
    if (!parts || parts->first != record.group) return nullptr;
    // An empty address matches on the group alone; a given one must equal the record's address
    // exactly.
    if (!parts->second.empty() && parts->second != record.address) return nullptr;
    return m_server.get();
}

int CStandInOpenNap::CountConnecting() const {
    return m_server && m_server->Session().State() == ConnState::Connecting ? 1 : 0;
}

// Prints nothing itself: the closed line comes from the next ReportClose that finds the session
// Idle.
void CStandInOpenNap::Disconnect() {
    if (!m_server) return;
    m_server->Session().CancelRedirect();
    m_server->Session().Close("Disconnected");
}

void CStandInOpenNap::OnUploadStatusChanged() {
    if (m_server) m_server->SendTransferCounts();
}

// Stricter than Target: a text with only a group gives an empty name, even though Target would
// accept it.
std::string CStandInOpenNap::GetOwnName(std::string_view network) {
    const auto parts = SplitNetworkText(network);
    COpenNapServer* server = Target(network);
    if (!server || !parts || parts->second.empty()) return "";
    return server->Record().login;
}

void CStandInOpenNap::Unignore(std::string_view network, std::string_view user) {
    if (COpenNapServer* s = Target(network)) s->Unignore(user);
}
void CStandInOpenNap::Ignore(std::string_view network, std::string_view user) {
    if (COpenNapServer* s = Target(network)) s->Ignore(user);
}
void CStandInOpenNap::RemoveFromHotlist(std::string_view network, std::string_view user) {
    if (COpenNapServer* s = Target(network)) s->RemoveFromHotlist(user);
}
void CStandInOpenNap::AddToHotlist(std::string_view network, std::string_view user) {
    if (COpenNapServer* s = Target(network)) s->AddToHotlist(user);
}
void CStandInOpenNap::SendPrivateMessage(std::string_view network, std::string_view user,
                                         std::string_view text) {
    if (COpenNapServer* s = Target(network)) s->SendPrivateMessage(user, text);
}
void CStandInOpenNap::Browse(std::string_view network, std::string_view user) {
    if (COpenNapServer* s = Target(network)) s->Browse(user);
}
void CStandInOpenNap::Whois(std::string_view network, std::string_view user) {
    if (COpenNapServer* s = Target(network)) s->Whois(user);
}
void CStandInOpenNap::AcceptUpload(std::string_view network, std::string_view user,
                                   std::string_view file) {
    if (COpenNapServer* s = Target(network)) s->AcceptUpload(user, file);
}
void CStandInOpenNap::ReportUploadQueued(std::string_view network, std::string_view user,
                                         std::string_view file, int position) {
    if (COpenNapServer* s = Target(network)) s->ReportUploadQueued(position, user, file);
}
void CStandInOpenNap::RefuseUpload(std::string_view network, std::string_view user,
                                   std::string_view file, uint32_t code) {
    if (COpenNapServer* s = Target(network)) s->RefuseUpload(code, user, file);
}
void CStandInOpenNap::RequestPush(std::string_view network, std::string_view user,
                                  std::string_view file) {
    if (COpenNapServer* s = Target(network)) s->RequestPush(user, file);
}
void CStandInOpenNap::RequestDownload(std::string_view network, std::string_view user,
                                      std::string_view file, int argument) {
    // The server takes the file before the user, the reverse of this method. Both are string
    // views, so a swap would still compile.
    if (COpenNapServer* s = Target(network)) s->RequestDownload(file, user, argument);
}
void CStandInOpenNap::RefreshChannelList(std::string_view network) {
    if (COpenNapServer* s = Target(network)) s->RefreshChannelList();
}

// Without a network text the search goes to the front server of every group: the one server.
void CStandInOpenNap::Search(std::optional<std::string_view> network, uint32_t searchId,
                             uint32_t filter, std::string_view text1, std::string_view text2) {
    // A text that matches no server drops the search; it does not fall back to the search without
    // a network.
    COpenNapServer* s = network ? Target(*network) : m_server.get();
    if (s) s->BuildSearch(text1, searchId, filter, text2);
}

void CStandInOpenNap::SendChannelText(std::string_view network, std::string_view text,
                                      std::string_view channel) {
    // Channel and text change places here, and the compiler would not notice a mix-up.
    if (COpenNapServer* s = Target(network)) s->SendChannelText(channel, text);
}

void CStandInOpenNap::JoinChannel(std::string_view network, std::string_view channel,
                                  std::string_view) {
    if (COpenNapServer* s = Target(network)) s->JoinChannel(channel);
}

// The result is 0 whether or not a server matched.
int CStandInOpenNap::PartChannel(std::string_view network, std::string_view channel) {
    if (COpenNapServer* s = Target(network)) s->PartChannel(channel);
    return 0;
}

// Appends to names without clearing it and returns how many were added, as the two listings below
// do.
size_t CStandInOpenNap::ListConnectedNetworks(std::vector<std::string>& names) {
    if (!m_server || !m_server->Session().IsReady()) return 0;
    names.push_back(m_server->GetNetworkText());
    return 1;
}

// Everything short of ready counts as offline, including a session still connecting, so a server
// appears in exactly one of this list and the connected one.
size_t CStandInOpenNap::ListOfflineNetworks(std::vector<std::string>& names) {
    if (!m_server || m_server->Session().IsReady()) return 0;
    names.push_back(m_server->GetNetworkText());
    return 1;
}

size_t CStandInOpenNap::ListAllNetworks(std::vector<std::string>& names) {
    if (!m_server) return 0;
    names.push_back(m_server->GetNetworkText());
    return 1;
}

// The close check comes before the time limit, so it runs on every call and not just once per
// pass.
void CStandInOpenNap::OnIdle() {
    ReportClose();
    const uint64_t now = platform::NowMs();
    // The comparison is strict: after a pass at 5000, a call at 6000 is skipped and one at 6001
    // runs.
    if (!m_server || now - m_lastPass <= kPassMs) return;
    m_lastPass = now;
    m_server->Maintain();
}

// With one server there is no order to change, so only the line is printed.
void CStandInOpenNap::MoveServerToFront(COpenNapServer&) {
    m_shell.Print({"logged-in"});
}

// Clearing m_active makes this print once per accepted connect, however often it is called while
// the session stays Idle.
void CStandInOpenNap::ReportClose() {
    if (!m_server || !m_active || m_server->Session().State() != ConnState::Idle) return;
    m_active = false;
    m_shell.Print({"closed", m_server->Session().StatusText()});
}

// The handlers capture this object and networks by reference, so both must live as long as the
// shell can run them. They index args unchecked and rely on receiving as many as they read, four
// for connect. A returned text is the reason for a refusal; an empty one means the command was
// carried out.
void CStandInOpenNap::Register(CNetworkManager& networks) {
    m_shell.Add("nap", "connect", 4, [this](const auto& args) { return Connect(args); });
    m_shell.Add("nap", "status", 0, [this](const auto&) { return Status(); });
    m_shell.Add("nap", "cmd", 2, [this](const auto& args) {
        if (!m_server) return std::string("no server");
        if (args[1].empty()) return std::string("empty line");
        // An empty first argument runs the line as a command without a channel; otherwise it names
        // the channel that gets the text.
        if (args[0].empty()) {
            m_server->RunCommand(std::nullopt, args[1]);
        } else {
            m_server->SendChannelText(args[0], args[1]);
        }
        return std::string();
    });
    m_shell.Add("nap", "request", 3, [this, &networks](const auto& args) {
        uint64_t mode = 0;
        if (!m_server) return std::string("no server");
        if (!ParseUnsigned(args[1], 10, 2, mode)) return std::string("bad mode");
        // Goes through the manager with the server's own network text instead of calling the
        // server directly.
        networks.RequestDownload(m_server->GetNetworkText(), args[0], args[2],
                                 static_cast<int>(mode));
        return std::string();
    });
}

// All checks come before any change, so a refused connect leaves the server and its record as they
// were.
std::string CStandInOpenNap::Connect(const std::vector<std::string>& args) {
    uint64_t type = 0;
    // The limit keeps the later cast to uint8_t from losing bits.
    if (!ParseUnsigned(args[3], 10, UINT8_MAX, type)) return "bad type";
    if (args[0].empty() || args[1].empty()) return "address and login needed";
    if (m_server && m_server->Session().State() != ConnState::Idle) return "not closed";
    // The end of a previous connection is reported before the next one starts.
    ReportClose();
    OpenNapServerRecord record;
    record.group = kGroup;
    record.address = args[0];
    record.login = args[1];
    record.password = args[2];
    record.serverType = static_cast<uint8_t>(type);
    if (!m_server) m_server = std::make_unique<COpenNapServer>(*this);
    m_server->SetRecord(record);
    m_server->SetFailureCount(0);
    // Set before the start, so an attempt that falls back to Idle at once still gets its closed
    // line.
    m_active = true;
    m_server->StartConnect();
    return "";
}

std::string CStandInOpenNap::Status() {
    if (!m_server) return "no server";
    std::string line = m_server->GetStatusLine();
    // As the server list shows it: the state character is a blank.
    if (!line.empty()) line[0] = ' ';
    m_shell.Print({"nap", std::to_string(m_server->GetStatusClass()), line});
    // Two separate counts: packets queued in the session, then the server's own queue.
    m_shell.Print({"queue", std::to_string(m_server->Session().QueuedPackets()),
                   std::to_string(m_server->QueuedCount())});
    return "";
}

}  // namespace node
