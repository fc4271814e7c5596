/*
 * Turns network texts of the form "[group] address" into servers and passes the application's
 * requests on to them. A text is split, its group is found by exact name, and one of three lookups
 * picks the server: Target may fall back to another one, Named does not, and Addressed also
 * refuses a text without an address. The group list is also counted out as numbered rows for the
 * pane, so adding, removing or sorting groups here runs between SaveSelection and
 * RestoreSelection. OnIdle drives the groups, after loading the configuration when that is still
 * to be done.
 */
#include "opennap/OpenNapNetwork.h"

#include <algorithm>
#include <cstdio>

#include "core/LanguageTable.h"
#include "core/Util.h"
#include "net/MasterDelivery.h"
#include "net/NetworkManager.h"
#include "opennap/OpenNapGroup.h"

// The inverse of SplitNetworkText. Group "Foo" with address "a:1" gives "[Foo] a:1", and without
// an address just "[Foo]", the text that names the whole group.
std::string FormatNetworkText(std::string_view group, std::string_view address) {
    std::string text = "[";
    text += group;
    text += ']';
    if (!address.empty()) {
        text += ' ';
        text += address;
    }
    return text;
}

std::optional<OpenNapServerKey> SplitNetworkText(std::string_view text) {
    if (!text.starts_with('[')) return std::nullopt;
    const size_t close = text.find(']');
    // The group name ends at the first closing bracket; a text without one names no network.
    if (close == std::string_view::npos) return std::nullopt;
    OpenNapServerKey key;
    key.group = text.substr(1, close - 1);
    // For "[Foo] a:1" the bracket is at 4 and the size is 9, so the address starts at 6, past the
    // bracket and the space. "[Foo]" and "[Foo] " leave a difference of 1 or 2, and the address
    // stays empty.
    if (text.size() - close > 2) key.address = text.substr(close + 2);
    return key;
}

COpenNapNetwork::COpenNapNetwork() : CNetwork(std::string(CNetworkManager::kOpenNapName)) {
    // The first instance registers itself; a further one leaves the registered one in place.
    if (!services().openNap) services().openNap = this;
}

COpenNapNetwork::~COpenNapNetwork() {
    // Clears the service only when it points here, so that destroying another instance does not
    // unregister the live one.
    if (services().openNap == this) services().openNap = nullptr;
    // The pane is detached before the groups go, so nothing that runs while they are destroyed can
    // call it through SaveSelection or RestoreSelection.
    m_pane = nullptr;
    m_groups.clear();
}

COpenNapNetwork* COpenNapNetwork::Current() {
    // The service is held as the control interface, so the cast recovers the full type. It gives
    // null when nothing is registered or the registered client is of another type.
    return dynamic_cast<COpenNapNetwork*>(services().openNap);
}

// --- addressing -------------------------------------------------------------------------------

COpenNapGroup* COpenNapNetwork::FindGroup(std::string_view name) const {
    for (const auto& group : m_groups)
        if (group->Name() == name) return group.get();
    return nullptr;
}

// For names that come from records or from a removal, where a different case still means the same
// group.
COpenNapGroup* COpenNapNetwork::FindGroupNoCase(std::string_view name) const {
    for (const auto& group : m_groups)
        if (CompareAsciiNoCase(group->Name(), name) == 0) return group.get();
    return nullptr;
}

// Null for a text that does not parse, an unknown group or an address that the group does not
// have, so each caller tests the result and the request is silently dropped.
COpenNapServer* COpenNapNetwork::Target(std::string_view network) const {
    const std::optional<OpenNapServerKey> key = SplitNetworkText(network);
    if (!key) return nullptr;
    COpenNapGroup* group = FindGroup(key->group);
    return group ? group->Target(key->address) : nullptr;
}

COpenNapServer* COpenNapNetwork::Named(std::string_view network) const {
    const std::optional<OpenNapServerKey> key = SplitNetworkText(network);
    if (!key) return nullptr;
    COpenNapGroup* group = FindGroup(key->group);
    return group ? group->Named(key->address) : nullptr;
}

// For actions that concern one particular server: a text naming only the group gives null instead
// of the front server.
COpenNapServer* COpenNapNetwork::Addressed(std::string_view network) const {
    const std::optional<OpenNapServerKey> key = SplitNetworkText(network);
    if (!key || key->address.empty()) return nullptr;
    COpenNapGroup* group = FindGroup(key->group);
    return group ? group->Find(key->address) : nullptr;
}

