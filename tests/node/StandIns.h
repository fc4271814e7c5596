#pragma once
// A stand-in for the channel manager until the real one exists, and the node's message boxes.
// The channel manager's calls are printed as "channel CALL ..." (not the once-a-second one); a
// hosted channel (one member, the host) answers every listing query. A message box is printed
// as "message TITLE TEXT", answered as a closed box.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "chat/ChannelManager.h"
#include "core/MessagePrompts.h"
#include "core/SettingsStore.h"
#include "node/NodeShell.h"

namespace node {

class CStandInChannels : public IChannelManager {
  public:
    static constexpr uint32_t kLimit = 50;
    static constexpr const char* kTopic = "stand-in channel";
    // Sends a listing answer: to ip and port, for the query, the channel's name and topic.
    using ListingSender = std::function<void(uint32_t ipNet, uint16_t port, uint32_t queryId,
                                             const std::string& name, const std::string& topic)>;

    CStandInChannels(CNodeShell& shell, ListingSender listing)
        : m_shell(shell), m_listing(std::move(listing)) {}
    void Reset() override {
        m_hosted.clear();
        m_shell.Print({"channel", "Reset"});
    }
    void Tick() override {}
    void AcceptMember(platform::SocketHandle socket) override {
        m_shell.Print({"channel", "AcceptMember"});
        platform::CloseSocket(socket);
    }
    void ResendOwnInfo() override { m_shell.Print({"channel", "ResendOwnInfo"}); }
    // A hosted channel has its host as its one member and is listed to every query.
    bool HostChannel(std::string_view name) override {
        m_hosted = std::string(name);
        m_shell.Print({"channel", "HostChannel", m_hosted});
        return true;
    }
    bool IsHosting() const override { return !m_hosted.empty(); }
    void SendListingEntry(uint32_t ipNet, uint16_t port, uint32_t queryId) override {
        if (!m_hosted.empty() && m_listing) m_listing(ipNet, port, queryId, m_hosted, kTopic);
    }

  private:
    CNodeShell& m_shell;
    ListingSender m_listing;
    std::string m_hosted;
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
