#include <gtest/gtest.h>

#include "core/SettingsStore.h"
#include "net/NetText.h"
#include "support/NetFixture.h"
#include "support/ServicesFixture.h"

namespace {

using testsupport::Ip;

TEST(NetTextTest, PeerGivenTargetsOutsideTheUsableRangesAreBlocked) {
    CSettingsStore settings;
    ServicesFixture scope{{.settings = &settings}};
    struct Row {
        const char* ip;
        uint16_t port;
        bool blocked;
        bool blockedWithLoopbackAllowed;
    } rows[] = {
        {"10.1.2.3", 6699, false, false},
        {"1.0.0.0", 1, false, false},
        {"223.255.255.255", 65535, false, false},
        {"10.1.2.3", 0, true, true},
        {"0.0.0.0", 80, true, true},
        {"0.255.255.255", 80, true, true},
        {"127.0.0.1", 80, true, false},
        {"127.255.0.9", 80, true, false},
        {"127.0.0.1", 0, true, true},
        {"224.0.0.1", 80, true, true},
        {"239.255.255.255", 80, true, true},
        {"240.0.0.1", 80, false, false},
        {"255.255.255.255", 80, true, true},
        {"128.0.0.1", 80, false, false},
    };
    for (int allow : {0, 1}) {
        settings.SetInt("!AllowLoopbackTargets", allow);
        for (const Row& r : rows) {
            EXPECT_EQ(IsBlockedConnectTarget(Ip(r.ip), r.port),
                      allow ? r.blockedWithLoopbackAllowed : r.blocked)
                << r.ip << ":" << r.port << " allow " << allow;
        }
    }
}

}  // namespace
