// The real client with one library worker whose job never ends, however it is asked to stop,
// and which keeps using its worker's state while it runs: the exit must not tear that state
// down under it. Writes "job running" to stdout once the job has started.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/ClientMain.h"
#include "core/LibraryWorker.h"
#include "core/TulgoApp.h"
#include "platform/WorkerThread.h"

namespace {

class StuckWorker : public ILibraryWorker {
  public:
    StuckWorker() {
        m_thread.Queue([this] {
            std::printf("job running\n");
            std::fflush(stdout);
            for (;;) {
                m_steps.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    bool IsJobInFlight() const override { return true; }
    bool IsJobFinished() const override { return false; }
    void DeliverResult() override {}
    void RequestStop() override { m_thread.Cancel(); }
    bool HasThread() const override { return m_thread.Started(); }
    bool WaitForThread(uint64_t maxMs) override { return m_thread.StopAndWait(maxMs); }

  private:
    std::atomic<uint64_t> m_steps{0};
    platform::WorkerThread m_thread;
};

}  // namespace

int main(int argc, char** argv) {
    auto worker = std::make_unique<StuckWorker>();
    return RunClient(argc, argv,
                     [&](CTulgoApp& app) { app.SetLibraryWorkers(worker.get(), nullptr); });
}
