// The "Launching", "Library" and "Misc" pages in the Settings window offscreen: what each
// control writes and calls, a launch entry saved on the page running a program on a hostile file
// name, the library's filetypes worked through the page's buttons, the autostart entry and the
// user-interface thread's priority; and a grab of each page.
#include <sys/resource.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <functional>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/LaunchList.h"
#include "core/NotificationSound.h"
#include "library/Filetype.h"
#include "library/windows/LibraryLists.h"
#include "mainwnd/RecordingPrompts.h"
#include "platform/Launch.h"
#include "settings/PrivacyPageValues.h"
#include "settings/windows/LaunchingPage.h"
#include "settings/windows/LibraryPage.h"
#include "settings/windows/MiscPage.h"
#include "settings/windows/PageFixture.h"
#include "settings/windows/PrivacyPage.h"
#include "support/LibraryTree.h"
#include "support/NoNiceRight.h"
#include "support/RecordingPrograms.h"
#include "support/ScopedEnv.h"
#include "ui/ListViewIds.h"

namespace {

using pagetest::Keys;
namespace fs = std::filesystem;

// The launch list is shared by the whole process, so it is emptied before and after each test.
// Otherwise entries saved by one test would show up in the next.
class LaunchingPagesTest : public pagetest::PageFixture {
  protected:
    void SetUp() override {
        pagetest::PageFixture::SetUp();
        LaunchList().SetTexts({});
    }
    void TearDown() override {
        LaunchList().SetTexts({});
        pagetest::PageFixture::TearDown();
    }
    QPushButton* Button(const char* name) { return Find<QPushButton>(name); }
    QStringList Items(QComboBox* list) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i));
        return items;
    }
};

using Entry = std::vector<std::string>;

// The launch keys that hold the entries, in order.
Keys KeysOf(const std::vector<Entry>& entries) {
    // The numbers run on from one entry to the next, six texts each: title, extensions, action,
    // command, parameters, folder. The second entry's title is therefore LaunchSetting_6 and its
    // command LaunchSetting_9. The "s:" matches how the snapshot marks a string value.
    Keys keys;
    size_t n = 0;
    for (const Entry& entry : entries)
        for (const std::string& text : entry)
            keys["LaunchSetting_" + std::to_string(n++)] = "s:" + text;
    return keys;
}

