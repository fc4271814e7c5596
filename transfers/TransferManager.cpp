/*
 * Owns the downloads and uploads and drives them from a periodic Tick, from network events and
 * from the transfer window's commands. Events are offered to one transfer after another until one
 * takes them, through walks that survive a transfer being deleted on the way. A new download joins
 * a listed one, continues a file the user picks or gets a fresh name, and CreateDownload then puts
 * it into the list. An entry replaced there is retired and deleted later, not on the spot. List
 * order matters: sorting groups the entries by state, and free slots go to the first queued ones.
 */
#include "transfers/TransferManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "chat/UserListsService.h"
#include "core/Globals.h"
#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "core/MessagePrompts.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/MasterDelivery.h"
#include "net/Network.h"
#include "net/NetworkManager.h"
#include "peernet/PeerNetControl.h"
#include "platform/Clock.h"
#include "platform/DataFile.h"
#include "platform/EventLoop.h"
#include "transfers/IncomingFolder.h"
#include "transfers/IncomingName.h"
#include "transfers/QueueLimits.h"
#include "transfers/TransferUserActions.h"

namespace {

// Automatic source searches started within this window count against the limit.
constexpr uint64_t kSearchWindowMs = 60000;
constexpr size_t kMaxRecentSearches = 5;
constexpr uint32_t kTickCycle = 15;
constexpr uint32_t kRateSeconds = 15;

// Uploads below this size may take the second set of slots.
constexpr uint64_t kSmallUploadBelow = 32768;
// A busy refusal carries the local queue length below this.
constexpr uint32_t kBusyCode = 0x20000;
// Finished uploads sort by this key; it has to stay above the other display classes to keep them
// at the top.
constexpr int kFinishedUploadKey = 100;

constexpr const char* kWordAvailable = "available";
constexpr const char* kWordInQueue = "in queue";

// The sort key: complete and idle downloads first, then transferring, waiting, in progress
// and locally queued.
int SortKey(int state) {
    // Idle shares the key of complete, so the stable sort leaves idle and complete downloads in
    // the order they had among themselves.
    return state == CDownload::kIdle ? CDownload::kComplete : state;
}

constexpr int kTextCompatibleRunning = 2300;
constexpr size_t kCopyBlock = 1 << 16;

// The range test depends on CDownload numbering its active states in one run from kQueuedLocally
// to kTransferring.
bool IsActive(int state) {
    return state >= CDownload::kQueuedLocally && state <= CDownload::kTransferring;
}

// Compares the bytes only, so two null hashes match as well; a caller that needs real content has
// to test IsNullHash too.
bool SameHash(const ContentHash& a, const ContentHash& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// Characters of a UTF-8 text: every byte that does not continue a sequence.
size_t CountChars(std::string_view text) {
    // The bytes 10xxxxxx continue a sequence: "é" is 0xC3 0xA9, and 0xA9 & 0xC0 is 0x80, so only
    // the 0xC3 is counted.
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

// lstat does not follow a link, so a symbolic link whose target is missing still counts as a taken
// name.
bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// path with "(n)" after the base name of its file: before the hex tail of an incomplete name
// (read back, song.mp3 becomes song(n).mp3), before the extension of a plain one.
std::string NumberedPath(const std::string& path, int n) {
    IncompleteNameParts parts;
    const bool incomplete = ParseIncompleteName(path, parts) && parts.prefixLength == 15;
    const std::string plain = incomplete ? parts.plainPath : path;
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, the start of the text.
    const size_t nameAt = plain.find_last_of("/\\") + 1;
    size_t dot = plain.rfind('.');
    // A dot before the file name belongs to a folder: /a.b/song has no extension and becomes
    // /a.b/song(1).
    if (dot == std::string::npos || dot < nameAt) dot = plain.size();
    std::string numbered = plain.substr(0, dot) + "(" + std::to_string(n) + ")" + plain.substr(dot);
    if (!incomplete) return numbered;
    // A name that carries no media numbers is rebuilt with the values a DownloadArgs starts with,
    // since MakeIncompleteName takes all three.
    if (!parts.hasMediaNumbers) {
        const DownloadArgs defaults;
        parts.bitrate = defaults.bitrate;
        parts.sampleRate = defaults.sampleRate;
        parts.duration = defaults.duration;
    }
    return MakeIncompleteName(numbered, parts.hash, parts.size, 0, parts.bitrate, parts.sampleRate,
                              parts.duration);
}

// The canonical folder of path (links followed); empty when it does not resolve.
std::string RealFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The slash is kept, so that a file directly under the root gives "/" and not an empty folder.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    char* resolved = realpath(folder.c_str(), nullptr);
    if (!resolved) return {};
    std::string text(resolved);
    std::free(resolved);
    return text;
}

// Copies the first `limit` bytes of from into the open file to; false on any failure.
bool CopyPrefix(const std::string& from, int to, uint64_t limit) {
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer; fstat below then turns
    // down whatever is not a regular file.
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    struct stat st;
    bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    std::vector<char> block(kCopyBlock);
    uint64_t left = limit;
    while (ok && left > 0) {
        const ssize_t got = read(in, block.data(), std::min<uint64_t>(left, block.size()));
        if (got < 0 && errno == EINTR) continue;
        // The end of the file before the limit is a success: a source shorter than limit is copied
        // whole. Only a read error fails.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // write may take fewer bytes than it is given, so the rest of the block is offered again.
        // A result of 0 counts as a failure, or the loop could turn forever.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = write(to, block.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            ok = put > 0;
            if (ok) done += put;
        }
        left -= static_cast<uint64_t>(got);
    }
    close(in);
    return ok;
}

}  // namespace

// The start counts as the last automatic search, so SaveRetryList waits a full kSearchWindowMs
// before it begins the first one.
CTransferManager::CTransferManager() : m_lastAutomaticStart(platform::NowMs()) {
    // CreateDownload and RestoreDownload refuse to go past kCapacity, so their insertions do not
    // reallocate the array.
    m_downloads.reserve(kCapacity);
}

CTransferManager::~CTransferManager() {
    // Retired downloads have already left m_downloads, so the loop over that list would not reach
    // them.
    DeleteRetired();
    // A download's destructor takes itself out of the array; the array is emptied first so
    // that each deletion finds nothing left to take out of a list being walked.
    std::vector<CDownload*> downloads;
    downloads.swap(m_downloads);
    for (CDownload* download : downloads) delete download;
    std::vector<CUploadConnection*> uploads;
    uploads.swap(m_uploads);
    for (CUploadConnection* upload : uploads) delete upload;
}

int CTransferManager::DownloadState(const CDownload& download) const {
    return download.GetState(-1);
}

// Hands each download to step until one call returns true, and answers whether one did. When step
// deletes B from A, B, C, then C slides to B's index and is visited next; an entry appended by
// step is visited too.
template <class Step>
bool CTransferManager::WalkDownloads(Step&& step) {
    // The step may delete the download it is given (or others, or append new ones): the entry
    // moves on only while the download still sits where it was.
    for (size_t i = 0; i < m_downloads.size();) {
        CDownload* download = m_downloads[i];
        if (step(*download)) return true;
        // Only the pointers are compared, never what they point to: the download may have been
        // deleted by step.
        if (i < m_downloads.size() && m_downloads[i] == download) ++i;
    }
    return false;
}

