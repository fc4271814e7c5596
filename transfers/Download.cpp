/*
 * Runs one download as a list of sources that fill a shared block store. Setup or Restore records
 * which bytes are missing, sources come in directly or from search results, and Tick drives them,
 * sorts them and may clear the entry. When the store reports all bytes, content with a hash is
 * hashed in a file job: a match commits the held last bytes, a mismatch asks one source after
 * another for samples until one matches and repairs the file. Sources and even the download can be
 * deleted inside calls made here, so the code looks sources up again and tests the weak m_alive
 * token before it touches members.
 */
#include "transfers/Download.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "core/LocalConnectionType.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/MasterDelivery.h"
#include "net/Network.h"
#include "net/NetworkManager.h"
#include "net/SearchCounter.h"
#include "net/SearchResult.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "transfers/ContentCheck.h"
#include "transfers/TransferIds.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferProtocol.h"
#include "transfers/TransferServices.h"
#include "transfers/TransferUserActions.h"

namespace {

constexpr int kTextCompatible = 800;
constexpr int kTextCancelled = 801;
constexpr int kTextUser = 802;
constexpr int kTextUsers = 803;
constexpr int kTextQueuedLocally = 804;
constexpr int kTextComplete = 805;
constexpr int kTextFindingSources = 806;
constexpr int kTextRemotelyQueued = 807;

constexpr uint32_t kMaxAutoFindMinutes = 120;
// A nonzero interval below this is raised to it, and FindSourcesOverdue takes a smaller value as
// switched off.
constexpr uint32_t kMinAutoFindMinutes = 10;
constexpr uint32_t kMaxAutoEnterQueue = 100;
constexpr uint64_t kMinuteMs = 60000;
constexpr uint64_t kRestoredSearchDelayMs = 40000;
// Keeps two searches of one download 5 seconds apart even after StopAll has cleared the search id,
// which lifts the longer kSearchFreshMs wait.
constexpr uint64_t kSearchGapMs = 5000;
constexpr uint32_t kDefaultPriority = 100;
constexpr uint16_t kNoConnectionType = 9999;
constexpr int kFreeSlotsBase = 9000;

constexpr std::string_view kCheckingText = "2_Checking the hash...";
constexpr std::string_view kVerifyingText = "2_Hash mismatch: asking ";
constexpr std::string_view kVerifyWaitText = "2_Hash mismatch: waiting for a source";
constexpr std::string_view kContentFailedText = "3_Hash mismatch: kept incomplete";
// A source asked for samples that did not deliver them: not found wrong, so not excluded.
constexpr std::string_view kSamplesMissingText = "Hash mismatch: no samples came";

// The users' link-speed class decides how many sources a download keeps.
bool FastLink() {
    return ReadSetting(kLocalConnectionType) >= 7;
}

// The size has to match too, since it decides which blocks the hash is taken from. Two null hashes
// of equal size compare equal, so a caller that needs a real hash tests IsNullHash itself.
bool SameContent(const ContentHash& a, uint64_t sizeA, const ContentHash& b, uint64_t sizeB) {
    return sizeA == sizeB && std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareAsciiNoCase(a, b) == 0;
}

// snprintf returns the length it wanted, not what fitted: a result of 600 characters is cut to the
// 511 the buffer holds. An error gives an empty string.
std::string Printf(const char* format, auto... args) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return n <= 0 ? std::string() : std::string(buffer, std::min<size_t>(n, sizeof buffer - 1));
}

}  // namespace

// The last search counts as made now, so the first automatic one waits a full interval.
CDownload::CDownload()
    : m_id(NextTransferId()), m_lastFind(static_cast<int64_t>(platform::NowMs())) {
    m_expanded = ReadSetting(kDefaultExpanded);
}

CDownload::~CDownload() {
    // Expiring the token first tells callers further up the stack, and a hash job still running,
    // that this download is gone before the source destructors call back into it.
    m_alive.reset();
    while (!m_sources.empty()) {
        CDownloadSource* last = m_sources.back();
        delete last;
        // A source leaves the list in its destructor; never loop on one that did not.
        if (!m_sources.empty() && m_sources.back() == last) m_sources.pop_back();
    }
    if (CTransferManager* manager = TransferManager()) manager->RemoveDownload(this);
    // The file is closed before the folder is scanned, so the scan meets a file this download no
    // longer holds open.
    m_store.CloseFile();
    if (services().incomingFolder) services().incomingFolder->ScanIncompleteFiles();
}

// ---- setup and sources

void CDownload::Setup(const DownloadArgs& args, const std::string& localPath, bool startNow) {
    // An interval of 5 minutes becomes 10, one of 500 becomes 120, and 0 stays 0, which means no
    // automatic search.
    uint32_t autoFind = args.autoFindSources;
    if (autoFind > kMaxAutoFindMinutes) autoFind = kMaxAutoFindMinutes;
    if (autoFind > 0 && autoFind < kMinAutoFindMinutes) autoFind = kMinAutoFindMinutes;
    const uint32_t autoQueue = std::min(args.autoEnterQueue, kMaxAutoEnterQueue);

    m_hash = args.hash;
    m_bitrate = args.bitrate;
    m_sampleRate = args.sampleRate;
    m_duration = args.duration;
    // Range records carry 32-bit offsets: a larger file can only come as one stream.
    m_singleStream =
        IsNullHash(args.hash) || args.singleStream || args.size >= xfer::kMaxSegmentedSize;

    std::string errorText;
    switch (m_store.Prepare(localPath, args.size, errorText)) {
        case CBlockStore::Prepared::Failed:
            // The entry stays in the list without a source: it shows the error as its status and
            // does not search.
            m_statusText = errorText;
            m_locallyQueued = false;
            m_searchId = 0;
            m_autoFindSources = 0;
            return;
        case CBlockStore::Prepared::Created:
            if (services().incomingFolder) services().incomingFolder->RequestLibraryRescan();
            break;
        case CBlockStore::Prepared::Existing:
            break;
    }

    m_autoFindSources = autoFind;
    m_autoEnterQueue = autoQueue;
    // What is already on disk counts as the start of the file. With 300 of 1000 bytes present, the
    // range 300 to 1000 is still to be fetched.
    m_store.AddMissingRange(m_store.BytesDone(), m_store.Size());

    // Downloads below kQueueFrom skip the local queue. A request mode other than 0 or an explicit
    // start lifts a larger one out of it as well, two lines down.
    m_locallyQueued = args.size >= kQueueFrom;
    // A single stream takes no results from a source search, so automatic searching is switched
    // off for it.
    if (m_singleStream) m_autoFindSources = 0;
    if (args.requestMode != 0 || startNow) m_locallyQueued = false;

    if (CTransferManager* manager = TransferManager()) manager->StartQueuedDownloads();
    AddSource(args.network, args.user, args.connectionType, args.remoteFile, args.availableBytes,
              args.size, args.requestMode, args.autoRetry, startNow);
}

