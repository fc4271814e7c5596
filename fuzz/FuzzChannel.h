#pragma once
// What the channel targets share: the deliveries a joined channel makes, checked, and the far
// end of a channel connection (a plain socket) with its own half of the transform. Header only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "chat/ChannelFrames.h"
#include "chat/ChannelMemberConnection.h"
#include "fuzz/FuzzNet.h"
#include "net/StreamFilter.h"
#include "peernet/PeerFrame.h"
#include "peernet/ProtocolTables.h"
#include "platform/Socket.h"
#include "tests/support/NullServices.h"

// A socket of the product's own sends each write at once. The loop runs on a manual clock and
// never waits for the kernel, so a second small frame held back for the acknowledgement of the
// first (which comes in real time) would never arrive. The descriptor is found by its two
// addresses.
inline void SocketSendsAtOnce(platform::SocketHandle socket) {
    uint32_t localIp = 0, peerIp = 0;
    uint16_t localPort = 0, peerPort = 0;
    if (!platform::LocalAddress(socket, localIp, localPort) ||
        !platform::PeerAddress(socket, peerIp, peerPort))
        abort();
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t n = sizeof local, m = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &m) != 0)
            continue;
        if (local.sin_family != AF_INET || ntohs(local.sin_port) != localPort ||
            ntohs(peer.sin_port) != peerPort || local.sin_addr.s_addr != localIp ||
            peer.sin_addr.s_addr != peerIp)
            continue;
        SendsAtOnce(fd);
        return;
    }
    abort();
}

// A delivery's texts come from a hostile host: ids without blanks or control bytes and within
// their limit, shown texts without control bytes (but the colour marks the member puts in
// front), and always under the channel's current name.
class CheckedChannelDelivery : public NullMasterDelivery {
  public:
    const CChannelMemberConnection* member = nullptr;

    void OnChannelJoined(const ChannelRef& c, std::optional<std::string_view>) override {
        Channel(c.channel);
    }
    void OnChannelParted(const ChannelParted& p) override {
        if (p.channel) Channel(*p.channel);
    }
    void OnChannelUserEntry(const ChannelUser& u, const ChannelUserEntry&) override { User(u); }
    void OnChannelUserParted(const ChannelUser& u, const ChannelUserPart&) override { User(u); }
    void Deliver(const ChannelMessage& m) override {
        Channel(m.channel);
        Id(m.user);
        if (m.text.size() > chanframe::kChatText) abort();
        Shown(m.text);
    }
    void Deliver(const ChannelAction& m) override {
        Channel(m.channel);
        if (m.user.empty()) {
            // A host's notice or echo: the member's colour marks come first.
            Shown(m.text.substr(std::min<size_t>(m.text.size(), 6)));
            return;
        }
        Id(m.user);
        if (m.text.size() > chanframe::kChatText) abort();
        Shown(m.text);
    }
    void Deliver(const ChannelTopic& m) override {
        Channel(m.channel);
        Shown(m.topic);
    }
    void Deliver(const ChannelRename& m) override {
        Channel(m.channel);
        Shown(m.newName);
        if (m.newName.size() > 40 + 13) abort();
    }
    void Deliver(const ChannelLine& m) override {
        Channel(m.channel);
        // The message of the day keeps its line breaks.
        for (char c : m.text)
            if (static_cast<unsigned char>(c) < ' ' && c != '\r' && c != '\n') abort();
    }
    void Deliver(const ChannelRedirect& m) override {
        Channel(m.channel);
        Shown(m.newChannel);
    }

  private:
    void Channel(std::string_view channel) const {
        if (member && channel != member->Channel()) abort();
    }
    void User(const ChannelUser& u) const {
        Channel(u.channel);
        Id(u.user);
    }
    static void Id(std::string_view id) {
        if (id.size() > chanframe::kIdText) abort();
        for (char c : id)
            if (static_cast<unsigned char>(c) <= ' ') abort();
    }
    static void Shown(std::string_view text) {
        for (char c : text)
            if (static_cast<unsigned char>(c) < ' ') abort();
    }
};

// The far end of a keyed channel connection: what it sends is enciphered by its sending half,
// what it reads deciphered and cut into frames.
class ChannelFarEnd {
  public:
    ChannelFarEnd(int fd, const TransformTables& tables, const PeerSessionKeys& keys)
        : m_fd(fd), m_filter(tables) {
        m_filter.SetSendKey(keys.send);
        m_filter.SetReceiveKey(keys.receive);
    }

    void Send(const uint8_t* data, size_t n) {
        std::vector<uint8_t> bytes(data, data + n);
        m_filter.Encipher(bytes.data(), bytes.size());
        SendRaw(m_fd, bytes.data(), bytes.size());
    }
    // What waits, frame by frame; a stream the reader refuses aborts.
    template <class F>
    void Receive(F&& onFrame) {
        std::string got = ReadWaiting(m_fd);
        auto* at = reinterpret_cast<uint8_t*>(got.data());
        size_t left = got.size();
        m_filter.Decipher(at, left);
        while (left > 0) {
            size_t used = 0;
            const PeerFrameReader::Status s = m_reader.Feed(at, left, used);
            if (s == PeerFrameReader::Status::Error) abort();
            if (s == PeerFrameReader::Status::Frame)
                onFrame(m_reader.Type(), m_reader.Payload(), m_reader.Length());
            if (used == 0 && s != PeerFrameReader::Status::Frame) abort();
            at += used;
            left -= used;
        }
    }

  private:
    int m_fd;
    StreamFilter m_filter;
    PeerFrameReader m_reader;
};
