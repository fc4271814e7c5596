#pragma once
// A stand-in for the channel manager until the real one exists, and the node's message boxes.
// The channel manager's calls are printed as "channel CALL ..." (not the once-a-second one); a
// message box as "message TITLE TEXT", answered as a closed box.
#include <string>

#include "chat/ChannelManager.h"
#include "core/MessagePrompts.h"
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

class CPrintedMessages : public IMessagePrompts {
  public:
    explicit CPrintedMessages(CNodeShell& shell) : m_shell(shell) {}
    ui::PromptAnswer Message(const std::string& title, const std::string& text, ui::PromptIcon,
                             ui::PromptButtons buttons) override {
        m_shell.Print({"message", title, text});
        return ClosedAnswer(buttons);
    }

  private:
    CNodeShell& m_shell;
};

}  // namespace node
