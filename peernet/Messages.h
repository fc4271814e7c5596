#pragma once
// One struct per frame between a secondary and its primary, its fields named and listed once in
// wire order (Fields); the type ids and text limits are those of PeerMessages.h. Requests go up:
// the uplink writes them, the primary's connection reads them. Replies come down: the registry
// and the connection write them, the uplink reads them. Texts and byte runs are views into the
// frame that was read, or into the caller's data for one being written.
//
// Encode writes the fields; a request's Encode is false when a text is over the limit the
// primary holds it to (the primary would close the connection on it), and that frame is not
// sent. Decode reads inside the frame and is false when a field runs past it or a reply's text
// is over the limit the secondary holds it to. Bytes after the last field are not read, unless a
// struct says otherwise. A request's over-long texts are the reader's to judge: it closes the
// connection with its own check number.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "core/ContentHash.h"
#include "peernet/PeerMessages.h"

namespace peermsg {

// Writes fields; holdLimits (requests) spoils the frame on a text over its limit.
class FieldWriter {
  public:
    FieldWriter(ByteWriter& w, bool holdLimits) : m_w(w), m_holdLimits(holdLimits) {}
    bool Ok() const { return m_ok; }
    // The text up to a NUL inside it, and a NUL.
    FieldWriter& Text(std::string_view text, size_t limit);
    // A reply's note that its reader may find cut (written as a text).
    FieldWriter& Note(std::string_view text, size_t limit) { return Text(text, limit); }
    FieldWriter& U8(uint8_t v);
    FieldWriter& Flag(bool v) { return U8(v ? 1 : 0); }
    FieldWriter& U16(uint16_t v);
    FieldWriter& U32(uint32_t v);
    FieldWriter& Bytes(std::span<const uint8_t> bytes);
    FieldWriter& Rest(std::span<const uint8_t> bytes) { return Bytes(bytes); }

  private:
    ByteWriter& m_w;
    bool m_holdLimits;
    bool m_ok = true;
};

// Reads fields; holdLimits (replies) refuses a text over its limit.
class FieldReader {
  public:
    FieldReader(ByteReader& r, bool holdLimits) : m_r(r), m_holdLimits(holdLimits) {}
    bool Ok() const { return m_r.Ok(); }
    FieldReader& Text(std::string_view& text, size_t limit);
    // Up to a NUL, the limit or the end, whichever comes first; never fails.
    FieldReader& Note(std::string_view& text, size_t limit);
    FieldReader& Flag(bool& v);
    FieldReader& U16(uint16_t& v);
    FieldReader& U32(uint32_t& v);
    // Exactly bytes.size() bytes, copied.
    FieldReader& Bytes(std::span<uint8_t> bytes);
    // The next N bytes of the frame.
    template <size_t N>
    FieldReader& Bytes(std::span<const uint8_t, N>& view) {
        std::span<const uint8_t> read = m_r.Bytes(N);
        if (m_r.Ok()) view = std::span<const uint8_t, N>(read.data(), N);
        return *this;
    }
    // Whatever is left.
    FieldReader& Rest(std::span<const uint8_t>& bytes);

  private:
    ByteReader& m_r;
    bool m_holdLimits;
};

template <class M>
bool EncodeFields(const M& m, ByteWriter& w) {
    FieldWriter io(w, M::kRequest);
    M::Fields(m, io);
    return io.Ok();
}
template <class M>
bool DecodeFields(M& m, ByteReader& r) {
    FieldReader io(r, !M::kRequest);
    M::Fields(m, io);
    return io.Ok();
}

// The 12 token bytes by which a private message is acknowledged.
using MessageId = std::span<const uint8_t, kMessageIdSize>;
inline constexpr uint8_t kNoMessageId[kMessageIdSize] = {};

// The file record of 4001 and of each entry of 4003.
struct FileRecord {
    ContentHash hash{};
    uint32_t size = 0;
    uint32_t available = 0;
    uint16_t bitrate = 0;
    uint32_t sampleRate = 0;
    uint32_t duration = 0;

    static void Fields(auto& m, auto& io) {
        io.Bytes(m.hash.bytes)
            .U32(m.size)
            .U32(m.available)
            .U16(m.bitrate)
            .U32(m.sampleRate)
            .U32(m.duration);
    }
};

// ---- Requests --------------------------------------------------------------------------------

// The limits the primary holds requests to, beyond those of PeerMessages.h.
constexpr size_t kRequestNetworkText = 64;  // whois and private messages
constexpr size_t kStatusText = 64;
constexpr size_t kPreviousUserIdText = 95;
constexpr size_t kFolderText = 500;
constexpr size_t kNoLimit = static_cast<size_t>(-1);

struct Availability {
    static constexpr uint16_t kType = kAvailability;
    static constexpr bool kRequest = true;
    std::string_view text{};

