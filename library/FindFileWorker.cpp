#include "library/FindFileWorker.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>

#include "library/WorkerSignal.h"
#include "platform/EventLoop.h"

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Folders of the system that are never walked, however they are reached. Compared exactly.
constexpr std::array<std::string_view, 4> kExcludedRoots = {"/proc", "/sys", "/dev", "/run"};

// Kernel filesystems whose "files" are live state: reading them can block, never ends, or
// changes the system. Plain tmpfs is not among them; users keep files there.
constexpr std::array<unsigned long, 20> kPseudoFilesystems = {PROC_SUPER_MAGIC,
                                                              SYSFS_MAGIC,
                                                              DEVPTS_SUPER_MAGIC,
                                                              CGROUP_SUPER_MAGIC,
                                                              CGROUP2_SUPER_MAGIC,
                                                              DEBUGFS_MAGIC,
                                                              SECURITYFS_MAGIC,
                                                              TRACEFS_MAGIC,
                                                              0x62656570 /* configfs */,
                                                              0x65735543 /* fusectl */,
                                                              BPF_FS_MAGIC,
                                                              PSTOREFS_MAGIC,
                                                              0x19800202 /* mqueue */,
                                                              HUGETLBFS_MAGIC,
                                                              AUTOFS_SUPER_MAGIC,
                                                              BINFMTFS_MAGIC,
                                                              EFIVARFS_MAGIC,
                                                              NSFS_MAGIC,
                                                              SELINUX_MAGIC,
                                                              0x07655821 /* resctrl */};