// Rebuilds the entry from an incomplete file without adding a source: sources come later, from a
// search or from a result the user starts.
void CDownload::Restore(const IncompleteFileEntry& file, uint32_t autoFindSources,
                        uint32_t autoEnterQueue) {
    uint32_t autoFind = std::min(autoFindSources, kMaxAutoFindMinutes);
    if (autoFind > 0 && autoFind < kMinAutoFindMinutes) autoFind = kMinAutoFindMinutes;

    // The whole present file counts as received; the rest is missing.
    m_store.Restore(file.filePath, file.size, file.length);
    m_hash = file.hash;
    m_bitrate = static_cast<uint16_t>(file.bitrate);
    m_sampleRate = file.sampleRate;
    m_duration = file.duration;
    m_locallyQueued = false;
    m_singleStream = IsNullHash(file.hash) || file.size >= xfer::kMaxSegmentedSize;
    m_autoFindSources = m_singleStream ? 0 : autoFind;
    m_autoEnterQueue = std::min(autoEnterQueue, kMaxAutoEnterQueue);
    // The first automatic source search falls due 40 seconds from now.
    m_lastFind = static_cast<int64_t>(platform::NowMs() + kRestoredSearchDelayMs) -
                 static_cast<int64_t>(uint64_t{autoFind} * kMinuteMs);
    m_store.AddMissingRange(m_store.BytesDone(), m_store.Size());
}

// Creates a source and gives it a place in the list, which owns it. The call can end without
// adding one when the limits are reached, and the download itself may be gone on return, so
// callers hold a weak copy of m_alive if they go on using it.
void CDownload::AddSource(std::string_view network, std::string_view user, uint16_t connectionType,
                          std::string_view remoteFile, uint64_t availableBytes, uint64_t size,
                          int requestMode, bool autoRetry, bool startNow) {
    // The new source replaces one of the same user and file.
    size_t transferring = 0;
    for (size_t i = 0; i < m_sources.size();) {
        CDownloadSource* source = m_sources[i];
        if (SameUser(network, source->Network(), user, source->User()) &&
            source->RemoteFile() == remoteFile) {
            // The destructor takes the source out of m_sources, so the index stays where it is and
            // the next source slides into it.
            delete source;
            continue;
        }
        if (source->GetDisplayClass() == kTransferring) ++transferring;
        ++i;
    }
    const bool fast = FastLink();
    // The replaced source no longer counts: with 7 others transferring on a slow link, its
    // replacement still fits below the limit of 8.
    if (transferring >= (fast ? 20u : 8u)) return;
    // Make room by dropping idle sources; one that delivered different bytes stays, so that it
    // is not taken again from a later search result.
    const size_t roomLimit = fast ? 16 : 9;
    // Drops no more than needed. On a slow link with 9 sources, 3 of them idle, the first idle one
    // goes and the loop ends at 8. If none is idle the list may grow on, up to kMaxSources.
    for (size_t i = 0; i < m_sources.size() && m_sources.size() >= roomLimit;) {
        CDownloadSource* source = m_sources[i];
        if (source->GetDisplayClass() == kIdle && !source->HasMismatchStatus()) {
            delete source;
            continue;
        }
        ++i;
    }
    if (m_sources.size() >= kMaxSources) return;

    auto* source = new CDownloadSource(*this);
    // The source is listed before Setup runs, because Setup may end in deleting it or the whole
    // download. That is why the token and then the list are tested afterwards.
    m_sources.push_back(source);
    std::weak_ptr<char> alive = m_alive;
    source->Setup(network, user, connectionType, remoteFile, requestMode,
                  m_singleStream && autoRetry, availableBytes, size, startNow);
    if (alive.expired()) return;
    // The pointer may be dangling here: HasSource only compares it, and it is followed only once
    // it has been found.
    if (HasSource(source)) source->Tick();
    if (alive.expired()) return;
    Refresh();
}

// Answers 0 when the download took the result or already has an active source for it, and 1
// otherwise. Without a plain start a match is merely noted in candidates and the answer stays 1,
// so several downloads can put themselves forward.
int CDownload::OfferResult(const DownloadArgs& result, bool plainStart,
                           std::vector<ResumeCandidate>* candidates) {
    if (IsComplete()) return 1;
    for (const CDownloadSource* source : m_sources) {
        if (source->RemoteFile() == result.remoteFile &&
            SameUser(result.network, source->Network(), result.user, source->User()) &&
            source->GetDisplayClass() != kIdle)
            return 0;
    }
    const bool sameContent = SameContent(result.hash, result.size, m_hash, Size());
    if (plainStart) {
        if (m_singleStream || result.singleStream || IsNullHash(result.hash)) return 1;
        if (!sameContent) return 1;
        AddSource(result.network, result.user, result.connectionType, result.remoteFile,
                  result.availableBytes, result.size, result.requestMode, result.autoRetry, false);
        // AddSource may have deleted this download, so a constant is returned and no member is
        // read.
        return 0;
    }
    if (candidates && !IsNullHash(result.hash) && sameContent)
        candidates->push_back({LocalPath(), BytesDone(), '2', LangText(kTextCompatible)});
    return 1;
}

// Returns true, with result emptied, when the result answers this download's own search and names
// its content, whether or not a source came of it. On false the result is untouched and still
// belongs to the caller.
bool CDownload::OfferSearchResult(uint32_t searchId, std::unique_ptr<SearchResult>& result) {
    if (!result || searchId == 0 || searchId != m_searchId || m_singleStream) return false;
    if (!SameContent(result->contentHash, result->size, m_hash, Size())) return false;

    if (IsComplete()) {
        result.reset();
        return true;
    }
    // A source that is active, or marked for different bytes, uses the result up without being
    // added again. An idle one without that mark falls through, and AddSource may replace it.
    for (const CDownloadSource* source : m_sources) {
        if (EqualsNoCase(source->RemoteFile(), result->path) &&
            SameUser(result->network, source->Network(), result->user, source->User()) &&
            (source->GetDisplayClass() != kIdle || source->HasMismatchStatus())) {
            result.reset();
            return true;
        }
    }
    // A source with no more bytes than are already here has nothing to add and is passed over.
    if (!result->availabilityText.empty() && result->availableSize > BytesDone()) {
        const int available = AvailabilityNumber(result->availabilityText);
        const bool freeSlots = available > kFreeSlotsBase;
        const size_t roomFor = FastLink() ? 70 : 30;
        // Values above 9000 stand for free slots, lower ones for a place in the queue. With
        // m_autoEnterQueue at 20, 8981 is near enough and 8980 is not; at 0 only free slots will
        // do. The source count limits queued offers only, so a free slot gets past it.
        if (available > kFreeSlotsBase - static_cast<int>(m_autoEnterQueue) &&
            (freeSlots || m_sources.size() < roomFor)) {
            std::weak_ptr<char> alive = m_alive;
            AddSource(result->network, result->user, result->connectionClass, result->path,
                      result->availableSize, result->size, 0, false, false);
            if (alive.expired()) {
                result.reset();
                return true;
            }
        }
    }
    result.reset();
    Refresh();
    return true;
}