    static void Fields(auto& m, auto& io) { io.Text(m.text, kAvailabilityFrame - 1); }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    // A frame over kAvailabilityFrame bytes is not read.
    bool Decode(ByteReader& r) {
        return r.Remaining() <= kAvailabilityFrame && DecodeFields(*this, r);
    }
};

struct PreviousUserId {
    static constexpr uint16_t kType = kPreviousUserId;
    static constexpr bool kRequest = true;
    static constexpr size_t kMaxFrame = 96;
    std::string_view userId{};

    static void Fields(auto& m, auto& io) { io.Text(m.userId, kPreviousUserIdText); }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return r.Remaining() <= kMaxFrame && DecodeFields(*this, r); }
};

// Sent after the 909: a user this one had a transfer with, to be told of the new user id.
struct RenameNotice {
    static constexpr uint16_t kType = kRenameNotice;
    static constexpr bool kRequest = true;
    static constexpr size_t kMaxFrame = 96;
    std::string_view user{};
    uint32_t ip = 0;
    uint16_t port = 0;  // UDP

    static void Fields(auto& m, auto& io) { io.Text(m.user, kUserIdText).U32(m.ip).U16(m.port); }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    // The user is read first: a frame cut after it still shows it.
    bool Decode(ByteReader& r) { return r.Remaining() <= kMaxFrame && DecodeFields(*this, r); }
};

struct Login {
    static constexpr uint16_t kType = kLogin;
    static constexpr bool kRequest = true;
    static constexpr size_t kMaxFrame = 1024;
    std::string_view screenName{};
    uint16_t connectionType = 0;
    uint16_t tcpPort = 0;

    static void Fields(auto& m, auto& io) {
        io.Text(m.screenName, kScreenName).U16(m.connectionType).U16(m.tcpPort);
    }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    // The name is read first: a frame cut after it still shows it.
    bool Decode(ByteReader& r) { return r.Remaining() <= kMaxFrame && DecodeFields(*this, r); }
};

struct ShareFile {
    static constexpr uint16_t kType = kShareFile;
    static constexpr bool kRequest = true;
    std::string_view path{};
    FileRecord record;

    static void Fields(auto& m, auto& io) {
        io.Text(m.path, kSharePath);
        FileRecord::Fields(m.record, io);
    }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    // The path is read first: a frame cut after it still shows it.
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// 4003's head; the entries follow, each a SharedFolderEntry, to the end of the frame.
struct ShareFolderFiles {
    static constexpr uint16_t kType = kShareFolderFiles;
    static constexpr bool kRequest = true;
    std::string_view folder{};

    static void Fields(auto& m, auto& io) { io.Text(m.folder, kFolderText); }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

struct SharedFolderEntry {
    static constexpr bool kRequest = true;
    std::string_view name{};  // inside the folder
    FileRecord record;

    static void Fields(auto& m, auto& io) {
        io.Text(m.name, kFolderText);
        FileRecord::Fields(m.record, io);
    }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    // The name is read first: an entry cut after it still shows it.
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// 4002 and 4004 alike: the path of a file or a folder.
template <uint16_t Type>
struct UnsharePath {
    static constexpr uint16_t kType = Type;
    static constexpr bool kRequest = true;
    std::string_view path{};

    static void Fields(auto& m, auto& io) { io.Text(m.path, kNoLimit); }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};
using UnshareFile = UnsharePath<kUnshareFile>;
using UnshareFolder = UnsharePath<kUnshareFolder>;

struct Whois {
    static constexpr uint16_t kType = kWhois;
    static constexpr bool kRequest = true;
    std::string_view network{};
    std::string_view user{};

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kRequestNetworkText).Text(m.user, kUserIdText);
    }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

struct PrivateMessage {
    static constexpr uint16_t kType = kPrivateMessage;
    static constexpr bool kRequest = true;
    std::string_view network{};
    std::string_view user{};  // the recipient
    std::string_view text{};

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kRequestNetworkText).Text(m.user, kUserIdText).Text(m.text, kNoLimit);
    }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

struct MessageAck {
    static constexpr uint16_t kType = kMessageAck;
    static constexpr bool kRequest = true;
    std::string_view network{};
    std::string_view user{};  // the sender of the message acknowledged
    MessageId messageId{kNoMessageId};
    std::string_view status{};

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kNoLimit)
            .Text(m.user, kUserIdText)
            .Bytes(m.messageId)
            .Text(m.status, kStatusText);
    }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

