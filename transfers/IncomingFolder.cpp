/*
 * Looks after the folder downloads are written to: incomplete files there carry their final path,
 * hash and full size in their own names, so a directory listing is enough to rebuild the list. A
 * scan renames files that reached their size to their final names and keeps the rest in
 * m_incomplete, which the source check and the restoring of downloads read, while resume
 * candidates come from a fresh listing. Tick drives scans and library rescans by the clock.
 * Renames are remembered in m_moves so that a former incomplete path can still be resolved.
 */
#include "transfers/IncomingFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/AppCore.h"
#include "core/Globals.h"
#include "core/IncompleteName.h"
#include "core/ItemPath.h"
#include "core/ItemPtr.h"
#include "core/LanguageTable.h"
#include "core/LibraryIds.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/MasterDelivery.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Rename.h"
#include "transfers/TransferManager.h"

namespace {

constexpr int kTextInUse = 1400;
constexpr int kTextIncompleteFile = 1401;
constexpr int kTextBytes = 1402;
// Number 0 is the plain name, so up to 1000 names are tried, the last one ending in "(999)".
constexpr int kMaxNumber = 999;
// A longer "extension" is not one: the number goes at the end instead.
constexpr size_t kMaxExtensionLength = 100;
constexpr uint32_t kRescanInTenSeconds = 2;
// Counted after LowerLetters, so digits and spaces do not help a name reach it.
constexpr int kMinLetters = 4;

// lstat looks at a link itself, so a link whose target is gone still occupies its name.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// path with "(n)" before the extension of its file name; n 0 = the path itself.
std::string NumberedName(const std::string& path, int n) {
    if (n == 0) return path;
    const size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    size_t dot = path.rfind('.');
    // A dot in a folder name is no extension: "/a.b/song" with n 1 gives "/a.b/song(1)", while
    // "/a.b/song.mp3" gives "/a.b/song(1).mp3". The length compared includes the dot, so at most
    // 98 characters may follow it.
    if (dot == std::string::npos || dot < nameStart || path.size() - dot >= kMaxExtensionLength)
        dot = path.size();
    return path.substr(0, dot) + "(" + std::to_string(n) + ")" + path.substr(dot);
}

// The name without its last '.' and what follows.
std::string WithoutExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// Drops digits, spaces, punctuation and non-ASCII bytes: "01 - Blue Sky" becomes "bluesky".
std::string LowerLetters(std::string_view text) {
    std::string letters;
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters += AsciiLower(c);
    }
    return letters;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareAsciiNoCase(a, b) == 0;
}