TEST_F(LaunchingPagesTest, SavingAnEntryRewritesTheLaunchKeysAndDeleteWaitsForTheNextSave) {
    Open<CLaunchingPage>("Launching");
    // Opening the page must not write any setting.
    EXPECT_TRUE(opened.empty());
    auto* title = Find<QComboBox>("title");
    const char* names[] = {"extensions", "action", "command", "parameters", "folder"};
    // The title goes into the combo box's edit field. The other five texts follow it, so names[i]
    // takes texts[i + 1].
    const auto fill = [&](const Entry& texts) {
        title->setEditText(QString::fromStdString(texts[0]));
        for (int i = 0; i < 5; ++i)
            Find<QLineEdit>(names[i])->setText(QString::fromStdString(texts[i + 1]));
    };
    const auto save = [&](const Entry& texts) {
        fill(texts);
        Button("save")->click();
    };
    // An entry is picked for deletion by the title typed, whatever the other fields hold.
    const auto remove = [&](const std::string& name) {
        title->setEditText(QString::fromStdString(name));
        Button("delete")->click();
    };
    const Entry play = {"Play", "mp3 ogg", "open", "player", "%path%", "/tmp"};
    // Differs from play in the command alone, so saving it must replace the entry rather than add
    // a second "Play".
    const Entry play2 = {"Play", "mp3 ogg", "open", "other", "%path%", "/tmp"};
    const Entry view = {"View", "jpg", "view", "viewer", "-f %path%", ""};
    const Entry edit = {"Edit", "txt", "edit", "editor", "%path%", ""};
    // The steps build on one another's state. The stored keys and the listed titles are kept apart
    // because a delete changes the table at once but leaves the keys alone until a save.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<Entry> stored;  // what the launch keys hold afterwards
        QStringList listed;
    };
    // The keys follow the order of the table, while the combo box lists by title: after Edit is
    // saved the keys hold View then Edit, and the list shows Edit then View.
    const Step steps[] = {
        {"a new entry on an empty table", [&] { save(play); }, {play}, {"Play"}},
        {"the same title with another command: key 3 changes in its place",
         [&] { save(play2); },
         {play2},
         {"Play"}},
        {"a second entry", [&] { save(view); }, {play2, view}, {"Play", "View"}},
        {"a delete changes no key", [&] { remove("Play"); }, {play2, view}, {"View"}},
        {"the next save rewrites the keys from the table",
         [&] { save(edit); },
         {view, edit},
         {"Edit", "View"}},
        {"keys past the table's end go",
         [&] {
             // Before this step the keys run from 0 to 11 for two entries. After both deletes,
             // saving one entry fills 0 to 5, and 6 to 11 must be erased or the old entry would
             // come back on loading.
             remove("View");
             remove("Edit");
             save(play);
         },
         {play},
         {"Play"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        Settle();
        // The complete set of launch keys is compared, so a leftover key fails the step just as a
        // missing one does.
        Keys launchKeys;
        for (const auto& [key, value] : pagetest::Snapshot(settings))
            if (key.rfind("LaunchSetting_", 0) == 0) launchKeys[key] = value;
        EXPECT_EQ(launchKeys, KeysOf(step.stored));
        EXPECT_EQ(Items(title), step.listed);
    }
    EXPECT_TRUE(prompts.messages.empty());
    Grab("Launching");

    // Choosing a title shows its entry; the menus' table is the page's.
    save(view);
    // Clearing the fields first proves that the texts checked below come from choosing the title.
    fill({"", "", "", "", "", ""});
    title->setCurrentIndex(1);
    // Qt emits activated only when the user chooses an item, not for setCurrentIndex, so the test
    // sends it itself.
    Q_EMIT title->activated(1);
    EXPECT_EQ(Find<QLineEdit>("command")->text(), QStringLiteral("viewer"));
    EXPECT_EQ(Find<QLineEdit>("parameters")->text(), QStringLiteral("-f %path%"));
    EXPECT_EQ(LaunchList().ToolCount(), 2u);

    // What cannot be saved says why.
    fill({"", "x", "x", "x", "", ""});
    // With no title, saving and deleting both give the same message. In the next call the title is
    // there but the command is two spaces, which counts as no command.
    Button("save")->click();
    Button("delete")->click();
    save({"Blank", "x", "open", "  ", "%path%", ""});
    EXPECT_EQ(prompts.messages,
              (std::vector<std::string>{"Type a title for the entry first.",
                                        "Type a title for the entry first.",
                                        "The entry needs a command: the program to run, with "
                                        "%path% where the file goes."}));
    prompts.messages.clear();
    // Play and View are already in the table, so the 14 entries T2 to T15 fill it to exactly 16,
    // with no message yet.
    for (int i = 2; i < 16; ++i) save({"T" + std::to_string(i), "x", "open", "tool", "", ""});
    EXPECT_EQ(LaunchList().ToolCount(), 16u);
    EXPECT_TRUE(prompts.messages.empty());
    save({"One more", "x", "open", "tool", "", ""});
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"The launch table holds at most 16 "
                                                         "entries: delete one before adding "
                                                         "another."});
    EXPECT_EQ(LaunchList().ToolCount(), 16u);
    // Sixteen entries of six texts use the keys 0 to 95. Key 96 would be the title of a
    // seventeenth, so its absence shows that the refused entry was not written.
    EXPECT_EQ(settings.GetString("LaunchSetting_96", nullptr), nullptr);
}

