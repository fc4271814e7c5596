#pragma once
// The client's incoming connections listening on a free loopback port.
#include "net/IncomingConnections.h"
#include "support/Loopback.h"

namespace testsupport {

// Another program may take the chosen port before the listen: a taken one is tried again. The
// port listened on, or 0.
inline uint16_t ListenOnFreeLoopbackPort(CIncomingConnections& incoming) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        incoming.SetListenPort(FreeLoopbackPort());
        if (incoming.ListeningPort() != 0) return incoming.ListeningPort();
    }
    return 0;
}

}  // namespace testsupport
