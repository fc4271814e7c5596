#pragma once
// What the main window and the application frame call on the user lists (hotlist, ignore list,
// unread private messages). The user lists implement it and are registered at start-up; while
// none is registered nobody is ignored, no message waits and private messages are refused.
#include <string>
#include <string_view>

#include "core/LanguageTable.h"
#include "core/Services.h"

// What the sender of a private message is told: language texts, "SENT" once it was taken, and
// the answer to a message that passed the rules but found its sender's queue full.
inline constexpr int kTextIgnoringYou = 1633;
inline constexpr int kTextNotAllowed = 1634;
inline constexpr std::string_view kSentText = "SENT";
inline constexpr std::string_view kUnreadQueueFullText =
    "Message not delivered: too many unread messages.";

class IUserLists {
  public:
    virtual ~IUserLists() = default;
    // contacts.dat and ignore.dat; a missing or bad file leaves the list empty.
    virtual void LoadContacts() = 0;
    virtual void LoadIgnore() = 0;
    virtual bool HasUnreadMessages() const = 0;
    // The sender of the oldest unread message; false when none waits.
    virtual bool FindOldestUnread(std::string& network, std::string& user) const = 0;
    // Once a second.
    virtual void ExpireRecentSenders() = 0;
    virtual bool IsIgnored(std::string_view user, std::string_view network) const = 0;
    // The private-message privacy rules.
    virtual bool MayReceiveMessage(std::string_view user, std::string_view network) = 0;
    // Stores an incoming private message (tray blink, automatic reply, sound). False when it was
    // not stored: the rules refused it, or the sender's queue of unread messages (or all of them
    // together) is full.
    virtual bool OnPrivateMessage(std::string_view text, std::string_view user,
                                  std::string_view network) = 0;

    // What an OpenNap server reports and asks. Sign-on and sign-off notices move the user's
    // hotlist entries between the online and offline groups.
    virtual void SetOnline(std::string_view network, std::string_view user) = 0;
    virtual void SetOffline(std::string_view network, std::string_view user) = 0;
    // A server's session closed: every online entry of that server goes offline.
    virtual void SetOfflineByName(std::string_view serverNetwork) = 0;
    // After a login: the server is told the hotlist and ignore entries of its network.
    virtual void RegisterWithServer(std::string_view serverNetwork) = 0;
    // The ignore list, as the /ignore and /unignore commands change it.
    virtual void AddToIgnore(std::string_view network, std::string_view user) = 0;
    virtual void RemoveFromIgnore(std::string_view network, std::string_view user) = 0;
    // The windows' "Add To Hotlist": the user goes on the hotlist and the network is told.
    virtual void AddToHotlist(std::string_view network, std::string_view user) = 0;
};

// A private message that no open chat window took: the privacy rules, then the store. Returns
// what the sender is told.
inline std::string_view StorePrivateMessage(IUserLists* lists, std::string_view text,
                                            std::string_view user, std::string_view network) {
    if (!lists || !lists->MayReceiveMessage(user, network)) return LangText(kTextNotAllowed);
    return lists->OnPrivateMessage(text, user, network) ? kSentText : kUnreadQueueFullText;
}
