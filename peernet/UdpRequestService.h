#pragma once
// The datagram exchanges a primary runs for its own user and its secondaries with users of other
// primaries: private messages, whois, browse, transfer negotiation, rename notices and channel
// listings. The requests of secondaries reach it checked and parsed; every outcome goes to the
// answer router of the engine's context. Without the service (tests) the engine holds none and
// such requests go nowhere.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "peernet/ProtocolTables.h"

class CPeerNetContext;

// One transfer-negotiation message to a user of another primary.
struct TransferNegotiation {
    enum Subtype : uint8_t {
        RequestDownload = 1,
        RequestPush = 2,
        RefuseUpload = 3,
        AcceptUpload = 4,
        ReportQueued = 5,
    };
    Subtype subtype = RequestDownload;
    std::string_view network;   // the other user's network text
    std::string_view peerUser;  // the other user's user id text
    std::string_view path;
    std::string_view ownUser;     // the user id text of the local user it is sent for
    uint16_t connectionType = 0;  // RequestDownload
    bool mayQueue = false;        // RequestDownload
    uint32_t ip = 0;              // RequestPush, AcceptUpload: where to connect (network order)
    uint16_t tcpPort = 0;         // RequestPush, AcceptUpload
    uint32_t position = 0;        // ReportQueued
    std::string_view reason;      // RefuseUpload
};

class IUdpRequestService {
  public:
    virtual ~IUdpRequestService() = default;
    // requesterId is the local user's id on this primary (the own suffix or a secondary's id).
    virtual void Whois(uint16_t requesterId, std::string_view network, std::string_view user) = 0;
    virtual void SendPrivateMessage(std::string_view fromUser, std::string_view network,
                                    std::string_view toUser, std::string_view text) = 0;
    // messageId: the 12 token bytes of the received message.
    virtual void AcknowledgeMessage(std::string_view network, std::string_view user,
                                    const uint8_t* messageId, std::string_view status) = 0;
    virtual void Browse(uint16_t requesterId, std::string_view network, std::string_view user) = 0;
    virtual void CancelBrowse(uint16_t requesterId, std::string_view network,
                              std::string_view user) = 0;
    virtual void SendTransferMessage(const TransferNegotiation& message) = 0;
    // The 'H' notice to one peer: previousUser is now currentUser.
    virtual void SendRenameNotice(uint32_t ip, uint16_t port, std::string_view peerUser,
                                  std::string_view previousUser, std::string_view currentUser) = 0;
    // The answer to a channel-listing query: one hosted channel, sent to the querier.
    virtual void SendChannelListing(uint32_t /*ipNet*/, uint16_t /*port*/, uint32_t /*queryId*/,
                                    uint32_t /*members*/, uint32_t /*limit*/, uint16_t /*hostPort*/,
                                    std::string_view /*name*/, std::string_view /*topic*/) {}
    // A datagram of the service's exchanges ('J', 'K', 'L', 'M', 'H'); true when taken.
    virtual bool OnDatagram(uint32_t /*ipNet*/, uint16_t /*port*/, const uint8_t* /*data*/,
                            size_t /*length*/) {
        return false;
    }
    virtual void Reset() = 0;
    virtual void Tick() = 0;
};

// The service itself. Every exchange is a record in one list per family and role; the requester
// resends on silence and gives up with a text, the answerer keeps just enough to answer repeats
// the same way. Every list has a cap: a full list refuses new work silently.
class CUdpRequestService : public IUdpRequestService {
  public:
    // Caps of the lists.
    static constexpr size_t kMaxOutgoingMessages = 65;
    static constexpr size_t kMaxIncomingMessages = 65;
    static constexpr size_t kMaxWhois = 129;
    static constexpr size_t kMaxBrowseQueries = 257;
    static constexpr size_t kMaxBrowseAnswers = 65;
    static constexpr size_t kMaxOutgoingTransfers = 1025;
    static constexpr size_t kMaxIncomingTransfers = 513;
    static constexpr size_t kMaxOutgoingRenames = 1025;
    static constexpr size_t kMaxReceivedRenames = 1025;

