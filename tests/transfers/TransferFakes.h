#pragma once
// Stand-ins the transfer tests share: an incoming folder at a fixed path that remembers the
// moves a test gives it, and a manager whose downloads report the display states a test sets.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/ContentHash.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferServices.h"

namespace transfertest {

// The content hash of bytes: a download of them started with it passes its check.
inline ContentHash HashOf(std::string_view bytes) {
    return ComputeContentHash(bytes.size(),
                              [&](uint64_t offset, uint8_t* buffer, size_t length) {
                                  const size_t n = std::min<size_t>(length, bytes.size() - offset);
                                  std::memcpy(buffer, bytes.data() + offset, n);
                                  return static_cast<long>(n);
                              })
        .value_or(ContentHash{});
}

class FolderAt : public IIncomingFolder {
  public:
    explicit FolderAt(std::string path) : m_path(std::move(path)) {}
    std::string ReloadPath() override { return m_path; }
    void ReloadIncompleteDownloads(bool) override {}
    void Tick() override {}
    std::string FolderPath() const override { return m_path; }
    void ScanIncompleteFiles() override {}
    void RequestLibraryRescan() override {}
    std::string FinalPathOf(std::string_view path) const override {
        auto it = moves.find(std::string(path));
        return it == moves.end() ? std::string() : it->second;
    }

    // Incomplete file -> the final name a completion gave it.
    std::map<std::string, std::string> moves;

  private:
    std::string m_path;
};

// Downloads without a state of the test's report their own, or unsetState when that is set.
class StatedManager : public CTransferManager {
  public:
    static constexpr int kReal = -1;
    std::map<const CDownload*, int> states;
    int unsetState = kReal;

  protected:
    int DownloadState(const CDownload& download) const override {
        auto it = states.find(&download);
        if (it != states.end()) return it->second;
        return unsetState == kReal ? CTransferManager::DownloadState(download) : unsetState;
    }
};

}  // namespace transfertest
