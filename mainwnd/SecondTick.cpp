/*
 * Drives the services' periodic work from one tick, skipping a service that is null. Apart from
 * the delayed start, nothing runs until the window has started. g_appClosing is tested again
 * between steps because a step may begin the shutdown, after which the rest must not run. Ticks
 * that get to the end advance a counter leading to one library check.
 */
#include "mainwnd/SecondTick.h"

#include "chat/UserListsService.h"
#include "core/AppCore.h"
#include "core/Globals.h"
#include "core/ItemInterfaces.h"
#include "core/ItemPtr.h"
#include "core/PropertyIds.h"
#include "core/SettingsStore.h"
#include "mainwnd/MasterRules.h"
#include "net/IncomingConnections.h"
#include "net/NetworkManager.h"
#include "net/SocketManager.h"
#include "opennap/OpenNapControl.h"
#include "peernet/PeerNetControl.h"
#include "platform/Clock.h"
#include "transfers/TransferServices.h"

void CSecondTick::OnSecondTick() {
    // A "-m" start connects about a minute later, whatever "ZOLP_AutoConnect" says.
    if (g_startTick != 0 && g_startMinimised && platform::NowMs() - g_startTick > kDelayedStartMs) {
        // Clearing the start tick keeps this branch from running again.
        g_startTick = 0;
        g_startMinimised = false;
        if (IPeerNetControl* peer = services().peerNet) peer->Start();
        return;
    }
    if (!m_window.IsStarted()) return;

    if (IBandwidthMonitor* monitor = services().bandwidthMonitor) monitor->ClearAhead();
    if (g_appClosing) return;

    ITransferManager* transfers = services().transferManager;
    if (transfers) transfers->Tick();
    if (g_appClosing) return;

    IUserLists* lists = services().userLists;
    const bool unread = lists && lists->HasUnreadMessages();
    // The old state counts too: the first tick after the last message was read still runs this and
    // puts icon 0 back.
    if (unread || m_unread) {
        m_unread = unread;
        m_window.InvalidateHotlistButton();
        if (m_window.HasTrayIcon())
            m_window.SetTrayIcon(unread ? (m_wallClock() % 2 == 0 ? 1 : 2) : 0);
    }

    TitleTexts texts = FormatTitleTexts(transfers ? transfers->Counts() : TransferCounts{});
    // The tip is set before the network status texts are appended, so they reach the title only.
    m_window.SetTrayTip(texts.tip);
    if (IPeerNetControl* peer = services().peerNet) texts.title += peer->GetStatusBarText();
    if (IOpenNapControl* openNap = services().openNap) texts.title += openNap->GetStatusBarText();
    m_window.SetTitle(texts.title);

    if (IIncomingFolder* folder = services().incomingFolder) folder->Tick();
    if (g_appClosing) return;

    m_window.TickDockedPanels();
    if (g_appClosing) return;

    if (lists) lists->ExpireRecentSenders();
    if (services().socketManager) services().socketManager->CheckTimeouts();
    if (IPeerDatagramSocket* datagrams = services().peerDatagramSocket) datagrams->ExpireQueued();
    if (services().networkManager) services().networkManager->OnTick();
    if (g_appClosing) return;

    if (services().incomingConnections) services().incomingConnections->CheckTimeouts();
    if (services().settings) services().settings->Tick();

    // Eight ticks raise the counter from 0 to 8, and the next one to get here goes on to the
    // check. Ticks cut short above do not count.
    if (m_counter < kLibraryCheckTick) {
        ++m_counter;
        return;
    }
    if (m_counter != kLibraryCheckTick) return;
    // Being past kLibraryCheckTick, 11 fails both tests above on later ticks. It is set before the
    // check, which may destroy the window.
    m_counter = 11;  // once per run
    CheckLibrary();
}

void CSecondTick::CheckLibrary() {
    if (!m_libraryExpected) return;
    ItemPtr<IChildLookup> lookup = QueryPtr<IChildLookup>(GetRootItem());
    ItemPtr<IObject> library;
    if (!lookup || lookup->FindChild("Library", library.Out()) < 0 || !library) {
        // The program cannot run without its library.
        m_window.DestroyWindow();
        return;
    }
    // Starting from 1 means an unreadable count does not open the panel; only a reported 0 does.
    uint32_t count = 1;
    if (ItemPtr<IItemProperties> properties = QueryPtr<IItemProperties>(library.Get())) {
        uint32_t value = 1;
        if (properties->GetValue(PROP_LIB_COUNT, &value) >= 0) count = value;
    }
    if (count == 0) m_window.OpenLibraryPanel();
}