TEST_F(LaunchingPagesTest, AToolSavedOnThePageGetsAHostileFileNameAsOneArgument) {
    // Stands in for the real player and records the arguments and working folder of a run.
    testsupport::RecordingPrograms programs(dir.File("stubs"), {"player"});
    const std::string folder = dir.File("music");
    fs::create_directories(folder);
    Open<CLaunchingPage>("Launching");
    Find<QComboBox>("title")->setEditText(QStringLiteral("Play"));
    Find<QLineEdit>("extensions")->setText(QStringLiteral("mp3"));
    Find<QLineEdit>("action")->setText(QStringLiteral("open"));
    // The command line brings an argument of its own, which has to be split off from the program
    // name and come before the parameters.
    Find<QLineEdit>("command")->setText(QStringLiteral("player --now"));
    // The quotes group the argument while the parameters are split. They are not passed on to the
    // program.
    Find<QLineEdit>("parameters")->setText(QStringLiteral("--file \"%path%\""));
    Find<QLineEdit>("folder")->setText(QString::fromStdString(folder));
    Button("save")->click();

    // The name holds spaces, both kinds of quotes, a $( ) and backquotes. If the path were put in
    // before splitting, or a shell saw it, it would break into several arguments or run the touch.
    const std::string path = folder + "/a b \"c\" 'd' $(touch PWNED) `id`.mp3";
    testsupport::TempDir::WriteFile(path, "x");
    const LaunchTool* tool = LaunchList().Tool(0);
    ASSERT_NE(tool, nullptr);
    std::string reason;
    ASSERT_TRUE(platform::RunLaunchTool(tool->action, tool->command, tool->parameters, tool->folder,
                                        path, reason))
        << reason;
    // The program runs as a process of its own, so its run must be waited for before Runs()[0] is
    // read.
    ASSERT_TRUE(programs.WaitForRuns(1, 10000));
    const testsupport::RecordingPrograms::Run run = programs.Runs()[0];
    EXPECT_EQ(run.args, (std::vector<std::string>{"--now", "--file", path}));
    EXPECT_EQ(run.workDir, folder);
    // The program's working folder is this one, so a shell expanding the name would have left the
    // file here.
    EXPECT_FALSE(fs::exists(folder + "/PWNED"));
}

// The library's filetypes as the page's buttons change them.
std::vector<std::string> FiletypeNames(testsupport::LibraryTree& tree) {
    // Reads the names from the library tree rather than from the page's list, so the checks show
    // that the library itself changed. Members that are not filetypes are skipped.
    std::vector<std::string> names;
    tree.root->ForEachMember([&](CChildLink& link) {
        if (auto* filetype = dynamic_cast<CFiletype*>(link.GetObject())) {
            std::string name;
            ReadFiletypeDisplayName(*filetype, &name);
            names.push_back(name);
        }
        return true;
    });
    return names;
}

TEST_F(LaunchingPagesTest, TheLibraryPagesButtonsWorkOnTheSelectedFiletype) {
    testsupport::LibraryTree tree;
    CLibraryPage& page = Open<CLibraryPage>("Library");
    CFiletypeSettingsList* list = page.List();
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> defaults = FiletypeNames(tree);
    ASSERT_GE(defaults.size(), 3u);
    EXPECT_EQ(list->ItemCount(), static_cast<int>(defaults.size()));
    // Gives one digit per button in the order of the list below: "100010" means that just "new"
    // and "addDefaults" are enabled, the two that need no selected row.
    const auto enabled = [&] {
        std::string on;
        for (const char* name : {"new", "edit", "moveUp", "remove", "addDefaults", "moveDown"})
            on += Button(name)->isEnabled() ? '1' : '0';
        return on;
    };
    EXPECT_EQ(enabled(), "100010") << "nothing selected";
    Grab("Library");

    list->SetItemState(0, kRowSelected, kRowSelected);
    Settle();
    EXPECT_EQ(enabled(), "111111");
    Button("moveDown")->click();
    Settle();
    std::vector<std::string> moved = defaults;
    std::swap(moved[0], moved[1]);
    EXPECT_EQ(FiletypeNames(tree), moved);
    // The selection may have moved along with the filetype, so it is cleared on all rows before
    // row 0 is chosen again. Remove then acts on the row the test expects.
    list->SetItemState(-1, 0, kRowSelected);
    list->SetItemState(0, kRowSelected, kRowSelected);
    Settle();
    Button("remove")->click();
    Settle();
    // With defaults A, B, C the move gives B, A, C, and removing the first row leaves A, C.
    moved.erase(moved.begin());
    EXPECT_EQ(FiletypeNames(tree), moved);
    Settle();
    EXPECT_EQ(enabled(), "100010") << "the selected row went";
    Button("addDefaults")->click();
    Settle();
    // Only the count is compared, because a filetype that is added back need not return to its old
    // place.
    EXPECT_EQ(FiletypeNames(tree).size(), defaults.size());
    EXPECT_TRUE(TakeChanges().empty()) << "the filetypes live in the library, not the settings";
}

