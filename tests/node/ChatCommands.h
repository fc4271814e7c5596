#pragma once
// The node's "chat" commands, through the network manager as the chat windows send them, so
// every network that owns the network text (the peer network, OpenNap) takes the same lines.
// Peer network texts hold a blank ("Tulgo 0100007f1a0b"): such lines are split at tabs.
//   chat msg NETWORK USER TEXT      a private message; its result comes as "sent NETWORK USER
//                                   REPLY", an incoming one as "pm NETWORK USER ID TEXT"
//   chat whois NETWORK USER         "whois NETWORK USER online|offline REPORT" comes back
//   chat host NETWORK NAME          hosts a channel of that name: "hosting CHANNEL" (the name
//                                   as the own chat window joins it), and joins it so
//   chat join CHANNEL [REDIRECT]    joins a peer-network channel (the redirect text after a tab);
//                                   without one through the main window, as its join does
//   chat part CHANNEL               leaves it
//   chat say CHANNEL TEXT           a line (the rest of the line) or a /command to the channel
//   chat members                    the hosted channel's members: "member USERID LEVEL REALIP
//                                   joined|joining" each, in accept order
//   chat channels NETWORK           the channel listing: "channel list NETWORK NAME USERS LIMIT
//                                   TOPIC" per channel (RecordingDelivery.h)
//   chat hotlist add|remove NETWORK USER
//   chat ignore add|remove NETWORK USER
//   chat lists                      the hotlist's rows, "row GROUP NETWORK USER UNREAD TEXT" each
//                                   (GROUP 0 a header, 1 temporary, 2 online, 3 offline; UNREAD
//                                   1 when messages wait), then "ignored NETWORK USER" per ignore
//                                   entry, newest first
//   chat unread                     "unread NETWORK USER COUNT" per entry with messages waiting,
//                                   in row order
// The user lists print "auto-reply NETWORK USER" for every automatic reply they send, and the
// notification sound comes as "sound VALUE" (RecordingDelivery.h).
// What the joined channels see comes as the "channel ..." lines of RecordingDelivery.h.
#include <string>
#include <vector>

#include "node/NodeShell.h"

class CChannelManager;
class CNetworkManager;
class CUserLists;

namespace node {

class CChatCommands {
  public:
    CChatCommands(CNodeShell& shell, CNetworkManager& networks, CChannelManager* channels,
                  CUserLists& lists)
        : m_shell(shell), m_networks(networks), m_channels(channels), m_lists(lists) {}
    void Register();

  private:
    CNodeShell& m_shell;
    CNetworkManager& m_networks;
    CChannelManager* m_channels;
    CUserLists& m_lists;
};

}  // namespace node
