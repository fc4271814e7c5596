/*
 * Fakes that take the place of the program's services while the main window and the frame are
 * tested. A test steers them through their public fields and reads back what happened as text
 * entries, which are compared whole, so rewording an entry breaks the tests that look for it.
 * FakeSubsystems builds them all on one Log, lets the network manager own the two networks and
 * points services() at the set. The fakes hold the Log by reference, so it must outlive them. The
 * on... hooks run inside a call, after its entry is logged, so a test can act in the middle of a
 * tick, a reload or an open.
 */
#pragma once
// Stand-ins for the subsystems the main window and the frame drive: each records its calls in one
// shared log, so a test can check what was called and in which order.
#include <arpa/inet.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chat/UserListsService.h"
#include "mainwnd/roles/ServerMessagesWndRole.h"
#include "net/Network.h"
#include "net/NetworkManager.h"
#include "net/SearchResult.h"
#include "opennap/OpenNapControl.h"
#include "peernet/PeerNetControl.h"
#include "support/NullNetwork.h"
#include "support/NullServices.h"
#include "support/ServicesFixture.h"
#include "transfers/TransferServices.h"

namespace maintest {

using Log = std::vector<std::string>;

// Finds the first equal entry; with the log {"a", "b"}, "b" gives 1 and "c" gives 2. A missing
// entry thus sorts after every recorded one: comparing with log.size() tests for a call that was
// not made, and IndexOf(x) < IndexOf(y) also holds when only x was logged.
inline size_t IndexOf(const Log& log, std::string_view entry) {
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == entry) return i;
    }
    return log.size();
}

// The answers come from the public fields. The online, offline and ignore-list changes leave no
// entry in the log, so a test cannot observe them here.
class FakeUserLists : public IUserLists {
  public:
    explicit FakeUserLists(Log& log) : m_log(log) {}
    void LoadContacts() override { m_log.push_back("contacts"); }
    void LoadIgnore() override { m_log.push_back("ignore"); }
    // A const method can still log, because m_log is a reference and constness does not reach the
    // vector behind it.
    bool HasUnreadMessages() const override {
        m_log.push_back("unread?");
        return unread;
    }
    // Leaves both outputs untouched when nothing is unread. Unlike HasUnreadMessages it logs
    // nothing.
    bool FindOldestUnread(std::string& network, std::string& user) const override {
        if (!unread) return false;
        network = unreadNetwork;
        user = unreadUser;
        return true;
    }
    void ExpireRecentSenders() override { m_log.push_back("expire senders"); }
    // Compares the user name alone, so the one ignored user is ignored on every network.
    bool IsIgnored(std::string_view user, std::string_view) const override {
        return user == ignoredUser;
    }
    bool MayReceiveMessage(std::string_view, std::string_view) override { return allowMessages; }
    // Logs the message before answering, so a "stored" entry appears even when storeMessages is
    // false; that field decides only the result the caller sees.
    bool OnPrivateMessage(std::string_view text, std::string_view user, std::string_view) override {
        m_log.push_back("stored " + std::string(user) + ": " + std::string(text));
        return storeMessages;
    }
    void SetOnline(std::string_view, std::string_view) override {}
    void SetOffline(std::string_view, std::string_view) override {}
    void SetOfflineByName(std::string_view) override {}
    void RegisterWithServer(std::string_view) override {}
    void AddToIgnore(std::string_view, std::string_view) override {}
    void RemoveFromIgnore(std::string_view, std::string_view) override {}
    void AddToHotlist(std::string_view, std::string_view user) override {
        m_log.push_back("hotlist " + std::string(user));
    }

    bool unread = false;
    std::string unreadNetwork;
    std::string unreadUser;
    std::string ignoredUser;
    bool allowMessages = true;
    bool storeMessages = true;

  private:
    Log& m_log;
};

