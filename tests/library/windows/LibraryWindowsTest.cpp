// The library's windows offscreen on a real library: the panel's layout and its empty-library
// prompt, a renamed file's place in the tree, the add-folder window's request, the drive scan's
// pages, the folder picker (where it opens, typing into it, its own placement) and the
// delete-files window with the real trash.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/FileOpsComponent.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/MessagePrompts.h"
#include "core/SettingsStore.h"
#include "library/DeleteFileEntry.h"
#include "library/LibraryCommands.h"
#include "library/windows/DeleteFilesWnd.h"
#include "library/windows/FolderPickHost.h"
#include "library/windows/LibraryAddFolderWnd.h"
#include "library/windows/LibraryIcons.h"
#include "library/windows/LibraryLists.h"
#include "library/windows/LibraryPickFolderWnd.h"
#include "library/windows/LibraryScanWnd.h"
#include "library/windows/ScanProgressLabel.h"
#include "library/windows/SharedFilesWnd.h"
#include "platform/Mounts.h"
#include "support/ItemFixtures.h"
#include "support/LibraryTree.h"
#include "support/ReadOnlyFolder.h"
#include "support/RecordingMessages.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "support/TrashHome.h"
#include "tests/ui/ColumnFit.h"
#include "ui/ListViewIds.h"
#include "ui/windows/QtText.h"
#include "ui/windows/StdListEdit.h"
#include "ui/windows/WindowPlacement.h"

using testsupport::LibraryTree;
using testsupport::TempDir;

namespace {

// The main window's host as the windows see it: what they open by name.
class RecordingHost : public IWindowHost {
  public:
    // The host is a member of the fixture, so the counts are constant and never destroy it.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    ItemResult QueryInterface(const InterfaceId&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ItemResult OpenNamedWindow(std::string_view name, std::string_view argument) override {
        // Name and argument are joined by a bar, so a window opened without an argument is
        // recorded with the bar at its end, as in "LibEmpty|".
        opened.push_back(std::string(name) + "|" + std::string(argument));
        return S_OK;
    }
    std::vector<std::string> opened;
};

// Runs the loop until done() holds, at most a few seconds.
template <class Done>
bool Spin(Done&& done) {
    // At most 500 waits of 10 ms, about five seconds. The condition is asked once more at the end,
    // so the result is the state at return and not that of the last round. The waits also carry
    // out deferred deletions, which is how the tests see a window go.
    for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
    return done();
}

using testsupport::RecordingMessages;

// Gives each test the services that the windows look up. The members' order matters: scope comes
// last because it takes the addresses of the three before it, and so it is also destroyed first,
// while they still exist.
class LibraryWindows : public ::testing::Test {
  protected:
    LibraryWindows() { RegisterLibraryIcons(); }
    CLanguageTable language;
    RecordingHost host;
    RecordingMessages messages;
    ServicesFixture scope{
        {.language = &language, .messagePrompts = &messages, .mainWindowHost = &host}};
};

TEST_F(LibraryWindows, ThePanelLaysOutItsButtonsAndOffersTheEmptyLibraryPromptOnce) {
    LibraryTree tree;
    // The flag lasts for the whole run and other tests set it to true, so it is cleared here for
    // the prompt to be due.
    CSharedFilesList::EmptyCheckDone() = false;
    // Two panels are made one after the other over the same empty library; only the first may open
    // the prompt.
    for (int panel = 0; panel < 2; ++panel) {
        auto* wnd = new CSharedFilesWnd();
        ASSERT_TRUE(wnd->CreatePanel("Library", QIcon()));
        // The width just fits the five buttons: 1 + 5 × 21 = 106, each button being 20 wide with
        // one pixel between neighbours.
        wnd->resize(106, 300);
        QApplication::processEvents();
        std::vector<int> xs, widths;
        // Relies on the buttons' ids being consecutive, in the order in which they stand from left
        // to right.
        for (int id = CSharedFilesWnd::kIdAddFolder; id <= CSharedFilesWnd::kIdScanForMedia; ++id) {
            xs.push_back(wnd->Button(id)->x());
            widths.push_back(wnd->Button(id)->width());
        }
        // Each position is 1 + 21 × n, for n from 0 to 4.
        EXPECT_EQ(xs, (std::vector<int>{1, 22, 43, 64, 85}));
        EXPECT_EQ(widths, (std::vector<int>{20, 20, 20, 20, 20}));
        delete wnd;
    }
    EXPECT_EQ(host.opened, std::vector<std::string>{"LibEmpty|"}) << "once per run";
}

