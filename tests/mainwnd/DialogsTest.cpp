// The close prompt, the exit prompt, the licence agreement, the program fonts and the power-off
// report, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "mainwnd/RecordingPrompts.h"
#include "mainwnd/windows/CloseActionDlg.h"
#include "mainwnd/windows/ExitPromptDlg.h"
#include "mainwnd/windows/FontDescription.h"
#include "mainwnd/windows/FrameUi.h"
#include "mainwnd/windows/LicenceDlg.h"
#include "mainwnd/windows/ModalRunner.h"
#include "mainwnd/windows/PowerOff.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "resources/Agreement.h"
#include "support/ClickedNames.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "ui/ListViewIds.h"
#include "ui/windows/ListIcons.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtCanvas.h"

namespace {

// The members are declared in dependency order: the services registration at the end holds the
// addresses of the settings and the language table, so it must be built after them and destroyed
// before them.
class DialogsTest : public ::testing::Test {
  protected:
    // The language table is filled with its defaults before a dialog is built, because the tests
    // compare captions such as "Exit?" that a dialog sets up when it is constructed.
    void SetUp() override {
        g_programDir = m_dir.Path() + "/";
        language.LoadDefaults();
    }
    // The modal runner outlives a single test. An empty function clears it, so a lambda installed
    // by one test is not called by the next.
    void TearDown() override { mainwnd::SetModalRunner({}); }

    testsupport::TempDir m_dir;
    CSettingsStore settings;
    CLanguageTable language;
    ServicesFixture m_services{{.settings = &settings, .language = &language}};
};

// The stored answer is 1 for exit and 0 for hide, with 100 added when the user asked not to be
// asked again. Exit with the box ticked gives 101, and hide with it clear gives 0.
TEST_F(DialogsTest, ClosePromptPreselectsTheStoredActionAndStoresTheAnswer) {
    struct Case {
        int32_t stored;
        bool exitPreselected;
        bool chooseExit;
        bool dontAsk;
        int32_t result;
    };
    const Case cases[] = {
        {0, false, false, true, 100},
        {0, false, true, true, 101},
        {1, true, true, false, 1},
        {1, true, false, false, 0},
    };
    for (const Case& c : cases) {
        // The stored value has to be in place before the dialog exists, since the preselected
        // button is checked straight after construction.
        settings.SetInt("CloseAction", c.stored);
        CCloseActionDlg prompt;
        EXPECT_EQ(prompt.windowTitle(), "Tulgo");
        EXPECT_EQ(prompt.ExitButton()->isChecked(), c.exitPreselected);
        EXPECT_EQ(prompt.HideButton()->isChecked(), !c.exitPreselected);
        // The box starts ticked whatever was stored, so the cases that want it clear must untick
        // it themselves.
        EXPECT_TRUE(prompt.DontAskBox()->isChecked());
        (c.chooseExit ? prompt.ExitButton() : prompt.HideButton())->setChecked(true);
        prompt.DontAskBox()->setChecked(c.dontAsk);
        prompt.OkButton()->click();
        EXPECT_EQ(prompt.result(), QDialog::Accepted);
        // The default of -1 is none of the expected results, so a value that was not stored cannot
        // pass for an answer.
        EXPECT_EQ(settings.GetInt("CloseAction", -1), c.result);
    }
    // Closed without OK: nothing is stored.
    settings.SetInt("CloseAction", 1);
    CCloseActionDlg prompt;
    // The hint points at the menus that really hold Exit here: the window manager owns the
    // caption's icon.
    bool hintShown = false;
    // The label is found by its text, not by an object name. The flag makes the test fail if no
    // label matches, where the loop alone would pass without checking anything.
    for (QLabel* label : prompt.findChildren<QLabel*>()) {
        if (!label->text().contains("exit the program completely")) continue;
        hintShown = true;
        EXPECT_TRUE(label->text().contains("right clicking the button bar"))
            << label->text().toStdString();
        EXPECT_FALSE(label->text().contains("upper left corner"));
    }
    EXPECT_TRUE(hintShown);
    // Hide differs from the stored 1, so storing on reject would show up as 0 or 100.
    prompt.HideButton()->setChecked(true);
    prompt.reject();
    EXPECT_EQ(settings.GetInt("CloseAction", -1), 1);
}

TEST_F(DialogsTest, ExitPromptReportsTheChoiceAndItsTexts) {
    CExitPromptDlg prompt;
    EXPECT_EQ(prompt.windowTitle(), "Exit?");
    EXPECT_EQ(prompt.ExitNowButton()->text(), "Exit Now");
    EXPECT_TRUE(prompt.ExitAfterButton()->isChecked());
    prompt.PowerOffAfterButton()->setChecked(true);
    EXPECT_FALSE(prompt.ExitAfterButton()->isChecked()) << "the three choices exclude each other";
    prompt.OkButton()->click();
    EXPECT_EQ(prompt.ChoiceMade(), CExitPromptDlg::kPowerOffAfterTransfers);

    CExitPromptDlg cancelled;
    cancelled.ExitNowButton()->setChecked(true);
    cancelled.CancelButton()->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

// Time comes from a manual clock, so the two seconds pass without waiting. The loop is registered
// as the main loop before the prompt is made, because the prompt's timer is then looked up in it.
TEST_F(DialogsTest, TheExitPromptComesBackToTheFrontEveryTwoSecondsWhileItLives) {
    platform::ManualClock clock;
    platform::EventLoop loop;
    platform::SetMainLoop(&loop);
    QWidget other;
    platform::EventLoop::TimerId timer = 0;
    {
        // The inner block destroys the prompt while the loop is still alive, so the timer id saved
        // here can be checked afterwards.
        CExitPromptDlg prompt;
        timer = prompt.FrontTimer();
        ASSERT_TRUE(loop.HasTimer(timer));
        prompt.showMinimized();
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

        // One millisecond short of the period must do nothing. The single millisecond added below
        // then completes it, which pins the period exactly.
        clock.Advance(CExitPromptDlg::kFrontTimerMs - 1);
        loop.Dispatch();
        EXPECT_TRUE(prompt.isMinimized()) << "not before two seconds";
        clock.Advance(1);
        loop.Dispatch();
        EXPECT_FALSE(prompt.isMinimized());
        EXPECT_TRUE(QTest::qWaitForWindowActive(&prompt)) << "in front of the other window";

        // Put behind again, it comes back on the next period.
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        clock.Advance(CExitPromptDlg::kFrontTimerMs);
        loop.Dispatch();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&prompt));
    }
    EXPECT_FALSE(loop.HasTimer(timer)) << "the prompt's end stops it";
    // With another period elapsed, a timer that was still registered would fire here into a
    // destroyed dialog.
    clock.Advance(CExitPromptDlg::kFrontTimerMs);
    loop.Dispatch();
    // The main loop pointer refers to a local object, so it is cleared before that object goes
    // away.
    platform::SetMainLoop(nullptr);
}

