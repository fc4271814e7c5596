#pragma once
// One OpenNap server entry of a group: its record, its session, its statistics and failure
// count, short-lived lists of pending requests, and every message the client sends to it. It is
// also the library subscriber that announces the shared files to the server, one message each.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/LibrarySubscriber.h"
#include "core/Setting.h"
#include "opennap/OpenNapServerRecord.h"
#include "opennap/OpenNapSession.h"

class IOpenNapGroupLink;

// Read with the ranges the OpenNap settings page keeps them to, so that the page shows the
// values in force without writing them.
inline constexpr IntSetting kOpenNapConnectingLimit{"OpenNap_ConnectingLimit", 10, 1, 50};
inline constexpr IntSetting kOpenNapLoginTimeout{"OpenNap_LoginTimeout", 45, 15, 180};
inline constexpr StringSetting kOpenNapDefaultLogin{"OpenNap_DefaultLogin", ""};
inline constexpr StringSetting kOpenNapDefaultPassword{"OpenNap_DefaultPassword", ""};
inline constexpr BoolSetting kOpenNapKickdownEnabled{"OpenNap_ConnTypeKickdownEnabled", true};
inline constexpr IntSetting kOpenNapKickdownThreshold{"OpenNap_ConnTypeKickdownThreshold", 2};
inline constexpr IntSetting kOpenNapKickdownSpec{"OpenNap_ConnTypeKickdownSpec", 1};

// Sums of AddToTotals.
struct OpenNapTotals {
    uint32_t users = 0;
    uint32_t files = 0;
    uint32_t online = 0;
    uint32_t gigabytes = 0;
    uint32_t pending = 0;
};

class COpenNapServer : public CLibrarySubscriber {
  public:
    // GetRetryWait's answer for a server given up.
    static constexpr int64_t kGivenUp = -1234567;
    // Download requests remembered at most, oldest dropped first.
    static constexpr size_t kMaxDownloadRequests = 4096;
    // Results and ends carry no search id: one search is out at a time, and the next waits for
    // its end or this long. Searches waiting at most; more are not sent.
    static constexpr uint64_t kSearchTimeoutMs = 60000;
    static constexpr size_t kMaxWaitingSearches = 64;
    static constexpr size_t kMaxHistoryBytes = 2048;
    static constexpr int kTextReady = 3891;
    static constexpr int kTextUsers = 3892;
    static constexpr int kTextFiles = 3893;
    static constexpr int kTextGigs = 3894;
    // A private message the connection would not take.
    static constexpr int kTextMessageNotQueued = 3898;
    static constexpr std::string_view kNotConnected =
        "Not currently connected to OpenNap network of target user.";
    // A server says nothing of a private message it delivers, and refuses one to a user who is
    // not online with a notice: a message is "SENT" once this long has passed without one.
    static constexpr uint64_t kMessageAnswerMs = 2000;
    static constexpr size_t kMaxAwaitedMessages = 64;

    explicit COpenNapServer(IOpenNapGroupLink& group);
    ~COpenNapServer() override;

    // Connection and bookkeeping.
    // Copies a record block (at most 2,048 bytes) and returns its length; 0 when it is no record.
    size_t ParseRecord(const uint8_t* data, size_t size);
    void SetRecord(const OpenNapServerRecord& record);
    const OpenNapServerRecord& Record() const { return m_record; }
    void StartIfUnderLimit();
    void StartConnect();
    // With lastAttempt: the last attempt time. Else the seconds past the 180-s pause since the
    // last attempt or close (negative while waiting), or kGivenUp (held for the user too).
    int64_t GetRetryWait(bool lastAttempt);
    std::string GetStatusLine();
    // "Redirect Error (264): ADDRESS" with the meta server's answer while the last connection
    // ended on it (the answer left out when there is none to show); "" otherwise.
    std::string RedirectRefusal() const;
    int GetStatusClass();
    // "[group] address", or "[group]" without an address.
    const std::string& GetNetworkText() const { return m_networkText; }
    void SetStats(uint32_t users, uint32_t files, uint32_t gigabytes);
    void AddToTotals(OpenNapTotals& totals);
    void AddServerMessage(std::string_view text);
    void ReplayServerMessages();
    void ResetLogin();
    std::string GetTypeText() const;
    // Once per scheduling pass of the group.
    void Maintain();
    void SendTransferCounts();

