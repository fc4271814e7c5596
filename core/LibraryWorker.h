#pragma once
#include <cstdint>

// What the application object needs of the library's two background workers (the find-file
// worker and the media-info worker). Their flags are written by the worker thread and read on
// the user-interface thread, so implementations keep them atomic.
class ILibraryWorker {
  public:
    virtual ~ILibraryWorker() = default;

    // A job was handed to the thread and its result has not been delivered yet.
    virtual bool IsJobInFlight() const = 0;
    // The thread finished the job in flight (set just before it posts its completion).
    virtual bool IsJobFinished() const = 0;
    // On the user-interface thread: hands the finished job's result to its requester (unless
    // cancelled), clears the in-flight flag and dispatches the next queued job.
    virtual void DeliverResult() = 0;

    // At exit: sets the stop flag and the cancel flag (a cancelled job's result is dropped).
    virtual void RequestStop() = 0;
    virtual bool HasThread() const = 0;
    // Waits at most maxMs for the thread to end; false when it did not.
    virtual bool WaitForThread(uint64_t maxMs) = 0;
};

// The idle processing's step for one worker: delivers its finished job, if any.
inline void DeliverFinishedJob(ILibraryWorker* worker) {
    if (worker && worker->IsJobInFlight() && worker->IsJobFinished()) worker->DeliverResult();
}

// The exit's step for one worker: stops it and waits at most maxMs. False when its thread is
// still running a job afterwards.
inline bool StopLibraryWorker(ILibraryWorker* worker, uint64_t maxMs) {
    if (!worker) return true;
    worker->RequestStop();
    return !worker->HasThread() || worker->WaitForThread(maxMs);
}
