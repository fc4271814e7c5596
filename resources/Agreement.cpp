/*
 * Hands out the embedded agreement bytes as a view, still scrambled, and separately puts button
 * names into agreement text. The naming works on plain text, so the stored bytes have to be
 * unscrambled before they reach it.
 */
#include "resources/Agreement.h"

extern const unsigned char g_storedAgreement[];
extern const unsigned long g_storedAgreement_size;

namespace resources {
std::string_view StoredAgreement() {
    return {reinterpret_cast<const char*>(g_storedAgreement), g_storedAgreement_size};
}

std::string AgreementNaming(std::string_view text, std::string_view accept,
                            std::string_view decline) {
    constexpr std::string_view kAccept = "{accept}";
    constexpr std::string_view kDecline = "{decline}";
    std::string out;
    while (!text.empty()) {
        // Only the input is scanned, not the output: an accept name that itself reads "{decline}"
        // stays as it is.
        if (text.starts_with(kAccept)) {
            out += accept;
            text.remove_prefix(kAccept.size());
        } else if (text.starts_with(kDecline)) {
            out += decline;
            text.remove_prefix(kDecline.size());
        } else {
            out += text.front();
            text.remove_prefix(1);
        }
    }
    return out;
}
}  // namespace resources
