#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ItemInterfaces.h"

class CMembershipPart;

// PROP_NAME (1) kept as the name of the object's own link, so that the container finds the
// object by it. The link's IChildName is asked for once per link and kept (a link lives
// exactly as long as the membership, so the pointer carries no count).
class CLinkNamePart {
  public:
    // E_FAIL without a link or while the link has no name.
    ItemResult GetText(CMembershipPart& member, uint32_t id, std::string* out);
    // Names the link; the previous name (empty when there was none) is handed back.
    ItemResult StoreText(CMembershipPart& member, uint32_t id, std::string_view text,
                         std::string* previous);

  private:
    IChildName* Name(CMembershipPart& member);

    IChildLink* m_link = nullptr;  // the link m_name belongs to
    IChildName* m_name = nullptr;
};
