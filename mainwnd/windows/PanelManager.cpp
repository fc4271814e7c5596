/*
 * Keeps two lists of the main window's children, docked panels and floating windows, and finds,
 * makes, raises and drops what is in them. Many requests first look for a fitting open window, by
 * identity or through the role interface its class implements, and bring it up. Otherwise a maker
 * from WindowMakers() constructs one, a role method fills it, and it is listed only when that
 * succeeds. The lists hold QPointers, so a destroyed window leaves an empty entry until a removal
 * sweeps it out. Message boxes live in the floating list too, and their answers come back later
 * through OnMessageBoxResult.
 */
#include "mainwnd/windows/PanelManager.h"

#include <QWidget>
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "core/Codepage.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/Util.h"
#include "mainwnd/roles/ChatWndRoles.h"
#include "mainwnd/roles/LibraryWndRoles.h"
#include "mainwnd/roles/SearchWndRoles.h"
#include "mainwnd/roles/ServerMessagesWndRole.h"
#include "mainwnd/roles/SettingsWndRole.h"
#include "mainwnd/windows/MainIcons.h"
#include "net/NetworkManager.h"
#include "opennap/OpenNapControl.h"
#include "ui/ColorListener.h"
#include "ui/windows/DockWnd.h"
#include "ui/windows/FloatWnd.h"
#include "ui/windows/MessageBoxWnd.h"

namespace {

// Language slots of the panel titles and the main window's boxes.
constexpr int kTitleNetworks = 1600;
constexpr int kTitleLibrary = 1601;
constexpr int kTitleTransfers = 1605;
constexpr int kTitleBandwidth = 1606;
constexpr int kLibraryReminderTitle = 1621;
constexpr int kLibraryReminderText = 1622;
constexpr int kTextPanelOk = 11100;
constexpr size_t kMaxShownChannel = 255;  // bytes of a channel or network name in a box
constexpr int kChatWarningTitle = 2900;
// The first of five consecutive slots, 2901 to 2905, which ShowChatWarning joins into one text.
constexpr int kChatWarningFirstText = 2901;
constexpr int kChatWarningContinue = 2906;
constexpr int kChatWarningCancel = 2907;

// The kinds of window by identity, as the user names them when one is not part of this version.
constexpr std::pair<std::string_view, const char*> kWindowKinds[] = {
    {"ServersWnd", "The Networks window"},
    {"SharedFilesWnd", "The library"},
    {"TransferWnd", "The transfer window"},
    {"BandwidthWnd", "The bandwidth window"},
    {"HotlistWnd", "The hotlist"},
    {"ChannelListWnd", "The channel list"},
    {"SearchWnd", "The search window"},
    {"WhoisWnd", "The Whois window"},
    {"BrowseWnd", "Browsing another user's files"},
    {"SendMessageWnd", "The Send Message window"},
    {"PrivateChatWnd", "Private chat"},
    {"IncomingMessageWnd", "The window of a received message"},
    {"IgnoreWnd", "The list of ignored users"},
    {"Settings", "The Settings window"},
    {"OpenNapServerMessages", "The server messages window"},
    {"AutoResponder", "The auto-responder"},
    {"About", "The About window"},
    {"LibraryAddFolder", "Adding a folder to the library"},
    {"DeleteFiles", "The Delete Files window"},
    {"LibEmpty", "The empty library's guide"},
    {"LibraryScanFiles", "The scan for media"},
};

// A cross-cast: the role is a separate interface that the concrete window class implements beside
// its window base. Null when the class has no role.
template <class Window>
IWindowRole* RoleOf(Window* window) {
    return window ? dynamic_cast<IWindowRole*>(window) : nullptr;
}

// As RoleOf, for one given role. MakeDocked and MakeFloating treat a null result as a failed
// window and delete it.
template <class Role, class Window>
Role* As(Window* window) {
    return window ? dynamic_cast<Role*>(window) : nullptr;
}

// Copies out the windows that still exist, in list order. Empty entries are skipped, so a position
// in the result is not an index for At. The copy lets a caller's loop go on when the list itself
// changes, but the raw pointers do not notice a window being destroyed.
template <class Window>
std::vector<Window*> Live(const std::vector<QPointer<Window>>& list) {
    std::vector<Window*> out;
    out.reserve(list.size());
    for (const QPointer<Window>& w : list) {
        if (w) out.push_back(w.data());
    }
    return out;
}

// Takes out the given window and, in the same pass, the entries whose window is already gone.
// Later entries move down, so indices obtained before are stale afterwards. The window itself is
// not deleted.
template <class Window>
void Prune(std::vector<QPointer<Window>>& list, Window* removed) {
    list.erase(
        std::remove_if(list.begin(), list.end(),
                       [removed](const QPointer<Window>& w) { return !w || w.data() == removed; }),
        list.end());
}

}  // namespace