// The root folder "/" comes out empty, which RequestLibraryRescan takes as nothing to rescan.
std::string WithoutClosingSlashes(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

// Pads to two digits, 7 to "07", because the text becomes part of a setting's name.
std::string RetrySlotPart(int slot) {
    char part[16];
    std::snprintf(part, sizeof part, "%.2d", slot);
    return part;
}

// Leaves path untouched when it returns false. The name is only looked up, not reserved: another
// process can still take it before the caller creates the file.
bool MakeUniqueFileName(std::string& path) {
    for (int n = 0; n <= kMaxNumber; ++n) {
        std::string candidate = NumberedName(path, n);
        if (!Exists(candidate)) {
            path = std::move(candidate);
            return true;
        }
    }
    return false;
}

// Needs equal extensions, then one name's letters contained in the other's: "01 - Blue Sky.mp3"
// matches "blue sky (live).mp3", as "bluesky" lies in "blueskylive". Numbers alone do not tell
// names apart, so the callers here compare sizes first. For names equal but for case the caller
// decides the answer through identicalMatches.
bool SimilarFileNames(std::string_view remoteFile, std::string_view plainName,
                      bool identicalMatches) {
    if (GetFileExtensionLower(std::string(remoteFile)) !=
        GetFileExtensionLower(std::string(plainName)))
        return false;
    const std::string a = WithoutExtension(remoteFile);
    const std::string b = WithoutExtension(plainName);
    if (SameText(a, b)) return identicalMatches;
    const std::string lettersA = LowerLetters(a);
    const std::string lettersB = LowerLetters(b);
    // An empty string is found in every string, so without a minimum a name made of digits only
    // would match everything.
    if (lettersA.size() < kMinLetters || lettersB.size() < kMinLetters) return false;
    return lettersA.find(lettersB) != std::string::npos ||
           lettersB.find(lettersA) != std::string::npos;
}

// Asked of the platform once, on the first call; a later change of the music folder is not noticed
// while the program runs.
std::string DefaultIncomingFolder() {
    static const std::string folder = platform::MusicDir();
    return folder;
}

std::string IncomingFolderForChoosers() {
    std::string folder = services().incomingFolder ? services().incomingFolder->FolderPath() : "";
    // Without one set, the folder downloads would go to: never the root folder for an empty one.
    if (folder.empty()) folder = DefaultIncomingFolder();
    // Must come before back() below, which is undefined on an empty string; empty tells the caller
    // there is no folder to offer.
    if (folder.empty()) return {};
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // After the trimming only "/" itself can still end in a slash, and it must not become "//".
    return folder.back() == '/' ? folder : folder + "/";
}

CIncomingFolder::CIncomingFolder() : m_defaultFolder(DefaultIncomingFolder()) {
    SetFolderPath(m_defaultFolder);
}

CIncomingFolder::~CIncomingFolder() = default;

void CIncomingFolder::SetFolderPath(std::string_view path) {
    m_folder = path;
    // ListIncompleteFiles appends file names straight to m_folder and relies on this slash. An
    // empty path stays empty and means no folder.
    if (m_folder.size() >= 2 && m_folder.back() != '/') m_folder += '/';
    // The default's own path, however it came (the setup wizard writes the folder it showed),
    // is still the folder nobody chose.
    auto withoutSlash = [](std::string_view p) {
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        return p;
    };
    m_isDefault = withoutSlash(m_folder) == withoutSlash(m_defaultFolder);
}

std::string CIncomingFolder::ReloadPath() {
    const char* stored = ReadSetting(kIncomingFilePath);
    // An empty setting would put downloads in the working folder: it means the default.
    const bool chosen = stored && *stored;
    SetFolderPath(chosen ? std::string_view(stored) : std::string_view(m_defaultFolder));
    return m_folder;
}

// Reads the disk on each call and leaves m_incomplete alone; the entries come in the order readdir
// gives, which is not sorted.
std::vector<IncompleteFileEntry> CIncomingFolder::ListIncompleteFiles() const {
    std::vector<IncompleteFileEntry> files;
    if (m_folder.empty()) return files;
    DIR* dir = opendir(m_folder.c_str());
    if (!dir) return files;
    // Entries are examined relative to the opened folder. The descriptor belongs to dir: closedir
    // ends it, so it must not be closed separately.
    const int dirFd = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, kIncompleteMarker.size()) != kIncompleteMarker) continue;
        // Folders, links, pipes and devices named like incomplete files are not downloads.
        struct stat st {};
        if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        IncompleteFileEntry file;
        file.filePath = m_folder + std::string(name);
        IncompleteNameParts parts;
        if (!ParseIncompleteName(file.filePath, parts) ||
            parts.prefixLength != static_cast<int>(kIncompleteMarker.size()))
            continue;
        file.plainPath = parts.plainPath;
        file.hash = parts.hash;
        file.size = parts.size;
        // The size on disk now, whereas size is the full size taken from the name; comparing the
        // two tells ScanIncompleteFiles whether the file is complete.
        file.length = static_cast<uint64_t>(st.st_size);
        file.bitrate = parts.bitrate;
        file.sampleRate = parts.sampleRate;
        file.duration = parts.duration;
        files.push_back(std::move(file));
    }
    closedir(dir);
    return files;
}

