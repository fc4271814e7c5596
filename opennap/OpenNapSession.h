#pragma once
// The protocol layer of one OpenNap server connection: logs in when the connection is made and
// turns every message the server sends into a call on the main window's deliveries, the
// transfer manager, the user lists or the owning server. Users are named by their nick and the
// owner's network text. Outgoing requests are built by the server and queued here.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "opennap/OpenNapSocket.h"

class COpenNapServer;

// Splits an OpenNap payload into at most `maximum` fields (0: 50): fields are separated by
// single blanks, a field that begins with '"' runs to the next '"' (quotes not part of it), the
// field at maximum - 1 takes the rest; with unquoteLast that rest loses an opening quote and a
// closing one at the payload's end. `fields` has room for 50. Returns the number found.
size_t SplitPayload(std::string_view payload, size_t maximum, std::string_view* fields,
                    bool unquoteLast);

// Up to 1,024 bytes of names, newest first; a name pushed past the end is dropped whole.
class CPackedNameList {
  public:
    static constexpr size_t kBytes = 1024;
    void PushFront(std::string_view name);
    // Looks among the names that begin within the first `window` bytes.
    bool Contains(std::string_view name, size_t window = 900) const;
    // Removes the first match; false when there is none.
    bool Remove(std::string_view name, size_t window = 900);
    void Clear();
    size_t Bytes() const;

  private:
    std::deque<std::string> m_names;
};

class COpenNapSession : public COpenNapSocket {
  public:
    // Upload requests (raw 607 payloads) remembered at most, oldest dropped first.
    static constexpr size_t kMaxUploadRequests = 4096;

    explicit COpenNapSession(COpenNapServer& owner);
    ~COpenNapSession() override;

    void OnStatusChanged() override;
    std::string GetStatusText() override;

    bool IsLoggedIn() const { return m_loggedIn; }
    // Connected and logged in.
    bool IsReady() const;
    uint64_t StatsTick() const { return m_statsTick; }
    void StampStatsTick(uint64_t tick) { m_statsTick = tick; }
    uint64_t ConnectTick() const { return m_connectTick; }
    // Drops remembered upload requests older than maxAgeMs.
    void ExpireUploadRequests(uint64_t now, uint64_t maxAgeMs);
    size_t UploadRequestCount() const { return m_uploadRequests.size(); }

  protected:
    void OnConnect() override;
    void OnClose() override;
    void OnQueueEmpty() override;
    void OnQueueBacklog() override;
    void OnMessage(uint16_t type, char* payload, size_t length) override;

  private:
    struct UploadRequest {
        uint64_t tick;
        std::string payload;
    };

    void OnLoggedIn();

    COpenNapServer& m_owner;
    bool m_loggedIn = false;
    uint64_t m_statsTick = 0;
    uint64_t m_connectTick = 0;
    CPackedNameList m_pongs;
    CPackedNameList m_wantQueue;
    std::deque<UploadRequest> m_uploadRequests;  // newest first
};
