#pragma once
// What a transfer row opens for its user or file, done by the panel manager's windows. The
// main window holds one and registers it as services().transferUserActions while it lives.
#include <string>

#include "transfers/TransferUserActions.h"

class CPanelManager;

class CPanelTransferActions : public ITransferUserActions {
  public:
    explicit CPanelTransferActions(CPanelManager& panels) : m_panels(panels) {}

    void ShowWhoisWnd(const std::string& user, const std::string& network) override;
    void ShowBrowseWnd(const std::string& user, const std::string& network) override;
    void ShowSendMessageWnd(const std::string& user, const std::string& network) override;
    void AddToHotlist(const std::string& user, const std::string& network) override;
    void NewSearchWndForHash(const ContentHash& hash, const std::string& fileName,
                             uint64_t size) override;
    void NewSearchWndForName(const std::string& fileName) override;

  private:
    CPanelManager& m_panels;
};