// ---- periodic work and searches

void CDownload::Tick() {
    m_speed.Step();

    std::weak_ptr<char> alive = m_alive;
    bool anyTransferring = false;
    for (size_t i = 0; i < m_sources.size();) {
        const size_t count = m_sources.size();
        CDownloadSource* source = m_sources[i];
        if (source->GetDisplayClass() == kTransferring) anyTransferring = true;
        source->Tick();
        if (alive.expired()) return;
        // A source that went away during its tick has shortened the list, so i already names the
        // next one and must not advance.
        if (m_sources.size() == count) ++i;
    }
    if (!anyTransferring && m_store.IsFileOpen()) m_store.CloseFileIfIdle();
    if (m_contentCheck == ContentCheck::kVerifying) {
        const CDownloadSource* verifier = FindSource(m_verifyingId);
        // An id of 0 means that no source could be asked yet but some were on their way, so each
        // tick looks again.
        if (m_verifyingId == 0) {
            VerifyNextSource();
        } else if (!verifier || !verifier->FetchesRanges() ||
                   platform::NowMs() - m_verifyStart > kVerifyTimeoutMs) {
            // The source asked is gone, has stopped fetching ranges or took longer than
            // kVerifyTimeoutMs. Its unfinished samples are dropped before another one is asked; it
            // stays in m_askedToVerify and so is not chosen twice.
            m_store.EndVerify();
            VerifyNextSource();
        }
    }
    SortSources();

    const int state = GetState(-1);
    bool clear = false;
    uint64_t afterMs = 0;
    if (state == kIdle && ReadSetting(kAutoClearIncomplete)) {
        clear = true;
        // A negative setting counts as 0 seconds, as the cast would otherwise turn it into a huge
        // wait.
        afterMs = static_cast<uint64_t>(std::max(0, ReadSetting(kAutoClearIncompleteSeconds)));
    } else if (state == kComplete && ReadSetting(kAutoClearComplete)) {
        clear = true;
        afterMs = static_cast<uint64_t>(std::max(0, ReadSetting(kAutoClearCompleteSeconds)));
    }
    afterMs *= 1000;
    const uint64_t now = platform::NowMs();
    const uint64_t last = m_store.LastActivity();
    // Testing now > last keeps the unsigned difference from wrapping round. The delete has to stay
    // the last statement, and the caller must expect the download to be gone after a tick.
    if (clear && now > last && now - last > afterMs) delete this;
}

// Answers 0 when the id is not this download's, and 1 when it is, even if no search goes out.
int CDownload::FindSources(uint32_t id) {
    if (id != m_id) return 0;
    if (IsComplete() || m_singleStream) return 1;
    const uint64_t now = platform::NowMs();
    // Set ahead of the checks below, so an attempt they turn down also starts the automatic
    // interval anew instead of coming back at once.
    m_lastFind = static_cast<int64_t>(now);
    if (m_searchStart != 0 && now - m_searchStart < kSearchGapMs) return 1;
    if (m_searchId != 0 && now - m_searchStart < kSearchFreshMs) return 1;
    if (CTransferManager* manager = TransferManager(); manager && !manager->MaySearchSources())
        return 1;
    // Bytes still waiting to be written may be the last ones missing. Once they are flushed the
    // file can turn out complete, and then there is nothing to search for.
    m_store.FlushPending();
    if (m_store.FinishIfComplete()) return 1;
    const size_t active = std::count_if(m_sources.begin(), m_sources.end(), [](auto* source) {
        return source->GetDisplayClass() != kIdle;
    });
    // Enough sources are at work already. On a slow link a download with 6 that are not idle
    // starts no search.
    if (active >= (FastLink() ? 15u : 6u)) return 1;

    CNetworkManager* networks = services().networkManager;
    if (!networks) return 1;
    // From here on results that carry the previous id are turned away by OfferSearchResult.
    m_searchId = NextSearchId();
    m_searchStart = now;
    // Four 32-bit words of 8 digits each make 32 hex digits. The zero padding matters: 0x1a must
    // come out as 0000001a or the following words would shift.
    const std::string hashText = Printf("HASH>%.8x%.8x%.8x%.8x", m_hash.Word(0), m_hash.Word(1),
                                        m_hash.Word(2), m_hash.Word(3));
    networks->Search(MakeNetworkList({"Tulgo"}), m_searchId, 0, CleanIncompleteName(NamePart()),
                     hashText);
    return 1;
}

// Gives the milliseconds by which the automatic search is late, and 0 when it is off or not due.
// With an interval of 10 minutes and the last search 12 minutes ago the answer is 120000.
uint64_t CDownload::FindSourcesOverdue() const {
    if (m_autoFindSources < kMinAutoFindMinutes) return 0;
    const uint64_t interval =
        uint64_t{std::min(m_autoFindSources, kMaxAutoFindMinutes)} * kMinuteMs;
    const uint64_t now = platform::NowMs();
    // Signed, because Restore sets m_lastFind by subtraction and may go below zero on a small
    // clock value. For a 30 minute interval it stores now + 40 s - 1800 s, so the interval has run
    // out 40 seconds later.
    const int64_t since = static_cast<int64_t>(now) - m_lastFind;
    const uint64_t elapsed = since > 0 ? static_cast<uint64_t>(since) : 0;
    return elapsed > interval ? elapsed - interval : 0;
}

// Sorts by rank, lowest first, by swapping neighbours. Only a strictly smaller rank moves ahead,
// so sources of equal rank keep their order and rows do not jump. Ranks 3, 1, 2 become 1, 3, 2 in
// the first pass and 1, 2, 3 in the second; a third pass finds nothing to swap and ends the loop.
void CDownload::SortSources() {
    bool moved = false;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = m_sources.size(); i > 1; --i) {
            if (m_sources[i - 1]->SortRank() < m_sources[i - 2]->SortRank()) {
                std::swap(m_sources[i - 1], m_sources[i - 2]);
                swapped = moved = true;
            }
        }
    }
    if (moved)
        if (CTransferManager* manager = TransferManager()) manager->SetListChanged();
}

// ---- network replies and pushed connections

