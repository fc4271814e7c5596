/*
 * Routes network events to the windows that show them and passes window requests on to the host. A
 * typical delivery searches the docked or floating list by window identity and by names or search
 * id, turns the index found into a role interface and calls it. Channel joins also use the shared
 * list of pending joins: JoinChannel records a request, and the acknowledgement or the failure
 * takes it out again, which separates joins the program asked for from unexpected ones. Several
 * deliveries stop at once when the program is closing.
 */
#include "mainwnd/EventRouter.h"

#include "chat/UserListsService.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "mainwnd/roles/ChatWndRoles.h"
#include "mainwnd/roles/SearchWndRoles.h"
#include "mainwnd/roles/ServerMessagesWndRole.h"
#include "mainwnd/roles/TransferWndRole.h"
#include "mainwnd/roles/WindowRole.h"
#include "net/NetworkManager.h"
#include "opennap/OpenNapControl.h"
#include "transfers/TransferServices.h"

namespace {

// Without a user list service nobody counts as ignored, so messages still get through.
bool IsIgnored(std::string_view user, std::string_view network) {
    IUserLists* lists = services().userLists;
    return lists && lists->IsIgnored(user, network);
}

// The channel deliveries match a channel window by its exact network and channel names.
std::optional<size_t> FindChannel(const IWindowLists& lists, std::string_view network,
                                  std::string_view channel) {
    return FindWindow<IChannelWndRole>(
        lists, WindowList::Docked, "ChannelWnd", [&](IChannelWndRole& w) {
            return w.NetworkName() == network && w.ChannelName() == channel;
        });
}

// An index is a position in the docked list, so it has to be used before windows are added or
// removed. No index gives null, which lets callers search and test in one condition.
IChannelWndRole* ChannelAt(const IWindowLists& lists, std::optional<size_t> index) {
    return index ? lists.At(WindowList::Docked, *index).As<IChannelWndRole>() : nullptr;
}

template <class Role>
Role* RoleAt(const IWindowLists& lists, WindowList list, std::optional<size_t> index) {
    return index ? lists.At(list, *index).As<Role>() : nullptr;
}

// The search window that runs the search; null when none does.
ISearchWndRole* SearchWindow(const IWindowLists& lists, uint32_t searchId) {
    auto window =
        FindWindow<ISearchWndRole>(lists, WindowList::Docked, "SearchWnd",
                                   [&](ISearchWndRole& w) { return w.SearchId() == searchId; });
    return RoleAt<ISearchWndRole>(lists, WindowList::Docked, window);
}

}  // namespace

// Search id 0 means no search and is refused before the lookup. A matching window gets ownership
// of the result; the transfer manager is offered it only when no window runs that search.
void CEventRouter::DeliverSearchResult(uint32_t searchId, std::unique_ptr<SearchResult> result) {
    if (!result || searchId == 0) return;
    if (ISearchWndRole* search = SearchWindow(m_host, searchId)) {
        search->AddResult(std::move(result));
        return;
    }
    if (ITransferManager* transfers = services().transferManager)
        transfers->OfferSearchResult(result, searchId);
    // Whatever nobody took is freed here.
}

// Unlike a result, a status is not offered to the transfer manager: without a search window it is
// dropped.
void CEventRouter::DeliverSearchStatus(uint32_t searchId, const SearchStatus& status) {
    if (searchId == 0) return;
    if (ISearchWndRole* search = SearchWindow(m_host, searchId)) search->SetSearchStatus(status);
}

// The entry is moved only into a window that shows this user on this network. Otherwise it is
// still owned here and is freed on return.
void CEventRouter::DeliverBrowseResult(const UserRef& from, std::unique_ptr<BrowseEntry> entry) {
    auto window = FindWindow<IBrowseWndRole>(
        m_host, WindowList::Floating, "BrowseWnd",
        [&](IBrowseWndRole& w) { return ShowsUser(w, from.network, from.user); });
    if (auto* browse = RoleAt<IBrowseWndRole>(m_host, WindowList::Floating, window))
        browse->AddEntry(std::move(entry));
}

