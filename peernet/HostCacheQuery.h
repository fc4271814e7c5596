#pragma once
// Turns one bootstrap entry into the cache host's address: the connection base's name
// resolution without the connect. What it learns goes to its host cache.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/AsyncConnection.h"

class CHostCache;

class CHostCacheQuery : public CAsyncConnection {
  public:
    explicit CHostCacheQuery(CHostCache& owner) : m_owner(owner) {}

    // "host:port1" of the bootstrap entry at entryIndex. Through a proxy that resolves names
    // (type 3) nothing is looked up here: the cache learns the entry's index instead.
    void Start(std::string_view hostAndPort, size_t entryIndex);
    // Gives up the running lookup without a word to the cache.
    void Abort();
    bool IsActive() const { return m_active; }

    // The base hands over the resolved address here, where it would connect.
    void Connect(uint32_t ipNet, uint16_t port) override;
    void OnClose() override;

  private:
    CHostCache& m_owner;
    bool m_active = false;
};
