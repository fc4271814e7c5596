/*
 * Runs many TCP exchanges side by side on one event loop. A listener event accepts callers, and
 * Admit puts each into m_connections with a timer; from there OnEvent drives Read until the
 * request is complete and Write until the answer is out. Both phases share one buffer and one
 * offset. A connection in the table ends through End, which stops the timer, closes the socket,
 * releases the caller's place in the limits and destroys the Connection, so a reference to it is
 * dead afterwards.
 */
#include "servers/common/StreamServer.h"

#include <utility>

#include "servers/common/DatagramPort.h"

CStreamServer::CStreamServer(platform::EventLoop& loop, const Config& config, Handler handler,
                             Refusal refusal, Ended ended)
    : m_loop(loop),
      m_config(config),
      m_handler(std::move(handler)),
      m_refusal(std::move(refusal)),
      m_ended(std::move(ended)),
      m_limits(config.limits) {}

// Closes what is still open without telling m_ended. The timers are killed because their callbacks
// capture this.
CStreamServer::~CStreamServer() {
    for (auto& [socket, c] : m_connections) {
        m_loop.KillTimer(c->deadline);
        platform::CloseSocket(socket);
    }
    if (m_listener != platform::kInvalidSocket) platform::CloseSocket(m_listener);
}

bool CStreamServer::Listen(uint32_t ipNet, uint16_t port, std::string& error) {
    int err = 0;
    m_listener = platform::CreateTcpSocket(err);
    if (m_listener == platform::kInvalidSocket) {
        error = SocketErrorText(err);
        return false;
    }
    if (!platform::SetReuseAddress(m_listener, err) ||
        !platform::BindSocket(m_listener, ipNet, port, err) ||
        !platform::ListenSocket(m_listener, m_config.backlog, err) ||
        !platform::SetSocketCallback(m_listener,
                                     [this](uint32_t word) { OnListenerEvent(word); }) ||
        !platform::SelectSocket(m_listener, platform::kFdAccept, err)) {
        error = SocketErrorText(err);
        platform::CloseSocket(m_listener);
        m_listener = platform::kInvalidSocket;
        return false;
    }
    return true;
}

uint16_t CStreamServer::Port() const {
    uint32_t ip = 0;
    uint16_t port = 0;
    return platform::LocalAddress(m_listener, ip, port) ? port : 0;
}

void CStreamServer::OnListenerEvent(uint32_t eventWord) {
    if (!(platform::EventOf(eventWord) & platform::kFdAccept)) return;
    // The bound keeps a rush of new callers from holding the loop; a failed accept ends the batch
    // sooner.
    for (int i = 0; i < kAcceptBatch; ++i) {
        int err = 0;
        const platform::SocketHandle s = platform::AcceptSocket(m_listener, err);
        if (s == platform::kInvalidSocket) return;
        Admit(s);
    }
}