bool CDownload::OnAccepted(const DownloadAccepted& accepted) {
    if (IsComplete()) return false;
    // The first source that recognises the reply takes it. The list is not read after that, since
    // handling the reply may have changed it. The other reply handlers work the same way.
    for (size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i]->OnAccepted(accepted)) return true;
    return false;
}

bool CDownload::OnPushConnection(platform::SocketHandle socket, const TransferRequest& request) {
    // No test for completion here, unlike for the replies: the sources alone decide whether they
    // take the socket.
    for (size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i]->AcceptPush(socket, request)) return true;
    return false;
}

bool CDownload::OnBusy(const DownloadBusy& busy) {
    if (IsComplete()) return false;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        // Once a source has taken the reply, its place decides on queueing: with m_autoEnterQueue
        // at 20, place 19 enters and place 20 does not. The download's own id is passed on, so its
        // other idle sources are queued as well.
        if (!m_sources[i]->OnBusy(busy)) continue;
        // May delete this download. An unknown place counts as a near one.
        if (m_autoEnterQueue != 0 && busy.SignedPosition() < static_cast<int32_t>(m_autoEnterQueue))
            EnterRemoteQueue(m_id);
        return true;
    }
    return false;
}

bool CDownload::OnRemotelyQueued(const DownloadRemotelyQueued& queued) {
    if (IsComplete()) return false;
    for (size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i]->OnRemotelyQueued(queued)) return true;
    return false;
}

bool CDownload::OnUnavailable(const DownloadReply& reply) {
    if (IsComplete()) return false;
    for (size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i]->OnUnavailable(reply)) return true;
    return false;
}

bool CDownload::OnNetworkOffline(const DownloadReply& reply) {
    if (IsComplete()) return false;
    for (size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i]->OnNetworkOffline(reply)) return true;
    return false;
}

// ---- row values

CDownloadSource* CDownload::SourceAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_sources.size()) return nullptr;
    return m_sources[static_cast<size_t>(index)];
}

bool CDownload::SearchIsFresh() const {
    return m_searchId != 0 && platform::NowMs() - m_searchStart < kSearchFreshMs;
}

// Index -1 stands for the whole download, 0 and up for one source. The local queue and completion
// come before the sources, so a source's row then reads queued or complete too.
int CDownload::GetState(int index) const {
    if (m_locallyQueued) return kQueuedLocally;
    if (IsComplete()) return kComplete;
    if (index >= 0) {
        const CDownloadSource* source = SourceAt(index);
        return source ? source->GetDisplayClass() : kIdle;
    }
    if (index != -1 || m_sources.empty()) return kIdle;
    if (m_singleStream || m_sources.size() == 1) return m_sources.front()->GetDisplayClass();
    // The display classes are ordered, so the largest speaks for the download: one transferring
    // source among idle ones makes it read as transferring.
    int highest = kIdle;
    for (const CDownloadSource* source : m_sources)
        highest = std::max(highest, source->GetDisplayClass());
    return highest;
}

// Picks one text by precedence: local queue, completion, a running or failed content check, then
// the sources. Source rows skip the content check and show their own text.
std::string CDownload::GetStateText(int index) {
    // A source's text comes with the connection's state character in front.
    const auto sourceText = [](CDownloadSource* source) {
        std::string text = source->GetStatusText();
        return text.empty() ? text : text.substr(1);
    };
    const auto finding = [] { return std::string("2_") + LangText(kTextFindingSources); };

    if (m_locallyQueued) return LangText(kTextQueuedLocally);
    if (IsComplete()) return LangText(kTextComplete);
    if (index == -1) {
        switch (m_contentCheck) {
            case ContentCheck::kHashing:
                return std::string(kCheckingText);
            case ContentCheck::kVerifying:
                if (const CDownloadSource* verifier = FindSource(m_verifyingId))
                    return std::string(kVerifyingText) + verifier->User();
                return std::string(kVerifyWaitText);
            case ContentCheck::kFailed:
                return m_statusText;
            default:
                break;
        }
    }
    if (index >= 0 || index < -1) {
        CDownloadSource* source = SourceAt(index);
        if (source) return sourceText(source);
        // The source has gone since the row was drawn or the index was never valid, so the row
        // falls back to the download's own text.
        return SearchIsFresh() ? finding() : m_statusText;
    }
    if (m_sources.empty()) return SearchIsFresh() ? finding() : m_statusText;
    if (m_singleStream) return sourceText(m_sources.front());

    CDownloadSource* best = m_sources.front();
    for (CDownloadSource* source : m_sources)
        if (source->GetDisplayClass() > best->GetDisplayClass()) best = source;
    if (best->GetDisplayClass() == kTransferring) {
        // While a search is running, the transfer text gives way to the search text during one
        // second in four, so both can be seen.
        if (SearchIsFresh() && std::time(nullptr) % 4 == 0) return finding();
        return sourceText(best);
    }
    if (SearchIsFresh()) return finding();

    std::vector<int32_t> positions;
    // Counts the sources ahead of the first one that is idle or queued locally. The scan ends
    // there, so it depends on the order SortSources keeps.
    size_t stop = m_sources.size();
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const int shown = m_sources[i]->GetDisplayClass();
        if (shown == kIdle || shown == kQueuedLocally) {
            stop = i;
            break;
        }
        if (shown == kWaiting) positions.push_back(m_sources[i]->QueuePosition());
    }
    if (!positions.empty()) {
        // Shows the three best places: 12, 3, 40 and 7 come out as 3, 7 and 12.
        std::sort(positions.begin(), positions.end());
        std::string text = LangText(kTextRemotelyQueued);
        for (size_t i = 0; i < positions.size() && i < 3; ++i)
            text += "  " + std::to_string(positions[i]);
        return text;
    }
    // Only the first source is past the idle stage, or there is just one, so its text can stand
    // for the download. With several and no queue place known, the general status is shown.
    if (stop == 1 || m_sources.size() == 1) return sourceText(m_sources.front());
    return m_statusText;
}

