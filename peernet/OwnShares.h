#pragma once
// The own shared files as the library reports them while the engine runs: counted in both
// modes, and entered into the index of a primary (a secondary's uplink announces them itself).
#include <cstdint>
#include <string>

#include "core/LibrarySubscriber.h"

class CPeerNetContext;

class COwnShares : public CLibrarySubscriber {
  public:
    explicit COwnShares(CPeerNetContext& context);

    // From a start: counts from nothing and subscribes with an initial pass.
    void Follow();
    // At a stop: unsubscribes; nothing is counted.
    void Leave();
    uint32_t FileCount() const { return m_files; }
    uint64_t Bytes() const { return m_bytes; }

    void OnItemChanged(IObject* item, uint32_t previousState, const std::string* oldName) override;

  private:
    CPeerNetContext& m_ctx;
    uint32_t m_files = 0;
    uint64_t m_bytes = 0;
};
