/*
 * Installs the makers through which windows are opened, then publishes its own members in
 * services(). The destructor takes back just the service entries; the makers stay installed. The
 * members are still alive while it runs, so none of its entries is left pointing at a destroyed
 * one.
 */
#include "app/ClientWindows.h"

#include "chat/windows/AutoResponderWnd.h"
#include "chat/windows/ChannelListWnd.h"
#include "chat/windows/ChannelWnd.h"
#include "chat/windows/ChatPrompts.h"
#include "chat/windows/HotlistWnd.h"
#include "chat/windows/IgnoreWnd.h"
#include "chat/windows/IncomingMessageWnd.h"
#include "chat/windows/PrivateChatWnd.h"
#include "chat/windows/SendMessageWnd.h"
#include "chat/windows/WhoisWnd.h"
#include "core/Services.h"
#include "core/Util.h"
#include "library/windows/LibraryWindowMakers.h"
#include "mainwnd/windows/AboutWnd.h"
#include "mainwnd/windows/BandwidthWnd.h"
#include "mainwnd/windows/ServersWnd.h"
#include "mainwnd/windows/WindowMakers.h"
#include "opennap/windows/OpenNapWindowMakers.h"
#include "search/windows/BrowseWnd.h"
#include "search/windows/SearchWnd.h"
#include "settings/windows/SettingsWnd.h"
#include "transfers/windows/FolderMissingDlg.h"
#include "transfers/windows/TransferWnd.h"

CClientWindows::CClientWindows() {
    CFolderMissingDlg::Register();
    CBandwidthWnd::Register();
    RegisterOpenNapWindowMakers();
    RegisterLibraryWindowMakers();
    CServersWnd::Register();
    CSearchWnd::Register();
    CBrowseWnd::Register();
    CTransferWnd::Register();
    CChannelWnd::Register();
    CSettingsWnd::Register();
    CChannelListWnd::Register();
    CPrivateChatWnd::Register();
    CIncomingMessageWnd::Register();
    CHotlistWnd::Register();
    RegisterChatPrompts();
    CWhoisWnd::Register();
    CSendMessageWnd::Register();
    CIgnoreWnd::Register();
    CAutoResponderWnd::Register();
    // The maker captures nothing, so it does not depend on this object's lifetime. CpuMhz() is
    // called when a window is made, not at registration, and each call returns a new window.
    WindowMakers().aboutWnd = []() -> CFloatWnd* { return new CAboutWnd(CpuMhz()); };
    services().colors = &colors;
    services().userNotice = &notices;
    services().messagePrompts = &messagePrompts;
    services().resumeChooser = &resumeChooser;
    services().notificationSound = &sound;
}

CClientWindows::~CClientWindows() {
    // Each entry is cleared only while it still points at this object's member; if something else
    // has been registered since, for example another sound, that one stays in place.
    if (services().notificationSound == &sound) services().notificationSound = nullptr;
    if (services().resumeChooser == &resumeChooser) services().resumeChooser = nullptr;
    if (services().messagePrompts == &messagePrompts) services().messagePrompts = nullptr;
    if (services().userNotice == &notices) services().userNotice = nullptr;
    if (services().colors == &colors) services().colors = nullptr;
}