// For one source this is its user; for the whole download it is a count of users followed by the
// automatic options.
std::string CDownload::GetSourcesText(int index) const {
    if (index >= 0 || index < -1) {
        const CDownloadSource* source = SourceAt(index);
        return source ? source->User() : std::string();
    }
    if (m_singleStream)
        return m_sources.empty() ? std::string("[OpenNap Only]") : m_sources.front()->User();
    if (IsComplete()) return " ";

    int transferring = 0, waiting = 0, inProgress = 0;
    for (const CDownloadSource* source : m_sources) {
        switch (source->GetDisplayClass()) {
            case kTransferring:
                ++transferring;
                break;
            case kWaiting:
                ++waiting;
                break;
            case kInProgress:
                ++inProgress;
                break;
            default:
                break;
        }
    }
    std::string text;
    const auto users = [](int n) {
        return n == 1 ? Printf("1 %s", LangText(kTextUser)) : Printf("%d users", n);
    };
    if (transferring > 0) {
        // Transferring and waiting sources are shown apart, as in 2 + 5. Sources still in progress
        // are counted only when there is neither of the two.
        if (waiting > 0)
            text = Printf("%d + %d %s", transferring, waiting, LangText(kTextUsers));
        else if (transferring == 1)
            text = Printf("1 %s", LangText(kTextUser));
        else
            text = Printf("%d %s", transferring, LangText(kTextUsers));
    } else if (waiting > 0) {
        text = users(waiting);
    } else {
        text = inProgress == 0 ? std::string(" ") : users(inProgress);
    }
    // With nothing to count, text starts as one space and the option adds a separator of five
    // characters, which makes the six cut off at the end: a 30 minute search then reads 30m. The
    // flag makes sure that the text is long enough for that cut.
    bool suffix = false;
    if (m_autoFindSources >= kMinAutoFindMinutes) {
        text += Printf("  -  %dm", static_cast<int>(m_autoFindSources));
        suffix = true;
    } else if (m_autoEnterQueue != 0) {
        text += "  -   N";
        suffix = true;
    }
    if (m_autoEnterQueue != 0) text += Printf("  -  %d", static_cast<int>(m_autoEnterQueue));
    // Without any source to count, the text starts at the first option.
    if (suffix && transferring == 0 && waiting == 0 && inProgress == 0) return text.substr(6);
    return text;
}

uint32_t CDownload::GetPriority(int index) const {
    if (index == -1) {
        if (m_sources.empty()) return kDefaultPriority;
        // The highest priority among the sources stands for the whole row; an empty download shows
        // the default of 100.
        uint32_t highest = 0;
        for (const CDownloadSource* source : m_sources)
            highest = std::max(highest, source->Priority());
        return highest;
    }
    const CDownloadSource* source = SourceAt(index);
    return source ? source->Priority() : kDefaultPriority;
}

uint32_t CDownload::GetRate(uint32_t seconds, int index) const {
    if (index == -1) return m_speed.Rate(seconds);
    const CDownloadSource* source = SourceAt(index);
    return source ? source->GetRate(seconds) : 0;
}

uint16_t CDownload::GetConnectionType(int index) const {
    // Several sources can have different connections, so the whole row has a type only for a
    // single stream with its one source.
    if (index == -1)
        return m_singleStream && m_sources.size() == 1 ? m_sources.front()->ConnectionType()
                                                       : kNoConnectionType;
    const CDownloadSource* source = SourceAt(index);
    return source ? source->ConnectionType() : kNoConnectionType;
}

uint64_t CDownload::TakeByteCount(int index, bool clear) {
    if (index == -1) {
        // The download counts bytes written to the file, while a source counts bytes it received,
        // so the two sums need not agree at a given moment. With clear set the next call counts
        // from zero.
        const uint64_t n = m_bytesWritten;
        if (clear) m_bytesWritten = 0;
        return n;
    }
    CDownloadSource* source = SourceAt(index);
    return source ? source->TakeBytesReceived(clear) : 0;
}

std::string CDownload::GetNetwork(int index) const {
    if (index == -1)
        return m_singleStream && !m_sources.empty() ? m_sources.front()->Network() : std::string();
    const CDownloadSource* source = SourceAt(index);
    return source ? source->Network() : std::string();
}

size_t CDownload::CountTransferring() const {
    return std::count_if(m_sources.begin(), m_sources.end(), [](const CDownloadSource* source) {
        // Depends on the order of DownloadSourceState: Plain and the states after it count as
        // transferring.
        return source->GetState() >= DownloadSourceState::Plain;
    });
}

size_t CDownload::CountActiveSourcesOfUser(std::string_view user) const {
    return std::count_if(m_sources.begin(), m_sources.end(), [user](const CDownloadSource* s) {
        const int shown = s->GetDisplayClass();
        // The range depends on the numeric order of the display classes; a class added between
        // these two would count as well. Only the user name is compared, so the same name on two
        // networks is counted together.
        return shown >= kInProgress && shown <= kTransferring && s->User() == user;
    });
}

bool CDownload::HasSourceUser(std::string_view network, std::string_view user) const {
    return std::any_of(m_sources.begin(), m_sources.end(), [&](const CDownloadSource* source) {
        return SameUser(network, source->Network(), user, source->User());
    });
}

// Each source knows whether it belongs in the list (waiting or transferring, not there yet).
void CDownload::CollectPeers(PeerList& list) const {
    for (const CDownloadSource* source : m_sources) source->CollectPeer(list);
}

// Each source knows whether the rename is its own (a peer-network source of that name).
void CDownload::OnPeerRenamed(std::string_view oldUser, std::string_view newUser, uint32_t ipNet,
                              uint16_t port) {
    for (CDownloadSource* source : m_sources) source->OnPeerRenamed(oldUser, newUser, ipNet, port);
}

// Answers 2 when an active source has this very file and user or, if no remote file is given, when
// the content is the same; 1 when only a real hash and size agree; 0 otherwise. An idle or
// finished download matches nothing.
int CDownload::MatchResult(const ContentHash& hash, std::string_view remoteFile,
                           std::string_view user, std::string_view network, uint64_t size) const {
    const int state = GetState(-1);
    if (state == kIdle || state == kComplete) return 0;
    const bool sameContent = SameContent(hash, size, m_hash, Size());
    if (remoteFile.empty()) {
        if (sameContent) return 2;
    } else {
        for (const CDownloadSource* source : m_sources)
            if (source->GetDisplayClass() != kIdle && source->RemoteFile() == remoteFile &&
                SameUser(network, source->Network(), user, source->User()))
                return 2;
    }
    return !IsNullHash(hash) && sameContent ? 1 : 0;
}

// ---- commands

CDownloadSource* CDownload::FindSource(uint32_t id) const {
    for (CDownloadSource* source : m_sources)
        if (source->Id() == id) return source;
    return nullptr;
}

template <class Op>
bool CDownload::ForEachSourceNow(Op op) {
    // op may delete its source, others or the whole download, so the walk goes over a snapshot of
    // ids and looks each one up anew. Sources added on the way are not visited.
    std::vector<uint32_t> ids;
    ids.reserve(m_sources.size());
    for (const CDownloadSource* source : m_sources) ids.push_back(source->Id());
    std::weak_ptr<char> alive = m_alive;
    for (uint32_t id : ids) {
        if (CDownloadSource* source = FindSource(id)) op(*source);
        // The result false means this download no longer exists, and the caller must return
        // without reading a member.
        if (alive.expired()) return false;
    }
    return true;
}

