#include "settings/WizardReload.h"

#include "core/LaunchList.h"
#include "core/SettingsStore.h"
#include "net/SocketManager.h"
#include "peernet/PeerNetControl.h"
#include "peernet/PeerNetEngine.h"
#include "transfers/TransferServices.h"

void ReloadAfterSetupWizard() {
    if (!services().settings) return;
    if (CSocketManager* sockets = services().socketManager) sockets->ReloadSettings();
    if (IIncomingFolder* folder = services().incomingFolder) folder->ReloadPath();
    if (ITransferManager* transfers = services().transferManager) transfers->LoadQueueLimits();
    LoadLaunchSettings();
    if (IPeerNetControl* peer = services().peerNet) {
        const std::string name = ReadSetting(CPeerNetEngine::kScreenName);
        if (!name.empty() && name != peer->GetScreenName()) peer->SetScreenName(name);
        const bool secondary =
            services().settings->GetInt(CPeerNetEngine::kSecondaryModeKey, 0) != 0;
        if (secondary && peer->IsPrimary()) peer->SetSecondaryMode();
    }
}