struct KeywordSearch {
    static constexpr uint16_t kType = kKeywordSearch;
    static constexpr bool kRequest = true;
    uint32_t searchId = 0;
    uint32_t filter = 0;
    std::string_view text1{};
    std::string_view text2{};

    static void Fields(auto& m, auto& io) {
        io.U32(m.searchId).U32(m.filter).Text(m.text1, kSearchText).Text(m.text2, kSearchText);
    }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

struct HashSearch {
    static constexpr uint16_t kType = kHashSearch;
    static constexpr bool kRequest = true;
    uint32_t searchId = 0;
    uint32_t filter = 0;
    ContentHash hash{};

    static void Fields(auto& m, auto& io) { io.U32(m.searchId).U32(m.filter).Bytes(m.hash.bytes); }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    // Exactly the two numbers and the hash.
    bool Decode(ByteReader& r) { return DecodeFields(*this, r) && r.AtEnd(); }
};

struct CancelSearch {
    static constexpr uint16_t kType = kCancelSearch;
    static constexpr bool kRequest = true;
    uint32_t searchId = 0;

    static void Fields(auto& m, auto& io) { io.U32(m.searchId); }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    // Exactly the number.
    bool Decode(ByteReader& r) { return DecodeFields(*this, r) && r.AtEnd(); }
};

// 7001 and 7002 alike: whose files.
template <uint16_t Type>
struct BrowseRequest {
    static constexpr uint16_t kType = Type;
    static constexpr bool kRequest = true;
    std::string_view network{};
    std::string_view user{};

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kNetworkText).Text(m.user, kUserIdText);
    }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};
using Browse = BrowseRequest<kBrowse>;
using CancelBrowse = BrowseRequest<kCancelBrowse>;

// The transfer requests begin with the other user and the file; 8001, 8020 and 8030 add one
// field.
void TransferHeadFields(auto& m, auto& io) {
    io.Text(m.network, kNetworkText).Text(m.user, kUserIdText).Text(m.path, kPathText);
}

struct DownloadRequest {
    static constexpr uint16_t kType = kDownloadRequest;
    static constexpr bool kRequest = true;
    std::string_view network{};
    std::string_view user{};  // the uploader
    std::string_view path{};
    bool mayQueue = false;

    static void Fields(auto& m, auto& io) {
        TransferHeadFields(m, io);
        io.Flag(m.mayQueue);
    }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// 8010 (push: dial me, the downloader) and 8040 (upload accepted): the head alone; the primary
// adds the address.
template <uint16_t Type>
struct TransferNotice {
    static constexpr uint16_t kType = Type;
    static constexpr bool kRequest = true;
    std::string_view network{};
    std::string_view user{};
    std::string_view path{};

    static void Fields(auto& m, auto& io) { TransferHeadFields(m, io); }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};
using PushRequest = TransferNotice<kPushRequest>;
using UploadAccepted = TransferNotice<kUploadAccepted>;

struct UploadRefusal {
    static constexpr uint16_t kType = kUploadRefusal;
    static constexpr bool kRequest = true;
    std::string_view network{};
    std::string_view user{};  // the downloader
    std::string_view path{};
    uint32_t code = 0;  // 0x2nnnn: queued behind nnnn others

    static void Fields(auto& m, auto& io) {
        TransferHeadFields(m, io);
        io.U32(m.code);
    }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

struct UploadQueued {
    static constexpr uint16_t kType = kUploadQueued;
    static constexpr bool kRequest = true;
    std::string_view network{};
    std::string_view user{};  // the downloader
    std::string_view path{};
    uint32_t position = 0;

    static void Fields(auto& m, auto& io) {
        TransferHeadFields(m, io);
        io.U32(m.position);
    }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

struct ChannelListRequest {
    static constexpr uint16_t kType = kChannelListRequest;
    static constexpr bool kRequest = true;
    uint32_t reserved = 0;

