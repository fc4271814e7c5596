#include "library/FindFileWorker.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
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
using FolderIds = std::vector<FolderId>;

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

bool Holds(const FolderIds& ids, FolderId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

bool IsExcludedSystemRoot(std::string_view path) {
    const std::string plain = WithoutTrailingSlash(std::string(path));
    for (std::string_view root : kExcludedRoots)
        if (plain == root) return true;
    return false;
}

// What the walks of one folder tree share: every folder reported as one so far, and every folder
// walked. On the loop thread only, marked as each entry is handed over.
struct FindWalkTree {
    std::set<FolderId> seen;
};

// An entry as the thread read it. Whether the walk may enter a folder depends on what its tree has
// seen by the time the entry's turn comes, so the thread gathers only what that choice needs.
struct FoundEntry {
    enum class Folder : uint8_t { None, Plain, Linked };
    FindEntry entry;
    Folder folder = Folder::None;  // a folder the walk may enter (Linked: a link's target)
    bool onPath = false;           // the walked folder itself or one above it
    bool enterable = false;        // Linked: outside the pseudo-filesystems and system roots
    FolderId id{};
};

// What the walk of a sub-folder takes over from its parent's walk, when it opens the folder the
// parent found: what lies above it by name.
struct FindAbove {
    std::shared_ptr<const FolderIds> ids;  // above the parent by name, and the parent
    std::string folder;                    // the sub-folder as the parent's walk found it
    FolderId id{};
};

// One open folder walk. Opened, read and closed on the worker thread only.
struct FindWalk {
    ~FindWalk() {
        if (dir) closedir(dir);
    }

    // False when the folder may not be walked or cannot be opened.
    bool Open(const std::string& path, const FindAbove& parent);
    // False at the end of the walk (or when the folder vanished under it).
    bool Next(FoundEntry& found);
    FolderId Id() const { return id; }
    // What a sub-folder's walk takes over, once this walk collected its own path.
    std::shared_ptr<const FolderIds> AboveSubFolders() const { return aboveSub; }

  private:
    void Describe(const char* name, FoundEntry& found);
    bool OnPath(FolderId folderId);
    bool MayEnterLinkedFolder(const char* name);
    void CollectOwnPath();

    DIR* dir = nullptr;
    int fd = -1;  // dir's descriptor
    std::string folder;
    FolderId id{};
    std::shared_ptr<const FolderIds> above;  // from the parent's walk: the folders above by name
    bool pathCollected = false;
    FolderIds onPath;  // this folder and every folder above it, by name and on disk
    std::shared_ptr<const FolderIds> aboveSub;
};

bool FindWalk::Open(const std::string& path, const FindAbove& parent) {
    folder = WithoutTrailingSlash(path);
    if (folder.empty() || IsExcludedSystemRoot(folder)) return false;
    // O_DIRECTORY refuses a FIFO or a file put in the folder's place without waiting on it.
    const int opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) return false;
    struct stat st {};
    if (fstat(opened, &st) != 0 || !S_ISDIR(st.st_mode)) {
        close(opened);
        return false;
    }
    // The folder the parent's walk found lies on the parent's filesystem, or on one the parent's
    // walk looked at as a mount point.
    if (parent.ids && parent.id == IdOf(st) && parent.folder == folder) above = parent.ids;
    if (!above && IsPseudoFilesystem(opened)) {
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
    return true;
}

bool FindWalk::Next(FoundEntry& found) {
    const dirent* e = readdir(dir);
    if (!e) return false;
    found = FoundEntry{};
    found.entry.name = e->d_name;
    found.entry.hidden = found.entry.name[0] == '.';
    Describe(e->d_name, found);
    return true;
}

void FindWalk::Describe(const char* name, FoundEntry& found) {
    FindEntry& entry = found.entry;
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
        found.folder = FoundEntry::Folder::Plain;
        found.id = IdOf(st);
        found.onPath = OnPath(found.id);
    } else if (S_ISLNK(st.st_mode)) {
        entry.symlink = true;
        struct stat target {};
        if (fstatat(fd, name, &target, 0) != 0) return;  // dangling
        entry.size = static_cast<uint64_t>(target.st_size);
        // A linked file is not offered: the reader never follows a link either.
        if (S_ISDIR(target.st_mode)) {
            found.folder = FoundEntry::Folder::Linked;
            found.id = IdOf(target);
            found.onPath = OnPath(found.id);  // a loop back to where the walk came from
            found.enterable = !found.onPath && MayEnterLinkedFolder(name);
        }
    }
    // FIFOs, devices and sockets: neither file nor folder.
}