    // Requests.
    void RefreshChannelList();
    void JoinChannel(std::string_view channel);
    void PartChannel(std::string_view channel);
    void SendChannelText(std::string_view channel, std::string_view text);
    // Sent at once when no search of this client is out on the server, else when the one out
    // has ended.
    void BuildSearch(std::string_view text1, uint32_t searchId, uint32_t filter,
                     std::string_view text2);
    // The server's end of the search that is out (202); none out: nothing.
    void OnSearchEnd();
    bool SearchOut() const { return m_searchOut; }
    size_t WaitingSearches() const { return m_waitingSearches.size(); }
    // queueMode: 0 plain, 1 ask twice (a repeat may queue), 2 ask for a queue place first.
    void RequestDownload(std::string_view file, std::string_view user, int queueMode);
    void RequestPush(std::string_view user, std::string_view file);
    void RefuseUpload(uint32_t answer, std::string_view user, std::string_view file);
    void ReportUploadQueued(int position, std::string_view user, std::string_view file);
    void AcceptUpload(std::string_view user, std::string_view file);
    void Whois(std::string_view user);
    void Browse(std::string_view user);
    // Its outcome comes once the server had time to refuse it (kMessageAnswerMs).
    void SendPrivateMessage(std::string_view user, std::string_view text);
    // A server notice (404): the refusal of an awaited private message when it names the
    // message's user, or says that the user is not online; true when it was one.
    bool AnswerMessage(std::string_view notice);
    // Every awaited message is reported sent (its time has passed, or the connection ended).
    void ReportMessagesSent(bool all);
    size_t AwaitedMessages() const { return m_awaitedMessages.size(); }
    void AddToHotlist(std::string_view user);
    void RemoveFromHotlist(std::string_view user);
    void Ignore(std::string_view user);
    void Unignore(std::string_view user);
    // A line typed in a channel (channel given) or in the server's messages window.
    void RunCommand(std::optional<std::string_view> channel, std::string_view line);

    // The share announcer.
    void OnItemChanged(IObject* item, uint32_t previousState, const std::string* oldName) override;
    // The session's queue ran empty while the announcer was paused.
    void ResumeAnnouncing();

    COpenNapSession& Session() { return m_session; }
    const COpenNapSession& Session() const { return m_session; }
    IOpenNapGroupLink& Group() { return m_group; }

    // What the session and the group read and set.
    // The search that is out, or the last one that was.
    uint32_t CurrentSearchId() const { return m_searchId; }
    // The connection ended: no search is out any more; those that wait are not sent.
    void EndSearches();
    const std::string& ClientVersion() const { return m_clientVersion; }
    int FailureCount() const { return m_failures; }
    void SetFailureCount(int count) { m_failures = count; }
    // Killed, banned or its login refused: not tried again until the user connects it.
    bool IsHeld() const { return m_held; }
    void SetHeld(bool held) { m_held = held; }
    // Seconds of the program's clock (platform::NowMs()), counted from long before its 0.
    static int64_t NowSeconds();
    // NowSeconds() of the last attempt or close; 0: never, eligible at once.
    int64_t LastAttemptTime() const { return m_lastAttempt; }
    void SetLastAttemptTime(int64_t seconds) { m_lastAttempt = seconds; }
    uint32_t Users() const { return m_users; }
    uint32_t Files() const { return m_files; }
    uint32_t Gigabytes() const { return m_gigabytes; }
    // After a login: the transfer counts are announced again from 0.
    void ResetAnnouncedCounts();
    bool IsSelected() const { return m_selected; }
    void SetSelected(bool selected) { m_selected = selected; }
    uint64_t CreationTick() const { return m_creationTick; }
    uint64_t LastNamedStart() const { return m_lastNamedStart; }
    void SetLastNamedStart(uint64_t tick) { m_lastNamedStart = tick; }

  private:
    struct DownloadRequest {
        uint64_t tick;
        std::string text;
    };
    struct WaitingSearch {
        uint32_t id;
        std::string query;
    };
    struct AwaitedMessage {
        uint64_t tick;
        std::string user;
    };

    void SendSearch(uint32_t searchId, std::string query);
    // Ends the search that is out with an end of results and sends the next one.
    void FinishSearch();

    IOpenNapGroupLink& m_group;
    OpenNapServerRecord m_record;
    std::string m_networkText;
    COpenNapSession m_session;
    uint32_t m_searchId = 0;
    bool m_searchOut = false;
    uint64_t m_searchSentTick = 0;
    std::deque<WaitingSearch> m_waitingSearches;
    std::deque<AwaitedMessage> m_awaitedMessages;  // oldest first
    uint16_t m_announcedLinkType = 0;
    int m_announcedDownloads = 0;
    int m_announcedUploads = 0;
    int64_t m_lastAttempt = 0;
    std::string m_clientVersion;
    uint32_t m_users = 0;
    uint32_t m_files = 0;
    uint32_t m_gigabytes = 0;
    bool m_selected = false;
    int m_failures = 0;
    bool m_held = false;
    std::deque<DownloadRequest> m_downloadRequests;  // newest first
    uint64_t m_creationTick = 0;
    uint64_t m_lastNamedStart = 0;
    std::deque<std::string> m_history;  // oldest first, at most kMaxHistoryBytes with NULs
    size_t m_historyBytes = 0;
    bool m_inItem = false;       // inside OnItemChanged
    bool m_resumeAfter = false;  // the queue ran empty inside it
};
