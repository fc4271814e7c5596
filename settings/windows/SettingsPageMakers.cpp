#include "settings/windows/SettingsPageMakers.h"

#include "settings/windows/LaunchingPage.h"
#include "settings/windows/LibraryPage.h"
#include "settings/windows/MiscPage.h"
#include "settings/windows/OpenNapPage.h"
#include "settings/windows/PeerNetPage.h"

void RegisterSettingsPages() {
    COpenNapPage::Register();
    CPeerNetPage::Register();
    CLaunchingPage::Register();
    CLibraryPage::Register();
    CMiscPage::Register();
}
