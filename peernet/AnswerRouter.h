#pragma once
// Where an answer for a user of this primary goes: to the own user, or as its reply frame to the
// secondary it addresses, by the id its request carried or by the user id text. What the own
// user does with an answer (DeliverToOwnUser) is the same for a secondary, whose uplink hears
// these answers from its primary. The router also keeps the ids of the own user's incoming
// messages for their acknowledgements, and answers the whois and browse lookups other primaries
// make about a user of this one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/MasterDelivery.h"
#include "peernet/Messages.h"

class CPeerNetContext;

// The own user's side of each answer: the main window or the transfer manager hears it.
void DeliverToOwnUser(const peermsg::PeerRenamed& m);
void DeliverToOwnUser(const peermsg::WhoisReply& m);
void DeliverToOwnUser(const peermsg::WhoisFailure& m);
void DeliverToOwnUser(const peermsg::MessageResult& m);
// remember(messageId) gives the number the main window acknowledges the message by; it is
// asked only when there is a main window to hear the message.
template <class Remember>
void DeliverToOwnUser(const peermsg::IncomingMessage& m, Remember&& remember) {
    if (IMasterDelivery* main = services().masterDelivery)
        main->Deliver(ReceivedMessage{.network = m.network,
                                      .user = m.sender,
                                      .text = m.text,
                                      .messageId = remember(m.messageId.data())});
}
// Nothing when the entry does not parse.
void DeliverToOwnUser(const peermsg::BrowsePage& m);
void DeliverToOwnUser(const peermsg::BrowseEnd& m);
void DeliverToOwnUser(const peermsg::BrowseFailure& m);
void DeliverToOwnUser(const peermsg::DownloadRefused& m);
void DeliverToOwnUser(const peermsg::UploadCancelled& m);
void DeliverToOwnUser(const peermsg::UploadRequest& m);
void DeliverToOwnUser(const peermsg::DownloadAccepted& m);
void DeliverToOwnUser(const peermsg::DownloadQueued& m);
void DeliverToOwnUser(const peermsg::PushToDownloader& m);

class CAnswerRouter {
  public:
    explicit CAnswerRouter(CPeerNetContext& context) : m_ctx(context) {}
    CAnswerRouter(const CAnswerRouter&) = delete;
    CAnswerRouter& operator=(const CAnswerRouter&) = delete;

    // Answers addressed by the id of the user they are for.
    void Deliver(uint16_t id, const peermsg::PeerRenamed& m);
    void Deliver(uint16_t requester, const peermsg::WhoisReply& m);
    void Deliver(uint16_t requester, const peermsg::WhoisFailure& m);
    void Deliver(uint16_t requester, const peermsg::BrowsePage& m);
    void Deliver(uint16_t requester, const peermsg::BrowseEnd& m);
    void Deliver(uint16_t requester, const peermsg::BrowseFailure& m);
    // Answers addressed by the user id text of the user they are for.
    void Deliver(std::string_view sender, const peermsg::MessageResult& m);
    void Deliver(std::string_view recipient, const peermsg::IncomingMessage& m);
    void Deliver(std::string_view downloader, const peermsg::DownloadRefused& m);
    void Deliver(std::string_view uploader, const peermsg::UploadCancelled& m);
    void Deliver(std::string_view uploader, const peermsg::UploadRequest& m);
    void Deliver(std::string_view downloader, const peermsg::DownloadQueued& m);
    // These name their addressee themselves (the downloader, the uploader).
    void Deliver(const peermsg::DownloadAccepted& m);
    void Deliver(const peermsg::PushToDownloader& m);

    // Lookups other primaries make about a user of this one: the own user or a secondary.
    bool WhoisLookup(std::string_view userIdText, uint16_t& connectionType, uint32_t& onlineSeconds,
                     uint32_t& filesShared, std::string& text);
    bool BrowseLookup(std::string_view userIdText, uint16_t& id, uint32_t& fileCount,
                      std::string& text);

    // An incoming message's 12 id bytes, kept for its acknowledgement under the number returned
    // (the own user's messages in both modes); the last 32 are kept.
    uint32_t RememberMessageId(const uint8_t* messageId);
    // The bytes of a number RememberMessageId gave; null once they are gone.
    const uint8_t* FindMessageId(uint32_t handle) const;

  private:
    template <class Answer>
    void Route(uint16_t id, const Answer& m);
    template <class Answer>
    void Route(std::string_view userIdText, const Answer& m);
    bool IsOwnUser(std::string_view userIdText) const;

    struct ReceivedMessageId {
        uint32_t handle = 0;
        uint8_t bytes[peermsg::kMessageIdSize] = {};
    };

    CPeerNetContext& m_ctx;
    std::array<ReceivedMessageId, 32> m_messageIds{};
    uint32_t m_nextMessageHandle = 1;
};
