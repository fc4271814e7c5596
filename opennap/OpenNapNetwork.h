#pragma once
// The OpenNap side of the client: one network named "OpenNap" holding the user's OpenNap
// networks (groups of servers). Every request of the windows and the transfers arrives here
// with a network text, "[group]" for a group as a whole or "[group] address" for one server,
// and goes to the server it names. The groups persist in opennapconfig.dat and are exchanged
// as KTZ files; the servers pane shows them through the row model below.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Setting.h"
#include "net/Network.h"
#include "opennap/OpenNapControl.h"
#include "opennap/OpenNapServer.h"

class COpenNapGroup;

inline constexpr IntSetting kOpenNapImportIPs{"OpenNap_ImportIPs", 0};

// A server inside the network: its group name and its address (empty: the group as a whole).
struct OpenNapServerKey {
    std::string group;
    std::string address;
};

// "[group]", and " address" after it when the address is not empty.
std::string FormatNetworkText(std::string_view group, std::string_view address);
// The key a network text names: the group between '[' and the first ']'; the address from the
// second character after the ']' on (the first is the separator, whatever it is), empty when
// fewer than two follow. None when the text does not begin with '[' or has no ']'.
std::optional<OpenNapServerKey> SplitNetworkText(std::string_view text);

// No ASCII letter in it: a dotted address rather than a host name.
bool IsNumericAddress(std::string_view address);

// What the network asks of the servers pane while rows move: the pane's selection is kept in
// the model (the groups' and servers' selected flags) across a change and shown again after.
class IOpenNapPaneSelection {
  public:
    virtual ~IOpenNapPaneSelection() = default;
    virtual void SaveSelection() = 0;
    virtual void RestoreSelection() = 0;
};

class COpenNapNetwork : public CNetwork, public IOpenNapControl {
  public:
    static constexpr uint32_t kConfigVersion = 3000;
    static constexpr const char* kConfigFile = "opennapconfig.dat";
    // A KTZ file must be shorter than this.
    static constexpr uint64_t kMaxKtzBytes = 32768;
    static constexpr size_t kMaxKtzLine = 128;
    static constexpr const char* kKtzVersion = "Tulgo v2.8 beta 3";
    // Row states.
    static constexpr int kGroupRow = 256;
    static constexpr int kCollapsed = 512;
    // Language slots.
    static constexpr int kTextRawAddresses = 1700;
    static constexpr int kTextRawAddressesHint = 1701;
    static constexpr int kTextWaiting = 3896;

    COpenNapNetwork();
    ~COpenNapNetwork() override;

    // The live network (services().openNap), or null.
    static COpenNapNetwork* Current();

    // CNetwork.
    void CancelSearch(std::optional<std::string_view>, uint32_t) override {}
    int GetChannelHostState(std::string_view) override { return 1; }
    void HostChannel(std::string_view, std::string&) override {}
    int AcknowledgeMessage(std::string_view, std::string_view, uint32_t,
                           std::string_view) override {
        return 0;
    }
    void Disconnect() override;
    void OnUploadStatusChanged() override;
    void OnListenPortChanged() override;
    std::string GetOwnName(std::string_view network) override;
    void Tick() override { SortGroupsByUsers(); }
    void Unignore(std::string_view network, std::string_view user) override;
    void Ignore(std::string_view network, std::string_view user) override;
    void RemoveFromHotlist(std::string_view network, std::string_view user) override;
    void AddToHotlist(std::string_view network, std::string_view user) override;
    void SendPrivateMessage(std::string_view network, std::string_view user,
                            std::string_view text) override;
    void Browse(std::string_view network, std::string_view user) override;
    void CancelBrowse(std::string_view, std::string_view) override {}
    void Whois(std::string_view network, std::string_view user) override;
    void AcceptUpload(std::string_view network, std::string_view user,
                      std::string_view file) override;
    void ReportUploadQueued(std::string_view network, std::string_view user, std::string_view file,
                            int position) override;
    void RefuseUpload(std::string_view network, std::string_view user, std::string_view file,
                      uint32_t code) override;
    void RequestPush(std::string_view network, std::string_view user,
                     std::string_view file) override;
    void RequestDownload(std::string_view network, std::string_view user, std::string_view file,
                         int argument) override;
    // No network text: the server in use of every group.
    void Search(std::optional<std::string_view> network, uint32_t searchId, uint32_t filter,
                std::string_view text1, std::string_view text2) override;
    void SendChannelText(const ChannelLine& line) override;
    void JoinChannel(std::string_view network, std::string_view channel,
                     std::string_view argument) override;
    int PartChannel(std::string_view network, std::string_view channel) override;
    size_t ListConnectedNetworks(std::vector<std::string>& names) override;
    size_t ListOfflineNetworks(std::vector<std::string>& names) override;
    size_t ListAllNetworks(std::vector<std::string>& names) override;
    bool OwnsUser(std::string_view network) override { return network.starts_with('['); }
    void RefreshChannelList(std::string_view network) override;
    void OnShutdown() override {}
    // The first call loads opennapconfig.dat; every call runs each group's scheduler.
    void OnIdle() override;