bool FindWalk::OnPath(FolderId folderId) {
    CollectOwnPath();
    return Holds(onPath, folderId);
}

bool FindWalk::MayEnterLinkedFolder(const char* name) {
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
    FolderIds byName;
    onPath.push_back(id);
    if (above) {
        // Found in its parent by the parent's walk: on disk its ".." is the parent, which is
        // above it by name already.
        byName = *above;
        onPath.insert(onPath.end(), byName.begin(), byName.end());
    } else {
        struct stat st {};
        if (stat("/", &st) == 0) byName.push_back(IdOf(st));
        for (size_t slash = folder.find('/', 1); slash != std::string::npos;
             slash = folder.find('/', slash + 1)) {
            if (stat(folder.substr(0, slash).c_str(), &st) == 0) byName.push_back(IdOf(st));
        }
        onPath.insert(onPath.end(), byName.begin(), byName.end());
        int at = dup(fd);
        for (int depth = 0; at >= 0 && depth < PATH_MAX / 2; ++depth) {
            const int up = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            close(at);
            at = up;
            if (at < 0 || fstat(at, &st) != 0 || Holds(onPath, IdOf(st))) break;
            onPath.push_back(IdOf(st));
        }
        if (at >= 0) close(at);
    }
    byName.push_back(id);
    aboveSub = std::make_shared<const FolderIds>(std::move(byName));
}

// One read of a job: a walk opened first when there is none, then up to kEntriesPerJob entries.
struct FindRead {
    std::string folder;  // opened when there is no walk yet
    FindAbove above;
    std::unique_ptr<FindWalk> walk;  // the walk after the read; null once it ended
    // What the thread read.
    bool done = false;    // it came to this read
    bool opened = false;  // it opened the walk (id)
    bool ended = false;
    FolderId id{};
    std::vector<FoundEntry> entries;
    std::shared_ptr<const FolderIds> aboveSub;
};

// A job of the thread: walks to close, then reads in order until about budget entries came (the
// first read always runs). Filled by the loop before it is queued and read back after it finished.
struct FindJob {
    std::vector<std::unique_ptr<FindWalk>> closes;
    std::vector<FindRead> reads;
    size_t budget = 0;
};

// A request's walk as the loop sees it.
struct FindSteps {
    std::shared_ptr<FindWalkTree> tree;
    FindAbove above;                 // for the walk's first read
    std::unique_ptr<FindWalk> walk;  // the open walk between reads
    std::string folder;              // the folder it reads
    std::shared_ptr<const FolderIds> aboveSub;
    FolderId id{};
    bool opened = false;   // a read opened the walk (id)
    bool begun = false;    // its first step was handed over
    bool reading = false;  // a read of it is at the thread
    bool ends = false;     // the end comes after the entries ahead
    std::vector<FoundEntry> ahead;
    size_t next = 0;  // the next entry of ahead to hand over

    size_t Pending() const { return ahead.size() - next; }
    bool HasAhead() const { return next < ahead.size() || ends; }
    bool GoesOn() const { return walk || reading || HasAhead(); }
};

struct CFindFileWorker::Shared {
    CWorkerSignal signal;
};

namespace {

constexpr size_t kReadsPerJob = 64;
constexpr size_t kQueueLookAhead = 2 * kReadsPerJob;

void RunRead(FindRead& read) {
    if (!read.walk) {
        auto walk = std::make_unique<FindWalk>();
        if (!walk->Open(read.folder, read.above)) {
            read.ended = true;
            return;
        }
        read.opened = true;
        read.id = walk->Id();
        read.walk = std::move(walk);
    }
    FoundEntry found;
    while (read.entries.size() < CFindFileWorker::kEntriesPerJob) {
        if (!read.walk->Next(found)) {
            read.ended = true;
            break;
        }
        read.entries.push_back(std::move(found));
    }
    read.aboveSub = read.walk->AboveSubFolders();
    if (read.ended) read.walk.reset();  // a walk that ends is closed here
}

void RunJob(FindJob& job, const CWorkerSignal& signal) {
    job.closes.clear();
    size_t entries = 0;
    for (FindRead& read : job.reads) {
        if ((entries >= job.budget && &read != &job.reads.front()) || signal.cancelled.load())
            break;
        RunRead(read);
        read.done = true;
        entries += read.entries.size();
    }
}

// Marks the tree as the entry is handed over: true when the walk may enter the folder.
bool MayEnter(FoundEntry& found, FindWalkTree& tree) {
    switch (found.folder) {
        case FoundEntry::Folder::None:
            return false;
        case FoundEntry::Folder::Plain:
            if (found.onPath && tree.seen.count(found.id)) return false;
            break;
        case FoundEntry::Folder::Linked:
            // Walked or reported in this tree already, or a loop back, or never entered.
            if (tree.seen.count(found.id) || found.onPath || !found.enterable) return false;
            break;
    }
    found.entry.directory = true;
    tree.seen.insert(found.id);
    return true;
}

}  // namespace