// Every library list opens with its captions and its columns' typical texts whole in the list's
// font ("Resolution / Freq" was cut to "esolution / Freq"); a width the user stored stays.
TEST_F(LibraryWindows, ListColumnsOpenWideEnoughForTheirCaptionsAndTypicalTexts) {
    LibraryTree tree;
    // The panel stores its layout in the settings, which save into a folder of the test's.
    const std::string programDir = g_programDir;
    g_programDir = tree.dir.Path() + "/";
    CSettingsStore settings;
    scope->settings = &settings;
    // Marks the check for an empty library as done, so no prompt comes up in a test that is about
    // columns.
    CSharedFilesList::EmptyCheckDone() = true;
    // With no drives the scan window does not depend on the machine's mounts. The function is
    // shared by all scan windows, so it is put back before the test ends.
    CScanFiletypeList::DriveRoots() = [] { return std::vector<std::string>{}; };
    auto* panel = new CSharedFilesWnd();
    ASSERT_TRUE(panel->CreatePanel("Library", QIcon()));
    panel->resize(700, 400);
    auto* addFolder = new CLibraryAddFolderWnd();
    ASSERT_TRUE(addFolder->Create("/home/u/Music/"));
    auto* scan = new CLibraryScanWnd();
    ASSERT_TRUE(scan->CreateWnd());
    QWidget page;
    page.resize(400, 300);
    CFiletypeSettingsList settingsList;
    ASSERT_TRUE(settingsList.Create(&page));
    settingsList.resize(380, 200);
    QApplication::processEvents();

    const struct {
        const char* name;
        CStdListView* list;
    } lists[] = {{"library panel", panel->List()},
                 {"add-folder filetypes", addFolder->Filetypes()},
                 {"scan filetypes", scan->Filetypes()},
                 {"scan found folders", scan->Found()},
                 {"settings filetypes", &settingsList}};
    for (const auto& l : lists) {
        std::vector<uitest::CellText> cells;
        for (int c = 0; c < l.list->Header()->count(); ++c)
            cells.push_back({l.list->ColumnTypical(c), CStdListView::kCellInsets});
        // CutColumns gets the header, the list's font and each column's typical text with the cell
        // insets, and returns the columns whose text does not fit; an empty result means that
        // nothing is cut.
        EXPECT_EQ(uitest::CutColumns(*l.list->Header(), l.list->font(), cells),
                  std::vector<std::string>{})
            << l.name;
    }
    // The panel's typical texts are the cells' forms.
    const CStdListView& library = *panel->List();
    EXPECT_EQ(library.ColumnTypical(6), "640x480 / 44100");
    EXPECT_EQ(library.ColumnTypical(3), "1:23:45");

    // A narrower width the user gave a column comes back as it was.
    panel->List()->Header()->resizeSection(6, 40);
    // The first panel has to be gone before the second is created, so that its column widths are
    // in the settings by then.
    delete panel;
    auto* again = new CSharedFilesWnd();
    ASSERT_TRUE(again->CreatePanel("Library", QIcon()));
    EXPECT_EQ(again->List()->Header()->sectionSize(6), 40);
    delete again;
    delete addFolder;
    delete scan;
    CScanFiletypeList::DriveRoots() = [] { return platform::LocalDriveRoots(); };
    // The settings object is local to this test, so the services must let go of it before it is
    // destroyed.
    scope->settings = nullptr;
    // Saved while g_programDir still names the test's folder; the next line points it back to the
    // program's own.
    settings.Save();
    g_programDir = programDir;
}