// --- the network interface --------------------------------------------------------------------

void COpenNapNetwork::Disconnect() {
    // CloseAll also makes each group inactive, so the next idle pass does not reconnect.
    for (const auto& group : m_groups) group->CloseAll();
}

void COpenNapNetwork::OnUploadStatusChanged() {
    for (const auto& group : m_groups)
        for (size_t i = 0; i < group->ServerCount(); ++i) group->Server(i).SendTransferCounts();
}

void COpenNapNetwork::OnListenPortChanged() {
    for (const auto& group : m_groups)
        for (size_t i = 0; i < group->ServerCount(); ++i)
            group->Server(i).Session().OnListenPortChanged();
}

std::string COpenNapNetwork::GetOwnName(std::string_view network) {
    // The name of the login that carries a message to a user of this text.
    const COpenNapServer* server = Target(network);
    // An empty name means that no server would carry the message.
    return server ? server->Record().login : std::string();
}

void COpenNapNetwork::Unignore(std::string_view network, std::string_view user) {
    if (COpenNapServer* s = Target(network)) s->Unignore(user);
}

void COpenNapNetwork::Ignore(std::string_view network, std::string_view user) {
    if (COpenNapServer* s = Target(network)) s->Ignore(user);
}

void COpenNapNetwork::RemoveFromHotlist(std::string_view network, std::string_view user) {
    if (COpenNapServer* s = Target(network)) s->RemoveFromHotlist(user);
}

void COpenNapNetwork::AddToHotlist(std::string_view network, std::string_view user) {
    if (COpenNapServer* s = Target(network)) s->AddToHotlist(user);
}

void COpenNapNetwork::SendPrivateMessage(std::string_view network, std::string_view user,
                                         std::string_view text) {
    if (COpenNapServer* s = Target(network)) s->SendPrivateMessage(user, text);
}

void COpenNapNetwork::Browse(std::string_view network, std::string_view user) {
    if (COpenNapServer* s = Target(network)) s->Browse(user);
}

void COpenNapNetwork::Whois(std::string_view network, std::string_view user) {
    if (COpenNapServer* s = Target(network)) s->Whois(user);
}

void COpenNapNetwork::AcceptUpload(std::string_view network, std::string_view user,
                                   std::string_view file) {
    if (COpenNapServer* s = Target(network)) s->AcceptUpload(user, file);
}

void COpenNapNetwork::ReportUploadQueued(std::string_view network, std::string_view user,
                                         std::string_view file, int position) {
    if (COpenNapServer* s = Target(network)) s->ReportUploadQueued(position, user, file);
}

void COpenNapNetwork::RefuseUpload(std::string_view network, std::string_view user,
                                   std::string_view file, uint32_t code) {
    if (COpenNapServer* s = Target(network)) s->RefuseUpload(code, user, file);
}

void COpenNapNetwork::RequestPush(std::string_view network, std::string_view user,
                                  std::string_view file) {
    if (COpenNapServer* s = Target(network)) s->RequestPush(user, file);
}

void COpenNapNetwork::RequestDownload(std::string_view network, std::string_view user,
                                      std::string_view file, int argument) {
    if (COpenNapServer* s = Target(network)) s->RequestDownload(file, user, argument);
}

void COpenNapNetwork::Search(std::optional<std::string_view> network, uint32_t searchId,
                             uint32_t filter, std::string_view text1, std::string_view text2) {
    // No value means every group, while a value that does not resolve searches nowhere. In the
    // first case one server per group gets the search, the one InUse picks, and groups without
    // servers are passed over.
    if (network) {
        if (COpenNapServer* s = Target(*network)) s->BuildSearch(text1, searchId, filter, text2);
        return;
    }
    for (const auto& group : m_groups)
        if (COpenNapServer* server = group->InUse())
            server->BuildSearch(text1, searchId, filter, text2);
}

void COpenNapNetwork::SendChannelText(const ChannelLine& line) {
    // Named and not Target: a channel line belongs to the server it was written for and must not
    // go out through another one of the group.
    if (COpenNapServer* s = Named(line.network)) s->SendChannelText(line.channel, line.text);
}