ItemResult CWindowHostPart::OpenNamedWindow(std::string_view panelName, std::string_view argument) {
    return m_owner.OpenNamedWindow(panelName, argument);
}

CPanelManager::CPanelManager() = default;
CPanelManager::~CPanelManager() = default;

// ---- the lists -------------------------------------------------------------------------

size_t CPanelManager::Count(WindowList list) const {
    // Includes entries whose window is already destroyed: indices run over the raw list, and At
    // answers for an empty entry with a default record.
    return list == WindowList::Docked ? m_docked.size() : m_floating.size();
}

// Describes one entry for searches that work on both lists alike. An index past the end or a
// destroyed window gives a default ListedWindow rather than an error, so callers need not check
// first.
ListedWindow CPanelManager::At(WindowList list, size_t index) const {
    ListedWindow w;
    if (list == WindowList::Docked) {
        CDockWnd* panel = index < m_docked.size() ? m_docked[index].data() : nullptr;
        if (!panel) return w;
        w.identity = panel->PanelName();
        w.activationTick = panel->ActivationTick();
        w.activationOrder = panel->ActivationOrder();
        // Being in this list does not prove that a panel is docked at the moment; only the panel
        // itself can tell.
        w.docked = panel->IsDocked();
        w.role = RoleOf(panel);
    } else {
        CFloatWnd* window = index < m_floating.size() ? m_floating[index].data() : nullptr;
        if (!window) return w;
        w.identity = window->WindowName();
        w.activationTick = window->ActivationTick();
        w.activationOrder = window->ActivationOrder();
        w.role = RoleOf(window);
    }
    return w;
}

// An index that has gone stale, past the end or at an empty entry, does nothing.
void CPanelManager::BringToFront(WindowList list, size_t index) {
    if (list == WindowList::Docked) {
        if (index < m_docked.size() && m_docked[index]) m_docked[index]->BringToFront();
    } else if (index < m_floating.size() && m_floating[index]) {
        m_floating[index]->BringToFront();
    }
}

void CPanelManager::InvalidateStatusStrip(WindowList list, size_t index) {
    if (list == WindowList::Docked && index < m_docked.size() && m_docked[index])
        m_docked[index]->InvalidateStatusStrip();
}

std::vector<CDockWnd*> CPanelManager::DockedPanels() const {
    return Live(m_docked);
}
std::vector<CFloatWnd*> CPanelManager::FloatWnds() const {
    return Live(m_floating);
}

// Returns the first match in the order the panels were added. Kinds that can be open several
// times, such as SearchWnd, need FindWindow or LatestActivated to pick the right one.
CDockWnd* CPanelManager::FindPanel(std::string_view identity) const {
    for (const QPointer<CDockWnd>& p : m_docked) {
        if (p && p->PanelName() == identity) return p.data();
    }
    return nullptr;
}

CFloatWnd* CPanelManager::FindFloating(std::string_view identity) const {
    for (const QPointer<CFloatWnd>& w : m_floating) {
        if (w && w->WindowName() == identity) return w.data();
    }
    return nullptr;
}

// The limit holds for each list separately. Destroyed windows count against it until Prune removes
// their entries.
bool CPanelManager::RoomFor(WindowList list) const {
    return Count(list) < kMaxWindows;
}

void CPanelManager::AddDocked(CDockWnd* panel) {
    m_docked.emplace_back(panel);
    // ShowTopPanel also invalidates when there is a main window, so no separate Invalidate is
    // needed here, unlike in AddFloating.
    ShowTopPanel();
}

void CPanelManager::AddFloating(CFloatWnd* window) {
    m_floating.emplace_back(window);
    Invalidate(false);
}