TEST_F(LibraryWindows, TheAddFolderWindowProposesAFreeNameAndSendsItsRequest) {
    itemtest::CoreWithLibrary core;
    // The one shared folder is called something else at first, which leaves the name "Music" free.
    core.folder->SetText(PROP_NAME, "Other");
    auto* first = new CLibraryAddFolderWnd();
    ASSERT_TRUE(first->Create("/home/u/Music/"));
    // The proposed name is the path's last part, and the path itself loses its closing slash.
    EXPECT_EQ(first->NameEdit()->text(), QStringLiteral("Music"));
    EXPECT_EQ(first->FolderPath(), "/home/u/Music");
    delete first;

    // Now the name is taken, so the next window has to propose "Music(1)" for the same path.
    core.folder->SetText(PROP_NAME, "Music");
    auto* wnd = new CLibraryAddFolderWnd();
    // The path is preceded by a byte of value 1 here. Neither the proposed name nor the path in
    // the request below contains it.
    ASSERT_TRUE(wnd->Create("\x01/home/u/Music"));
    EXPECT_EQ(wnd->NameEdit()->text(), QStringLiteral("Music(1)"));
    // A name typed by the user is sent as it stands, even though a folder of that name exists.
    wnd->NameEdit()->setText(QStringLiteral("Music"));
    wnd->SubFolders()->setChecked(false);
    // The window deletes itself when it is done; the QPointer turns null then, where a plain
    // pointer would dangle.
    QPointer<CLibraryAddFolderWnd> alive = wnd;
    QTest::keyClick(wnd->NameEdit(), Qt::Key_Return);
    std::string request;
    core.library->GetText(PROP_ADD_SHARED_FOLDER, &request);
    // Four zero bytes, "Music" with its zero (6), the path with its zero (14) and one closing zero
    // make 25 bytes. The length is given because a string built from the literal alone would end
    // at its first zero.
    EXPECT_EQ(request, std::string("\0\0\0\0Music\0/home/u/Music\0\0", 4 + 6 + 14 + 1));
    EXPECT_EQ(host.opened, std::vector<std::string>{"LibraryAddFolderPostNotify|"});
    Spin([&] { return !alive; });
    EXPECT_FALSE(alive) << "the window closed";
}

