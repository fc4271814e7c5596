#include "library/MediaInfoWorker.h"

// Placeholder bodies until the reads land.
struct CMediaInfoWorker::Shared {};

CMediaInfoRequest::~CMediaInfoRequest() = default;
CMediaInfoWorker::CMediaInfoWorker(CFindFileWorker& findFile)
    : m_findFile(findFile), m_thread(kSleepStepMs) {}
CMediaInfoWorker::~CMediaInfoWorker() = default;
bool CMediaInfoWorker::Start(CMediaInfoRequest*, const std::string&, uint64_t) {
    return false;
}
void CMediaInfoWorker::Cancel(CMediaInfoRequest*) {}
void CMediaInfoWorker::Dispatch() {}
bool CMediaInfoWorker::IsIdle() const {
    return true;
}
bool CMediaInfoWorker::IsJobInFlight() const {
    return false;
}
bool CMediaInfoWorker::IsJobFinished() const {
    return false;
}
void CMediaInfoWorker::DeliverResult() {}
void CMediaInfoWorker::RequestStop() {}
void CMediaInfoWorker::Forget(CMediaInfoRequest*) {}
