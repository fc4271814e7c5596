// The OpenNap session: the payload splitter's byte vectors, the login, and the dispatch of
// every message the server sends into the main window, the transfers and the user lists.
#include <gtest/gtest.h>

#include "opennap/OpenNapFixture.h"

using namespace naptest;

namespace {

TEST(OpenNapSessionLogin, LogsInOverLoopback) {
    NapFixture f;
    ASSERT_TRUE(f.LogIn());
    ASSERT_TRUE(f.WaitFor(2));
    EXPECT_EQ(f.Peer().Payloads(2)[0].substr(0, 14), "tester secret ");
}

}  // namespace