// The hotlist gets the strip from the right edge of the panel area to the right edge of the client
// area; other panels share the panel area. With a panel area at x 0, width 600, and a client area
// at x 0, width 800, the hotlist starts at 600 and is 200 wide.
QRect CPanelManager::GetDockRect(CDockWnd* panel) {
    const QRect panelRect = LastPanelRect();
    if (panel && panel->PanelName() == "HotlistWnd") {
        const QRect client = LastClientRect();
        // Adds x and width because QRect::right() is one less than this sum, which would make the
        // hotlist overlap the panels by a pixel.
        const int left = panelRect.x() + panelRect.width();
        return QRect(left, panelRect.y(), client.x() + client.width() - left, panelRect.height());
    }
    return panelRect;
}

void CPanelManager::OnPanelActivated(CDockWnd* panel) {
    if (g_appClosing || !panel) return;
    // The base stamps the activation tick; the main window brings the docked panel up.
    if (panel->IsDocked()) {
        BringToTop();
        ShowTopPanel();
    }
    Invalidate(true);
}

// Leaves exactly the topmost docked panel visible and hides those below it. With the children A,
// HotlistWnd, B from bottom to top, B is shown, the hotlist is passed over and A is hidden.
void CPanelManager::ShowTopPanel() {
    QWidget* main = Widget();
    if (!main) return;
    // Children come in stacking order, the top one last. A docked hotlist stays beside the rest.
    bool first = true;
    // A copy of the child list, so the iterators stay valid if showing or hiding a panel changes
    // the children.
    const QObjectList children = main->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* panel = qobject_cast<CDockWnd*>(*it);
        // A panel that is a top-level window can still be a Qt child of the main window. It must
        // be passed over, or it would take the place of the docked one or be hidden.
        if (!panel || panel->isWindow() || panel->PanelName() == "HotlistWnd") continue;
        panel->setVisible(first);
        first = false;
    }
    Invalidate(true);
}

// Only forgets the panel; it does not delete it. ShowTopPanel then brings out a panel that was
// hidden beneath it.
void CPanelManager::RemovePanel(CDockWnd* panel) {
    Prune(m_docked, panel);
    ShowTopPanel();
    Invalidate(false);
}

void CPanelManager::RemoveFloatWnd(CFloatWnd* window) {
    Prune(m_floating, window);
    Invalidate(false);
}

// ---- find or create --------------------------------------------------------------------

void CPanelManager::ShowPlainPanel(std::string_view identity,
                                   const CWindowMakers::DockedMaker& make, int titleSlot,
                                   const QIcon& icon, bool activate) {
    if (g_appClosing) return;
    // The identity allows one panel of each plain kind. The activate flag matters only here: with
    // false an open panel stays where it is, while a new one goes through ShowTopPanel either way.
    if (CDockWnd* open = FindPanel(identity)) {
        if (activate) open->BringToFront();
        return;
    }
    // Runs before the maker, so nothing is constructed when the list is full.
    if (!CanMake(static_cast<bool>(make), identity, WindowList::Docked)) return;
    CDockWnd* panel = make();
    if (!panel) return;
    if (!panel->CreatePanel(LangText(titleSlot), icon)) {
        // Not listed yet, so the panel still belongs to this function and must be deleted here.
        delete panel;
        return;
    }
    AddDocked(panel);
}

void CPanelManager::ShowServersWnd() {
    ShowPlainPanel("ServersWnd", WindowMakers().serversWnd, kTitleNetworks,
                   mainwnd::SmallIconAt(mainwnd::kIconNetworks), true);
}

void CPanelManager::ShowSharedFilesWnd(bool noActivate) {
    ShowPlainPanel("SharedFilesWnd", WindowMakers().sharedFilesWnd, kTitleLibrary, QIcon(),
                   !noActivate);
}

void CPanelManager::ShowTransferWnd() {
    ShowPlainPanel("TransferWnd", WindowMakers().transferWnd, kTitleTransfers,
                   mainwnd::SmallIconAt(mainwnd::kIconTransfers), true);
}

void CPanelManager::ShowBandwidthWnd() {
    ShowPlainPanel("BandwidthWnd", WindowMakers().bandwidthWnd, kTitleBandwidth,
                   mainwnd::SmallIconAt(mainwnd::kIconBandwidth), true);
}

// Makes a panel, hands its role to create and lists it only when create returns true. False means
// that nothing was listed and a panel already constructed was deleted, so create must not leave a
// pointer to it behind after failing. Create runs before this returns, which is why callers can
// capture their arguments by reference.
template <class Role, class Create>
bool CPanelManager::MakeDocked(std::string_view identity, const CWindowMakers::DockedMaker& make,
                               Create&& create) {
    if (!CanMake(static_cast<bool>(make), identity, WindowList::Docked)) return false;
    CDockWnd* panel = make();
    // A maker that returns null ends up here as a null role, and deleting the null panel below
    // does nothing.
    auto* role = As<Role>(panel);
    if (!role || !create(*role)) {
        delete panel;
        return false;
    }
    AddDocked(panel);
    return true;
}