void CDownload::Refresh() const {
    if (CTransferManager* manager = TransferManager())
        manager->RefreshWindow();
    else if (services().masterDelivery)
        services().masterDelivery->RefreshTransferWnd(false, false);
}

void CDownload::StopAll() {
    m_locallyQueued = false;
    ForEachSourceNow([](CDownloadSource& source) { source.Stop(0); });
    // Late answers to the last search find no matching id any more, and with the interval at 0 no
    // automatic search starts the download again.
    m_searchId = 0;
    m_autoFindSources = 0;
}

// An id names either the download or one of its sources, and false means neither. The other
// commands that take an id answer in the same way.
bool CDownload::Cancel(uint32_t id) {
    if (id == m_id) {
        StopAll();
        return true;
    }
    CDownloadSource* source = FindSource(id);
    if (!source) return false;
    source->Stop(id);
    return true;
}

bool CDownload::Remove(uint32_t id) {
    if (id == m_id) {
        // Nothing of the object may be read after this, so the answer is a constant.
        delete this;
        return true;
    }
    CDownloadSource* source = FindSource(id);
    if (!source) return false;
    delete source;
    Refresh();
    return true;
}

// Restarts or requeues the sources as a new download and then removes this one. There must be at
// least one source, as front() is read at once; both callers test for that.
void CDownload::Rebuild(uint32_t stamp, bool requeue) {
    m_restartStamp = stamp;
    // Read ahead of the Stop calls and put back after them, so that the first source goes into its
    // new download with the setting it had.
    const bool firstRetry = m_sources.front()->AutoRetry();
    ForEachSourceNow([](CDownloadSource& source) { source.Stop(0); });
    // Idle and out of the local queue, this entry takes no source back: the first source's new
    // download takes it over (its place and options), the others join that one.
    m_locallyQueued = false;
    if (!m_sources.empty()) m_sources.front()->RestoreAutoRetry(firstRetry);
    if (!ForEachSourceNow([requeue](CDownloadSource& source) {
            if (requeue)
                source.Requeue(0);
            else
                source.Restart(0);
        }))
        return;
    // Reached only if no restarted source has already taken this entry away. Its sources have been
    // handed on, so it goes now.
    delete this;
}

bool CDownload::Retry(uint32_t stamp, uint32_t id) {
    if (id == m_id) {
        // Only a single stream can be restarted as a whole. For other downloads the id is still
        // reported as handled, and their sources are retried one by one.
        if (!IsComplete() && m_singleStream && !m_sources.empty()) Rebuild(stamp, false);
        return true;
    }
    CDownloadSource* source = FindSource(id);
    if (!source) return false;
    // A stamp equal to the one Rebuild stored means this restart has already been made, so the
    // source is not started a second time.
    if (stamp == m_restartStamp || IsComplete()) return true;
    std::weak_ptr<char> alive = m_alive;
    source->Restart(id);
    if (!alive.expired() && m_sources.empty()) delete this;
    return true;
}

// For the whole download only idle sources are queued, since the others are already asking,
// waiting or transferring. A single stream is rebuilt instead, and the stamp it carries is kept.
bool CDownload::EnterRemoteQueue(uint32_t id) {
    std::weak_ptr<char> alive = m_alive;
    if (id == m_id) {
        if (m_singleStream) {
            if (!m_sources.empty() && m_sources.front()->GetDisplayClass() == kIdle)
                Rebuild(m_restartStamp, true);
            return true;
        }
        // Pending bytes are written first, because they may complete the file, and then no source
        // needs to queue.
        m_store.FlushPending();
        if (!m_store.FinishIfComplete()) {
            if (!ForEachSourceNow([](CDownloadSource& source) {
                    if (source.GetDisplayClass() == kIdle) source.Requeue(0);
                }))
                return true;
        }
        // The token is tested first, since m_sources must not be read once the download is gone. A
        // download whose last source has moved elsewhere is of no more use and is removed.
        if (!alive.expired() && m_sources.empty()) delete this;
        return true;
    }
    CDownloadSource* source = FindSource(id);
    if (!source) return false;
    source->Requeue(id);
    if (!alive.expired() && m_sources.empty()) delete this;
    return true;
}

bool CDownload::StartNow(uint32_t id) {
    if (id == m_id) {
        // There are two local queues: the flag for the whole download and a state of single
        // sources. The first call only lifts the flag; with the flag down, the sources still
        // queued locally are told to ask at once.
        if (m_locallyQueued)
            m_locallyQueued = false;
        else
            ForEachSourceNow([](CDownloadSource& source) {
                if (source.GetState() == DownloadSourceState::QueuedLocally) source.RequestNow(0);
            });
        return true;
    }
    CDownloadSource* source = FindSource(id);
    if (!source) return false;
    source->RequestNow(id);
    return true;
}

bool CDownload::SetAutoRetry(uint32_t id, bool value) {
    // On the download's own id the setting is passed on only for a single stream without a hash.
    // The answer is true either way, because the id was found.
    if (id == m_id) {
        // The source restarts an idle download through the manager: this may be gone after.
        if (m_singleStream && IsNullHash(m_hash) && !m_sources.empty())
            m_sources.front()->SetAutoRetry(m_sources.front()->Id(), value);
        return true;
    }
    CDownloadSource* source = FindSource(id);
    if (!source) return false;
    source->SetAutoRetry(id, value);
    return true;
}

bool CDownload::GetAutoRetry(int index) const {
    if (index == -1)
        return !IsComplete() && (m_singleStream || IsNullHash(m_hash)) && !m_sources.empty() &&
               m_sources.front()->AutoRetry();
    const CDownloadSource* source = SourceAt(index);
    return source && source->AutoRetry();
}

namespace {

// The source a user command on a row means: that source, or the download's only one.
template <class Op>
bool ForRowUser(uint32_t id, uint32_t downloadId, const std::vector<CDownloadSource*>& sources,
                Op op) {
    // True says the id was found, not that something was opened. A download with two sources names
    // no single user, so nothing happens for it, and the same goes when there is no action
    // service.
    ITransferUserActions* actions = services().transferUserActions;
    if (id == downloadId) {
        if (sources.size() == 1 && actions) op(*actions, *sources.front());
        return true;
    }
    for (CDownloadSource* source : sources) {
        if (source->Id() != id) continue;
        if (actions) op(*actions, *source);
        return true;
    }
    return false;
}

}  // namespace

bool CDownload::Whois(uint32_t id) {
    return ForRowUser(id, m_id, m_sources, [](ITransferUserActions& a, CDownloadSource& s) {
        a.ShowWhoisWnd(s.User(), s.Network());
    });
}

bool CDownload::Browse(uint32_t id) {
    return ForRowUser(id, m_id, m_sources, [](ITransferUserActions& a, CDownloadSource& s) {
        a.ShowBrowseWnd(s.User(), s.Network());
    });
}