TEST_F(DialogsTest, TheStoredAgreementIsReadBackAndOnlyAcceptingEndsWithOk) {
    CLicenceDlg dialog;
    ASSERT_TRUE(dialog.LoadAgreement(resources::StoredAgreement()));
    // A reverse search limited to position 0 can match at the very start and nowhere else, so this
    // is a "starts with" test.
    EXPECT_EQ(dialog.AgreementText().rfind("TULGO END USER LICENSE AGREEMENT", 0), 0u);
    EXPECT_TRUE(dialog.TextEdit()->isReadOnly());
    EXPECT_EQ(dialog.TextEdit()->toPlainText().toStdString(), dialog.AgreementText());
    EXPECT_EQ(dialog.windowTitle(), "Tulgo License Agreement");
    // The buttons the text tells the reader to click are the dialog's own.
    EXPECT_EQ(testsupport::ClickedNames(dialog.AgreementText()),
              (std::vector<std::string>{dialog.AcceptButton()->text().toStdString(),
                                        dialog.DeclineButton()->text().toStdString()}));
    // The reader starts in the text, and Enter there accepts nothing.
    dialog.show();
    // Focus is settled when the window becomes active and its events have run, so both happen
    // before the focus widget is read.
    QApplication::setActiveWindow(&dialog);
    QApplication::processEvents();
    EXPECT_EQ(dialog.focusWidget(), dialog.TextEdit());
    EXPECT_FALSE(dialog.AcceptButton()->isDefault());
    // Qt has separate codes for the main Return key and the keypad's Enter, and a default button
    // would react to either.
    QTest::keyClick(dialog.TextEdit(), Qt::Key_Return);
    QTest::keyClick(dialog.TextEdit(), Qt::Key_Enter);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    dialog.hide();

    // A damaged or cut stored text ends the dialog without OK.
    std::string damaged(resources::StoredAgreement());
    // Flipping one bit keeps the length unchanged, so the damage shows in the content alone. The
    // cut text below covers the wrong length.
    damaged[12] ^= 0x01;
    CLicenceDlg bad;
    EXPECT_FALSE(bad.LoadAgreement(damaged));
    EXPECT_FALSE(bad.LoadAgreement(resources::StoredAgreement().substr(0, 15)));

    for (bool accept : {true, false}) {
        // The runner stands in for the modal loop: it receives the dialog that RunLicenceAgreement
        // made, clicks a button and returns the result, so nothing blocks waiting for a user.
        mainwnd::SetModalRunner([accept](QDialog& d) {
            auto* licence = qobject_cast<CLicenceDlg*>(&d);
            EXPECT_NE(licence, nullptr);
            (accept ? licence->AcceptButton() : licence->DeclineButton())->click();
            return d.result();
        });
        EXPECT_EQ(RunLicenceAgreement(nullptr), accept);
    }
    mainwnd::SetModalRunner([](QDialog& d) {
        d.reject();  // the close box or Escape
        return d.result();
    });
    EXPECT_FALSE(RunLicenceAgreement(nullptr));
}

