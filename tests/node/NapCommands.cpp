/*
 * Connects the client to OpenNap servers on command and reports their logins and closed
 * connections as events. Connect stores the address in m_address, and the later commands find
 * their server through it with Current. Report compares the counts of each session with those kept
 * in m_seen, so it must be called repeatedly; Connect also calls it before a new connection
 * starts.
 */
#include "node/NapCommands.h"

#include "net/NetworkManager.h"
#include "opennap/OpenNapGroup.h"
#include "opennap/OpenNapNetwork.h"

namespace node {

// Looks the server up again at each call instead of keeping a pointer, so one that has left the
// group gives null.
COpenNapServer* CNapCommands::Current() const {
    if (!m_network || m_address.empty()) return nullptr;
    COpenNapGroup* group = m_network->FindGroup(kGroup);
    return group ? group->Find(m_address) : nullptr;
}

void CNapCommands::Report() {
    if (!m_network) return;
    std::map<const COpenNapServer*, Seen> now;
    for (size_t g = 0; g < m_network->GroupCount(); ++g) {
        COpenNapGroup& group = m_network->Group(g);
        for (size_t i = 0; i < group.ServerCount(); ++i) {
            COpenNapServer& server = group.Server(i);
            // A server not met before starts with zero counts, so events that came before its
            // first report are still printed.
            Seen seen = m_seen[&server];
            // Another server at the address of one that went.
            if (seen.creation != server.CreationTick()) seen = Seen{server.CreationTick()};
            const COpenNapSession& session = server.Session();
            // Prints one line for each count missed: with 1 seen and 3 reached, two lines appear.
            // Logins come before ends, so a short connection reads as "logged-in" and then
            // "closed".
            for (; seen.logins < session.LoginCount(); ++seen.logins)
                m_shell.Print({"logged-in", server.GetNetworkText()});
            for (; seen.ends < session.EndCount(); ++seen.ends)
                m_shell.Print({"closed", session.StatusText()});
            now[&server] = seen;
        }
    }
    // Only servers met in this pass are carried over, which drops the entries of those that have
    // gone.
    m_seen = std::move(now);
}

void CNapCommands::Register() {
    m_shell.Add("nap", "connect", 4, [this](const auto& args) { return Connect(args); });
    m_shell.Add("nap", "status", 0, [this](const auto&) { return Status(); });
    m_shell.Add("nap", "cmd", 2, [this](const auto& args) {
        COpenNapServer* server = Current();
        if (!server) return std::string("no server");
        if (args[1].empty()) return std::string("empty line");
        if (args[0].empty()) {
            // m_network needs no test here, since Current returns a server only when there is a
            // network.
            m_network->RunServerCommand(server->GetNetworkText(), args[1]);
        } else {
            m_networks.SendChannelText(
                {.network = server->GetNetworkText(), .channel = args[0], .text = args[1]});
        }
        return std::string();
    });
    m_shell.Add("nap", "request", 3, [this](const auto& args) {
        uint64_t mode = 0;
        COpenNapServer* server = Current();
        if (!server) return std::string("no server");
        if (!ParseUnsigned(args[1], 10, 2, mode)) return std::string("bad mode");
        // The file is the third argument and the mode the second, but the call takes the file
        // first.
        m_networks.RequestDownload(server->GetNetworkText(), args[0], args[2],
                                   static_cast<int>(mode));
        return std::string();
    });
}

std::string CNapCommands::Connect(const std::vector<std::string>& args) {
    uint64_t type = 0;
    if (!m_network) return "no OpenNap network";
    if (!ParseUnsigned(args[3], 10, UINT8_MAX, type)) return "bad type";
    if (args[0].empty() || args[1].empty()) return "address and login needed";
    // A server still in use blocks a connect to a different address too, because m_address can
    // follow only one server.
    if (COpenNapServer* server = Current(); server && server->Session().State() != ConnState::Idle)
        return "not closed";
    // The end of a previous connection is reported before the next one starts.
    Report();
    OpenNapServerRecord record;
    record.group = kGroup;
    record.address = args[0];
    record.login = args[1];
    record.password = args[2];
    record.serverType = static_cast<uint8_t>(type);
    // The record goes in before ConnectGroup, which is given only the group and the address and so
    // relies on the server being there.
    m_network->AddServerRecord(record);
    m_address = args[0];
    m_network->ConnectGroup(kGroup, m_address);
    return "";
}

std::string CNapCommands::Status() {
    COpenNapServer* server = Current();
    if (!server) return "no server";
    // line is a local copy, so blanking its first character leaves the server's own state alone.
    std::string line = server->GetStatusLine();
    // As the server list shows it: the state character is a blank.
    if (!line.empty()) line[0] = ' ';
    m_shell.Print({"nap", std::to_string(server->GetStatusClass()), line});
    m_shell.Print({"queue", std::to_string(server->Session().QueuedPackets()),
                   std::to_string(server->QueuedCount())});
    return "";
}

}  // namespace node