bool CDownload::SendMessage(uint32_t id) {
    return ForRowUser(id, m_id, m_sources, [](ITransferUserActions& a, CDownloadSource& s) {
        a.ShowSendMessageWnd(s.User(), s.Network());
    });
}

bool CDownload::AddToHotlist(uint32_t id) {
    return ForRowUser(id, m_id, m_sources, [](ITransferUserActions& a, CDownloadSource& s) {
        a.AddToHotlist(s.User(), s.Network());
    });
}

// The searches look for the plain file name: the incomplete tail would only find this client's
// own incomplete files.
bool CDownload::SearchAlternates(uint32_t id) {
    if (id != m_id && !FindSource(id)) return false;
    // Without a hash there is nothing to look up, so no window opens, yet the id counts as
    // handled.
    if (ITransferUserActions* actions = services().transferUserActions;
        actions && !IsNullHash(m_hash))
        actions->NewSearchWndForHash(m_hash, CleanIncompleteName(NamePart()), Size());
    return true;
}

bool CDownload::SearchSimilar(uint32_t id) {
    if (id != m_id && !FindSource(id)) return false;
    if (ITransferUserActions* actions = services().transferUserActions)
        actions->NewSearchWndForName(CleanIncompleteName(NamePart()));
    return true;
}

bool CDownload::RereadProgress(uint32_t id) {
    if (id != m_id) return false;
    m_store.RereadProgress();
    // The state of the check belonged to the progress just thrown away. A hash job still running
    // is made stale by this as well.
    ForgetContentCheck();
    return true;
}

bool CDownload::SetPriority(uint32_t id, uint32_t weight) {
    if (id == m_id) {
        for (CDownloadSource* source : m_sources) source->SetPriority(weight);
        return true;
    }
    CDownloadSource* source = FindSource(id);
    if (!source) return false;
    source->SetPriority(weight);
    return true;
}

// Answers true only when the path is this download's and there was something to stop, which
// includes waiting in the local queue.
bool CDownload::StopForPath(std::string_view path) {
    if (path != LocalPath()) return false;
    const int state = GetState(-1);
    if (state == kIdle || state == kComplete) return false;
    StopAll();
    return true;
}

void CDownload::CloseSources(int index) {
    if (index == -1) {
        for (CDownloadSource* source : m_sources) source->Close(LangText(kTextCancelled));
        return;
    }
    if (CDownloadSource* source = SourceAt(index)) source->Close(LangText(kTextCancelled));
}

void CDownload::RemoveIdleSources() {
    // A single stream keeps its source even when idle, because a retry or a remote queue request
    // is built from it.
    if (m_singleStream) return;
    bool removed = false;
    for (size_t i = 0; i < m_sources.size();) {
        if (m_sources[i]->GetDisplayClass() == kIdle) {
            delete m_sources[i];
            removed = true;
            continue;
        }
        ++i;
    }
    if (removed) Refresh();
}

// ---- for the sources and the manager

