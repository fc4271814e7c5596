/*
 * Keeps an ordered list of servers, picks the one that carries a request and decides when the next
 * connection starts. Requests come with an address and pass through Target, which may choose
 * another logged-in server, or Named, which may not. Connect and Disconnect set m_active, and
 * OnIdle reads it to choose between upkeep alone and starting a server. Changes to the list or its
 * records run between the network's SaveSelection and RestoreSelection, because the pane's rows
 * follow this list.
 */
#include "opennap/OpenNapGroup.h"

#include <algorithm>

#include "core/ScrambledFile.h"
#include "core/SettingsStore.h"
#include "opennap/OpenNapNetwork.h"
#include "platform/Clock.h"

namespace {

void CloseServer(COpenNapServer& server) {
    // The redirect is cancelled before the close, so that none is still pending once the
    // connection has gone.
    server.Session().CancelRedirect();
    server.Session().Close("Disconnected");
}

}  // namespace

COpenNapGroup::COpenNapGroup(COpenNapNetwork& network) : m_network(network) {}

COpenNapGroup::~COpenNapGroup() = default;

// --- routers ----------------------------------------------------------------------------------

void COpenNapGroup::JoinChannel(std::string_view address, std::string_view channel) {
    if (COpenNapServer* server = Target(address)) server->JoinChannel(channel);
}

void COpenNapGroup::PartChannel(std::string_view address, std::string_view channel) {
    if (COpenNapServer* server = Named(address)) server->PartChannel(channel);
}

size_t COpenNapGroup::ListConnectedServers(std::vector<std::string>& names) const {
    // Counts only what this call appends; names may already hold the texts of other groups.
    size_t added = 0;
    for (const auto& server : m_servers) {
        if (!server->Session().IsReady()) continue;
        names.push_back(FormatNetworkText(m_name, server->Record().address));
        ++added;
    }
    return added;
}

size_t COpenNapGroup::ListOfflineServers(std::vector<std::string>& names) const {
    size_t added = 0;
    for (const auto& server : m_servers) {
        if (server->Session().IsReady()) continue;
        names.push_back(FormatNetworkText(m_name, server->Record().address));
        ++added;
    }
    return added;
}

size_t COpenNapGroup::ListAllServers(std::vector<std::string>& names) const {
    for (const auto& server : m_servers)
        names.push_back(FormatNetworkText(m_name, server->Record().address));
    return m_servers.size();
}

COpenNapServer* COpenNapGroup::Find(std::string_view address) const {
    for (const auto& server : m_servers)
        if (server->Record().address == address) return server.get();
    return nullptr;
}

// With A idle and B logged in, "A" and an empty address both give B, while an address that no
// server has gives null. The result can still be a server that is not logged in, when InUse finds
// none.
COpenNapServer* COpenNapGroup::Target(std::string_view address) const {
    if (address.empty()) return InUse();
    COpenNapServer* server = Find(address);
    if (!server) return nullptr;
    return server->Session().IsReady() ? server : InUse();
}

COpenNapServer* COpenNapGroup::InUse() const {
    if (m_servers.empty()) return nullptr;
    // The front server is the last one that logged in; when it has gone, another that is still
    // logged in carries the group's requests.
    for (const auto& server : m_servers)
        if (server->Session().IsReady()) return server.get();
    // Nobody is logged in, so callers must not take a non-null result as a ready connection.
    return m_servers.front().get();
}

// Unlike Target this never swaps in another server, which matters for requests tied to one
// connection, such as leaving a channel.
COpenNapServer* COpenNapGroup::Named(std::string_view address) const {
    if (m_servers.empty()) return nullptr;
    if (address.empty()) return m_servers.front().get();
    return Find(address);
}

// --- servers ----------------------------------------------------------------------------------

