#pragma once
// The ports the client listens on from its start: "TCPPort" for incoming connections and
// "UDPPort" for the peer network's datagrams; 0 means none.
#include "core/Setting.h"

// A stored port outside the range of ports means none.
inline constexpr IntSetting kTcpPort{"TCPPort", 0, 0, 65535, 0};
inline constexpr IntSetting kUdpPort{"UDPPort", 0, 0, 65535, 0};
