// The search page offscreen: its buttons' labels with and without stored keys, each menu opened
// with the stored choice marked (and the entries that lead to it), the key a chosen entry writes,
// the captions stored when their field is left and the collapsed-results radios.
#include "mainwnd/windows/ModalRunner.h"
#include "settings/windows/PageFixture.h"
#include "settings/windows/SearchPage.h"

namespace {

using pagetest::PageFixture;

// The texts of the marked entries from the top down.
std::vector<std::string> Marked(const CMenuModel& menu) {
    for (size_t i = 0; i < menu.Count(); ++i) {
        const CMenuModel::Entry& e = menu.At(i);
        if (!(e.flags & CMenuModel::kChecked)) continue;
        std::vector<std::string> path = {e.text};
        if (e.popup) {
            std::vector<std::string> inner = Marked(*e.popup);
            path.insert(path.end(), inner.begin(), inner.end());
        }
        return path;
    }
    return {};
}

class SearchPageTest : public PageFixture {
  protected:
    void SetUp() override {
        PageFixture::SetUp();
        // Each menu answers with the next queued entry and is written down as it was shown.
        mainwnd::SetPopupMenuRunner([this](const CMenuModel& menu, QPoint) -> uint32_t {
            shownMarks.push_back(Marked(menu));
            offeredRemember.push_back(menu.IdAt(0) != 0 && menu.IsSeparatorAt(1));
            if (choices.empty()) return 0;
            const uint32_t id = choices.front();
            choices.erase(choices.begin());
            return id;
        });
    }
    std::string Label(int id) { return Find<QPushButton>(id)->text().toStdString(); }
    void Choose(int button, uint32_t id) {
        choices.push_back(id);
        Click(button);
    }

    std::vector<uint32_t> choices;
    std::vector<std::vector<std::string>> shownMarks;
    std::vector<bool> offeredRemember;
};

TEST_F(SearchPageTest, EveryMenuStoresItsChoiceAndShowsItNextTime) {
    using P = CSearchPage;
    Open("Search");
    EXPECT_EQ(Label(P::kFileType), "MP3 Audio - Any Bitrate");
    EXPECT_EQ(Label(P::kConnection), "Any Connection");
    EXPECT_EQ(Label(P::kAutoFS), "Remember Previous Auto FS Selection");
    EXPECT_EQ(Label(P::kAutoEQ), "Remember Previous Auto EQ Selection");
    EXPECT_EQ(Label(1079), "MP3 Audio - Any Bitrate");
    EXPECT_EQ(Label(1090), "Video (.avi .asf .mpg .mpeg)");
    EXPECT_EQ(Label(1094), "Pictures (.jpg .png .jpeg .gif)");
    EXPECT_EQ(Find<QLineEdit>(1010)->text(), QStringLiteral("Audio"));
    EXPECT_TRUE(Find<QRadioButton>(P::kCollapsed)->isChecked());

    Run({
        {"MP3 at least 128 kbps",
         [&] { Choose(P::kFileType, 3021); },
         {{"SearchWnd_DefaultFileTypeB", "i:22"}},
         {}},
        {"the same for quick button A",
         [&] { Choose(1079, 3021); },
         {{"SearchWnd_FileTypeButtonA", "i:21"}},
         {}},
        {"T1", [&] { Choose(P::kConnection, 2509); }, {{"SearchWnd_DefaultConnTypeB", "i:10"}}, {}},
        {"every 15 minutes",
         [&] { Choose(P::kAutoFS, 1902); },
         {{"SearchWnd_DefaultAutoFS", "i:16"}},
         {}},
        {"never enter a queue",
         [&] { Choose(P::kAutoEQ, 1950); },
         {{"SearchWnd_DefaultAutoEQ", "i:1"}},
         {}},
        {"the menu closed without a choice", [&] { Click(P::kAutoEQ); }, {}, {}},
        {"a caption cleared",
         [&] { TypeAndLeave(1011, ""); },
         {{"SearchWnd_FileTypeButtonAText", "s:Audio"},
          {"SearchWnd_FileTypeButtonBText", "s:"},
          {"SearchWnd_FileTypeButtonCText", "s:Pictures"}},
         {}},
        {"expanded groups",
         [&] { Click(P::kExpanded); },
         {{"SearchWnd_NewResultsCollapsed", "i:0"}},
         {}},
    });
    EXPECT_EQ(Label(P::kFileType), "MP3 at least 128 kbps");
    EXPECT_EQ(Label(1079), "MP3 at least 128 kbps");
    EXPECT_EQ(Label(P::kConnection), "T1 or faster");
    EXPECT_EQ(Label(P::kAutoFS), "Auto Find Sources - 15m");
    EXPECT_EQ(Label(P::kAutoEQ), "Auto Enter Queue - N");
    // Each menu showed the choice stored before it; only the default file type offers to
    // remember the last selection.
    const std::vector<std::vector<std::string>> marks = {
        {"MP3 Audio", "Any Bitrate"}, {"MP3 Audio", "Any Bitrate"}, {"Any Connection"},
        {"Remember Last Selection"},  {"Remember Last Selection"},  {"Never"}};
    EXPECT_EQ(shownMarks, marks);
    EXPECT_EQ(offeredRemember, (std::vector<bool>{true, false, true, true, true, true}));

    shownMarks.clear();
    Run({
        {"reopened and remembering",
         [&] { Choose(P::kFileType, kCmdRememberFileType); },
         {{"SearchWnd_DefaultFileTypeB", "i:0"}},
         {}},
    });
    EXPECT_EQ(shownMarks.front(),
              (std::vector<std::string>{"MP3 Audio", "Bitrate at least", "128 kbps"}));
    EXPECT_EQ(Label(P::kFileType), "Remember Previous File Type Selection");
    ExpectSurvivesRestart();
}

}  // namespace