void COpenNapNetwork::JoinChannel(std::string_view network, std::string_view channel,
                                  std::string_view) {
    const std::optional<OpenNapServerKey> key = SplitNetworkText(network);
    if (!key) return;
    if (COpenNapGroup* group = FindGroup(key->group)) group->JoinChannel(key->address, channel);
}

int COpenNapNetwork::PartChannel(std::string_view network, std::string_view channel) {
    const std::optional<OpenNapServerKey> key = SplitNetworkText(network);
    if (!key) return 0;
    if (COpenNapGroup* group = FindGroup(key->group)) group->PartChannel(key->address, channel);
    // The result is 0 on each path, so it does not tell whether a server was found.
    return 0;
}

size_t COpenNapNetwork::ListConnectedNetworks(std::vector<std::string>& names) {
    size_t added = 0;
    for (const auto& group : m_groups) added += group->ListConnectedServers(names);
    // Each group appends to the same list, so texts already in names are kept and only the new
    // ones are counted.
    return added;
}

size_t COpenNapNetwork::ListOfflineNetworks(std::vector<std::string>& names) {
    size_t added = 0;
    for (const auto& group : m_groups) added += group->ListOfflineServers(names);
    return added;
}

size_t COpenNapNetwork::ListAllNetworks(std::vector<std::string>& names) {
    size_t added = 0;
    for (const auto& group : m_groups) added += group->ListAllServers(names);
    return added;
}

void COpenNapNetwork::RefreshChannelList(std::string_view network) {
    if (COpenNapServer* s = Target(network)) s->RefreshChannelList();
}

void COpenNapNetwork::OnIdle() {
    // Loading comes before the loop, so groups created by it get their first pass in the same
    // call.
    if (!m_loaded) LoadConfig();
    // By index: a pass may reach the pane, which may change nothing but what it shows.
    for (size_t i = 0; i < m_groups.size(); ++i) m_groups[i]->OnIdle();
}

// --- groups and servers -----------------------------------------------------------------------

void COpenNapNetwork::AddServerRecord(const OpenNapServerRecord& record) {
    // A server keeps its record in 2,048 bytes: a longer one could not be read back.
    if (record.Bytes().size() > OpenNapServerRecord::kMaxBytes) return;
    // Found without regard to case, so "foo" joins an existing "Foo" instead of creating a second
    // group.
    COpenNapGroup* group = FindGroupNoCase(record.group);
    if (!group) {
        SaveSelection();
        // The group gets its name before it enters the list, so no lookup or row ever meets it
        // unnamed.
        auto created = std::make_unique<COpenNapGroup>(*this);
        created->SetName(record.group);
        group = created.get();
        m_groups.push_back(std::move(created));
        RestoreSelection();
    }
    if (group->Name() == record.group) {
        group->AddOrUpdateServer(record);
        return;
    }
    // The group's own spelling, so that the server's network text finds its group.
    OpenNapServerRecord joined = record;
    // With group "Foo" and a record for "foo", the stored record says "Foo". Left as "foo", its
    // text "[foo] address" would miss the exact search in FindGroup.
    joined.group = group->Name();
    group->AddOrUpdateServer(joined);
}

void COpenNapNetwork::RemoveServer(std::string_view groupName, std::string_view address) {
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const auto& g) {
        return CompareAsciiNoCase(g->Name(), groupName) == 0;
    });
    if (it == m_groups.end()) return;
    // The group goes only when its last server has gone. The group's RemoveServer has finished its
    // own save and restore of the selection by then, so the erase needs a second pair.
    if (!(*it)->RemoveServer(address)) return;
    SaveSelection();
    m_groups.erase(it);
    RestoreSelection();
}

void COpenNapNetwork::ConnectGroup(std::string_view group, std::string_view address) {
    if (COpenNapGroup* g = FindGroup(group)) g->Connect(address);
}

void COpenNapNetwork::DisconnectGroup(std::string_view group, std::string_view address) {
    // The address is passed on as a value even when empty, so it does not mean "all servers" as it
    // does for Connect: the group becomes inactive, but its connections are not all closed.
    // CloseAll is the call that closes them all.
    if (COpenNapGroup* g = FindGroup(group)) g->Disconnect(address);
}

