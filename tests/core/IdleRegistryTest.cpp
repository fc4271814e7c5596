#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/IdleRegistry.h"

namespace {

std::string g_log;

struct Client : CIdleClient {
    explicit Client(char name) : name(name) {}
    void OnIdle() override {
        g_log += name;
        auto run = action;  // the action may replace itself or destroy this client
        if (run) run();
    }
    char name;
    std::function<void()> action;
};

// Three registered clients and the order the walk visits them in (no order is promised, so the
// tests learn it from a first walk and speak of "first", "middle" and "last").
class IdleWalk : public ::testing::Test {
  protected:
    void SetUp() override { Build(); }
    void TearDown() override { Clear(); }
    void Build() {
        g_log.clear();
        for (char c : {'a', 'b', 'c'}) {
            owned.push_back(std::make_unique<Client>(c));
            RegisterIdleClient(owned.back().get(), true, false);
        }
        RunIdleClients();
        ASSERT_EQ(g_log.size(), 3u);
        for (char c : g_log) order.push_back(Find(c));
        g_log.clear();
    }
    Client* Find(char c) {
        for (auto& p : owned)
            if (p && p->name == c) return p.get();
        return nullptr;
    }
    std::string Names(std::initializer_list<int> positions) {
        std::string s;
        for (int i : positions) s += order[i]->name;
        return s;
    }
    void Clear() {
        for (auto& p : owned)
            if (p) RegisterIdleClient(p.get(), false, false);
        owned.clear();
        order.clear();
        g_log.clear();
    }
    // Destroys a client wherever it is called from.
    void Destroy(Client* c) {
        for (auto& p : owned)
            if (p.get() == c) p.reset();
    }
    std::vector<std::unique_ptr<Client>> owned;
    std::vector<Client*> order;  // first, middle, last
};

}  // namespace

TEST_F(IdleWalk, RemovalDuringTheWalk) {
    // The middle client removes one client in its call, by unregistering or destroying it.
    struct Case {
        const char* what;
        int target;  // 0 first (already called), 1 itself, 2 last (not yet called)
        bool destroy;
        const char* thisWalk;  // positions, as names of order
        const char* nextWalk;
    };
    const Case cases[] = {
        {"unregister self", 1, false, "012", "02"},     {"unregister next", 2, false, "01", "01"},
        {"unregister previous", 0, false, "012", "12"}, {"destroy self", 1, true, "012", "02"},
        {"destroy next", 2, true, "01", "01"},          {"destroy previous", 0, true, "012", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        Build();
        Client* middle = order[1];
        Client* target = order[c.target];
        middle->action = [&, target] {
            if (c.destroy)
                Destroy(target);
            else
                RegisterIdleClient(target, false, false);
            if (!c.destroy || target != middle) middle->action = nullptr;
        };
        auto expect = [&](const char* positions) {
            std::string s;
            for (const char* p = positions; *p; ++p) s += order[*p - '0']->name;
            return s;
        };
        std::string thisWalk = expect(c.thisWalk), nextWalk = expect(c.nextWalk);
        RunIdleClients();
        EXPECT_EQ(g_log, thisWalk);
        g_log.clear();
        RunIdleClients();
        EXPECT_EQ(g_log, nextWalk);
    }
}

TEST_F(IdleWalk, OnceClientIsCalledExactlyOnce) {
    RegisterIdleClient(order[1], true, true);  // already in: only the flag changes
    for (int i = 0; i < 3; ++i) RunIdleClients();
    EXPECT_EQ(g_log, Names({0, 1, 2, 0, 2, 0, 2}));
}

TEST_F(IdleWalk, ClientsRegisteredDuringAWalkDoNotProlongIt) {
    // A once-client that enters itself again each call is called once per walk, not endlessly.
    Client* first = order[0];
    RegisterIdleClient(first, true, true);
    first->action = [first] { RegisterIdleClient(first, true, true); };
    RunIdleClients();
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), first->name), 1);
    g_log.clear();
    RunIdleClients();
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), first->name), 1);
    // Registering twice does not call twice.
    RegisterIdleClient(order[2], true, false);
    RegisterIdleClient(order[2], true, false);
    g_log.clear();
    RunIdleClients();
    EXPECT_EQ(g_log.size(), 3u);
}

TEST_F(IdleWalk, NestedWalkThatRemovesTheOuterCursor) {
    // The first client runs a walk of its own (a modal loop would) in which the middle client,
    // the outer walk's next entry, destroys the last. Both walks must step past removed entries.
    Client* first = order[0];
    Client* middle = order[1];
    Client* last = order[2];
    first->action = [first] {
        first->action = nullptr;
        RunIdleClients();
    };
    middle->action = [&, middle, last] {
        middle->action = nullptr;
        Destroy(last);
        RegisterIdleClient(middle, false, false);
    };
    RunIdleClients();
    EXPECT_EQ(g_log, (std::string{first->name, first->name, middle->name}));
}
