#pragma once
// The frame types between a secondary and its primary, and the text limits both sides hold to.
// Requests go up (secondary to primary), replies come down. Each frame's fields: Messages.h.
#include <cstddef>
#include <cstdint>

namespace peermsg {

// Requests.
constexpr uint16_t kAvailability = 900;
constexpr uint16_t kPreviousUserId = 909;
constexpr uint16_t kRenameNotice = 910;
constexpr uint16_t kLogin = 1001;
constexpr uint16_t kShareFile = 4001;
constexpr uint16_t kUnshareFile = 4002;
constexpr uint16_t kShareFolderFiles = 4003;
constexpr uint16_t kUnshareFolder = 4004;
constexpr uint16_t kWhois = 5001;
constexpr uint16_t kPrivateMessage = 5100;
constexpr uint16_t kMessageAck = 5199;
constexpr uint16_t kKeywordSearch = 6001;
constexpr uint16_t kHashSearch = 6002;
constexpr uint16_t kCancelSearch = 6005;
constexpr uint16_t kBrowse = 7001;
constexpr uint16_t kCancelBrowse = 7002;
constexpr uint16_t kDownloadRequest = 8001;
constexpr uint16_t kPushRequest = 8010;
constexpr uint16_t kUploadRefusal = 8020;
constexpr uint16_t kUploadQueued = 8030;
constexpr uint16_t kUploadAccepted = 8040;
constexpr uint16_t kChannelListRequest = 9101;

// Replies.
constexpr uint16_t kPeerRenamed = 925;
constexpr uint16_t kHostPush = 929;
constexpr uint16_t kLoginAnswer = 1120;
constexpr uint16_t kWhoisReply = 5002;
constexpr uint16_t kWhoisFailure = 5003;
constexpr uint16_t kMessageResult = 5101;
constexpr uint16_t kIncomingMessage = 5110;
constexpr uint16_t kSearchResult = 6010;
constexpr uint16_t kBrowseEntry = 7100;
constexpr uint16_t kBrowseEnd = 7110;
constexpr uint16_t kBrowseFailure = 7120;
constexpr uint16_t kDownloadRefused = 8100;
constexpr uint16_t kUploadCancelled = 8110;
constexpr uint16_t kUploadRequest = 8120;
constexpr uint16_t kDownloadAccepted = 8130;
constexpr uint16_t kDownloadQueued = 8140;
constexpr uint16_t kPushToDownloader = 8150;
constexpr uint16_t kChannelListEntry = 9102;

constexpr uint16_t kKeepalive = 65000;

// A secondary has its answer block and has logged in within this time of connecting: it gives
// up on a primary that is slower, and a primary closes a connection that has not logged in by
// then, so idle sockets cannot hold its places.
constexpr uint64_t kJoinTimeMs = 8000;

// Text limits in characters (the NUL not counted).
constexpr size_t kNetworkText = 63;
constexpr size_t kUserIdText = 61;
constexpr size_t kPathText = 900;
constexpr size_t kReasonText = 256;
constexpr size_t kMessageText = 900;
constexpr size_t kScreenName = 61;
constexpr size_t kSharePath = 1024;
constexpr size_t kSearchText = 400;
constexpr size_t kAvailabilityFrame = 200;

// The file record of 4001 and 4003: hash, size, available, u16 bitrate, u32 sample rate,
// u32 duration.
constexpr size_t kFileRecordSize = 34;
constexpr size_t kMessageIdSize = 12;

// The network the channel listing is shown under.
inline constexpr char kChannelListNetwork[] = "Tulgo Peer Network";

}  // namespace peermsg
