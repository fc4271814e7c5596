#pragma once
// A stand-in for the channel manager until the real one exists. Its calls are printed as "channel
// CALL ..." (not the once-a-second one).
#include <string>

#include "chat/ChannelManager.h"
#include "core/SettingsStore.h"
#include "node/NodeShell.h"

namespace node {

class CStandInChannels : public IChannelManager {
  public:
    explicit CStandInChannels(CNodeShell& shell) : m_shell(shell) {}
    void Reset() override { m_shell.Print({"channel", "Reset"}); }
    void Tick() override {}
    void AcceptMember(platform::SocketHandle socket) override {
        m_shell.Print({"channel", "AcceptMember"});
        platform::CloseSocket(socket);
    }
    void ResendOwnInfo() override { m_shell.Print({"channel", "ResendOwnInfo"}); }

  private:
    CNodeShell& m_shell;
};

}  // namespace node
