/*
 * Calls the static Register of each listed page class, so that the Settings window can later find
 * a maker by the key of a tree row.
 */
#include "settings/windows/SettingsPageMakers.h"

#include "settings/windows/BandwidthThrottlePage.h"
#include "settings/windows/ChannelPage.h"
#include "settings/windows/ColorMasterPage.h"
#include "settings/windows/ColorPreviewPage.h"
#include "settings/windows/ConnectionDnsPage.h"
#include "settings/windows/ConnectionPage.h"
#include "settings/windows/ConnectionPortPage.h"
#include "settings/windows/ConnectionTcpOutPage.h"
#include "settings/windows/FileTransfersPage.h"
#include "settings/windows/LaunchingPage.h"
#include "settings/windows/LibraryPage.h"
#include "settings/windows/MiscPage.h"
#include "settings/windows/OpenNapPage.h"
#include "settings/windows/PeerNetPage.h"
#include "settings/windows/PrivacyPage.h"
#include "settings/windows/QueuingPage.h"
#include "settings/windows/SearchPage.h"

// A new page class needs its call here: without a maker its row still appears in the tree, but
// selecting it leaves the right side empty. The order of the calls does not set the order of the
// rows, which comes from kSettingsPages.
void RegisterSettingsPages() {
    CColorMasterPage::Register();
    CColorPreviewPage::Register();
    CConnectionPage::Register();
    CConnectionTcpOutPage::Register();
    CConnectionPortPage::Register();
    CConnectionDnsPage::Register();
    CSearchPage::Register();
    CFileTransfersPage::Register();
    CQueuingPage::Register();
    CBandwidthThrottlePage::Register();
    COpenNapPage::Register();
    CPeerNetPage::Register();
    CChannelPage::Register();
    CLaunchingPage::Register();
    CLibraryPage::Register();
    CPrivacyPage::Register();
    CMiscPage::Register();
}