TEST_F(LibraryWindows, TheDriveScanGoesThroughItsPages) {
    LibraryTree tree;
    const std::string drive = tree.dir.File("drive");
    std::filesystem::create_directories(drive);
    // An ordinary folder plays the drive, so the scan walks only what the test made. The lambda
    // holds its own copy of the path.
    CScanFiletypeList::DriveRoots() = [drive] { return std::vector<std::string>{drive}; };
    auto* wnd = new CLibraryScanWnd();
    ASSERT_TRUE(wnd->CreateWnd());
    QPushButton* next = wnd->Button(CLibraryScanWnd::kIdNext);
    QPushButton* back = wnd->Button(CLibraryScanWnd::kIdBack);
    EXPECT_EQ(wnd->Page(), 1);
    EXPECT_TRUE(next->isEnabled());

    // No filetype marked: Next goes off at the list's first change.
    wnd->Filetypes()->OnCommand(kCmdUncheckAll);
    // Next does not change within the command itself, so the loop has to run until the list's
    // change has reached the window.
    Spin([&] { return !next->isEnabled(); });
    EXPECT_FALSE(next->isEnabled());
    wnd->Filetypes()->OnCommand(kCmdCheckAll);
    Spin([&] { return next->isEnabled(); });

    wnd->OnCommand(CLibraryScanWnd::kIdNext);
    EXPECT_EQ(wnd->Page(), 2);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(back->isVisibleTo(wnd));
    EXPECT_TRUE(wnd->Button(CLibraryScanWnd::kIdStop)->isVisibleTo(wnd));
    // The scan shares the drive's root as a folder of the library; that it is there shows that the
    // walk was begun.
    ASSERT_NE(tree.FolderAt(drive), nullptr) << "the drive is being scanned";
    Spin([&] { return wnd->Progress()->ShownText().contains(QStringLiteral("drive")); });
    EXPECT_TRUE(wnd->Progress()->ShownText().contains(QStringLiteral("drive")));
    // The command is sent to the window directly, past the disabled button, so the window itself
    // has to ignore it.
    wnd->OnCommand(CLibraryScanWnd::kIdNext);
    EXPECT_EQ(wnd->Page(), 2) << "Next does nothing while scanning";

    // Back on page 2 resets the scan and keeps Next's text.
    wnd->OnCommand(CLibraryScanWnd::kIdBack);
    EXPECT_EQ(wnd->Page(), 1);
    EXPECT_EQ(next->text(), ui::ToQString(LangText(11105)));
    // Going back takes the drive's folder out of the library again, so the next scan starts from
    // nothing.
    EXPECT_EQ(tree.FolderAt(drive), nullptr);

    wnd->OnCommand(CLibraryScanWnd::kIdNext);
    // The scan found a folder; Stop ends the walk of the drive.
    tree.Share("Found", drive + "/music", kFolderRequestDriveScan);
    tree.SharedFolder("Found")->SetMarks(false, true);
    wnd->OnCommand(CLibraryScanWnd::kIdStop);
    // The third page comes through the event loop after Stop, not within the command.
    Spin([&] { return wnd->Page() == 3; });
    ASSERT_EQ(wnd->Page(), 3);
    // On the last page the same button carries another text (11106 in place of 11105), since it
    // now finishes.
    EXPECT_EQ(next->text(), ui::ToQString(LangText(11106)));
    EXPECT_TRUE(next->isEnabled());
    // The marks are waited for separately, as the found folders may be checked only after the page
    // is shown.
    Spin([&] { return wnd->Found()->AnyItemMarked(); });
    EXPECT_TRUE(wnd->Found()->AnyItemMarked()) << "every found folder starts checked";

    // Back on page 3 brings Next back and drops what was found.
    wnd->OnCommand(CLibraryScanWnd::kIdBack);
    EXPECT_EQ(wnd->Page(), 1);
    EXPECT_EQ(next->text(), ui::ToQString(LangText(11105)));
    EXPECT_TRUE(next->isEnabled());
    // A folder found by the scan is already in the library while the window is open, so going back
    // has to remove it there too.
    EXPECT_EQ(tree.SharedFolder("Found"), nullptr);

    // Finish keeps the checked found folder as an ordinary shared folder.
    wnd->OnCommand(CLibraryScanWnd::kIdNext);
    tree.Share("Found", drive + "/music", kFolderRequestDriveScan);
    // Holds a reference of the test's own, so the folder's order can still be read once the window
    // has finished and gone.
    ItemPtr<IObject> found = ItemPtr<IObject>::Share(tree.SharedFolder("Found")->Identity());
    tree.SharedFolder("Found")->SetMarks(false, true);
    wnd->OnCommand(CLibraryScanWnd::kIdStop);
    // Waits for the marks as well as the page: Finish keeps the checked folders, so pressing it
    // too early would leave nothing to keep.
    Spin([&] { return wnd->Page() == 3 && wnd->Found()->AnyItemMarked(); });
    QPointer<CLibraryScanWnd> alive = wnd;
    wnd->OnCommand(CLibraryScanWnd::kIdNext);
    Spin([&] { return !alive; });
    // The found folder has become an ordinary one, while the drive's own folder, shared only for
    // the scan, is gone.
    EXPECT_EQ(ReadValue(QueryPtr<IItemProperties>(found.Get()).Get(), PROP_ORDER), kOrderFolder);
    EXPECT_EQ(tree.FolderAt(drive), nullptr);
    CScanFiletypeList::DriveRoots() = [] { return platform::LocalDriveRoots(); };
}

