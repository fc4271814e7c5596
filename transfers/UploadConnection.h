#pragma once
// One shared file served to one remote user: admitted running or waiting in the local queue,
// then reached by the downloader's "GET" connection or, when this client takes no calls, pushed
// to the downloader with "SEND"; the file goes out as a plain stream from an offset or range by
// range. Lives in the transfer manager's upload list, which ticks it once a second. Everything
// the downloader sends is hostile: a fault ends this one upload, nothing else.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/AsyncConnection.h"
#include "net/TransferRequest.h"
#include "platform/RegularFile.h"
#include "transfers/DownloadSource.h"
#include "transfers/SpeedHistory.h"
#include "transfers/TransferProtocol.h"

// A shared file as the library gives it for a requested name.
struct SharedFile {
    std::string localPath;  // the item's PROP_PATH, the only path ever opened
    uint64_t fullSize = 0;  // PROP_FULL_SIZE_LO/HI
};

// True when every '\'-separated component of a requested name can name a library member: none
// is empty, ".", ".." or begins with a byte below 0x20 (set-aside versions, filetypes).
bool IsServableName(std::string_view requested);

// The shared file a downloader's requested name stands for: "Library\" + the name walked down
// from the item root, then "Library\" + the name without a leading "C:\". Only a servable name
// is looked up; every object on the way must be attached, the last one a file (complete or
// incomplete) with its shared bit set, a PROP_PATH and a full size below 2^31.
std::optional<SharedFile> FindSharedFile(std::string_view requested);

// Where an upload stands; the numbers are those the state is known by where it is shown.
enum class UploadState {
    Ended = 0,
    Queued = 5,
    GetWait = 10,
    PushWait = 500,
    PushConnecting = 510,
    Greeting = 511,
    SendingSend = 512,
    PauseOne = 513,
    PauseTwo = 514,
    PauseThree = 515,
    SendingLine = 516,
    ReplyWait = 520,
    Plain = 1000,
    Segmented = 2000,
};

class CUploadConnection : public CAsyncConnection {
  public:
    // Display classes.
    enum Class : int { kFailed = 0, kComplete = 1, kClassQueued = 2, kWaiting = 3, kSending = 4 };

    static constexpr uint64_t kQueueTimeoutMs = 720000;
    static constexpr uint64_t kTimeoutMs = 150000;
    static constexpr uint64_t kSizeCheckMs = 30000;
    static constexpr uint64_t kMaxFileSize = 0x80000000ull;  // files this size or more are refused
    static constexpr uint32_t kNothingLeft = 0xFFFFFFFEu;
    static constexpr size_t kReceiveBuffer = 2048;
    // A plain stream is read from the file and sent in pieces of this size, and range answers
    // are gathered up to it; the buffer is topped up once less than kSendLowWater of it waits.
    static constexpr size_t kSendPiece = 256 * 1024;
    static constexpr size_t kSendLowWater = 16 * 1024;
    static constexpr size_t kMaxPath = 2047;
    // Ended uploads leave the list after that many seconds.
    static constexpr BoolSetting kAutoClearIncomplete{"Transfer_AutoClearUploadIncompleteEnabled",
                                                      true};
    static constexpr BoolSetting kAutoClearComplete{"Transfer_AutoClearUploadCompleteEnabled",
                                                    true};
    static constexpr IntSetting kAutoClearIncompleteSeconds{
        "Transfer_AutoClearUploadIncompleteSeconds", 300, 0};
    static constexpr IntSetting kAutoClearCompleteSeconds{"Transfer_AutoClearUploadCompleteSeconds",
                                                          300, 0};

    // Registers with the throttle (quota class 2 both ways, monitor categories 1 received and
    // 7 sent), takes the next transfer id, starts in state 0.
    CUploadConnection();
    // Leaves the manager's list, closes the file; the base closes the socket.
    ~CUploadConnection() override;

    // Admission, each after the manager appended the upload. False: refused with code 0 and
    // the upload deleted itself (the caller must not touch it again).
    bool Start(std::string_view network, std::string_view user, uint16_t connectionType,
               std::string_view path);
    bool StartQueued(std::string_view network, std::string_view user, uint16_t connectionType,
                     std::string_view path);
    // Only in state 5: the checks of Start again, then the wait for the downloader.
    bool StartFromQueue();

    // Offers from the manager; true when taken.
    bool OnRepeatedRequest(std::string_view network, std::string_view user, std::string_view path);
    // Only in state 10 with user and name byte for byte equal; the socket is then this
    // upload's, whether it serves or answers "INVALID REQUEST".
    bool AcceptGet(platform::SocketHandle socket, const TransferRequest& request);
    bool OnPushRequest(std::string_view ownName, uint16_t port, std::string_view network,
                       std::string_view user, std::string_view path, uint32_t ipNet);
    bool OnCancelledRemotely(std::string_view network, std::string_view user,
                             std::string_view path);
    // The upload with this id (0: any): state 0, closed "Cancelled".
    void Cancel(uint32_t id);

    // Once a second from the manager. May delete this upload (auto-clear, queue time-out): the
    // caller must not touch it afterwards.
    virtual void OnTick();