void COpenNapGroup::AddOrUpdateServer(const OpenNapServerRecord& record) {
    // The existing object is kept and only its record changes, so pointers to the server stay
    // valid.
    if (COpenNapServer* server = Find(record.address)) {
        m_network.SaveSelection();
        server->SetRecord(record);
        m_network.RestoreSelection();
        return;
    }
    auto server = std::make_unique<COpenNapServer>(*this);
    server->SetRecord(record);
    m_network.SaveSelection();
    m_servers.push_back(std::move(server));
    m_network.RestoreSelection();
}

bool COpenNapGroup::RemoveServer(std::string_view address) {
    m_network.SaveSelection();
    if (address.empty()) {
        m_servers.clear();
    } else {
        auto it = std::find_if(m_servers.begin(), m_servers.end(),
                               [&](const auto& s) { return s->Record().address == address; });
        // Erasing destroys the server, so no pointer to it may be used afterwards. An unknown
        // address leaves the list as it was.
        if (it != m_servers.end()) m_servers.erase(it);
    }
    m_network.RestoreSelection();
    // The network drops the group on true, so an empty group must not be used after this returns
    // to it.
    return m_servers.empty();
}

void COpenNapGroup::WriteRecords(CScrambledFile& file) const {
    for (const auto& server : m_servers) {
        const std::vector<uint8_t> bytes = server->Record().Bytes();
        file.Write(bytes.data(), bytes.size());
    }
}

void COpenNapGroup::WriteKtz(std::string& out) const {
    // A type line is written only when the type changes. Servers of types NORMAL, X, X, NORMAL
    // give one T line before the second and one before the fourth; a group that starts with NORMAL
    // gets none there.
    std::string previousType = "NORMAL";
    bool headerDone = false;
    for (const auto& server : m_servers) {
        const std::string& address = server->Record().address;
        // Numeric addresses change too often to hand on.
        if (IsNumericAddress(address)) continue;
        // The header waits for the first address that is written, so a group of numeric addresses
        // leaves no empty heading.
        if (!headerDone) {
            out += "\r\nN: " + m_name + "\r\n";
            headerDone = true;
        }
        const std::string type = server->GetTypeText();
        if (type != previousType) {
            out += "T: " + type + "\r\n";
            previousType = type;
        }
        out += "A: " + address + "\r\n";
    }
}

// --- connecting -------------------------------------------------------------------------------

void COpenNapGroup::Connect(std::string_view address) {
    // Set even when nothing starts below, so that a later OnIdle pass can make the start.
    m_active = true;
    if (address.empty()) {
        for (const auto& server : m_servers) {
            server->SetLastAttemptTime(0);
            server->SetHeld(false);
        }
        if (!m_servers.empty()) {
            COpenNapServer& front = *m_servers.front();
            front.SetFailureCount(0);
            if (CountConnecting() <= ReadSetting(kOpenNapConnectingLimit)) front.StartConnect();
        }
    } else if (COpenNapServer* server = Find(address)) {
        server->SetFailureCount(0);
        server->SetHeld(false);
        const uint64_t now = platform::NowMs();
        // The failure count and the hold are cleared even when the start is ignored. After a start
        // at 10000 ms, a call at 14999 does nothing more and one at 15000 starts again.
        if (now - server->LastNamedStart() >= kNamedStartMs) {
            server->SetLastNamedStart(now);
            server->StartConnect();
        }
    }
    m_network.RefreshPane();
}

void COpenNapGroup::Disconnect(std::optional<std::string_view> address) {
    // Cleared for a single server too; otherwise the next idle pass could start a connection again
    // right after the user closed one.
    m_active = false;
    if (!address) {
        for (const auto& server : m_servers) CloseServer(*server);
        return;
    }
    if (COpenNapServer* server = Find(*address)) CloseServer(*server);
    m_network.RefreshPane();
}

void COpenNapGroup::CloseAll() {
    Disconnect(std::nullopt);
}

