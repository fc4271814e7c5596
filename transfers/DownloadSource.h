#pragma once
// One remote user a download fetches its file from: the request through the network, the wait
// for the answer, the connection (dialled, or pushed to us), the negotiation and the data
// phase, retries, time-outs and status texts. Lives in its download's source list; the download
// ticks it once a second and hands it network replies and pushed sockets. Everything it reads
// from the connection is hostile: a fault closes this one source, never the download.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/AsyncConnection.h"
#include "net/DownloadReply.h"
#include "net/TransferRequest.h"
#include "transfers/SpeedHistory.h"
#include "transfers/TransferProtocol.h"

class CDownload;

// (user, network) pairs gathered for a rename notice.
using PeerList = std::vector<std::pair<std::string, std::string>>;
inline constexpr size_t kMaxRenamePeers = 200;

// Where a download source stands; the numbers are those the state is known by where it is shown.
enum class DownloadSourceState {
    Idle = 0,
    QueuedLocally = 1,
    RetryWait = 2,
    Asked = 3,
    RemotelyQueued = 5,
    PushWait = 9,
    Connecting = 10,
    Greeting = 11,
    GetSent = 12,
    PauseOne = 13,
    PauseTwo = 14,
    SizeMatch = 20,
    Plain = 1000,
    Segmented = 2000,
};

class CDownloadSource : public CAsyncConnection {
  public:
    static constexpr uint64_t kTimeoutMs = 100000;
    static constexpr uint64_t kRetryMs = 180000;
    static constexpr uint64_t kRequeueMs = 300000;
    static constexpr uint64_t kRangeExpiryMs = 8000;
    static constexpr uint64_t kExpiryPauseMs = 4000;
    // A range reply for a request this source withdrew is still taken this long after.
    static constexpr uint64_t kWithdrawnGraceMs = 60000;
    // An idle source of a segmented download is dropped after that many seconds.
    static constexpr BoolSetting kPurgeIdle{"Transfer_AutoPurgeInactiveUserEnabled", true};
    static constexpr IntSetting kPurgeIdleSeconds{"Transfer_AutoPurgeInactiveUserSeconds", 60, 0};

    // Registers with the throttle (quota class 1 both ways, monitor categories 7 received and
    // 1 sent), takes the next transfer id, starts in state 1.
    explicit CDownloadSource(CDownload& download);
    // Gives its ranges back (a connected source tells the uploader {0, 0}), leaves the
    // download's list and refreshes the transfer window.
    ~CDownloadSource() override;

    void Setup(std::string_view network, std::string_view user, uint16_t connectionType,
               std::string_view remoteFile, int requestMode, bool autoRetry,
               uint64_t availableBytes, uint64_t expectedSize, bool startNow);

    // Network replies; each answers true when it was this source's.
    bool OnAccepted(const DownloadAccepted& accepted);
    // A "SEND" caller: taken (the socket is this source's from then on) only in state 9 for
    // the same user (ignoring case), the same file byte for byte and the expected size.
    bool AcceptPush(platform::SocketHandle socket, const TransferRequest& request);
    bool OnBusy(const DownloadBusy& busy);
    bool OnRemotelyQueued(const DownloadRemotelyQueued& queued);
    bool OnUnavailable(const DownloadReply& reply);
    bool OnNetworkOffline(const DownloadReply& reply);

    // Once a second from the download. May delete this source (idle purge).
    void Tick();

    // Row values. GetStatusText gives the base's state character first, then the row text.
    std::string GetStatusText() override;
    int GetDisplayClass() const;
    uint32_t SortRank() const;
    uint32_t GetRate(uint32_t seconds) const;

    // Commands; an id of 0 matches any source. Restart and Requeue hand the source's data to
    // the transfer manager and delete the source: the caller must not touch it afterwards.
    void Stop(uint32_t id);
    void StopWithText(std::string_view text);
    void RequestNow(uint32_t id);
    void Restart(uint32_t id);
    void Requeue(uint32_t id);
    void SetAutoRetry(uint32_t id, bool value);
    // The flag alone, nothing restarted: a download that rebuilds itself gives its first source
    // back the flag that stopping it cleared.
    void RestoreAutoRetry(bool value) { m_autoRetry = value; }
    bool HasMismatchStatus() const;
    // Connected in the segmented data state: it can be asked for ranges now.
    bool FetchesRanges() const {
        return m_state == DownloadSourceState::Segmented && IsConnected();
    }
    // Ends the source with a final text (state 0, closed, the text stays its status): used for
    // "Complete" and the mismatch texts.
    void CloseWithText(std::string_view text);
    void CollectPeer(PeerList& list) const;
    void OnPeerRenamed(std::string_view oldUser, std::string_view newUser, uint32_t ipNet,
                       uint16_t port);

    // Range work of a segmented source.
    void MaintainRequests();
    bool RequestRange(uint32_t maximum);
    void ExpireRequest(size_t index);
    void ReleaseRanges(bool withCurrent);