// Keeps the finish action as real state, so a menu command can be checked by reading finishAction
// afterwards, while most other calls only leave a log entry.
class FakeTransferManager : public NullTransferManager {
  public:
    explicit FakeTransferManager(Log& log) : m_log(log) {}
    void Tick() override {
        m_log.push_back("transfers tick");
        // The hook is tested first because calling an empty std::function throws. It runs after
        // the entry is written, so whatever it logs follows "transfers tick".
        if (onTick) onTick();
    }
    TransferCounts Counts() const override { return counts; }
    FinishAction GetFinishAction() const override { return finishAction; }
    void SetFinishAction(FinishAction action) override { finishAction = action; }
    void LoadQueueLimits() override { m_log.push_back("queue limits"); }
    bool OfferSearchResult(std::unique_ptr<SearchResult>& result, uint32_t searchId) override {
        m_log.push_back("offered " + std::to_string(searchId));
        // A refusal leaves the result with the caller, as the reference to the unique_ptr is not
        // touched. Only an accepted one is moved into taken, which empties the caller's pointer.
        // The offer is logged in both cases.
        if (!takeResults) return false;
        taken.push_back(std::move(result));
        return true;
    }
    void NotifyPeersOfRename() override { m_log.push_back("transfers rename"); }
    std::string UploadSlotsText() const override { return "9001"; }
    bool IsDownloadingFromUser(std::string_view, std::string_view) const override { return false; }
    bool IsUploadingToUser(std::string_view, std::string_view) const override { return false; }

    TransferCounts counts;
    FinishAction finishAction = FinishAction::None;
    bool takeResults = false;
    std::vector<std::unique_ptr<SearchResult>> taken;
    std::function<void()> onTick;

  private:
    Log& m_log;
};

class FakeIncomingFolder : public IIncomingFolder {
  public:
    explicit FakeIncomingFolder(Log& log) : m_log(log) {}
    // The hook runs before path is read, so a test can change the folder from inside onReload and
    // have this same call return the new one.
    std::string ReloadPath() override {
        m_log.push_back("folder path");
        if (onReload) onReload();
        return path;
    }
    void ReloadIncompleteDownloads(bool autoRetryOnly) override {
        // The flag picks the entry, so a test can tell a reload of the retry list from a full one.
        m_log.push_back(autoRetryOnly ? "reload retry list" : "reload all");
    }
    void Tick() override {
        m_log.push_back("folder tick");
        if (onTick) onTick();
    }

    std::string FolderPath() const override { return path; }
    bool IsDefaultFolder() const override { return isDefault; }
    void ScanIncompleteFiles() override { m_log.push_back("scan incomplete"); }
    void RequestLibraryRescan() override { m_log.push_back("rescan request"); }

    std::string path = "/";
    bool isDefault = false;
    std::function<void()> onTick;
    std::function<void()> onReload;

  private:
    Log& m_log;
};

class FakeDatagramSocket : public IPeerDatagramSocket {
  public:
    explicit FakeDatagramSocket(Log& log) : m_log(log) {}
    bool Open(uint16_t port) override {
        m_log.push_back("datagram open " + std::to_string(port));
        // Runs before refuse is read, so the hook can still decide how this very call ends.
        if (onOpen) onOpen();
        // A refused open changes neither open nor bound: after a successful Open(5000), a refused
        // Open(6000) still reports port 5000 as open.
        if (refuse) return false;
        open = true;
        bound = port;
        return true;
    }
    bool IsOpen() const override { return open; }
    uint16_t BoundPort() const override { return bound; }
    void Receive() override { m_log.push_back("datagram receive"); }
    void Flush() override { m_log.push_back("datagram flush"); }
    void ExpireQueued() override { m_log.push_back("datagram expire"); }

    // Only a successful Open sets this; the fake has no close, so a test resets it by hand.
    bool open = false;
    bool refuse = false;  // Open fails as for a port another program holds
    uint16_t bound = 0;
    std::function<void()> onOpen;

