#pragma once
#include <string>
#include <string_view>

namespace resources {
// The licence agreement as stored: a scrambled file image (check constant kCheckAgreement).
std::string_view StoredAgreement();
// The agreement's text with its "{accept}" and "{decline}" replaced by the names of the buttons
// that show it: the setup program shows the same text under buttons of its own.
std::string AgreementNaming(std::string_view text, std::string_view accept,
                            std::string_view decline);
}  // namespace resources
