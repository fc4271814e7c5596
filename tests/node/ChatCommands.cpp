#include "node/ChatCommands.h"

#include "net/NetworkManager.h"

namespace node {

void CChatCommands::Register() {
    // A message text keeps its blanks: it is the rest of the line.
    m_shell.Add("chat", "msg", 3, [this](const auto& args) {
        if (args[2].empty()) return std::string("empty text");
        m_networks.SendPrivateMessage(args[0], args[1], args[2]);
        return std::string();
    });
    m_shell.Add("chat", "whois", 2, [this](const auto& args) {
        m_networks.Whois(args[0], args[1]);
        return std::string();
    });
    m_shell.Add("chat", "host", 2, [this](const auto& args) {
        std::string name = args[1];
        m_networks.HostChannel(args[0], name);
        if (name == args[1]) return std::string("not hosted");
        m_shell.Print({"hosting", name});
        return std::string();
    });
    m_shell.Add("chat", "channels", 1, [this](const auto& args) {
        m_networks.RefreshChannelList(args[0]);
        return std::string();
    });
}

}  // namespace node