// Picks one of three outcomes, in this order: an ignored sender is told so, an open private chat
// shows the line, and anything else is stored. The ignore test has to come first, or an open chat
// would still show the text. All three lead to an acknowledgement carrying the matching answer,
// while a message that arrives during closing gets none.
void CEventRouter::Deliver(const ReceivedMessage& m) {
    if (g_appClosing) return;
    // This is only a view, so the text behind it must stay alive until the acknowledgement at the
    // end has been sent.
    std::string_view answer;
    if (IsIgnored(m.user, m.network)) {
        answer = LangText(kTextIgnoringYou);
    } else if (auto* chat = RoleAt<IPrivateChatWndRole>(
                   m_host, WindowList::Floating,
                   FindWindow<IPrivateChatWndRole>(
                       m_host, WindowList::Floating, "PrivateChatWnd",
                       [&](IPrivateChatWndRole& w) { return ShowsUser(w, m.network, m.user); }))) {
        chat->AddRemoteLine(m.text);
        answer = kSentText;
    } else {
        answer = StorePrivateMessage(services().userLists, m.text, m.user, m.network);
    }
    if (services().networkManager)
        services().networkManager->AcknowledgeMessage(m.network, m.user, m.messageId, answer);
}

void CEventRouter::Deliver(const SendMessageResult& m) {
    if (g_appClosing) return;
    // The answer belongs to a send-message window whose message is on its way, else to the
    // private chat with the user.
    auto window = FindWindow<ISendMessageWndRole>(
        m_host, WindowList::Floating, "SendMessageWnd",
        [&](ISendMessageWndRole& w) { return ShowsUser(w, m.network, m.user); });
    auto* send = RoleAt<ISendMessageWndRole>(m_host, WindowList::Floating, window);
    // The sending test keeps an idle send-message window from swallowing the answer to a line
    // typed in the private chat with the same user.
    if (send && send->IsSending()) {
        send->OnSendResult(m.reply);
        return;
    }
    if (auto* chat = RoleAt<IPrivateChatWndRole>(
            m_host, WindowList::Floating,
            FindWindow<IPrivateChatWndRole>(
                m_host, WindowList::Floating, "PrivateChatWnd",
                [&](IPrivateChatWndRole& w) { return ShowsUser(w, m.network, m.user); })))
        chat->OnSendResult(m.reply);
}

void CEventRouter::Deliver(const WhoisReport& m) {
    auto window = FindWindow<IWhoisWndRole>(
        m_host, WindowList::Floating, "WhoisWnd",
        [&](IWhoisWndRole& w) { return ShowsUser(w, m.network, m.user); });
    if (auto* whois = RoleAt<IWhoisWndRole>(m_host, WindowList::Floating, window))
        whois->SetResult(m.online, m.report);
}

bool CEventRouter::IsUserInAnyChannel(const UserRef& u) {
    return FindWindow<IChannelWndRole>(
               m_host, WindowList::Docked, "ChannelWnd",
               [&](IChannelWndRole& w) { return w.HasUser(u.user, u.network); })
        .has_value();
}

void CEventRouter::ShowChannelListWnd(const NetworkRef& n) {
    m_host.ShowChannelListWnd(std::string(n.network));
}

void CEventRouter::ShowWhoisWnd(const UserRef& u, uint16_t connectionClass) {
    m_host.ShowWhoisWnd(std::string(u.user), std::string(u.network), connectionClass);
}

void CEventRouter::ShowSendMessageWnd(const UserRef& u) {
    m_host.ShowSendMessageWnd(std::string(u.user), std::string(u.network));
}

