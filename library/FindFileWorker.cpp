#include "library/FindFileWorker.h"

// Placeholder bodies until the walk lands.
struct CFindFileWorker::Shared {};

CFindFileRequest::~CFindFileRequest() = default;
CFindFileWorker::CFindFileWorker() : m_cursor(m_queue.end()), m_thread(kSleepStepMs) {}
CFindFileWorker::~CFindFileWorker() = default;
bool CFindFileWorker::Start(CFindFileRequest*) {
    return false;
}
bool CFindFileWorker::Continue(CFindFileRequest*) {
    return false;
}
void CFindFileWorker::Cancel(CFindFileRequest*) {}
bool CFindFileWorker::IsIdle() const {
    return true;
}
bool CFindFileWorker::IsJobInFlight() const {
    return false;
}
bool CFindFileWorker::IsJobFinished() const {
    return false;
}
void CFindFileWorker::DeliverResult() {}
void CFindFileWorker::RequestStop() {}
void CFindFileWorker::DispatchNext() {}
void CFindFileWorker::WentIdle() {}
void CFindFileWorker::Forget(CFindFileRequest*) {}