void COpenNapNetwork::ResetLoginsToDefault() {
    for (const auto& group : m_groups) {
        // Connections close before the logins change, so no open session runs on under a login
        // that its record no longer holds.
        group->CloseAll();
        for (size_t i = 0; i < group->ServerCount(); ++i) group->Server(i).ResetLogin();
    }
}

void COpenNapNetwork::ReplayServerMessages(std::string_view network) {
    if (COpenNapServer* s = Addressed(network)) s->ReplayServerMessages();
}

void COpenNapNetwork::RunServerCommand(std::string_view network, std::string_view line) {
    if (COpenNapServer* s = Addressed(network)) s->RunCommand(std::nullopt, line);
}

int COpenNapNetwork::CountConnecting() const {
    int connecting = 0;
    for (const auto& group : m_groups)
        for (size_t i = 0; i < group->ServerCount(); ++i)
            connecting += group->Server(i).Session().State() == ConnState::Connecting;
    return connecting;
}

void COpenNapNetwork::SortGroupsByUsers() {
    if (m_groups.size() < 2) return;
    std::vector<std::pair<uint64_t, COpenNapGroup*>> counts;
    counts.reserve(m_groups.size());
    for (const auto& group : m_groups) counts.emplace_back(group->UserCount(), group.get());
    // True when a has more users than b, so the sort puts the largest group first.
    const auto fewer = [](const auto& a, const auto& b) { return a.first > b.first; };
    // An order that is already right returns here, which spares the pane a selection change and
    // the configuration a save.
    if (std::is_sorted(counts.begin(), counts.end(), fewer)) return;
    // Stable: groups of equal counts keep their order, as adjacent swaps would leave them.
    std::stable_sort(counts.begin(), counts.end(), fewer);
    SaveSelection();
    std::vector<std::unique_ptr<COpenNapGroup>> sorted;
    sorted.reserve(m_groups.size());
    for (const auto& entry : counts) {
        // Moving a pointer out leaves null in m_groups, which no later search can match. The
        // groups themselves do not move, so the addresses kept in counts stay valid throughout.
        auto it = std::find_if(m_groups.begin(), m_groups.end(),
                               [&](const auto& g) { return g.get() == entry.second; });
        sorted.push_back(std::move(*it));
    }
    m_groups = std::move(sorted);
    // Saved only after the new order is in m_groups; saving earlier would write the old one.
    SaveConfig();
    RestoreSelection();
}

// --- totals and status texts ------------------------------------------------------------------

OpenNapTotals COpenNapNetwork::Totals() const {
    OpenNapTotals totals;
    for (const auto& group : m_groups) group->AddTotals(totals);
    return totals;
}

std::string COpenNapNetwork::GetPanelStatusText() {
    const OpenNapTotals t = Totals();
    char text[512];
    std::snprintf(text, sizeof text, "%u %s  %u %s  %u %s  %u %s  %u %s", t.online, LangText(3880),
                  t.pending, LangText(3881), t.users, LangText(3882), t.files, LangText(3883),
                  t.gigabytes, LangText(3884));
    return text;
}

std::string COpenNapNetwork::GetStatusBarText() {
    const OpenNapTotals t = Totals();
    // Pending servers alone do not count, so nothing is added to the title until one is online.
    if (t.online == 0) return {};
    char text[512];
    std::snprintf(text, sizeof text, "  <%s %u %s %u %s  %u %s %u %s %u %s>", LangText(3885),
                  t.online, LangText(3886), t.pending, LangText(3887), t.users, LangText(3888),
                  t.files, LangText(3889), t.gigabytes, LangText(3890));
    return text;
}

// --- the pane's rows --------------------------------------------------------------------------

COpenNapNetwork::RowRef COpenNapNetwork::FindRow(size_t row) const {
    for (const auto& group : m_groups) {
        if (row == 0) return {group.get(), nullptr};
        const size_t servers = group->IsExpanded() ? group->ServerCount() : 0;
        if (row <= servers) return {group.get(), &group->Server(row - 1)};
        row -= servers + 1;
    }
    return {};
}

size_t COpenNapNetwork::GetRowCount() const {
    size_t rows = 0;
    for (const auto& group : m_groups) rows += 1 + (group->IsExpanded() ? group->ServerCount() : 0);
    return rows;
}

