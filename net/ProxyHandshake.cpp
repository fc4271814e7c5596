/*
 * Runs the SOCKS exchange as a step machine that does no I/O of its own: Start returns the first
 * request, and Feed gathers reply bytes in m_reply, asking Check after each piece whether the
 * reply is whole, refused or still short. A whole reply empties the buffer and Advance appends the
 * next request, so m_reply holds bytes of the current step alone. Closed and Missing judge by the
 * same step and buffer. Done and Failed stay until Start is called again.
 */
#include "net/ProxyHandshake.h"

#include <algorithm>

namespace {
// At least one byte, whatever the check says, so that every read moves on.
size_t Lacking(const socks::ReplyCheck& check, size_t have) {
    // A reply of 8 bytes with 3 held lacks 5. A result of 0 would keep Feed looping without taking
    // anything.
    return check.length > have ? check.length - have : 1;
}
}  // namespace

// The name is kept for type 3 alone; for type 2 Advance finds m_hostName empty and connects by
// address.
ProxyHandshake::ProxyHandshake(const ProxySettings& proxy, uint32_t ipNet, uint16_t port,
                               std::string_view hostName)
    : m_socks4(proxy.type == 1),
      m_offerLogin(!proxy.login.empty()),
      m_login(proxy.login),
      m_password(proxy.password),
      m_ip(ipNet),
      m_port(port),
      m_hostName(proxy.type == 3 ? hostName : std::string_view()) {}

ProxyHandshake::Result ProxyHandshake::Start() {
    Result r;
    m_reply.clear();
    m_step = Step::RequestSent;
    if (m_socks4) {
        r.send = socks::Socks4Request(m_ip, m_port, m_login);
        return r;
    }
    // A login or password too long for its length byte is refused, never cut.
    if (m_offerLogin &&
        (m_login.size() > socks::kMaxSocks5Field || m_password.size() > socks::kMaxSocks5Field)) {
        Fail(kTextNegotiationError);
        return Ended();
    }
    r.send = socks::Socks5Greeting(m_offerLogin);
    return r;
}

socks::ReplyCheck ProxyHandshake::Check() const {
    const uint8_t* data = m_reply.data();
    size_t have = m_reply.size();
    switch (m_step) {
        case Step::RequestSent:
            return m_socks4 ? socks::CheckSocks4Reply(data, have)
                            : socks::CheckSocks5MethodReply(data, have, m_offerLogin);
        case Step::LoginSent:
            return socks::CheckSocks5LoginReply(data, have);
        case Step::ConnectSent:
            return socks::CheckSocks5ConnectReply(data, have);
        default:
            return {};
    }
}

int ProxyHandshake::ShortReplySlot() const {
    switch (m_step) {
        case Step::RequestSent:
            return m_socks4 ? 11061 : 11065;
        case Step::LoginSent:
            return 11069;
        default:
            return 11043;
    }
}

ProxyHandshake::Result ProxyHandshake::Closed() {
    // An exchange that already ended keeps its outcome and slot, so a close after Done still
    // reports Done.
    if (m_step != Step::Done && m_step != Step::Failed)
        Fail(m_reply.empty() ? kTextProxyClosed : ShortReplySlot());
    return Ended();
}

size_t ProxyHandshake::Missing() const {
    if (m_step == Step::NotStarted || m_step == Step::Done || m_step == Step::Failed) return 0;
    socks::ReplyCheck check = Check();
    return check.kind == socks::ReplyCheck::kNeedMore ? Lacking(check, m_reply.size()) : 0;
}

ProxyHandshake::Result ProxyHandshake::Feed(const uint8_t* data, size_t length) {
    Result r;
    if (m_step == Step::NotStarted) return r;
    while (m_step != Step::Done && m_step != Step::Failed) {
        // Checked before the input is tested for its end, so a reply that ends exactly with the
        // input is acted on in this call.
        socks::ReplyCheck check = Check();
        if (check.kind == socks::ReplyCheck::kFailed) {
            Fail(check.slot);
        } else if (check.kind == socks::ReplyCheck::kDone) {
            // Emptied before the step changes, or the next Check would take these bytes for the
            // next step's reply.
            m_reply.clear();
            Advance(check.sendLogin, r.send);
        } else if (r.used == length) {
            return r;
        } else {
            // Taken just as far as the reply goes, in the check's steps: what follows a reply is
            // the next reply or the tunnel's.
            size_t take = std::min(Lacking(check, m_reply.size()), length - r.used);
            m_reply.insert(m_reply.end(), data + r.used, data + r.used + take);
            r.used += take;
        }
    }
    // Ended builds a fresh result, so the requests gathered and the bytes taken in this call are
    // carried over, on failure too.
    Result end = Ended();
    end.send = std::move(r.send);
    end.used = r.used;
    return end;
}

void ProxyHandshake::Advance(bool sendLogin, std::vector<uint8_t>& send) {
    std::vector<uint8_t> next;
    if (m_socks4 || m_step == Step::ConnectSent) {
        m_step = Step::Done;
        return;
    }
    if (m_step == Step::RequestSent && sendLogin) {
        next = socks::Socks5Login(m_login, m_password);
        m_step = Step::LoginSent;
    } else {
        // Reached after a method reply that asks for no login, or after an accepted login.
        next = m_hostName.empty() ? socks::Socks5ConnectByAddress(m_ip, m_port)
                                  : socks::Socks5ConnectByName(m_hostName, m_port);
        m_step = Step::ConnectSent;
    }
    // An empty message counts as a request that could not be built; Fail then replaces the step
    // just set.
    if (next.empty()) {
        Fail(kTextNegotiationError);
        return;
    }
    send.insert(send.end(), next.begin(), next.end());
}

void ProxyHandshake::Fail(int slot) {
    m_step = Step::Failed;
    m_failSlot = slot;
    m_reply.clear();
}

ProxyHandshake::Result ProxyHandshake::Ended() const {
    Result r;
    if (m_step == Step::Done) r.outcome = Outcome::Done;
    if (m_step == Step::Failed) {
        r.outcome = Outcome::Failed;
        r.slot = m_failSlot;
    }
    return r;
}