// The floating counterpart of MakeDocked, with the same rules for failure and ownership.
template <class Role, class Create>
bool CPanelManager::MakeFloating(std::string_view identity, const CWindowMakers::FloatMaker& make,
                                 Create&& create) {
    if (!CanMake(static_cast<bool>(make), identity, WindowList::Floating)) return false;
    CFloatWnd* window = make();
    auto* role = As<Role>(window);
    if (!role || !create(*role)) {
        delete window;
        return false;
    }
    AddFloating(window);
    return true;
}

template <class Role, class Create, class Start>
void CPanelManager::MakeFloatingThenStart(std::string_view identity,
                                          const CWindowMakers::FloatMaker& make, Create&& create,
                                          Start&& start) {
    // MakeFloating reports only success, so the create wrapper keeps the role for the start step.
    // It is set only after create succeeded.
    Role* made = nullptr;
    const bool listed = MakeFloating<Role>(identity, make, [&](Role& w) {
        if (!create(w)) return false;
        made = &w;
        return true;
    });
    // Only a listed window gets the answer: a network may answer inside the request.
    if (listed && made) start(*made);
}

// Brings up the open window of this kind that shows the user and returns its role, so the caller
// can refresh it. Null means there is none and the caller goes on to make one.
template <class Role>
Role* CPanelManager::BringUpUserWindow(std::string_view identity, const std::string& user,
                                       const std::string& network) {
    auto open = FindWindow<Role>(*this, WindowList::Floating, identity,
                                 [&](Role& w) { return ShowsUser(w, network, user); });
    // Tests whether something was found, not the index itself, so a window at index 0 counts.
    if (!open) return nullptr;
    BringToFront(WindowList::Floating, *open);
    return At(WindowList::Floating, *open).template As<Role>();
}

void CPanelManager::ShowHotlistWnd() {
    if (g_appClosing) return;
    if (CDockWnd* open = FindPanel("HotlistWnd")) {
        open->BringToFront();
        return;
    }
    MakeDocked<ISimpleWndRole>("HotlistWnd", WindowMakers().hotlistWnd,
                               [](ISimpleWndRole& w) { return w.CreateWnd(); });
}

void CPanelManager::CloseHotlistWnd() {
    if (g_appClosing) return;
    CDockWnd* hotlist = FindPanel("HotlistWnd");
    if (!hotlist) return;
    // Out of the list at once, so the layout and the bar no longer count it.
    Prune(m_docked, hotlist);
    // The pointer is not used after this, since closing may destroy the widget. If closing leads
    // to RemovePanel, Prune finds no entry for it, which does no harm.
    hotlist->close();
    ShowTopPanel();
}

// Asks before chat is first opened. The answer is not returned here: OnMessageBoxResult gets it
// and carries on for button 1. Escape is given answer 2, so it does not accept the warning.
void CPanelManager::ShowChatWarning() {
    std::string text;
    for (int slot = kChatWarningFirstText; slot < kChatWarningFirstText + 5; ++slot) {
        // A blank line goes between paragraphs, and none at the start while the text is still
        // empty.
        if (!text.empty()) text += "\r\n\r\n";
        text += LangText(slot);
    }
    ShowMessageBox(Widget(), kChatWarningBox, 0x8211, LangText(kChatWarningTitle), text, 270, 0, 1,
                   2, LangText(kChatWarningContinue), LangText(kChatWarningCancel), nullptr);
}

// Until the warning is accepted this only shows the box; OnMessageBoxResult sets the flag and
// calls it again. After that it prefers the most recently activated channel list or channel, and
// opens the list of the peer network when neither is found.
void CPanelManager::ShowChannelsWnd() {
    if (g_appClosing) return;
    if (!m_chatWarningAccepted) {
        ShowChatWarning();
        return;
    }
    if (auto latest = LatestActivated(*this, WindowList::Docked, {"ChannelListWnd", "ChannelWnd"},
                                      kActivationScan)) {
        BringToFront(WindowList::Docked, *latest);
        return;
    }
    ShowChannelListWnd(kPeerNetworkName);
}

