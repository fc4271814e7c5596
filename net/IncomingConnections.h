#pragma once
// The one owner of the listening TCP port and of the callers still negotiating. Every caller is
// greeted with "1"; its first bytes then say what it wants: "GET" (a file request for an upload),
// "SEND" (a pushed connection for a download) or a 16-byte peer-network handshake block. The
// negotiator hands the bare socket to its owner: the transfer manager or the peer network
// engine, registered here at start-up.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Services.h"
#include "net/ConnectionTestTap.h"
#include "net/TransferRequest.h"
#include "platform/Socket.h"

class CIncomingListener;
class CIncomingNegotiator;

// The transfer manager's side: the receiver owns the socket from the call on, whether one of its
// transfers takes it or it closes it.
class ITransferReceiver {
  public:
    virtual ~ITransferReceiver() = default;
    // The caller sent "GET": offered to the uploads.
    virtual void OfferGetConnection(platform::SocketHandle socket,
                                    const TransferRequest& request) = 0;
    // The caller sent "SEND": offered to the download sources.
    virtual void OfferSendConnection(platform::SocketHandle socket,
                                     const TransferRequest& request) = 0;
};

// The peer network engine's side, set by the engine when it first runs. Every Accept operation
// takes the socket over (it builds its connection around it or closes it).
class IIncomingPeer {
  public:
    static constexpr int kLinkBlock = 0x50;
    static constexpr int kSecondaryBlock = 0x52;
    static constexpr int kMemberBlock = 0x57;
    static constexpr size_t kBlockSize = 16;

    virtual ~IIncomingPeer() = default;
    virtual bool IsPrimary() const = 0;
    // True when the block is a valid handshake block of that kind.
    virtual bool CheckHandshakeBlock(int kind, const uint8_t* block) const = 0;
    // A primary link (to the link manager).
    virtual void AcceptLink(platform::SocketHandle socket) = 0;
    // A secondary asking to attach (kind 0); refused unless the engine runs as a primary.
    virtual void AcceptConnection(platform::SocketHandle socket, int kind) = 0;
    // A member of the hosted channel (to the channel manager).
    virtual void AcceptMember(platform::SocketHandle socket) = 0;
};

// What a negotiator needs of whoever accepted its caller: where the bare socket goes, and to
// be let go of when it ends.
class INegotiatorOwner {
  public:
    virtual ~INegotiatorOwner() = default;
    virtual ITransferReceiver* TransferReceiver() const = 0;
    virtual IIncomingPeer* PeerEngine() const = 0;
    // The negotiator is going away.
    virtual void Remove(CIncomingNegotiator* negotiator) = 0;
};

class CIncomingConnections : public INegotiatorOwner, public IConnectionTestTap {
  public:
    // Above this many waiting callers the oldest is dropped; no more than kMaxPending wait.
    static constexpr size_t kDropOldestAbove = 1000;
    static constexpr size_t kMaxPending = 1024;
    static constexpr int kTextNoListen = 1300;
    static constexpr int kTextPassiveMode = 1301;
    static constexpr int kTextKeepsListening = 1303;

    CIncomingConnections();
    // Deletes the listener and every waiting negotiator.
    ~CIncomingConnections() override;
    CIncomingConnections(const CIncomingConnections&) = delete;
    CIncomingConnections& operator=(const CIncomingConnections&) = delete;

    // Opens, moves or closes (port 0) the listening port. A new port is opened before the old
    // one closes: one that cannot be opened leaves the listener as it was and shows the user a
    // notice naming the port and the system's reason; false then. The networks hear of every
    // change of the port.
    bool SetListenPort(uint16_t port);
    // The listener has a caller waiting. The caller a connection test waits for is reported to
    // it and let go: it is no peer.
    void Accept();
    // Once a second: closes callers that have not said what they want within 30 seconds.
    void CheckTimeouts();
    // Takes a negotiator out of the waiting list, keeping the order of the others.
    void Remove(CIncomingNegotiator* negotiator) override;

    // 0 when the client does not listen.
    uint16_t ListeningPort() const { return m_listeningPort; }
    const std::vector<CIncomingNegotiator*>& Pending() const { return m_pending; }
    CIncomingListener* Listener() const { return m_listener.get(); }

    bool HoldsTestPort(uint16_t port) const override {
        return port != 0 && m_listeningPort == port;
    }
    void ReportNextFrom(uint32_t ipNet, std::function<void()> report) override {
        m_testWait.Arm(ipNet, std::move(report));
    }

    void SetPeerEngine(IIncomingPeer* engine) { m_peerEngine = engine; }
    IIncomingPeer* PeerEngine() const override { return m_peerEngine; }
    void SetTransferReceiver(ITransferReceiver* receiver) { m_transfers = receiver; }
    ITransferReceiver* TransferReceiver() const override { return m_transfers; }

  protected:
    // The object that takes the next caller.
    virtual CIncomingNegotiator* NewNegotiator();

  private:
    // Every network hears of a port that changed.
    void SetListeningPort(uint16_t port);

    IIncomingPeer* m_peerEngine = nullptr;
    ITransferReceiver* m_transfers = nullptr;
    std::vector<CIncomingNegotiator*> m_pending;  // oldest first
    uint16_t m_listeningPort = 0;
    std::unique_ptr<CIncomingListener> m_listener;
    CTestTapWait m_testWait;
};