    static constexpr uint64_t kResendMs = 8000;
    static constexpr uint64_t kRenameResendMs = 10000;
    static constexpr uint64_t kPageResendMs = 10000;
    static constexpr uint64_t kBrowseStallMs = 40000;
    static constexpr uint64_t kMessageAnswerMs = 30000;
    static constexpr uint64_t kBrowseAnswerMs = 30000;
    static constexpr uint64_t kTransferAnswerMs = 28000;
    static constexpr uint64_t kRenameMemoryMs = 35000;
    static constexpr int kMaxResends = 2;
    static constexpr int kMaxRenameResends = 3;
    static constexpr int kMaxMessageRepeats = 5;
    static constexpr size_t kPageBatch = 10;
    static constexpr size_t kPagesAhead = 40;
    static constexpr size_t kMaxPagesPerAsk = 32;

    static constexpr int kPriority = 3;
    static constexpr int kRenamePriority = 2;

    explicit CUdpRequestService(CPeerNetContext& context);
    ~CUdpRequestService() override;

    void Whois(uint16_t requesterId, std::string_view network, std::string_view user) override;
    void SendPrivateMessage(std::string_view fromUser, std::string_view network,
                            std::string_view toUser, std::string_view text) override;
    void AcknowledgeMessage(std::string_view network, std::string_view user,
                            const uint8_t* messageId, std::string_view status) override;
    void Browse(uint16_t requesterId, std::string_view network, std::string_view user) override;
    void CancelBrowse(uint16_t requesterId, std::string_view network,
                      std::string_view user) override;
    void SendTransferMessage(const TransferNegotiation& message) override;
    void SendRenameNotice(uint32_t ip, uint16_t port, std::string_view peerUser,
                          std::string_view previousUser, std::string_view currentUser) override;
    void SendChannelListing(uint32_t ipNet, uint16_t port, uint32_t queryId, uint32_t members,
                            uint32_t limit, uint16_t hostPort, std::string_view name,
                            std::string_view topic) override;
    bool OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t length) override;
    void Reset() override;
    // Once a second: every family's resends, time-outs and ageing.
    void Tick() override;
    void TickMessages();
    void TickWhois();
    void TickBrowse();
    void TickTransfers();
    void TickRenames();

    struct Counts {
        size_t outgoingMessages, incomingMessages, whois, browseQueries, browseAnswers,
            outgoingTransfers, incomingTransfers, outgoingRenames, receivedRenames;
    };
    Counts GetCounts() const;

  private:
    using Token = std::array<uint8_t, kDatagramTokenSize>;
    // What every exchange keeps: the peer, the step, both tokens, the datagram it sends again.
    struct Exchange {
        uint32_t ip = 0;
        uint16_t port = 0;
        char step = 'A';
        Token mine{};    // T1 of a requester, T2 of an answerer
        Token theirs{};  // the other side's
        std::vector<uint8_t> datagram;
        uint64_t time = 0;
        int resends = 0;
    };
    struct OutgoingMessage;
    struct IncomingMessage;
    struct WhoisRequest;
    struct BrowseQuery;
    struct BrowseAnswer;
    struct TransferMessage;
    struct IncomingTransfer;
    struct RenameNotice;
    struct ReceivedRename;
    struct Lists;

    void Send(int priority, const Exchange& e);
    void SendBytes(int priority, uint32_t ip, uint16_t port, const std::vector<uint8_t>& bytes);

    void OnMessageDatagram(uint32_t ip, uint16_t port, const uint8_t* p, size_t n);
    void OnWhoisDatagram(uint32_t ip, uint16_t port, const uint8_t* p, size_t n);
    void OnBrowseDatagram(uint32_t ip, uint16_t port, const uint8_t* p, size_t n);
    void OnTransferDatagram(uint32_t ip, uint16_t port, const uint8_t* p, size_t n);
    void OnRenameDatagram(uint32_t ip, uint16_t port, const uint8_t* p, size_t n);

    void ActOnTransfer(uint32_t ip, uint16_t port, const uint8_t* p, size_t n, bool& understood);
    void RequestPages(BrowseQuery& q);
    void SendPageAsk(BrowseQuery& q, const std::vector<uint16_t>& pages);
    void TransferGaveUp(const TransferMessage& t);

    CPeerNetContext& m_ctx;
    std::unique_ptr<Lists> m_lists;
};