  private:
    Log& m_log;
};

// The peer network: owns the "Tulgo ..." network texts.
class FakePeerNetwork : public NullNetwork, public IPeerNetControl {
  public:
    explicit FakePeerNetwork(Log& log) : NullNetwork("ZOLP"), m_log(log) {}
    // Matches by prefix, so both "Tulgo Peer Network" and "Tulgo 0100007f1f04" belong here.
    // FakeOpenNap claims texts that begin with "[", so no text has two owners.
    bool OwnsUser(std::string_view network) override { return network.starts_with("Tulgo"); }
    void LoadSettings() override { m_log.push_back("peer settings"); }
    // Start and Stop only log. The connection does not follow them: IsRunning answers from state,
    // which the test sets itself.
    void Start() override { m_log.push_back("peer start"); }
    void Stop() override { m_log.push_back("peer stop"); }
    void Reset() override { m_log.push_back("peer reset"); }
    bool IsRunning() const override { return state != 0; }
    bool IsPrimary() const override { return primary; }
    int GetConnectionState() const override { return state; }
    std::string GetStatusBarText() override { return "  [peer]"; }
    std::string GetPanelStatusText() override { return "[peer panel]"; }
    std::string FormatStateCaption() const override { return "[caption]"; }
    std::string FormatStateDetail() const override { return "[detail]"; }
    std::string GetScreenName() const override { return screenName; }
    // Logs the new name but does not store it, so GetScreenName goes on returning the screenName
    // field.
    void SetScreenName(std::string_view name) override {
        m_log.push_back("peer name " + std::string(name));
    }
    void SetPrimaryMode() override { m_log.push_back("peer primary"); }
    void SetSecondaryMode() override { m_log.push_back("peer secondary"); }
    void SetPrimaryBandwidth(uint32_t limit) override {
        m_log.push_back("peer bandwidth " + std::to_string(limit));
        // Stored as well as logged, so that PrimaryBandwidthLimit gives back the last limit set;
        // until then it is the field's initial 7168.
        bandwidth = limit;
    }
    uint32_t PrimaryBandwidthLimit() const override { return bandwidth; }
    void ApplySearchSettings() override { m_log.push_back("peer search settings"); }
    void ReloadCacheHosts() override { m_log.push_back("peer cache hosts"); }
    uint32_t UnmetPrimaryPrerequisites() const override { return unmet; }
    void AnnounceRename(const std::vector<std::pair<std::string, std::string>>&) override {}
    void Tick() override {
        // This entry marks the turn of the networks in a tick; FakeOpenNap adds none of its own.
        m_log.push_back("networks tick");
        if (onTick) onTick();
    }
    void Disconnect() override { m_log.push_back("peer disconnect"); }
    void OnShutdown() override { m_log.push_back("peer shutdown"); }
    int AcknowledgeMessage(std::string_view, std::string_view user, uint32_t id,
                           std::string_view status) override {
        m_log.push_back("ack " + std::string(user) + " " + std::to_string(id) + " " +
                        std::string(status));
        return 0;
    }
    void JoinChannel(std::string_view, std::string_view channel, std::string_view) override {
        m_log.push_back("join " + std::string(channel));
    }
    int GetChannelHostState(std::string_view) override { return hostState; }
    // As the engine does: the own channel is joined through the loopback address.
    void HostChannel(std::string_view, std::string& name) override {
        // Logged before the address is appended, so the entry holds the name as the caller passed
        // it.
        m_log.push_back("host " + name);
        name += FormatChannelHost(htonl(0x7F000001), 6699);
    }
    void RefreshChannelList(std::string_view network) override {
        m_log.push_back("list " + std::string(network));
    }

    size_t ListAllNetworks(std::vector<std::string>& names) override {
        // Appends without clearing, so the lists of several networks can be gathered in one
        // vector. The result counts only this network's names: two added to a vector of one return
        // 2, not 3.
        names.insert(names.end(), all.begin(), all.end());
        return all.size();
    }