CFindFileRequest::CFindFileRequest() = default;

CFindFileRequest::~CFindFileRequest() {
    if (m_worker) m_worker->Forget(this);
}

CFindFileWorker::CFindFileWorker() : m_shared(std::make_shared<Shared>()) {}

CFindFileWorker::~CFindFileWorker() {
    // The thread (stopped and waited for by m_thread's own end, unless it was given up on) touches
    // only what its job owns: the walks left here were never at the thread and close on this one.
    RequestStop();
    while (WalkListHook* known = m_known.First()) {
        CFindFileRequest* r = static_cast<CFindFileRequest::Hook*>(known)->owner;
        m_known.Remove(known);
        m_queue.Remove(&r->m_inQueue);
        r->m_worker = nullptr;
        r->m_steps.reset();
        r->m_queued = false;
    }
}

void CFindFileWorker::Unlink(CFindFileRequest* r) {
    if (!r->m_inQueue.InList()) return;
    if (m_cursor == &r->m_inQueue) m_cursor = m_queue.Next(m_cursor);
    m_queue.Remove(&r->m_inQueue);
}

CFindFileRequest* CFindFileWorker::Front() const {
    WalkListHook* first = m_queue.First();
    return first ? static_cast<CFindFileRequest::Hook*>(first)->owner : nullptr;
}

bool CFindFileWorker::Start(CFindFileRequest* r) {
    if (r->m_queued) return false;
    r->m_worker = this;
    if (!r->m_inKnown.InList()) m_known.PushBack(&r->m_inKnown);
    r->m_queued = true;
    m_queue.InsertBefore(&r->m_inQueue, m_cursor);
    if (r->m_steps) {
        DropWalk(r);  // a new walk begins
    } else {
        r->m_steps = std::make_unique<FindSteps>();
    }
    FindSteps& s = *r->m_steps;
    // A folder found by a walk joins that walk's tree.
    if (m_deliveringTree && m_delivering != r) {
        s.tree = m_deliveringTree;
        s.above = m_deliveringSub ? *m_deliveringSub : FindAbove{};
    } else {
        s.tree = std::make_shared<FindWalkTree>();
        s.above = {};
    }
    Kick();
    return true;
}

bool CFindFileWorker::Continue(CFindFileRequest* r) {
    if (r->m_queued || !r->m_steps || !r->m_steps->GoesOn()) return false;
    r->m_queued = true;
    m_queue.PushFront(&r->m_inQueue);
    m_continue = true;
    Kick();
    return true;
}

void CFindFileWorker::Cancel(CFindFileRequest* r) {
    Unlink(r);
    r->m_queued = false;
    const bool wasCurrent = r == m_current;
    if (wasCurrent) m_current = nullptr;  // a read at the thread delivers nothing
    if (!r->m_steps) return;
    const bool closes = r->m_steps->walk != nullptr;
    DropWalk(r);
    if (closes || wasCurrent) Kick();
}

void CFindFileWorker::DropWalk(CFindFileRequest* r) {
    FindSteps& s = *r->m_steps;
    if (s.reading) {
        // Its read comes back to no one; the walk it leaves is closed by the next job.
        std::replace(m_jobReaders.begin(), m_jobReaders.end(), r,
                     static_cast<CFindFileRequest*>(nullptr));
        s.reading = false;
    }
    if (s.walk) m_closeList.push_back(std::move(s.walk));
    m_ahead -= s.Pending();
    s.ahead.clear();
    s.next = 0;
    s.ends = false;
    s.begun = false;
    s.opened = false;
    s.aboveSub.reset();
}

void CFindFileWorker::Forget(CFindFileRequest* r) {
    Cancel(r);
    m_known.Remove(&r->m_inKnown);
    r->m_worker = nullptr;
    if (m_delivering == r) m_delivering = nullptr;
}

bool CFindFileWorker::IsIdle() const {
    // A walk's callback may start more: the worker is busy while it hands an entry over.
    return !m_delivery && m_queue.Empty() && !m_current && !m_shared->signal.busy.load();
}

bool CFindFileWorker::IsJobInFlight() const {
    return m_stepsPosted || m_shared->signal.busy.load();
}

