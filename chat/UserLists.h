#pragma once
// The client's one contact store: the hotlist in its temporary, online and offline groups, the
// ignore list, the unread private messages of each hotlist entry and the recent senders that the
// auto-responder has answered. The permanent hotlist lives in contacts.dat, the ignore list in
// ignore.dat (both in the program folder). User-interface thread only.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat/UserListsService.h"
#include "core/Setting.h"

inline constexpr BoolSetting kPrivacyAllowAll{"IncomingMsgPrivacy_AllowAll", false};
inline constexpr BoolSetting kPrivacyAllowHotlist{"IncomingMsgPrivacy_AllowHotlist", true};
inline constexpr BoolSetting kPrivacyAllowDownload{"IncomingMsgPrivacy_AllowDownload", true};
inline constexpr BoolSetting kPrivacyAllowUpload{"IncomingMsgPrivacy_AllowUpload", true};
inline constexpr BoolSetting kPrivacyAllowChannel{"IncomingMsgPrivacy_AllowChannel", true};
// The active auto-responder's slot (0 to 49), -1 for none; a slot without text sends nothing.
inline constexpr IntSetting kCurrentAutoResponder{"CurrentAutoResponder", -1};
inline constexpr SettingFamily<StringSetting> kAutoResponderContents{
    StringSetting{"AutoResponderContents[%s]", ""}};
// The name a slot is chosen by in the menus.
inline constexpr SettingFamily<StringSetting> kAutoResponderTitle{
    StringSetting{"AutoResponderTitle[%s]", ""}};
// "1" to "6" or a sound file's path (core/NotificationSound.h).
inline constexpr StringSetting kMessageSound{"IMAWavFilePath", "6"};

struct UnreadMessage {
    uint64_t arrivalMs = 0;
    std::string network;
    std::string user;
    std::string text;  // the date line, a line feed, then the message
};

struct HotlistEntry {
    std::string network;
    std::string user;
    uint16_t browseValue = 0;          // handed to browse and whois requests; never changed
    std::deque<UnreadMessage> unread;  // oldest first
    std::optional<std::string> displayName;
};

struct IgnoreEntry {
    std::string network;
    std::string user;
};

struct RecentSender {
    std::string network;  // at most kMaxRecentSenderText bytes
    std::string user;
    uint64_t ms = 0;
};

// One group's entries, front first.
using HotlistEntries = std::deque<std::unique_ptr<HotlistEntry>>;

// A row's group code; 0 is a header row.
enum class HotlistGroup : int { Temporary = 1, Online = 2, Offline = 3 };

// The local time as "Wed Jan 02 02:03:55 1980": English names whatever the locale.
std::string FormatArrivalDate(const struct tm& local);

class CUserLists final : public IUserLists {
  public:
    static constexpr size_t kMaxIgnoreEntries = 512;
    static constexpr size_t kMaxGroupEntries = 4096;       // temporary; online and offline together
    static constexpr size_t kMaxUnreadPerSender = 200;     // more is answered as not delivered
    static constexpr size_t kMaxUnreadTotal = 20000;       // of every sender together, likewise
    static constexpr size_t kMaxRecentSenders = 100;       // more get no automatic reply
    static constexpr size_t kMaxRecentSenderText = 511;    // bytes kept of each text
    static constexpr uint64_t kAutoReplyWindowMs = 45000;  // one automatic reply per sender
    static constexpr size_t kMaxFileText = 4095;           // one string of contacts.dat, ignore.dat
    static constexpr size_t kMaxStoredUser = 255;          // a user name the two files keep
    static constexpr uint32_t kContactsVersion = 2030000;
    static constexpr uint32_t kIgnoreVersion = 3030000;

    CUserLists();
    ~CUserLists() override;
    CUserLists(const CUserLists&) = delete;
    CUserLists& operator=(const CUserLists&) = delete;

    // --- IUserLists
    void LoadContacts() override;
    void LoadIgnore() override;
    bool HasUnreadMessages() const override;
    bool FindOldestUnread(std::string& network, std::string& user) const override;
    void ExpireRecentSenders() override;
    bool IsIgnored(std::string_view user, std::string_view network) const override;
    bool MayReceiveMessage(std::string_view user, std::string_view network) override;
    bool OnPrivateMessage(std::string_view text, std::string_view user,
                          std::string_view network) override;
    void SetOnline(std::string_view network, std::string_view user) override;
    void SetOffline(std::string_view network, std::string_view user) override;
    void SetOfflineByName(std::string_view serverNetwork) override;
    void RegisterWithServer(std::string_view serverNetwork) override;
    void AddToIgnore(std::string_view network, std::string_view user) override;
    void RemoveFromIgnore(std::string_view network, std::string_view user) override;
    // Peer-network users only ever get a temporary entry.
    void AddToHotlist(std::string_view network, std::string_view user) override;

