#pragma once
// A table of at most a fixed number of entries, newest first: what a server keeps per address of
// the internet. Putting an entry makes it the newest; a full table drops its oldest. Keys are
// hashed with a seed drawn at start, so no sender can choose addresses that pile up in one bucket.
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

#include "platform/Random.h"

// The key of an address and port (network-order address, host-order port).
constexpr uint64_t AddressKey(uint32_t ipNet, uint16_t port = 0) {
    return uint64_t{ipNet} << 16 | port;
}

struct SeededKeyHash {
    uint64_t seed = 0;
    size_t operator()(uint64_t key) const {
        // The finaliser of splitmix64 over the seeded key.
        uint64_t x = key ^ seed;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return static_cast<size_t>(x ^ (x >> 31));
    }
};

template <class Value>
class CBoundedTable {
  public:
    using Entry = std::pair<uint64_t, Value>;
    using List = std::list<Entry>;

    explicit CBoundedTable(size_t capacity)
        : m_capacity(capacity ? capacity : 1),
          m_index(0, SeededKeyHash{uint64_t{platform::RandomU32()} << 32 | platform::RandomU32()}) {
        // The buckets of a full table from the start: a flood never makes the table rehash.
        m_index.reserve(m_capacity);
    }

    size_t Size() const { return m_entries.size(); }
    size_t Capacity() const { return m_capacity; }
    // Entries a full table has dropped to make room.
    uint64_t Dropped() const { return m_dropped; }

    Value* Find(uint64_t key) {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &it->second->second;
    }
    const Value* Find(uint64_t key) const {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &it->second->second;
    }
    // Find, and the entry found becomes the newest.
    Value* Use(uint64_t key) {
        auto it = m_index.find(key);
        if (it == m_index.end()) return nullptr;
        m_entries.splice(m_entries.begin(), m_entries, it->second);
        return &it->second->second;
    }
    // Sets the entry of key (a new one or the old one replaced); it becomes the newest.
    Value& Put(uint64_t key, Value value) {
        if (Value* old = Use(key)) {
            *old = std::move(value);
            return *old;
        }
        if (m_entries.size() >= m_capacity) {
            DropOldest();
            ++m_dropped;
        }
        m_entries.emplace_front(key, std::move(value));
        m_index.emplace(key, m_entries.begin());
        return m_entries.front().second;
    }
    void Erase(uint64_t key) {
        auto it = m_index.find(key);
        if (it == m_index.end()) return;
        m_entries.erase(it->second);
        m_index.erase(it);
    }
    const Entry* Oldest() const { return m_entries.empty() ? nullptr : &m_entries.back(); }
    void DropOldest() {
        if (m_entries.empty()) return;
        m_index.erase(m_entries.back().first);
        m_entries.pop_back();
    }
    // Drops from the oldest end while pred(value) holds; the number dropped.
    template <class Pred>
    size_t DropOldestWhile(Pred pred) {
        size_t n = 0;
        while (!m_entries.empty() && pred(m_entries.back().second)) {
            DropOldest();
            ++n;
        }
        return n;
    }
    void Clear() {
        m_entries.clear();
        m_index.clear();
    }

    // Newest first.
    typename List::const_iterator begin() const { return m_entries.begin(); }
    typename List::const_iterator end() const { return m_entries.end(); }

  private:
    size_t m_capacity;
    uint64_t m_dropped = 0;
    List m_entries;
    std::unordered_map<uint64_t, typename List::iterator, SeededKeyHash> m_index;
};
