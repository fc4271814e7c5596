#pragma once
// The connection test engine on a test loop with the replaceable clock: ticks are stepped by
// hand, sockets and lookups run for real unless a test replaces the resolver.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "settings/ConnectionTest.h"
#include "support/NetFixture.h"

namespace testsupport {

class ConnectionTestFixture : public NetFixture {
  public:
    // The clock is installed before the engine reads it.
    platform::ManualClock clock;
    std::unique_ptr<CConnectionTest> engine;
    std::optional<int> endStep;
    int endings = 0;
    std::vector<int> stagesSeen;

    // A fresh engine on the fixture's loop, watched.
    template <class Engine = CConnectionTest>
    Engine& Make(std::vector<std::string> hosts) {
        engine.reset();
        auto made = std::make_unique<Engine>(runner.Loop());
        Engine& e = *made;
        engine = std::move(made);
        engine->SetHosts(std::move(hosts));
        // No shuffling: the hosts are tried in the order given.
        engine->SetRandomSource([] { return uint8_t{0}; });
        endStep.reset();
        endings = 0;
        stagesSeen.clear();
        engine->SetOnStatus([this] {
            if (stagesSeen.empty() || stagesSeen.back() != engine->Stage())
                stagesSeen.push_back(engine->Stage());
        });
        engine->SetOnEnded([this](int step) {
            endStep = step;
            ++endings;
        });
        return e;
    }

    // What is ready now, and what that made ready.
    void Settle() {
        for (int i = 0; i < 4; ++i) runner.Loop().Dispatch();
    }
    // Moves the clock on and lets the ticks due run.
    void Advance(uint64_t ms) {
        clock.Advance(ms);
        Settle();
    }
    // Through the countdown to the first lookup.
    void PassCountdown() {
        for (int i = 0; i < CConnectionTest::kCountdownTicks; ++i)
            Advance(CConnectionTest::kTickMs);
    }
    int MaxStageSeen() const {
        int best = 0;
        for (int s : stagesSeen) best = std::max(best, s);
        return best;
    }
};

}  // namespace testsupport