bool CFindFileWorker::IsJobFinished() const {
    return m_stepsPosted || m_shared->signal.ready.load();
}

void CFindFileWorker::RequestStop() {
    m_shared->signal.Stop();
    m_thread.Cancel();
}

void CFindFileWorker::WentIdle() {
    if (m_onIdle) m_onIdle();
}

bool CFindFileWorker::StepReady() const {
    if (m_current) return m_current->m_steps->HasAhead();
    CFindFileRequest* front = Front();
    return front && front->m_steps->HasAhead();
}

void CFindFileWorker::PostSteps() {
    platform::EventLoop* loop = platform::MainLoop();
    if (m_stepsPosted || !loop || m_shared->signal.Stopped()) return;
    m_stepsPosted = true;
    loop->Post([] {});  // only wakes the loop; its idle processing hands the steps over
}

void CFindFileWorker::Kick() {
    if (m_delivery) return;  // the delivery goes on after the callback
    Refill();
    if (StepReady()) PostSteps();
    if (IsIdle()) WentIdle();
}

CFindFileRequest* CFindFileWorker::TakeNext(bool continued, std::string* folder) {
    while (CFindFileRequest* next = Front()) {
        Unlink(next);
        if (!continued) m_cursor = m_queue.First();
        folder->clear();
        if (next->GetPattern(folder)) return next;
        DropWalk(next);  // dropped, still marked queued
    }
    return nullptr;
}

void CFindFileWorker::Taken(CFindFileRequest* r, const std::string& folder) {
    FindSteps& s = *r->m_steps;
    if (s.begun) return;
    m_cursor = m_queue.First();  // a walk begins
    if (s.folder != folder) {
        DropWalk(r);  // read ahead from a folder that is not the request's any more
        s.folder = folder;
    }
}

CFindFileRequest* CFindFileWorker::NextStep() {
    if (!m_current) {
        const bool continued = m_continue;
        m_continue = false;
        std::string folder;
        CFindFileRequest* r = TakeNext(continued, &folder);
        if (!r) return nullptr;
        Taken(r, folder);
        m_current = r;
    }
    CFindFileRequest* r = m_current;
    if (!r->m_steps->HasAhead()) return nullptr;  // its read is at the thread or goes next
    m_current = nullptr;
    return r;
}

void CFindFileWorker::Refill() {
    CWorkerSignal& signal = m_shared->signal;
    if (signal.busy.load()) return;
    // The next step needs the thread: its request is taken now and its read goes first.
    if (CFindFileRequest* front = Front(); !m_current && front && !front->m_steps->HasAhead()) {
        const bool continued = m_continue;
        m_continue = false;
        std::string folder;
        if (CFindFileRequest* r = TakeNext(continued, &folder)) {
            Taken(r, folder);
            m_current = r;
        }
    }
    auto job = std::make_shared<FindJob>();
    std::vector<CFindFileRequest*> readers;
    const auto add = [&](CFindFileRequest* r) {
        FindSteps& s = *r->m_steps;
        FindRead& read = job->reads.emplace_back();
        if (s.walk) {
            read.walk = std::move(s.walk);
        } else {
            read.folder = s.folder;
            read.above = s.above;
        }
        s.reading = true;
        readers.push_back(r);
    };
    if (m_current && !m_current->m_steps->reading && !m_current->m_steps->HasAhead())
        add(m_current);
    // Reads ahead, in the order the steps will come: walks that go on and run low, then folders
    // that wait for their walk. Their folders' marks wait for their turn (MayEnter).
    if (m_ahead < kEntriesAhead / 2) {
        size_t looked = 0;
        for (WalkListHook* at = m_queue.First();
             at && job->reads.size() < kReadsPerJob && looked < kQueueLookAhead;
             at = m_queue.Next(at), ++looked) {
            CFindFileRequest* r = static_cast<CFindFileRequest::Hook*>(at)->owner;
            FindSteps& s = *r->m_steps;
            if (s.reading) continue;
            if (s.walk) {
                if (s.Pending() < kEntriesPerJob) add(r);
                continue;
            }
            if (s.begun || s.opened || s.HasAhead()) continue;
            std::string folder;
            if (!r->GetPattern(&folder)) continue;  // dropped when its turn comes
            s.folder = std::move(folder);
            add(r);
        }
    }
    if (job->reads.empty() && m_closeList.empty()) return;
    job->closes = std::move(m_closeList);
    m_closeList.clear();
    job->budget = kEntriesAhead - std::min(m_ahead, kEntriesAhead);

    signal.ready.store(false);
    signal.busy.store(true);
    m_job = job;
    m_jobReaders = std::move(readers);
    const bool queued = m_thread.Queue([shared = m_shared, loop = platform::MainLoop(), job] {
        RunJob(*job, shared->signal);
        shared->signal.Finish(loop);
    });
    if (!queued) {
        // No thread: the walks come back (closed here at the end) and the step that waited
        // stays marked queued.
        signal.busy.store(false);
        for (size_t i = 0; i < job->reads.size(); ++i) {
            FindSteps& s = *m_jobReaders[i]->m_steps;
            s.reading = false;
            s.walk = std::move(job->reads[i].walk);
        }
        m_closeList = std::move(job->closes);
        m_job.reset();
        m_jobReaders.clear();
        m_current = nullptr;
        WentIdle();
    }
}