TEST_F(LibraryWindows, ThePickerSetsTheHostsTextAndTellsItsParentOnce) {
    TempDir dir;
    const std::string folder = dir.File("Music");
    std::filesystem::create_directories(folder);
    QWidget parent;
    // Hides the fixture's host of the same name for the rest of this test. The parent widget owns
    // it.
    auto* host = new CFolderPickHost(&parent);
    // The 1500 is the number that comes back as the argument of PickerCommand.
    ASSERT_TRUE(host->Create(false, 1500, "Add Library Folder"));
    QSignalSpy commands(host, &CFolderPickHost::PickerCommand);
    host->Dialog()->setDirectory(ui::ToQString(dir.Path()));
    // A folder that cannot be read is refused with the reason; the chooser stays.
    host->Dialog()->selectFile(ui::ToQString(dir.File("gone")));
    // accept is protected in QFileDialog but public in QDialog, hence the cast; being virtual, the
    // file dialog's version still runs.
    static_cast<QDialog*>(host->Dialog())->accept();
    // The command may arrive late through the event loop, so a count taken at once would prove
    // nothing. The same wait comes before the other checks that nothing more is sent.
    QTest::qWait(50);
    EXPECT_EQ(commands.count(), 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].find("No such file or directory"), std::string::npos)
        << messages.shown[0];
    host->Dialog()->selectFile(ui::ToQString(folder));
    static_cast<QDialog*>(host->Dialog())->accept();
    ASSERT_TRUE(Spin([&] { return commands.count() > 0; }));
    QTest::qWait(50);
    EXPECT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toUInt(), 1500u);
    EXPECT_EQ(host->Text(), folder);
    host->Dialog()->reject();  // a second end tells nobody
    QTest::qWait(50);
    EXPECT_EQ(commands.count(), 1);

    // A cancelled picker leaves the text empty; its parent is told and closed.
    auto* closing = new QWidget();
    // With this attribute closing the parent also deletes it, which the QPointer below makes
    // visible to the test.
    closing->setAttribute(Qt::WA_DeleteOnClose);
    closing->show();
    auto* cancelled = new CFolderPickHost(closing);
    ASSERT_TRUE(cancelled->Create(true, 1500, "Add Library Folder"));
    QSignalSpy told(cancelled, &CFolderPickHost::PickerCommand);
    QPointer<QWidget> alive = closing;
    cancelled->Dialog()->reject();
    // The picker goes with its parent, its child; the spy keeps its count after the sender is
    // destroyed.
    ASSERT_TRUE(Spin([&] { return !alive; }));
    EXPECT_EQ(told.count(), 1);

    // A parent that goes first hears nothing.
    int heard = 0;
    auto* gone = new QWidget();
    auto* orphan = new CFolderPickHost(gone);
    ASSERT_TRUE(orphan->Create(true, 1500, "Add Library Folder"));
    QObject::connect(orphan, &CFolderPickHost::PickerCommand, [&] { ++heard; });
    orphan->Dialog()->selectFile(ui::ToQString(folder));
    static_cast<QDialog*>(orphan->Dialog())->accept();
    // The parent is deleted before the loop runs again, and the picker with it, so a choice that
    // was accepted but not yet reported must be dropped.
    delete gone;
    QTest::qWait(50);
    EXPECT_EQ(heard, 0);
}

// HOME set to a folder of the test's for as long as it lives.
class ScopedHome {
  public:
    // Keeps the old value in an optional, which tells a HOME that was not set from one that was
    // set but empty; the destructor removes the variable in the first case and writes it back in
    // the second.
    explicit ScopedHome(const std::string& home) {
        if (const char* old = std::getenv("HOME")) m_old = old;
        setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        if (m_old)
            setenv("HOME", m_old->c_str(), 1);
        else
            unsetenv("HOME");
    }

  private:
    std::optional<std::string> m_old;
};

// A picker window as the main window opens it for "LibraryAddFolder" with no folder.
CLibraryPickFolderWnd* OpenPicker() {
    // The caller gets a window that deletes itself when it closes. EXPECT is used because ASSERT
    // cannot return from a function that has a result.
    auto* wnd = new CLibraryPickFolderWnd();
    EXPECT_TRUE(wnd->Create(""));
    return wnd;
}

// The folder that the chooser shows at the moment, as the bytes of its absolute path.
std::string PickerFolder(CLibraryPickFolderWnd* wnd) {
    return ui::ToBytes(wnd->Picker()->Dialog()->directory().absolutePath());
}

TEST_F(LibraryWindows, ThePickerOpensInTheHomeFolderThenInTheFolderChosenLast) {
    TempDir dir;
    const std::string home = dir.File("home");
    const std::string chosen = home + "/Music";
    std::filesystem::create_directories(chosen);
    // Set before the first picker opens, because with nothing chosen yet the picker takes its
    // folder from HOME.
    ScopedHome scopedHome(home);
    CSettingsStore settings;
    scope->settings = &settings;

    QPointer<CLibraryPickFolderWnd> first = OpenPicker();
    EXPECT_EQ(PickerFolder(first), home) << "not the working folder";
    first->Picker()->Dialog()->selectFile(ui::ToQString(chosen));
    static_cast<QDialog*>(first->Picker()->Dialog())->accept();
    // Choosing a folder ends the window, and only then is the choice looked up in what the host
    // was asked to open.
    ASSERT_TRUE(Spin([&] { return !first; }));
    EXPECT_EQ(host.opened, std::vector<std::string>{"LibraryAddFolder|" + chosen});

    QPointer<CLibraryPickFolderWnd> second = OpenPicker();
    EXPECT_EQ(PickerFolder(second), chosen);
    // Closed without a choice, so the remembered folder stays the one chosen in the first picker.
    second->close();
    Spin([&] { return !second; });

    // A folder that went since: home again.
    std::filesystem::remove(chosen);
    QPointer<CLibraryPickFolderWnd> third = OpenPicker();
    EXPECT_EQ(PickerFolder(third), home);
    delete third.data();
}