// Returns to the latest search window if there is one. Use NewSearchWnd for a further window
// beside those already open.
void CPanelManager::ShowSearchWnd() {
    if (g_appClosing) return;
    if (auto latest = LatestActivated(*this, WindowList::Docked, {"SearchWnd"}, kActivationScan)) {
        BringToFront(WindowList::Docked, *latest);
        return;
    }
    NewSearchWnd(nullptr);
}

// Keeps one list window for each network, compared through SameNetwork. An open one is both raised
// and refreshed.
void CPanelManager::ShowChannelListWnd(const std::string& network) {
    if (g_appClosing) return;
    auto open = FindWindow<IChannelListWndRole>(
        *this, WindowList::Docked, "ChannelListWnd",
        [&](IChannelListWndRole& w) { return SameNetwork(network, w.NetworkName()); });
    if (open) {
        BringToFront(WindowList::Docked, *open);
        if (auto* list = At(WindowList::Docked, *open).As<IChannelListWndRole>())
            list->RefreshList();
        return;
    }
    MakeDocked<IChannelListWndRole>("ChannelListWnd", WindowMakers().channelListWnd,
                                    [&](IChannelListWndRole& w) { return w.CreateWnd(network); });
}

bool CPanelManager::OpenChannelWnd(std::optional<std::string_view> hostAddress,
                                   const std::string& network, const std::string& channel) {
    // The empty identity keeps SayNotInThisVersion silent when there is no channel maker, so the
    // caller sees only false. Open channels are not searched here: each call tries to make another
    // window.
    return MakeDocked<IChannelWndRole>({}, WindowMakers().channelWnd, [&](IChannelWndRole& w) {
        return w.CreateWnd(hostAddress, network, channel);
    });
}

// Makes another window even when searches are open. The template may be null, as it is when
// ShowSearchWnd finds no window to bring up.
void CPanelManager::NewSearchWnd(ISearchWndRole* templateWnd) {
    // Also while closing.
    MakeDocked<ISearchWndRole>("SearchWnd", WindowMakers().searchWnd,
                               [&](ISearchWndRole& w) { return w.CreateFrom(templateWnd); });
}

void CPanelManager::NewSearchWndForHash(const ContentHash& hash, const std::string& fileName,
                                        uint32_t fileSize) {
    if (g_appClosing) return;
    // A hash of nothing but zero bytes is treated as no hash, and no window is opened for it.
    if (std::all_of(std::begin(hash.bytes), std::end(hash.bytes), [](uint8_t b) { return b == 0; }))
        return;
    MakeDocked<ISearchWndRole>("SearchWnd", WindowMakers().searchWnd, [&](ISearchWndRole& w) {
        // Casts from the role back to the panel it came from. The reference form would throw
        // instead of giving null, but MakeDocked got this role from a CDockWnd. The panel has to
        // be created before the search is given to it, and false makes MakeDocked delete it.
        if (!dynamic_cast<CDockWnd&>(w).CreatePanel("", mainwnd::SmallIconAt(mainwnd::kIconSearch)))
            return false;
        w.SearchForFile(fileName, hash, fileSize);
        return true;
    });
}

// Follows the same steps as the search by hash, but with a name alone.
void CPanelManager::NewSearchWndForName(const std::string& fileName) {
    if (g_appClosing) return;
    MakeDocked<ISearchWndRole>("SearchWnd", WindowMakers().searchWnd, [&](ISearchWndRole& w) {
        if (!dynamic_cast<CDockWnd&>(w).CreatePanel("", mainwnd::SmallIconAt(mainwnd::kIconSearch)))
            return false;
        w.SearchForName(fileName);
        return true;
    });
}

void CPanelManager::ShowWhoisWnd(const std::string& user, const std::string& network,
                                 uint16_t value) {
    if (g_appClosing) return;
    // An open window is only refreshed; the value passed in this call is used for a new window
    // alone.
    if (auto* open = BringUpUserWindow<IWhoisWndRole>("WhoisWnd", user, network)) {
        open->Refresh();
        return;
    }
    MakeFloatingThenStart<IWhoisWndRole>(
        "WhoisWnd", WindowMakers().whoisWnd,
        [&](IWhoisWndRole& w) { return w.Open(user, value, network); },
        [](IWhoisWndRole& w) { w.Refresh(); });
}

