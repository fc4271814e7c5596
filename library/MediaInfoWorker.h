#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/LibraryWorker.h"
#include "core/Services.h"
#include "core/WalkList.h"
#include "library/MediaInfoReader.h"
#include "platform/WorkerThread.h"

class CFindFileWorker;
class CMediaInfoWorker;

// A file whose hash and media values are wanted. Everything here runs on the user-interface
// thread; a request must end before the worker it was started on.
class CMediaInfoRequest {
  public:
    CMediaInfoRequest() = default;
    virtual ~CMediaInfoRequest();  // cancels
    CMediaInfoRequest(const CMediaInfoRequest&) = delete;
    CMediaInfoRequest& operator=(const CMediaInfoRequest&) = delete;

    // fromName: what the name alone tells (given at once by Start); else the file was read.
    virtual void OnMediaInfo(const CMediaInfoReader& reader, bool fromName) = 0;
    // The file is being read now.
    virtual void OnStarted() = 0;

  private:
    friend class CMediaInfoWorker;
    struct Hook : WalkListHook {
        explicit Hook(CMediaInfoRequest* o) : owner(o) {}
        CMediaInfoRequest* owner;
    };
    CMediaInfoWorker* m_worker = nullptr;
    Hook m_inQueue{this};  // in the worker's queue while it waits for its read
    Hook m_inKnown{this};  // among the requests that hold the worker
    bool m_queued = false;
    std::string m_path;
    uint64_t m_size = 0;
};

// The program's one media-info worker: reads files on a thread of its own, first in first out,
// only while the find-file worker is idle (a folder walk always finishes before files are read).
class CMediaInfoWorker final : public ILibraryWorker {
  public:
    explicit CMediaInfoWorker(CFindFileWorker& findFile);  // media jobs only while it is idle
    ~CMediaInfoWorker() override;
    CMediaInfoWorker(const CMediaInfoWorker&) = delete;
    CMediaInfoWorker& operator=(const CMediaInfoWorker&) = delete;

    // False when already queued. Otherwise gives the name-only result at once and queues the read.
    bool Start(CMediaInfoRequest* r, const std::string& path, uint64_t size);
    void Cancel(CMediaInfoRequest* r);
    void Dispatch();
    bool IsQueued(const CMediaInfoRequest* r) const { return r->m_queued; }
    bool IsIdle() const;  // nothing queued, nothing at the thread

    // ILibraryWorker
    bool IsJobInFlight() const override;
    bool IsJobFinished() const override;
    void DeliverResult() override;
    void RequestStop() override;
    bool HasThread() const override { return m_thread.Started(); }
    bool WaitForThread(uint64_t maxMs) override { return m_thread.StopAndWait(maxMs); }

    struct Shared;  // what the thread's jobs touch; it outlives the worker while a job runs

  private:
    void Forget(CMediaInfoRequest* r);
    void Unlink(CMediaInfoRequest* r);
    friend class CMediaInfoRequest;

    CFindFileWorker& m_findFile;
    std::shared_ptr<Shared> m_shared;
    CWalkList m_queue;
    CMediaInfoRequest* m_current = nullptr;
    CMediaInfoReader m_quickReader;  // the name-only results, on this thread
    CWalkList m_known;               // requests that hold this worker
    platform::WorkerThread m_thread;
};
