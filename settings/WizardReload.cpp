#include "settings/WizardReload.h"

#include "core/LaunchList.h"
#include "core/PortSettings.h"
#include "core/SettingsStore.h"
#include "net/SocketManager.h"
#include "peernet/PeerNetControl.h"
#include "peernet/PeerNetEngine.h"
#include "settings/PortMoves.h"
#include "transfers/TransferServices.h"

void ReloadAfterSetupWizard() {
    if (!services().settings) return;
    if (CSocketManager* sockets = services().socketManager) sockets->ReloadSettings();
    if (IIncomingFolder* folder = services().incomingFolder) folder->ReloadPath();
    if (ITransferManager* transfers = services().transferManager) transfers->LoadQueueLimits();
    LoadLaunchSettings();
    // The wizard's ports take effect at once, so a primary connection can be made without a
    // restart. A port that cannot be opened keeps the one in force, and the setting says so.
    for (const auto& [setting, listener] :
         {std::pair{kTcpPort, true}, std::pair{kUdpPort, false}}) {
        const auto port = static_cast<uint16_t>(services().settings->Get(setting));
        if (!MoveServicePort(listener, port))
            services().settings->Set(setting, ServicePortInForce(listener));
    }
    if (IPeerNetControl* peer = services().peerNet) {
        const std::string name = ReadSetting(CPeerNetEngine::kScreenName);
        if (!name.empty() && name != peer->GetScreenName()) peer->SetScreenName(name);
        const bool secondary =
            services().settings->GetInt(CPeerNetEngine::kSecondaryModeKey, 0) != 0;
        if (secondary && peer->IsPrimary()) peer->SetSecondaryMode();
    }
}
