/*
 * Checks how the resume dialog turns a list of candidate files and the user's clicks into one
 * choice: a listed file, a browsed file, a new file or none. The fixture puts a language table and
 * scripted prompts into the shared services, then builds questions whose candidates are already
 * sorted. The tests press the dialog's buttons directly and read its result and choice afterwards.
 * An OK that cannot be carried out must leave the dialog open with its choice still at Cancelled.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <optional>
#include <string>
#include <vector>

#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "support/ServicesFixture.h"
#include "transfers/windows/ResumeDlg.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"

namespace {

// Records messages and browse requests; the browse answers with the scripted file.
class ScriptedPrompts : public ui::IPrompts {
  public:
    ui::PromptAnswer Message(QWidget*, const std::string&, const std::string& text, ui::PromptIcon,
                             ui::PromptButtons) override {
        // Only the text is kept; the title is dropped, so these tests say nothing about it.
        messages.push_back(text);
        return ui::PromptAnswer::Ok;
    }
    std::optional<std::string> OpenFileName(QWidget*, const std::string& title,
                                            const std::string& folder,
                                            const std::string&) override {
        browses.push_back(title + "|" + folder);
        return browsed;
    }
    std::optional<std::string> SaveFileName(QWidget*, const std::string&, const std::string&,
                                            const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> FolderName(QWidget*, const std::string&,
                                          const std::string&) override {
        return std::nullopt;
    }
    std::optional<uint32_t> ChooseColor(QWidget*, uint32_t) override { return std::nullopt; }
    std::optional<QFont> ChooseFont(QWidget*, const QFont&) override { return std::nullopt; }

    std::vector<std::string> messages;
    std::vector<std::string> browses;
    // Empty makes the browse look cancelled; a test sets a path to have the next browse succeed.
    std::optional<std::string> browsed;
};

class ResumeDlgTest : public testing::Test {
  protected:
    ResumeDlgTest() {
        language.LoadDefaults();
        scope->language = &language;
        scope->prompts = &prompts;
    }

    // The hash and the remaining numbers are fixed, so equal arguments give the same path and a
    // test can rebuild the path it expects in a choice.
    static std::string Incomplete(const std::string& plain, uint64_t size) {
        ContentHash hash{};
        hash.SetWord(0, 0x55);
        return MakeIncompleteName("/in/" + plain, hash, size, 0, 128, 44100, 200);
    }

    // Takes the candidates by value because it sorts them; a test may pass them in any order and
    // must expect the sorted one.
    ResumeQuestion Question(std::vector<ResumeCandidate> candidates) {
        ResumeQuestion q;
        q.fileName = Incomplete("New Song.mp3", 9000);
        q.fromText = "from ann on Tulgo 0100007f1f04";
        q.incomingFolder = "/in/";
        q.candidates = std::move(candidates);
        SortResumeCandidates(q.candidates);
        return q;
    }

    static std::vector<std::string> Lines(const CResumeDlg& dlg) {
        std::vector<std::string> lines;
        for (int i = 0; i < dlg.List()->count(); ++i)
            lines.push_back(ui::ToBytes(dlg.List()->item(i)->text()));
        return lines;
    }

    CLanguageTable language;
    ScriptedPrompts prompts;
    // Declared after the objects it points to, so it is destroyed before them.
    ServicesFixture scope{services()};
};

TEST_F(ResumeDlgTest, ShowsTheSortedCandidatesAndPrefersResuming) {
    CResumeDlg dlg(
        Question({{Incomplete("Used.mp3", 9000), 700, '1', "File in use by another download"},
                  {Incomplete("Small.mp3", 9000), 100, '0', "Incomplete file (100 bytes)"},
                  {"/in/run.mp3", 50, '2', "Compatible multi-point download"},
                  {Incomplete("Large.mp3", 9000), 800, '0', "Incomplete file (800 bytes)"}}));
    EXPECT_EQ(ui::ToBytes(dlg.windowTitle()), "File Download");
    // The question carries the long incomplete name with its folder; the label must show just the
    // plain name inside it.
    EXPECT_EQ(ui::ToBytes(dlg.FileNameLabel()->text()), "New Song.mp3");
    EXPECT_EQ(ui::ToBytes(dlg.FromLabel()->text()), "from ann on Tulgo 0100007f1f04");
    // Kind '2' comes first, then '0', and '1' last. Within kind '0' the larger amount leads, so
    // 800 stands above 100.
    EXPECT_EQ(Lines(dlg), (std::vector<std::string>{
                              "run.mp3   Compatible multi-point download",
                              "Large.mp3   Incomplete file (800 bytes)",
                              "Small.mp3   Incomplete file (100 bytes)",
                              "Used.mp3   File in use by another download",
                          }));
    EXPECT_TRUE(dlg.ResumeButton()->isChecked());
    EXPECT_EQ(dlg.List()->currentRow(), 0);

    // OK takes the selected line's record.
    dlg.List()->setCurrentRow(2);
    dlg.OkButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Choice().kind, ResumeChoice::Kind::Listed);
    // Row 2 counts in the sorted list. In the order the candidates were passed, index 2 would be
    // /in/run.mp3, so this catches a mix-up of the two orders.
    EXPECT_EQ(dlg.Choice().path, Incomplete("Small.mp3", 9000));
}

TEST_F(ResumeDlgTest, OnlyFilesInUseOrNoneSelectANewFile) {
    // A file used by another download cannot be the default to resume, so a list holding just that
    // one must act like an empty list.
    const std::vector<std::vector<ResumeCandidate>> lists = {
        {}, {{Incomplete("Used.mp3", 9000), 700, '1', "File in use by another download"}}};
    for (const auto& list : lists) {
        CResumeDlg dlg(Question(list));
        // The size printed on failure tells the two lists apart: 0 or 1.
        EXPECT_TRUE(dlg.NewFileButton()->isChecked()) << list.size();
        EXPECT_FALSE(dlg.ResumeButton()->isChecked());
        dlg.OkButton()->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Choice().kind, ResumeChoice::Kind::NewFile);
    }
}

TEST_F(ResumeDlgTest, ResumingWithoutALineAsksAndStaysOpen) {
    CResumeDlg dlg(Question({}));
    // The dialog has to be shown first, or the later visibility check would fail even if OK had
    // not closed it.
    dlg.show();
    // With no candidates the dialog starts on the new file, so resuming must be chosen by hand to
    // reach the state with no line selected.
    dlg.ResumeButton()->setChecked(true);
    dlg.OkButton()->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0],
              "Choose the transfer to resume from or select \"Save to new file\"");
    EXPECT_TRUE(dlg.isVisible());
    // A refused OK must not leave a half-made choice behind.
    EXPECT_EQ(dlg.Choice().kind, ResumeChoice::Kind::Cancelled);
}

TEST_F(ResumeDlgTest, BrowsingStartsInTheIncomingFolderAndACancelStaysOpen) {
    CResumeDlg dlg(Question({{Incomplete("Small.mp3", 9000), 100, '0', "Incomplete file"}}));
    dlg.show();
    dlg.BrowseButton()->setChecked(true);
    // browsed is still empty here, so this OK opens the chooser and gets a cancel back.
    dlg.OkButton()->click();
    ASSERT_EQ(prompts.browses.size(), 1u);
    EXPECT_EQ(prompts.browses[0], "Choose a file to resume|/in/");
    EXPECT_TRUE(dlg.isVisible());

    prompts.browsed = "/home/me/part.mp3";
    // The browse option is not checked again: it has to stay selected after the cancel. The path
    // accepted lies outside the incoming folder.
    dlg.OkButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Choice().kind, ResumeChoice::Kind::Browsed);
    EXPECT_EQ(dlg.Choice().path, "/home/me/part.mp3");
}

TEST_F(ResumeDlgTest, CancelChoosesNothing) {
    CResumeDlg dlg(Question({{Incomplete("Small.mp3", 9000), 100, '0', "Incomplete file"}}));
    dlg.show();
    dlg.CancelButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // A listed file could have been resumed here, yet Cancel must not report it.
    EXPECT_EQ(dlg.Choice().kind, ResumeChoice::Kind::Cancelled);
}

}  // namespace