// The same walk as WalkDownloads, for the uploads. Code that may delete an upload while going
// through them all has to use it, not a range-based for loop.
template <class Step>
bool CTransferManager::WalkUploads(Step&& step) {
    for (size_t i = 0; i < m_uploads.size();) {
        CUploadConnection* upload = m_uploads[i];
        if (step(*upload)) return true;
        if (i < m_uploads.size() && m_uploads[i] == upload) ++i;
    }
    return false;
}

// Offers a window command to the downloads until op returns true. The id itself is matched inside
// op, by the download, because it may name the download or one of its sources. A command whose id
// nobody knows has no effect.
template <class Op>
void CTransferManager::OfferById(uint32_t id, Op op) {
    // 0 is no transfer (a row that went away); a source's command would take it for any source.
    if (id == 0) return;
    WalkDownloads([&](CDownload& download) { return op(download); });
}

// One round of the periodic work, in a fixed order: the downloads act, the lists are sorted by the
// resulting states, the totals are counted, and only then do uploads act and queued transfers move
// into free slots. A round that posts the finish action ends there and starts nothing new.
void CTransferManager::Tick() {
    // Retire posts a deletion only when there is an event loop; without one the retired downloads
    // are deleted here.
    DeleteRetired();
    WalkDownloads([](CDownload& download) {
        download.Tick();
        return false;
    });
    SortDownloads();
    SortUploads();

    m_counts = {};
    m_transferringSources = 0;
    // Stays true only when every upload has ended and every download is idle or complete.
    // Transfers that merely wait in a queue therefore hold the finish action back too.
    bool idle = true;
    for (const CUploadConnection* upload : m_uploads) {
        if (upload->GetState() == UploadState::Ended) continue;
        idle = false;
        const int shown = upload->GetDisplayClass();
        if (shown == CUploadConnection::kWaiting || shown == CUploadConnection::kSending) {
            ++m_counts.uploads;
            m_counts.uploadRate += upload->GetRate(kRateSeconds, false);
        }
    }
    for (const CDownload* download : m_downloads) {
        const int state = DownloadState(*download);
        if (state == CDownload::kIdle || state == CDownload::kComplete) continue;
        idle = false;
        if (state == CDownload::kInProgress || state == CDownload::kTransferring) {
            ++m_counts.downloads;
            m_transferringSources += static_cast<uint32_t>(download->CountTransferring());
            m_counts.downloadRate += download->GetRate(kRateSeconds, -1);
        }
    }

    if (m_finishAction != FinishAction::None && idle) {
        // The exchange clears the action before it is posted, so that the next idle tick does not
        // post it again.
        const FinishAction action = std::exchange(m_finishAction, FinishAction::None);
        if (services().masterDelivery) services().masterDelivery->PostFinishCommand(action);
        return;
    }

    WalkUploads([](CUploadConnection& upload) {
        upload.OnTick();
        return false;
    });
    StartQueuedDownloads();
    StartQueuedUpload();
    ReportAvailability();

    // The counter runs through 0 to 14, so the retry list is saved on one tick in 15.
    m_tickCounter = (m_tickCounter + 1) % kTickCycle;
    if (m_tickCounter == 0) SaveRetryList();
}

// Tells the networks about the upload slots on two timers: without condition once kStatusReportMs
// has passed, and after kStatusCheckMs only when the text has changed. A report of either kind
// restarts the long timer.
void CTransferManager::ReportAvailability() {
    const uint64_t now = platform::NowMs();
    CNetworkManager* networks = services().networkManager;
    if (now - m_lastStatusReport > kStatusReportMs) {
        m_lastStatusReport = m_lastStatusCheck = now;
        if (networks) networks->OnUploadStatusChanged();
    }
    if (now - m_lastStatusCheck > kStatusCheckMs) {
        m_lastStatusCheck = now;
        // The slots are counted afresh here, after this tick's starts; the two numbers behind them
        // are the totals Tick counted before those starts.
        std::string text = UploadSlotsText() + " " + std::to_string(m_counts.uploads) + " " +
                           std::to_string(m_counts.downloads);
        if (text != m_statusText) {
            m_statusText = std::move(text);
            m_lastStatusReport = now;
            if (networks) networks->OnUploadStatusChanged();
        }
    }
}

// The totals of the last Tick, not a fresh count.
TransferCounts CTransferManager::Counts() const {
    return m_counts;
}

// The slot decisions read these members and not the settings, so a changed setting has no effect
// here until this is called again.
void CTransferManager::LoadQueueLimits() {
    const QueueLimits limits = ReadQueueLimits();
    m_downloadTotal = limits.downloadTotal;
    m_uploadTotal = limits.uploadTotal;
    m_downloadPerUser = static_cast<uint32_t>(limits.downloadPerUser);
    m_uploadPerUser = static_cast<uint32_t>(limits.uploadPerUser);
}

bool CTransferManager::OfferSearchResult(std::unique_ptr<SearchResult>& result, uint32_t searchId) {
    // The result travels by reference, so the download that answers true can take it over; the
    // walk stops there and later downloads do not see it.
    return WalkDownloads(
        [&](CDownload& download) { return download.OfferSearchResult(searchId, result); });
}

void CTransferManager::NotifyPeersOfRename() {
    PeerList peers;
    for (const CDownload* download : m_downloads) {
        // Tested before each download only, so the last one may push the list past the limit; the
        // resize below cuts it back. Uploads are collected last, so their users are the first to
        // be cut.
        if (peers.size() >= kMaxRenamePeers) break;
        download->CollectPeers(peers);
    }
    for (const CUploadConnection* upload : m_uploads) upload->CollectPeer(peers);
    if (peers.size() > kMaxRenamePeers) peers.resize(kMaxRenamePeers);
    if (services().peerNet) services().peerNet->AnnounceRename(peers);
}

// Example with 3 slots: one busy upload gives "9002 2 of 3 available"; three busy and four queued
// give "8996 4 in queue (0 of 3 available)". The leading number thus rises with free slots and
// falls as the queue grows.
std::string CTransferManager::UploadSlotsText() const {
    int queued = 0;
    int busy = 0;
    for (const CUploadConnection* upload : m_uploads) {
        const UploadState state = upload->GetState();
        if (state == UploadState::Queued)
            ++queued;
        else if (state != UploadState::Ended)
            ++busy;
    }
    // A side effect inside a const method: the member keeps the queue length of the last call.
    m_queuedUploads = static_cast<uint32_t>(queued);
    const int free = m_uploadTotal - busy;
    char text[256];
    if (free > 0) {
        std::snprintf(text, sizeof text, "%d %d of %d %s", 9000 + free, free, m_uploadTotal,
                      kWordAvailable);
    } else {
        std::snprintf(text, sizeof text, "%d %d %s (%d of %d %s)", 9000 - queued, queued,
                      kWordInQueue, free, m_uploadTotal, kWordAvailable);
    }
    return text;
}

