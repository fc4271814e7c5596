#include "library/MediaInfoWorker.h"

#include "library/FindFileWorker.h"
#include "library/WorkerSignal.h"
#include "platform/EventLoop.h"

struct CMediaInfoWorker::Shared {
    CWorkerSignal signal;
    CMediaInfoReader reader;  // the thread's reader; read here only once the job is finished
};

CMediaInfoRequest::~CMediaInfoRequest() {
    if (m_worker) m_worker->Forget(this);
}

CMediaInfoWorker::CMediaInfoWorker(CFindFileWorker& findFile)
    : m_findFile(findFile), m_shared(std::make_shared<Shared>()) {
    // Files are read only once no folder walk is queued or running.
    m_findFile.SetOnIdle([this] { Dispatch(); });
}

CMediaInfoWorker::~CMediaInfoWorker() {
    m_findFile.SetOnIdle({});
    RequestStop();  // m_thread's own end waits for the thread, unless it was given up on
    while (WalkListHook* known = m_known.First()) {
        CMediaInfoRequest* r = static_cast<CMediaInfoRequest::Hook*>(known)->owner;
        m_known.Remove(known);
        m_queue.Remove(&r->m_inQueue);
        r->m_worker = nullptr;
        r->m_queued = false;
    }
}

void CMediaInfoWorker::Unlink(CMediaInfoRequest* r) {
    m_queue.Remove(&r->m_inQueue);
}

bool CMediaInfoWorker::Start(CMediaInfoRequest* r, const std::string& path, uint64_t size) {
    if (r->m_queued) return false;
    r->m_worker = this;
    if (!r->m_inKnown.InList()) m_known.PushBack(&r->m_inKnown);
    r->m_queued = true;
    m_queue.PushBack(&r->m_inQueue);
    r->m_path = path;
    r->m_size = size;
    m_quickReader.OpenNameOnly(path, size);
    r->OnMediaInfo(m_quickReader, true);  // may cancel or end the request
    Dispatch();
    return true;
}

void CMediaInfoWorker::Cancel(CMediaInfoRequest* r) {
    Unlink(r);
    if (!r->m_queued) return;
    r->m_queued = false;
    if (r == m_current) {
        m_shared->signal.cancelled.store(true);
        m_current = nullptr;
    }
}

void CMediaInfoWorker::Forget(CMediaInfoRequest* r) {
    Cancel(r);
    m_known.Remove(&r->m_inKnown);
    r->m_worker = nullptr;
}

bool CMediaInfoWorker::IsIdle() const {
    return m_queue.Empty() && !m_shared->signal.busy.load();
}

void CMediaInfoWorker::Dispatch() {
    CWorkerSignal& signal = m_shared->signal;
    if (signal.busy.load() || !m_findFile.IsIdle()) return;
    if (m_queue.Empty()) {
        m_current = nullptr;
        return;
    }
    signal.ready.store(false);
    signal.cancelled.store(false);
    signal.busy.store(true);
    CMediaInfoRequest* r = static_cast<CMediaInfoRequest::Hook*>(m_queue.First())->owner;
    Unlink(r);
    m_current = r;
    const std::string path = r->m_path;
    const uint64_t size = r->m_size;
    r->OnStarted();  // may cancel or end the request: its result is then dropped
    const bool queued =
        m_thread.Queue([shared = m_shared, loop = platform::MainLoop(), path, size] {
            // The reader opens without following links and without waiting on a FIFO.
            shared->reader.Open(path, size);
            shared->signal.Finish(loop);
        });
    if (!queued) {
        signal.busy.store(false);  // no result; a request still here stays marked queued
        m_current = nullptr;
    }
}

void CMediaInfoWorker::DeliverResult() {
    CWorkerSignal& signal = m_shared->signal;
    CMediaInfoRequest* r = m_current;
    if (!signal.cancelled.load() && r) {
        r->m_queued = false;
        r->OnMediaInfo(m_shared->reader, false);
    }
    signal.busy.store(false);
    m_current = nullptr;
    Dispatch();
}

bool CMediaInfoWorker::IsJobInFlight() const {
    return m_shared->signal.busy.load();
}

bool CMediaInfoWorker::IsJobFinished() const {
    return m_shared->signal.ready.load();
}

void CMediaInfoWorker::RequestStop() {
    m_shared->signal.Stop();
    m_thread.Cancel();
}
