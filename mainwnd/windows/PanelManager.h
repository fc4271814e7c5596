#pragma once
// The panel manager: the part of the main window that owns every tool window. It keeps the
// docked list and the floating list, opens a window when asked for one and none of that kind
// and identity is open (and otherwise activates the open one), decides which docked panel is
// visible, runs the program's own message boxes and opens windows by name for code that only
// holds an item of the object model. Windows are made through WindowMakers(); the lists hold
// them without owning them (they delete themselves when their window closes).
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ContentHash.h"
#include "core/ItemInterfaces.h"
#include "core/ItemObject.h"
#include "core/MenuModel.h"
#include "mainwnd/EventRouter.h"
#include "mainwnd/windows/WindowMakers.h"
#include "ui/windows/MasterWndHost.h"

class CDockWnd;
class CFloatWnd;
class CPanelManager;
class ISearchWndRole;

// The main window's IWindowHost; it lives as long as the panel manager, whatever its
// references, and does not own the window.
class CWindowHostPart final : public CItemObject<CWindowHostPart, CNotCounted, IWindowHost> {
  public:
    explicit CWindowHostPart(CPanelManager& owner) : m_owner(owner) {}
    ItemResult OpenNamedWindow(std::string_view panelName, std::string_view argument) override;

  private:
    CPanelManager& m_owner;
};

class CPanelManager : public IMasterWndHost, public IRouterHost {
  public:
    // No more windows than this are kept in either list; more pending joins are not sent.
    static constexpr size_t kMaxWindows = 16384;
    // The "Chat" and "Search" buttons consider this many panels.
    static constexpr size_t kActivationScan = 250;
    static constexpr uint32_t kChatWarningBox = 259;
    static constexpr uint32_t kLibraryReminderBox = 513;
    // The boxes that say a kind of window is not part of this version: this id plus the kind's
    // place in the table of kinds.
    static constexpr uint32_t kNotInThisVersionBox = 0xF00;
    // The boxes that say a join failed: this id and the next ones in turn, so that a second
    // failure does not hide the first.
    static constexpr uint32_t kJoinFailedBox = 0xE00;
    static constexpr uint32_t kJoinFailedBoxes = 16;
    static constexpr uint32_t kFirstNetworkCommand = 2500;
    static constexpr uint32_t kLastNetworkCommand = 3499;
    static constexpr size_t kMaxMenuNetworks = 50;
    static constexpr const char* kPeerNetworkName = "Tulgo Peer Network";

    CPanelManager();

    // The lists as the window bases use them.
    QRect GetDockRect(CDockWnd* panel) override;
    void OnPanelActivated(CDockWnd* panel) override;
    void ShowTopPanel() override;
    void RemovePanel(CDockWnd* panel) override;
    void RemoveFloatWnd(CFloatWnd* window) override;

    // The lists as the rules and the router see them.
    size_t Count(WindowList list) const override;
    ListedWindow At(WindowList list, size_t index) const override;
    void BringToFront(WindowList list, size_t index) override;
    void InvalidateStatusStrip(WindowList list, size_t index) override;
    bool OpenChannelWnd(std::optional<std::string_view> hostAddress, const std::string& network,
                        const std::string& channel) override;

    // The live windows, in list order.
    std::vector<CDockWnd*> DockedPanels() const;
    std::vector<CFloatWnd*> FloatWnds() const;
    CDockWnd* FindPanel(std::string_view identity) const;

    // Find or create.
    void ShowServersWnd();
    void ShowSharedFilesWnd(bool noActivate = false);
    void ShowTransferWnd();
    void ShowBandwidthWnd();
    void ShowHotlistWnd();
    void CloseHotlistWnd();
    void ShowChannelsWnd();
    void ShowSearchWnd();
    void ShowChannelListWnd(const std::string& network) override;
    void NewSearchWnd(ISearchWndRole* templateWnd);
    void NewSearchWndForHash(const ContentHash& hash, const std::string& fileName,
                             uint32_t fileSize);
    void NewSearchWndForName(const std::string& fileName);
    void ShowWhoisWnd(const std::string& user, const std::string& network, uint16_t value) override;
    void ShowBrowseWnd(const std::string& user, const std::string& network, uint16_t value);
    void ShowSendMessageWnd(const std::string& user, const std::string& network) override;
    void ShowJoinFailed(const std::string& network, const std::string& channel,
                        const std::string& reason) override;
    void ShowPrivateChatWnd(const std::string& user, const std::string& network);
    void ShowIncomingMessageWnd(const std::string& user, const std::string& network);
    void ShowIgnoreWnd();
    // True when a Settings window is open afterwards.
    bool ShowSettings(const std::optional<std::string>& page);
    void ShowServerMessagesWnd(const std::string& server);
    void ShowAutoResponderWnd();
    void OnAbout();