// Settles a peer's request in steps: an ignored user gets no answer, an unshared file is refused,
// a repeated request goes to the upload that already handles it. What is left is served, queued or
// refused as busy, depending on the slots.
void CTransferManager::AdmitUploadRequest(std::string_view network, std::string_view user,
                                          uint16_t connectionType, std::string_view path,
                                          bool mayQueue) {
    if (services().userLists && services().userLists->IsIgnored(user, network)) return;
    CNetworkManager* networks = services().networkManager;
    // Names are looked up among the shared files only; what is no servable file is refused
    // before any upload exists.
    const std::optional<SharedFile> file = FindSharedFile(path);
    if (!file) {
        if (networks) networks->RefuseUpload(network, user, path, 0);
        return;
    }
    if (WalkUploads([&](CUploadConnection& upload) {
            return upload.OnRepeatedRequest(network, user, path);
        }))
        return;

    // Example with 3 slots and 4 active uploads: a file of 20000 bytes is still served, since 4 <
    // 6, while one of 40000 bytes has to queue or is refused. The limit per user holds for small
    // files as well.
    uint32_t queued = 0;
    int active = 0;
    uint32_t activeOfUser = 0;
    for (const CUploadConnection* upload : m_uploads) {
        const int shown = upload->GetDisplayClass();
        if (shown == CUploadConnection::kClassQueued) {
            ++queued;
        } else if (shown == CUploadConnection::kWaiting || shown == CUploadConnection::kSending) {
            ++active;
            if (SameUser(upload->Network(), network, upload->User(), user)) ++activeOfUser;
        }
    }
    // Small files get a second set of slots.
    const bool serve = activeOfUser < m_uploadPerUser &&
                       (active < m_uploadTotal ||
                        (file->fullSize < kSmallUploadBelow && active < 2 * m_uploadTotal));
    // Null also when AppendUpload finds the list full, so a request that would have been served
    // can still end as busy.
    CUploadConnection* upload = serve || mayQueue ? AppendUpload() : nullptr;
    if (!upload) {
        // With 4 uploads queued the peer gets 0x20004: the busy code with the queue length in its
        // low part.
        if (networks) networks->RefuseUpload(network, user, path, kBusyCode + queued);
        return;
    }
    const bool kept = serve ? upload->Start(network, user, connectionType, path)
                            : upload->StartQueued(network, user, connectionType, path);
    // After a false answer the upload is not used again, as it may have taken itself away.
    if (!kept) return;
    SortUploads();
    RefreshWindow();
}

// Adds an empty upload and keeps ownership of it, or gives null at kCapacity. The caller has to
// follow with Start or StartQueued, which tell it whom and what it serves.
CUploadConnection* CTransferManager::AppendUpload() {
    if (m_uploads.size() >= kCapacity) return nullptr;
    auto* upload = new CUploadConnection();
    m_uploads.push_back(upload);
    RefreshWindow();
    return upload;
}

// This and the next four handlers work alike: the reply goes from download to download until one
// recognises it as the answer to its own request. A reply nobody claims is dropped.
void CTransferManager::OnDownloadAccepted(const DownloadAccepted& accepted) {
    WalkDownloads([&](CDownload& download) { return download.OnAccepted(accepted); });
}

void CTransferManager::OnDownloadBusy(const DownloadBusy& busy) {
    WalkDownloads([&](CDownload& download) { return download.OnBusy(busy); });
}

void CTransferManager::OnDownloadRemotelyQueued(const DownloadRemotelyQueued& queued) {
    WalkDownloads([&](CDownload& download) { return download.OnRemotelyQueued(queued); });
}

void CTransferManager::OnDownloadUnavailable(const DownloadReply& reply) {
    WalkDownloads([&](CDownload& download) { return download.OnUnavailable(reply); });
}

void CTransferManager::OnDownloadNetworkOffline(const DownloadReply& reply) {
    WalkDownloads([&](CDownload& download) { return download.OnNetworkOffline(reply); });
}

void CTransferManager::OnUploadPushRequest(std::string_view network, std::string_view downloader,
                                           std::string_view path, uint32_t ip, uint16_t port,
                                           std::string_view ownUser) {
    WalkUploads([&](CUploadConnection& upload) {
        return upload.OnPushRequest(ownUser, port, network, downloader, path, ip);
    });
}

void CTransferManager::OnUploadCancelledRemotely(std::string_view network, std::string_view user,
                                                 std::string_view path) {
    WalkUploads(
        [&](CUploadConnection& upload) { return upload.OnCancelledRemotely(network, user, path); });
}

void CTransferManager::OnPeerRenamed(std::string_view oldUser, std::string_view newUser,
                                     uint32_t ip, uint16_t port) {
    // The step returns false so that the walk reaches every download: one user can be a source of
    // several.
    WalkDownloads([&](CDownload& download) {
        download.OnPeerRenamed(oldUser, newUser, ip, port);
        return false;
    });
    // A plain loop, so an upload must not leave the list while it handles the new name.
    for (CUploadConnection* upload : m_uploads) upload->OnPeerRenamed(oldUser, newUser, ip, port);
}

void CTransferManager::OfferGetConnection(platform::SocketHandle socket,
                                          const TransferRequest& request) {
    // The upload that accepts the request takes over the socket. If none does, the socket is still
    // ours and has to be closed here, or it would leak; OfferSendConnection keeps the same rule
    // for downloads.
    if (!WalkUploads([&](CUploadConnection& upload) { return upload.AcceptGet(socket, request); }))
        platform::CloseSocket(socket);
}

void CTransferManager::OfferSendConnection(platform::SocketHandle socket,
                                           const TransferRequest& request) {
    if (!WalkDownloads(
            [&](CDownload& download) { return download.OnPushConnection(socket, request); })) {
        platform::CloseSocket(socket);
    }
}

// Tries the cheapest outcome first: a listed download takes the result as a source, a stopped
// entry restarts, the given localPath is used, the user picks a file to resume, and last a new
// name is made. Null does not have to mean failure: the result may have joined a download, the
// user may have cancelled, or a copy may be running that starts the download later.
CDownload* CTransferManager::AddDownload(const DownloadArgs& args, const std::string* localPath) {
    if (OfferToDownloads(args)) return nullptr;
    // The user starts a file the list holds stopped, failed or restored: the new source restarts
    // that entry on its file.
    if (!localPath)
        if (const CDownload* stopped = StoppedEntryOf(args))
            return CreateDownload(args, stopped->LocalPath());
    std::vector<ResumeCandidate> candidates = FindResumeCandidates(args);
    std::string path;
    if (localPath) {
        if (CDownload* holder = ActiveHolderOf(*localPath)) {
            // A restarted source of a download rebuilt a moment ago: the first source made the
            // new download on the file, the others join it.
            if (holder->Size() == args.size) {
                holder->AddSource(args.network, args.user, args.connectionType, args.remoteFile,
                                  args.availableBytes, args.size, args.requestMode, args.autoRetry,
                                  false);
                return nullptr;
            }
            // Another file's download writes there: this one gets a file of its own.
        } else {
            return CreateDownload(args, *localPath);
        }
    }
    if (!candidates.empty()) {
        // No value means there is nothing left to do here; an empty path means that the user wants
        // a new file.
        std::optional<std::string> chosen = Ask(args, std::move(candidates));
        if (!chosen) return nullptr;
        path = std::move(*chosen);
    }
    if (path.empty()) {
        path = NameUniqueNewDownload(args);
        if (path.empty()) return nullptr;
        return CreateDownload(args, path);
    }
    return CreateDownload(args, path);
}