std::string CDownload::NamePart() const {
    // Both kinds of slash count, and the last one decides: in/song.mp3 gives song.mp3. A path
    // without a slash is returned whole.
    const std::string& path = LocalPath();
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only unlinks the pointer and deletes nothing: the source leaves the list this way while it is
// being destroyed.
void CDownload::RemoveSource(CDownloadSource* source) {
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

void CDownload::OnSourceCountChanged() {
    if (CTransferManager* manager = TransferManager()) manager->SetListChanged();
}

// ---- IBlockStoreOwner

bool CDownload::HasSource(const CDownloadSource* source) const {
    // Compares addresses without following them, so it may be asked about a source that could
    // already be deleted.
    return std::find(m_sources.begin(), m_sources.end(), source) != m_sources.end();
}

void CDownload::CloseMismatchedSource(CDownloadSource* source, const std::string& text) {
    // The store may name a source that has left in the meantime, so it is looked up before it is
    // used.
    if (HasSource(source)) source->CloseWithText(text);
}

bool CDownload::AnySourceTransferring() const {
    return std::any_of(m_sources.begin(), m_sources.end(), [](const CDownloadSource* source) {
        return source->GetDisplayClass() == kTransferring;
    });
}

void CDownload::OnAllBytesStored() {
    // Without a hash to compare, or once the check has passed, full means finished. A report that
    // comes while the check is hashing or verifying fits neither test and leaves that check to go
    // on.
    if (!ChecksContent() || m_contentCheck == ContentCheck::kPassed) {
        CloseSourcesComplete();
        return;
    }
    // Complete again after a failed check (new sources fetched the missing last bytes): the
    // sources not asked yet get their turn.
    if (m_contentCheck == ContentCheck::kNone || m_contentCheck == ContentCheck::kFailed) {
        m_repaired = false;
        StartContentCheck();
    }
}

bool CDownload::ChecksContent() const {
    // A null hash or an empty file gives nothing to compare, so such a download finishes
    // unchecked.
    return !IsNullHash(m_hash) && m_store.Size() > 0;
}

void CDownload::StartContentCheck() {
    m_contentCheck = ContentCheck::kHashing;
    // Marks this run. An answer counts only if its number is still the current one, so a check
    // that was forgotten or started anew cannot be settled by an older job.
    const uint32_t generation = ++m_checkGeneration;
    Refresh();
    // The file may be large and the disk slow: it is read on a worker thread, and the answer
    // comes back through the loop to this download if it still exists.
    std::weak_ptr<char> alive = m_alive;
    platform::EventLoop* loop = platform::MainLoop();
    // The job captures the content by value, so it does not read the store from another thread. It
    // carries this along but follows it only in finish, after the token has been tested on the
    // loop.
    auto job = [this, alive, loop, generation, content = m_store.Content()] {
        int error = 0;
        std::optional<ContentHash> hash = HashHeldContent(content, error);
        auto finish = [this, alive, generation, hash, error] {
            if (!alive.expired()) OnContentHashed(generation, hash, error);
        };
        if (loop)
            loop->Post(std::move(finish));
        else
            finish();
    };
    CTransferManager* manager = TransferManager();
    // With no loop or no manager, or when the manager turns the job down, the file is read right
    // here. Without a loop the answer is also handled before this method returns, so nothing may
    // be done after this line that expects the check to be running.
    if (!loop || !manager || !manager->RunFileJob(job)) job();
}

void CDownload::OnContentHashed(uint32_t generation, const std::optional<ContentHash>& hash,
                                int error) {
    // Drops answers from an earlier run and those that come when the check has moved on.
    if (generation != m_checkGeneration || m_contentCheck != ContentCheck::kHashing) return;
    if (!hash) {
        // The bytes held are no use while the file cannot be read.
        if (m_store.HoldsTail()) m_store.DropTail();
        OnFileError(FileErrorText(error));
        return;
    }
    if (std::memcmp(hash->bytes, m_hash.bytes, sizeof m_hash.bytes) == 0) {
        ContentPassed();
        return;
    }
    // The samples have already been put right from a matching copy, so asking again would lead
    // round in a circle. The check ends as failed.
    if (m_repaired) {
        ContentFailed();
        return;
    }
    VerifyNextSource();
}

void CDownload::ContentPassed() {
    // Set before CommitTail, so that a new report of all bytes stored closes the sources instead
    // of starting a second check.
    m_contentCheck = ContentCheck::kPassed;
    // Sources are told that the file is complete only once the held bytes have been committed.
    if (!m_store.CommitTail()) return;
    CloseSourcesComplete();
    Refresh();
}

// Asks one source at a time for the blocks the hash is taken from. It runs again after each wrong
// answer, dropout or timeout, and from the tick while it waits, until a copy matches or nobody is
// left to ask.
void CDownload::VerifyNextSource() {
    m_contentCheck = ContentCheck::kVerifying;
    std::vector<MissingRange> samples;
    for (const ContentHashBlock& b : ContentHashBlocks(Size())) samples.push_back({b.start, b.end});
    // Every sampled byte came from one source: its copy is the one that failed.
    if (CDownloadSource* sole = m_store.SoleWriterOf(samples); sole && !AskedToVerify(*sole)) {
        // Noted before it is closed, so it counts as asked in the search below and in later
        // rounds.
        m_askedToVerify.push_back(sole->Id());
        ExcludeForContent(*sole);
    }
    // Stays 0 if no source can be asked now, which the tick reads as waiting.
    m_verifyingId = 0;
    bool onItsWay = false;
    for (CDownloadSource* source : m_sources) {
        // Each source gets one turn, and one already marked for different bytes gets none.
        if (AskedToVerify(*source) || source->HasMismatchStatus()) continue;
        if (!source->FetchesRanges()) {
            // Asking, connecting or negotiating: worth waiting for (the tick looks again).
            const int shown = source->GetDisplayClass();
            onItsWay = onItsWay || shown == kInProgress || shown == kTransferring;
            continue;
        }
        m_askedToVerify.push_back(source->Id());
        m_verifyingId = source->Id();
        m_verifyStart = platform::NowMs();
        // The samples are moved into the store, so the loop has to end here.
        m_store.BeginVerify(source, std::move(samples));
        Refresh();
        return;
    }
    // The check fails only when nobody is left to wait for. With one source still connecting it
    // stays in the verifying state with the id at 0.
    if (!onItsWay) ContentFailed();
}

void CDownload::OnVerifyBytesIn() {
    // Samples that arrive after the check was forgotten or settled are ignored.
    if (m_contentCheck != ContentCheck::kVerifying) return;
    ContentHash hash{};
    // Folding just the sampled blocks gives a value that can be compared with m_hash, so a source
    // can be judged without fetching its whole copy.
    for (const std::vector<uint8_t>& block : m_store.VerifyBytes())
        FoldContentHashBlock(hash, block.data(), block.size());
    CDownloadSource* verifier = FindSource(m_verifyingId);
    if (std::memcmp(hash.bytes, m_hash.bytes, sizeof m_hash.bytes) != 0) {
        // The store lets go of the verifier before that source is closed and the next one is
        // asked.
        m_store.EndVerify();
        if (verifier) ExcludeForContent(*verifier);
        VerifyNextSource();
        return;
    }
    // This copy is the one the hash names: where the file differs, its bytes replace the file's
    // and whoever wrote those is excluded. The patched file is read once more before it counts.
    for (CDownloadSource* wrong : m_store.ApplyVerified()) ExcludeForContent(*wrong);
    // Allows one repair per round: if the patched file still does not match, OnContentHashed gives
    // up instead of asking on.
    m_repaired = true;
    StartContentCheck();
}

void CDownload::ExcludeForContent(CDownloadSource& source) {
    source.CloseWithText(MismatchText(kMismatchByHash));
}

void CDownload::ContentFailed() {
    m_contentCheck = ContentCheck::kFailed;
    // The last bytes are missing again, so the file stays incomplete. When sources have fetched
    // them once more, OnAllBytesStored finds kFailed and begins a new round; m_askedToVerify is
    // kept, so only sources not yet asked get a turn.
    m_store.DropTail();
    m_statusText = std::string(kContentFailedText);
    // A source asked already that is still here could not deliver its samples: it does not
    // fetch the missing bytes again only to fail the same way. Sources not asked yet (queued
    // ones, new ones from a search) complete the file again and get their turn then.
    ForEachSourceNow([this](CDownloadSource& source) {
        // Sources with a mismatch mark keep that text, and idle ones have nothing to stop.
        if (AskedToVerify(source) && !source.HasMismatchStatus() &&
            source.GetState() != DownloadSourceState::Idle)
            source.StopWithText(kSamplesMissingText);
    });
    Refresh();
}

bool CDownload::AskedToVerify(const CDownloadSource& source) const {
    // Ids are kept rather than pointers: a new source may get the address of a deleted one and
    // must still have its turn.
    return std::find(m_askedToVerify.begin(), m_askedToVerify.end(), source.Id()) !=
           m_askedToVerify.end();
}

void CDownload::ForgetContentCheck() {
    m_store.EndVerify();
    m_contentCheck = ContentCheck::kNone;
    // Makes the answer of a hash job still under way stale, as OnContentHashed compares this
    // number.
    ++m_checkGeneration;
    m_repaired = false;
    m_askedToVerify.clear();
    m_verifyingId = 0;
}

void CDownload::CloseSourcesComplete() {
    // A source that delivered different bytes keeps its mark: the file is complete without it.
    ForEachSourceNow([](CDownloadSource& source) {
        if (!source.HasMismatchStatus()) source.CloseWithText(LangText(kTextComplete));
    });
}

void CDownload::OnFileError(const std::string& text) {
    // The check is called off before the sources are stopped, so nothing they report on the way
    // can carry it on.
    ForgetContentCheck();
    m_statusText = text;
    m_locallyQueued = false;
    m_searchId = 0;
    m_autoFindSources = 0;
    // Cleared so that a later Retry is not taken for a restart already made.
    m_restartStamp = 0;
    ForEachSourceNow([&text](CDownloadSource& source) { source.StopWithText(text); });
}

void CDownload::OnFileClosed() {
    if (services().incomingFolder) services().incomingFolder->ScanIncompleteFiles();
}

void CDownload::OnBytesWritten(uint64_t n) {
    // Feeds both the speed shown for the whole download and the count that TakeByteCount hands
    // out.
    m_speed.Add(n);
    m_bytesWritten += n;
}