    // Channel joins wait for the network's acknowledgement (see the router).
    void JoinChannel(const ChannelRef& channel) { m_router.JoinChannel(channel); }
    bool ActivateChannelWnd(const ChannelRef& channel) {
        return m_router.ActivateChannelWnd(channel);
    }

    // The "List Channels" drop-down: the peer network and the connected networks.
    CMenuModel RebuildNetworkMenu();
    void OnChannelMenuCommand(uint32_t id, const CMenuModel& menu);

    // 1 when a box of that id was open and was brought up, else 0.
    int ShowMessageBox(QWidget* owner, uint32_t boxId, uint32_t flags, const std::string& title,
                       const std::string& text, int width, int defaultButton, int focusButton,
                       int escapeAnswer, const char* caption1, const char* caption2,
                       const char* caption3);
    // The main window's answer to its own boxes: the chat warning.
    int OnMessageBoxResult(uint32_t boxId, int button);
    bool ChatWarningAccepted() const { return m_chatWarningAccepted; }

    ItemResult OpenNamedWindow(std::string_view name, std::string_view argument);
    IWindowHost* WindowHost() { return &m_windowHost; }

    void BroadcastColorsChanged();
    void RedrawSearchAndBrowseWnds() { m_router.RedrawSearchAndBrowseWnds(); }
    bool IsTransferWndDocked() const;

    CEventRouter& Router() { return m_router; }

  protected:
    virtual ~CPanelManager();
    // The panel rectangle and client rectangle of the main window's last layout pass.
    virtual QRect LastPanelRect() const = 0;
    virtual QRect LastClientRect() const = 0;

  private:
    bool RoomFor(WindowList list) const;
    void AddDocked(CDockWnd* panel);
    void AddFloating(CFloatWnd* window);
    CFloatWnd* FindFloating(std::string_view identity) const;
    // The plain docked kinds, created with their title and icon.
    void ShowPlainPanel(std::string_view identity, const CWindowMakers::DockedMaker& make,
                        int titleSlot, const QIcon& icon, bool activate);
    // The floating kinds that exist once and are created without arguments.
    bool ShowSimpleWindow(std::string_view identity, const CWindowMakers::FloatMaker& make);
    // Makes a window through its maker and creates it through its role; the window is listed
    // when that worked and deleted otherwise. False when there is none afterwards. A kind
    // without a maker is not part of this build: the user is told so, unless the identity is
    // empty (a window a network's answer opens, where nobody waits for a box).
    template <class Role, class Create>
    bool MakeDocked(std::string_view identity, const CWindowMakers::DockedMaker& make,
                    Create&& create);
    template <class Role, class Create>
    bool MakeFloating(std::string_view identity, const CWindowMakers::FloatMaker& make,
                      Create&& create);
    // MakeFloating, then the request whose answer the window waits for, once it is listed.
    template <class Role, class Create, class Start>
    void MakeFloatingThenStart(std::string_view identity, const CWindowMakers::FloatMaker& make,
                               Create&& create, Start&& start);
    // Whether a window of the kind can be made now: it has a maker (else the user is told, see
    // MakeDocked) and its list has room.
    bool CanMake(bool hasMaker, std::string_view identity, WindowList list);
    // The program's own box (one per kind, brought up again when open): the window of that
    // identity is not part of this version.
    void SayNotInThisVersion(std::string_view identity);
    // The open floating window of that kind that shows the user, brought to the front; null
    // when there is none.
    template <class Role>
    Role* BringUpUserWindow(std::string_view identity, const std::string& user,
                            const std::string& network);
    void ShowChatWarning();

    std::vector<QPointer<CDockWnd>> m_docked;
    std::vector<QPointer<CFloatWnd>> m_floating;
    CEventRouter m_router{*this};
    CWindowHostPart m_windowHost{*this};
    bool m_chatWarningAccepted = false;
    uint32_t m_joinFailures = 0;
};