// Goes through the whole docked list, since several list windows may show the same network; with
// two of them the row reaches both and the result is 2. A result of 0 tells the caller that no
// window wants the list.
size_t CEventRouter::Deliver(const ChannelListRow& m) {
    size_t reached = 0;
    const size_t count = m_host.Count(WindowList::Docked);
    for (size_t i = 0; i < count; ++i) {
        const ListedWindow w = m_host.At(WindowList::Docked, i);
        if (w.identity != "ChannelListWnd") continue;
        auto* list = w.As<IChannelListWndRole>();
        if (!list || !SameNetwork(m.network, list->NetworkName())) continue;
        ++reached;
        // A missing topic marks the end of the list, whereas an empty topic still belongs to an
        // ordinary channel row.
        if (m.topic) {
            list->AddChannel(m.channel, m.userCount, m.userLimit, *m.topic);
        } else {
            m_host.InvalidateStatusStrip(WindowList::Docked, i);
            list->SetListComplete(true);
        }
    }
    return reached;
}

// Tries three receivers in a fixed order: a parted window of this channel, a window redirected to
// it, and last a pending join, for which a new window is opened. Looking for existing windows
// first avoids a second window for the same channel.
void CEventRouter::OnChannelJoined(const ChannelRef& joined,
                                   std::optional<std::string_view> hostAddress) {
    const std::string_view network = joined.network;
    const std::string_view channel = joined.channel;
    // No window waits for a nameless channel; a window not redirected has an empty host name.
    if (channel.empty()) return;
    const auto ofNetwork = [&](IChannelWndRole& w) {
        return SameNetwork(network, w.NetworkName());
    };
    // The parted test matters: a window that is still in the channel must not be told that it
    // joined again.
    auto revived = FindWindow<IChannelWndRole>(
        m_host, WindowList::Docked, "ChannelWnd", [&](IChannelWndRole& w) {
            return ofNetwork(w) && w.ChannelName() == channel && w.IsParted();
        });
    if (IChannelWndRole* w = ChannelAt(m_host, revived)) {
        w->OnJoined();
        return;
    }
    auto waiting = FindWindow<IChannelWndRole>(
        m_host, WindowList::Docked, "ChannelWnd",
        [&](IChannelWndRole& w) { return ofNetwork(w) && w.HostChannelName() == channel; });
    if (IChannelWndRole* w = ChannelAt(m_host, waiting)) {
        w->OnHostConnected();
        return;
    }
    // An acknowledgement nobody asked for opens no window.
    if (!m_pending.Take(network, channel)) return;
    m_host.OpenChannelWnd(hostAddress, std::string(network), std::string(channel));
}

// Without a channel name the network alone decides the match, and still just one window is told.
// The removed flag separates being put out of the channel from leaving it.
void CEventRouter::OnChannelParted(const ChannelParted& m) {
    if (g_appClosing) return;
    auto window = FindWindow<IChannelWndRole>(
        m_host, WindowList::Docked, "ChannelWnd", [&](IChannelWndRole& w) {
            return w.NetworkName() == m.network && (!m.channel || w.ChannelName() == *m.channel);
        });
    IChannelWndRole* w = ChannelAt(m_host, window);
    if (!w) return;
    if (m.removed) {
        w->OnRemoved();
    } else {
        w->OnParted();
    }
}

// The pending join is checked before the parted window here, the reverse of OnChannelJoined. A
// parted window therefore hears of a failure only if a join was requested through JoinChannel. The
// empty name is refused because it would match a window that has no redirect.
void CEventRouter::OnChannelJoinFailed(const ChannelJoinFailed& f) {
    if (g_appClosing || f.channel.empty()) return;
    const auto ofNetwork = [&](IChannelWndRole& w) {
        return SameNetwork(f.network, w.NetworkName());
    };
    // A window redirected there stays in its channel and says why it did not follow.
    auto waiting = FindWindow<IChannelWndRole>(
        m_host, WindowList::Docked, "ChannelWnd",
        [&](IChannelWndRole& w) { return ofNetwork(w) && w.HostChannelName() == f.channel; });
    if (IChannelWndRole* w = ChannelAt(m_host, waiting)) {
        w->OnJoinFailed(f.channel, f.reason);
        return;
    }
    // Only a join the main window sent is answered; a parted window joining again says it.
    if (!m_pending.Take(f.network, f.channel)) return;
    auto parted = FindWindow<IChannelWndRole>(
        m_host, WindowList::Docked, "ChannelWnd", [&](IChannelWndRole& w) {
            return ofNetwork(w) && w.ChannelName() == f.channel && w.IsParted();
        });
    if (IChannelWndRole* w = ChannelAt(m_host, parted)) {
        w->OnJoinFailed(f.channel, f.reason);
        return;
    }
    m_host.ShowJoinFailed(std::string(f.network), std::string(f.channel), std::string(f.reason));
}

