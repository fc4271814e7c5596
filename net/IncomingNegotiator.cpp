/*
 * Reads just enough from an accepted caller to learn what it wants, then gives its socket away.
 * Send events deliver the greeting; receive events move m_stage from the first bytes to a request
 * or a handshake block, both gathered in m_buffer. Handing over deletes the object, so
 * ReadFirstBytes, ReadRequest and JudgeRequest must not touch members after a call that may do so.
 * A failed request or a time-out calls Close instead, and OnClose deletes the object.
 */
#include "net/IncomingNegotiator.h"

#include <cstring>
#include <string>
#include <string_view>

#include "net/IncomingConnections.h"
#include "platform/Clock.h"

CIncomingNegotiator::CIncomingNegotiator(INegotiatorOwner& owner)
    : m_owner(owner), m_startTick(platform::NowMs()) {
    for (ConnectionQuota* q : {&SendQuota(), &ReceiveQuota()}) {
        q->quotaClass = QuotaClass::None;
        q->category = 0;
        q->throttled = false;
    }
}

CIncomingNegotiator::~CIncomingNegotiator() {
    // The timer's callback holds this pointer, so it must not outlive the object.
    StopQuietTimer();
    m_owner.Remove(this);
}

void CIncomingNegotiator::ClearThrottleFlags() {
    SendQuota().throttled = false;
    ReceiveQuota().throttled = false;
}

void CIncomingNegotiator::OnConnect() {
    m_startTick = platform::NowMs();
}

void CIncomingNegotiator::OnClose() {
    delete this;
}

void CIncomingNegotiator::OnSend() {
    ClearThrottleFlags();
    if (m_greeted) return;
    m_startTick = platform::NowMs();
    // m_greeted stays false until the byte is out, so a later send event tries again and restarts
    // the clock.
    if (Send("1", 1) == 1) m_greeted = true;
}

void CIncomingNegotiator::CheckTimeout() {
    ClearThrottleFlags();
    // Received bytes do not move m_startTick: once greeted, a caller has 30 seconds for the whole
    // negotiation, however steadily it sends. The number in the text is the stage, such as 10
    // while a GET request is read.
    if (platform::NowMs() - m_startTick > kTimeoutMs)
        Close("Timed out negotiating (" + std::to_string(m_stage) + ")");
}

void CIncomingNegotiator::OnReceive() {
    ClearThrottleFlags();
    if (m_stage == kReadingFirst)
        ReadFirstBytes();
    else if (m_stage == kReadingGet || m_stage == kReadingSend)
        ReadRequest();
}

// Just enough to decide: three bytes for "GET", a fourth for "SEND", then up to a whole block.
void CIncomingNegotiator::ReadFirstBytes() {
    // Never asks for more than the current guess needs, so what follows the word stays in the
    // socket for ReadRequest. From 0 bytes it wants 3; after "GE" 1; at 3 bytes that are not "GET"
    // 1; at 4 that are not "SEND" 12, which fills the block.
    size_t want = m_bytes < 3 ? 3 - m_bytes : m_bytes == 3 ? 1 : kBlockSize - m_bytes;
    int n = Receive(m_buffer.data() + m_bytes, static_cast<int>(want));
    if (n <= 0) return;
    m_bytes += static_cast<size_t>(n);
    std::string_view got(m_buffer.data(), m_bytes);
    if (m_bytes == 3 && got == "GET") {
        m_stage = kReadingGet;
        // The request text overwrites the word from the start of the buffer.
        m_bytes = 0;
    } else if (m_bytes == 4 && got == "SEND") {
        m_stage = kReadingSend;
        m_bytes = 0;
    } else if (m_bytes == kBlockSize) {
        m_stage = kReadBlock;
        HandOverBlock();
    }
}

// The request may arrive over several reads; it is gathered until it parses, grows to its limit,
// holds a NUL, or the caller falls silent (for kQuietMs once the text gives an answer, else for
// the time-out).
void CIncomingNegotiator::ReadRequest() {
    int n = Receive(m_buffer.data() + m_bytes, static_cast<int>(kRequestLimit - m_bytes));
    if (n <= 0) return;
    m_bytes += static_cast<size_t>(n);
    JudgeRequest(false);
}

void CIncomingNegotiator::JudgeRequest(bool silent) {
    std::string_view text(m_buffer.data(), m_bytes);
    bool complete = silent || m_bytes >= kRequestLimit;
    // The request is a text: a NUL ends it.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
        complete = true;
    }
    TransferRequestKind kind =
        m_stage == kReadingGet ? TransferRequestKind::kGet : TransferRequestKind::kSend;
    TransferRequestParse parse = ParseTransferRequest(kind, text, complete);
    // Each new piece of text cancels the running wait, so the 100 ms count from the last bytes
    // received.
    StopQuietTimer();
    if (parse.outcome == TransferRequestParse::kNeedMore) {
        platform::EventLoop* loop = platform::MainLoop();
        // Text that would not give an answer even if complete gets no timer; only more bytes or
        // the time-out move it on.
        if (parse.answersWhenComplete && loop) {
            m_quietTimer = loop->SetOneShot(kQuietMs, [this] {
                // The timer has fired, so its id is cleared before JudgeRequest can try to kill
                // it.
                m_quietTimer = 0;
                // Closed meanwhile (time-out, a flood of callers): the close notice ends it.
                if (Socket() != platform::kInvalidSocket) JudgeRequest(true);
            });
        }
        return;
    }
    if (parse.outcome == TransferRequestParse::kFailed) {
        Close("Error negotiating " + std::to_string(parse.reason));
        return;
    }
    HandOverRequest(parse.request);
}

void CIncomingNegotiator::StopQuietTimer() {
    if (m_quietTimer == 0) return;
    if (platform::EventLoop* loop = platform::MainLoop()) loop->KillTimer(m_quietTimer);
    m_quietTimer = 0;
}

void CIncomingNegotiator::HandOverRequest(const TransferRequest& request) {
    // Read before m_stage is overwritten, since the stage is what tells the two requests apart.
    bool get = m_stage == kReadingGet;
    m_stage = kHandedOver;
    if (ITransferReceiver* transfers = m_owner.TransferReceiver()) {
        // Detaching passes the socket to the receiver, so deleting this object does not close it.
        // Without a receiver it stays attached and closes with the object.
        platform::SocketHandle s = DetachSocket();
        if (get)
            transfers->OfferGetConnection(s, request);
        else
            transfers->OfferSendConnection(s, request);
    }
    delete this;
}

void CIncomingNegotiator::HandOverBlock() {
    IIncomingPeer* peer = m_owner.PeerEngine();
    const auto* block = reinterpret_cast<const uint8_t*>(m_buffer.data());
    // The kinds are tried in turn and the first match decides. Links and members are closed unless
    // the engine is a primary, while a secondary's socket goes to the engine either way. With no
    // engine or no match the socket is never detached and closes with this object.
    if (peer) {
        if (peer->CheckHandshakeBlock(IIncomingPeer::kLinkBlock, block)) {
            platform::SocketHandle s = DetachSocket();
            if (peer->IsPrimary())
                peer->AcceptLink(s);
            else
                platform::CloseSocket(s);
        } else if (peer->CheckHandshakeBlock(IIncomingPeer::kSecondaryBlock, block)) {
            peer->AcceptConnection(DetachSocket(), 0);
        } else if (peer->CheckHandshakeBlock(IIncomingPeer::kMemberBlock, block)) {
            platform::SocketHandle s = DetachSocket();
            if (peer->IsPrimary())
                peer->AcceptMember(s);
            else
                platform::CloseSocket(s);
        }
    }
    delete this;
}