    uint32_t Id() const { return m_id; }
    DownloadSourceState GetState() const { return m_state; }
    const std::string& Network() const { return m_network; }
    const std::string& User() const { return m_user; }
    const std::string& RemoteFile() const { return m_remoteFile; }
    uint16_t ConnectionType() const { return m_connectionType; }
    bool AutoRetry() const { return m_autoRetry; }
    int32_t QueuePosition() const { return m_queuePosition; }
    // Bytes received since the window last cleared the count.
    uint64_t TakeBytesReceived(bool clear);
    uint32_t Priority() const;
    void SetPriority(uint32_t weight);
    CDownload& Download() const { return m_download; }

    // CAsyncConnection
    void OnConnect() override;
    void OnClose() override;
    void OnReceive() override;
    void OnSend() override;

  private:
    struct Outstanding {
        uint32_t start = 0;
        uint32_t end = 0;
        uint64_t sent = 0;  // withdrawn requests: when they were withdrawn
    };
    static constexpr size_t kMaxUserText = 1023;
    static constexpr size_t kMaxRemoteFile = 2047;

    // Segmented only below the size range records can address.
    bool Segmented() const;
    bool IsConnected() const;
    bool DownloadComplete() const;
    bool Comparing() const;
    bool MayAsk() const;
    int RetryBit() const;
    void Ask(int mode);
    bool IsReplyForMe(const DownloadReply& reply) const;
    bool WaitsForReply(const DownloadReply& reply) const;
    void EndReply(std::string_view text);
    void EndWith(std::string_view text);
    void HandOver(int requestMode);
    void ResetTransfer();
    void SendRequestLine();
    void SendPending();
    void ReadGreeting();
    void ReadSizeText();
    void ReadPlain();
    void ReadSegmented();
    // Acts on the received bytes of a segmented transfer: range headers and the data behind
    // them. False when the source ended meanwhile.
    bool TakeReceived();
    void PrepareReceiveBuffer();
    // Joins bytes to the run, or stores the run and starts a new one. False when the source
    // ended meanwhile.
    bool AddToRun(uint64_t position, const uint8_t* bytes, size_t n);
    bool FlushRun();
    bool TakeReplyHeader(uint32_t start, uint32_t end);
    void RememberWithdrawn(Outstanding o);
    void CountReceived(size_t n);
    bool StoreBytes(uint64_t position, const uint8_t* bytes, size_t n);

    CDownload& m_download;
    uint32_t m_id = 0;
    DownloadSourceState m_state = DownloadSourceState::QueuedLocally;
    std::optional<DownloadSourceState> m_lastState;  // none before the first tick
    std::string m_network;
    std::string m_user;
    uint16_t m_connectionType = 0;
    std::string m_remoteFile;
    std::string m_ownName;
    uint64_t m_expectedSize = 0;
    uint64_t m_availableBytes = 0;
    int m_requestMode = 0;
    bool m_autoRetry = false;
    int32_t m_queuePosition = 0;
    uint64_t m_stateSince = 0;
    uint64_t m_lastRequest = 0;
    uint64_t m_retryStart = 0;
    uint64_t m_lastReceive = 0;
    uint64_t m_lastExpiry = 0;  // 0: none yet
    // Requests expired and nothing came since: the source claims nothing more until it does.
    bool m_silentSinceExpiry = false;
    // The rest of the current range went back to the missing list (it stopped arriving); the
    // bytes are still read off the connection if they come.
    bool m_currentGivenBack = false;
    uint64_t m_currentSince = 0;  // when the current range's header came
    uint64_t m_position = 0;      // next plain-stream byte
    uint64_t m_bytesReceived = 0;
    // The range being received; none when the position reached the end.
    uint64_t m_rangePosition = 0;
    uint64_t m_rangeEnd = 0;
    std::deque<Outstanding> m_outstanding;  // newest first
    std::deque<Outstanding> m_withdrawn;    // newest first, for kWithdrawnGraceMs
    // No outstanding request reaches beyond this (it may be stale high): a claim above it can be
    // no range already on its way.
    uint64_t m_outstandingTop = 0;
    // A reply header took its request: the requests are topped up once the received bytes are
    // taken, not for every range.
    bool m_maintainOwed = false;
    // Data of consecutive ranges received but not stored yet, joined so that the store gets
    // them in one piece: the bytes from m_runStart on.
    std::vector<uint8_t> m_run;
    uint64_t m_runStart = 0;
    // Received bytes not acted on yet lie from m_receiveHead to m_receiveFill; the buffer is
    // there while the source is in a data state.
    std::vector<uint8_t> m_receiveBuffer;
    size_t m_receiveHead = 0;
    size_t m_receiveFill = 0;
    std::string m_sendBuffer;
    std::string m_expectedText;  // the size text to match
    size_t m_matched = 0;
    SpeedHistory m_speed;
    // Tells a caller whether the block store's call ended this source.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