void CPanelManager::ShowBrowseWnd(const std::string& user, const std::string& network,
                                  uint16_t value) {
    if (g_appClosing) return;
    // Asking again for the same user starts the browse again in the open window, and value is not
    // used.
    if (auto* open = BringUpUserWindow<IBrowseWndRole>("BrowseWnd", user, network)) {
        open->StartBrowse();
        return;
    }
    MakeFloatingThenStart<IBrowseWndRole>(
        "BrowseWnd", WindowMakers().browseWnd,
        [&](IBrowseWndRole& w) { return w.Create(user, network, value); },
        [](IBrowseWndRole& w) { w.StartBrowse(); });
}

// Both lookups go through IUserWndRole, the interface shared by the two kinds of window, while a
// new window is filled through the narrower ISendMessageWndRole.
void CPanelManager::ShowSendMessageWnd(const std::string& user, const std::string& network) {
    if (g_appClosing) return;
    // A private chat with the user counts as the message window.
    if (BringUpUserWindow<IUserWndRole>("SendMessageWnd", user, network) ||
        BringUpUserWindow<IUserWndRole>("PrivateChatWnd", user, network))
        return;
    MakeFloating<ISendMessageWndRole>(
        "SendMessageWnd", WindowMakers().sendMessageWnd,
        [&](ISendMessageWndRole& w) { return w.Open(user, network); });
}

void CPanelManager::ShowJoinFailed(const std::string& network, const std::string& channel,
                                   const std::string& reason) {
    if (g_appClosing) return;
    // Rotates through a fixed range of ids, because ShowMessageBox does not open a second box for
    // an id already on screen. If kJoinFailedBoxes were 3, successive failures would use offsets
    // 0, 1, 2 and then 0 again.
    const uint32_t boxId = kJoinFailedBox + m_joinFailures++ % kJoinFailedBoxes;
    // The names are cut before ShownText, so the limit applies to their bytes as received.
    const std::string text = "Could not join " + ShownText(CutText(channel, kMaxShownChannel)) +
                             " on " + ShownText(CutText(network, kMaxShownChannel)) + ":\r\n\r\n" +
                             ShownText(reason);
    ShowMessageBox(Widget(), boxId, 0, "Tulgo", text, 235, 1, 1, 1, LangText(kTextPanelOk), nullptr,
                   nullptr);
}

void CPanelManager::ShowPrivateChatWnd(const std::string& user, const std::string& network) {
    // The closing test comes first, so no window is raised during shutdown; a window found and
    // raised ends the call.
    if (g_appClosing || BringUpUserWindow<IPrivateChatWndRole>("PrivateChatWnd", user, network))
        return;
    MakeFloating<IPrivateChatWndRole>(
        "PrivateChatWnd", WindowMakers().privateChatWnd,
        [&](IPrivateChatWndRole& w) { return w.Open(user, network); });
}

void CPanelManager::ShowIncomingMessageWnd(const std::string& user, const std::string& network) {
    if (g_appClosing ||
        BringUpUserWindow<IIncomingMessageWndRole>("IncomingMessageWnd", user, network))
        return;
    MakeFloating<IIncomingMessageWndRole>(
        "IncomingMessageWnd", WindowMakers().incomingMessageWnd,
        [&](IIncomingMessageWndRole& w) { return w.Open(user, network); });
}

// For windows that exist once and need no arguments. True means the window is open, whether raised
// or newly made. It does not test g_appClosing; callers that need that do it first.
bool CPanelManager::ShowSimpleWindow(std::string_view identity,
                                     const CWindowMakers::FloatMaker& make) {
    if (CFloatWnd* open = FindFloating(identity)) {
        open->BringToFront();
        return true;
    }
    return MakeFloating<ISimpleWndRole>(identity, make,
                                        [](ISimpleWndRole& w) { return w.CreateWnd(); });
}

void CPanelManager::ShowIgnoreWnd() {
    if (g_appClosing) return;
    ShowSimpleWindow("IgnoreWnd", WindowMakers().ignoreWnd);
}

bool CPanelManager::ShowSettings(const std::optional<std::string>& page) {
    if (g_appClosing) return false;
    if (CFloatWnd* open = FindFloating("Settings")) {
        // Without a page an open window stays on the page it shows. A new window is given the
        // optional as it is.
        if (auto* settings = As<ISettingsWndRole>(open); settings && page)
            settings->SelectPage(*page);
        open->BringToFront();
        return true;
    }
    return MakeFloating<ISettingsWndRole>("Settings", WindowMakers().settingsWnd,
                                          [&](ISettingsWndRole& w) { return w.Create(page); });
}

