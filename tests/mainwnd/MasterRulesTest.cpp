// The decisions of the main window that need no window: the close table, the finish action,
// the hotlist column, the title texts, the font source and the menu toggles.
#include <gtest/gtest.h>

#include "MainFakes.h"
#include "core/Globals.h"
#include "mainwnd/AppFrame.h"
#include "mainwnd/MasterRules.h"
#include "platform/Autostart.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"

using maintest::Log;

// Without a tray there is nowhere to hide, so the stored action is ignored and the box exits. With
// one, 100 and 102 hide, 101 exits, and values below 100, negative ones included, bring up the
// prompt.
TEST(MasterRulesTest, CloseBoxFollowsTheTrayAndTheStoredAction) {
    struct Case {
        bool tray;
        int32_t closeAction;
        CloseStep step;
    };
    const Case cases[] = {
        {false, 0, CloseStep::Exit},  {false, 100, CloseStep::Exit}, {true, 0, CloseStep::Ask},
        {true, 1, CloseStep::Ask},    {true, 99, CloseStep::Ask},    {true, 100, CloseStep::Hide},
        {true, 101, CloseStep::Exit}, {true, 102, CloseStep::Hide},  {true, -5, CloseStep::Ask},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tray) + " " + std::to_string(c.closeAction));
        EXPECT_EQ(CloseStepFor(c.tray, c.closeAction), c.step);
    }
    // The prompt's answer is 0 to hide or 1 to exit, plus 100 when it is to be remembered. The
    // step now is the same either way.
    EXPECT_EQ(CloseStepAfterPrompt(0), CloseStep::Hide);
    EXPECT_EQ(CloseStepAfterPrompt(100), CloseStep::Hide);
    EXPECT_EQ(CloseStepAfterPrompt(1), CloseStep::Exit);
    EXPECT_EQ(CloseStepAfterPrompt(101), CloseStep::Exit);
}

TEST(MasterRulesTest, FinishActionEntriesSwitchTheirModeOnAndOff) {
    FinishAction action = FinishAction::None;
    action = ToggledFinishAction(action, FinishAction::Exit);
    EXPECT_EQ(action, FinishAction::Exit);
    action = ToggledFinishAction(action, FinishAction::Exit);
    EXPECT_EQ(action, FinishAction::None) << "choosing it twice leaves none";
    // Starts from None again: Exit is switched on, and PowerOff then replaces it, since only one
    // finish action can be set at a time.
    action = ToggledFinishAction(ToggledFinishAction(action, FinishAction::Exit),
                                 FinishAction::PowerOff);
    EXPECT_EQ(action, FinishAction::PowerOff) << "the other entry switches to its mode";
}

TEST(MasterRulesTest, HotlistColumnIsClampedToTheClient) {
    // The column is at least 90 wide and leaves 100 of the client free: in 800, a wish for 750
    // becomes 700.
    EXPECT_EQ(ClampHotlistWidth(150, 800), 150);
    EXPECT_EQ(ClampHotlistWidth(20, 800), 90);
    EXPECT_EQ(ClampHotlistWidth(750, 800), 700);
    // Here the upper bound, 150 - 100 = 50, falls below the lower one, and the lower bound wins.
    EXPECT_EQ(ClampHotlistWidth(150, 150), 90) << "too narrow for both bounds";
}