bool CIncomingFolder::MoveCompleted(const IncompleteFileEntry& file) {
    // A name is taken between looking and moving only by someone else: the move never replaces
    // it, and the next number is tried.
    for (int n = 0; n <= kMaxNumber; ++n) {
        const std::string target = NumberedName(file.plainPath, n);
        if (Exists(target)) continue;
        if (platform::RenameNoReplace(file.filePath, target)) {
            // FinalPathOf answers from this record.
            m_moves.push_back({file.filePath, target});
            return true;
        }
        // Only a name taken meanwhile is worth another number; other errors would most likely
        // recur with each one. errno has to be read before another call can change it.
        if (errno != EEXIST) return false;
    }
    return false;
}

// Replaces m_incomplete as a whole. A complete file that could not be moved is left out of the
// list and tried again by the next scan, since it is still in the folder.
void CIncomingFolder::ScanIncompleteFiles() {
    if (g_appClosing) return;
    std::vector<IncompleteFileEntry> old;
    old.swap(m_incomplete);
    std::vector<IncompleteFileEntry> found = ListIncompleteFiles();
    bool rescan = false;
    for (IncompleteFileEntry& file : found) {
        // A file whose name gives size 0 is never shorter than that, so it counts as complete at
        // once.
        if (file.length < file.size) {
            auto before = std::find_if(old.begin(), old.end(),
                                       [&](const auto& o) { return o.filePath == file.filePath; });
            // Growth since the previous scan makes the library's view of the file outdated. A file
            // seen for the first time has nothing to compare with and asks for no rescan.
            if (before != old.end() && before->length != file.length) rescan = true;
            m_incomplete.push_back(std::move(file));
        } else if (MoveCompleted(file)) {
            rescan = true;
        }
    }
    // Most recently found first.
    std::reverse(m_incomplete.begin(), m_incomplete.end());
    if (rescan) RequestLibraryRescan();
    if (services().masterDelivery) services().masterDelivery->RedrawSearchAndBrowseWnds();
}

void CIncomingFolder::Tick() {
    const uint64_t now = platform::NowMs();
    if (!m_scanned || now - m_lastScan > kScanEveryMs) {
        m_scanned = true;
        m_lastScan = now;
        ScanIncompleteFiles();
    }
    if (!m_rescanRequested || now - m_lastRescanRequest > kRescanEveryMs) {
        // Set before the request, which returns early when the library or folder is not found: a
        // failed attempt then waits a full interval instead of repeating on each tick.
        m_rescanRequested = true;
        m_lastRescanRequest = now;
        RequestLibraryRescan();
    }
}

// Walks from the root item to the library and from there to this folder's item, then asks by
// writing a property on it. A missing step ends it silently, with the request times unchanged.
void CIncomingFolder::RequestLibraryRescan() {
    IObject* root = GetRootItem();
    if (!root) return;
    ItemPtr<IObject> library;
    if (!FindItemByPath("Library", root, library.Out())) return;
    ItemPtr<IPathLookup> lookup = QueryPtr<IPathLookup>(library.Get());
    if (!lookup) return;
    const std::string path = WithoutClosingSlashes(m_folder);
    if (path.empty()) return;
    ItemPtr<IObject> folder;
    if (lookup->FindByPath(path, folder.Out()) < 0 || !folder) return;
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(folder.Get());
    if (!props) return;
    props->SetValue(PROP_RESCAN_REQUEST, kRescanInTenSeconds);
    m_rescanRequested = true;
    m_lastRescanRequest = platform::NowMs();
}

// Answers from the last scan, without touching the disk. With a hash the names do not matter;
// without one, similar or identical names decide.
bool CIncomingFolder::HasIncompleteFor(const ContentHash& hash, std::string_view fileName,
                                       uint64_t size, uint64_t available) const {
    const bool hashed = !IsNullHash(hash);
    return std::any_of(m_incomplete.begin(), m_incomplete.end(), [&](const auto& file) {
        // A source is of use only if it has more than the file already holds: with 3000 bytes on
        // disk, one offering 2000 is no match.
        if (file.size != size || file.length >= available) return false;
        if (hashed) return std::memcmp(file.hash.bytes, hash.bytes, sizeof hash.bytes) == 0;
        return SimilarFileNames(fileName, GetPathFileName(file.plainPath), true);
    });
}