// Differs from AddDownload in that OfferResult gets a candidate list to fill, so the user can
// choose between continuing a running download and starting a file of their own. Only an answer of
// 0 from a download ends the matter without the question.
CDownload* CTransferManager::AddDownloadWithResumeChoice(const DownloadArgs& args) {
    std::vector<ResumeCandidate> candidates;
    if (WalkDownloads([&](CDownload& download) {
            return download.OfferResult(args, false, &candidates) == 0;
        }))
        return nullptr;
    for (ResumeCandidate& found : FindResumeCandidates(args)) {
        // An incomplete file a running download of the same content writes is that download.
        if (found.type == '1' &&
            std::any_of(m_downloads.begin(), m_downloads.end(), [&](const CDownload* download) {
                return IsActive(DownloadState(*download)) &&
                       SameHash(download->Hash(), args.hash) && download->Size() == args.size;
            })) {
            // As a '2' the record moves to the front in SortResumeCandidates and becomes what the
            // default answer picks.
            found.type = '2';
            found.label = LangText(kTextCompatibleRunning);
        }
        candidates.push_back(std::move(found));
    }
    std::optional<std::string> chosen = Ask(args, std::move(candidates));
    if (!chosen) return nullptr;
    if (chosen->empty()) {
        const std::string path = NameUniqueNewDownload(args);
        if (path.empty()) return nullptr;
        return CreateDownload(args, path);
    }
    // The chosen file may belong to an active download. With the same content the result joins it
    // as a source, which avoids two writers on one file.
    if (CDownload* holder = ActiveHolderOf(*chosen)) {
        if (!IsNullHash(holder->Hash()) && SameHash(holder->Hash(), args.hash) &&
            holder->Size() == args.size) {
            holder->OfferResult(args, true, nullptr);
            return nullptr;
        }
    }
    // If a download with other content still holds the file, CreateDownload closes its sources and
    // retires it before the new one starts.
    return CreateDownload(args, *chosen);
}

// OfferResult answers 0 once a download has dealt with the result; that ends the walk and tells
// AddDownload to create nothing.
bool CTransferManager::OfferToDownloads(const DownloadArgs& args) {
    return WalkDownloads(
        [&](CDownload& download) { return download.OfferResult(args, true, nullptr) == 0; });
}

std::vector<ResumeCandidate> CTransferManager::FindResumeCandidates(const DownloadArgs& args) {
    std::vector<ResumeCandidate> candidates;
    if (IIncomingFolder* folder = services().incomingFolder)
        folder->FindResumeCandidates(args.hash, args.remoteFile, args.size, candidates);
    return candidates;
}

// Passes over downloads that are not active. CreateDownload replaces such an entry on the same
// path, unless it is complete.
CDownload* CTransferManager::ActiveHolderOf(std::string_view path) const {
    auto it = std::find_if(m_downloads.begin(), m_downloads.end(), [&](const CDownload* download) {
        return IsActive(DownloadState(*download)) && download->LocalPath() == path;
    });
    return it == m_downloads.end() ? nullptr : *it;
}

// The answer has three forms: no value for "do nothing more", an empty string for a new file, and
// otherwise the path to continue.
std::optional<std::string> CTransferManager::Ask(const DownloadArgs& args,
                                                 std::vector<ResumeCandidate> candidates) {
    ResumeQuestion question;
    // Only shown in the question, so it is not made unique; the name that is really used is chosen
    // after the answer.
    question.fileName = NameNewDownload(args);
    question.fromText = "from " + args.user + " on " + args.network;
    if (IIncomingFolder* folder = services().incomingFolder)
        question.incomingFolder = folder->FolderPath();
    question.candidates = std::move(candidates);
    return ResolveChoice(args, ChooseResume(std::move(question)));
}

std::optional<std::string> CTransferManager::ResolveChoice(const DownloadArgs& args,
                                                           const ResumeChoice& choice) {
    switch (choice.kind) {
        case ResumeChoice::Kind::Cancelled:
            return std::nullopt;
        case ResumeChoice::Kind::NewFile:
            return std::string();
        case ResumeChoice::Kind::Listed:
            return choice.path;
        case ResumeChoice::Kind::Browsed:
            break;
    }
    if (choice.path.empty()) return std::nullopt;
    // An incomplete file of the right size in the incoming folder is continued where it lies. For
    // any other file a copy is made, so the download does not write into the user's original.
    if (IsResumableInPlace(args, choice.path)) return choice.path;
    StartBrowsedCopy(args, choice.path);
    // No value, because the copy runs on its own and FinishBrowsedCopy creates the download when
    // it has ended.
    return std::nullopt;
}

// An idle entry matches by content (a real hash and the same size) or by having exactly the path
// this download would get before any numbering.
CDownload* CTransferManager::StoppedEntryOf(const DownloadArgs& args) const {
    const std::string name = NameNewDownload(args);
    for (CDownload* download : m_downloads) {
        if (DownloadState(*download) != CDownload::kIdle) continue;
        const bool sameContent = !IsNullHash(args.hash) && SameHash(download->Hash(), args.hash) &&
                                 download->Size() == args.size;
        // Without a usable name the comparison is skipped, or it would match an entry whose path
        // is empty.
        if (sameContent || (!name.empty() && download->LocalPath() == name)) return download;
    }
    return nullptr;
}

bool CTransferManager::IsResumableInPlace(const DownloadArgs& args, const std::string& path) const {
    IIncomingFolder* folder = services().incomingFolder;
    if (!folder) return false;
    struct stat st;
    // lstat looks at the link itself, so a symbolic link is turned down even when it leads to a
    // regular file; writing through it could leave the folder.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    IncompleteNameParts parts;
    if (!ParseIncompleteName(path, parts) || parts.prefixLength != 15 || parts.size != args.size)
        return false;
    const std::string home = RealFolderOf(folder->FolderPath());
    // Both folders are compared in resolved form, so that two spellings of one folder agree. The
    // test for empty is needed because two folders that do not resolve would otherwise compare
    // equal.
    return !home.empty() && RealFolderOf(path) == home;
}

void CTransferManager::StartBrowsedCopy(const DownloadArgs& args, const std::string& from) {
    std::string target = NameUniqueNewDownload(args);
    if (target.empty()) return;
    int fd = -1;
    // The name may be taken between the test and the open: the next number then.
    for (int attempt = 0; attempt <= kMaxUniqueNumber && fd < 0; ++attempt) {
        // O_EXCL makes the open fail on any existing name, so no file is overwritten. The file
        // created here also reserves the name: while the copy runs, MakeUniqueDownloadName finds
        // it on disk and takes another.
        fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && (errno != EEXIST || !MakeUniqueDownloadName(target))) break;
    }
    if (fd < 0) {
        AskMessage("Tulgo", kCopyFailedText, ui::PromptIcon::Error, ui::PromptButtons::Ok);
        return;
    }
    // The copy may be long: it runs on the copier thread, and the download starts once it ends.
    const uint64_t limit = args.size ? args.size : UINT64_MAX;
    // The manager may be gone before the copy ends. The job holds only this weak token, and finish
    // tests it before it touches the manager.
    std::weak_ptr<char> alive = m_alive;
    platform::EventLoop* loop = platform::MainLoop();
    auto job = [this, alive, loop, args, from, target, fd, limit] {
        bool ok = CopyPrefix(from, fd, limit);
        // close comes first in the condition so that it runs after a failed copy too; its own
        // result counts because a late write error can show up only there.
        ok = close(fd) == 0 && ok;
        // Everything that touches the manager is kept in this second step, which goes back to the
        // event loop; the copy itself works on captured values alone.
        auto finish = [this, alive, args, target, ok] {
            if (alive.expired()) return;
            FinishBrowsedCopy(args, target, ok);
        };
        if (loop)
            loop->Post(std::move(finish));
        else
            finish();
    };
    // Without a loop, or when the copier does not take the job, the copy runs right here and the
    // caller waits for it.
    if (!loop || !m_copier.Queue(job)) job();
}

