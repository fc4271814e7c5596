/*
 * Stands in front of the C library's fdopendir, lstat and closedir, and passes each call on to the
 * next definition that dlsym finds. The first two can stop a thread on the way, the third can note
 * which folder was closed and on which thread. Everything shares one State under one mutex and one
 * condition variable. A test calls Arm, starts its job, waits with WaitUntilHeld, then calls
 * Release and WaitUntilFree.
 */
#include "WorkerTestHooks.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace workerhooks {
namespace {

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    Hold which = Hold::OpenFolder;
    std::thread::id armer;
    int waiting = 0;
    bool recording = false;
    std::thread::id recorder;
    std::vector<Closed> closes;
};

State& S() {
    static State* state = new State;  // never destroyed: worker threads may outlive statics
    return *state;
}

// The arming thread passes straight through; held, it could not get to its own Release.
void MaybeHold(Hold which) {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.armed || s.which != which || std::this_thread::get_id() == s.armer) return;
    ++s.waiting;
    s.changed.notify_all();
    // The wait gives up the mutex, so Release can get in. It looks at armed alone: a new Arm
    // before this thread wakes keeps it held, so WaitUntilFree belongs between Release and the
    // next Arm.
    s.changed.wait(lock, [&] { return !s.armed; });
    --s.waiting;
    s.changed.notify_all();
}

template <class Fn>
Fn Next(const char* name) {
    // RTLD_NEXT skips this program's own definition; calling the function by its name would come
    // back into the hook without end.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void Arm(Hold which) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().armed = true;
    S().which = which;
    S().armer = std::this_thread::get_id();
}

bool WaitUntilHeld(int maxMs) {
    std::unique_lock<std::mutex> lock(S().mutex);
    return S().changed.wait_for(lock, std::chrono::milliseconds(maxMs),
                                [] { return S().waiting > 0; });
}

bool WaitUntilFree(int maxMs) {
    std::unique_lock<std::mutex> lock(S().mutex);
    return S().changed.wait_for(lock, std::chrono::milliseconds(maxMs),
                                [] { return S().waiting == 0; });
}

void Release() {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().armed = false;
    S().changed.notify_all();
}

void RecordCloses() {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().recording = true;
    S().recorder = std::this_thread::get_id();
    S().closes.clear();
}

std::vector<Closed> StopRecordingCloses() {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().recording = false;
    return std::move(S().closes);
}

std::vector<Closed> ClosesSoFar() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().closes;
}

}  // namespace workerhooks

using workerhooks::Hold;

extern "C" DIR* fdopendir(int fd) {
    static auto next = workerhooks::Next<DIR* (*)(int)>("fdopendir");
    // Held before the real call, so the folder stream does not exist yet while the thread waits.
    workerhooks::MaybeHold(Hold::OpenFolder);
    return next(fd);
}

extern "C" int lstat(const char* path, struct stat* st) {
    static auto next = workerhooks::Next<int (*)(const char*, struct stat*)>("lstat");
    workerhooks::MaybeHold(Hold::StatFile);
    return next(path, st);
}

extern "C" int closedir(DIR* dir) {
    static auto next = workerhooks::Next<int (*)(DIR*)>("closedir");
    workerhooks::State& s = workerhooks::S();
    bool recording;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        recording = s.recording;
    }
    if (recording) {
        char target[PATH_MAX] = {};
        // The path has to be read before the close, which frees the descriptor that the link
        // stands for.
        const std::string link = "/proc/self/fd/" + std::to_string(dirfd(dir));
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        std::lock_guard<std::mutex> lock(s.mutex);
        // readlink does not end its text with a zero, so the length comes from n; a failed read is
        // recorded with an empty folder.
        s.closes.push_back({n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string(),
                            std::this_thread::get_id() != s.recorder});
    }
    return next(dir);
}
