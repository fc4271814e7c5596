#pragma once
// The scripted network of the node's transfer tests: a network whose users the test plays. It
// owns every network text beginning "Script" and prints the transfer requests the downloads
// send it ("net request NETWORK USER VALUE FILE", "net push NETWORK USER FILE") and the answers
// the uploads give ("net accept NETWORK USER PATH", "net refuse NETWORK USER CODE PATH" with CODE
// in hexadecimal after 0x, "net queued NETWORK USER POSITION PATH"); the test answers with the
// "xfer" commands (TransferCommands.h) in the network's place. Every other operation does
// nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "node/NodeShell.h"
#include "support/NullNetwork.h"

namespace node {

class CScriptNetwork : public NullNetwork {
  public:
    static constexpr std::string_view kPrefix = "Script";

    explicit CScriptNetwork(CNodeShell& shell)
        : NullNetwork(std::string(kPrefix)), m_shell(shell) {}

    bool OwnsUser(std::string_view network) override { return network.starts_with(kPrefix); }
    void RequestDownload(std::string_view network, std::string_view user, std::string_view file,
                         int argument) override;
    void RequestPush(std::string_view network, std::string_view user,
                     std::string_view file) override;
    void AcceptUpload(std::string_view network, std::string_view user,
                      std::string_view file) override;
    void ReportUploadQueued(std::string_view network, std::string_view user, std::string_view file,
                            int position) override;
    void RefuseUpload(std::string_view network, std::string_view user, std::string_view file,
                      uint32_t code) override;

  private:
    CNodeShell& m_shell;
};

}  // namespace node
