#include "node/ChatCommands.h"

#include "chat/ChannelManager.h"
#include "chat/ChannelMemberConnection.h"
#include "chat/HostedMemberConnection.h"
#include "chat/UserLists.h"
#include "net/MasterDelivery.h"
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
        // One channel at a time: the window would ask first whether to end the one hosted.
        if (m_channels && m_channels->IsHosting() && m_channels->Name() != args[1])
            return "a channel is hosted already (" + m_channels->Name() +
                   "): leave it, which ends it, before hosting another";
        std::string name = args[1];
        m_networks.HostChannel(args[0], name);
        if (name == args[1]) return std::string("not hosted");
        m_shell.Print({"hosting", name});
        m_networks.JoinChannel(args[0], name, {});
        return std::string();
    });
    constexpr char kPeer[] = "Tulgo Peer Network";
    m_shell.Add("chat", "join", 1, [this, kPeer](const auto& args) {
        const size_t tab = args[0].find('\t');
        const std::string channel = args[0].substr(0, tab);
        const std::string redirect = tab == std::string::npos ? "" : args[0].substr(tab + 1);
        // A plain join goes through the main window, which opens the channel's window when the
        // join is acknowledged.
        IMasterDelivery* master = services().masterDelivery;
        if (redirect.empty() && master) {
            master->JoinChannel({.network = kPeer, .channel = channel});
        } else {
            m_networks.JoinChannel(kPeer, channel, redirect);
        }
        return std::string();
    });
    m_shell.Add("chat", "part", 1, [this, kPeer](const auto& args) {
        m_networks.PartChannel(kPeer, args[0]);
        return std::string();
    });
    m_shell.Add("chat", "say", 2, [this, kPeer](const auto& args) {
        m_networks.SendChannelText({.network = kPeer, .channel = args[0], .text = args[1]});
        return std::string();
    });
    m_shell.Add("chat", "members", 0, [this](const auto&) {
        if (!m_channels) return std::string("no channels");
        for (const CHostedMemberConnection* m : m_channels->Members())
            m_shell.Print({"member", m->UserId(), std::to_string(m->Level()), DottedIp(m->RealIp()),
                           m->Joined() ? "joined" : "joining"});
        return std::string();
    });
    m_shell.Add("chat", "channels", 1, [this](const auto& args) {
        m_networks.RefreshChannelList(args[0]);
        return std::string();
    });
    // "add" or "remove" NETWORK USER, on the hotlist or the ignore list.
    using Change = void (CUserLists::*)(std::string_view, std::string_view);
    const std::pair<const char*, std::pair<Change, Change>> changes[] = {
        {"hotlist", {&CUserLists::AddToHotlist, &CUserLists::RemoveFromHotlist}},
        {"ignore", {&CUserLists::AddToIgnore, &CUserLists::RemoveFromIgnore}},
    };
    for (const auto& [name, change] : changes) {
        m_shell.Add("chat", name, 3, [this, change](const auto& args) {
            if (args[0] != "add" && args[0] != "remove") return std::string("add or remove");
            (m_lists.*(args[0] == "add" ? change.first : change.second))(args[1], args[2]);
            return std::string();
        });
    }
    m_shell.Add("chat", "lists", 0, [this](const auto&) {
        for (size_t row = 0; row < m_lists.GetRowCount(); ++row)
            m_shell.Print({"row", std::to_string(m_lists.GetRowGroup(row)),
                           std::string(m_lists.GetRowNetwork(row)),
                           std::string(m_lists.GetRowUser(row)),
                           m_lists.RowHasUnread(row) ? "1" : "0",
                           std::string(m_lists.GetRowText(row).value_or(""))});
        for (const IgnoreEntry& e : m_lists.IgnoreList())
            m_shell.Print({"ignored", e.network, e.user});
        return std::string();
    });
    m_shell.Add("chat", "unread", 0, [this](const auto&) {
        for (size_t row = 0; row < m_lists.GetRowCount(); ++row) {
            if (!m_lists.RowHasUnread(row)) continue;
            const std::string network(m_lists.GetRowNetwork(row));
            const std::string user(m_lists.GetRowUser(row));
            m_shell.Print(
                {"unread", network, user, std::to_string(m_lists.CountUnread(network, user))});
        }
        return std::string();
    });
}

}  // namespace node
