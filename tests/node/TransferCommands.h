#pragma once
// The node's "xfer" commands: the scripted network's deliveries to the transfer manager, and the
// downloads themselves. Network, user and file are texts as the network gives them; ip dotted.
//   xfer accepted NETWORK USER IP PORT OWN_NAME FILE   the uploader accepted (port 0: push)
//   xfer busy NETWORK USER QUEUEABLE POSITION FILE     QUEUEABLE 0 or 1, POSITION may be -1
//   xfer rqueued NETWORK USER POSITION FILE            queued at the uploader
//   xfer unavailable NETWORK USER FILE
//   xfer offline NETWORK USER FILE                     the network went offline
//   xfer upload-request NETWORK USER CONNECTION_TYPE MAY_QUEUE PATH
//                                    a user asks for a shared file (MAY_QUEUE 0 or 1; PATH the
//                                    item path below "Library\"); the answer comes as "net accept",
//                                    "net queued" or "net refuse" (ScriptNetwork.h)
//   xfer push-request NETWORK USER IP PORT OWN_NAME PATH   the downloader asks for a push
//   xfer cancelled NETWORK USER PATH                   the downloader cancelled its request
//   xfer download SIZE HASH SINGLE NETWORK USER CONNECTION_TYPE FILE
//                                    starts a download (HASH 32 hex digits, word 0 first, or 0;
//                                    SINGLE 0 or 1) on the incomplete file named for it (what is
//                                    there is resumed) and prints "download ID LOCAL_PATH"
//   xfer add SIZE HASH SINGLE NETWORK USER CONNECTION_TYPE FILE
//                                    as "xfer download", but started as the windows start one:
//                                    the resume choice answered with its default, the download
//                                    left to the local queue; "download ID LOCAL_PATH" when one
//                                    was created, else the message box it showed, if any
//                                    ("message TITLE TEXT")
//   xfer load-incomplete             every incomplete file of the incoming folder comes back
//   xfer source DOWNLOAD_ID NETWORK USER CONNECTION_TYPE FILE   one more source
//   xfer status                      "D ID STATE BYTES_DONE SIZE TEXT" per download (its display
//                                    state and row text), each followed by
//                                    "S ID DOWNLOAD_ID STATE USER TEXT" per source (its own
//                                    state number and status text); then
//                                    "U ID STATE CLASS BYTES_SENT SIZE USER TEXT" per upload
//   xfer cancel ID                   a download or a source
// Event: "complete ID LOCAL_PATH" once a download has all its bytes, "moved ID FINAL_PATH" once the
// incoming folder gave the completed file its final name.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ContentHash.h"
#include "node/NodeShell.h"
#include "transfers/Download.h"

namespace node {

// 32 hexadecimal digits, four words of 8 with word 0 first, or "0" for none.
std::optional<ContentHash> ParseHashArg(std::string_view text);

class CTransferCommands {
  public:
    explicit CTransferCommands(CNodeShell& shell) : m_shell(shell) {}
    void Register();
    // A "complete" line for every download that has reached its size since the last call, a
    // "moved" line for every completed file that got its final name.
    void ReportCompleted();

  private:
    std::string Accepted(const std::vector<std::string>& args);
    std::string Busy(const std::vector<std::string>& args);
    std::string RemotelyQueued(const std::vector<std::string>& args);
    std::string UploadRequest(const std::vector<std::string>& args);
    std::string PushRequest(const std::vector<std::string>& args);
    std::string Download(const std::vector<std::string>& args);
    std::string Add(const std::vector<std::string>& args);
    // The download of "xfer download" and "xfer add"; "" or the reason.
    static std::string ParseDownloadArgs(const std::vector<std::string>& args, DownloadArgs& d);
    std::string Source(const std::vector<std::string>& args);
    std::string Status();
    std::string Cancel(const std::vector<std::string>& args);

    CNodeShell& m_shell;
    std::set<uint32_t> m_reported;
    std::set<uint32_t> m_reportedMoves;
};

}  // namespace node
