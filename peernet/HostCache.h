#pragma once
// The memory of other nodes: one record per IPv4 address, a recent list of the hosts worth
// trying, the bootstrap list of cache hosts and the histories that refuse floods.
#include <cstddef>
#include <cstdint>

#include "peernet/HostRecord.h"

class IHostCacheOwner {
  public:
    virtual ~IHostCacheOwner() = default;
    virtual bool IsPrimary() const = 0;
    virtual void SendDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                              size_t n) = 0;
    // The link manager's "a link object is busy with a cache host" (false until links exist).
    virtual bool LinkBusyWithCacheHost() const = 0;
    // Sends a routed 'B' announcement over the links (nothing until links exist).
    virtual void SendHostAnnouncement(const uint8_t* records, size_t n) = 0;
};

struct Host;

class CHostCache {
  public:
    explicit CHostCache(IHostCacheOwner& owner);
    ~CHostCache();
    CHostCache(const CHostCache&) = delete;
    CHostCache& operator=(const CHostCache&) = delete;

    Host* Find(uint32_t ipNet, bool lookupOnly);
    void AddToRecent(Host* host);
    void RemoveFromRecent(Host* host);
    size_t ExportRecords(uint8_t* out, size_t max, int flag);
    void ImportRecords(const uint8_t* records, size_t n);
    Host* PickRecent();
    void Tick();
    bool OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* p, size_t n);
    void BuildBootstrapList();
    const char* GetBootstrapEntry(size_t index);
    void QueryStep();
    void OnCacheHostResolved(uint32_t ipNet, uint16_t port);
    bool AdmitRoutedRequest(Host* host, uint32_t id, uint32_t classValue);
    bool AdmitAnswer(Host* host, uint16_t port, uint32_t queryId, int totalLimit, int perPortLimit);
    void SetReportModulus(uint32_t modulus);
    // The one writer of every record from a peer; null when the record is refused.
    Host* EnterRecord(const HostRecord& r, bool cacheHost = false);

  private:
    [[maybe_unused]] IHostCacheOwner& m_owner;
};
