#include "settings/windows/SettingsPageMakers.h"

#include "settings/windows/OpenNapPage.h"
#include "settings/windows/PeerNetPage.h"

void RegisterSettingsPages() {
    COpenNapPage::Register();
    CPeerNetPage::Register();
}