bool IsPseudoFilesystem(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return true;  // what cannot be told is not entered
    for (unsigned long magic : kPseudoFilesystems)
        if (static_cast<unsigned long>(fs.f_type) == magic) return true;
    return false;
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string JoinPath(const std::string& folder, const char* name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

FolderId IdOf(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

}  // namespace

bool IsExcludedSystemRoot(std::string_view path) {
    const std::string plain = WithoutTrailingSlash(std::string(path));
    for (std::string_view root : kExcludedRoots)
        if (plain == root) return true;
    return false;
}

// What the walks of one folder tree share. Touched on the worker thread only.
struct FindWalkTree {
    std::set<FolderId> seen;  // every folder reported as one so far, and every folder walked
};

// One open folder walk. Opened, read and closed on the worker thread only.
struct FindWalk {
    ~FindWalk() {
        if (dir) closedir(dir);
    }

    // False when the folder may not be walked or cannot be opened.
    bool Open(const std::string& path, std::shared_ptr<FindWalkTree> shared);
    // False at the end of the walk (or when the folder vanished under it).
    bool Next(FindEntry& entry);

  private:
    void Describe(const char* name, FindEntry& entry);
    bool MayEnterLinkedFolder(const char* name, const struct stat& target);
    void CollectOwnPath();

    DIR* dir = nullptr;
    int fd = -1;  // dir's descriptor
    std::string folder;
    FolderId id{};
    std::shared_ptr<FindWalkTree> tree;
    bool pathCollected = false;
    std::set<FolderId> onPath;  // this folder and every folder above it, by name and on disk
};

bool FindWalk::Open(const std::string& path, std::shared_ptr<FindWalkTree> shared) {
    folder = WithoutTrailingSlash(path);
    if (folder.empty() || IsExcludedSystemRoot(folder)) return false;
    // O_DIRECTORY refuses a FIFO or a file put in the folder's place without waiting on it.
    const int opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) return false;
    struct stat st {};
    if (fstat(opened, &st) != 0 || !S_ISDIR(st.st_mode) || IsPseudoFilesystem(opened)) {
        close(opened);
        return false;
    }
    dir = fdopendir(opened);
    if (!dir) {
        close(opened);
        return false;
    }
    fd = opened;
    id = IdOf(st);
    tree = shared ? std::move(shared) : std::make_shared<FindWalkTree>();
    tree->seen.insert(id);
    return true;
}

bool FindWalk::Next(FindEntry& entry) {
    const dirent* e = readdir(dir);
    if (!e) return false;
    entry = FindEntry{};
    entry.name = e->d_name;
    entry.hidden = entry.name[0] == '.';
    Describe(e->d_name, entry);
    return true;
}

void FindWalk::Describe(const char* name, FindEntry& entry) {
    struct stat st {};
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;  // gone: neither file nor folder
    const std::string_view plain(name);
    if (S_ISREG(st.st_mode)) {
        entry.regular = true;
        entry.size = static_cast<uint64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        // "." and ".." as the file system gives them; the scanner never enters them.
        if (plain == "." || plain == "..") {
            entry.directory = true;
            return;
        }
        if (IsExcludedSystemRoot(JoinPath(folder, name))) return;
        if (st.st_dev != id.first) {  // a mount point: what is mounted there?
            const int at = openat(fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const bool pseudo = at < 0 || IsPseudoFilesystem(at);
            if (at >= 0) close(at);
            if (pseudo) return;
        }
        // A bind mount can bring a folder back into its own tree: a folder seen before that is
        // also above this one would walk in a circle.
        if (tree->seen.count(IdOf(st))) {
            CollectOwnPath();
            if (onPath.count(IdOf(st))) return;
        }
        entry.directory = true;
        tree->seen.insert(IdOf(st));
    } else if (S_ISLNK(st.st_mode)) {
        entry.symlink = true;
        struct stat target {};
        if (fstatat(fd, name, &target, 0) != 0) return;  // dangling
        entry.size = static_cast<uint64_t>(target.st_size);
        // A linked file is not offered: the reader never follows a link either.
        if (S_ISDIR(target.st_mode) && MayEnterLinkedFolder(name, target)) {
            entry.directory = true;
            tree->seen.insert(IdOf(target));
        }
    }
    // FIFOs, devices and sockets: neither file nor folder.
}

bool FindWalk::MayEnterLinkedFolder(const char* name, const struct stat& target) {
    const FolderId targetId = IdOf(target);
    if (tree->seen.count(targetId)) return false;  // walked or reported in this tree already
    CollectOwnPath();
    if (onPath.count(targetId)) return false;  // a loop back to where the walk came from
    if (IsExcludedSystemRoot(JoinPath(folder, name))) return false;
    char* real = realpath(JoinPath(folder, name).c_str(), nullptr);
    if (!real) return false;
    const bool excluded = IsExcludedSystemRoot(real);
    std::free(real);
    if (excluded) return false;
    const int at = openat(fd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool pseudo = at < 0 || IsPseudoFilesystem(at);
    if (at >= 0) close(at);
    return !pseudo;
}

// The folders above this one both by the name it was walked under (a walk reached through links
// climbs them) and on disk (its ".." chain): a link to any of them would walk in a circle.
void FindWalk::CollectOwnPath() {
    if (pathCollected) return;
    pathCollected = true;
    onPath.insert(id);
    struct stat st {};
    if (stat("/", &st) == 0) onPath.insert(IdOf(st));
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        if (stat(folder.substr(0, slash).c_str(), &st) == 0) onPath.insert(IdOf(st));
    }
    int at = dup(fd);
    for (int depth = 0; at >= 0 && depth < PATH_MAX / 2; ++depth) {
        const int up = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(at);
        at = up;
        if (at < 0 || fstat(at, &st) != 0 || !onPath.insert(IdOf(st)).second) break;
    }
    if (at >= 0) close(at);
}

struct CFindFileWorker::Shared {
    CWorkerSignal signal;
    std::vector<FindEntry> entries;  // the job's entries, written by the thread while busy
    std::unique_ptr<FindWalk> walk;  // the walk after the job; null once it ended
};

namespace {

// One job of a walk on the worker thread: opens it first when there is none, then reads up to
// count entries. A walk that ends is closed here and comes back null.
std::unique_ptr<FindWalk> ReadAhead(std::unique_ptr<FindWalk> walk, const std::string& folder,
                                    std::shared_ptr<FindWalkTree> tree, size_t count,
                                    std::vector<FindEntry>& entries) {
    if (!walk) {
        walk = std::make_unique<FindWalk>();
        if (!walk->Open(folder, std::move(tree))) return nullptr;
    }
    entries.reserve(count);
    FindEntry entry;
    while (entries.size() < count) {
        if (!walk->Next(entry)) return nullptr;
        entries.push_back(std::move(entry));
    }
    return walk;
}

}  // namespace

CFindFileRequest::CFindFileRequest() = default;

CFindFileRequest::~CFindFileRequest() {
    if (m_worker) m_worker->Forget(this);
}

CFindFileWorker::CFindFileWorker()
    : m_shared(std::make_shared<Shared>()), m_cursor(m_queue.end()) {}

CFindFileWorker::~CFindFileWorker() {
    // The thread (stopped and waited for by m_thread's own end, unless it was given up on) touches
    // only what its job owns: the walks left here were never at the thread and close on this one.
    RequestStop();
    for (CFindFileRequest* r : m_known) {
        r->m_worker = nullptr;
        r->m_walk.reset();
        r->DropAhead();
        r->m_linked = false;
        r->m_queued = false;
    }
}

void CFindFileWorker::Unlink(CFindFileRequest* r) {
    if (!r->m_linked) return;
    const auto next = m_queue.erase(r->m_pos);
    if (m_cursor == r->m_pos) m_cursor = next;
    r->m_linked = false;
}

bool CFindFileWorker::Start(CFindFileRequest* r) {
    if (r->m_queued) return false;
    r->m_worker = this;
    m_known.insert(r);
    r->m_queued = true;
    r->m_pos = m_queue.insert(m_cursor, r);
    r->m_linked = true;
    if (r->m_walk) m_closeList.push_back(std::move(r->m_walk));  // a new walk begins
    r->DropAhead();
    // A folder found by a walk joins that walk's tree.
    if (m_deliveringTree && m_delivering != r) {
        r->m_tree = m_deliveringTree;
    } else {
        r->m_tree = std::make_shared<FindWalkTree>();
    }
    DispatchNext();
    return true;
}

bool CFindFileWorker::Continue(CFindFileRequest* r) {
    if (r->m_queued || (!r->m_walk && !r->HasAhead())) return false;
    r->m_queued = true;
    r->m_pos = m_queue.insert(m_queue.begin(), r);
    r->m_linked = true;
    m_continue = true;
    DispatchNext();
    return true;
}

void CFindFileWorker::Cancel(CFindFileRequest* r) {
    Unlink(r);
    const bool wasQueued = r->m_queued;
    r->m_queued = false;
    if (wasQueued && r == m_current && r != m_delivering) {
        // Its step is at the thread: the result is dropped and its walk closed after it.
        m_shared->signal.cancelled.store(true);
        m_current = nullptr;
    }
    r->DropAhead();
    if (r->m_walk) {
        m_closeList.push_back(std::move(r->m_walk));
        DispatchNext();
    }
}

void CFindFileWorker::Forget(CFindFileRequest* r) {
    Cancel(r);
    m_known.erase(r);
    r->m_worker = nullptr;
    if (m_delivering == r) m_delivering = nullptr;
}

bool CFindFileWorker::IsIdle() const {
    return m_queue.empty() && !m_shared->signal.busy.load();
}

bool CFindFileWorker::IsJobInFlight() const {
    return m_shared->signal.busy.load();
}

bool CFindFileWorker::IsJobFinished() const {
    return m_shared->signal.ready.load();
}

void CFindFileWorker::RequestStop() {
    m_shared->signal.Stop();
    m_thread.Cancel();
}

void CFindFileWorker::WentIdle() {
    if (m_onIdle) m_onIdle();
}

void CFindFileWorker::DispatchNext() {
    CWorkerSignal& signal = m_shared->signal;
    if (signal.busy.load()) return;
    const bool continued = m_continue;
    m_continue = false;
    signal.ready.store(false);
    signal.cancelled.store(false);
    signal.busy.store(true);
    m_current = nullptr;

    if (!m_closeList.empty()) {
        auto walks =
            std::make_shared<std::vector<std::unique_ptr<FindWalk>>>(std::move(m_closeList));
        m_closeList.clear();
        const bool queued = m_thread.Queue([shared = m_shared, loop = platform::MainLoop(), walks] {
            walks->clear();
            shared->signal.Finish(loop);
        });
        if (!queued) {
            signal.busy.store(false);
            WentIdle();
        }
        return;
    }

    std::string folder;
    CFindFileRequest* r = TakeNext(continued, &folder);
    if (!r) {
        signal.busy.store(false);
        WentIdle();
        return;
    }
    Dispatch(r, folder);
}

CFindFileRequest* CFindFileWorker::TakeNext(bool continued, std::string* folder) {
    while (!m_queue.empty()) {
        CFindFileRequest* next = m_queue.front();
        Unlink(next);
        if (!continued) m_cursor = m_queue.begin();
        folder->clear();
        if (next->GetPattern(folder)) return next;  // else dropped, still marked queued
    }
    return nullptr;
}

void CFindFileWorker::Dispatch(CFindFileRequest* r, const std::string& folder) {
    CWorkerSignal& signal = m_shared->signal;
    m_current = r;
    m_firstStep = !r->m_walk && !r->HasAhead();
    if (m_firstStep) m_cursor = m_queue.begin();
    platform::EventLoop* loop = platform::MainLoop();
    if (r->HasAhead()) {
        // Read already: the step is ready for the next idle pass, without the thread.
        signal.Finish(loop);
        return;
    }
    // The walk belongs to the job while it is at the thread.
    auto walk = std::make_shared<std::unique_ptr<FindWalk>>(std::move(r->m_walk));
    const bool queued = m_thread.Queue([shared = m_shared, loop, walk, folder, tree = r->m_tree] {
        std::vector<FindEntry> entries;
        std::unique_ptr<FindWalk> after =
            ReadAhead(std::move(*walk), folder, tree, kEntriesPerJob, entries);
        shared->entries = std::move(entries);
        shared->walk = std::move(after);
        shared->signal.Finish(loop);
    });
    if (!queued) {
        r->m_walk = std::move(*walk);  // no callback; the request stays marked queued
        signal.busy.store(false);
        m_current = nullptr;
        WentIdle();
    }
}

bool CFindFileWorker::DeliverAhead(CFindFileRequest* r) {
    r->m_queued = false;
    FindEntry entry;
    const bool ended = r->m_ahead.empty();
    if (ended) {
        r->m_aheadEnds = false;
    } else {
        entry = std::move(r->m_ahead.front());
        r->m_ahead.pop_front();
    }
    // The callback may start, continue, cancel or even end requests (this one included); their
    // dispatch waits, as the worker is still busy.
    m_delivering = r;
    m_deliveringTree = r->m_tree;
    r->OnFindResult(ended ? nullptr : &entry);
    const bool goesOn = !ended && m_delivering == r;  // null when r ended in its callback
    m_delivering = nullptr;
    m_deliveringTree.reset();
    return goesOn;
}

void CFindFileWorker::DeliverResult() {
    CWorkerSignal& signal = m_shared->signal;
    std::unique_ptr<FindWalk> walk = std::move(m_shared->walk);
    std::vector<FindEntry> entries = std::move(m_shared->entries);
    m_shared->entries.clear();
    CFindFileRequest* r = m_current;
    if (signal.cancelled.load() || !r) {
        if (walk) m_closeList.push_back(std::move(walk));
        signal.busy.store(false);
        m_current = nullptr;
        DispatchNext();
        return;
    }
    if (m_firstStep) m_cursor = m_queue.begin();
    if (!r->HasAhead()) {  // a job of the thread: what it read, then the end if the walk ended
        r->m_ahead.assign(std::make_move_iterator(entries.begin()),
                          std::make_move_iterator(entries.end()));
        r->m_aheadEnds = !walk;
        r->m_walk = std::move(walk);
    }
    // Step after step in this pass while the request goes straight on with entries read ahead,
    // as the queue would take it next anyway; at most one job's worth, so the loop stays live.
    for (size_t steps = 1;; ++steps) {
        if (!DeliverAhead(r)) break;
        if (steps >= kEntriesPerJob || !m_continue || !m_closeList.empty() || m_queue.empty() ||
            m_queue.front() != r || !r->HasAhead())
            break;
        m_continue = false;
        std::string folder;
        CFindFileRequest* next = TakeNext(true, &folder);
        if (next != r) {  // it dropped its step (no folder): the next request goes
            m_current = nullptr;
            if (!next) {
                signal.busy.store(false);
                WentIdle();
                return;
            }
            signal.ready.store(false);
            Dispatch(next, folder);
            return;
        }
    }
    signal.busy.store(false);
    m_current = nullptr;
    DispatchNext();
}
