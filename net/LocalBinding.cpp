/*
 * Reads the bind address setting on each bind, and takes missing or unparsable text as 0, the
 * address that binds to any interface.
 */
#include "net/LocalBinding.h"

#include "core/SettingsStore.h"
#include "net/NetText.h"

namespace {
constexpr StringSetting kBindAddress{"!BindAddress", ""};
}  // namespace

uint32_t LocalBindAddress() {
    const char* text = ReadSetting(kBindAddress);
    uint32_t ipNet = 0;
    if (!text || !ParseDottedIPv4(text, ipNet)) return 0;
    return ipNet;
}

bool BindLocal(platform::SocketHandle socket, uint16_t port, int& error) {
    return platform::BindSocket(socket, LocalBindAddress(), port, error);
}
