/*
 * Drives the servers pane and its edit and removal dialogs with clicks and command ids, then
 * checks the network's groups, the prompts and the configuration file. The rows form one flat list
 * in which a group's servers follow its row only while it is expanded, so a row number holds until
 * the next expand, removal or import. Answers for modal dialogs and file choosers have to be set
 * before the command that opens them, since the command returns only after they are answered.
 * Servers are added to the network first, and Refresh or Expand then brings the pane's rows up to
 * date before rows are selected.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "core/SettingsStore.h"
#include "mainwnd/windows/MasterWnd.h"
#include "mainwnd/windows/WindowMakers.h"
#include "opennap/windows/EditOpenNapServerDlg.h"
#include "opennap/windows/OpenNapServersPane.h"
#include "opennap/windows/RemoveNetworkDlg.h"
#include "search/SearchRequest.h"
#include "search/windows/SearchWnd.h"
#include "tests/mainwnd/MainFakes.h"
#include "tests/mainwnd/WindowKinds.h"
#include "tests/opennap/windows/OpenNapWindowFixture.h"
#include "transfers/IncomingFolder.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/QtText.h"

namespace {

using napwin::ModalActions;

class ServersPaneTest : public napwin::WindowFixture, public ::testing::Test {
  protected:
    void SetUp() override {
        // A fixed size and a shown host give the list a real layout, which the tests need because
        // they aim clicks at pixels.
        host.resize(820, 360);
        pane.Create(&host);
        pane.setGeometry(0, 0, 820, 360);
        host.show();
        QApplication::processEvents();
    }

    COpenNapServerList& List() { return *pane.List(); }
    int Rows() { return pane.Rows()->rowCount(); }
    // Expands the group whose row this is.
    void Expand(int row) {
        // Toggles only a collapsed group, so calling this for one that is already expanded does
        // not close it.
        if (network->GetRowState(static_cast<size_t>(row)) & COpenNapNetwork::kCollapsed)
            network->ToggleExpanded(static_cast<size_t>(row));
        pane.Refresh();
    }
    // Only top and height come from the item; left and width come from the viewport, so an x
    // passed to Click counts from the list's left edge and not from where the cell begins.
    QRect RowRect(int row) {
        const QRect item = List().visualRect(pane.Rows()->index(row));
        return QRect(0, item.top(), List().viewport()->width(), item.height());
    }
    void Click(int row, int x, Qt::KeyboardModifiers mods = {}) {
        const QRect r = RowRect(row);
        QTest::mouseClick(List().viewport(), Qt::LeftButton, mods, QPoint(x, r.center().y()));
    }
    void Select(std::initializer_list<int> rows) {
        // Cleared first, so afterwards exactly the given rows are selected.
        List().clearSelection();
        for (int row : rows) pane.SelectRow(row, true);
    }
    bool Enabled(int id) { return pane.Button(id)->isEnabled(); }
    // Tells only whether the file exists, so it answers "was anything written in this test", not
    // which command wrote it.
    bool ConfigWritten() { return std::filesystem::exists(network->ConfigPath()); }
    // Idle means that the session has no connection and no attempt under way; it says nothing
    // about whether the group is active.
    bool Idle(COpenNapServer& s) { return s.Session().State() == ConnState::Idle; }
    // Net with servers a, b and c, expanded (rows 1 to 3).
    void ThreeServers() {
        Add("Net", "a:1");
        Add("Net", "b:1");
        Add("Net", "c:1");
        pane.Refresh();
        Expand(0);
    }
    // Answers the next removal question with a button, noting "title|item" of what it asked.
    void AnswerRemoval(QPushButton* (CRemoveNetworkDlg::*button)() const) {
        // One call answers one question, so a test queues as many as it expects, in order. The
        // cast to a reference throws if another kind of dialog comes up, and the text is noted
        // before the click that ends the dialog.
        dialogs.Then([this, button](QDialog& d) {
            auto& remove = dynamic_cast<CRemoveNetworkDlg&>(d);
            removalsAsked.push_back(ui::ToBytes(remove.windowTitle()) + "|" +
                                    ui::ToBytes(remove.ItemLabel()->text()));
            (remove.*button)()->click();
        });
    }

    // Declared before the pane and therefore destroyed after it: a QWidget deletes its children,
    // and a child that is itself a member has to be gone by then.
    QWidget host;
    COpenNapServersPane pane;
    ModalActions dialogs;
    std::vector<std::string> removalsAsked;
};

TEST_F(ServersPaneTest, TheBoxAreaTogglesItsGroupAndTheSelectionFollowsTheRows) {
    Add("Net", "a:1");
    Add("Net", "b:2");
    Add("Other", "c:3");
    pane.Refresh();
    // Both groups start collapsed, so the three servers have no rows yet.
    ASSERT_EQ(Rows(), 2);
    Click(1, 60);  // selects Other, outside any box
    ASSERT_TRUE(pane.IsRowSelected(1));

    // A plain click selects the row it hits, as anywhere in the list: Ctrl keeps Other.
    Click(0, 12, Qt::ControlModifier);
    // [Net], its two servers and [Other].
    EXPECT_EQ(Rows(), 4);
    EXPECT_TRUE(Group("Net").IsExpanded());
    // Other moved down with its selection.
    EXPECT_TRUE(pane.IsRowSelected(3));

    // The box area of a server row collapses its group.
    Click(2, 12, Qt::ControlModifier);
    // Back to the two group rows, although the click hit a server and not the group row.
    EXPECT_EQ(Rows(), 2);
    EXPECT_FALSE(Group("Net").IsExpanded());

    // The area's edges: 7 to 17 pixels from the left.
    struct Case {
        int x;
        bool toggles;
    };
    // Both edges count as inside: 7 and 17 toggle, 6 and 18 do not.
    for (const Case& c :
         {Case{6, false}, Case{7, true}, Case{17, true}, Case{18, false}, Case{30, false}}) {
        const bool before = Group("Net").IsExpanded();
        Click(0, c.x);
        EXPECT_EQ(Group("Net").IsExpanded() != before, c.toggles) << "x " << c.x;
        // Collapses the group again after a case that expanded it, so each x is tried from the
        // same state.
        if (Group("Net").IsExpanded()) network->ToggleExpanded(0);
        pane.Refresh();
    }
}

TEST_F(ServersPaneTest, ButtonsNeedingASelectionFollowIt) {
    Add("Net", "a:1");
    Add("Other", "b:1");
    pane.Refresh();
    const int selectionButtons[] = {COpenNapServersPane::kCmdConnect,
                                    COpenNapServersPane::kCmdDisconnect,
                                    COpenNapServersPane::kCmdEdit, COpenNapServersPane::kCmdRemove};
    // These act without a selection: on the whole list, on a new record or on a file.
    const int alwaysButtons[] = {COpenNapServersPane::kCmdStopAttempts,
                                 COpenNapServersPane::kCmdAdd, COpenNapServersPane::kCmdFindKtz,
                                 COpenNapServersPane::kCmdImportKtz,
                                 COpenNapServersPane::kCmdExportKtz};
    for (int id : selectionButtons) EXPECT_FALSE(Enabled(id)) << id;
    for (int id : alwaysButtons) EXPECT_TRUE(Enabled(id)) << id;

    Click(1, 60);
    for (int id : selectionButtons) EXPECT_TRUE(Enabled(id)) << id;
    // A new group comes in under a saved selection: the row stays selected.
    Add("Third", "c:1");
    // The pane took in the new row without a Refresh from the test.
    EXPECT_EQ(Rows(), 3);
    EXPECT_TRUE(pane.IsRowSelected(1));
    EXPECT_TRUE(Enabled(COpenNapServersPane::kCmdEdit));

    // A Ctrl click on the only selected row takes it out, which leaves the selection empty.
    Click(1, 60, Qt::ControlModifier);
    for (int id : selectionButtons) EXPECT_FALSE(Enabled(id)) << id;
    pane.OnCommand(COpenNapServersPane::kMenuSelectAll);
    for (int row = 0; row < 3; ++row) EXPECT_TRUE(pane.IsRowSelected(row));
    for (int id : selectionButtons) EXPECT_TRUE(Enabled(id)) << id;
}

TEST_F(ServersPaneTest, ConnectStartsTheSelectedRowsOfStatusClassZeroOnly) {
    naptest::ScriptedNapServer nap;
    nap.loginReply = std::nullopt;  // callers stay "connecting" or "logging in"
    nap.Open();
    Add("A", nap.Address());
    Add("A", "127.0.0.1:9");
    // In B the server that nothing answers comes first. Starting the group as a whole would pick
    // that one, so only a start of the selected row itself can reach the second.
    Add("B", "127.0.0.1:9");
    Add("B", nap.Address());
    Add("C", nap.Address());
    pane.Refresh();
    Expand(1);  // rows: A, B, B 127.0.0.1:9, B nap, C
    ASSERT_EQ(Rows(), 5);
    // C's server is under way although the group is not active: its row is of class 1.
    network->ConnectGroup("C", "");
    Group("C").SetActive(false);
    // The low byte of the row state is the status class; the mask drops flags such as kCollapsed,
    // which a collapsed row like this one carries as well.
    ASSERT_EQ(network->GetRowState(4) & 0xFF, 1);
    clock.Advance(6000);  // a start by name needs 5 s since the last

    // One row of each sort: a whole collapsed group, a single server inside an expanded group, and
    // a row whose class is not 0.
    Select({0, 3, 4});
    pane.OnCommand(COpenNapServersPane::kCmdConnect);
    // The whole group A: its front server.
    EXPECT_TRUE(Group("A").IsActive());
    EXPECT_FALSE(Idle(Group("A").Server(0)));
    // A start of the group row tries one server, not all of them.
    EXPECT_TRUE(Idle(Group("A").Server(1)));
    // The one server of B.
    EXPECT_TRUE(Group("B").IsActive());
    EXPECT_TRUE(Idle(Group("B").Server(0)));
    // The group became active, yet the attempt went to the selected server and passed over the one
    // in front of it.
    EXPECT_FALSE(Idle(Group("B").Server(1)));
    // C was skipped.
    EXPECT_FALSE(Group("C").IsActive());
}

TEST_F(ServersPaneTest, StopAttemptsClosesEveryWaitingRowSelectedOrNot) {
    naptest::ScriptedNapServer nap;
    nap.loginReply = std::nullopt;
    nap.Open();
    Add("A", nap.Address());
    Add("B", nap.Address());
    Add("D", "127.0.0.1:9");
    pane.Refresh();
    network->ConnectGroup("A", "");
    network->ConnectGroup("B", "");
    // Both rows have to be waiting before the command, or the checks after it would hold without
    // it.
    ASSERT_EQ(network->GetRowState(0) & 0xFF, 1);
    ASSERT_EQ(network->GetRowState(1) & 0xFF, 1);
    // Selects only D, which is not waiting, so a stop that followed the selection would leave A
    // and B running.
    Select({2});

    pane.OnCommand(COpenNapServersPane::kCmdStopAttempts);
    EXPECT_FALSE(Group("A").IsActive());
    EXPECT_FALSE(Group("B").IsActive());
    // The groups are inactive as soon as the command returns, but the sessions may need passes of
    // the loop to close, so this waits for them.
    EXPECT_TRUE(RunUntil([&] { return Idle(Group("A").Server(0)) && Idle(Group("B").Server(0)); }));
    EXPECT_TRUE(pane.IsRowSelected(2));
}

TEST_F(ServersPaneTest, YesToAllAsksOnceAndTheLastServerTakesItsGroup) {
    ThreeServers();
    // Stands below the selected rows and must survive "yes to all".
    Add("Other", "d:1");
    Select({1, 2, 3});
    // Only one answer is queued for three selected servers; it has to cover the other two.
    AnswerRemoval(&CRemoveNetworkDlg::YesToAllButton);
    pane.OnCommand(COpenNapServersPane::kCmdRemove);

    EXPECT_EQ(removalsAsked, std::vector<std::string>{"Confirm Server Removal|[Net] a:1"});
    EXPECT_EQ(network->FindGroup("Net"), nullptr);
    // Net's own row was not selected. It went with its last server, which leaves [Other] as row 0.
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(network->GetRowRecord(0).group, "Other");
    EXPECT_TRUE(ConfigWritten());
}

TEST_F(ServersPaneTest, NoThenCancelRemovesNothingAndWritesNothing) {
    ThreeServers();
    Select({1, 2, 3});
    AnswerRemoval(&CRemoveNetworkDlg::NoButton);
    // Cancel on the second question ends the walk, so c:1 is never asked about.
    AnswerRemoval(&CRemoveNetworkDlg::CancelButton);
    pane.OnCommand(COpenNapServersPane::kCmdRemove);

    EXPECT_EQ(removalsAsked, (std::vector<std::string>{"Confirm Server Removal|[Net] a:1",
                                                       "Confirm Server Removal|[Net] b:1"}));
    EXPECT_EQ(Addresses("Net"), (std::vector<std::string>{"a:1", "b:1", "c:1"}));
    // A walk that removed nothing leaves the file unwritten.
    EXPECT_FALSE(ConfigWritten());
}

TEST_F(ServersPaneTest, ALastServerTakingItsGroupRowLeavesTheNextSelectedRowInTheWalk) {
    Add("Net", "a:1");
    Add("Other", "b:1");
    pane.Refresh();
    Expand(0);
    // Rows: [Net], a:1, [Other]. Removing a:1 takes [Net] too, two rows above [Other].
    Select({1, 2});
    AnswerRemoval(&CRemoveNetworkDlg::YesButton);
    AnswerRemoval(&CRemoveNetworkDlg::YesButton);
    pane.OnCommand(COpenNapServersPane::kCmdRemove);

    // [Other] was row 2 when the walk began and is row 0 when its turn comes. A walk that kept the
    // old numbers, or moved them by one for the one server removed, would miss it.
    EXPECT_EQ(removalsAsked, (std::vector<std::string>{"Confirm Server Removal|[Net] a:1",
                                                       "Confirm Network Removal|[Other]"}));
    EXPECT_EQ(network->GroupCount(), 0u);
    EXPECT_EQ(Rows(), 0);
}

TEST_F(ServersPaneTest, YesOnAGroupRowRemovesTheNetworkWithItsServers) {
    Add("Net", "a:1");
    Add("Net", "b:1");
    Add("Other", "c:1");
    pane.Refresh();
    // Net is collapsed, so row 0 stands for the group and both of its hidden servers.
    Select({0});
    AnswerRemoval(&CRemoveNetworkDlg::YesButton);
    // The menu's id, where the tests above use the button's; both lead to the same question.
    pane.OnCommand(COpenNapServersPane::kMenuRemove);
    // The row that moved up is not selected: nothing more was asked.
    EXPECT_EQ(removalsAsked, std::vector<std::string>{"Confirm Network Removal|[Net]"});
    EXPECT_EQ(network->FindGroup("Net"), nullptr);
    EXPECT_EQ(Addresses("Other"), std::vector<std::string>{"c:1"});
}

TEST_F(ServersPaneTest, APasswordEditKeepsThePlaceAndANewAddressGoesToTheEnd) {
    ThreeServers();
    Select({1});
    dialogs.Then([](QDialog& d) {
        auto& edit = dynamic_cast<CEditOpenNapServerDlg&>(d);
        EXPECT_EQ(edit.windowTitle(), "Edit OpenNap Server");
        EXPECT_EQ(edit.PasswordEdit()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit.AddressEdit()->text(), "a:1");
        edit.PasswordEdit()->setText("changed");
        edit.OkButton()->click();
    });
    // With the address unchanged the record is updated where it stands, so a:1 stays first.
    pane.OnCommand(COpenNapServersPane::kCmdEdit);
    EXPECT_EQ(Addresses("Net"), (std::vector<std::string>{"a:1", "b:1", "c:1"}));
    EXPECT_EQ(Group("Net").Server(0).Record().password, "changed");
    // The second edit depends on this: it opens on the selected row, and the test does not select
    // again.
    EXPECT_TRUE(pane.IsRowSelected(1));

    dialogs.Then([](QDialog& d) {
        auto& edit = dynamic_cast<CEditOpenNapServerDlg&>(d);
        edit.AddressEdit()->setText("z:1");
        edit.OkButton()->click();
    });
    pane.OnCommand(COpenNapServersPane::kMenuEdit);
    // A new address moves the record: a:1 leaves the front and z:1 is appended behind c:1.
    EXPECT_EQ(Addresses("Net"), (std::vector<std::string>{"b:1", "c:1", "z:1"}));
    // The password from the first edit came along, so the move carries the whole record and not
    // just the address.
    EXPECT_EQ(Group("Net").Server(2).Record().password, "changed");
    EXPECT_EQ(dialogs.shown, 2);
    EXPECT_TRUE(ConfigWritten());
}

TEST_F(ServersPaneTest, AddJoinsTheSelectedNetworkWithTheProgramsVersion) {
    Add("Net", "a:1");
    Add("Other", "b:1");
    pane.Refresh();
    Select({1});
    dialogs.Then([](QDialog& d) {
        auto& add = dynamic_cast<CEditOpenNapServerDlg&>(d);
        EXPECT_EQ(add.windowTitle(), "Add New OpenNap Server");
        // Taken from the selected row; without that the box could just as well show Net, the first
        // group.
        EXPECT_EQ(add.NetworkBox()->currentText(), "Other");
        EXPECT_EQ(add.NetworkBox()->count(), 2);
        EXPECT_EQ(add.AddressEdit()->text(), "");
        EXPECT_TRUE(add.FixedVersionRadio()->isChecked());
        EXPECT_EQ(add.VersionEdit()->text(), "Tulgo v2.8 beta 3");
        add.AddressEdit()->setText("new:8888");
        add.LoginEdit()->setText("me");
        add.OkButton()->click();
    });
    pane.OnCommand(COpenNapServersPane::kCmdAdd);
    EXPECT_EQ(Addresses("Other"), (std::vector<std::string>{"b:1", "new:8888"}));
    // The version was never typed here: the dialog's preset goes into the record when OK is
    // clicked.
    EXPECT_EQ(Group("Other").Server(1).Record().clientVersions, "Tulgo v2.8 beta 3");
    EXPECT_TRUE(ConfigWritten());
}

// Needs no pane or network, because the name depends only on the time passed in.
TEST(ServersPaneExportName, IsPublicAndTheUtcDate) {
    const char* saved = std::getenv("TZ");
    // Copied at once, since setenv may overwrite or free the storage that getenv's pointer refers
    // to.
    const std::string before = saved ? saved : "";
    // 14 hours ahead of UTC: the local date is already the 15th.
    setenv("TZ", "XYZ-14", 1);
    // Makes the C library take over the new TZ; local time conversions could otherwise go on using
    // the old zone.
    tzset();
    // 23:30 UTC on the 14th is 13:30 on the 15th in this zone, so a name built from local time
    // would read 20261215.
    EXPECT_EQ(COpenNapServersPane::ExportFileName(1797291000), "PUBLIC 20261214.ktz");
    EXPECT_EQ(COpenNapServersPane::ExportFileName(0), "PUBLIC 19700101.ktz");
    // A variable that was not set has to be unset again: an empty TZ is not the same as none, and
    // later tests in this process share the environment.
    if (saved) {
        setenv("TZ", before.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(ServersPaneTest, ExportRemindsOnceAndProposesTheDaysNameInTheIncomingFolder) {
    Add("Net", "a.example:1");
    Add("Other", "b.example:1");
    pane.Refresh();
    Select({1});
    pane.SetWallClock([] { return std::time_t{1797291000}; });  // 2026-12-14 23:30 UTC
    // Given without an extension on purpose; the file is read back below as mine.ktz.
    prompts.fileAnswer = temp.File("mine");

    pane.OnCommand(COpenNapServersPane::kCmdExportKtz);
    // The reminder comes first, then the file chooser.
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_TRUE(prompts.asked[0].starts_with(
        "message|Tulgo|This will export SELECTED networks to a KTZ file.\r\n\r\nIf you"));
    EXPECT_TRUE(prompts.asked[0].ends_with("\r\n\r\n(This message won't appear again.)"));
    EXPECT_EQ(prompts.asked[1],
              "save|Export servers to KTZ file...|/music/in/PUBLIC 20261214.ktz|KTZ File (*.ktz*)");
    // This setting is what silences the reminder in the second export below.
    EXPECT_EQ(settings.GetInt("ShareKTZReminderShownC", 0), 1);
    // The bare name got the extension; only the selected network is in the file.
    const std::string written = testsupport::TempDir::ReadFile(temp.File("mine.ktz"));
    EXPECT_NE(written.find("b.example"), std::string::npos);
    EXPECT_EQ(written.find("a.example"), std::string::npos);
    EXPECT_EQ(written.find("secret"), std::string::npos);

    // Emptied so that the next count covers the second export alone.
    prompts.asked.clear();
    prompts.fileAnswer = std::nullopt;
    pane.OnCommand(COpenNapServersPane::kCmdExportKtz);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_TRUE(prompts.asked[0].starts_with("save|"));
}

// No incoming folder set: the chooser starts in the folder downloads go to by default, not in
// the root folder.
TEST_F(ServersPaneTest, WithoutAnIncomingFolderTheDefaultOneIsProposed) {
    const std::string fallback = DefaultIncomingFolder();
    // Were the default folder empty or the root, the paths expected below would look the same as
    // those of a pane that ignored it.
    ASSERT_FALSE(fallback.empty());
    ASSERT_NE(fallback, "/");
    // Marks the reminder as shown, so the export asks for nothing but the file.
    settings.SetInt("ShareKTZReminderShownC", 1);
    folder.path = "";
    pane.SetWallClock([] { return std::time_t{1797291000}; });
    prompts.fileAnswer = std::nullopt;
    pane.OnCommand(COpenNapServersPane::kCmdExportKtz);
    pane.OnCommand(COpenNapServersPane::kCmdImportKtz);
    // The export proposes a file name in the folder; the import ends in a slash and so names only
    // the folder.
    EXPECT_EQ(prompts.asked,
              (std::vector<std::string>{
                  "save|Export servers to KTZ file...|" + fallback +
                      "/PUBLIC 20261214.ktz|KTZ File (*.ktz*)",
                  "open|Import servers from KTZ file...|" + fallback + "/|KTZ File (*.ktz*)"}));
}

TEST_F(ServersPaneTest, ImportAsksForAKtzFileInTheIncomingFolder) {
    const std::string path = temp.File("list.ktz");
    testsupport::TempDir::WriteFile(path, "");
    prompts.fileAnswer = std::nullopt;
    pane.OnCommand(COpenNapServersPane::kCmdImportKtz);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0],
              "open|Import servers from KTZ file...|/music/in/|KTZ File (*.ktz*)");
}

TEST_F(ServersPaneTest, FindKtzOpensASearchForTheDaysSharedServerLists) {
    maintest::Log log;
    maintest::FakeSubsystems fakes(log);
    maintest::RegisterTestWindows();
    // Registered before the main window is made, so that the window can create the panel when the
    // button asks for one.
    CSearchWnd::Register();
    CMasterWnd::SetTrayProbe([] { return true; });
    // Becomes null if the window is destroyed some other way, in which case the delete at the end
    // does nothing.
    QPointer<CMasterWnd> main = new CMasterWnd();
    ASSERT_TRUE(main->CreateFrame());
    QApplication::processEvents();
    // No such panel exists yet, so the one found after the click is the one the click opened.
    ASSERT_EQ(main->FindPanel("SearchWnd"), nullptr);

    pane.Button(COpenNapServersPane::kCmdFindKtz)->click();
    QApplication::processEvents();
    auto* search = dynamic_cast<CSearchWnd*>(main->FindPanel("SearchWnd"));
    ASSERT_NE(search, nullptr) << "a new search panel opened";
    const std::string text =
        ui::ToBytes(qobject_cast<QLineEdit*>(search->Control(CSearchWnd::kIdText1))->text());
    EXPECT_EQ(text, ServerListPresetText(std::time(nullptr)));
    EXPECT_EQ(search->FileTypeFilter(), kServerListPresetFilter);
    EXPECT_TRUE(search->Pending()) << "it searches at its next tick";

    // Deleted by hand while the fakes and the log, which live until the end of the test, still
    // exist.
    delete main.data();
    // The makers and the tray probe are shared by the whole process; they are put back so that
    // later tests do not inherit them.
    WindowMakers() = CWindowMakers{};
    CMasterWnd::SetTrayProbe({});
}

TEST_F(ServersPaneTest, AnImportKeepsTheSelectionOnItsNetworkAsTheRowsMove) {
    Add("Net", "a:1");
    Add("Other", "c:1");
    pane.Refresh();
    Expand(0);
    ASSERT_EQ(Rows(), 3);
    Select({2});
    const std::string path = temp.File("more.ktz");
    // An N line opens a network and the A lines after it are its servers. Net gains a second
    // server, and New comes in as a group of its own.
    testsupport::TempDir::WriteFile(path, "N: Net\nA: b.example\nN: New\nA: n.example\n");
    network->ImportKtz(path);
    pane.Refresh();
    ASSERT_EQ(Rows(), 5);
    // The rows are now [Net], a:1, b.example, [Other], [New], so the selection has to move from 2
    // to 3. Checking every row also shows that nothing stayed selected at the old place.
    for (int row = 0; row < Rows(); ++row) EXPECT_EQ(pane.IsRowSelected(row), row == 3) << row;
}

// ---- the edit dialog ----------------------------------------------------------------------

class EditServerDlgTest : public napwin::WindowFixture, public ::testing::Test {};

TEST_F(EditServerDlgTest, RefusesAnIncompleteRecordAndKeepsTheInput) {
    struct Case {
        const char* network;
        const char* address;
        const char* login;
        const char* password;
        const char* message;
    };
    // Each case spoils a single field, so its message can come from that field alone. A login made
    // only of control characters counts as empty, because they are dropped before the check.
    const Case cases[] = {
        {"", "h:1", "me", "", "Please enter a network name."},
        {"Net", "", "me", "", "Please enter an address."},
        {"Net", "h:1", "", "", "Please enter a login name."},
        {"Net", "h:1", "\x01\x02", "", "Please enter a login name."},
        {"Net", "h:1", "me", "a b", "Password must not contain spaces or quotes."},
        {"Net", "h:1", "me", "a\"b", "Password must not contain spaces or quotes."},
    };
    for (const Case& c : cases) {
        // Leaves exactly one message to compare per case.
        prompts.asked.clear();
        CEditOpenNapServerDlg dialog(nullptr, {}, OpenNapServerRecord{}, false);
        // Shown without exec, so the click on OK returns here and the dialog can be examined while
        // it is still open.
        dialog.show();
        dialog.NetworkBox()->setEditText(c.network);
        dialog.AddressEdit()->setText(c.address);
        dialog.LoginEdit()->setText(c.login);
        dialog.PasswordEdit()->setText(c.password);
        dialog.OkButton()->click();
        EXPECT_EQ(prompts.asked,
                  std::vector<std::string>{std::string("message|Tulgo|") + c.message})
            << c.message;
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // The refused text has to remain for the user to correct, not be cleared or replaced.
        EXPECT_EQ(dialog.AddressEdit()->text(), c.address);
        EXPECT_EQ(dialog.PasswordEdit()->text(), c.password);
    }
}

TEST_F(EditServerDlgTest, OkWritesTheFieldsWithTheirSubstitutions) {
    OpenNapServerRecord record = Record("Old", "old:1");
    record.clientVersions = "Mine 1";
    record.email = "me@example.org";
    record.serverType = OpenNapServerRecord::kMetaServer;
    record.oldUploadCommand = 1;
    // The list supplies the networks offered in the box; the record supplies the one shown.
    CEditOpenNapServerDlg dialog(nullptr, {"Old", "Net"}, record, false);
    // The record as it was.
    EXPECT_EQ(dialog.NetworkBox()->currentText(), "Old");
    EXPECT_TRUE(dialog.MetaRadio()->isChecked());
    // The test gave the record just an e-mail address, and the box comes up ticked with the e-mail
    // field enabled.
    EXPECT_TRUE(dialog.RegisterBox()->isChecked());
    EXPECT_TRUE(dialog.EmailEdit()->isEnabled());
    EXPECT_TRUE(dialog.FixedVersionRadio()->isChecked());
    EXPECT_EQ(dialog.VersionEdit()->text(), "Mine 1");
    EXPECT_TRUE(dialog.OldUploadBox()->isChecked());
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);

    dialog.NetworkBox()->setEditText("[My] \"Net\"");
    dialog.AddressEdit()->setText("[h]:1");
    // One character for each rule: the blank becomes an underscore, the double quote a single one,
    // and the control character disappears, which leaves a_b'c.
    dialog.LoginEdit()->setText("a b\"c\x01");
    dialog.PasswordEdit()->setText("pw");
    dialog.EmailEdit()->setText("x y\"z");
    // The fixed version stays chosen but its field is empty; OK then fills in the program's own
    // version.
    dialog.VersionEdit()->setText("");
    dialog.NormalRadio()->setChecked(true);
    dialog.OldUploadBox()->setChecked(false);
    dialog.OkButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const OpenNapServerRecord& out = dialog.Record();
    // Square brackets turn into round ones, as the network text sets the group off in square
    // brackets. Blanks stay here, unlike in the login and the e-mail address.
    EXPECT_EQ(out.group, "(My) 'Net'");
    EXPECT_EQ(out.address, "(h):1");
    EXPECT_EQ(out.login, "a_b'c");
    EXPECT_EQ(out.password, "pw");
    EXPECT_EQ(out.email, "x_y'z");
    EXPECT_EQ(out.clientVersions, "Tulgo v2.8 beta 3");
    EXPECT_EQ(out.serverType, 0);
    EXPECT_EQ(out.oldUploadCommand, 0);
    EXPECT_EQ(out.reserved, 0);
}

TEST_F(EditServerDlgTest, TheOptionsEnableTheirFieldsAndTheDefaultsFillAnEmptyLogin) {
    // Stored before the dialogs are made, since the fields are already filled when the constructor
    // returns.
    settings.SetString("OpenNap_DefaultLogin", "deflogin");
    settings.SetString("OpenNap_DefaultPassword", "defpass");
    CEditOpenNapServerDlg dialog(nullptr, {}, Record("Net", "h:1"), false);
    EXPECT_EQ(dialog.LoginEdit()->text(), "tester");  // a login of its own stays
    // A record with no login, version or e-mail address, so every preset of the dialog shows.
    OpenNapServerRecord bare;
    bare.group = "Net";
    CEditOpenNapServerDlg fresh(nullptr, {}, bare, false);
    EXPECT_EQ(fresh.LoginEdit()->text(), "deflogin");
    EXPECT_EQ(fresh.PasswordEdit()->text(), "defpass");
    // Without a stored version the random choice is preset, and the version field is locked along
    // with it.
    EXPECT_TRUE(fresh.RandomVersionRadio()->isChecked());
    EXPECT_FALSE(fresh.VersionEdit()->isEnabled());
    EXPECT_FALSE(fresh.EmailEdit()->isEnabled());

    fresh.FixedVersionRadio()->click();
    EXPECT_TRUE(fresh.VersionEdit()->isEnabled());
    // Choosing a fixed version also fills the empty field, so there is a usable value at once.
    EXPECT_EQ(fresh.VersionEdit()->text(), "Tulgo v2.8 beta 3");
    fresh.RegisterBox()->click();
    EXPECT_TRUE(fresh.EmailEdit()->isEnabled());
    fresh.RandomVersionRadio()->click();
    EXPECT_FALSE(fresh.VersionEdit()->isEnabled());
    fresh.AddressEdit()->setText(QString(100, 'x'));
    // The length limit cuts text set by the program as well as typed text: 100 characters go in
    // and 64 stay.
    EXPECT_EQ(fresh.AddressEdit()->text().size(), 64);
}

}  // namespace
