#include "mainwnd/windows/PanelTransferActions.h"

#include <algorithm>
#include <cstdint>

#include "chat/UserListsService.h"
#include "mainwnd/windows/PanelManager.h"
#include "net/NetworkManager.h"

// A transfer row does not know the user's connection type: the windows show it as unknown.
void CPanelTransferActions::ShowWhoisWnd(const std::string& user, const std::string& network) {
    m_panels.ShowWhoisWnd(user, network, 0);
}

void CPanelTransferActions::ShowBrowseWnd(const std::string& user, const std::string& network) {
    m_panels.ShowBrowseWnd(user, network, 0);
}

void CPanelTransferActions::ShowSendMessageWnd(const std::string& user,
                                               const std::string& network) {
    m_panels.ShowSendMessageWnd(user, network);
}

void CPanelTransferActions::AddToHotlist(const std::string& user, const std::string& network) {
    // The user lists keep the hotlist and tell the network; without them only the network hears.
    if (IUserLists* lists = services().userLists) {
        lists->AddToHotlist(network, user);
    } else if (services().networkManager) {
        services().networkManager->AddToHotlist(network, user);
    }
}

void CPanelTransferActions::NewSearchWndForHash(const ContentHash& hash,
                                                const std::string& fileName, uint64_t size) {
    // Searches carry 32-bit sizes: a larger file can only be asked for by its hash and name.
    m_panels.NewSearchWndForHash(hash, fileName,
                                 static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)));
}

void CPanelTransferActions::NewSearchWndForName(const std::string& fileName) {
    m_panels.NewSearchWndForName(fileName);
}