void COpenNapGroup::OnIdle() {
    const uint64_t now = platform::NowMs();
    if (now - m_lastPass <= kPassMs) return;
    m_lastPass = now;
    // A connection is kept up (its time-outs, its statistics) whether or not the group may
    // start others.
    bool running = false;
    for (const auto& server : m_servers) {
        // The state is read before Maintain, so a connection that ends during its upkeep still
        // counts as running and the next start waits for a later pass.
        running |= server->Session().State() != ConnState::Idle;
        server->Maintain();
    }
    // One server at a time.
    if (!m_active || running) return;
    // Only a wait above 0 qualifies, and the largest wins: waits of -30, 12 and 40 choose the
    // third server. On a tie the earlier server in the list is kept.
    int64_t best = 0;
    COpenNapServer* next = nullptr;
    // Tells servers that are merely not due yet from servers that have all given up; only the
    // latter end the group's activity.
    bool anyLeft = false;
    for (const auto& server : m_servers) {
        const int64_t wait = server->GetRetryWait(false);
        if (wait != COpenNapServer::kGivenUp) anyLeft = true;
        if (wait > best) {
            best = wait;
            next = server.get();
        }
    }
    if (next) {
        next->StartIfUnderLimit();
    } else if (!anyLeft) {
        // Also reached by an active group without servers, which becomes inactive here.
        Disconnect(std::nullopt);
    }
    m_network.RefreshPane();
}

void COpenNapGroup::MoveServerToFront(COpenNapServer& server) {
    auto it = std::find_if(m_servers.begin(), m_servers.end(),
                           [&](const auto& s) { return s.get() == &server; });
    if (it == m_servers.end() || it == m_servers.begin()) return;
    m_network.SaveSelection();
    // Moves one server and keeps the order of the rest: A, B, C, D with C logging in becomes C, A,
    // B, D.
    std::rotate(m_servers.begin(), it, it + 1);
    m_network.RestoreSelection();
}

int COpenNapGroup::CountConnecting() const {
    return m_network.CountConnecting();
}

// Open connections stay open and OnIdle still maintains them; only automatic starts end.
void COpenNapGroup::WaitForUser() {
    m_active = false;
    m_network.RefreshPane();
}

bool COpenNapGroup::OtherLoggedIn(const COpenNapServer& server) const {
    return std::any_of(m_servers.begin(), m_servers.end(),
                       [&](const auto& s) { return s.get() != &server && s->Session().IsReady(); });
}

bool COpenNapGroup::ReportedOnlineElsewhere(const COpenNapServer& server,
                                            std::string_view user) const {
    return std::any_of(m_servers.begin(), m_servers.end(), [&](const auto& s) {
        // A report counts only while the server that made it is logged in.
        return s.get() != &server && s->Session().IsReady() && s->Session().ReportsOnline(user);
    });
}

// --- totals and rows --------------------------------------------------------------------------

void COpenNapGroup::AddTotals(OpenNapTotals& totals) const {
    if (!m_active) return;
    for (const auto& server : m_servers) server->AddToTotals(totals);
}

uint64_t COpenNapGroup::UserCount() const {
    // A zero here places inactive groups behind every group with users when the network sorts by
    // this count.
    if (!m_active) return 0;
    uint64_t users = 0;
    for (const auto& server : m_servers)
        if (server->Session().IsReady()) users += server->Users();
    return users;
}

COpenNapServer* COpenNapGroup::ShownServer() const {
    if (m_servers.empty()) return nullptr;
    COpenNapServer* latest = m_servers.front().get();
    int64_t latestTime = 0;
    for (const auto& server : m_servers) {
        // The first server in list order with any activity wins, so an idle result means that
        // every server is idle.
        if (server->Session().State() != ConnState::Idle) return server.get();
        if (server->LastAttemptTime() > latestTime) {
            latestTime = server->LastAttemptTime();
            latest = server.get();
        }
    }
    return latest;
}

COpenNapServer* COpenNapGroup::EarliestAttempt() const {
    COpenNapServer* earliest = nullptr;
    for (const auto& server : m_servers)
        if (!earliest || server->LastAttemptTime() < earliest->LastAttemptTime())
            earliest = server.get();
    return earliest;
}
