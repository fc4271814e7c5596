#pragma once
#include <QPoint>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chat/ChannelUserList.h"
#include "core/MenuModel.h"
#include "mainwnd/roles/ChatWndRoles.h"
#include "ui/windows/ColumnListCtrl.h"
#include "ui/windows/DockWnd.h"

class CChatInputEdit;
class CChatView;
class COwnerDataModel;
class QPushButton;

// One joined channel of either network: its text, its members, a header with the title and
// topic, and the line in which the user types text and slash commands. The main window opens
// it when a join is acknowledged and hands it every event of its channel; what the user does
// leaves through the network manager.
class CChannelWnd : public CDockWnd, public IChannelWndRole, private IListRowPainter {
    Q_OBJECT
  public:
    static constexpr const char* kWindowName = "ChannelWnd";
    static constexpr size_t kMaxName = 2047;
    static constexpr size_t kMaxTopic = 4095;
    static constexpr size_t kMaxShownText = 900;
    static constexpr size_t kMaxShownUser = 128;
    static constexpr size_t kMaxTyped = 2040;
    static constexpr int kMaxInput = 400;
    // A typed line as the OpenNap server takes it; the peer network's host takes less.
    static constexpr size_t kOpenNapLineBytes = 512;
    static constexpr uint64_t kRedirectTimeoutMs = 30000;
    static constexpr uint64_t kRejoinIntervalMs = 30000;
    static constexpr int kMinDivider = 90;
    static constexpr int kSplitterWidth = 5;
    static constexpr std::array<int, 6> kBackscrollLines = {100, 300, 500, 1000, 5000, 10000};
    // Commands of the window itself.
    static constexpr uint32_t kCmdSend = 1;
    static constexpr uint32_t kCmdCommands = 1503;
    static constexpr uint32_t kCmdExitButton = 1504;

    CChannelWnd();
    ~CChannelWnd() override;

    // Plugs the window into the panel manager.
    static void Register();

    // IChannelWndRole.
    bool CreateWnd(std::optional<std::string_view> hostAddress, const std::string& network,
                   const std::string& channel) override;
    std::string NetworkName() const override { return m_network; }
    std::string ChannelName() const override { return m_channel; }
    std::string HostChannelName() const override { return m_redirectName; }
    bool IsParted() const override { return m_parted; }
    void AddMessageLine(std::string_view user, std::string_view text, bool bracketFlag) override;
    void AddActionLine(std::string_view text, std::string_view user) override;
    void SetTopic(std::string_view topic) override;
    void OnRenamed(std::string_view newName) override;
    void AddNoticeText(std::string_view text) override;
    bool HasUser(std::string_view user, std::string_view network) const override;
    void AddUser(std::string_view user, const ChannelUserEntry& entry) override;
    void RemoveUser(std::string_view user, const ChannelUserPart& part) override;
    void OnJoined() override;
    void OnHostConnected() override;
    void OnParted() override;
    void OnRemoved() override;
    void OnRedirect(std::string_view newChannel) override;
    void OnJoinFailed(std::string_view channel, std::string_view reason) override;

    // CDockWnd.
    void ReloadColors() override;
    void OnTick() override;
    void SaveLayout() override;

    // A command of the window, its buttons or one of its menus.
    void OnCommand(uint32_t id);
    // A name clicked in the text: with a point the user menu or the unknown-name menu opens
    // there, without one the name goes into the input line.
    void OnNameClicked(std::string_view name, std::optional<QPoint> screenPoint);
    // The user list's right click and double click on its selected row.
    void OnListContextMenu(QPoint screenPoint);
    void OnListDoubleClick();
    void OnColumnClick(int column);

    bool IsPeerWindow() const;
    // Hosted on this machine: reached through the loopback address.
    bool IsLocal() const;
    // The network text of the user the user menu acts on.
    struct SelectedUser {
        std::string name;
        std::string network;
        uint16_t connectionClass = 0;
        uint32_t shownIp = 0;
    };
    const SelectedUser& Selected() const { return m_selected; }

    CChatView* View() const { return m_view; }
    CChatInputEdit* Input() const { return m_input; }
    CColumnListCtrl* List() const { return m_list; }
    QPushButton* CommandsButton() const { return m_commandsButton; }
    QPushButton* ExitButton() const { return m_exitButton; }
    CMenuModel& CommandsMenu() { return m_commandsMenu; }
    const CChannelUserList& Users() const { return m_users; }
    const std::string& Topic() const { return m_topic; }
    const std::string& LogPath() const { return m_logPath; }
    bool HoldOpen() const { return m_holdOpen; }
    int TimeStampMode() const { return m_timeStampMode; }
    int BackscrollIndex() const { return m_backscrollIndex; }
    int Divider() const { return m_divider; }
    std::string StatusText() const;
    // As shown, in the header and on the main window's button: control bytes as blanks.
    std::string Title() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // IListRowPainter.
    void DrawRow(CColumnListCtrl& list, QPainter& painter, int row, const QRect& rowRect,
                 bool selected) override;

    // The list's cells as shown: the User column with its rank prefix, Files, Speed.
    std::string CellText(size_t row, int column) const;
    // Every printed line passes here: the time stamp, the view and the log. None: a blank line.
    void AppendLogLine(std::optional<std::string_view> line);
    void Print(char code, std::string_view text);
    void LogFailed(int error);
    void SendTyped();
    // The log command's rest, trimmed.
    void StartOrStopLog(std::string_view name);
    void RunUserCommand(uint32_t id);
    void SendOrFill(const std::string& text, bool send);
    void Prefill(const std::string& text);
    void SetBackscroll(int index);
    void SetTimeStamps(int mode);
    void MarkJoined(bool joined);
    void ClearUsers();
    // The rows again after a change, the named member selected again.
    void RefreshList();
    std::string SelectedRowName() const;
    void PopupCommands();
    void RequestExit(bool fromButton);
    void Destroy();
    // Saves, and leaves the channel unless it was left; once.
    void Finish();
    void Layout();
    bool OnSplitter(QPoint p) const;
    int HeaderHeight() const;
    int BottomRowTop() const;

    std::string m_network;
    std::string m_channel;
    std::string m_redirectName;
    std::optional<uint64_t> m_redirectStart;
    std::optional<uint64_t> m_lastRejoin;
    std::string m_topic;
    std::string m_logPath;
    CChannelUserList m_users;
    SelectedUser m_selected;
    bool m_holdOpen = false;
    bool m_parted = false;
    bool m_closingAfterPart = false;
    bool m_redirectClosed = false;
    bool m_dragging = false;
    bool m_destroying = false;
    bool m_finished = false;
    int m_divider = 196;
    int m_backscrollIndex = 1;
    int m_timeStampMode = 0;
    std::array<uint32_t, 20> m_speedColors{};
    uint32_t m_rightText = 0;
    uint32_t m_rightBackground = 0;
    uint32_t m_rightHighlight = 0;

    CMenuModel m_userMenu;
    CMenuModel m_unknownMenu;
    CMenuModel m_commandsMenu;
    CMenuModel m_exitMenu;

    CChatView* m_view;
    CColumnListCtrl* m_list;
    COwnerDataModel* m_rows;
    CChatInputEdit* m_input;
    QPushButton* m_commandsButton;
    QPushButton* m_exitButton;
};
