#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/LibraryWorker.h"
#include "core/Services.h"
#include "platform/WorkerThread.h"

// One directory entry as the walk reports it (fstatat without following, plus the target's
// type for a symbolic link).
struct FindEntry {
    std::string name;
    uint64_t size = 0;       // bytes (of the target for a followed symlink)
    bool directory = false;  // a folder (a symlink to a folder counts, when it may be entered)
    bool regular = false;    // a regular file (only these are offered as files)
    bool hidden = false;     // the name begins with '.'
    bool symlink = false;    // the entry itself is a symbolic link
};

struct FindWalk;      // an open folder walk; opened, read and closed on the worker thread only
struct FindWalkTree;  // what the walks of one folder tree share (the folders seen so far)
class CFindFileWorker;

// A folder walk the find-file worker runs one entry at a time. Everything here runs on the
// user-interface thread; a request must end before the worker it was started on.
// The system roots a walk never enters, compared exactly (trailing slashes aside); a drive's
// hand-over never offers them as shared folders either.
bool IsExcludedSystemRoot(std::string_view path);

class CFindFileRequest {
  public:
    CFindFileRequest();
    virtual ~CFindFileRequest();  // cancels (its open walk is closed on the worker)
    CFindFileRequest(const CFindFileRequest&) = delete;
    CFindFileRequest& operator=(const CFindFileRequest&) = delete;

    // entry null: the walk ended (or the folder could not be opened).
    virtual void OnFindResult(const FindEntry* entry) = 0;
    // The folder to walk ('/'-path); false skips the job.
    virtual bool GetPattern(std::string* folder) = 0;

  private:
    friend class CFindFileWorker;
    CFindFileWorker* m_worker = nullptr;
    std::list<CFindFileRequest*>::iterator m_pos;  // valid while m_linked
    bool m_linked = false;
    bool m_queued = false;
    std::unique_ptr<FindWalk> m_walk;  // the open walk between steps
    std::shared_ptr<FindWalkTree> m_tree;
    // Entries the thread read ahead, handed over one per step; then the end when m_aheadEnds.
    std::deque<FindEntry> m_ahead;
    bool m_aheadEnds = false;
    bool HasAhead() const { return !m_ahead.empty() || m_aheadEnds; }
    void DropAhead() {
        m_ahead.clear();
        m_aheadEnds = false;
    }
};

// The program's one find-file worker: walks folders on a thread of its own and hands each entry
// to its request, one entry per step, from the application's idle processing. A job at the thread
// reads up to kEntriesPerJob entries of the open walk; the steps after the first are served from
// them in the same idle pass while the request goes on at once, so a walk costs the thread and
// the loop one round trip per job rather than per entry.
//
// Order: a walk that begins moves the insertion point to the front of the waiting requests, and
// Continue puts its request in front of everything, so folders started during a walk run right
// after it, in start order, before the requests that were waiting when it began (depth first).
//
// A request started while the worker delivers another request's entry belongs to that request's
// folder tree: the tree's walks share the set of folders seen, and a symbolic link to a folder
// already seen in the tree (or to the walked folder or any folder on its path) is reported as
// neither folder nor file. Pseudo-filesystems and the excluded system roots are never entered.
class CFindFileWorker final : public ILibraryWorker {
  public:
    CFindFileWorker();
    ~CFindFileWorker() override;
    CFindFileWorker(const CFindFileWorker&) = delete;
    CFindFileWorker& operator=(const CFindFileWorker&) = delete;

    static constexpr size_t kEntriesPerJob = 256;

    // False when the request is already queued. Otherwise a new walk of its folder begins.
    bool Start(CFindFileRequest* r);
    // Asks for the next entry of the open walk; false when queued or no walk is open.
    bool Continue(CFindFileRequest* r);
    // Drops a queued step; a step at the thread delivers nothing. The open walk is closed on the
    // worker thread.
    void Cancel(CFindFileRequest* r);
    bool IsQueued(const CFindFileRequest* r) const { return r->m_queued; }
    bool IsIdle() const;  // nothing queued, nothing at the thread

    // Runs whenever the worker goes idle (the media-info worker restarts its jobs there).
    void SetOnIdle(std::function<void()> fn) { m_onIdle = std::move(fn); }

    // ILibraryWorker
    bool IsJobInFlight() const override;
    bool IsJobFinished() const override;
    void DeliverResult() override;
    void RequestStop() override;
    bool HasThread() const override { return m_thread.Started(); }
    bool WaitForThread(uint64_t maxMs) override { return m_thread.StopAndWait(maxMs); }

    struct Shared;  // what the thread's jobs touch; it outlives the worker while a job runs

  private:
    void DispatchNext();
    // The next request to step (the queue's front, its cursor kept as the order wants), or null.
    CFindFileRequest* TakeNext(bool continued, std::string* folder);
    void Dispatch(CFindFileRequest* r, const std::string& folder);
    // Hands r its next read-ahead entry (or the end); true when the walk goes on.
    bool DeliverAhead(CFindFileRequest* r);
    void WentIdle();
    void Forget(CFindFileRequest* r);  // the request ends
    void Unlink(CFindFileRequest* r);
    friend class CFindFileRequest;

    std::shared_ptr<Shared> m_shared;
    std::list<CFindFileRequest*> m_queue;
    std::list<CFindFileRequest*>::iterator m_cursor;     // Start inserts before it
    std::vector<std::unique_ptr<FindWalk>> m_closeList;  // closed by the next job
    CFindFileRequest* m_current = nullptr;
    CFindFileRequest* m_delivering = nullptr;        // whose entry is being handed over
    std::shared_ptr<FindWalkTree> m_deliveringTree;  // its tree, for the folders it starts
    bool m_continue = false;
    bool m_firstStep = false;                       // the step at the thread opens a walk
    std::unordered_set<CFindFileRequest*> m_known;  // requests that hold this worker
    std::function<void()> m_onIdle;
    platform::WorkerThread m_thread;
};
