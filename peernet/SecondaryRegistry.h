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

#include "core/ByteWriter.h"
#include "peernet/Messages.h"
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
    // A routed packet that may still wait to leave is not wanted any more.
    virtual void WithdrawRouted(uint32_t /*routedId*/) {}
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

    // Replies: each queues its frame on the secondary addressed, by id or by user id text;
    // nothing when none matches.
    template <class Reply>
    void Deliver(uint16_t id, const Reply& reply) {
        Queue(FindById(id), reply);
    }
    template <class Reply>
    void Deliver(std::string_view userIdText, const Reply& reply) {
        Queue(FindByUserId(userIdText), reply);
    }
    // A result datagram ('N'): offered to each secondary until one has a search of its routed
    // id (whose search id the reply then carries).
    bool DeliverSearchResult(const peermsg::SearchResultReply& result);
    // One channel-listing entry, offered to every secondary (each sends it when it asked).
    void DeliverChannelListEntry(const peermsg::ListedChannel& channel);

  private:
    uint16_t DrawId() const;
    // The redirect answer, in the clear, then the socket is closed.
    void Redirect(platform::SocketHandle socket);
    // Builds a reply in the scratch buffer and queues it on the connection (none: nothing).
    template <class Reply>
    void Queue(CSecondaryConnection* to, const Reply& reply) {
        if (!to) return;
        m_frame.clear();
        ByteWriter w(m_frame);
        reply.Encode(w);
        QueueFrame(to, Reply::kType);
    }
    void QueueFrame(CSecondaryConnection* to, uint16_t type);

    ISecondaryHost& m_host;
    std::vector<CSecondaryConnection*> m_secondaries;  // owned; in order of arrival
    std::vector<uint8_t> m_frame;                      // replies are assembled here
};