// No LibraryTree is built in this test, which is the whole setup: the page must still open, with
// no list, a label that gives the reason, and Edit disabled.
TEST_F(LaunchingPagesTest, WithoutTheLibraryThePageSaysSo) {
    CLibraryPage& page = Open<CLibraryPage>("Library");
    EXPECT_EQ(page.List(), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(page.Control(1520))->text(),
              QStringLiteral("The library is not running, so its filetypes cannot be shown."));
    EXPECT_FALSE(Button("edit")->isEnabled());
}

TEST_F(LaunchingPagesTest, TheMiscPageStoresTheCloseActionAndSetsAutostartAndPriority) {
    // On Linux the nice value belongs to the thread, so the thread id is used here. The value is
    // kept to be put back at the end, since the test changes the thread it runs on.
    const int niceBefore = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    // The autostart entry is written below this folder, so the test stays out of the user's own
    // configuration.
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
    const std::string program = g_modulePath;
    // This path ends up in the Exec line of the autostart entry. The old value is restored at the
    // end because the variable is global.
    g_modulePath = "/opt/tulgo/bin/tulgo";
    // Both values are set before the page opens, because the page reads them then. 9 lies outside
    // the list of priorities.
    settings.SetInt("CloseAction", 1);
    settings.SetInt("MainThreadPriority", 9);
    CMiscPage& page = Open<CMiscPage>("Misc");
    EXPECT_EQ(opened, Keys{}) << "a level outside the list shows as normal, unwritten";
    auto* priority = Find<QComboBox>("mainPriority");
    auto* start = Button("startAtLogon");
    auto* refused = Find<QLabel>("priorityRefused");
    EXPECT_TRUE(page.Radio(1066)->isChecked()) << "the prompt's last answer shows Prompt";
    EXPECT_EQ(priority->currentText(), QStringLiteral("Normal (Recommended)"));
    EXPECT_FALSE(start->isChecked());
    Grab("Misc");

    const std::string entry = dir.File("config") + "/autostart/tulgo.desktop";
    const auto choose = [&](int item) { Choose(priority, item); };
    // Each step names the keys it changes. Starting at logon names none, since the desktop file
    // itself holds that state.
    Run({
        {"Exit", [&] { page.Radio(1070)->click(); }, {{"CloseAction", "i:101"}}, {}},
        {"Minimize to tray", [&] { page.Radio(1067)->click(); }, {{"CloseAction", "i:100"}}, {}},
        {"Prompt", [&] { page.Radio(1066)->click(); }, {{"CloseAction", "i:0"}}, {}},
        {"start at logon", [&] { start->click(); }, {}, {}},
        {"Below Normal", [&] { choose(2); }, {{"MainThreadPriority", "i:2"}}, {}},
    });
    EXPECT_TRUE(start->isChecked());
    // The line breaks on both sides make the whole Exec line match, so an extra argument would
    // fail the check.
    EXPECT_NE(testsupport::TempDir::ReadFile(entry).find("\nExec=/opt/tulgo/bin/tulgo -m\n"),
              std::string::npos);
    start->click();
    EXPECT_FALSE(start->isChecked());
    EXPECT_FALSE(fs::exists(entry));
    // Item 2, Below Normal, was the last one chosen and stands for a nice value of 5.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), 5);
    EXPECT_FALSE(refused->isVisibleTo(&page));

    {
        // Going from 5 back to 0 raises the priority, which Linux refuses without the right to do
        // so. The setting is stored all the same, while the thread stays at 5.
        testsupport::NoNiceRight without;
        choose(3);
        EXPECT_EQ(TakeChanges(), (Keys{{"MainThreadPriority", "i:3"}}));
        EXPECT_TRUE(refused->isVisibleTo(&page)) << "the system refused: said on the page";
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), 5);
        Grab("Misc-refused");
    }
    // The right is back once the block ends. Choosing the same item again must try again although
    // the stored value does not change. The test therefore needs to run where raising the priority
    // is allowed.
    choose(3);
    EXPECT_FALSE(refused->isVisibleTo(&page));
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), 0);
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceBefore);
    g_modulePath = program;
}

