#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/EventLoop.h"

namespace platform {

// The channel through which a second start hands its command line to the running instance:
// a Unix-domain stream socket RuntimeDir() + "/" + markerName, owned by the first instance.
//
// Wire record: u32 little-endian byte count (0 for the empty record), then the bytes. The
// first instance answers with the u32 little-endian count it received, after its handler ran.
// Both ends check that the other runs as the same user.
class SingleInstance {
  public:
    static constexpr size_t kMaxRecordBytes = 64 * 1024;
    // A client that has not sent its whole record by then is dropped.
    static constexpr uint64_t kClientTimeoutMs = 5000;

    explicit SingleInstance(std::string markerName);
    // Closes and unlinks the socket when it is ours. The loop given to Listen must still live.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // NoneRunning: no socket, or one nobody listens on (taken over by Listen).
    // Delivered: the first instance ran its handler and acknowledged.
    // Unacknowledged: an instance of this user holds the socket but did not acknowledge in
    // time (stopped, busy, or it turned the record down); it still runs, so this start ends.
    // Foreign: the socket belongs to another user (or cannot be reached); nothing was sent.
    enum class Handover { NoneRunning, Delivered, Unacknowledged, Foreign };

    // Second start: connect; when a first instance answers, send the record and wait up to
    // timeoutMs for its acknowledgement. An empty text is sent as the empty record.
    Handover SendToRunning(const std::optional<std::string>& commandLine, int timeoutMs);

    // First start: bind (removing a stale socket that nobody answers on), listen, and serve
    // hand-overs on the loop. The handler gets the text (nullopt for the empty record). False
    // when another instance holds the name (it may have started at the same moment: hand over
    // to it with SendToRunning) or the socket cannot be made.
    bool Listen(EventLoop& loop, std::function<void(std::optional<std::string>)> handler);
    // After a failed Listen: another live process holds the name's lock, so an instance runs
    // even when its socket does not answer yet (or no more).
    bool HeldElsewhere() const { return m_heldElsewhere; }

    const std::string& SocketPath() const { return m_path; }

  private:
    struct Client {
        int fd = -1;
        EventLoop::WatchId watch = 0;
        EventLoop::TimerId timer = 0;
        std::string received;
    };

    bool BindSocket(int fd);
    void OnAcceptReady();
    void OnClientReadable(uint64_t key);
    void DropClient(uint64_t key);

    std::string m_path;
    EventLoop* m_loop = nullptr;
    std::function<void(std::optional<std::string>)> m_handler;
    int m_lockFd = -1;
    bool m_heldElsewhere = false;
    int m_listenFd = -1;
    EventLoop::WatchId m_listenWatch = 0;
    std::map<uint64_t, Client> m_clients;
    uint64_t m_nextClient = 1;
};

}  // namespace platform