void CTransferManager::FinishBrowsedCopy(const DownloadArgs& args, const std::string& target,
                                         bool copied) {
    if (!copied) {
        // StartBrowsedCopy created this file itself, so removing the partial copy cannot hit a
        // file that was there before.
        unlink(target.c_str());
        AskMessage("Tulgo", kCopyFailedText, ui::PromptIcon::Error, ui::PromptButtons::Ok);
        return;
    }
    CreateDownload(args, target);
}

// An empty answer means that the download must not start. The user has been told why when the path
// is too long or no number is free, but not when no name could be made at all.
std::string CTransferManager::NameUniqueNewDownload(const DownloadArgs& args) {
    std::string path = NameNewDownload(args);
    if (path.empty()) return {};
    // Characters are counted, not bytes, so a name in accented or non-Latin letters is not cut
    // short for its longer encoding.
    if (CountChars(path) >= kMaxNewPathChars) {
        AskMessage("Tulgo", kPathTooLongText, ui::PromptIcon::Error, ui::PromptButtons::Ok);
        return {};
    }
    if (!MakeUniqueDownloadName(path)) {
        AskMessage("Tulgo", kNoFreeNameText, ui::PromptIcon::Error, ui::PromptButtons::Ok);
        return {};
    }
    return path;
}

bool CTransferManager::MakeUniqueDownloadName(std::string& path) const {
    if (!PathExists(path)) return true;
    for (int n = 1; n <= kMaxUniqueNumber; ++n) {
        // Each number is put on the original path, which changes only on success: song(1), then
        // song(2), not song(1)(2).
        std::string numbered = NumberedPath(path, n);
        // An active download may not have its file on disk yet, so the paths of the list are
        // checked as well.
        if (!PathExists(numbered) && !IsPathInUse(numbered)) {
            path = std::move(numbered);
            return true;
        }
    }
    return false;
}

// Empty when there is no incoming folder or the name would lead out of it. The path may already be
// taken; NameUniqueNewDownload sees to that.
std::string CTransferManager::NameNewDownload(const DownloadArgs& args) const {
    IIncomingFolder* folder = services().incomingFolder;
    if (!folder) return {};
    return NewIncompletePath(folder->FolderPath(), args.remoteFile, args.hash, args.size,
                             args.bitrate, args.sampleRate, args.duration);
}

CDownload* CTransferManager::CreateDownload(const DownloadArgs& args,
                                            const std::string& localPath) {
    // Every entry that wrote this file gives it up; the first one's place and options go to the
    // new download, so that the list never shows one file twice.
    DownloadArgs start = args;
    // Without an entry to replace, the new download goes to the end of the list.
    size_t place = m_downloads.size();
    bool expanded = false;
    bool takenOver = false;
    for (size_t i = 0; i < m_downloads.size();) {
        CDownload* old = m_downloads[i];
        const int state = DownloadState(*old);
        // A complete entry no longer writes the file; it stays in the list as a record even if a
        // new download gets the same path.
        if (old->LocalPath() != localPath || state == CDownload::kComplete) {
            ++i;
            continue;
        }
        if (!takenOver) {
            takenOver = true;
            place = i;
            expanded = old->IsExpanded();
            // A value of 0 in the arguments counts as not given, so the replaced entry's setting
            // carries over; a value the caller passes wins.
            if (start.autoFindSources == 0) start.autoFindSources = old->AutoFindSources();
            if (start.autoEnterQueue == 0) start.autoEnterQueue = old->AutoEnterQueue();
        }
        // An idle entry's sources keep their texts: a rebuild hands them over after this.
        if (state != CDownload::kIdle) old->CloseSources(-1);
        // Retire takes the entry out of the array, so the next one slides to index i and i must
        // not advance.
        Retire(old);
    }
    // The array is full: the start is refused, nothing is created.
    if (m_downloads.size() >= kCapacity) return nullptr;
    auto* download = new CDownload();
    // place is still valid: the entries removed after it was set stood at or behind it.
    m_downloads.insert(m_downloads.begin() + static_cast<std::ptrdiff_t>(place), download);
    if (takenOver) download->SetExpanded(expanded);
    RefreshWindow();
    download->Setup(start, localPath, false);
    SortDownloads();
    RefreshWindow(true);
    // Lets the new download use a free slot at once instead of at the next tick. Sorting comes
    // first because the slots are given out in list order.
    StartQueuedDownloads();
    return download;
}

// Takes a download out of the list now and deletes it later. Until then it still exists but no
// walk or lookup over m_downloads finds it. Its alive token goes along, so that DeleteRetired can
// tell whether it has deleted itself in the meantime.
void CTransferManager::Retire(CDownload* download) {
    m_downloads.erase(std::remove(m_downloads.begin(), m_downloads.end(), download),
                      m_downloads.end());
    m_retired.emplace_back(download, download->AliveToken());
    // One posted call clears the whole list, so only the first entry of a batch posts it.
    if (m_retired.size() > 1) return;
    // Deleted once the call that retired it has returned: it may be the download whose source is
    // being handed over right now.
    if (platform::EventLoop* loop = platform::MainLoop()) {
        std::weak_ptr<char> alive = m_alive;
        loop->Post([this, alive] {
            if (!alive.expired()) DeleteRetired();
        });
    }
}

void CTransferManager::DeleteRetired() {
    std::vector<std::pair<CDownload*, std::weak_ptr<char>>> retired;
    // The list is emptied before anything is deleted: a download retired during these deletions
    // goes to a fresh m_retired and does not disturb the loop.
    retired.swap(m_retired);
    // One that deleted itself meanwhile is gone already.
    for (auto& [download, alive] : retired)
        if (!alive.expired()) delete download;
}

bool CTransferManager::IsPathInUse(std::string_view path) const {
    return std::any_of(m_downloads.begin(), m_downloads.end(), [&](const CDownload* download) {
        return IsActive(DownloadState(*download)) && download->LocalPath() == path;
    });
}

// Takes the pointer out of the list without deleting the download. A pointer that is null or not
// listed changes nothing and only refreshes the window.
void CTransferManager::RemoveDownload(CDownload* download) {
    if (download)
        m_downloads.erase(std::remove(m_downloads.begin(), m_downloads.end(), download),
                          m_downloads.end());
    RefreshWindow();
}

CDownload* CTransferManager::FindDownload(uint32_t id) const {
    auto it = std::find_if(m_downloads.begin(), m_downloads.end(),
                           [id](const CDownload* download) { return download->Id() == id; });
    return it == m_downloads.end() ? nullptr : *it;
}

// Gives free slots to the locally queued downloads, front of the list first, and answers how many
// are left. The answer can be negative: after the limit is lowered to 3 with 4 running it is -1,
// and nothing starts.
int CTransferManager::StartQueuedDownloads() {
    int free = m_downloadTotal;
    for (const CDownload* download : m_downloads) {
        const int state = DownloadState(*download);
        if (state == CDownload::kInProgress || state == CDownload::kTransferring) --free;
    }
    // An index keeps working if leaving the queue changes the list, where an iterator might not.
    for (size_t i = 0; i < m_downloads.size() && free > 0; ++i) {
        if (!m_downloads[i]->IsLocallyQueued()) continue;
        m_downloads[i]->LeaveLocalQueue();
        --free;
    }
    return free;
}

