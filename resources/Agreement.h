#pragma once
#include <string_view>

namespace resources {
// The licence agreement as stored: a scrambled file image (check constant kCheckAgreement).
std::string_view StoredAgreement();
}  // namespace resources