// Keeps one window for each server, matched by the exact server name.
void CPanelManager::ShowServerMessagesWnd(const std::string& server) {
    if (g_appClosing) return;
    auto open = FindWindow<IServerMessagesWndRole>(
        *this, WindowList::Floating, "OpenNapServerMessages",
        [&](IServerMessagesWndRole& w) { return w.ServerName() == server; });
    if (open) {
        BringToFront(WindowList::Floating, *open);
        return;
    }
    MakeFloating<IServerMessagesWndRole>(
        "OpenNapServerMessages", WindowMakers().openNapMessagesWnd,
        [&](IServerMessagesWndRole& w) { return w.Create(server); });
}

void CPanelManager::ShowAutoResponderWnd() {
    ShowSimpleWindow("AutoResponder", WindowMakers().autoResponderWnd);
}

void CPanelManager::OnAbout() {
    ShowSimpleWindow("About", WindowMakers().aboutWnd);
}

// ---- network menu ----------------------------------------------------------------------

CMenuModel CPanelManager::RebuildNetworkMenu() {
    // The peer network comes first and is there even without a network manager. The position of a
    // name fixes its command id, which OnChannelMenuCommand later turns back into the name.
    CMenuModel menu;
    menu.Append(kFirstNetworkCommand, kPeerNetworkName);
    if (!services().networkManager) return menu;
    uint32_t id = kFirstNetworkCommand + 1;
    for (const std::string& name : services().networkManager->ListConnectedNetworks(true)) {
        // Caps the connected networks, not counting the peer network. If the first id were 100 and
        // the limit 10, networks would get 101 to 110 and the loop would stop at 111.
        if (id > kFirstNetworkCommand + kMaxMenuNetworks) break;
        menu.Append(id++, name);
    }
    return menu;
}

// Needs the menu that was shown, not a rebuilt one: the connected networks may have changed while
// it was open, and the same id could then stand for another name.
void CPanelManager::OnChannelMenuCommand(uint32_t id, const CMenuModel& menu) {
    if (id < kFirstNetworkCommand || id > kLastNetworkCommand) return;
    const int at = menu.IndexOf(id);
    // Also guards the cast below, where a negative index would become a huge size_t.
    if (at < 0) return;
    ShowChannelListWnd(menu.At(static_cast<size_t>(at)).text);
}

// ---- message boxes ---------------------------------------------------------------------

bool CPanelManager::CanMake(bool hasMaker, std::string_view identity, WindowList list) {
    // A missing maker is explained to the user, while a full list refuses without a message. The
    // maker is tested first, so the explanation does not depend on room in the list asked for.
    if (!hasMaker) {
        SayNotInThisVersion(identity);
        return false;
    }
    return RoomFor(list);
}

void CPanelManager::SayNotInThisVersion(std::string_view identity) {
    if (identity.empty() || g_appClosing) return;
    const auto* kind = std::find_if(std::begin(kWindowKinds), std::end(kWindowKinds),
                                    [&](const auto& k) { return k.first == identity; });
    // Gives each kind its own box, so messages about different windows can be open together.
    // TransferWnd, at index 2, adds 2; an identity not in the table gets the end position, 21, so
    // all of those share one box.
    const uint32_t boxId =
        kNotInThisVersionBox + static_cast<uint32_t>(kind - std::begin(kWindowKinds));
    const std::string name = kind != std::end(kWindowKinds) ? kind->second : "This window";
    ShowMessageBox(Widget(), boxId, 0, "Tulgo",
                   name + " is not part of this version of Tulgo yet; a later version adds it.",
                   235, 1, 1, 1, LangText(kTextPanelOk), nullptr, nullptr);
}

// Opens a box or raises the one with the same id. The return value is not the user's answer: 1
// means the box was already open, and 0 covers a new box as well as closing, a full list and a
// failed Create.
int CPanelManager::ShowMessageBox(QWidget* owner, uint32_t boxId, uint32_t flags,
                                  const std::string& title, const std::string& text, int width,
                                  int defaultButton, int focusButton, int escapeAnswer,
                                  const char* caption1, const char* caption2,
                                  const char* caption3) {
    if (g_appClosing) return 0;
    for (CFloatWnd* window : FloatWnds()) {
        auto* box = dynamic_cast<CMessageBoxWnd*>(window);
        // The id alone decides. An open box keeps its title and text, so messages that must appear
        // side by side need different ids.
        if (!box || box->BoxId() != boxId) continue;
        box->BringToFront();
        box->CentreOn(owner ? owner : Widget());
        return 1;
    }
    // Boxes are constructed here and not by a maker, so only the room is checked.
    if (!RoomFor(WindowList::Floating)) return 0;
    auto* box = new CMessageBoxWnd();
    if (!box->Create(owner, boxId, flags, title, text, width, defaultButton, focusButton,
                     escapeAnswer, caption1, caption2, caption3)) {
        delete box;
        return 0;
    }
    AddFloating(box);
    return 0;
}

