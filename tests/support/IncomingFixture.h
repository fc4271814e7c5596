#pragma once
// Header-only helpers for tests of incoming connections (they link tulgo_net): the owner of the
// listening port with negotiators that record their close reasons, a transfer receiver and a
// peer network engine that record what they are handed.
#include <memory>
#include <string>
#include <vector>

#include "net/IncomingConnections.h"
#include "net/IncomingNegotiator.h"
#include "support/Loopback.h"
#include "support/NetFixture.h"

namespace testsupport {

class RecordingNegotiator : public CIncomingNegotiator {
  public:
    RecordingNegotiator(CIncomingConnections& owner, std::vector<std::string>& reasons)
        : CIncomingNegotiator(owner), m_reasons(reasons) {}
    void OnClose() override {
        m_reasons.push_back(StatusText());
        CIncomingNegotiator::OnClose();
    }

  private:
    std::vector<std::string>& m_reasons;
};

// Keeps the status text of every negotiator at its close.
class RecordingIncoming : public CIncomingConnections {
  public:
    std::vector<std::string> closeReasons;

  protected:
    CIncomingNegotiator* NewNegotiator() override {
        return new RecordingNegotiator(*this, closeReasons);
    }
};

// Takes every offered socket into a connection of its own.
class RecordingTransfers : public ITransferReceiver {
  public:
    struct Offer {
        bool get;
        TransferRequest request;
    };
    std::vector<Offer> offers;
    std::vector<std::unique_ptr<RecordingConnection>> taken;

    void OfferGetConnection(platform::SocketHandle s, const TransferRequest& r) override {
        Take(true, s, r);
    }
    void OfferSendConnection(platform::SocketHandle s, const TransferRequest& r) override {
        Take(false, s, r);
    }

  private:
    void Take(bool get, platform::SocketHandle s, const TransferRequest& r) {
        offers.push_back(Offer{get, r});
        taken.push_back(std::make_unique<RecordingConnection>());
        taken.back()->Adopt(s);
    }
};

// Blocks are valid for the kind in their first byte.
class FakePeerEngine : public IIncomingPeer {
  public:
    bool primary = true;
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<RecordingConnection>> taken;

    bool IsPrimary() const override { return primary; }
    bool CheckHandshakeBlock(int kind, const uint8_t* block) const override {
        return block[0] == kind;
    }
    void AcceptLink(platform::SocketHandle s) override { Take("link", s); }
    void AcceptConnection(platform::SocketHandle s, int kind) override {
        Take("secondary " + std::to_string(kind), s);
    }
    void AcceptMember(platform::SocketHandle s) override { Take("member", s); }

  private:
    void Take(const std::string& what, platform::SocketHandle s) {
        calls.push_back(what);
        taken.push_back(std::make_unique<RecordingConnection>());
        taken.back()->Adopt(s);
    }
};

}  // namespace testsupport