    // Row values. GetStatusText gives the base's state character first, then the row text.
    std::string GetStatusText() override;
    std::string RowText() const;
    int GetDisplayClass() const;
    uint32_t GetRate(uint32_t seconds, bool newBytesOnly) const;
    // The file's local path, "" when the library does not resolve the requested name.
    std::string ResolveLibraryPath();

    void CollectPeer(PeerList& list) const;
    // Only peer-network references ("Tulgo..." network texts) are renamed.
    void OnPeerRenamed(std::string_view oldUser, std::string_view newUser, uint32_t ipNet,
                       uint16_t port);

    uint32_t Id() const { return m_id; }
    UploadState GetState() const { return m_state; }
    const std::string& Network() const { return m_network; }
    const std::string& User() const { return m_user; }
    const std::string& Path() const { return m_path; }
    const std::string& RealPath() const { return m_realPath; }
    uint16_t ConnectionType() const { return m_connectionType; }
    uint64_t FileSize() const { return m_fileSize; }
    uint64_t DiskSize() const { return m_diskSize; }
    uint64_t Position() const { return m_position; }
    // The file's bytes sent, each counted once and never more than the file's size: the size
    // text and range headers are no file bytes, and a range asked for again, or overlapping the
    // one before it, adds only what it holds anew.
    uint64_t FileBytesSent() const { return std::min(m_fileBytesSent, m_fileSize); }
    uint64_t ActivityTime() const { return m_activity; }
    size_t QueuedRanges() const { return m_ranges.size(); }
    // The send weight among the uploads (100 normal).
    uint32_t Priority() { return SendQuota().weight; }
    void SetPriority(uint32_t weight) { SendQuota().weight = weight; }
    // File bytes sent since the window last drew the row; the call clears the count.
    uint64_t TakeRedrawBytes() { return std::exchange(m_redrawBytes, 0); }

    // CAsyncConnection
    void OnConnect() override;
    void OnClose() override;
    void OnReceive() override;
    void OnSend() override;

  private:
    enum class StartKind { kRunning, kQueued, kFromQueue };
    // The checks of every start; false after the refusal and the deletion.
    bool Admit(StartKind kind);
    bool CheckFile();
    bool SameRequest(std::string_view network, std::string_view user, std::string_view path) const;
    void ReadGreeting();
    void ReadPushReply();
    void ReadRanges();
    void TakeRecords();
    void Discard();
    // Negotiation bytes straight to the socket; true once the buffer is empty.
    bool SendStraight();
    void SendData(bool closeAtEnd);
    // False when the upload closed.
    bool FillSendBuffer();
    bool FillRanges();
    // Reads length bytes at offset onto the send buffer's end; the bytes read, -1 (errno set)
    // on an error.
    ssize_t AppendFromFile(uint64_t offset, size_t length);
    // The same from the filling's window onto the file, read when offset lies outside it.
    ssize_t AppendFromWindow(uint64_t offset, size_t length);
    // kLater: the range would end the upload while answers before it still wait to go out; it
    // stays first in the queue.
    enum class NextResult { kTaken, kNone, kLater, kClosed };
    NextResult NextRange(bool& sized);
    void SentData(size_t n);
    // The n file bytes before position went out.
    void SentFileBytes(uint64_t position, size_t n);
    void EndAllSent();
    void FileError(int error);
    void EndWith(std::string_view text);

    uint32_t m_id = 0;
    UploadState m_state = UploadState::Ended;
    UploadState m_lastState = UploadState::Ended;
    std::string m_network;
    std::string m_user;
    uint16_t m_connectionType = 0;
    std::string m_path;
    std::string m_realPath;
    std::string m_ownName;
    uint64_t m_fileSize = 0;
    uint64_t m_diskSize = 0;
    uint64_t m_position = 0;
    // The range being answered; finished once its start reached its end.
    xfer::RangeRecord m_range;
    bool m_allSent = false;  // ended because the file had no more bytes for a range
    std::deque<xfer::RangeRecord> m_ranges;
    platform::RegularFile m_file;
    uint64_t m_created = 0;
    uint64_t m_activity = 0;
    // The file's ranges sent, sorted and apart. Bounded: past the cap the lowest is forgotten,
    // its bytes still counted, so only a range asked for again long after counts twice.
    struct SentRange {
        uint64_t start = 0;
        uint64_t end = 0;
    };
    static constexpr size_t kMaxSentRanges = 1024;
    std::vector<SentRange> m_sentRanges;
    uint64_t m_fileBytesSent = 0;
    uint64_t m_redrawBytes = 0;
    uint64_t m_highMark = 0;
    SpeedHistory m_sent;
    SpeedHistory m_newBytes;
    std::array<uint8_t, kReceiveBuffer> m_receive{};
    size_t m_receiveFill = 0;
    std::string m_sendBuffer;
    size_t m_sendHead = 0;  // data states: what was sent of the buffer
    // Bytes at the front of the send buffer that are no file data (the size text).
    size_t m_controlBytes = 0;
    // The range answers in the send buffer, in order: header bytes, then file bytes from
    // position on.
    struct SendPiece {
        uint32_t control = 0;
        uint32_t data = 0;
        uint64_t position = 0;
    };
    std::deque<SendPiece> m_pieces;
    std::vector<char> m_window;
    uint64_t m_windowStart = 0;
};