// The user's active sources are added up over all downloads, so the limit holds across files. With
// a limit of 1 one active source blocks the next request; with 0 no request is allowed.
bool CTransferManager::MayRequestFromUser(std::string_view user) const {
    size_t active = 0;
    for (const CDownload* download : m_downloads)
        active += download->CountActiveSourcesOfUser(user);
    return active < m_downloadPerUser;
}

// Limits automatic searches across the whole list: the fifth search found that began less than 60
// seconds ago makes the answer false. Complete downloads and those without a search id do not
// count.
bool CTransferManager::MaySearchSources() const {
    const uint64_t now = platform::NowMs();
    size_t recent = 0;
    for (const CDownload* download : m_downloads) {
        if (download->SearchId() == 0 || DownloadState(*download) == CDownload::kComplete) continue;
        if (now - download->SearchStart() < kSearchWindowMs && ++recent >= kMaxRecentSearches)
            return false;
    }
    return true;
}

int CTransferManager::GetResultDownloadState(const ContentHash& hash, std::string_view remoteFile,
                                             std::string_view user, std::string_view network,
                                             uint64_t size) const {
    int answer = 0;
    for (const CDownload* download : m_downloads) {
        // The strongest match of the list wins: a 2 ends the search at once, while a 1 is kept in
        // case a later download answers 2.
        const int match = download->MatchResult(hash, remoteFile, user, network, size);
        if (match == 2) return 2;
        if (match == 1) answer = 1;
    }
    return answer;
}

bool CTransferManager::IsDownloadingFromUser(std::string_view network,
                                             std::string_view user) const {
    return std::any_of(m_downloads.begin(), m_downloads.end(), [&](const CDownload* download) {
        return download->HasSourceUser(network, user);
    });
}

// False only for a listed download that is not complete and has no source left to retry.
// FindDownload knows the ids of downloads alone, so a source's id passes this test and is offered
// below. True does not say that anything was retried.
bool CTransferManager::RetryDownload(uint32_t stamp, uint32_t id) {
    if (const CDownload* download = FindDownload(id);
        download && download->Sources().empty() && DownloadState(*download) != CDownload::kComplete)
        return false;
    OfferById(id, [stamp, id](CDownload& d) { return d.Retry(stamp, id); });
    return true;
}

void CTransferManager::SortDownloads() {
    if (m_downloads.size() < 2) return;
    // The states are read once, before sorting, so the comparison works on fixed keys.
    std::vector<std::pair<int, CDownload*>> keyed;
    keyed.reserve(m_downloads.size());
    for (CDownload* download : m_downloads)
        keyed.emplace_back(SortKey(DownloadState(*download)), download);
    // Higher keys first, equal keys in their order: what repeated neighbour swaps give.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    bool moved = false;
    for (size_t i = 0; i < keyed.size(); ++i) {
        if (m_downloads[i] != keyed[i].second) {
            m_downloads[i] = keyed[i].second;
            moved = true;
        }
    }
    // The window is refreshed only when an entry changed its place or m_listChanged was set, not
    // at each tick.
    if (moved || m_listChanged) {
        m_listChanged = false;
        RefreshWindow();
    }
}

// Quiet while the application closes or no delivery is registered, so the callers need not test
// for either.
void CTransferManager::RefreshWindow(bool showActiveDownloads, bool showActiveUploads) {
    if (g_appClosing || !services().masterDelivery) return;
    services().masterDelivery->RefreshTransferWnd(showActiveDownloads, showActiveUploads);
}

void CTransferManager::RemoveUpload(CUploadConnection* upload) {
    if (upload)
        m_uploads.erase(std::remove(m_uploads.begin(), m_uploads.end(), upload), m_uploads.end());
    RefreshWindow();
}

CUploadConnection* CTransferManager::FindUpload(uint32_t id) const {
    auto it = std::find_if(m_uploads.begin(), m_uploads.end(),
                           [id](const CUploadConnection* upload) { return upload->Id() == id; });
    return it == m_uploads.end() ? nullptr : *it;
}

// Starts at most one queued upload per call. Example with one upload per user: A is being served
// and the queue holds A, then B; A's second file is passed over and B starts.
void CTransferManager::StartQueuedUpload() {
    for (CUploadConnection* queued : m_uploads) {
        if (queued->GetState() != UploadState::Queued) continue;
        int active = 0;
        uint32_t ofUser = 0;
        for (const CUploadConnection* upload : m_uploads) {
            const UploadState state = upload->GetState();
            if (state == UploadState::Ended || state == UploadState::Queued) continue;
            ++active;
            if (SameUser(upload->Network(), queued->Network(), upload->User(), queued->User()))
                ++ofUser;
        }
        // The total is the same for whichever entry is looked at, so with all slots taken no later
        // one could start either.
        if (active >= m_uploadTotal) return;
        if (ofUser < m_uploadPerUser) {
            // It may be refused and gone: nothing more this tick either way.
            queued->StartFromQueue();
            return;
        }
    }
}

// The position counts from 1 and includes only queued uploads ahead: with X, Y and Z queued, Z
// gets 3. An upload that is not in the list gets 0.
int CTransferManager::QueuePosition(const CUploadConnection* upload) const {
    int before = 0;
    for (const CUploadConnection* other : m_uploads) {
        if (other == upload) return before + 1;
        if (other->GetDisplayClass() == CUploadConnection::kClassQueued) ++before;
    }
    return 0;
}

bool CTransferManager::IsUploadingToUser(std::string_view network, std::string_view user) const {
    return std::any_of(m_uploads.begin(), m_uploads.end(), [&](const CUploadConnection* upload) {
        return SameUser(upload->Network(), network, upload->User(), user);
    });
}

