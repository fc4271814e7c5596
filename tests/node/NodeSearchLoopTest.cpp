// Twelve primaries with four secondaries each, found through one cache host: the primaries'
// links close loops, so every search comes back round to the primary it started from. What the
// searcher gets is each file of every other user once: nothing twice, and never its own files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "node/BackboneNetwork.h"
#include "node/TransferFixture.h"
#include "support/TempDir.h"

namespace {

using node::CBackbone;
using node::CPeerNode;
using node::Fields;
using node::LogLinesWith;
using node::PollUntil;

constexpr int kPrimaries = 12;
constexpr int kSecondariesEach = 4;
const char* const kWords[] = {"quokka", "tenrec", "dugong"};

std::string Address(int group, int i) {
    return "127.0." + std::to_string(group) + "." + std::to_string(i + 1);
}

node::BackboneLayout Layout() {
    node::BackboneLayout layout;
    layout.cacheHost = Address(41, 200);
    for (int i = 0; i < kPrimaries; ++i) layout.primaries.push_back(Address(41, i));
    for (int i = 0; i < kPrimaries * kSecondariesEach; ++i)
        layout.secondaries.push_back(Address(42, i));
    return layout;
}

class NodeSearchLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        const node::BackboneLayout layout = Layout();
        net = std::make_unique<CBackbone>(dir, layout);
        ASSERT_TRUE(net->WaitFormed(180)) << net->Logs();
        // Every user shares one file for each word, named after the user's address.
        for (const auto* list : {&layout.primaries, &layout.secondaries}) {
            for (const std::string& ip : *list) {
                const std::string folder = dir.File("share-" + ip);
                std::filesystem::create_directories(folder);
                uint32_t seed = 0;
                for (const char* word : kWords)
                    node::WriteRandom(folder + "/" + word + " " + ip + ".avi", 0, 3000, ++seed);
                CPeerNode& n = net->Node(ip);
                ASSERT_EQ(n.Run("lib\tshare\t1\tShare\t" + folder).back(), "ok") << n.Log();
                ASSERT_EQ(n.Run("lib scan", 120).back(), "ok") << n.Log();
                nodes.push_back(&n);
            }
        }
        const std::string all = std::to_string(std::size(kWords) * nodes.size());
        ASSERT_TRUE(PollUntil(
            [&] {
                size_t files = 0;
                for (int i = 0; i < kPrimaries; ++i)
                    files +=
                        std::stoul("0" + net->Primary(static_cast<size_t>(i)).Status()["files"]);
                return std::to_string(files) == all;
            },
            60000))
            << net->Logs();
    }

    // The searcher's results of one search: how often each (user, path) came.
    std::map<std::string, int> Results(CPeerNode& searcher, int id) {
        std::map<std::string, int> seen;
        for (const std::string& line :
             LogLinesWith(searcher.Log(), "result\t" + std::to_string(id) + "\t")) {
            const std::vector<std::string> f = Fields(line);
            if (f.size() == 12) ++seen[f[3] + "\t" + f[11]];
        }
        return seen;
    }

    testsupport::TempDir dir;
    std::unique_ptr<CBackbone> net;
    std::vector<CPeerNode*> nodes;
};

TEST_F(NodeSearchLoop, EachFileComesOnceAndTheSearchersOwnNever) {
    // Searchers on three primaries and on a secondary: a secondary's search starts from its
    // primary and comes back round to it the same way.
    std::vector<CPeerNode*> searchers = {&net->Primary(0), &net->Primary(5), &net->Primary(11),
                                         &net->Secondary(7)};
    const size_t others = nodes.size() - 1;
    int id = 70;
    std::map<int, CPeerNode*> searches;
    for (CPeerNode* searcher : searchers) {
        for (const char* word : kWords) {
            ASSERT_EQ(searcher->Run("search find " + std::to_string(++id) + " 0 " + word).back(),
                      "ok");
            searches[id] = searcher;
        }
    }
    for (const auto& [search, searcher] : searches) {
        SCOPED_TRACE("search " + std::to_string(search) + " from " + searcher->Bind());
        ASSERT_TRUE(PollUntil([&] { return Results(*searcher, search).size() >= others; }, 30000))
            << Results(*searcher, search).size() << " of " << others << " users answered";
    }
    // Copies that took another way round would come within a few seconds.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (const auto& [search, searcher] : searches) {
        SCOPED_TRACE("search " + std::to_string(search) + " from " + searcher->Bind());
        const std::string own = searcher->Status()["user"];
        const std::map<std::string, int> results = Results(*searcher, search);
        EXPECT_EQ(results.size(), others);
        for (const auto& [result, count] : results) {
            EXPECT_EQ(count, 1) << result;
            EXPECT_NE(result.substr(0, result.find('\t')), own) << "its own file: " << result;
        }
    }
}

}  // namespace
