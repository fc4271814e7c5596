// The setup wizard's steps walked as the user walks them, on both paths and back again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/WizardSteps.h"

namespace {

// One move of the user and the step it must lead to ("next", "back", "retry" and "proxy" on the
// outgoing-failed page, "giveup" and "retest" on a port-failed page, "manual" for "Cancel Test /
// Manually Configure", "ended N" for a test that ends with step N).
struct Move {
    std::string action;
    int step;
    // The proxy page's radio the move selects: 1 "use a proxy", 0 "no proxy", -1 none.
    int useProxy = -1;
};

struct Walk {
    const char* name;
    int start;
    std::vector<Move> moves;
};

// Runs one move from a step; false when the step offers no such move.
bool Apply(int& step, const std::string& action, int& useProxy) {
    const WizardStep* row = FindWizardStep(step);
    if (!row) return false;
    std::optional<WizardMove> move;
    if (action == "next" && row->next) move = WizardMove{*row->next, std::nullopt};
    if (action == "back" && row->back) move = WizardMove{*row->back, std::nullopt};
    if (action == "retry" && row->page == WizardPage::OutgoingFailed)
        move = OutgoingFailedNext(OutgoingFailedChoice::Retry);
    if (action == "proxy" && row->page == WizardPage::OutgoingFailed)
        move = OutgoingFailedNext(OutgoingFailedChoice::UseProxy);
    const bool portFailed =
        row->page == WizardPage::TcpFailed || row->page == WizardPage::UdpFailed;
    if (action == "giveup" && portFailed) move = PortFailedNext(true);
    if (action == "retest" && portFailed) move = PortFailedNext(false);
    const bool manualButton = row->page == WizardPage::ConnectionTest || portFailed;
    if (action == "manual" && manualButton) move = ManualConfigure();
    if (action.rfind("ended ", 0) == 0 && row->page == WizardPage::ConnectionTest)
        move = WizardMove{std::stoi(action.substr(6)), std::nullopt};
    if (!move || !FindWizardStep(move->step)) return false;
    step = move->step;
    useProxy = move->useProxy ? (*move->useProxy ? 1 : 0) : -1;
    return true;
}

TEST(WizardSteps, TheUserWalksBothPathsAndBack) {
    const std::vector<Walk> walks = {
        {"automatic path, every stage passed",
         0,
         {{"next", 1},
          {"next", 2},
          {"next", 3},
          {"next", 6},
          {"next", 50},
          {"ended 100", 100},
          {"next", 110}}},
        {"manual path from the test page",
         50,
         {{"manual", 1080, 0}, {"next", 1085}, {"next", 1090}, {"next", 1100}, {"next", 1110}}},
        {"the manual path back to the welcome page",
         1110,
         {{"back", 1100},
          {"back", 1090},
          {"back", 1085},
          {"back", 1080},
          {"back", 50},
          {"back", 6},
          {"back", 3},
          {"back", 2},
          {"back", 1},
          {"back", 0}}},
        {"the automatic path back", 110, {{"back", 100}, {"back", 50}}},
        {"outgoing failed: retry, then a proxy",
         50,
         {{"ended 55", 55}, {"retry", 50}, {"ended 55", 55}, {"proxy", 1080, 1}, {"back", 50}}},
        {"TCP failed: retest, then give up",
         50,
         {{"ended 60", 60}, {"retest", 50}, {"ended 60", 60}, {"giveup", 100}, {"next", 110}}},
        {"UDP failed: back, manual, give up",
         50,
         {{"ended 65", 65},
          {"back", 50},
          {"ended 65", 65},
          {"manual", 1080, 0},
          {"back", 50},
          {"ended 65", 65},
          {"giveup", 100}}},
        {"no test server: straight to the manual path", 50, {{"ended 1080", 1080}}},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.name);
        int step = walk.start;
        for (const Move& move : walk.moves) {
            int useProxy = -1;
            ASSERT_TRUE(Apply(step, move.action, useProxy)) << move.action << " from step " << step;
            EXPECT_EQ(step, move.step) << move.action;
            EXPECT_EQ(useProxy, move.useProxy) << move.action;
        }
    }
}

TEST(WizardSteps, PagesWithoutAPlainNextOfferNone) {
    // Moves that must not exist: the welcome page's Back, the test page's Next, the choice pages'
    // plain Next (they lead on by the choice), the finished pages' Next (it is Finish).
    const std::vector<std::pair<int, std::string>> refused = {
        {0, "back"},   {50, "next"},   {55, "next"}, {60, "next"}, {65, "next"},
        {110, "next"}, {1110, "next"}, {6, "retry"}, {3, "manual"}};
    for (const auto& [step, action] : refused) {
        int at = step;
        int useProxy = -1;
        EXPECT_FALSE(Apply(at, action, useProxy)) << action << " from " << step;
    }
    // The outgoing-failed page without a choice stays.
    EXPECT_FALSE(OutgoingFailedNext(OutgoingFailedChoice::None));
    // Only the steps of the wizard exist; the manual ones are those of 1000 and more.
    for (int step : {4, 5, 7, 49, 51, 101, 999, 1000, 1081, 1111})
        EXPECT_FALSE(FindWizardStep(step));
    for (int step : {1080, 1085, 1090, 1100, 1110}) EXPECT_TRUE(wizard::IsManual(step));
    for (int step : {0, 50, 55, 60, 65, 100, 110}) EXPECT_FALSE(wizard::IsManual(step));
}

}  // namespace
