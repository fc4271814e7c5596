#pragma once
// The datagram exchanges a primary runs for its own user and its secondaries with users of other
// primaries: private messages, whois, browse, transfer negotiation and rename notices. The
// requests of secondaries reach it checked and parsed; every outcome comes back through the
// engine's delivery operations. Until the service exists the engine holds none and such
// requests go nowhere.
#include <cstddef>
#include <cstdint>
#include <string_view>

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
    // A datagram for the service ('J', 'K', 'L', 'M', 'N', 'H' and the rest of its kinds); true
    // when taken.
    virtual bool OnDatagram(uint32_t /*ipNet*/, uint16_t /*port*/, const uint8_t* /*data*/,
                            size_t /*length*/) {
        return false;
    }
    virtual void Reset() = 0;
    virtual void Tick() = 0;
};
