#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/LibraryWorker.h"
#include "core/Services.h"
#include "core/WalkList.h"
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
struct FindSteps;     // a request's walk as the loop sees it: its tree, its entries read ahead
struct FindJob;       // the reads and closes one job takes to the thread
struct FindWalkTree;  // what the walks of one folder tree share (the folders seen so far)
struct FindAbove;     // what a sub-folder's walk takes over from its parent's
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
    struct Hook : WalkListHook {
        explicit Hook(CFindFileRequest* o) : owner(o) {}
        CFindFileRequest* owner;
    };
    CFindFileWorker* m_worker = nullptr;
    Hook m_inQueue{this};  // in the worker's queue while its step waits to be taken
    Hook m_inKnown{this};  // among the requests that hold the worker
    bool m_queued = false;
    std::unique_ptr<FindSteps> m_steps;  // made by the first Start
};

// The program's one find-file worker: walks folders on a thread of its own and hands each entry
// to its request, one entry per step, from the application's idle processing. A job at the thread
// reads up to kEntriesPerJob entries of a walk, and while the loop hands over what one job read
// the next job reads on: the walk that goes on and the folders waiting next in the queue, up to
// kEntriesAhead entries ahead in all. Steps whose entries were read are served in the same idle
// pass, so a tree costs the thread and the loop one round trip per job rather than per folder.
//
// Order: a walk that begins moves the insertion point to the front of the waiting requests, and
// Continue puts its request in front of everything, so folders started during a walk run right
// after it, in start order, before the requests that were waiting when it began (depth first).
//
// A request started while the worker delivers another request's entry belongs to that request's
// folder tree: the tree's walks share the set of folders seen, and a symbolic link to a folder
// already seen in the tree (or to the walked folder or any folder on its path) is reported as
// neither folder nor file. Pseudo-filesystems and the excluded system roots are never entered.
// The set is kept here and marked as each entry is handed over, so a folder read ahead of its
// turn is judged by what the walk had seen when its turn came.
class CFindFileWorker final : public ILibraryWorker {
  public:
    CFindFileWorker();
    ~CFindFileWorker() override;
    CFindFileWorker(const CFindFileWorker&) = delete;
    CFindFileWorker& operator=(const CFindFileWorker&) = delete;

    static constexpr size_t kEntriesPerJob = 256;
    static constexpr size_t kEntriesAhead = 4 * kEntriesPerJob;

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
    // Sends a job to the thread unless one is there: the read the next step waits for, then reads
    // ahead for the walk that goes on and the requests queued after it.
    void Refill();
    // The job's results to their requests; the walks of requests that dropped theirs are closed
    // by the next job.
    void TakeJob();
    // The request whose step can be handed over now (taken from the queue), or null when the
    // next step waits for the thread or nothing is queued.
    CFindFileRequest* NextStep();
    // Takes the queue's front (its cursor kept as the order wants), or null.
    CFindFileRequest* TakeNext(bool continued, std::string* folder);
    // A request taken for its step: a walk that begins checks what was read ahead for it.
    void Taken(CFindFileRequest* r, const std::string& folder);
    // Hands r its next read-ahead entry (or the end).
    void DeliverAhead(CFindFileRequest* r);
    // Drops r's walk: what was read ahead, a read at the thread, the open walk (closed there).
    void DropWalk(CFindFileRequest* r);
    // After a change from outside the delivery: the thread's next job, a pass for ready steps.
    void Kick();
    bool StepReady() const;
    void PostSteps();
    void WentIdle();
    void Forget(CFindFileRequest* r);  // the request ends
    void Unlink(CFindFileRequest* r);
    CFindFileRequest* Front() const;  // the queue's first request, or null
    friend class CFindFileRequest;

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<FindJob> m_job;               // at the thread while busy
    std::vector<CFindFileRequest*> m_jobReaders;  // whose each read of m_job is; null: dropped
    CWalkList m_queue;
    WalkListHook* m_cursor = nullptr;  // Start inserts before it (null: at the end)
    std::vector<std::unique_ptr<FindWalk>> m_closeList;  // closed by the next job
    CFindFileRequest* m_current = nullptr;               // taken; its step waits for the thread
    CFindFileRequest* m_delivering = nullptr;            // whose entry is being handed over
    std::shared_ptr<FindWalkTree> m_deliveringTree;      // its tree, for the folders it starts
    const FindAbove* m_deliveringSub = nullptr;          // the sub-folder it hands over, if one
    size_t m_ahead = 0;  // entries read and not yet handed over, over all requests
    bool m_continue = false;
    bool m_delivery = false;     // inside DeliverResult: starts and continues only queue
    bool m_stepsPosted = false;  // a pass for steps read ahead is on its way
    CWalkList m_known;           // requests that hold this worker
    std::function<void()> m_onIdle;
    platform::WorkerThread m_thread;
};