TEST_F(LibraryWindows, KeysTypedIntoThePickerReachItsDirectoryField) {
    TempDir dir;
    ScopedHome scopedHome(dir.Path());
    QPointer<CLibraryPickFolderWnd> wnd = OpenPicker();
    // The name is the one Qt's own file dialog gives its text field; a native dialog would have no
    // such child.
    auto* field = wnd->Picker()->Dialog()->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    // Typed as the window system delivers keys: to the active window's focus.
    auto type = [&](const char* text) {
        // Keys are sent to the window and not to the field, so that the focus decides where they
        // land. Sent to the field itself, they would arrive there even with the focus elsewhere.
        for (const char* c = text; *c; ++c) QTest::keyClick(wnd->windowHandle(), *c);
    };
    wnd->activateWindow();
    // Activation is asynchronous; keys sent before it would find no focus to go to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(wnd));
    type("ab");
    EXPECT_EQ(field->text(), QStringLiteral("ab"));

    // Another window comes and goes; back in the picker, typing goes on in the field.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    wnd->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wnd));
    type("c");
    // The whole "abc" shows two things: the field got the focus back, and its old text was not
    // selected, as "c" would then have replaced it.
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    delete wnd.data();
}

// The picker and the add-folder window share their name, not their places: each opens again
// where it was, with its own size.
TEST_F(LibraryWindows, ThePickerAndTheAddFolderWindowKeepTheirOwnPlacements) {
    itemtest::CoreWithLibrary core;
    CSettingsStore settings;
    scope->settings = &settings;
    // Compares windows by their outer rectangle, worked out from the client area of the window in
    // its normal state.
    auto outer = [](QWidget* w) { return ui::OuterFromClient(ui::NormalClientRect(w)); };

    QPointer<CLibraryPickFolderWnd> picker = OpenPicker();
    picker->setGeometry(QRect(120, 90, 640, 480));
    QApplication::processEvents();
    // The events processed before this have delivered the new geometry, so the tick sees it. The
    // expected place is read after both.
    picker->OnTick();
    const QRect pickerPlace = outer(picker);
    picker->close();
    Spin([&] { return !picker; });

    auto* add = new CLibraryAddFolderWnd();
    ASSERT_TRUE(add->Create("/home/u/Music"));
    // Only moved, not resized, so this window keeps the size it was created with.
    add->move(300, 200);
    QApplication::processEvents();
    add->OnTick();
    const QRect addPlace = outer(add);
    delete add;
    // If both windows had the same size, a mix-up of their stored sizes could go unseen below.
    ASSERT_NE(addPlace.size(), pickerPlace.size());

    picker = OpenPicker();
    // The picker is opened after the other window stored its place, so a shared entry would show
    // up here as the wrong rectangle.
    EXPECT_EQ(outer(picker), pickerPlace);
    delete picker.data();
    add = new CLibraryAddFolderWnd();
    ASSERT_TRUE(add->Create("/home/u/Music"));
    EXPECT_EQ(outer(add), addPlace);
    delete add;
}

// The rows of a list as it shows them now.
std::vector<ItemPtr<IItemProperties>> ShownRows(CStdListView& list) {
    // Asks the list row by row for its object and keeps a reference to each one's properties. A
    // negative result ends the walk early, with the rows got so far.
    std::vector<ItemPtr<IItemProperties>> rows;
    for (int i = 0; i < list.ItemCount(); ++i) {
        ItemPtr<IObject> row;
        uint32_t level = 0, bits = 0;
        // GetRow takes the index by pointer, so it gets a copy and the loop's counter stays out of
        // its reach.
        int32_t at = i;
        if (list.Rows().GetRow(&at, row.Out(), &level, &bits) < 0) break;
        rows.push_back(QueryPtr<IItemProperties>(row.Get()));
    }
    return rows;
}