TEST_F(DialogsTest, FontDescriptionsRoundTripAndBrokenOnesFallBack) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setBold(true);
    font.setItalic(true);
    // The font goes to a record, to its text key, back to a record and then to a font, so a
    // property lost at any of these steps shows up below.
    const std::optional<FontRecord> record = FontRecordFromKey(FontRecordKey(RecordOfFont(font)));
    ASSERT_TRUE(record);
    const QFont back = FontOfRecord(*record);
    EXPECT_EQ(back.family(), font.family());
    EXPECT_EQ(back.pixelSize(), 13);
    EXPECT_TRUE(back.bold());
    EXPECT_TRUE(back.italic());
    const std::string description = FontRecordKey(*record);

    const QFont fallback(QStringLiteral("Fallback Face"));
    settings.SetString("NormalFont", description);
    // The stored checksum ties the font to the language it was chosen under. While it equals the
    // current language's, the stored description is used.
    settings.SetInt("NormalFontSetLangChecksum", static_cast<int32_t>(language.Checksum()));
    EXPECT_EQ(MakeProgramFont(kNormalFontSettings, 90, 91, fallback).pixelSize(), 13);
    // Dropping the first character breaks the description while the checksum still matches, so the
    // fallback can come from the description alone.
    settings.SetString("NormalFont", description.substr(1));
    EXPECT_EQ(MakeProgramFont(kNormalFontSettings, 90, 91, fallback).family(), "Fallback Face");

    // A language with a font of its own wins once the language changed.
    const std::string file = m_dir.Path() + "/language.txt";
    // A line is a five-digit string id followed by its text: id 90 becomes "Lang Face" and id 91
    // becomes "11". These are the ids passed to MakeProgramFont for the face and the point size.
    testsupport::TempDir::WriteFile(file, "00090Lang Face\n0009111\n");
    ASSERT_TRUE(language.LoadFile(file));
    // The description is valid again, but the stored checksum is still that of the default
    // language, so the loaded language's font wins.
    settings.SetString("NormalFont", description);
    const QFont chosen = MakeProgramFont(kNormalFontSettings, 90, 91, fallback);
    EXPECT_EQ(chosen.family(), "Lang Face");
    EXPECT_EQ(chosen.pointSize(), 11);
}

TEST_F(DialogsTest, TheClientRegistersTheIconsOfTheListsAtStartUp) {
    const std::span<const uint32_t> ids = ui::ListIconIds();
    for (uint32_t drawn : {kIconMarked, kIconUnmarked}) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), drawn), ids.end()) << drawn;
    }
    // Empty icons replace whatever is registered under these ids, so the pictures drawn below must
    // come from the CFrameUi built next.
    for (uint32_t id : ids) ui::SetProgramIcon(id, QIcon());
    CFrameUi frameUi;

    // Drawn through the canvas the rows paint on: each one shows, and the two marks differ.
    std::vector<QImage> pictures;
    for (uint32_t id : ids) {
        SCOPED_TRACE(id);
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is compared and copied.
            QPainter painter(&image);
            ui::QtCanvas canvas(painter, QApplication::font());
            EXPECT_TRUE(canvas.DrawIcon(id, 0, 0, 16, 16));
        }
        QImage blank(16, 16, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        EXPECT_NE(image, blank) << "something is drawn";
        pictures.push_back(image);
    }
    // The assertion stops the test before the two indexed reads if the number of icons is
    // different.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_NE(pictures[0], pictures[1]);
}

using maintest::RecordingPrompts;

TEST_F(DialogsTest, APowerOffThatIsRefusedIsReportedAfterTheExit) {
    RecordingPrompts prompts;
    m_services->prompts = &prompts;
    int asked = 0;
    // A string is the reason for a refusal; no value means the power-off was accepted.
    std::optional<std::string> answer = "Interactive authentication required.";
    // The lambda captures by reference, so changing the answer later in the test changes what the
    // next call returns.
    mainwnd::SetPowerOffFunction([&] {
        ++asked;
        return answer;
    });
    CFrameUi frameUi;

    frameUi.Quit();  // an ordinary exit asks nothing
    EXPECT_EQ(asked, 0);

    mainwnd::RequestPowerOffAfterExit();
    frameUi.Quit();
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find("Interactive authentication required."), std::string::npos);
    // The request is used up even though the power-off was refused, so it does not linger into a
    // later exit.
    EXPECT_FALSE(mainwnd::PowerOffRequested());

    answer = std::nullopt;
    mainwnd::RequestPowerOffAfterExit();
    frameUi.Quit();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(prompts.messages.size(), 1u) << "an accepted power-off reports nothing";

    // Both registrations refer to locals of this test and are cleared before those go out of
    // scope.
    mainwnd::SetPowerOffFunction({});
    m_services->prompts = nullptr;
}

}  // namespace