void CFindFileWorker::TakeJob() {
    CWorkerSignal& signal = m_shared->signal;
    std::shared_ptr<FindJob> job = std::move(m_job);
    std::vector<CFindFileRequest*> readers = std::move(m_jobReaders);
    m_jobReaders.clear();
    signal.busy.store(false);
    const bool stopped = signal.cancelled.load();  // results after a stop are not wanted
    for (size_t i = 0; i < job->reads.size(); ++i) {
        FindRead& read = job->reads[i];
        CFindFileRequest* r = readers[i];
        if (r) r->m_steps->reading = false;
        if (!r || stopped) {
            if (read.walk) m_closeList.push_back(std::move(read.walk));
            continue;
        }
        FindSteps& s = *r->m_steps;
        s.walk = std::move(read.walk);
        if (!read.done) continue;  // read again by a later job
        if (read.opened) {
            s.opened = true;
            s.id = read.id;
        }
        if (read.aboveSub) s.aboveSub = std::move(read.aboveSub);
        s.ends = read.ended;
        m_ahead += read.entries.size();
        if (s.next == s.ahead.size()) {
            s.ahead = std::move(read.entries);
            s.next = 0;
        } else {
            s.ahead.erase(s.ahead.begin(), s.ahead.begin() + static_cast<ptrdiff_t>(s.next));
            s.next = 0;
            s.ahead.insert(s.ahead.end(), std::make_move_iterator(read.entries.begin()),
                           std::make_move_iterator(read.entries.end()));
        }
    }
}

void CFindFileWorker::DeliverAhead(CFindFileRequest* r) {
    FindSteps& s = *r->m_steps;
    r->m_queued = false;
    if (!s.begun) {
        // A walk that begins: the folders started from here on come first, and its folder is one
        // the tree has seen.
        s.begun = true;
        m_cursor = m_queue.First();
        if (s.opened) s.tree->seen.insert(s.id);
    }
    FoundEntry found;
    FindAbove sub;
    const bool ended = s.next == s.ahead.size();
    if (ended) {
        s.ends = false;
    } else {
        found = std::move(s.ahead[s.next++]);
        --m_ahead;
        if (s.next == s.ahead.size()) {
            s.ahead.clear();
            s.next = 0;
        }
        if (MayEnter(found, *s.tree) && found.folder == FoundEntry::Folder::Plain && s.aboveSub)
            sub = {s.aboveSub, JoinPath(WithoutTrailingSlash(s.folder), found.entry.name.c_str()),
                   found.id};
    }
    // The callback may start, continue, cancel or even end requests (this one included); the
    // steps they bring wait for this delivery's loop.
    m_delivering = r;
    m_deliveringTree = s.tree;
    m_deliveringSub = sub.ids ? &sub : nullptr;
    r->OnFindResult(ended ? nullptr : &found.entry);
    m_delivering = nullptr;
    m_deliveringTree.reset();
    m_deliveringSub = nullptr;
}

void CFindFileWorker::DeliverResult() {
    if (m_delivery) return;  // a nested pass (a modal loop in a callback) leaves it to this one
    m_delivery = true;
    m_stepsPosted = false;
    CWorkerSignal& signal = m_shared->signal;
    // Step after step in this pass while entries are read; at most one job's worth, so the loop
    // stays live. Between steps the thread gets its next job as soon as it finished one.
    for (size_t steps = 0;; ++steps) {
        if (signal.busy.load() && signal.ready.load()) TakeJob();
        Refill();
        if (steps >= kEntriesPerJob) break;
        CFindFileRequest* r = NextStep();
        if (!r) break;
        DeliverAhead(r);
    }
    m_delivery = false;
    Refill();
    if (StepReady()) PostSteps();
    if (IsIdle()) WentIdle();
}