void CStreamServer::Admit(platform::SocketHandle socket) {
    Caller caller;
    uint16_t localPort = 0;
    if (!platform::PeerAddress(socket, caller.ip, caller.port) ||
        !platform::LocalAddress(socket, caller.localIp, localPort)) {
        platform::CloseSocket(socket);
        return;
    }
    const CConnectionLimits::Verdict verdict = m_limits.Admit(caller.ip);
    // A refused caller is closed before any greeting and without a Release, which pairs only with
    // an Admitted verdict.
    if (verdict != CConnectionLimits::Verdict::Admitted) {
        platform::CloseSocket(socket);
        if (m_refusal) m_refusal(caller, verdict);
        return;
    }
    auto c = std::make_unique<Connection>();
    c->socket = socket;
    c->caller = caller;
    // Room for exactly one request, so Read never takes in more than that.
    c->bytes.resize(m_config.requestSize);
    int err = 0;
    // A fresh socket's send buffer always takes the few bytes of a greeting.
    if ((!m_config.greeting.empty() &&
         platform::SendSocket(socket, m_config.greeting.data(), m_config.greeting.size(), err) !=
             static_cast<long>(m_config.greeting.size())) ||
        !platform::SetSocketCallback(socket,
                                     [this, socket](uint32_t word) { OnEvent(socket, word); }) ||
        !platform::SelectSocket(socket, platform::kFdRead | platform::kFdWrite | platform::kFdClose,
                                err)) {
        // The connection has no timer or table entry yet, so End's remaining steps are done here
        // by hand.
        platform::CloseSocket(socket);
        m_limits.Release(caller.ip);
        if (m_ended) m_ended(caller, Ending::Closed);
        return;
    }
    // The timer captures the handle and looks it up again, not a pointer to the Connection, which
    // may be gone. It runs from admission and progress does not renew it, so it covers sending the
    // answer too.
    c->deadline = m_loop.SetOneShot(m_config.deadlineMs, [this, socket] {
        auto it = m_connections.find(socket);
        if (it != m_connections.end()) End(*it->second, Ending::TimedOut);
    });
    m_connections.emplace(socket, std::move(c));
}

void CStreamServer::OnEvent(platform::SocketHandle socket, uint32_t eventWord) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) return;
    Connection& c = *it->second;
    const uint32_t event = platform::EventOf(eventWord);
    // While an answer is going out only write events matter; before that a write event alone does
    // nothing.
    if (c.answering) {
        if (event & platform::kFdWrite) Write(c);
        return;
    }
    // A close is read too: what came before the end of the stream still counts.
    if (event & (platform::kFdRead | platform::kFdClose)) Read(c);
}

bool CStreamServer::Read(Connection& c) {
    // Reads until the request is full or nothing more is waiting. With a requestSize of 16, a
    // caller that sends 10 bytes and later 6 leaves have at 10 after the first event, and the
    // handler runs in the second.
    while (c.have < c.bytes.size()) {
        int err = 0;
        const long n =
            platform::RecvSocket(c.socket, c.bytes.data() + c.have, c.bytes.size() - c.have, err);
        if (n < 0 && err == platform::wsa::kWouldBlock) return true;
        // Zero means the caller ended its stream with the request still incomplete, which is
        // treated like an error.
        if (n <= 0) {
            End(c, Ending::Closed);
            return false;
        }
        c.have += static_cast<size_t>(n);
    }
    // The request pointer is good only during this call, as the answer then takes the buffer's
    // place.
    std::vector<uint8_t> answer = m_handler(c.caller, c.bytes.data());
    if (answer.empty()) {
        End(c, Ending::Answered);
        return false;
    }
    c.bytes = std::move(answer);
    c.have = 0;
    c.answering = true;
    return Write(c);
}

bool CStreamServer::Write(Connection& c) {
    while (c.have < c.bytes.size()) {
        int err = 0;
        const long n =
            platform::SendSocket(c.socket, c.bytes.data() + c.have, c.bytes.size() - c.have, err);
        // A full send buffer leaves have where sending stopped, and the next write event resumes
        // from there.
        if (n < 0 && err == platform::wsa::kWouldBlock) return true;
        if (n <= 0) {
            End(c, Ending::Closed);
            return false;
        }
        c.have += static_cast<size_t>(n);
    }
    // The close drains what the caller sent behind its request, so the stream ends with the
    // answer and not with a reset that could throw it away.
    End(c, Ending::Answered);
    return false;
}

void CStreamServer::End(Connection& c, Ending ending) {
    // Copied out first, because the erase below destroys c while the caller is still needed for
    // m_ended.
    const Caller caller = c.caller;
    const platform::SocketHandle socket = c.socket;
    m_loop.KillTimer(c.deadline);
    platform::CloseSocket(socket);
    m_limits.Release(caller.ip);
    m_connections.erase(socket);
    // Comes last, when neither the table nor the limits hold this connection any more.
    if (m_ended) m_ended(caller, ending);
}