// Finished uploads come first, then the display classes from high to low. The sort is stable, so
// queued uploads keep their order of arrival, on which QueuePosition and StartQueuedUpload depend.
void CTransferManager::SortUploads() {
    if (m_uploads.size() < 2) return;
    std::vector<std::pair<int, CUploadConnection*>> keyed;
    keyed.reserve(m_uploads.size());
    for (CUploadConnection* upload : m_uploads) {
        const int shown = upload->GetDisplayClass();
        keyed.emplace_back(shown <= CUploadConnection::kComplete ? kFinishedUploadKey : shown,
                           upload);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    bool moved = false;
    for (size_t i = 0; i < keyed.size(); ++i) {
        if (m_uploads[i] != keyed[i].second) {
            m_uploads[i] = keyed[i].second;
            moved = true;
        }
    }
    if (moved) RefreshWindow();
}

CTransferManager* TransferManager() {
    // Null when no manager is registered or the registered one is of another class, so callers
    // have to test the result.
    return dynamic_cast<CTransferManager*>(services().transferManager);
}

// Brings back a download from a file found on disk, or gives null when the path is already listed
// or the list is full.
CDownload* CTransferManager::RestoreDownload(const IncompleteFileEntry& file,
                                             uint32_t autoFindSources, uint32_t autoEnterQueue) {
    // Local paths are names on a case-sensitive filesystem: only the same bytes are the same file.
    for (const CDownload* download : m_downloads) {
        if (download->LocalPath() == file.filePath) return nullptr;
    }
    if (m_downloads.size() >= kCapacity) return nullptr;
    auto* download = new CDownload();
    // Each restored download goes to the front, so files given one after another end up in reverse
    // order until the next sort groups them by state.
    m_downloads.insert(m_downloads.begin(), download);
    download->Restore(file, autoFindSources, autoEnterQueue);
    return download;
}

// Does two jobs in one pass: it rewrites the slots of the auto-retry list from the current
// downloads, and it starts at most one automatic source search, for the download that is most
// overdue.
void CTransferManager::SaveRetryList() {
    CSettingsStore* settings = services().settings;
    if (!settings) return;
    // The AutoFS and AutoEQ keys stay: a used slot overwrites them.
    for (int n = 0; n < kRetrySlots; ++n) settings->Remove(kAutoRetryPath(RetrySlotPart(n)).Key());

    int slot = 0;
    int active = 0;
    CDownload* mostOverdue = nullptr;
    uint64_t overdueBy = 0;
    for (CDownload* download : m_downloads) {
        const int state = DownloadState(*download);
        if (state == CDownload::kInProgress || state == CDownload::kTransferring) ++active;
        // A slot needs a download that searches by itself, has a content hash, is not a single
        // stream and is not complete yet.
        if (download->AutoFindSources() == 0 || download->IsSingleStream() ||
            IsNullHash(download->Hash()) || state == CDownload::kComplete)
            continue;
        if (slot < kRetrySlots) {
            // Slot 7 gives "07", so the path is stored under AutoRetryDLLocalPath07 and the two
            // values under the same key with AutoFS and AutoEQ added.
            const std::string part = RetrySlotPart(slot);
            settings->Set(kAutoRetryPath(part), download->LocalPath());
            settings->Set(kAutoRetryFindSources(part),
                          static_cast<int32_t>(download->AutoFindSources()));
            settings->Set(kAutoRetryEnterQueue(part),
                          static_cast<int32_t>(download->AutoEnterQueue()));
        }
        // Counts on past the last slot, where nothing is stored any more; those downloads still
        // compete for the search below.
        ++slot;
        const uint64_t overdue = download->FindSourcesOverdue();
        // Strictly greater: a download that is overdue by 0 is never picked, and of two equal ones
        // the first in the list wins.
        if (overdue > overdueBy) {
            overdueBy = overdue;
            mostOverdue = download;
        }
    }

    // A search is worth starting only while a download slot is free to use what it finds.
    if (active >= m_downloadTotal || !mostOverdue) return;
    const uint64_t now = platform::NowMs();
    // At most one automatic search per 60 seconds, however many downloads are overdue.
    if (now - m_lastAutomaticStart < kSearchWindowMs) return;
    m_lastAutomaticStart = now;
    // Called after the loop, so a list that changes during the search cannot upset the walk.
    mostOverdue->FindSources(mostOverdue->Id());
}

// ---- the transfer window's rows

size_t CTransferManager::GetDownloadRowCount() const {
    size_t rows = 0;
    for (const CDownload* download : m_downloads) rows += DownloadRowSpan(*download);
    return rows;
}

// Turns a window row into a download and an index below it: -1 is the download's own row, 0 the
// first row under it. With spans 1 and 3, row 2 falls to the second download, which begins at row
// 1, and gets index 0. A row past the end gives an empty DownloadRow.
DownloadRow CTransferManager::FindDownloadRow(size_t row) const {
    size_t first = 0;
    for (CDownload* download : m_downloads) {
        const size_t span = DownloadRowSpan(*download);
        if (row < first + span)
            return DownloadRow(this, download, static_cast<int>(row - first) - 1);
        first += span;
    }
    return {};
}

// Looks for a download's file in three places: under its local path, under the final path the
// incoming folder gives for it, and under the cleaned name. An empty answer means that none of
// them holds a fitting regular file.
std::string CTransferManager::FileOnDisk(const std::string& local, uint64_t size) {
    // A length of 0 is accepted, so an empty file counts as present.
    const auto isFile = [](const std::string& path) {
        return !path.empty() && platform::RegularFileLength(path) >= 0;
    };
    if (isFile(local)) return local;
    if (const IIncomingFolder* folder = services().incomingFolder) {
        const std::string final = folder->FinalPathOf(local);
        if (isFile(final)) return final;
    }
    // Without a record, a file of another size under the plain name is some other file of the
    // user (a numbered download's name without its number is one).
    const std::string cleaned = CleanIncompleteName(local);
    if (cleaned != local && !cleaned.empty() &&
        platform::RegularFileLength(cleaned) == static_cast<int64_t>(size))
        return cleaned;
    return {};
}

// When UploadAt has no upload for the row, this and the five getters after it answer an empty text
// or 0.
std::string CTransferManager::UploadRowFileName(size_t row) const {
    const CUploadConnection* upload = UploadAt(row);
    return upload ? GetPathFileName(upload->Path()) : std::string();
}

std::string CTransferManager::UploadRowUser(size_t row) const {
    const CUploadConnection* upload = UploadAt(row);
    return upload ? upload->User() : std::string();
}

std::string CTransferManager::UploadRowNetwork(size_t row) const {
    const CUploadConnection* upload = UploadAt(row);
    return upload ? upload->Network() : std::string();
}

std::string CTransferManager::UploadRowStatusText(size_t row) const {
    const CUploadConnection* upload = UploadAt(row);
    return upload ? upload->RowText() : std::string();
}

uint16_t CTransferManager::UploadRowConnectionType(size_t row) const {
    const CUploadConnection* upload = UploadAt(row);
    return upload ? upload->ConnectionType() : 0;
}

uint32_t CTransferManager::UploadRowRate(size_t row, uint32_t seconds, bool newBytesOnly) const {
    const CUploadConnection* upload = UploadAt(row);
    return upload ? upload->GetRate(seconds, newBytesOnly) : 0;
}

// ---- commands by id

void CTransferManager::CancelDownload(uint32_t id) {
    OfferById(id, [id](CDownload& d) { return d.Cancel(id); });
}

void CTransferManager::DeleteDownloadItem(uint32_t id) {
    OfferById(id, [id](CDownload& d) { return d.Remove(id); });
}

void CTransferManager::EnterRemoteQueue(uint32_t id) {
    OfferById(id, [id](CDownload& d) { return d.EnterRemoteQueue(id); });
}

void CTransferManager::StartDownloadNow(uint32_t id) {
    OfferById(id, [id](CDownload& d) { return d.StartNow(id); });
}

void CTransferManager::WhoisDownloadUser(uint32_t id) {
    OfferById(id, [id](CDownload& d) { return d.Whois(id); });
}

void CTransferManager::BrowseDownloadUser(uint32_t id) {
    OfferById(id, [id](CDownload& d) { return d.Browse(id); });
}

void CTransferManager::MessageDownloadUser(uint32_t id) {
    OfferById(id, [id](CDownload& d) { return d.SendMessage(id); });
}

void CTransferManager::HotlistDownloadUser(uint32_t id) {
    OfferById(id, [id](CDownload& d) { return d.AddToHotlist(id); });
}

void CTransferManager::RereadDownloadProgress(uint32_t id) {
    OfferById(id, [id](CDownload& d) { return d.RereadProgress(id); });
}

void CTransferManager::SearchAlternates(uint32_t id) {
    OfferById(id, [id](CDownload& d) { return d.SearchAlternates(id); });
}

void CTransferManager::SearchSimilar(uint32_t id) {
    OfferById(id, [id](CDownload& d) { return d.SearchSimilar(id); });
}

void CTransferManager::FindSourcesNow(uint32_t id) {
    OfferById(id, [id](CDownload& d) { return d.FindSources(id) != 0; });
}

void CTransferManager::SetDownloadAutoRetry(uint32_t id, bool value) {
    // OfferById would ignore an id of 0 by itself; returning here also spares the rewrite of the
    // retry list.
    if (id == 0) return;
    OfferById(id, [id, value](CDownload& d) { return d.SetAutoRetry(id, value); });
    // Besides storing the list, this can start an overdue source search at once.
    SaveRetryList();
}

void CTransferManager::SetDownloadPriority(uint32_t id, uint32_t weight) {
    OfferById(id, [id, weight](CDownload& d) { return d.SetPriority(id, weight); });
}

void CTransferManager::SetDownloadAutoFS(uint32_t id, uint32_t minutes) {
    CDownload* download = id ? FindDownload(id) : nullptr;
    // SaveRetryList passes over such downloads, so an interval set on them would have no effect
    // there.
    if (!download || download->IsSingleStream() || IsNullHash(download->Hash())) return;
    download->SetAutoFindSources(minutes);
}

void CTransferManager::SetDownloadAutoEQ(uint32_t id, uint32_t value) {
    if (CDownload* download = id ? FindDownload(id) : nullptr) download->SetAutoEnterQueue(value);
}

void CTransferManager::ToggleExpanded(uint32_t id) {
    CDownload* download = id ? FindDownload(id) : nullptr;
    if (!download) return;
    // A download that is a single stream or has no sources has no rows to open, so it always ends
    // up collapsed.
    download->SetExpanded(!download->IsSingleStream() && !download->Sources().empty() &&
                          !download->IsExpanded());
}

// Moves a download within the list. The next SortDownloads groups the list by state again, so a
// move lasts only among downloads with the same sort key.
void CTransferManager::MoveDownload(uint32_t id, uint32_t beforeId, bool toEnd) {
    CDownload* moved = id ? FindDownload(id) : nullptr;
    if (!moved) return;
    CDownload* before = beforeId ? FindDownload(beforeId) : nullptr;
    // Put before itself, it stays where it is.
    if (!toEnd && before == moved) return;
    m_downloads.erase(std::find(m_downloads.begin(), m_downloads.end(), moved));
    // Without toEnd and without a listed beforeId the download goes to the front. The position is
    // looked up only now because the erase above has shifted the entries.
    auto at = m_downloads.begin();
    if (toEnd) {
        at = m_downloads.end();
    } else if (before) {
        at = std::find(m_downloads.begin(), m_downloads.end(), before);
    }
    m_downloads.insert(at, moved);
}

// The downloads are deleted inside the walk, which is built for entries that vanish while it runs.
void CTransferManager::ClearCompleteDownloads() {
    WalkDownloads([this](CDownload& download) {
        if (DownloadState(download) == CDownload::kComplete) delete &download;
        return false;
    });
    RefreshWindow();
}

void CTransferManager::ClearIdleDownloads() {
    // Idle downloads with an automatic search interval are kept: they are only waiting for their
    // next search.
    WalkDownloads([this](CDownload& download) {
        if (DownloadState(download) == CDownload::kIdle && download.AutoFindSources() == 0)
            delete &download;
        return false;
    });
    RefreshWindow();
}

void CTransferManager::PurgeIdleSources() {
    WalkDownloads([](CDownload& download) {
        download.RemoveIdleSources();
        return false;
    });
    RefreshWindow();
}

// Depends on the order SortDownloads leaves: idle downloads stand before the active ones. The
// first entry that is neither complete nor searching by itself therefore decides the answer.
bool CTransferManager::HasIdleDownload() const {
    for (const CDownload* download : m_downloads) {
        const int state = DownloadState(*download);
        if (download->AutoFindSources() != 0 || state == CDownload::kComplete) continue;
        return state == CDownload::kIdle;
    }
    return false;
}

void CTransferManager::CancelUpload(uint32_t id) {
    if (id == 0) return;
    WalkUploads([&](CUploadConnection& upload) {
        // Read before Cancel, in case the upload does not outlive that call.
        const bool mine = upload.Id() == id;
        upload.Cancel(id);
        return mine;
    });
}

void CTransferManager::DeleteUpload(uint32_t id) {
    if (CUploadConnection* upload = id ? FindUpload(id) : nullptr) delete upload;
}

void CTransferManager::SetUploadPriority(uint32_t id, uint32_t weight) {
    if (CUploadConnection* upload = id ? FindUpload(id) : nullptr) upload->SetPriority(weight);
}

// The user's own command: unlike StartQueuedUpload it checks neither the total nor the limit per
// user.
void CTransferManager::StartUploadFromQueue(uint32_t id) {
    CUploadConnection* upload = id ? FindUpload(id) : nullptr;
    if (upload && upload->GetState() == UploadState::Queued) upload->StartFromQueue();
}

// Together with ClearIncompleteUploads this covers every ended upload; the display class decides
// which of the two removes it.
void CTransferManager::ClearCompleteUploads() {
    WalkUploads([](CUploadConnection& upload) {
        if (upload.GetState() == UploadState::Ended &&
            upload.GetDisplayClass() == CUploadConnection::kComplete)
            delete &upload;
        return false;
    });
}

void CTransferManager::ClearIncompleteUploads() {
    WalkUploads([](CUploadConnection& upload) {
        if (upload.GetState() == UploadState::Ended &&
            upload.GetDisplayClass() != CUploadConnection::kComplete)
            delete &upload;
        return false;
    });
}

// The shared part of the four user commands below: finds the upload and passes its user and
// network to the given action. An unknown id, or no registered actions, makes the command do
// nothing.
void CTransferManager::ForUploadUser(uint32_t id, UserAction action) const {
    ITransferUserActions* actions = services().transferUserActions;
    const CUploadConnection* upload = id ? FindUpload(id) : nullptr;
    if (upload && actions) (actions->*action)(upload->User(), upload->Network());
}

void CTransferManager::WhoisUploadUser(uint32_t id) {
    ForUploadUser(id, &ITransferUserActions::ShowWhoisWnd);
}

void CTransferManager::BrowseUploadUser(uint32_t id) {
    ForUploadUser(id, &ITransferUserActions::ShowBrowseWnd);
}

void CTransferManager::MessageUploadUser(uint32_t id) {
    ForUploadUser(id, &ITransferUserActions::ShowSendMessageWnd);
}

void CTransferManager::HotlistUploadUser(uint32_t id) {
    ForUploadUser(id, &ITransferUserActions::AddToHotlist);
}

// Ends everything that uses one file. Both steps return false so that the walks reach all
// transfers, as several users may be fetching the same file at once.
void CTransferManager::StopTransfersOfFile(const std::string& path) {
    if (path.empty()) return;
    WalkDownloads([&](CDownload& download) {
        download.StopForPath(path);
        return false;
    });
    // An upload whose name the library no longer resolves reads no file of the user's.
    WalkUploads([&](CUploadConnection& upload) {
        if (upload.GetState() != UploadState::Ended) {
            const std::string shared = upload.ResolveLibraryPath();
            if (!shared.empty() && shared == path) delete &upload;
        }
        return false;
    });
}