// The entry is dropped when no window shows the channel; nothing is kept for a window opened
// later.
void CEventRouter::OnChannelUserEntry(const ChannelUser& u, const ChannelUserEntry& entry) {
    if (IChannelWndRole* w = ChannelAt(m_host, FindChannel(m_host, u.network, u.channel)))
        w->AddUser(u.user, entry);
}

void CEventRouter::OnChannelUserParted(const ChannelUser& u, const ChannelUserPart& part) {
    if (IChannelWndRole* w = ChannelAt(m_host, FindChannel(m_host, u.network, u.channel)))
        w->RemoveUser(u.user, part);
}

// The ignore list applies to what users say, here and in channel actions. Topics, renames, notices
// and redirects are delivered without that test.
void CEventRouter::Deliver(const ChannelMessage& m) {
    if (IsIgnored(m.user, m.network)) return;
    if (IChannelWndRole* w = ChannelAt(m_host, FindChannel(m_host, m.network, m.channel)))
        w->AddMessageLine(m.user, m.text, m.bracketFlag);
}

void CEventRouter::Deliver(const ChannelAction& m) {
    if (IsIgnored(m.user, m.network)) return;
    if (IChannelWndRole* w = ChannelAt(m_host, FindChannel(m_host, m.network, m.channel)))
        w->AddActionLine(m.text, m.user);
}

void CEventRouter::Deliver(const ChannelTopic& m) {
    if (IChannelWndRole* w = ChannelAt(m_host, FindChannel(m_host, m.network, m.channel)))
        w->SetTopic(m.topic);
}

// The lookup uses the old name, so the window must still carry it when this arrives; later events
// are found under the new name only once the window reports it.
void CEventRouter::Deliver(const ChannelRename& m) {
    if (IChannelWndRole* w = ChannelAt(m_host, FindChannel(m_host, m.network, m.channel)))
        w->OnRenamed(m.newName);
}

void CEventRouter::Deliver(const ChannelLine& m) {
    if (IChannelWndRole* w = ChannelAt(m_host, FindChannel(m_host, m.network, m.channel)))
        w->AddNoticeText(m.text);
}

// The window is found by the channel it is in now. The acknowledgement for the new channel is
// matched in OnChannelJoined through the window's host channel name.
void CEventRouter::Deliver(const ChannelRedirect& m) {
    if (IChannelWndRole* w = ChannelAt(m_host, FindChannel(m_host, m.network, m.channel)))
        w->OnRedirect(m.newChannel);
}

// Brings an open window of the channel forward instead of joining twice; a request goes out only
// when there is no such window or it has parted.
void CEventRouter::JoinChannel(const ChannelRef& joining) {
    const std::string_view network = joining.network;
    const std::string_view channel = joining.channel;
    // Names longer than the pending list can hold are dropped here without a message; a name of
    // exactly the maximum length passes.
    if (network.size() > CPendingJoins::kMaxNetwork || channel.size() > CPendingJoins::kMaxChannel)
        return;
    const size_t count = m_host.Count(WindowList::Docked);
    for (size_t i = 0; i < count; ++i) {
        const ListedWindow w = m_host.At(WindowList::Docked, i);
        if (w.identity != "ChannelWnd") continue;
        auto* window = w.As<IChannelWndRole>();
        if (!window || !SameNetwork(network, window->NetworkName()) ||
            window->ChannelName() != channel)
            continue;
        // A parted window ends the search: the channel is joined again.
        if (window->IsParted()) break;
        m_host.BringToFront(WindowList::Docked, i);
        return;
    }
    // The join is recorded before the request is sent, so that even an immediate acknowledgement
    // finds it. When the list does not accept the entry, no request is sent.
    if (!m_pending.Add(network, channel)) return;
    if (services().networkManager) services().networkManager->JoinChannel(network, channel, {});
}

