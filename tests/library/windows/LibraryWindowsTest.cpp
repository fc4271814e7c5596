// The library's windows offscreen on a real library: the panel's layout and its empty-library
// prompt, the add-folder window's request, the drive scan's pages, the folder picker and the
// delete-files window with the real trash.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <filesystem>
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
#include "ui/windows/QtText.h"

using testsupport::LibraryTree;
using testsupport::TempDir;

namespace {

// The main window's host as the windows see it: what they open by name.
class RecordingHost : public IWindowHost {
  public:
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    ItemResult QueryInterface(const InterfaceId&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ItemResult OpenNamedWindow(std::string_view name, std::string_view argument) override {
        opened.push_back(std::string(name) + "|" + std::string(argument));
        return S_OK;
    }
    std::vector<std::string> opened;
};

// Runs the loop until done() holds, at most a few seconds.
template <class Done>
bool Spin(Done&& done) {
    for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
    return done();
}

using testsupport::RecordingMessages;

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
    CSharedFilesList::EmptyCheckDone() = false;
    for (int panel = 0; panel < 2; ++panel) {
        auto* wnd = new CSharedFilesWnd();
        ASSERT_TRUE(wnd->CreatePanel("Library", QIcon()));
        wnd->resize(106, 300);
        QApplication::processEvents();
        std::vector<int> xs, widths;
        for (int id = CSharedFilesWnd::kIdAddFolder; id <= CSharedFilesWnd::kIdScanForMedia; ++id) {
            xs.push_back(wnd->Button(id)->x());
            widths.push_back(wnd->Button(id)->width());
        }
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
    CSharedFilesList::EmptyCheckDone() = true;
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
    delete panel;
    auto* again = new CSharedFilesWnd();
    ASSERT_TRUE(again->CreatePanel("Library", QIcon()));
    EXPECT_EQ(again->List()->Header()->sectionSize(6), 40);
    delete again;
    delete addFolder;
    delete scan;
    CScanFiletypeList::DriveRoots() = platform::LocalDriveRoots;
    scope->settings = nullptr;
    settings.Save();
    g_programDir = programDir;
}

TEST_F(LibraryWindows, TheAddFolderWindowProposesAFreeNameAndSendsItsRequest) {
    itemtest::CoreWithLibrary core;
    core.folder->SetText(PROP_NAME, "Other");
    auto* first = new CLibraryAddFolderWnd();
    ASSERT_TRUE(first->Create("/home/u/Music/"));
    EXPECT_EQ(first->NameEdit()->text(), QStringLiteral("Music"));
    EXPECT_EQ(first->FolderPath(), "/home/u/Music");
    delete first;

    core.folder->SetText(PROP_NAME, "Music");
    auto* wnd = new CLibraryAddFolderWnd();
    ASSERT_TRUE(wnd->Create("\x01/home/u/Music"));
    EXPECT_EQ(wnd->NameEdit()->text(), QStringLiteral("Music(1)"));
    wnd->NameEdit()->setText(QStringLiteral("Music"));
    wnd->SubFolders()->setChecked(false);
    QPointer<CLibraryAddFolderWnd> alive = wnd;
    QTest::keyClick(wnd->NameEdit(), Qt::Key_Return);
    std::string request;
    core.library->GetText(PROP_ADD_SHARED_FOLDER, &request);
    EXPECT_EQ(request, std::string("\0\0\0\0Music\0/home/u/Music\0\0", 4 + 6 + 14 + 1));
    EXPECT_EQ(host.opened, std::vector<std::string>{"LibraryAddFolderPostNotify|"});
    Spin([&] { return !alive; });
    EXPECT_FALSE(alive) << "the window closed";
}

TEST_F(LibraryWindows, TheDriveScanGoesThroughItsPages) {
    LibraryTree tree;
    const std::string drive = tree.dir.File("drive");
    std::filesystem::create_directories(drive);
    CScanFiletypeList::DriveRoots() = [drive] { return std::vector<std::string>{drive}; };
    auto* wnd = new CLibraryScanWnd();
    ASSERT_TRUE(wnd->CreateWnd());
    QPushButton* next = wnd->Button(CLibraryScanWnd::kIdNext);
    QPushButton* back = wnd->Button(CLibraryScanWnd::kIdBack);
    EXPECT_EQ(wnd->Page(), 1);
    EXPECT_TRUE(next->isEnabled());

    // No filetype marked: Next goes off at the list's first change.
    wnd->Filetypes()->OnCommand(kCmdUncheckAll);
    Spin([&] { return !next->isEnabled(); });
    EXPECT_FALSE(next->isEnabled());
    wnd->Filetypes()->OnCommand(kCmdCheckAll);
    Spin([&] { return next->isEnabled(); });

    wnd->OnCommand(CLibraryScanWnd::kIdNext);
    EXPECT_EQ(wnd->Page(), 2);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(back->isVisibleTo(wnd));
    EXPECT_TRUE(wnd->Button(CLibraryScanWnd::kIdStop)->isVisibleTo(wnd));
    ASSERT_NE(tree.FolderAt(drive), nullptr) << "the drive is being scanned";
    Spin([&] { return wnd->Progress()->ShownText().contains(QStringLiteral("drive")); });
    EXPECT_TRUE(wnd->Progress()->ShownText().contains(QStringLiteral("drive")));
    wnd->OnCommand(CLibraryScanWnd::kIdNext);
    EXPECT_EQ(wnd->Page(), 2) << "Next does nothing while scanning";

    // Back on page 2 resets the scan and keeps Next's text.
    wnd->OnCommand(CLibraryScanWnd::kIdBack);
    EXPECT_EQ(wnd->Page(), 1);
    EXPECT_EQ(next->text(), ui::ToQString(LangText(11105)));
    EXPECT_EQ(tree.FolderAt(drive), nullptr);

    wnd->OnCommand(CLibraryScanWnd::kIdNext);
    // The scan found a folder; Stop ends the walk of the drive.
    tree.Share("Found", drive + "/music", kFolderRequestDriveScan);
    tree.SharedFolder("Found")->SetMarks(false, true);
    wnd->OnCommand(CLibraryScanWnd::kIdStop);
    Spin([&] { return wnd->Page() == 3; });
    ASSERT_EQ(wnd->Page(), 3);
    EXPECT_EQ(next->text(), ui::ToQString(LangText(11106)));
    EXPECT_TRUE(next->isEnabled());
    Spin([&] { return wnd->Found()->AnyItemMarked(); });
    EXPECT_TRUE(wnd->Found()->AnyItemMarked()) << "every found folder starts checked";

    // Back on page 3 brings Next back and drops what was found.
    wnd->OnCommand(CLibraryScanWnd::kIdBack);
    EXPECT_EQ(wnd->Page(), 1);
    EXPECT_EQ(next->text(), ui::ToQString(LangText(11105)));
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(tree.SharedFolder("Found"), nullptr);

    // Finish keeps the checked found folder as an ordinary shared folder.
    wnd->OnCommand(CLibraryScanWnd::kIdNext);
    tree.Share("Found", drive + "/music", kFolderRequestDriveScan);
    ItemPtr<IObject> found = ItemPtr<IObject>::Share(tree.SharedFolder("Found")->Identity());
    tree.SharedFolder("Found")->SetMarks(false, true);
    wnd->OnCommand(CLibraryScanWnd::kIdStop);
    Spin([&] { return wnd->Page() == 3 && wnd->Found()->AnyItemMarked(); });
    QPointer<CLibraryScanWnd> alive = wnd;
    wnd->OnCommand(CLibraryScanWnd::kIdNext);
    Spin([&] { return !alive; });
    EXPECT_EQ(ReadValue(QueryPtr<IItemProperties>(found.Get()).Get(), PROP_ORDER), kOrderFolder);
    EXPECT_EQ(tree.FolderAt(drive), nullptr);
    CScanFiletypeList::DriveRoots() = platform::LocalDriveRoots;
}

TEST_F(LibraryWindows, ThePickerSetsTheHostsTextAndTellsItsParentOnce) {
    TempDir dir;
    const std::string folder = dir.File("Music");
    std::filesystem::create_directories(folder);
    QWidget parent;
    auto* host = new CFolderPickHost(&parent);
    ASSERT_TRUE(host->Create(false, 1500, "Add Library Folder"));
    QSignalSpy commands(host, &CFolderPickHost::PickerCommand);
    host->Dialog()->setDirectory(ui::ToQString(dir.Path()));
    // A folder that cannot be read is refused with the reason; the chooser stays.
    host->Dialog()->selectFile(ui::ToQString(dir.File("gone")));
    static_cast<QDialog*>(host->Dialog())->accept();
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
    closing->setAttribute(Qt::WA_DeleteOnClose);
    closing->show();
    auto* cancelled = new CFolderPickHost(closing);
    ASSERT_TRUE(cancelled->Create(true, 1500, "Add Library Folder"));
    QSignalSpy told(cancelled, &CFolderPickHost::PickerCommand);
    QPointer<QWidget> alive = closing;
    cancelled->Dialog()->reject();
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
    delete gone;
    QTest::qWait(50);
    EXPECT_EQ(heard, 0);
}

// The files to delete, in a folder on the trash's filesystem, and the window.
struct DeleteFixture {
    explicit DeleteFixture(const char* name)
        : trash(testsupport::TrashHome::Get()), folder(trash.Folder(name)) {
        std::filesystem::create_directories(folder + "/locked");
        for (const char* f : {"one.mp3", "two.mp3", "locked/three.mp3"})
            TempDir::WriteFile(folder + "/" + f, f);
        IContainer* music = tree.Share("Music", folder);
        files = {LibraryTree::File(music, "one.mp3", 1, kFlagIncluded, 1),
                 LibraryTree::File(music, "two.mp3", 1, kFlagIncluded, 1),
                 LibraryTree::File(LibraryTree::SubFolder(music, "locked"), "three.mp3", 1,
                                   kFlagIncluded, 1)};
        for (CLibraryFile* f : files) EXPECT_TRUE(AddToDeleteFiles(f->Identity()));
        wnd = new CDeleteFilesWnd();
        EXPECT_TRUE(wnd->CreateWnd());
    }
    ~DeleteFixture() { delete wnd.data(); }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int i = 0; i < wnd->List()->ItemCount(); ++i) {
            ItemPtr<IObject> row;
            uint32_t level = 0, bits = 0;
            int32_t at = i;
            if (wnd->List()->Rows().GetRow(&at, row.Out(), &level, &bits) < 0) break;
            std::string path, problem;
            ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(row.Get());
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
    testsupport::ReadOnlyFolder locked(f.folder + "/locked");
    EXPECT_EQ(f.Rows(), (std::vector<std::string>{"locked/three.mp3", "one.mp3", "two.mp3"}));
    for (QPushButton* b : f.wnd->findChildren<QPushButton*>())
        if (b->property("controlId").toInt() == CDeleteFilesWnd::kIdDeleteFiles) b->click();
    const std::vector<std::string> left = {"locked/three.mp3 (not deleted)"};
    Spin([&] { return f.Rows() == left; });
    EXPECT_EQ(f.Rows(), left);
    EXPECT_TRUE(f.wnd->isVisible()) << "the window stays open";
    for (const char* name : {"one.mp3", "two.mp3"}) {
        EXPECT_FALSE(std::filesystem::exists(f.folder + "/" + name));
        EXPECT_TRUE(f.trash.Lists(f.folder + "/" + name)) << f.trash.List();
    }
    EXPECT_TRUE(f.trash.Restore(f.folder + "/one.mp3"));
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
    Spin([&] { return !f.wnd; });
    for (const char* name : {"one.mp3", "two.mp3", "locked/three.mp3"})
        EXPECT_TRUE(std::filesystem::exists(f.folder + "/" + name));
    for (CLibraryFile* file : f.files) EXPECT_TRUE(file->IsAttached());
    size_t pending = 0;
    g_fileOpsComponent->ForEachMember([&](CChildLink& link) {
        pending += link.IsAttached() ? 1 : 0;
        return true;
    });
    EXPECT_EQ(pending, 0u);
}

}  // namespace
