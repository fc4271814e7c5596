#pragma once
// A primary's secondaries: up to its limit of them attach, each over one TCP connection
// (CSecondaryConnection). The registry accepts or turns them away, ticks them, answers the
// lookups other primaries make about them, and turns every answer addressed to one of them into
// a reply frame on its connection. Everything here runs on the user-interface thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Socket.h"

class CHostCache;
class CPeerSearchEngine;
class CSecondaryConnection;
class IUdpRequestService;

// What the registry and its connections ask of the engine.
class ISecondaryHost {
  public:
    virtual ~ISecondaryHost() = default;
    virtual bool IsRunningPrimary() const = 0;
    virtual int SecondariesLimit() const = 0;
    virtual uint16_t UserIdSuffix() const = 0;
    virtual uint32_t GetOwnIp() const = 0;
    virtual uint16_t GetOwnPort() const = 0;
    virtual CHostCache& HostCache() = 0;
    virtual CPeerSearchEngine& SearchEngine() = 0;
    // Fills the routed header of packet (body at offset 17) and sends it over the links; the
    // routed id.
    virtual uint32_t SendRouted(uint8_t* packet, size_t length) = 0;
    // Null while the service does not exist: those requests go nowhere.
    virtual IUdpRequestService* UdpRequests() = 0;
    // A secondary asked for the channel listing (request 9101).
    virtual void RefreshChannelListing() = 0;
};

class CSecondaryRegistry {
  public:
    static constexpr size_t kMaxSecondaries = 32;
    static constexpr size_t kRedirectRecords = 20;
    // Secondaries attached from one address: more from it are turned away, so one host cannot
    // take every place.
    static constexpr size_t kMaxPerAddress = 2;

    explicit CSecondaryRegistry(ISecondaryHost& host);
    ~CSecondaryRegistry();
    CSecondaryRegistry(const CSecondaryRegistry&) = delete;
    CSecondaryRegistry& operator=(const CSecondaryRegistry&) = delete;

    // A socket whose uplink request block was read: attached, or answered with the redirect
    // answer and closed.
    void Accept(platform::SocketHandle socket);
    void Tick();
    void Reset();
    // From the connection's destructor.
    void Remove(CSecondaryConnection* connection);

    size_t Count() const { return m_secondaries.size(); }
    CSecondaryConnection* At(size_t i) const { return m_secondaries[i]; }
    CSecondaryConnection* FindById(uint16_t id) const;
    CSecondaryConnection* FindByUserId(std::string_view userIdText) const;
    bool HasId(uint16_t id) const { return FindById(id) != nullptr; }
    size_t CountFrom(uint32_t ipNet) const;
    ISecondaryHost& Host() const { return m_host; }

    // Lookups (the search engine's result datagrams, the whois and browse families).
    size_t GetUserInfo(uint16_t id, uint8_t* out, size_t max) const;
    bool WhoisLookup(std::string_view userIdText, uint16_t& connectionType, uint32_t& onlineSeconds,
                     uint32_t& filesShared, std::string& text) const;
    bool BrowseLookup(std::string_view userIdText, uint16_t& id, uint32_t& fileCount,
                      std::string& text) const;

    // Deliveries: each queues its reply frame on the secondary addressed, by id or by user id
    // text; nothing when none matches.
    void DeliverRenameNotice(uint16_t id, std::string_view oldUser, std::string_view newUser,
                             uint32_t ip, uint16_t port);  // 925
    void DeliverWhoisReply(uint16_t id, std::string_view network, std::string_view user,
                           uint16_t connectionType, uint32_t onlineSeconds, uint16_t filesShared,
                           std::string_view availability);  // 5002
    void DeliverWhoisFailure(uint16_t id, std::string_view network, std::string_view user,
                             std::string_view reason);  // 5003
    void DeliverMessageResult(std::string_view senderUser, std::string_view network,
                              std::string_view recipient, std::string_view result);  // 5101
    void DeliverPrivateMessage(std::string_view recipientUser, const uint8_t* messageId,
                               std::string_view network, std::string_view sender,
                               std::string_view text);  // 5110
    // entry: the file record of a browse page (name text, hash, size, available, media block).
    void DeliverBrowsePage(uint16_t id, std::string_view network, std::string_view user,
                           const uint8_t* entry, size_t length);                          // 7100
    void DeliverBrowseEnd(uint16_t id, std::string_view network, std::string_view user);  // 7110
    void DeliverBrowseFailure(uint16_t id, std::string_view network, std::string_view user,
                              std::string_view reason);  // 7120
    void DeliverDownloadRefused(std::string_view downloader, std::string_view network,
                                std::string_view uploader, std::string_view path,
                                std::string_view reason);  // 8100
    void DeliverUploadCancelled(std::string_view uploader, std::string_view network,
                                std::string_view downloader, std::string_view path);  // 8110
    void DeliverUploadRequest(std::string_view uploader, std::string_view network,
                              std::string_view downloader, std::string_view path,
                              uint16_t connectionType, bool mayQueue);  // 8120
    void DeliverDownloadAccepted(std::string_view downloader, std::string_view network,
                                 std::string_view uploader, std::string_view path, uint32_t ip,
                                 uint16_t port);  // 8130
    void DeliverDownloadQueued(std::string_view downloader, std::string_view network,
                               std::string_view uploader, std::string_view path,
                               uint32_t position);  // 8140
    void DeliverPushRequest(std::string_view uploader, std::string_view network,
                            std::string_view downloader, std::string_view path, uint32_t ip,
                            uint16_t port);  // 8150
    // A result datagram ('N'): offered to each secondary until one owns its routed id.
    bool DeliverSearchResult(const uint8_t* datagram, size_t length, uint32_t ip, uint16_t port);
    // One channel-listing entry, offered to every secondary (each sends it when it asked).
    void DeliverChannelListEntry(uint32_t ip, uint16_t port, uint32_t members, uint32_t limit,
                                 std::string_view name, std::string_view topic);

  private:
    uint16_t DrawId() const;
    // The redirect answer, in the clear, then the socket is closed.
    void Redirect(platform::SocketHandle socket);
    // Builds a reply in the scratch buffer and queues it on the connection (none: nothing).
    template <class Fill>
    void Queue(CSecondaryConnection* to, uint16_t type, Fill&& fill);

    ISecondaryHost& m_host;
    std::vector<CSecondaryConnection*> m_secondaries;  // owned; in order of arrival
    std::vector<uint8_t> m_frame;                      // replies are assembled here
};