void CIncomingFolder::FindResumeCandidates(const ContentHash& hash, std::string_view remoteFile,
                                           uint64_t size,
                                           std::vector<ResumeCandidate>& list) const {
    const bool hashed = !IsNullHash(hash);
    const CTransferManager* manager = TransferManager();
    for (const IncompleteFileEntry& file : ListIncompleteFiles()) {
        // Entries the caller already put in the list count towards the limit.
        if (list.size() >= kMaxResumeCandidates) return;
        if (file.size != size) continue;
        if (hashed) {
            if (std::memcmp(file.hash.bytes, hash.bytes, sizeof hash.bytes) != 0 ||
                file.length >= size)
                continue;
        } else if (!SimilarFileNames(remoteFile, GetPathFileName(file.plainPath), false)) {
            continue;
        }
        ResumeCandidate candidate;
        candidate.path = file.filePath;
        candidate.bytes = file.length;
        // Type '1' marks a file a transfer is using, '0' a free one; without a manager all count
        // as free.
        if (manager && manager->IsPathInUse(file.filePath)) {
            candidate.type = '1';
            candidate.label = LangText(kTextInUse);
        } else {
            candidate.type = '0';
            candidate.label = std::string(LangText(kTextIncompleteFile)) + " (" +
                              std::to_string(file.length) + " " + LangText(kTextBytes) + ")";
        }
        list.push_back(std::move(candidate));
    }
}

std::string CIncomingFolder::FinalPathOf(std::string_view incompletePath) const {
    // Newest first: an incomplete path can be used again after its file was moved, and then the
    // latest target is the right one. Empty means no such move is recorded.
    for (auto it = m_moves.rbegin(); it != m_moves.rend(); ++it) {
        if (it->from == incompletePath) return it->to;
    }
    return {};
}

void CIncomingFolder::ReloadIncompleteDownloads(bool autoRetryOnly) {
    ScanIncompleteFiles();
    CTransferManager* manager = TransferManager();
    if (!manager) return;
    // A copy: the restored downloads may have the folder scanned again.
    const std::vector<IncompleteFileEntry> files = m_incomplete;
    if (!autoRetryOnly) {
        for (const IncompleteFileEntry& file : files) manager->RestoreDownload(file, 0, 0);
    } else {
        struct Slot {
            std::string path;
            std::string part;
        };
        std::vector<Slot> slots;
        for (int n = 0; n < kRetrySlots; ++n) {
            std::string part = RetrySlotPart(n);
            const char* path = ReadSetting(kAutoRetryPath(part));
            if (path && *path) slots.push_back({path, std::move(part)});
        }
        for (const IncompleteFileEntry& file : files) {
            // Automatic retry restores only files with a hash, even if a slot names their path.
            if (IsNullHash(file.hash)) continue;
            auto slot = std::find_if(slots.begin(), slots.end(),
                                     [&](const Slot& s) { return s.path == file.filePath; });
            if (slot == slots.end()) continue;
            const int32_t autoFind = ReadSetting(kAutoRetryFindSources(slot->part));
            const int32_t autoQueue = ReadSetting(kAutoRetryEnterQueue(slot->part));
            // Negative settings become 0 before the conversion; -1 would otherwise turn into
            // 4294967295.
            manager->RestoreDownload(file, static_cast<uint32_t>(std::max(autoFind, 0)),
                                     static_cast<uint32_t>(std::max(autoQueue, 0)));
        }
    }
    // Once after the whole batch, not per restored download.
    manager->SortDownloads();
    manager->RefreshWindow(true);
}
