#include "installer/windows/Payloads.h"

namespace installer {

// Scans in table order; the first exact, case-sensitive match wins. The pointer refers into the
// caller's table.
const Payload* FindPayload(std::span<const Payload> payloads, std::string_view name) {
    for (const Payload& payload : payloads) {
        if (name == payload.name) return &payload;
    }
    return nullptr;
}

}  // namespace installer