    std::function<void()> onTick;
    std::vector<std::string> all;  // the network texts it lists ("Tulgo" for the real one)
    // What the engine reports, as a test sets it.
    int state = 0;
    int hostState = 0;  // 0 cannot host, 1 may, 2 not connected, 3 already hosting
    bool primary = false;
    uint32_t unmet = 0;
    uint32_t bandwidth = 7168;
    std::string screenName = "User123";

  private:
    Log& m_log;
};

class FakeOpenNap : public NullNetwork, public IOpenNapControl {
  public:
    explicit FakeOpenNap(Log& log) : NullNetwork("OpenNap"), m_log(log) {}
    bool OwnsUser(std::string_view network) override { return network.starts_with("["); }
    std::string GetStatusBarText() override { return "  [opennap]"; }
    void ImportKtz(const std::string& path) override { m_log.push_back("ktz " + path); }
    void ResetLoginsToDefault() override { m_log.push_back("opennap reset logins"); }
    // Separate from ListAllNetworks: a server can be in all without being in connected, and a test
    // fills both lists itself.
    size_t ListConnectedNetworks(std::vector<std::string>& names) override {
        names.insert(names.end(), connected.begin(), connected.end());
        return connected.size();
    }

    // Fixed at 1, which in the peer fake's hostState table means that hosting is allowed.
    int GetChannelHostState(std::string_view) override { return 1; }
    void JoinChannel(std::string_view, std::string_view channel, std::string_view) override {
        // The "nap" prefix tells this join from the peer network's. The "list" entries of both
        // networks look alike and differ only by the network text.
        m_log.push_back("nap join " + std::string(channel));
    }
    void RefreshChannelList(std::string_view network) override {
        m_log.push_back("list " + std::string(network));
    }

    size_t ListAllNetworks(std::vector<std::string>& names) override {
        names.insert(names.end(), all.begin(), all.end());
        return all.size();
    }

    std::vector<std::string> connected;
    std::vector<std::string> all;  // every server's network text

  private:
    Log& m_log;
};

// Every stand-in, registered while it lives.
struct FakeSubsystems {
    // The manager owns both networks, so peer and openNap are plain pointers that stay valid as
    // long as networks does.
    explicit FakeSubsystems(Log& log)
        : userLists(log), transfers(log), folder(log), datagrams(log), networks(MakeNetworks(log)) {
        // The casts rely on MakeNetworks having created exactly these two types. Both pointers
        // must be set before they are registered below.
        peer = static_cast<FakePeerNetwork*>(networks.FindPeerNet());
        openNap = static_cast<FakeOpenNap*>(networks.FindOpenNap());
        scope->userLists = &userLists;
        scope->transferManager = &transfers;
        scope->incomingFolder = &folder;
        scope->peerDatagramSocket = &datagrams;
        scope->networkManager = &networks;
        scope->peerNet = peer;
        scope->openNap = openNap;
    }
    // Returns the manager as a temporary that is built directly in the networks member, so it is
    // neither copied nor moved. The makers capture the log by reference.
    static CNetworkManager MakeNetworks(Log& log) {
        return CNetworkManager(
            {[&log] { return std::unique_ptr<CNetwork>(new FakePeerNetwork(log)); },
             [&log] { return std::unique_ptr<CNetwork>(new FakeOpenNap(log)); }});
    }

    FakeUserLists userLists;
    FakeTransferManager transfers;
    FakeIncomingFolder folder;
    FakeDatagramSocket datagrams;
    CNetworkManager networks;
    FakePeerNetwork* peer = nullptr;
    FakeOpenNap* openNap = nullptr;
    // Must stay the last member: it is destroyed first, so services() gets its earlier pointers
    // back before the fakes they replaced are gone.
    ServicesFixture scope{services()};  // keeps what the test installed before
};

}  // namespace maintest