// The names of the list's rows below its first one.
std::vector<std::string> FileRows(CStdListView& list) {
    std::vector<std::string> names;
    const std::vector<ItemPtr<IItemProperties>> rows = ShownRows(list);
    // Row 0 is the shared folder itself, so the files start at 1. With the folder collapsed or the
    // list empty the result is empty.
    for (size_t i = 1; i < rows.size(); ++i) {
        std::string name;
        rows[i]->GetText(PROP_NAME, &name);
        names.push_back(name);
    }
    return names;
}

TEST_F(LibraryWindows, ARenamedFileMovesToItsPlaceInTheListSortedByName) {
    LibraryTree tree;
    CSharedFilesList::EmptyCheckDone() = true;
    const std::string folder = tree.dir.File("music");
    std::filesystem::create_directories(folder);
    IContainer* music = tree.Share("Music", folder);
    for (const char* name : {"d.mp3", "b.mp3", "c.mp3"}) {
        // The files are really written, since the rename below is carried out on disk.
        TempDir::WriteFile(folder + "/" + name, name);
        LibraryTree::File(music, name, 5, kFlagIncluded, 1);
    }
    QWidget parent;
    parent.resize(600, 300);
    auto* list = new CSharedFilesList();
    ASSERT_TRUE(list->Create(&parent));
    list->setGeometry(0, 0, 600, 300);
    parent.show();
    ItemPtr<IObject> folderRow;
    uint32_t level = 0, bits = 0;
    int32_t at = 0;
    ASSERT_GE(list->Rows().GetRow(&at, folderRow.Out(), &level, &bits), 0);
    // While the folder is collapsed its files are not rows; expanding it makes them rows 1 to 3.
    QueryPtr<IItemProperties>(folderRow.Get())->SetValue(PROP_EXPANDED, 1);
    // By name, as the library panel sorts its tree when it opens.
    list->SortRows(true);
    ASSERT_EQ(FileRows(*list), (std::vector<std::string>{"b.mp3", "c.mp3", "d.mp3"}));

    // Renamed as the user renames: F2 on the row, a new name typed, Enter.
    list->SetItemState(1, kRowSelected | kRowFocused, kRowSelected | kRowFocused);
    list->OnCommand(kCmdRename);
    ASSERT_TRUE(list->Editor() && list->Editor()->IsEditing());
    // Only "e" is typed, and the file on disk becomes e.mp3: the extension is kept.
    list->Editor()->setText(QStringLiteral("e"));
    QTest::keyClick(list->Editor(), Qt::Key_Return);
    EXPECT_TRUE(std::filesystem::exists(folder + "/e.mp3"));
    // The list's next second and idle pass sort it again.
    list->OnTick();
    list->OnIdle();
    // The renamed file went from the first place to the last, so its old position cannot pass for
    // the right one.
    EXPECT_EQ(FileRows(*list), (std::vector<std::string>{"c.mp3", "d.mp3", "e.mp3"}));
}

// The files to delete, in a folder on the trash's filesystem, and the window.
struct DeleteFixture {
    explicit DeleteFixture(const char* name)
        : trash(testsupport::TrashHome::Get()), folder(trash.Folder(name)) {
        // Creating the inner folder creates the outer one with it, so the files can be written to
        // both.
        std::filesystem::create_directories(folder + "/locked");
        for (const char* f : {"one.mp3", "two.mp3", "locked/three.mp3"})
            TempDir::WriteFile(folder + "/" + f, f);
        IContainer* music = tree.Share("Music", folder);
        files = {LibraryTree::File(music, "one.mp3", 1, kFlagIncluded, 1),
                 LibraryTree::File(music, "two.mp3", 1, kFlagIncluded, 1),
                 LibraryTree::File(LibraryTree::SubFolder(music, "locked"), "three.mp3", 1,
                                   kFlagIncluded, 1)};
        // Each file is put among those to delete before the window is made, so the window opens
        // with three rows.
        for (CLibraryFile* f : files) EXPECT_TRUE(AddToDeleteFiles(f->Identity()));
        wnd = new CDeleteFilesWnd();
        EXPECT_TRUE(wnd->CreateWnd());
    }
    // The window shows files of the tree, so it is deleted here, before the members are destroyed.
    // If it has closed itself the pointer is null and the delete does nothing.
    ~DeleteFixture() { delete wnd.data(); }
    // Each row as its path below the folder, with a note when the file has a delete problem. The +
    // 1 skips the slash: the folder's path followed by "/one.mp3" becomes "one.mp3". Sorting makes
    // the result independent of the list's order.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (const ItemPtr<IItemProperties>& props : ShownRows(*wnd->List())) {
            std::string path, problem;
            props->GetText(PROP_PATH, &path);
            props->GetText(PROP_DELETE_PROBLEM, &problem);
            rows.push_back(path.substr(folder.size() + 1) +
                           (problem.empty() ? "" : " (not deleted)"));
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    const testsupport::TrashHome& trash;
    LibraryTree tree;
    std::string folder;
    std::vector<CLibraryFile*> files;
    QPointer<CDeleteFilesWnd> wnd;
};

