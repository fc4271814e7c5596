#include "resources/Agreement.h"

extern const unsigned char g_storedAgreement[];
extern const unsigned long g_storedAgreement_size;

namespace resources {
std::string_view StoredAgreement() {
    return {reinterpret_cast<const char*>(g_storedAgreement), g_storedAgreement_size};
}
}  // namespace resources
