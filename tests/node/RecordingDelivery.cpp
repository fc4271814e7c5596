/*
 * Prints what the main window would be given, one field list per delivery, so a test can read it
 * from the node's output. Most methods only convert their fields with S() and N() and keep
 * nothing. Two also act: a received private message is checked, stored and acknowledged to the
 * network, and a requested join is passed on to it. Both look up the network manager at the time
 * of the call and do without it when there is none.
 */
#include "node/RecordingDelivery.h"

#include <string>

#include "chat/UserListsService.h"
#include "core/LanguageTable.h"
#include "core/Services.h"
#include "net/BrowseEntry.h"
#include "net/NetworkManager.h"
#include "net/SearchResult.h"

namespace node {
namespace {

// A string_view does not convert to std::string by itself, so view fields are copied here.
std::string S(std::string_view v) {
    return std::string(v);
}
// Takes unsigned values: a negative int passed here would wrap, -1 printing as
// 18446744073709551615.
std::string N(uint64_t v) {
    return std::to_string(v);
}
// As "xfer download" takes it: 32 hexadecimal digits, word 0 first, or "0" for none.
std::string HashText(const ContentHash& hash) {
    // The OR is zero only when all four words are, so a hash with a single bit set is still
    // printed in full.
    if ((hash.Word(0) | hash.Word(1) | hash.Word(2) | hash.Word(3)) == 0) return "0";
    std::string text = hash.WordsText(',');
    std::erase(text, ',');
    return text;
}

}  // namespace

// Owns the result, which is freed on return once its fields are printed. A null pointer stands for
// the end of the list, so it is tested before any field is read.
void CRecordingDelivery::DeliverSearchResult(uint32_t searchId, std::unique_ptr<SearchResult> r) {
    if (!r) {
        m_shell.Print({"results-end", N(searchId)});
        return;
    }
    m_shell.Print({"result", N(searchId), r->network, r->user, DottedIp(r->address), N(r->size),
                   N(r->bitrate), N(r->frequency), N(r->duration), N(r->connectionClass),
                   HashText(r->contentHash), r->path});
}

// A browse has no id: the network and user on each line, the end line included, tell which browse
// it belongs to. A null entry ends the list.
void CRecordingDelivery::DeliverBrowseResult(const UserRef& from, std::unique_ptr<BrowseEntry> e) {
    if (!e) {
        m_shell.Print({"browse-end", S(from.network), S(from.user)});
        return;
    }
    m_shell.Print({"entry", S(from.network), S(from.user), N(e->size), N(e->available),
                   N(e->bitrate), N(e->sampleRate), N(e->duration), e->path});
}

void CRecordingDelivery::DeliverSearchStatus(uint32_t searchId, const SearchStatus& status) {
    // Any wait other than Rate or Alike prints "none"; the number is printed in every case.
    const char* wait = status.wait == SearchStatus::Wait::Rate    ? "rate"
                       : status.wait == SearchStatus::Wait::Alike ? "alike"
                                                                  : "none";
    m_shell.Print({"search-status", N(searchId), wait, N(status.perMinute)});
}

// The outcome is carried as a text in answer: the ignore text, or what the store returned. That
// one text decides which line is printed and is also what the network is told, so the two can't
// disagree. As answer is only a view, the text behind it must last until the acknowledgement.
void CRecordingDelivery::Deliver(const ReceivedMessage& m) {
    IUserLists* lists = services().userLists;
    std::string_view answer;
    // Checked before storing, so an ignored user's message never reaches the store or sets off its
    // events. Without user lists the check is skipped and the store is called with null.
    if (lists && lists->IsIgnored(m.user, m.network)) {
        answer = LangText(kTextIgnoringYou);
    } else {
        answer = StorePrivateMessage(lists, m.text, m.user, m.network);
    }
    // After the store's own events (the automatic reply, the sound).
    if (answer == kSentText) {
        m_shell.Print({"pm", S(m.network), S(m.user), N(m.messageId), S(m.text)});
    } else {
        m_shell.Print({"pm-refused", S(m.network), S(m.user), N(m.messageId), S(answer)});
    }
    if (CNetworkManager* networks = services().networkManager)
        networks->AcknowledgeMessage(m.network, m.user, m.messageId, answer);
}

void CRecordingDelivery::Deliver(const SendMessageResult& m) {
    m_shell.Print({"sent", S(m.network), S(m.user), S(m.reply)});
}

void CRecordingDelivery::Deliver(const WhoisReport& m) {
    m_shell.Print({"whois", S(m.network), S(m.user), m.online ? "online" : "offline", S(m.report)});
}

size_t CRecordingDelivery::Deliver(const ChannelListRow& m) {
    // A missing topic ends the list, while an empty topic is still an ordinary row with an empty
    // last field. The return value is 0 in both cases.
    if (!m.topic) {
        m_shell.Print({"channel", "list-end", S(m.network)});
    } else {
        m_shell.Print({"channel", "list", S(m.network), S(m.channel), N(m.userCount),
                       N(m.userLimit), S(*m.topic)});
    }
    return 0;
}

void CRecordingDelivery::OnChannelJoined(const ChannelRef& c,
                                         std::optional<std::string_view> host) {
    // A missing host and an empty one print the same empty field.
    m_shell.Print({"channel", "joined", S(c.network), S(c.channel), S(host.value_or(""))});
}

void CRecordingDelivery::OnChannelParted(const ChannelParted& m) {
    // Four fields, or five when the user was removed. A missing channel leaves an empty field, so
    // "removed" stays in fifth place.
    std::vector<std::string> fields = {"channel", "parted", S(m.network),
                                       S(m.channel.value_or(""))};
    if (m.removed) fields.push_back("removed");
    m_shell.Print(fields);
}

void CRecordingDelivery::OnChannelJoinFailed(const ChannelJoinFailed& m) {
    m_shell.Print({"channel", "join-failed", S(m.network), S(m.channel), S(m.reason)});
}

void CRecordingDelivery::OnChannelUserEntry(const ChannelUser& u, const ChannelUserEntry& e) {
    // Address and port are plain decimal numbers here, unlike the dotted address of a search
    // result.
    m_shell.Print({"channel", "user", S(u.network), S(u.channel), N(e.connectionClass),
                   N(e.sharedFiles), e.initialList ? "1" : "0", N(e.address), N(e.port),
                   e.renamed ? "1" : "0", N(e.operatorMark), N(e.voiceMark), N(e.realAddress),
                   S(u.user)});
}

void CRecordingDelivery::OnChannelUserParted(const ChannelUser& u, const ChannelUserPart& p) {
    m_shell.Print({"channel", "user-parted", S(u.network), S(u.channel), N(p.address), N(p.port),
                   p.renamed ? "1" : "0", S(u.user)});
}

void CRecordingDelivery::Deliver(const ChannelMessage& m) {
    m_shell.Print(
        {"line", S(m.network), S(m.channel), S(m.user), m.bracketFlag ? "1" : "0", S(m.text)});
}

void CRecordingDelivery::Deliver(const ChannelAction& m) {
    m_shell.Print({"channel", "action", S(m.network), S(m.channel), S(m.user), S(m.text)});
}

void CRecordingDelivery::Deliver(const ChannelTopic& m) {
    m_shell.Print({"channel", "topic", S(m.network), S(m.channel), S(m.topic)});
}

void CRecordingDelivery::Deliver(const ChannelRename& m) {
    m_shell.Print({"channel", "renamed", S(m.network), S(m.channel), S(m.newName)});
}

void CRecordingDelivery::Deliver(const ChannelLine& m) {
    // Carries no user, so it is printed as "channel text" and not as a "line".
    m_shell.Print({"channel", "text", S(m.network), S(m.channel), S(m.text)});
}

void CRecordingDelivery::Deliver(const ChannelRedirect& m) {
    // Only printed: the new channel is not joined from here.
    m_shell.Print({"channel", "redirect", S(m.network), S(m.channel), S(m.newChannel)});
}

void CRecordingDelivery::JoinChannel(const ChannelRef& c) {
    // Printed before the network is asked, so this line comes ahead of anything the join itself
    // prints.
    m_shell.Print({"channel", "join", S(c.network), S(c.channel)});
    // As the main window with no window of that channel open: the network is asked to join.
    if (CNetworkManager* networks = services().networkManager)
        networks->JoinChannel(c.network, c.channel, {});
}

void CRecordingDelivery::Deliver(const ServerMessage& m) {
    // Shares its first field with channel messages; the count tells them apart, three fields here
    // and six there.
    m_shell.Print({"line", S(m.server), S(m.text)});
}

void CRecordingDelivery::ShowChannelListWnd(const NetworkRef& n) {
    m_shell.Print({"window", "channel-list", S(n.network)});
}

void CRecordingDelivery::ShowWhoisWnd(const UserRef& u, uint16_t) {
    // The window lines for a user put the user before the network, the reverse of the delivery
    // lines.
    m_shell.Print({"window", "whois", S(u.user), S(u.network)});
}

void CRecordingDelivery::ShowSendMessageWnd(const UserRef& u) {
    m_shell.Print({"window", "send-message", S(u.user), S(u.network)});
}

}  // namespace node