TEST_F(LibraryWindows, DeleteFilesMovesThePendingFilesToTheTrash) {
    if (!testsupport::TrashHome::ToolsInstalled()) GTEST_SKIP() << "trash-cli is missing";
    DeleteFixture f("delete");
    // Made after the fixture, which still has to write three.mp3 into this folder. A file cannot
    // be moved out of a folder that may not be written to, so this one stays.
    testsupport::ReadOnlyFolder locked(f.folder + "/locked");
    EXPECT_EQ(f.Rows(), (std::vector<std::string>{"locked/three.mp3", "one.mp3", "two.mp3"}));
    // The button is found by the control id it carries as a property, not by its text, which
    // depends on the language.
    for (QPushButton* b : f.wnd->findChildren<QPushButton*>())
        if (b->property("controlId").toInt() == CDeleteFilesWnd::kIdDeleteFiles) b->click();
    const std::vector<std::string> left = {"locked/three.mp3 (not deleted)"};
    // The files are moved while the loop runs. Waiting for the exact rows covers both outcomes at
    // once: two rows gone and the third marked with its problem.
    Spin([&] { return f.Rows() == left; });
    EXPECT_EQ(f.Rows(), left);
    EXPECT_TRUE(f.wnd->isVisible()) << "the window stays open";
    for (const char* name : {"one.mp3", "two.mp3"}) {
        EXPECT_FALSE(std::filesystem::exists(f.folder + "/" + name));
        // Gone from the folder is not enough, as a plain delete would do that too; the trash has
        // to list the file under its old path.
        EXPECT_TRUE(f.trash.Lists(f.folder + "/" + name)) << f.trash.List();
    }
    EXPECT_TRUE(f.trash.Restore(f.folder + "/one.mp3"));
    // Each file was written with its own name as its content, so this shows that the right file
    // came back whole.
    EXPECT_EQ(TempDir::ReadFile(f.folder + "/one.mp3"), "one.mp3");
    if (locked.Locked()) {
        EXPECT_TRUE(std::filesystem::exists(f.folder + "/locked/three.mp3"));
        EXPECT_TRUE(f.files[2]->IsAttached()) << "still checked in the library";
    }
}

TEST_F(LibraryWindows, ClosingTheDeleteWindowLeavesTheFilesWhereTheyAre) {
    if (!testsupport::TrashHome::ToolsInstalled()) GTEST_SKIP() << "trash-cli is missing";
    DeleteFixture f("close");
    f.wnd->close();
    // The window deletes itself on closing; the checks wait until that is over.
    Spin([&] { return !f.wnd; });
    for (const char* name : {"one.mp3", "two.mp3", "locked/three.mp3"})
        EXPECT_TRUE(std::filesystem::exists(f.folder + "/" + name));
    // The files are still attached in the library, so closing took them only off the list of files
    // to delete.
    for (CLibraryFile* file : f.files) EXPECT_TRUE(file->IsAttached());
    size_t pending = 0;
    // Counts the links still attached in the file operations component, where the files waited to
    // be deleted; none may be left over for the next window.
    g_fileOpsComponent->ForEachMember([&](CChildLink& link) {
        pending += link.IsAttached() ? 1 : 0;
        return true;
    });
    EXPECT_EQ(pending, 0u);
}

}  // namespace
