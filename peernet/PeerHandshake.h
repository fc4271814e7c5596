#pragma once
// The calling side of a peer connection's opening: the acceptor greets with one digit, the caller
// sends a request block of its family's kind and reads the 16-byte answer. An accept seeds both
// stream keys from the answer; an uplink may instead be turned away with a redirect answer, whose
// records it reads until the acceptor closes. The class does no I/O of its own; ReceiveOn drives
// it over a connection.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "peernet/HostRecord.h"
#include "peernet/ProtocolTables.h"
#include "peernet/Redirect.h"

class CAsyncConnection;

// Close reasons of a failed opening.
inline constexpr char kGreetingErrorText[] = "Error negotiating (877)";
inline constexpr char kAnswerErrorText[] = "Error negotiating 879";

class PeerHandshake {
  public:
    enum class Outcome { NeedMore, Accepted, Redirect, Failed };
    struct Result {
        Outcome outcome = Outcome::NeedMore;
        std::vector<uint8_t> send;        // the request block, in the clear, once greeted
        std::vector<HostRecord> records;  // redirect records these bytes completed
        size_t used = 0;                  // bytes taken; none past the answer block
        const char* reason = nullptr;     // Failed: the close reason
    };

    explicit PeerHandshake(PeerConnectionFamily family);
    // A family whose connections close a failed opening with reasons of their own.
    PeerHandshake(PeerConnectionFamily family, const char* greetingError, const char* answerError);

    // The acceptor's next bytes. After an accept it takes no more (what follows is frames,
    // under the new keys); after a redirect it goes on taking the records.
    Result Feed(const uint8_t* data, size_t n);
    // Bytes the current step lacks: reading no more than this never takes a byte that belongs
    // behind the answer block. 0 once accepted or failed, and once a redirect holds its 20
    // records (the caller may close then).
    size_t Missing() const;
    Outcome State() const { return m_outcome; }
    // The acceptor's greeting has come (the answer block is awaited or in).
    bool Greeted() const { return m_greeted; }
    // The keys of this side, valid once accepted.
    const PeerSessionKeys& Keys() const { return m_keys; }

    // One receive event of the opening on conn: reads just what Missing allows, sends the request
    // block, sets conn's stream keys on an accept and closes conn with the reason on a failure.
    // Redirect records are appended to records.
    Outcome ReceiveOn(CAsyncConnection& conn, std::vector<HostRecord>& records);
    // Sends what of the request block the socket did not take at once (from the write event).
    void FlushOn(CAsyncConnection& conn);

  private:
    Result Fail(const char* reason, size_t used);

    PeerConnectionFamily m_family;
    HandshakeKind m_request;
    HandshakeKind m_accept;
    const char* m_greetingError = kGreetingErrorText;
    const char* m_answerError = kAnswerErrorText;
    bool m_greeted = false;
    uint8_t m_answer[kHandshakeBlockSize] = {};
    size_t m_have = 0;
    Outcome m_outcome = Outcome::NeedMore;
    PeerSessionKeys m_keys{};
    RedirectDecoder m_redirect;
    std::vector<uint8_t> m_unsent;
};