    static void Fields(auto& m, auto& io) { io.U32(m.reserved); }
    bool Encode(ByteWriter& w) const { return EncodeFields(*this, w); }
    // The field is not read: any frame of up to its four bytes asks.
    bool Decode(ByteReader& r) { return r.Remaining() <= 4; }
};

// ---- Replies ---------------------------------------------------------------------------------

// A user this one had a transfer with has a new user id text.
struct PeerRenamed {
    static constexpr uint16_t kType = kPeerRenamed;
    static constexpr bool kRequest = false;
    std::string_view oldUser{};
    std::string_view newUser{};
    uint32_t ip = 0;
    uint16_t port = 0;

    static void Fields(auto& m, auto& io) {
        io.Text(m.oldUser, kUserIdText).Text(m.newUser, kUserIdText).U32(m.ip).U16(m.port);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// Host records, the whole ones entered.
struct HostPush {
    static constexpr uint16_t kType = kHostPush;
    static constexpr bool kRequest = false;
    std::span<const uint8_t> records{};

    static void Fields(auto& m, auto& io) { io.Rest(m.records); }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

struct LoginAnswer {
    static constexpr uint16_t kType = kLoginAnswer;
    static constexpr bool kRequest = false;
    uint16_t id = 0;  // the user id suffix the primary gave

    static void Fields(auto& m, auto& io) { io.U16(m.id); }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    // Exactly the id.
    bool Decode(ByteReader& r) { return DecodeFields(*this, r) && r.AtEnd(); }
};

struct WhoisReply {
    static constexpr uint16_t kType = kWhoisReply;
    static constexpr bool kRequest = false;
    std::string_view network{};
    std::string_view user{};
    uint16_t connectionType = 0;
    uint32_t onlineSeconds = 0;
    uint16_t filesShared = 0;
    std::string_view availability{};

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kNetworkText)
            .Text(m.user, kUserIdText)
            .U16(m.connectionType)
            .U32(m.onlineSeconds)
            .U16(m.filesShared)
            .Text(m.availability, kNoLimit);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

struct WhoisFailure {
    static constexpr uint16_t kType = kWhoisFailure;
    static constexpr bool kRequest = false;
    std::string_view network{};
    std::string_view user{};
    std::string_view reason{};

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kNetworkText).Text(m.user, kUserIdText).Text(m.reason, kReasonText);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// How a private message of this user ended: "SENT" or why not.
struct MessageResult {
    static constexpr uint16_t kType = kMessageResult;
    static constexpr bool kRequest = false;
    std::string_view network{};
    std::string_view recipient{};
    std::string_view result{};

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kNetworkText)
            .Text(m.recipient, kUserIdText)
            .Text(m.result, kNetworkText);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

struct IncomingMessage {
    static constexpr uint16_t kType = kIncomingMessage;
    static constexpr bool kRequest = false;
    // The token bytes the acknowledgement carries back.
    MessageId messageId{kNoMessageId};
    std::string_view network{};
    std::string_view sender{};
    std::string_view text{};

    static void Fields(auto& m, auto& io) {
        io.Bytes(m.messageId)
            .Text(m.network, kNetworkText)
            .Text(m.sender, kUserIdText)
            .Text(m.text, kMessageText);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// A result datagram ('N') for a search of this user, from the primary that sent it.
struct SearchResultReply {
    static constexpr uint16_t kType = kSearchResult;
    static constexpr bool kRequest = false;
    static constexpr size_t kMinDatagram = 4;  // up to its routed id
    uint32_t searchId = 0;
    uint32_t ip = 0;
    uint16_t port = 0;
    std::span<const uint8_t> datagram{};

    static void Fields(auto& m, auto& io) {
        io.U32(m.searchId).U32(m.ip).U16(m.port).Rest(m.datagram);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r) && datagram.size() >= kMinDatagram; }
};

// One file of a browse: the entry is the page's file record (name text, hash, size, available,
// media block), read by ParseBrowseEntry.
struct BrowsePage {
    static constexpr uint16_t kType = kBrowseEntry;
    static constexpr bool kRequest = false;
    std::string_view network{};
    std::string_view user{};
    std::span<const uint8_t> entry{};

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kNetworkText).Text(m.user, kUserIdText).Rest(m.entry);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

struct BrowseEnd {
    static constexpr uint16_t kType = kBrowseEnd;
    static constexpr bool kRequest = false;
    std::string_view network{};
    std::string_view user{};

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kNetworkText).Text(m.user, kUserIdText);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// The browse ends without its files; the reason is not shown, so a cut one still ends it.
struct BrowseFailure {
    static constexpr uint16_t kType = kBrowseFailure;
    static constexpr bool kRequest = false;
    std::string_view network{};
    std::string_view user{};
    std::string_view reason{};

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kNetworkText).Text(m.user, kUserIdText).Note(m.reason, kReasonText);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// To the downloader: the uploader would not (or could not be asked to) send the file.
struct DownloadRefused {
    static constexpr uint16_t kType = kDownloadRefused;
    static constexpr bool kRequest = false;
    std::string_view network{};
    std::string_view uploader{};
    std::string_view path{};
    std::string_view reason{};

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kNetworkText)
            .Text(m.uploader, kUserIdText)
            .Text(m.path, kPathText)
            .Text(m.reason, kReasonText);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// To the uploader: the downloader's accepted upload never reached it.
struct UploadCancelled {
    static constexpr uint16_t kType = kUploadCancelled;
    static constexpr bool kRequest = false;
    std::string_view network{};
    std::string_view downloader{};
    std::string_view path{};

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kNetworkText).Text(m.downloader, kUserIdText).Text(m.path, kPathText);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// To the uploader: a downloader asks for a file.
struct UploadRequest {
    static constexpr uint16_t kType = kUploadRequest;
    static constexpr bool kRequest = false;
    std::string_view network{};
    std::string_view downloader{};
    std::string_view path{};
    uint16_t connectionType = 0;  // the downloader's
    bool mayQueue = false;

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kNetworkText)
            .Text(m.downloader, kUserIdText)
            .Text(m.path, kPathText)
            .U16(m.connectionType)
            .Flag(m.mayQueue);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// To the downloader (its own user id text first): the uploader waits at ip:port.
struct DownloadAccepted {
    static constexpr uint16_t kType = kDownloadAccepted;
    static constexpr bool kRequest = false;
    std::string_view downloader{};
    std::string_view network{};
    std::string_view uploader{};
    std::string_view path{};
    uint32_t ip = 0;
    uint16_t port = 0;  // TCP

    static void Fields(auto& m, auto& io) {
        io.Text(m.downloader, kUserIdText)
            .Text(m.network, kNetworkText)
            .Text(m.uploader, kUserIdText)
            .Text(m.path, kPathText)
            .U32(m.ip)
            .U16(m.port);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// To the downloader: the uploader queued the request at this position.
struct DownloadQueued {
    static constexpr uint16_t kType = kDownloadQueued;
    static constexpr bool kRequest = false;
    std::string_view network{};
    std::string_view uploader{};
    std::string_view path{};
    uint32_t position = 0;

    static void Fields(auto& m, auto& io) {
        io.Text(m.network, kNetworkText)
            .Text(m.uploader, kUserIdText)
            .Text(m.path, kPathText)
            .U32(m.position);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

// To the uploader (its own user id text first): a firewalled downloader waits at ip:port.
struct PushToDownloader {
    static constexpr uint16_t kType = kPushToDownloader;
    static constexpr bool kRequest = false;
    std::string_view uploader{};
    std::string_view network{};
    std::string_view downloader{};
    std::string_view path{};
    uint32_t ip = 0;
    uint16_t port = 0;  // TCP

    static void Fields(auto& m, auto& io) {
        io.Text(m.uploader, kUserIdText)
            .Text(m.network, kNetworkText)
            .Text(m.downloader, kUserIdText)
            .Text(m.path, kPathText)
            .U32(m.ip)
            .U16(m.port);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
};

struct ChannelListEntry {
    static constexpr uint16_t kType = kChannelListEntry;
    static constexpr bool kRequest = false;
    static constexpr uint32_t kMaxMembers = 600;
    static constexpr size_t kChannelText = 61;  // the name with its host part
    static constexpr size_t kTopicText = 250;
    uint32_t members = 0;
    uint32_t limit = 0;
    std::string_view channel{};
    std::string_view topic{};

    static void Fields(auto& m, auto& io) {
        io.U32(m.members).U32(m.limit).Text(m.channel, kChannelText).Text(m.topic, kTopicText);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    // Counts over kMaxMembers are refused too.
    bool Decode(ByteReader& r) {
        return DecodeFields(*this, r) && members <= kMaxMembers && limit <= kMaxMembers;
    }
};

// A channel a host listed (its 'G' answer to a listing query), as offered to the secondaries
// that asked: their 9102 names it with the host's address.
struct ListedChannel {
    uint32_t hostIp = 0;
    uint16_t hostPort = 0;  // TCP
    uint32_t members = 0;
    uint32_t limit = 0;
    std::string_view name{};
    std::string_view topic{};
};

}  // namespace peermsg