    // --- Hotlist
    // An entry without making it permanent; a full temporary group gives up its oldest entry
    // without unread messages, and refuses the user when every entry holds some.
    void AddTemporary(std::string_view network, std::string_view user);
    void RemoveFromHotlist(std::string_view network, std::string_view user);
    void SetNote(std::string_view network, std::string_view user, std::string_view displayName);
    bool IsOnHotlist(std::string_view network, std::string_view user) const;
    const HotlistEntries& Group(HotlistGroup group) const;

    // --- Ignore list, newest first
    const std::vector<IgnoreEntry>& IgnoreList() const { return m_ignore; }

    // --- Files. A save does nothing while a file is being loaded.
    void SaveContacts();
    void SaveIgnore();
    std::string ContactsPath() const;
    std::string IgnorePath() const;
    // Loads a file's unscrambled bytes; false when they were not all sound (the file is then
    // kept aside as ".bad" at the next save instead of being replaced silently).
    bool LoadContactsImage(std::string_view plain);
    bool LoadIgnoreImage(std::string_view plain);
    bool ContactsDamaged() const { return m_keepOldContacts; }
    bool IgnoreDamaged() const { return m_keepOldIgnore; }

    // --- Rows of the hotlist window: the temporary, online and offline groups, each that holds
    // entries with a header row first.
    size_t GetRowCount() const;
    int GetRowGroup(size_t row) const;  // 1 to 3, 0 for a header row or past the end
    // The display name of an entry, the header text of a header row, none past the end.
    std::optional<std::string_view> GetRowText(size_t row) const;
    std::string_view GetRowNetwork(size_t row) const;
    std::string_view GetRowUser(size_t row) const;
    uint16_t GetRowBrowseValue(size_t row) const;
    bool RowHasUnread(size_t row) const;

    // The change flags the windows poll: read and clear. Hotlist: 1 repaint, 2 rows changed.
    int TakeHotlistChange() { return std::exchange(m_hotlistChange, 0); }
    int TakeIgnoreChange() { return std::exchange(m_ignoreChange, 0); }

    // --- Private messages
    void SendAutoReply(std::string_view network, std::string_view user, std::string_view reply);
    size_t CountUnread(std::string_view network, std::string_view user) const;
    // The oldest unread message's text of the user's first entry; the caller may change it
    // until it pops the message.
    std::string* PeekUnread(std::string_view network, std::string_view user);
    void PopUnread(std::string_view network, std::string_view user);
    // Texts read already (each its date line, a line feed, the message; oldest first) go back
    // to the front of the user's queue, so that a private chat opened next shows them before
    // the rest. The queue's bounds keep the newest.
    void ReturnUnread(std::string_view network, std::string_view user,
                      const std::deque<std::string>& texts);
    const std::deque<RecentSender>& RecentSenders() const { return m_recentSenders; }
    // Told of every automatic reply sent (the headless node prints it).
    void SetAutoReplyObserver(std::function<void(std::string_view, std::string_view)> observer) {
        m_autoReplyObserver = std::move(observer);
    }

  private:
    using Group_ = HotlistEntries;
    struct RowAt {
        const HotlistEntry* entry = nullptr;  // null: a header row, or past the end
        int group = 0;                        // 0 past the end
    };

    HotlistEntry* FindEntry(std::string_view network, std::string_view user) const;
    size_t UnreadTotal() const;
    RowAt Row(size_t row) const;
    bool MakeRoomInTemporary();
    bool IsListed(std::string_view network, std::string_view user) const;
    // Moves every matching entry of from to the front of to.
    void MoveMatching(Group_& from, Group_& to, std::string_view network, std::string_view user,
                      bool networkOnly);

    Group_ m_temporary;
    Group_ m_online;
    Group_ m_offline;
    std::vector<IgnoreEntry> m_ignore;
    std::deque<RecentSender> m_recentSenders;  // newest first
    bool m_loading = false;
    bool m_keepOldContacts = false;
    bool m_keepOldIgnore = false;
    int m_ignoreChange = 0;
    int m_hotlistChange = 0;
    std::function<void(std::string_view, std::string_view)> m_autoReplyObserver;
};

// The registered store as this class (the windows use more of it than the interface offers);
// null while none or another is registered.
inline CUserLists* RegisteredUserLists() {
    return dynamic_cast<CUserLists*>(services().userLists);
}
