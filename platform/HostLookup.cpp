/*
 * Resolves host names on at most kMaxThreads detached threads and brings the answers back to the
 * event loop. StartHostLookup queues a Job under the State mutex and files the callback by handle;
 * a Worker takes the job, calls getaddrinfo with the mutex released and posts the answer to the
 * loop, which passes it through PostHandleJob to Answer. AbandonHostLookups raises the generation
 * number, and answers carrying an older one are dropped. The mutex guards State, while the
 * callback map has no lock and stays with the loop's thread.
 */
#include "platform/HostLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/CrashHandler.h"
#include "platform/EventLoop.h"
#include "platform/Socket.h"

namespace platform {
namespace {

constexpr int kMaxThreads = 4;

struct Job {
    uint64_t handle;
    std::string name;
    EventLoop* loop;
    uint64_t generation;
};

// Shared with the lookup threads, which outlive nothing they do not hold.
struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    int threads = 0;
    int idle = 0;
    uint64_t generation = 1;
};

// Each worker holds its own copy of this pointer, so the mutex and the queue stay alive for a
// detached thread even after the static is destroyed at exit.
std::shared_ptr<State>& Shared() {
    static auto state = std::make_shared<State>();
    return state;
}

// The callbacks of the lookups still running; touched on the loop's thread only, so a callback
// and what it holds never travel to a lookup thread.
std::unordered_map<uint64_t, HostLookupCallback>& Callbacks() {
    static std::unordered_map<uint64_t, HostLookupCallback> callbacks;
    return callbacks;
}

void Answer(HostLookupAnswer answer) {
    auto it = Callbacks().find(answer.handle);
    if (it == Callbacks().end()) return;
    // Moved out and erased before the call, so a callback that starts or abandons lookups can
    // change the map freely.
    HostLookupCallback callback = std::move(it->second);
    Callbacks().erase(it);
    if (callback) callback(answer);
}

int LookupError(int rc) {
    switch (rc) {
        case EAI_NONAME:
            return wsa::kHostNotFound;
        case EAI_AGAIN:
            return wsa::kTryAgain;
#ifdef EAI_NODATA
        case EAI_NODATA:
            return wsa::kNoData;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
            return wsa::kNoData;
#endif
        case EAI_MEMORY:
            return wsa::kNoBufs;
        case EAI_SYSTEM:
            return WinsockError(errno);
        default:
            return wsa::kNoRecovery;
    }
}

HostLookupAnswer Lookup(const Job& job) {
    HostLookupAnswer msg;
    msg.handle = job.handle;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(job.name.c_str(), nullptr, &hints, &res);
    if (rc != 0) {
        msg.resultWord = MakeEventWord(0, static_cast<uint32_t>(LookupError(rc)));
        return msg;
    }
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family != AF_INET || !p->ai_addr) continue;
        uint32_t ip = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
        if (std::find(msg.addresses.begin(), msg.addresses.end(), ip) == msg.addresses.end())
            msg.addresses.push_back(ip);
    }
    freeaddrinfo(res);
    if (msg.addresses.empty()) msg.resultWord = MakeEventWord(0, wsa::kNoData);
    return msg;
}

void Worker(std::shared_ptr<State> state) {
    PrepareThreadForCrashReports();
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        if (state->jobs.empty()) {
            ++state->idle;
            // The queue is checked again under the lock at the timeout, so a job added at the last
            // moment is still taken; with none for 30 seconds the thread ends.
            bool got = state->wake.wait_for(lock, std::chrono::seconds(30),
                                            [&] { return !state->jobs.empty(); });
            --state->idle;
            if (!got) break;
        }
        Job job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        HostLookupAnswer answer = Lookup(job);
        lock.lock();
        // Posted under the lock, so an abandon either comes first and drops it, or comes after
        // and the loop still exists to take it.
        if (job.generation == state->generation && MainLoop() == job.loop) {
            job.loop->Post([state, generation = job.generation,
                            answer = std::move(answer)]() mutable {
                {
                    std::lock_guard<std::mutex> again(state->mutex);
                    if (generation != state->generation) return;  // abandoned while on its way
                }
                uint64_t handle = answer.handle;
                PostHandleJob(
                    handle, [answer = std::move(answer)]() mutable { Answer(std::move(answer)); });
            });
        }
    }
    // The lock is held from the failed wait to here, so StartHostLookup cannot count on a thread
    // that has decided to end.
    --state->threads;
}

}  // namespace

uint64_t StartHostLookup(const std::string& name, HostLookupCallback callback) {
    EventLoop* loop = MainLoop();
    if (!loop || name.empty()) return 0;
    std::shared_ptr<State> state = Shared();
    uint64_t handle = NewHandle();
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->jobs.push_back(Job{handle, name, loop, state->generation});
        if (state->idle == 0 && state->threads < kMaxThreads) {
            try {
                std::thread(Worker, state).detach();
                ++state->threads;
            } catch (const std::system_error&) {
                // With another thread alive the job stays queued for it. With none nobody would
                // take it, and since the lock has been held since the push, pop_back removes this
                // very job.
                if (state->threads == 0) {
                    state->jobs.pop_back();
                    return 0;
                }
            }
        } else {
            state->wake.notify_one();
        }
    }
    // Relies on running on the loop's thread: the job may already be done, but Answer cannot look
    // for this entry until the loop gets control back.
    Callbacks()[handle] = std::move(callback);
    return handle;
}

void AbandonHostLookups() {
    std::shared_ptr<State> state = Shared();
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        ++state->generation;
        state->jobs.clear();
    }
    // Answers already handed to PostHandleJob are past the generation checks; without their entry
    // here Answer finds no handle and returns.
    Callbacks().clear();
}

}  // namespace platform
