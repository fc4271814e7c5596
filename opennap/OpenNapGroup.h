#pragma once
// One OpenNap network as the user sees it: a name and an ordered list of servers. While the
// group is active the scheduler keeps one of them running (the user may connect more by their
// rows) and gives up a group whose servers all failed. Index 0 is the front server: a server
// that logs in moves there, and it takes the requests addressed to the group as a whole while it
// is logged in; when it is not, another logged-in server takes them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "opennap/OpenNapGroupLink.h"
#include "opennap/OpenNapServer.h"

class COpenNapNetwork;
class CScrambledFile;

class COpenNapGroup : public IOpenNapGroupLink {
  public:
    // Scheduling passes run at most this often.
    static constexpr uint64_t kPassMs = 1000;
    // A start of one server by name is ignored within this time of the previous one.
    static constexpr uint64_t kNamedStartMs = 5000;
    static constexpr int kGiveUpFailures = 5;

    explicit COpenNapGroup(COpenNapNetwork& network);
    ~COpenNapGroup() override;
    COpenNapGroup(const COpenNapGroup&) = delete;
    COpenNapGroup& operator=(const COpenNapGroup&) = delete;

    // The routers. `address` empty names the group as a whole.
    void JoinChannel(std::string_view address, std::string_view channel);
    void PartChannel(std::string_view address, std::string_view channel);
    // One network text per server that is connected and logged in / that is not / per server.
    size_t ListConnectedServers(std::vector<std::string>& names) const;
    size_t ListOfflineServers(std::vector<std::string>& names) const;
    size_t ListAllServers(std::vector<std::string>& names) const;

    // The server a request for this address goes to: the server with the address when it is
    // logged in, else the one in use (for no address too); null when no server has the address.
    COpenNapServer* Target(std::string_view address) const;
    // The front server while it is logged in, else the first server that is; the front server
    // when none is. Null for an empty group.
    COpenNapServer* InUse() const;
    // The server with exactly this address whatever its state; the front server for none.
    COpenNapServer* Named(std::string_view address) const;
    COpenNapServer* Find(std::string_view address) const;

    // A server with the record's address has its whole record replaced; else a new server is
    // appended.
    void AddOrUpdateServer(const OpenNapServerRecord& record);
    // Removes the server with the address, or every server for an empty address; true when the
    // group is empty afterwards.
    bool RemoveServer(std::string_view address);
    void SetName(std::string_view name) { m_name = name; }
    const std::string& Name() const { return m_name; }

    // Every server's record, in order, straight into the file.
    void WriteRecords(CScrambledFile& file) const;
    // The group's KTZ lines ("\r\n" ends each); nothing when no address holds a letter.
    void WriteKtz(std::string& out) const;

    // Empty address: the whole group (the front server starts within the connecting limit,
    // every server becomes eligible, a refused one too); else that one server, at once, at most
    // once in 5 s.
    void Connect(std::string_view address);
    // None: every server closes. An address: that server closes (an empty one closes none).
    // The group becomes inactive either way.
    void Disconnect(std::optional<std::string_view> address);
    // Every application idle pass, at most once a second: every server's upkeep, then, while the
    // group is active, the next start.
    void OnIdle();
    // Inactive, every connection closed with "Disconnected", redirects cancelled.
    void CloseAll();

    // Online and pending servers and the logged-in servers' counts; an inactive group adds
    // nothing.
    void AddTotals(OpenNapTotals& totals) const;
    // Users of the logged-in servers; 0 for an inactive group.
    uint64_t UserCount() const;

    // The server the group row shows: the first that is not idle, else the one with the latest
    // attempt (the front server when none is later than 0). Null for an empty group.
    COpenNapServer* ShownServer() const;
    // The server whose attempt lies furthest back (the first on ties).
    COpenNapServer* EarliestAttempt() const;

    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    bool IsSelected() const { return m_selected; }
    void SetSelected(bool selected) { m_selected = selected; }
    bool IsExpanded() const { return m_expanded; }
    void SetExpanded(bool expanded) { m_expanded = expanded; }
    size_t ServerCount() const { return m_servers.size(); }
    COpenNapServer& Server(size_t index) const { return *m_servers[index]; }

    // The group link.
    void MoveServerToFront(COpenNapServer& server) override;
    int CountConnecting() const override;
    void WaitForUser() override;
    bool OtherLoggedIn(const COpenNapServer& server) const override;
    bool ReportedOnlineElsewhere(const COpenNapServer& server,
                                 std::string_view user) const override;

  private:
    COpenNapNetwork& m_network;
    std::string m_name;
    std::vector<std::unique_ptr<COpenNapServer>> m_servers;
    bool m_active = false;
    bool m_selected = false;
    bool m_expanded = false;
    uint64_t m_lastPass = 0;
};
