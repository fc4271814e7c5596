#pragma once
// Stand-ins for the incoming folder and the channel manager until the real ones exist, and the
// node's message boxes. The channel manager's calls are printed as "channel CALL ..." (not the
// once-a-second one); a message box as "message TITLE TEXT", answered as a closed box.
#include <string>

#include "chat/ChannelManager.h"
#include "core/MessagePrompts.h"
#include "core/SettingsStore.h"
#include "node/NodeShell.h"
#include "transfers/TransferServices.h"

namespace node {

// The incoming folder until the real one exists: the "IncomingFilePath" setting and '/'; it has
// no list of incomplete files to scan and no library folder to rescan.
class CStandInIncomingFolder : public IIncomingFolder {
  public:
    std::string ReloadPath() override { return FolderPath(); }
    void ReloadIncompleteDownloads(bool) override {}
    void Tick() override {}
    std::string FolderPath() const override {
        std::string path = ReadSetting(kIncomingFilePath);
        if (!path.empty() && path.back() != '/') path += '/';
        return path;
    }
    void ScanIncompleteFiles() override {}
    void RequestLibraryRescan() override {}
};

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