// A parted window counts as well, and no join is sent. False tells the caller that there is no
// window to show.
bool CEventRouter::ActivateChannelWnd(const ChannelRef& c) {
    auto window = FindWindow<IChannelWndRole>(
        m_host, WindowList::Docked, "ChannelWnd", [&](IChannelWndRole& w) {
            return SameNetwork(c.network, w.NetworkName()) && w.ChannelName() == c.channel;
        });
    if (!window) return false;
    m_host.BringToFront(WindowList::Docked, *window);
    return true;
}

// The count is read once per list, so redrawing must not add or remove windows.
void CEventRouter::RedrawSearchAndBrowseWnds() {
    for (WindowList list : {WindowList::Docked, WindowList::Floating}) {
        const size_t count = m_host.Count(list);
        for (size_t i = 0; i < count; ++i) {
            const ListedWindow w = m_host.At(list, i);
            if (w.identity == "SearchWnd") {
                if (auto* search = w.As<ISearchWndRole>()) search->RedrawResults();
            } else if (w.identity == "BrowseWnd") {
                if (auto* browse = w.As<IBrowseWndRole>()) browse->RedrawList();
            }
        }
    }
}

// Search and browse windows are redrawn first, and this happens even when no transfer window is
// open.
void CEventRouter::RefreshTransferWnd(bool showActiveDownloads, bool showActiveUploads) {
    if (g_appClosing) return;
    RedrawSearchAndBrowseWnds();
    auto window = FindWindow<ITransferWndRole>(m_host, WindowList::Docked, "TransferWnd",
                                               [](ITransferWndRole&) { return true; });
    if (auto* transfers = RoleAt<ITransferWndRole>(m_host, WindowList::Docked, window))
        transfers->ReloadLists(showActiveDownloads, showActiveUploads);
}

void CEventRouter::RefreshServersWnd(int which) {
    if (g_appClosing) return;
    auto window = FindWindow<IServersWndRole>(m_host, WindowList::Docked, "ServersWnd",
                                              [](IServersWndRole&) { return true; });
    if (auto* servers = RoleAt<IServersWndRole>(m_host, WindowList::Docked, window))
        servers->RefreshPane(which);
}

// The status strip is addressed by list position, so this search needs no role interface.
void CEventRouter::RefreshServersStatus() {
    if (g_appClosing) return;
    if (auto window = FindWindow(m_host, WindowList::Docked, "ServersWnd"))
        m_host.InvalidateStatusStrip(WindowList::Docked, *window);
}

// The pane belongs to the servers window. Callers must expect null while closing or when that
// window is not open, and should not keep the pointer beyond the window's life.
COpenNapServersPane* CEventRouter::GetOpenNapServersPane() {
    if (g_appClosing) return nullptr;
    auto window = FindWindow<IServersWndRole>(m_host, WindowList::Docked, "ServersWnd",
                                              [](IServersWndRole&) { return true; });
    auto* servers = RoleAt<IServersWndRole>(m_host, WindowList::Docked, window);
    return servers ? servers->OpenNapServersPane() : nullptr;
}

// The loop does not stop at the first match, so every message window of that server gets the line.
// Server names are compared exactly.
void CEventRouter::Deliver(const ServerMessage& m) {
    if (g_appClosing) return;
    const size_t count = m_host.Count(WindowList::Floating);
    for (size_t i = 0; i < count; ++i) {
        const ListedWindow w = m_host.At(WindowList::Floating, i);
        if (w.identity != "OpenNapServerMessages") continue;
        auto* messages = w.As<IServerMessagesWndRole>();
        if (messages && messages->ServerName() == m.server) messages->AddServerLine(m.text);
    }
}

// Passed on without a closing test, so the host decides what to do with it.
void CEventRouter::PostFinishCommand(FinishAction action) {
    m_host.PostFinishCommand(action);
}
