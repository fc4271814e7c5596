#include "settings/windows/SettingsPageMakers.h"

#include "settings/windows/OpenNapPage.h"

void RegisterSettingsPages() {
    COpenNapPage::Register();
}