    // IOpenNapControl.
    // "  <OpenNap: N nets online, ...>", or "" while no server is online.
    std::string GetStatusBarText() override;
    // Reads a KTZ file (a regular file shorter than 32,768 bytes) into the groups, saves the
    // configuration and reports ignored numeric addresses once.
    void ImportKtz(const std::string& path) override;

    // Groups and servers. A record joins the group of its name (ignoring case; a new group is
    // appended when none has it) and replaces the server of its address or is appended.
    void AddServerRecord(const OpenNapServerRecord& record);
    // The server of the key's address, or every server of the group for an empty address; a
    // group left empty goes.
    void RemoveServer(std::string_view group, std::string_view address);
    // An exact group name; an empty address the group as a whole.
    void ConnectGroup(std::string_view group, std::string_view address);
    void DisconnectGroup(std::string_view group, std::string_view address);
    // Every group inactive and closed; every login back to the default login and password.
    void ResetLoginsToDefault() override;
    // On the server the network text names by its address (nothing without one).
    void ReplayServerMessages(std::string_view network);
    void RunServerCommand(std::string_view network, std::string_view line);
    int CountConnecting() const;
    // Groups into descending order of their users; a changed order is saved at once.
    void SortGroupsByUsers();

    // "N online servers  N pending servers  N users  N files  N gigs".
    std::string GetPanelStatusText();

    // Files. Load (once: the first idle call or the first import does) and save
    // opennapconfig.dat in the data folder; a save that fails keeps the old file and returns
    // false.
    void LoadConfig();
    bool SaveConfig();
    // The records of a plain configuration image (version word first); stops at the first
    // record that is damaged, cut off or over 2,048 bytes. Returns the records added; `whole`
    // tells whether the image was all records.
    size_t LoadConfigImage(std::string_view plain, bool* whole = nullptr);
    // The selected groups as a KTZ file; false when it could not be written.
    bool ExportKtz(const std::string& path);
    // The KTZ text of the selected groups, header included.
    std::string FormatKtz();
    // The entries of a KTZ text; true when a numeric address was met.
    bool ReadKtzText(std::string_view text);
    // A regular file that opens and is shorter than 32,768 bytes.
    static bool IsKtzSizeAcceptable(const std::string& path);
    std::string ConfigPath() const;

    // The pane's rows: per group its row, then its servers' rows when expanded. Past the end:
    // text "", state 0, an empty record.
    size_t GetRowCount() const;
    std::string GetRowText(size_t row) const;
    OpenNapServerRecord GetRowRecord(size_t row) const;
    // A server row: its status class. A group row: kGroupRow, plus kCollapsed, plus 0 for an
    // empty group, 1 while the shown server waits in an active group, else its status class.
    int GetRowState(size_t row) const;
    void SetRowSelected(size_t row, bool selected);
    bool IsRowSelected(size_t row) const;
    void ToggleExpanded(size_t row);

    // The pane while it is open (null: none).
    void SetPane(IOpenNapPaneSelection* pane) { m_pane = pane; }
    void SaveSelection();
    void RestoreSelection();
    // RefreshServersWnd(1) of the main window.
    void RefreshPane();

    size_t GroupCount() const { return m_groups.size(); }
    COpenNapGroup& Group(size_t index) const { return *m_groups[index]; }
    // Exact name / ASCII letters folded.
    COpenNapGroup* FindGroup(std::string_view name) const;
    COpenNapGroup* FindGroupNoCase(std::string_view name) const;
    bool IsLoaded() const { return m_loaded; }

  private:
    struct RowRef {
        COpenNapGroup* group = nullptr;
        COpenNapServer* server = nullptr;  // null: the group row
    };
    RowRef FindRow(size_t row) const;
    // The server a request for the network text goes to, or null.
    COpenNapServer* Target(std::string_view network) const;
    COpenNapServer* Named(std::string_view network) const;
    // The server of the address the text names, or null when it names none.
    COpenNapServer* Addressed(std::string_view network) const;
    OpenNapTotals Totals() const;
    // What a KTZ file says of the entries that follow.
    struct KtzEntry {
        std::string group;
        std::string address;
        std::string port;
        std::string type;
        std::string version;
        bool importIps = false;
    };
    // Adds the entry's server; true when its address is numeric (imported or not).
    bool AddKtzEntry(const KtzEntry& entry);
    // While it lives, the records added do not save and restore the pane's selection each; it
    // was saved when it was made and is restored when it goes.
    class HeldSelection {
      public:
        explicit HeldSelection(COpenNapNetwork& network);
        ~HeldSelection();
        HeldSelection(const HeldSelection&) = delete;
        HeldSelection& operator=(const HeldSelection&) = delete;

      private:
        COpenNapNetwork& m_network;
    };

    std::vector<std::unique_ptr<COpenNapGroup>> m_groups;
    IOpenNapPaneSelection* m_pane = nullptr;
    bool m_loaded = false;
    // The file on disk was there but not read whole: the next save keeps it aside.
    bool m_keepOldConfig = false;
    // A list being read: the selection was saved once before it and is restored after it.
    bool m_selectionHeld = false;
};
