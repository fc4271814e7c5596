#pragma once
// What the networks hand the main window (IMasterDelivery) and a channel text a window hands a
// network: one value per event, its fields named, so no two texts can change places on the
// way. Texts are views into the caller's data, valid for the call.
#include <cstdint>
#include <optional>
#include <string_view>

// Who or what an event is about. Callers name the fields ({.network = ..., .user = ...}): a
// designator out of order does not compile, so a user cannot take a network's place.
struct NetworkRef {
    std::string_view network{};
};

struct UserRef {
    std::string_view network{};
    std::string_view user{};
};

struct ChannelRef {
    std::string_view network{};
    std::string_view channel{};
};

// A member of a channel, for the entries and parts of its user list.
struct ChannelUser {
    std::string_view network{};
    std::string_view channel{};
    std::string_view user{};
};

// The own user left a channel; no channel: the first channel window of that network.
struct ChannelParted {
    std::string_view network{};
    std::optional<std::string_view> channel{};
    // Put out by the server, not by the user: the window stays open to show why.
    bool removed = false;
};

// A join of the own user that did not come about, and why as far as known: the channel's
// window, if one waits, or a box says so.
struct ChannelJoinFailed {
    std::string_view network{};
    std::string_view channel{};
    std::string_view reason{};
};

// A line a server sent, for its server-messages window.
struct ServerMessage {
    std::string_view server{};
    std::string_view text{};
};

// A whois answer about a user; online false: the failure text.
struct WhoisReport {
    std::string_view network{};
    std::string_view user{};
    std::string_view report{};
    bool online = false;
};

// Where a search stands before it leaves: a network that takes only so many searches a minute
// holds back one it would refuse now, until it would take it.
struct SearchStatus {
    enum class Wait : uint8_t {
        None,   // on its way
        Rate,   // the network takes perMinute searches a minute from one origin
        Alike,  // the network takes perMinute searches a minute that look alike to it
    };
    Wait wait = Wait::None;
    int perMinute = 0;
};

// A private message another user sent; the main window acknowledges messageId through the
// network manager.
struct ReceivedMessage {
    std::string_view network{};
    std::string_view user{};  // the sender
    std::string_view text{};
    uint32_t messageId = 0;
};

// How a private message of the own user ended: "SENT" or why not.
struct SendMessageResult {
    std::string_view network{};
    std::string_view user{};  // the recipient
    std::string_view reply{};
};

// One row of a network's channel list; no topic: the list is complete.
struct ChannelListRow {
    std::string_view network{};
    std::string_view channel{};
    uint32_t userCount = 0;
    uint32_t userLimit = 0;
    std::optional<std::string_view> topic{};
};

// A line of text in a channel: a notice shown in its window, or the own user's text sent to it.
struct ChannelLine {
    std::string_view network{};
    std::string_view channel{};
    std::string_view text{};
};

struct ChannelMessage {
    std::string_view network{};
    std::string_view channel{};
    std::string_view user{};
    std::string_view text{};
    bool bracketFlag = false;
};

struct ChannelAction {
    std::string_view network{};
    std::string_view channel{};
    std::string_view user{};
    std::string_view text{};
};

struct ChannelTopic {
    std::string_view network{};
    std::string_view channel{};
    std::string_view topic{};
};

struct ChannelRename {
    std::string_view network{};
    std::string_view channel{};
    std::string_view newName{};
};

// The channel moved: its window follows to newChannel.
struct ChannelRedirect {
    std::string_view network{};
    std::string_view channel{};
    std::string_view newChannel{};
};

// The row values of a channel member, passed through to the channel window.
struct ChannelUserEntry {
    uint16_t connectionClass = 0;
    uint32_t sharedFiles = 0;
    bool initialList = false;  // part of the list sent on joining: no join line
    uint32_t address = 0;
    uint16_t port = 0;
    bool renamed = false;
    uint32_t operatorMark = 0;
    uint32_t voiceMark = 0;
    uint32_t realAddress = 0;
};

struct ChannelUserPart {
    uint32_t address = 0;
    uint16_t port = 0;
    bool renamed = false;  // no part line
};
