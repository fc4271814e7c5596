/*
 * Keeps sent joins in order of sending until an acknowledgement takes them off. Add compares
 * channel names exactly, while Take tolerates one leading character; both compare networks with
 * SameNetwork.
 */
#include "mainwnd/PendingJoins.h"

#include "mainwnd/WindowLists.h"

namespace {

// A pending "#jazz" matches a joined "jazz" and the reverse. The empty tests keep substr(1) from
// throwing.
bool MatchesJoined(std::string_view pending, std::string_view joined) {
    if (joined == pending) return true;
    if (!joined.empty() && joined.substr(1) == pending) return true;
    return !pending.empty() && joined == pending.substr(1);
}

}  // namespace

bool CPendingJoins::Contains(std::string_view network, std::string_view channel) const {
    for (const Join& j : m_joins) {
        if (j.channel == channel && SameNetwork(network, j.network)) return true;
    }
    return false;
}

bool CPendingJoins::Add(std::string_view network, std::string_view channel) {
    if (network.size() > kMaxNetwork || channel.size() > kMaxChannel) return false;
    // Tested before the limit, so repeating a waiting join succeeds even when the list is full.
    if (Contains(network, channel)) return true;
    if (m_joins.size() >= kMaxJoins) return false;
    m_joins.push_back({std::string(network), std::string(channel)});
    return true;
}

bool CPendingJoins::Take(std::string_view network, std::string_view joinedChannel) {
    for (auto it = m_joins.begin(); it != m_joins.end(); ++it) {
        if (SameNetwork(network, it->network) && MatchesJoined(it->channel, joinedChannel)) {
            m_joins.erase(it);
            return true;
        }
    }
    return false;
}