// Keeps its own copy of each value asked for, in order, and makes no sound.
class RecordingSound : public INotificationSound {
  public:
    std::vector<std::string> played;
    void Play(std::string_view value) override { played.emplace_back(value); }
};

// The known numbers get a name, and anything else is shown as stored, be it a path or the unknown
// "7". The stored "0" and the empty value differ in their first letter: "Nothing" and "nothing".
TEST_F(LaunchingPagesTest, ThePrivacyPageNamesEachStoredSound) {
    const struct {
        std::string stored, shown;
    } cases[] = {
        {"1", "System speaker beep"},
        {"5", "System question beep"},
        {"6", "System beep"},
        {"0", "Nothing"},
        {"", "nothing"},
        {"7", "7"},
        {"/home/a/ding.wav", "/home/a/ding.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(SoundChoiceName(c.stored, LangText), c.shown) << c.stored;
}

TEST_F(LaunchingPagesTest, ThePrivacyPageStoresAllFiveKeysAndTheSoundItPlays) {
    RecordingSound sound;
    maintest::RecordingPrompts prompts;
    // The services hold plain pointers to these two locals, so they are set to null at the end of
    // the test, before the objects go.
    services().notificationSound = &sound;
    services().prompts = &prompts;
    // One source starts switched off, so the page has to show a stored value and not just its
    // defaults.
    settings.SetInt("IncomingMsgPrivacy_AllowUpload", 0);
    CPrivacyPage& page = Open<CPrivacyPage>("Privacy");
    EXPECT_TRUE(opened.empty());
    auto* hotlist = Find<QCheckBox>("allowHotlist");
    auto* upload = Find<QCheckBox>("allowUpload");
    auto* name = Find<QLabel>("soundName");
    EXPECT_TRUE(page.Radio(1067)->isChecked());
    EXPECT_TRUE(hotlist->isEnabled());
    EXPECT_FALSE(upload->isChecked());
    EXPECT_EQ(name->text(), QStringLiteral("System beep"));
    Grab("Privacy");

    // Four keys stand here though five are written: upload was already 0, so storing it again is
    // no change and it does not appear.
    const Keys allFive = {{"IncomingMsgPrivacy_AllowAll", "i:0"},
                          {"IncomingMsgPrivacy_AllowHotlist", "i:0"},
                          {"IncomingMsgPrivacy_AllowDownload", "i:1"},
                          {"IncomingMsgPrivacy_AllowChannel", "i:1"}};
    // The choosers take these answers in order: the first browse is cancelled, the second returns
    // the file.
    prompts.openFiles = {std::nullopt, "/home/a/ding.wav"};
    // The order matters: the hotlist box is clicked first, because choosing "anyone" later
    // disables it.
    Run({
        {"a source off stores all five", [&] { hotlist->click(); }, allFive, {}},
        {"anyone",
         [&] { page.Radio(1066)->click(); },
         {{"IncomingMsgPrivacy_AllowAll", "i:1"}},
         {}},
        {"quiet", [&] { Button("quiet")->click(); }, {{"IMAWavFilePath", "s:0"}}, {}},
        {"a cancelled browse", [&] { Button("browseSound")->click(); }, {}, {}},
        {"a sound file",
         [&] { Button("browseSound")->click(); },
         {{"IMAWavFilePath", "s:/home/a/ding.wav"}},
         {}},
        {"the system beep",
         [&] { Button("systemBeep")->click(); },
         {{"IMAWavFilePath", "s:6"}},
         {}},
    });
    EXPECT_FALSE(hotlist->isEnabled()) << "anyone greys the sources";
    EXPECT_EQ(name->text(), QStringLiteral("System beep"));
    // Quiet and the cancelled browse add nothing here. A newly chosen sound is played once, as the
    // value that was stored.
    EXPECT_EQ(sound.played, (std::vector<std::string>{"/home/a/ding.wav", "6"}));
    // The cancelled browse opened a chooser too, so there are two. The count is asserted before
    // the first one is read.
    ASSERT_EQ(prompts.fileChoosers.size(), 2u);
    EXPECT_EQ(prompts.fileChoosers[0].title, "Choose wav file for alert sound...");
    EXPECT_EQ(prompts.fileChoosers[0].filter, ".wav File (*.wav)");
    services().prompts = nullptr;
    services().notificationSound = nullptr;
}

}  // namespace
