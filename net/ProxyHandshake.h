#pragma once
// The exchange with a SOCKS4 or SOCKS5 proxy (with or without a user name and password) before
// the tunnel carries a connection's own bytes. It says what to send and, fed the proxy's reply
// bytes in whatever pieces they arrive, whether it needs more, is done (and how many of the bytes
// were the proxy's: the rest are the tunnel's) or failed, with the status text why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/SocksMessage.h"

// The proxy the user configured. Type 0 none, 1 SOCKS4, 2 SOCKS5, 3 SOCKS5 that also resolves
// the names of the targets.
struct ProxySettings {
    int type = 0;
    std::string address;  // "host:port", the port 1080 when left out
    std::string login;
    std::string password;
};

class ProxyHandshake {
  public:
    // Language slot of the status text when a request cannot be built or sent.
    static constexpr int kTextNegotiationError = 11060;
    // Language slot of the status text when the proxy closes between its replies.
    static constexpr int kTextProxyClosed = 11071;

    enum class Outcome { NeedMore, Done, Failed };
    struct Result {
        Outcome outcome = Outcome::NeedMore;
        std::vector<uint8_t> send;  // goes to the proxy now, before anything else
        size_t used = 0;            // bytes of the input that belonged to the proxy's replies
        int slot = 0;               // Failed: language slot of the status text
    };

    // The target goes by name (hostName, proxy type 3) or by address (network order); the port
    // in host order. A login is offered when one is configured.
    ProxyHandshake(const ProxySettings& proxy, uint32_t ipNet, uint16_t port,
                   std::string_view hostName);

    // The first request.
    Result Start();
    // The next bytes from the proxy. Once done or failed it takes no more.
    Result Feed(const uint8_t* data, size_t length);
    // The proxy closed the connection: a reply it left unfinished fails as a short reply of its
    // step, no reply begun as the proxy's close. Nothing follows.
    Result Closed();
    // Bytes the reply in progress still lacks at the least; reading no more than this leaves the
    // tunnel's first bytes unread. 0 once done or failed.
    size_t Missing() const;

  private:
    enum class Step { NotStarted, RequestSent, LoginSent, ConnectSent, Done, Failed };

    socks::ReplyCheck Check() const;
    // Language slot of the status text for a reply of the current step that came short.
    int ShortReplySlot() const;
    // The reply to the current step is complete: the next request goes into send.
    void Advance(bool sendLogin, std::vector<uint8_t>& send);
    void Fail(int slot);
    // The result once done or failed.
    Result Ended() const;

    bool m_socks4;
    bool m_offerLogin;
    std::string m_login;
    std::string m_password;
    uint32_t m_ip;
    uint16_t m_port;
    std::string m_hostName;  // empty: by address
    Step m_step = Step::NotStarted;
    int m_failSlot = 0;
    std::vector<uint8_t> m_reply;  // the current reply's bytes so far
};
