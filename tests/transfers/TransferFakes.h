#pragma once
// Stand-ins the transfer tests share: an incoming folder at a fixed path, and a manager whose
// downloads report the display states a test gives them.
#include <map>
#include <string>
#include <utility>

#include "transfers/IncomingFolder.h"
#include "transfers/TransferManager.h"

namespace transfertest {

class FolderAt : public IIncomingFolder {
  public:
    explicit FolderAt(std::string path) : m_path(std::move(path)) {}
    std::string ReloadPath() override { return m_path; }
    void ReloadIncompleteDownloads(bool) override {}
    void Tick() override {}
    std::string FolderPath() const override { return m_path; }
    void ScanIncompleteFiles() override {}
    void RequestLibraryRescan() override {}

  private:
    std::string m_path;
};

class StatedManager : public CTransferManager {
  public:
    static constexpr int kReal = -1;
    std::map<const CDownload*, int> states;
    int unsetState = kReal;  // what downloads without a state report; kReal: their own

  protected:
    int DownloadState(const CDownload& download) const override {
        auto it = states.find(&download);
        if (it != states.end()) return it->second;
        return unsetState == kReal ? CTransferManager::DownloadState(download) : unsetState;
    }
};

}  // namespace transfertest