std::string COpenNapNetwork::GetRowText(size_t row) const {
    const RowRef ref = FindRow(row);
    if (!ref.group) return {};
    if (ref.server) {
        std::string line = ref.server->GetStatusLine();
        // The first character of the status line is overwritten with a space here, so it never
        // appears in the row text.
        if (!line.empty()) line[0] = ' ';
        return line;
    }
    const std::string bracketed = "[" + ref.group->Name() + "]";
    COpenNapServer* shown = ref.group->ShownServer();
    if (!shown) return bracketed;
    if (shown->Session().State() == ConnState::Idle && ref.group->IsActive()) {
        // Not null here: shown exists, so the group has at least one server.
        COpenNapServer* next = ref.group->EarliestAttempt();
        const int64_t wait = next->GetRetryWait(false);
        // Only the size of the wait is shown, since the text brings its own minus sign. A wait of
        // 125 is split by 60 into " (-2:05)"; 0 or anything above 72000 shows no wait at all.
        const int64_t r = wait < 0 ? -wait : wait;
        std::string text = bracketed + "  " + next->Record().address + "  ";
        if (r > 0 && r <= 72000) {
            char waiting[64];
            std::snprintf(waiting, sizeof waiting, " (-%d:%.2d)", static_cast<int>(r / 60),
                          static_cast<int>(r % 60));
            text += LangText(kTextWaiting) + std::string(waiting);
        }
        // Why the last attempt ended, where the wait alone would not tell.
        if (const std::string why = shown->RedirectRefusal(); !why.empty()) text += "  " + why;
        return text;
    }
    std::string line = shown->GetStatusLine();
    if (!line.empty()) line[0] = ' ';
    return bracketed + "   " + line;
}

OpenNapServerRecord COpenNapNetwork::GetRowRecord(size_t row) const {
    const RowRef ref = FindRow(row);
    if (ref.server) return ref.server->Record();
    // A group row stands for the server it currently shows. An empty group and a row past the end
    // both give a default record.
    if (ref.group)
        if (COpenNapServer* shown = ref.group->ShownServer()) return shown->Record();
    return {};
}

int COpenNapNetwork::GetRowState(size_t row) const {
    const RowRef ref = FindRow(row);
    if (!ref.group) return 0;
    if (ref.server) return ref.server->GetStatusClass();
    // Group states are sums: the base, the collapsed part and then either 1 for an active group
    // whose servers are all idle or the shown server's own class. A group without servers stops
    // after the first two.
    int state = kGroupRow + (ref.group->IsExpanded() ? 0 : kCollapsed);
    COpenNapServer* shown = ref.group->ShownServer();
    if (!shown) return state;
    if (shown->Session().State() == ConnState::Idle && ref.group->IsActive()) return state + 1;
    return state + shown->GetStatusClass();
}

void COpenNapNetwork::SetRowSelected(size_t row, bool selected) {
    const RowRef ref = FindRow(row);
    // On a server's row both pointers are set, so the server must be tested first or the click
    // would select its group.
    if (ref.server) {
        ref.server->SetSelected(selected);
    } else if (ref.group) {
        ref.group->SetSelected(selected);
    }
}

bool COpenNapNetwork::IsRowSelected(size_t row) const {
    const RowRef ref = FindRow(row);
    if (ref.server) return ref.server->IsSelected();
    return ref.group && ref.group->IsSelected();
}

void COpenNapNetwork::ToggleExpanded(size_t row) {
    const RowRef ref = FindRow(row);
    if (!ref.group) return;
    SaveSelection();
    // On a server's row this collapses the group that holds it. Row numbers after the group shift
    // by its server count, hence the save and restore around it.
    ref.group->SetExpanded(!ref.group->IsExpanded());
    RestoreSelection();
}

// While m_selectionHeld is set, this and RestoreSelection both do nothing, so the pairs inside a
// larger change do not disturb the selection. The flag must not change between the two halves of a
// pair.
void COpenNapNetwork::SaveSelection() {
    if (m_pane && !m_selectionHeld) m_pane->SaveSelection();
}

void COpenNapNetwork::RestoreSelection() {
    if (m_pane && !m_selectionHeld) m_pane->RestoreSelection();
}

void COpenNapNetwork::RefreshPane() {
    // Goes through the main window's service and not m_pane, so it does nothing when that service
    // is absent.
    if (IMasterDelivery* main = services().masterDelivery) main->RefreshServersWnd(1);
}
