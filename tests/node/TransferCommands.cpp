/*
 * Turns shell lines into calls on the transfer manager and prints what the manager then holds.
 * Each handler parses its texts first and returns a reason on the first bad one, so the manager is
 * reached only with parsed values; an empty return means the command went through. Register() puts
 * one null check of the manager in front of all handlers. ReportCompleted() stands apart from the
 * commands: it compares the download list with two sets of ids and prints what is new since its
 * last call.
 */
#include "node/TransferCommands.h"

#include <cerrno>
#include <cstdlib>

#include "core/Util.h"
#include "net/NetText.h"
#include "transfers/Download.h"
#include "transfers/TransferManager.h"
#include "transfers/UploadConnection.h"

namespace node {
namespace {

bool ParseDecimal(const std::string& text, uint64_t max, uint64_t& out) {
    return ParseUnsigned(text, 10, max, out);
}

// A queue position: decimal, -1 and the like for "none known".
bool ParsePosition(const std::string& text, int32_t& out) {
    // The sign is cut off and the magnitude parsed alone: "-1" gives v = 1 and out = -1. The
    // negative limit is one higher than INT32_MAX so that -2147483648 fits, and the negation runs
    // in 64 bits because that magnitude has no positive int32_t.
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t v = 0;
    if (!ParseDecimal(negative ? text.substr(1) : text, negative ? 0x80000000u : INT32_MAX, v))
        return false;
    out = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    return true;
}

// Strict on purpose of the protocol: "true", "01" or an empty text fail, and out then keeps its
// value.
bool ParseFlag(const std::string& text, bool& out) {
    if (text != "0" && text != "1") return false;
    out = text == "1";
    return true;
}

// An address as dotted IPv4 and a TCP port; "" or the reason.
std::string ParseAddress(const std::string& ipText, const std::string& portText, uint32_t& ip,
                         uint16_t& port) {
    uint64_t v = 0;
    if (!ParseDottedIPv4(ipText, ip)) return "bad ip";
    // Port 0 passes, which "xfer accepted" needs for an uploader that wants a push.
    if (!ParseDecimal(portText, 65535, v)) return "bad port";
    port = static_cast<uint16_t>(v);
    return "";
}

// Accepts 0 as well; Cancel() rules that out itself.
bool ParseId(const std::string& text, uint32_t& id) {
    uint64_t v = 0;
    if (!ParseDecimal(text, UINT32_MAX, v)) return false;
    id = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

std::optional<ContentHash> ParseHashArg(std::string_view text) {
    ContentHash hash{};
    // "0" yields the zero-initialised hash, a valid result that differs from nullopt, which means
    // the text was malformed.
    if (text == "0") return hash;
    if (text.size() != 32) return std::nullopt;
    for (int k = 0; k < 4; ++k) {
        uint32_t word = 0;
        for (size_t i = 0; i < 8; ++i) {
            // Word k takes characters 8k to 8k+7, so word 1 starts at character 8. The first digit
            // ends up highest: "0000001f" gives 1 after seven digits, then 1 << 4 | 15 = 31.
            const int digit = HexDigitValue(text[8 * static_cast<size_t>(k) + i]);
            if (digit < 0) return std::nullopt;
            word = word << 4 | static_cast<uint32_t>(digit);
        }
        hash.SetWord(k, word);
    }
    return hash;
}

void CTransferCommands::Register() {
    // Every command needs the manager; without one it answers so.
    auto add = [this](const char* name, size_t argCount, auto handler) {
        // The handler is captured by value, since the shell runs it long after this call has
        // returned. The manager is looked up at each run, not at registration, and the handlers
        // rely on this check when they dereference TransferManager(). They also index args without
        // testing its size, so argCount must cover the highest index used: "accepted" reads
        // args[5] and registers 6.
        m_shell.Add("xfer", name, argCount, [handler](const std::vector<std::string>& args) {
            if (!TransferManager()) return std::string("no transfer manager");
            return handler(args);
        });
    };
    add("accepted", 6, [this](const auto& args) { return Accepted(args); });
    add("busy", 5, [this](const auto& args) { return Busy(args); });
    add("rqueued", 4, [this](const auto& args) { return RemotelyQueued(args); });
    add("unavailable", 3, [](const auto& args) {
        TransferManager()->OnDownloadUnavailable(
            {.network = args[0], .user = args[1], .path = args[2]});
        return std::string();
    });
    add("offline", 3, [](const auto& args) {
        TransferManager()->OnDownloadNetworkOffline(
            {.network = args[0], .user = args[1], .path = args[2]});
        return std::string();
    });
    add("upload-request", 5, [this](const auto& args) { return UploadRequest(args); });
    add("push-request", 6, [this](const auto& args) { return PushRequest(args); });
    add("cancelled", 3, [](const auto& args) {
        TransferManager()->OnUploadCancelledRemotely(args[0], args[1], args[2]);
        return std::string();
    });
    add("download", 7, [this](const auto& args) { return Download(args); });
    add("add", 7, [this](const auto& args) { return Add(args); });
    add("load-incomplete", 0, [](const auto&) {
        // The incoming folder is a service of its own and may be absent while the manager exists,
        // hence a second check.
        IIncomingFolder* folder = services().incomingFolder;
        if (!folder) return std::string("no incoming folder");
        folder->ReloadIncompleteDownloads(false);
        return std::string();
    });
    add("source", 5, [this](const auto& args) { return Source(args); });
    add("status", 0, [this](const auto&) { return Status(); });
    add("cancel", 1, [this](const auto& args) { return Cancel(args); });
}

std::string CTransferCommands::Accepted(const std::vector<std::string>& args) {
    uint32_t ip = 0;
    uint16_t port = 0;
    if (std::string bad = ParseAddress(args[2], args[3], ip, port); !bad.empty()) return bad;
    // The file comes last on the command line but belongs to the reply key, together with network
    // and user.
    TransferManager()->OnDownloadAccepted(
        {.reply = {.network = args[0], .user = args[1], .path = args[5]},
         .ip = ip,
         .port = port,
         .ownUser = args[4]});
    return "";
}

std::string CTransferCommands::Busy(const std::vector<std::string>& args) {
    bool queueable = false;
    int32_t position = 0;
    if (!ParseFlag(args[2], queueable)) return "bad queueable";
    if (!ParsePosition(args[3], position)) return "bad position";
    TransferManager()->OnDownloadBusy(
        {.reply = {.network = args[0], .user = args[1], .path = args[4]},
         .queueable = queueable,
         .position = static_cast<uint32_t>(position)});
    return "";
}

std::string CTransferCommands::RemotelyQueued(const std::vector<std::string>& args) {
    uint64_t position = 0;
    // Unlike in Busy(), no sign is accepted here, and the whole unsigned 32-bit range is.
    if (!ParseDecimal(args[2], UINT32_MAX, position)) return "bad position";
    TransferManager()->OnDownloadRemotelyQueued(
        {.reply = {.network = args[0], .user = args[1], .path = args[3]},
         .position = static_cast<uint32_t>(position)});
    return "";
}

std::string CTransferCommands::UploadRequest(const std::vector<std::string>& args) {
    uint64_t type = 0;
    bool mayQueue = false;
    if (!ParseDecimal(args[2], UINT16_MAX, type)) return "bad connection type";
    if (!ParseFlag(args[3], mayQueue)) return "bad may queue";
    // An empty return says only that the arguments were readable; whether the request was
    // accepted, queued or refused shows in the network's own lines.
    TransferManager()->AdmitUploadRequest(args[0], args[1], static_cast<uint16_t>(type), args[4],
                                          mayQueue);
    return "";
}

std::string CTransferCommands::PushRequest(const std::vector<std::string>& args) {
    uint32_t ip = 0;
    uint16_t port = 0;
    if (std::string bad = ParseAddress(args[2], args[3], ip, port); !bad.empty()) return bad;
    // The argument order changes here: the path moves ahead of the address, and the node's own
    // name goes last.
    TransferManager()->OnUploadPushRequest(args[0], args[1], args[5], ip, port, args[4]);
    return "";
}

// Shared by Add() and Download(), so both commands take the same seven arguments. d may be partly
// filled when a reason is returned, as the size is written first; callers drop it then.
std::string CTransferCommands::ParseDownloadArgs(const std::vector<std::string>& args,
                                                 DownloadArgs& d) {
    uint64_t type = 0;
    const std::optional<ContentHash> hash = ParseHashArg(args[1]);
    if (!ParseDecimal(args[0], UINT64_MAX, d.size)) return "bad size";
    if (!hash) return "bad hash";
    if (!ParseFlag(args[2], d.singleStream)) return "bad single";
    if (!ParseDecimal(args[5], UINT16_MAX, type)) return "bad connection type";
    d.hash = *hash;
    d.network = args[3];
    d.user = args[4];
    d.connectionType = static_cast<uint16_t>(type);
    d.remoteFile = args[6];
    // The command has no argument for a partial source, so the available bytes equal the full
    // size.
    d.availableBytes = d.size;
    return "";
}

std::string CTransferCommands::Add(const std::vector<std::string>& args) {
    DownloadArgs d;
    if (std::string bad = ParseDownloadArgs(args, d); !bad.empty()) return bad;
    // No path is given here, which is the difference from Download().
    CDownload* download = TransferManager()->AddDownload(d, nullptr);
    // A null result is no error in this command: it still succeeds and only the "download" line is
    // left out, while Download() answers with a reason.
    if (download)
        m_shell.Print({"download", std::to_string(download->Id()), download->LocalPath()});
    return "";
}

std::string CTransferCommands::Download(const std::vector<std::string>& args) {
    DownloadArgs d;
    if (std::string bad = ParseDownloadArgs(args, d); !bad.empty()) return bad;
    // On the file named for it, as a restarted source does: what an earlier run left there is
    // resumed.
    const std::string path = TransferManager()->NameNewDownload(d);
    // Without a name the pointer is null, which makes this the same call as in Add(). Otherwise it
    // points at the local path, which outlives the call.
    CDownload* download = TransferManager()->AddDownload(d, path.empty() ? nullptr : &path);
    if (!download) return "no download created";
    // Started: neither the download nor its source waits in the local queue.
    download->StartNow(download->Id());
    // StartNow() takes the id of a download or of a source. Going by index and reading the size
    // again each time keeps no iterator alive across that call. Sources in other states are left
    // as they are.
    for (size_t i = 0; i < download->Sources().size(); ++i) {
        CDownloadSource* source = download->Sources()[i];
        if (source->GetState() == DownloadSourceState::QueuedLocally)
            download->StartNow(source->Id());
    }
    m_shell.Print({"download", std::to_string(download->Id()), download->LocalPath()});
    return "";
}

std::string CTransferCommands::Source(const std::vector<std::string>& args) {
    uint32_t id = 0;
    uint64_t type = 0;
    if (!ParseId(args[0], id)) return "bad id";
    if (!ParseDecimal(args[3], UINT16_MAX, type)) return "bad connection type";
    // Looked up only after the other arguments are parsed, so a bad connection type is reported
    // even for an unknown id.
    CDownload* download = TransferManager()->FindDownload(id);
    if (!download) return "no such download";
    download->AddSource(args[1], args[2], static_cast<uint16_t>(type), args[4], download->Size(),
                        download->Size(), 0, false, true);
    return "";
}

// Prints a snapshot: each download with its sources right after it, then the uploads. The test
// fixture recognises the lines by their field count, 6 for "D" and "S" and 8 for "U", so an added
// field makes it skip them.
std::string CTransferCommands::Status() {
    for (CDownload* d : TransferManager()->Downloads()) {
        m_shell.Print({"D", std::to_string(d->Id()), std::to_string(d->GetState(-1)),
                       std::to_string(d->BytesDone()), std::to_string(d->Size()),
                       d->GetStateText(-1)});
        // The source's own text: a complete download shows "Complete" on every row.
        for (CDownloadSource* s : d->Sources()) {
            const std::string text = s->GetStatusText();
            // The first character of the status text is dropped. The empty case is kept apart
            // because substr(1) on an empty string throws.
            m_shell.Print({"S", std::to_string(s->Id()), std::to_string(d->Id()),
                           std::to_string(static_cast<int>(s->GetState())), s->User(),
                           text.empty() ? text : text.substr(1)});
        }
    }
    for (CUploadConnection* u : TransferManager()->Uploads()) {
        m_shell.Print({"U", std::to_string(u->Id()),
                       std::to_string(static_cast<int>(u->GetState())),
                       std::to_string(u->GetDisplayClass()), std::to_string(u->FileBytesSent()),
                       std::to_string(u->FileSize()), u->User(), u->StatusText()});
    }
    return "";
}

std::string CTransferCommands::Cancel(const std::vector<std::string>& args) {
    uint32_t id = 0;
    if (!ParseId(args[0], id) || id == 0) return "bad id";
    // Cancelling deletes nothing, but the list is read afresh at every step all the same.
    CTransferManager& manager = *TransferManager();
    for (size_t i = 0; i < manager.Downloads().size(); ++i)
        if (manager.Downloads()[i]->Cancel(id)) return "";
    return "no such id";
}

// Meant to be called again and again: the sets make each line appear once per id, and ids are
// never taken out, so a download that completes a second time stays silent. For one download
// "complete" precedes "moved", even when both fall in the same call.
void CTransferCommands::ReportCompleted() {
    CTransferManager* manager = TransferManager();
    if (!manager) return;
    IIncomingFolder* folder = services().incomingFolder;
    for (CDownload* d : manager->Downloads()) {
        if (d->GetState(-1) != CDownload::kComplete) continue;
        // insert().second is true only for an id that was not yet in the set.
        if (m_reported.insert(d->Id()).second)
            m_shell.Print({"complete", std::to_string(d->Id()), d->LocalPath()});
        // The incoming folder gives a completed file its final name a moment later.
        if (m_reportedMoves.count(d->Id()) || !folder) continue;
        const std::string final = folder->FinalPathOf(d->LocalPath());
        // The id is recorded only once a name exists, so an empty answer is asked for again at the
        // next call. Download 7 may thus print "complete" in one call, nothing in the next, and
        // "moved" in a third.
        if (final.empty()) continue;
        m_reportedMoves.insert(d->Id());
        m_shell.Print({"moved", std::to_string(d->Id()), final});
    }
}

}  // namespace node
