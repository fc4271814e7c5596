/*
 * Drives the dialog that asks for a replacement when the incoming files folder is missing, from
 * its texts up to the start-up code that opens it. The buttons are clicked in code, and a fake
 * chooser and message recorder stand in for windows a user would have to answer. DialogFixture
 * installs these fakes in the shared services before a dialog is built. Where the dialog runs
 * modally, the reaction has to be queued first, because the asking call does not return until a
 * button closes it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/windows/FrameUi.h"
#include "mainwnd/windows/WindowMakers.h"
#include "platform/Paths.h"
#include "support/RecordingMessages.h"
#include "support/ServicesFixture.h"
#include "transfers/windows/FolderMissingDlg.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"

namespace {

// Answers the folder chooser with a given folder and records how it was asked.
class FolderPrompts : public ui::IPrompts {
  public:
    ui::PromptAnswer Message(QWidget*, const std::string&, const std::string&, ui::PromptIcon,
                             ui::PromptButtons) override {
        return ui::PromptAnswer::Ok;
    }
    std::optional<std::string> OpenFileName(QWidget*, const std::string&, const std::string&,
                                            const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> SaveFileName(QWidget*, const std::string&, const std::string&,
                                            const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> FolderName(QWidget*, const std::string& title,
                                          const std::string& folder) override {
        // Recorded before the answer goes back, so a cancelled request counts as well: one
        // cancelled and one answered click leave two entries.
        asked.push_back(title + "|" + folder);
        return answer;
    }
    std::optional<uint32_t> ChooseColor(QWidget*, uint32_t) override { return std::nullopt; }
    std::optional<QFont> ChooseFont(QWidget*, const QFont&) override { return std::nullopt; }

    // Empty stands for a cancelled chooser, which is also the state a new fixture starts in.
    std::optional<std::string> answer;
    std::vector<std::string> asked;
};

// The services hold plain pointers to the other members, so scope is declared last: it is built
// after them and destroyed before them.
struct DialogFixture {
    DialogFixture() {
        language.LoadDefaults();
        scope->prompts = &prompts;
    }
    // Runs while the dialog that Ask opens is up.
    void WhenOpen(std::function<void(CFolderMissingDlg&)> act) {
        // The zero timer fires once an event loop runs, which here is the modal dialog's own. The
        // lambda copies act because WhenOpen has returned by then.
        QTimer::singleShot(0, [act] {
            auto* dialog = qobject_cast<CFolderMissingDlg*>(QApplication::activeModalWidget());
            // A failed assertion leaves only this lambda, before act could dereference a null
            // dialog.
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
        });
    }

    CSettingsStore settings;
    CLanguageTable language;
    FolderPrompts prompts;
    ServicesFixture scope{{.settings = &settings, .language = &language}};
};

TEST(FolderMissingDlg, ShowsTheMissingFolderAndItsTexts) {
    DialogFixture f;
    CFolderMissingDlg dialog(nullptr, "/home/u/Music");
    EXPECT_EQ(dialog.windowTitle(), "Tulgo");
    EXPECT_EQ(dialog.Folder(), "/home/u/Music");
    EXPECT_EQ(dialog.BrowseButton()->text(), "Browse");
    EXPECT_EQ(dialog.HelpButton()->text(), "Help");
    EXPECT_EQ(dialog.ContinueButton()->text(), "Continue");
    EXPECT_EQ(dialog.ExitButton()->text(), "Exit");
    bool found = false;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        found |= label->text().startsWith("Tulgo could not locate your incoming files folder.");
    EXPECT_TRUE(found);
}

TEST(FolderMissingDlg, BrowsePutsTheChosenFolderInAndCancellingKeepsTheText) {
    DialogFixture f;
    CFolderMissingDlg dialog(nullptr, "/old");
    f.prompts.answer = std::nullopt;
    dialog.BrowseButton()->click();
    EXPECT_EQ(dialog.Folder(), "/old");
    // The bytes c3 bc are one UTF-8 letter, so this also checks that a non-ASCII path survives the
    // trip through the edit field.
    f.prompts.answer = "/srv/m\xc3\xbcsic";
    dialog.BrowseButton()->click();
    EXPECT_EQ(dialog.Folder(), "/srv/m\xc3\xbcsic");
    ASSERT_EQ(f.prompts.asked.size(), 2u);
    // The folder is missing: the chooser opens in the home folder.
    EXPECT_EQ(f.prompts.asked[0], "Choose a folder for incoming files:|" + platform::HomeDir());
}

TEST(FolderMissingDlg, HelpWithoutAWebSiteAddressSaysWhy) {
    DialogFixture f;
    testsupport::RecordingMessages messages;
    f.scope->messagePrompts = &messages;
    f.settings.SetString("WebSiteHost", "");
    CFolderMissingDlg dialog(nullptr, "/gone");
    dialog.HelpButton()->click();
    // The adjacent literals join into one string, so the comparison also demands that exactly one
    // message was shown.
    EXPECT_EQ(messages.shown, std::vector<std::string>{
                                  "Tulgo: The help page could not be opened.\r\n\r\nThe web "
                                  "site's address is not set: the setting \"WebSiteHost\" names "
                                  "no host."});
    // messages is declared after f and is destroyed first, so the services must drop their pointer
    // to it here.
    f.scope->messagePrompts = nullptr;
}

TEST(FolderMissingDlg, ContinueAnswersTheFolderTextAndExitAnswersNothing) {
    DialogFixture f;
    f.WhenOpen([](CFolderMissingDlg& d) {
        d.FolderEdit()->setText("/typed/folder");
        d.ContinueButton()->click();
    });
    EXPECT_EQ(CFolderMissingDlg::Ask(nullptr, "/gone"),
              std::optional<std::string>("/typed/folder"));

    f.WhenOpen([](CFolderMissingDlg& d) {
        d.FolderEdit()->setText("/typed/folder");
        d.ExitButton()->click();
    });
    // The field was edited before Exit, so an empty answer shows that the typed text is discarded.
    EXPECT_EQ(CFolderMissingDlg::Ask(nullptr, "/gone"), std::nullopt);
}

TEST(FolderMissingDlg, TheStartUpAsksThroughTheRegisteredDialog) {
    DialogFixture f;
    // The maker table outlives a single test, so the slot is emptied first to get the NoDialog
    // answer whatever ran earlier.
    WindowMakers().folderMissing = nullptr;
    CFrameUi frameUi;
    EXPECT_EQ(frameUi.RunFolderMissingDialog("/gone").kind, FolderChoice::Kind::NoDialog);

    CFolderMissingDlg::Register();
    f.WhenOpen([](CFolderMissingDlg& d) {
        EXPECT_EQ(d.Folder(), "/gone");
        d.FolderEdit()->setText("/chosen");
        d.ContinueButton()->click();
    });
    // This is the frameUi that answered NoDialog above, so the maker has to be looked up at the
    // call and not when frameUi is built.
    const FolderChoice choice = frameUi.RunFolderMissingDialog("/gone");
    EXPECT_EQ(choice.kind, FolderChoice::Kind::Continue);
    EXPECT_EQ(choice.path, "/chosen");

    f.WhenOpen([](CFolderMissingDlg& d) { d.ExitButton()->click(); });
    EXPECT_EQ(frameUi.RunFolderMissingDialog("/gone").kind, FolderChoice::Kind::Exit);
    // Leaves the shared slot empty again, so that later tests do not inherit the registration.
    WindowMakers().folderMissing = nullptr;
}

}  // namespace
