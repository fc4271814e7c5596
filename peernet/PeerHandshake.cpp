/*
 * Runs the caller's opening as a state machine that accepts bytes in pieces of any size. Feed
 * moves from greeting to answer block to one of three ends and hands back what to send and what
 * was read. ReceiveOn feeds it from a socket, asking Missing before each read, and carries out the
 * results. Progress lives in members, so the next event resumes where the last ran dry. The write
 * event has to call FlushOn while request bytes are left over.
 */
#include "peernet/PeerHandshake.h"

#include <algorithm>
#include <cstring>

#include "net/AsyncConnection.h"

namespace {

struct FamilyKinds {
    HandshakeKind request, accept;
};

FamilyKinds KindsOf(PeerConnectionFamily family) {
    switch (family) {
        case PeerConnectionFamily::Uplink:
            return {HandshakeKind::UplinkRequest, HandshakeKind::UplinkAccept};
        case PeerConnectionFamily::Link:
            return {HandshakeKind::LinkRequest, HandshakeKind::LinkAccept};
        case PeerConnectionFamily::ChannelMember:
            break;
    }
    return {HandshakeKind::MemberRequest, HandshakeKind::MemberAccept};
}

}  // namespace

PeerHandshake::PeerHandshake(PeerConnectionFamily family) : m_family(family) {
    FamilyKinds kinds = KindsOf(family);
    m_request = kinds.request;
    m_accept = kinds.accept;
}

// The two texts are kept as pointers, not copied, so they must outlive the object, as string
// literals do.
PeerHandshake::PeerHandshake(PeerConnectionFamily family, const char* greetingError,
                             const char* answerError)
    : PeerHandshake(family) {
    m_greetingError = greetingError;
    m_answerError = answerError;
}

PeerHandshake::Result PeerHandshake::Fail(const char* reason, size_t used) {
    m_outcome = Outcome::Failed;
    Result r;
    r.outcome = m_outcome;
    r.used = used;
    r.reason = reason;
    return r;
}

size_t PeerHandshake::Missing() const {
    switch (m_outcome) {
        case Outcome::NeedMore:
            // Before the greeting a single byte is asked for, then the rest of the block: with 5
            // of 16 bytes in, 11.
            return m_greeted ? kHandshakeBlockSize - m_have : 1;
        case Outcome::Redirect:
            return m_redirect.Missing();
        case Outcome::Accepted:
        case Outcome::Failed:
            break;
    }
    return 0;
}

PeerHandshake::Result PeerHandshake::Feed(const uint8_t* data, size_t n) {
    Result r;
    if (m_outcome == Outcome::Redirect) {
        // Records are all the acceptor sends from here on; bytes past the last one are dropped.
        m_redirect.Feed(data, n, r.records);
        r.outcome = m_outcome;
        r.used = n;
        return r;
    }
    // Accepted and failed are final: nothing is taken (used stays 0), and a repeated call after a
    // failure carries no reason.
    if (m_outcome != Outcome::NeedMore) {
        r.outcome = m_outcome;
        return r;
    }
    size_t at = 0;
    if (!m_greeted && at < n) {
        // Any digit will do: the acceptor's listener chooses which.
        if (data[at] < '0' || data[at] > '9') return Fail(m_greetingError, 1);
        ++at;
        m_greeted = true;
        r.send.resize(kHandshakeBlockSize);
        BuildHandshakeBlock(r.send.data(), m_request);
    }
    if (m_greeted && at < n) {
        // The answer may come in pieces or together with the greeting. With 20 bytes in one call,
        // the digit takes 1 and the block 16, so used is 17 and the last 3 stay with the caller.
        size_t take = std::min(kHandshakeBlockSize - m_have, n - at);
        std::memcpy(m_answer + m_have, data + at, take);
        m_have += take;
        at += take;
        if (m_have == kHandshakeBlockSize) {
            if (CheckHandshakeBlock(m_accept, m_answer)) {
                m_keys = CallerSessionKeys(m_family, m_answer);
                m_outcome = Outcome::Accepted;
            } else if (m_family == PeerConnectionFamily::Uplink &&
                       CheckHandshakeBlock(HandshakeKind::UplinkRedirect, m_answer)) {
                // The decoder gets the stream from the first byte of the answer block, then
                // whatever followed it in this call; the order matters because it decodes across
                // calls.
                m_redirect.Feed(m_answer, sizeof m_answer, r.records);
                m_outcome = Outcome::Redirect;
                m_redirect.Feed(data + at, n - at, r.records);
                at = n;
            } else {
                Result failed = Fail(m_answerError, at);
                // Fail builds a fresh result, so a request block made earlier in this same call is
                // moved over or it would be lost.
                failed.send = std::move(r.send);
                return failed;
            }
        }
    }
    r.outcome = m_outcome;
    r.used = at;
    return r;
}

void PeerHandshake::FlushOn(CAsyncConnection& conn) {
    while (!m_unsent.empty()) {
        int sent = conn.Send(m_unsent.data(), static_cast<int>(m_unsent.size()));
        if (sent <= 0) return;
        // A partial send drops just the bytes that went out, so the next call goes on in order.
        m_unsent.erase(m_unsent.begin(), m_unsent.begin() + sent);
    }
}

PeerHandshake::Outcome PeerHandshake::ReceiveOn(CAsyncConnection& conn,
                                                std::vector<HostRecord>& records) {
    uint8_t buffer[256];
    for (;;) {
        size_t want = std::min(Missing(), sizeof buffer);
        if (want == 0) break;
        int got = conn.Receive(buffer, static_cast<int>(want));
        // No bytes for now, or an error: the outcome stays as it is and is returned.
        if (got <= 0) break;
        Result r = Feed(buffer, static_cast<size_t>(got));
        records.insert(records.end(), r.records.begin(), r.records.end());
        if (!r.send.empty()) {
            // Queued before sending, so that what the socket refuses is still there for the write
            // event.
            m_unsent.insert(m_unsent.end(), r.send.begin(), r.send.end());
            FlushOn(conn);
        }
        if (r.outcome == Outcome::Failed) {
            conn.Close(r.reason);
            break;
        }
        if (r.outcome == Outcome::Accepted) {
            // Both keys are set before the loop is left, and no further read happens in between:
            // the bytes behind the answer block need the new receive key.
            conn.Transform().SetReceiveKey(m_keys.receive);
            conn.Transform().SetSendKey(m_keys.send);
            break;
        }
    }
    return m_outcome;
}
