#include "platform/WorkerThread.h"

#include <signal.h>

#include <chrono>
#include <system_error>

#include "platform/CrashHandler.h"
#include "platform/ThreadPriority.h"

namespace platform {
namespace {

// Asynchronous signals belong to the loop thread (SignalWatcher); faults stay with whoever faults.
void BlockAsyncSignals() {
    sigset_t set;
    sigfillset(&set);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
        sigdelset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

void EnterBackgroundThread() {
    PrepareThreadForCrashReports();
    BlockAsyncSignals();
}

WorkerThread::WorkerThread() : m_state(std::make_shared<State>()) {}

WorkerThread::~WorkerThread() {
    Cancel();
    if (!m_detached)
        StopAndWait(kDestroyWaitMs);  // a thread given up on once is not waited for again
}

bool WorkerThread::Start() {
    if (m_started) return !StopRequested();
    if (StopRequested()) return false;
    try {
        m_thread = std::thread(&WorkerThread::Body, m_state);
    } catch (const std::system_error&) {
        return false;
    }
    m_id = m_thread.get_id();
    m_started = true;
    return true;
}

bool WorkerThread::Queue(std::function<void()> job) {
    if (!Start()) return false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
    }
    m_state->wake.notify_one();
    return true;
}

bool WorkerThread::StopAndWait(uint64_t maxMs) {
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->flags.stop.store(true);
    }
    m_state->wake.notify_all();
    if (!m_started || (!m_detached && !m_thread.joinable())) return true;  // never ran, or joined
    bool ended;
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        ended = m_state->ended.wait_for(lock, std::chrono::milliseconds(maxMs),
                                        [&] { return m_state->done; });
    }
    if (m_detached) return ended;
    if (ended) {
        m_thread.join();  // the body has returned its last lock; this is immediate
    } else {
        m_thread.detach();
        m_detached = true;
    }
    return ended;
}

void WorkerThread::Body(std::shared_ptr<State> state) {
    EnterBackgroundThread();
    SetCurrentBackgroundPriority(0);
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->flags.stop.load()) {
        if (state->jobs.empty()) {
            // Queue and StopAndWait change what the predicate reads under the mutex and then
            // notify, so no wake-up is lost.
            state->wake.wait(lock,
                             [&] { return state->flags.stop.load() || !state->jobs.empty(); });
            continue;
        }
        std::function<void()> job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // its captures go before the lock is taken again
        lock.lock();
    }
    // Jobs still queued at the stop are dropped, here on the worker like the ones that ran.
    std::deque<std::function<void()>> dropped;
    dropped.swap(state->jobs);
    lock.unlock();
    dropped.clear();
    lock.lock();
    state->done = true;
    state->ended.notify_all();
}

}  // namespace platform