// Returns 1 when the answer was acted on and 0 when it was not meant for this class or did not
// accept the warning.
int CPanelManager::OnMessageBoxResult(uint32_t boxId, int button) {
    if (boxId != kChatWarningBox || button != 1) return 0;
    // Must be set before the call below, or ShowChannelsWnd would put up the warning again.
    m_chatWarningAccepted = true;
    ShowChannelsWnd();
    return 1;
}

// ---- by name ---------------------------------------------------------------------------

ItemResult CPanelManager::OpenNamedWindow(std::string_view name, std::string_view argument) {
    // E_FAIL stands for closing or a window that could not be made, E_NOTIMPL at the end for a
    // name not handled here.
    if (g_appClosing) return E_FAIL;
    if (name == "LibraryAddFolder") {
        // The folder picker and the add-folder window share this identity, so one of them at most
        // is open. Raising it ignores the argument.
        if (CFloatWnd* open = FindFloating("LibraryAddFolder")) {
            open->BringToFront();
            return S_OK;
        }
        // The test below is on length: an empty argument or "D" goes to the picker, while "D:"
        // with its two characters goes to the add-folder window.
        const std::string arg(argument);
        // A folder named by the argument gets a name proposed; without one the picker opens.
        const bool created = argument.size() < 2
                                 ? MakeFloating<ILibraryPickFolderWndRole>(
                                       "LibraryAddFolder", WindowMakers().libraryPickFolderWnd,
                                       [&](ILibraryPickFolderWndRole& w) { return w.Create(arg); })
                                 : MakeFloating<ILibraryAddFolderWndRole>(
                                       "LibraryAddFolder", WindowMakers().libraryAddFolderWnd,
                                       [&](ILibraryAddFolderWndRole& w) { return w.Create(arg); });
        return created ? S_OK : E_FAIL;
    }
    if (name == "LibraryAddFolderPostNotify") {
        const char* ok = LangText(kTextPanelOk);
        ShowMessageBox(Widget(), kLibraryReminderBox, 0x8001, LangText(kLibraryReminderTitle),
                       LangText(kLibraryReminderText), 235, 1, 1, 1, ok, nullptr, nullptr);
        // Success here means only that the name was handled; the result of ShowMessageBox is not
        // passed on.
        return S_OK;
    }
    if (name == "DeleteFiles")
        return ShowSimpleWindow(name, WindowMakers().deleteFilesWnd) ? S_OK : E_FAIL;
    if (name == "LibEmpty")
        return ShowSimpleWindow(name, WindowMakers().libEmptyWnd) ? S_OK : E_FAIL;
    if (name == "LibraryScanFiles")
        return ShowSimpleWindow(name, WindowMakers().libraryScanWnd) ? S_OK : E_FAIL;
    if (name == "Settings") {
        std::optional<std::string> page;
        // An empty argument stays an absent page, so ShowSettings does not switch the page of an
        // open window.
        if (!argument.empty()) page = std::string(argument);
        return ShowSettings(page) ? S_OK : E_FAIL;
    }
    return E_NOTIMPL;
}

// ---- services --------------------------------------------------------------------------

void CPanelManager::BroadcastColorsChanged() {
    // Both loops run over copies from Live, so a window that changes the lists while reloading
    // does not break the iteration.
    for (CFloatWnd* window : FloatWnds()) window->ReloadColors();
    for (CDockWnd* panel : DockedPanels()) panel->ReloadColors();
    CColorListener::NotifyAll();
}

bool CPanelManager::IsTransferWndDocked() const {
    if (g_appClosing) return false;
    CDockWnd* transfers = FindPanel("TransferWnd");
    // A transfer window that is not open counts as docked; only an open one outside the main
    // window gives false.
    return !transfers || transfers->IsDocked();
}
