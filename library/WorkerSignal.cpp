#include "library/WorkerSignal.h"

#include "platform/EventLoop.h"

void CWorkerSignal::Finish(platform::EventLoop* loop) {
    ready.store(true);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The posted job only wakes the loop; the idle processing after it delivers the result.
    if (!m_stopped && loop) loop->Post([] {});
}

void CWorkerSignal::Stop() {
    cancelled.store(true);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
}

bool CWorkerSignal::Stopped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}