TEST(MasterRulesTest, TitleAndTipShowTransferCountsAndRates) {
    struct Case {
        TransferCounts counts;
        const char* title;
        const char* tip;
    };
    // The tip is the transfer part alone, and the title puts the program name and "  -" before it.
    // Without transfers the tip falls back to the name, so it is not empty. The three blanks after
    // the download rate separate it from the uploads and stay when there are none.
    const Case cases[] = {
        {{}, "Tulgo v2.8 beta 3", "Tulgo v2.8 beta 3"},
        {{3, 12345, 0, 0}, "Tulgo v2.8 beta 3  -  3 DL @ 12,345 B/s   ", "  3 DL @ 12,345 B/s   "},
        {{0, 0, 2, 900}, "Tulgo v2.8 beta 3  -  2 UL @ 900 B/s", "  2 UL @ 900 B/s"},
        {{1, 1000, 4, 1234567},
         "Tulgo v2.8 beta 3  -  1 DL @ 1,000 B/s   4 UL @ 1,234,567 B/s",
         "  1 DL @ 1,000 B/s   4 UL @ 1,234,567 B/s"},
    };
    for (const Case& c : cases) {
        const TitleTexts texts = FormatTitleTexts(c.counts);
        EXPECT_EQ(texts.title, c.title);
        EXPECT_EQ(texts.tip, c.tip);
    }
    const TitleTexts wide = FormatTitleTexts({1000000, 2000000000, 3000000, 2000000000});
    // Written out in full this text needs at least 65 characters, so the tip is cut at 61.
    EXPECT_EQ(wide.tip.size(), 61u) << wide.tip;
}

TEST(MasterRulesTest, FontsComeFromTheirDescriptionUntilTheLanguageChanges) {
    // 120 digits is the length of a complete font record.
    const std::string whole(120, 'a');
    // The two numbers differ, yet the stored font stays, because the language names no font that
    // could replace it.
    EXPECT_EQ(ChooseFontSource("", 1, 2, whole), FontSource::Stored)
        << "a language without its own font";
    EXPECT_EQ(ChooseFontSource("Sans", 7, 7, whole), FontSource::Stored) << "language unchanged";
    EXPECT_EQ(ChooseFontSource("Sans", 6, 7, whole), FontSource::Language) << "language changed";
    // One digit short is no usable description, so the language's font is taken although the
    // language is unchanged.
    EXPECT_EQ(ChooseFontSource("Sans", 7, 7, std::string(119, 'a')), FontSource::Language);
    // With neither a usable description nor a language font, only the fallback remains.
    EXPECT_EQ(ChooseFontSource("", 7, 7, std::string(121, 'a')), FontSource::Fallback);
}

TEST(MasterRulesTest, MenuTogglesActOnTheTransfersAndTheAutostartEntry) {
    testsupport::TempDir dir;
    Log log;
    maintest::FakeTransferManager transfers(log);
    // Registers the transfer manager alone for this test; the toggles and the check marks both
    // reach it through services().
    ServicesFixture scope{{.transferManager = &transfers}};
    g_modulePath = "/opt/tulgo/tulgo";

    ApplyMenuToggle(MenuToggle::ExitWhenDone);
    EXPECT_TRUE(CurrentMenuChecks().exitWhenDone);
    // Choosing the second entry replaces the first, so the two check marks are not set together.
    ApplyMenuToggle(MenuToggle::ShutdownWhenDone);
    EXPECT_EQ(transfers.finishAction, FinishAction::PowerOff);
    EXPECT_FALSE(CurrentMenuChecks().exitWhenDone);
    EXPECT_TRUE(CurrentMenuChecks().shutdownWhenDone);

    EXPECT_FALSE(CurrentMenuChecks().autoStartup);
    ApplyMenuToggle(MenuToggle::AutoStartup);
    EXPECT_TRUE(CurrentMenuChecks().autoStartup);
    // The search text includes the line end, so it also proves that nothing follows "-m" in the
    // command.
    EXPECT_NE(testsupport::TempDir::ReadFile(platform::AutostartEntryPath("tulgo"))
                  .find("Exec=/opt/tulgo/tulgo -m\n"),
              std::string::npos);
    ApplyMenuToggle(MenuToggle::AutoStartup);
    EXPECT_FALSE(CurrentMenuChecks().autoStartup);

    // Reading the check marks has to cope with the missing manager as well, and then reports the
    // entry as off.
    scope->transferManager = nullptr;
    ApplyMenuToggle(MenuToggle::ExitWhenDone);  // no transfer manager: nothing to switch
    EXPECT_FALSE(CurrentMenuChecks().exitWhenDone);
    // The path is a global that later tests in the same process would otherwise inherit.
    g_modulePath.clear();
}
