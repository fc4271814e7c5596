// The library's rows as the lists use them: their menus built over several selected rows, the
// commands of files, the rename on disk, launch tools, and the pending deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/FileOpsComponent.h"
#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "core/LaunchList.h"
#include "core/MenuModel.h"
#include "core/MessagePrompts.h"
#include "library/DeleteFileEntry.h"
#include "library/LibraryCommands.h"
#include "library/LibraryText.h"
#include "support/LibraryTree.h"
#include "support/ReadOnlyFolder.h"
#include "support/RecordingMessages.h"
#include "support/RecordingPrograms.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "support/TrashHome.h"

using testsupport::LibraryTree;
using testsupport::TempDir;

namespace {

constexpr uint32_t kSelected = kRequestFromView | kRequestSelected;

using testsupport::RecordingMessages;

// A menu on one line: "id text", '!' after the default entry, '+' after a checked one, "-" for
// a separator, a submenu as "text{...}".
std::string MenuText(const CMenuModel& menu) {
    std::string out;
    for (size_t i = 0; i < menu.Count(); ++i) {
        const CMenuModel::Entry& e = menu.At(i);
        // Goes before separators as well, so a separator between two entries reads "a | - | b".
        if (i) out += " | ";
        if (e.separator) {
            out += "-";
            continue;
        }
        // A submenu is written without its id and without a default mark, so a test on this text
        // cannot notice a change in either.
        if (e.popup) {
            out += e.text + ((e.flags & CMenuModel::kChecked) ? "+" : "") + "{" +
                   MenuText(*e.popup) + "}";
            continue;
        }
        out += std::to_string(e.id) + " " + e.text;
        if (e.flags & CMenuModel::kDefault) out += "!";
        if (e.flags & CMenuModel::kChecked) out += "+";
    }
    return out;
}

// Calls on the same menu merge their rows into it. Mind the order: viewKind comes before context
// here, while BuildMenu takes context first.
ItemResult Build(IObject* item, CMenuModel& menu, uint32_t flags, uint32_t viewKind = 0,
                 uint32_t context = 0) {
    return QueryPtr<IItemMenu>(item)->BuildMenu(&menu, flags, context, viewKind, nullptr);
}

// The temporary pointer gives up its reference on return, so the result must not be used after the
// node has left the tree.
IObject* Identity(IContainer* c) {
    return QueryPtr<IObject>(c).Get();  // the tree keeps it
}

// A library with two filetypes of its own (Audio, Video): "Music" (recursing, holding the
// audio filetype, its sub-folder "Live" and two files) and two more shared folders.
struct MenuTree : LibraryTree {
    MenuTree() {
        // Only the first two default filetypes stay, so the menus stay short.
        size_t kept = 0;
        // Must run before the folders are shared: it detaches every member after the second, and
        // later members would go with the surplus filetypes.
        root->ForEachMember([&](CChildLink& link) {
            if (++kept > 2) link.Detach();
            return true;
        });
        music = Share("Music");
        live = SubFolder(music, "Live");
        // The two files differ in who decided their sharing, which the menu over both has to cope
        // with.
        a = File(music, "a.mp3", 5000, kFlagIncluded | kFlagShared | kFlagSharedHere, 1);
        b = File(music, "b.mp3", 5000, kFlagIncluded, 1);
        ItemPtr<IItemCommand> folder = QueryPtr<IItemCommand>(Identity(music));
        // The filetype's position in the library is added to the command: + 0 is Audio, + 1 is
        // Video.
        folder->Execute(nullptr, kSelected, kCmdFiletypeAdd);  // Audio
        Share("Video", "/data/Video");
        Share("Books", "/data/Books");
    }
    IContainer* music;
    IContainer* live;
    CLibraryFile* a;
    CLibraryFile* b;
};

// Each case feeds a fresh menu, first from the root where it takes part and then row by row, and
// compares the whole text. A changed label, id, order or check mark anywhere in a row's menu
// therefore shows up here.
TEST(LibraryMenus, RowsBuildOneMenuOverTheSelection) {
    MenuTree t;
    IObject* root = t.root->Identity();
    IObject* music = Identity(t.music);
    IObject* live = Identity(t.live);
    struct Case {
        const char* what;
        std::function<void(CMenuModel&)> build;
        const char* menu;
    };
    const Case cases[] = {
        {"one collapsed top-level folder",
         [&](CMenuModel& m) {
             Build(root, m, kRequestFromView);
             Build(music, m, kSelected);
         },
         "9801 Expand! | - | 5513 Open In Explorer | - | Filetypes{Audio (.mp3 .ogg)+{6500 Remove "
         "| "
         "- | 6700 Shared+} | 6001 Video (.asf .avi .mpg .mpeg)} | - | 5514 Refresh | - | 5515 "
         "Rebuild | 5516 Remove | 5521 Recurse Sub-Folders+ | - | 5517 Add Folder... | - | 5519 "
         "Settings... | 5580 Refresh All"},
        {"an expanded top-level folder and its collapsed sub-folder",
         [&](CMenuModel& m) {
             Build(root, m, kRequestFromView);
             Build(music, m, kSelected | kRequestExpanded);
             // Music has the Audio filetype and Live has none of its own, so the merged submenu
             // offers both Add and Remove. One row is expanded and one is not, so Expand and
             // Collapse both appear and neither is the default.
             Build(live, m, kSelected);
         },
         "9811 Expand | 9812 Collapse | 9804 Collapse All | - | 5513 Open In Explorer | - | "
         "Filetypes{Audio (.mp3 .ogg)+{6000 Add | 6500 Remove | - | 6700 Shared+} | 6001 Video "
         "(.asf .avi .mpg .mpeg)} | - | 5514 Refresh | - | 5516 Remove | 5512 Disable | 5515 "
         "Rebuild | - | 5517 Add Folder... | - | 5519 Settings... | 5580 Refresh All"},
        {"two files, one shared by choice, one as its folder says",
         [&](CMenuModel& m) {
             Build(root, m, kRequestFromView);
             Build(t.a->Identity(), m, kSelected);
             // The files disagree on sharing, so no line of the Share submenu is checked. Their
             // folder's own commands arrive nested under "Folder".
             Build(t.b->Identity(), m, kSelected);
         },
         "5611 Open | - | Share{5641 Folder Default | 5642 Shared | 5643 Not Shared} | - | 5602 "
         "Delete | - | 5607 Search For Similar | 5608 Search For Alternates | - | Folder{9812 "
         "Collapse | 9804 Collapse All | - | 5513 Open In Explorer | - | Filetypes{Audio (.mp3 "
         ".ogg)+{6500 Remove | - | 6700 Shared+} | 6001 Video (.asf .avi .mpg .mpeg)} | - | 5514 "
         "Refresh | - | 5515 Rebuild | - | 5517 Add Folder...} | - | 5519 Settings... | 5580 "
         "Refresh All"},
        {"two library filetypes in the Settings window's list",
         [&](CMenuModel& m) {
             Build(root, m, kRequestFromView, kViewFiletypeSettings);
             // The first two links are the filetypes the constructor left attached, Audio and
             // Video. Two selected rows still give a single Remove line.
             Build(t.root->FirstLink()->GetObject(), m, kSelected, kViewFiletypeSettings);
             Build(t.root->NextLink(t.root->FirstLink())->GetObject(), m, kSelected,
                   kViewFiletypeSettings);
         },
         "5800 Remove | - | 5802 New Filetype"},
        {"the remove-folder menu of three shared folders",
         [&](CMenuModel& m) {
             t.root->ForEachMember([&](CChildLink& link) {
                 // Every member is asked, filetypes included, but just the shared folders add a
                 // line. Ids count up from 8000 in the order of the folders.
                 QueryPtr<IItemMenu>(link.GetObject())
                     ->BuildMenu(&m, kRequestFromView, kMenuRemoveFolder, 0, nullptr);
                 return true;
             });
         },
         "8000 Music  (/data/Music) | 8001 Video  (/data/Video) | 8002 Books  (/data/Books)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMenuModel menu;
        c.build(menu);
        EXPECT_EQ(MenuText(menu), c.menu);
    }
    // The remove menu's line of the second folder removes it and no other.
    std::vector<ItemPtr<IObject>> folders;
    // References are taken before the removal, so the folder that leaves can still be asked for
    // its state.
    for (const char* name : {"Music", "Video", "Books"})
        folders.push_back(ItemPtr<IObject>::Share(t.SharedFolder(name)->Identity()));
    CMenuModel menu;
    // Picked by position: a case added before the remove-folder menu in the table shifts this
    // index.
    cases[4].build(menu);
    t.root->ForEachMember([&](CChildLink& link) {
        // The command goes to every member, as a view would send it, and each has to tell whether
        // 8001 means itself.
        QueryPtr<IItemCommand>(link.GetObject())->Execute(nullptr, kRequestFromView, 8001);
        return true;
    });
    std::vector<uint32_t> attached;
    for (auto& folder : folders)
        attached.push_back(ReadValue(QueryPtr<IItemProperties>(folder.Get()).Get(), PROP_ATTACHED));
    // Music, Video, Books: the middle one is gone and its neighbours stay.
    EXPECT_EQ(attached, (std::vector<uint32_t>{1, 0, 1}));
}

TEST(LibraryMenus, MergedFiletypeEntriesActOnEverySelectedFolder) {
    MenuTree t;
    IObject* music = Identity(t.music);
    IObject* video = t.Find("Library\\Video").Get();
    ItemPtr<IItemCommand> musicCommands = QueryPtr<IItemCommand>(music);
    ItemPtr<IItemCommand> videoCommands = QueryPtr<IItemCommand>(video);
    // "Add" of Video from the menu of both folders: the view gives it to every row.
    for (IItemCommand* folder : {musicCommands.Get(), videoCommands.Get()})
        EXPECT_EQ(folder->Execute(nullptr, kSelected, kCmdFiletypeAdd + 1), S_OK);
    const std::string video2 = std::string("\x02\x02") + "Video (.asf .avi .mpg .mpeg)";
    // The result is tested against E_FAIL, the answer for a name that is not there, because a
    // found child need not give S_OK. The temporary releases the child at the end of the
    // statement.
    EXPECT_NE(QueryPtr<IChildLookup>(music)->FindChild(video2, ItemPtr<IObject>().Out()), E_FAIL);
    EXPECT_NE(QueryPtr<IChildLookup>(video)->FindChild(video2, ItemPtr<IObject>().Out()), E_FAIL);
    // A file passes a folder command to its folder and leaves the walk going.
    EXPECT_EQ(QueryPtr<IItemCommand>(t.a->Identity())
                  ->Execute(nullptr, kSelected, kCmdFiletypeRemove + 1),
              S_OK);
    // The command was sent to a file, yet the filetype is gone from Music, the folder that holds
    // it.
    EXPECT_EQ(QueryPtr<IChildLookup>(music)->FindChild(video2, ItemPtr<IObject>().Out()), E_FAIL);
}

// The file a rename works on: dir/Music/<name> on disk, in a shared folder of that path.
struct RenameTree : LibraryTree {
    explicit RenameTree(const std::string& name) {
        folder = dir.File("Music");
        std::filesystem::create_directories(folder);
        TempDir::WriteFile(folder + "/" + name, "song");
        // The target that a rename must not replace. Its different content makes an overwrite
        // visible even though the name would still exist.
        TempDir::WriteFile(folder + "/Other.mp3", "other");
        file = File(Share("Music", folder), name, 4, kFlagIncluded, 1);
    }
    std::string Name() {
        std::string n;
        file->ReadName(&n);
        return n;
    }
    std::string folder;
    CLibraryFile* file;
};

TEST(LibraryRename, RenamesOnDiskAndNeverOverAnotherFile) {
    ContentHash hash{};
    // Gives 0x00, 0x11, 0x22 and so on up to 15 * 17 = 255, or 0xff, so each byte is different and
    // still fits.
    for (int i = 0; i < 16; ++i) hash.bytes[i] = static_cast<uint8_t>(i * 17);
    const std::string incomplete =
        MakeIncompleteName("Song.mp3", hash, 5000000, 100, 192, 44100, 200);
    // The prefix has 15 characters and "Song" 4, so substr(19) keeps everything after the title:
    // the hash, the numbers and the extension.
    const std::string renamedIncomplete = "__INCOMPLETE___Tune" + incomplete.substr(19);
    struct Case {
        std::string old;
        std::string typed;
        std::string name;  // afterwards, on disk and in the library
        bool refused;      // a message box said why
    };
    // A name typed without a usable extension gets the old one: "Tune.longerword" ends as
    // Tune.mp3. The characters / : ? each become an underscore. A backslash is an ordinary
    // character in a Linux file name, so "Live\Song.mp3" is one file directly in Music. For an
    // incomplete download just the title changes, and the typed .ogg is ignored.
    const Case cases[] = {
        {"Song.mp3", "Tune", "Tune.mp3", false},
        {"Song.mp3", "Tune.ogg", "Tune.ogg", false},
        {"Song.mp3", "Tune.MP3", "Tune.MP3", false},
        {"Song.mp3", "Tune.longerword", "Tune.mp3", false},
        {"Song.mp3", "Tu/ne:?", "Tu_ne__.mp3", false},
        {"Song.mp3", "", "Song.mp3", false},
        {"Song.mp3", "Song", "Song.mp3", false},
        {"Song.mp3", "Other", "Song.mp3", true},
        {"Song.mp3", "Tu\tne", "Song.mp3", true},
        {"README", "..", "README", true},
        {"Song.mp3", std::string(300, 'x'), "Song.mp3", true},
        {incomplete, "Tune.ogg", renamedIncomplete, false},
        {"Live\\Song.mp3", "Tune", "Tune.mp3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old + " -> " + c.typed);
        RecordingMessages messages;
        // Declared after the recorder, so it is destroyed first and the services do not point at a
        // dead object.
        ServicesFixture scope{{.messagePrompts = &messages}};
        RenameTree t(c.old);
        const bool renamed = c.name != c.old;
        // E_FAIL covers two outcomes: a refusal with a message box, and an empty or unchanged
        // name, which leaves everything alone without one.
        EXPECT_EQ(t.file->SetText(PROP_EDIT_NAME, c.typed), renamed ? S_OK : E_FAIL);
        EXPECT_EQ(t.Name(), c.name);
        EXPECT_TRUE(std::filesystem::exists(t.folder + "/" + c.name));
        // When nothing was renamed the old and new names are equal, so this also checks that the
        // file was not lost.
        EXPECT_EQ(std::filesystem::exists(t.folder + "/" + c.old), !renamed);
        EXPECT_EQ(TempDir::ReadFile(t.folder + "/Other.mp3"), "other");
        EXPECT_EQ(messages.shown.size(), c.refused ? 1u : 0u);
        std::string path;
        t.file->GetText(PROP_PATH, &path);
        EXPECT_EQ(path, t.folder + "/" + c.name);
    }
    // What the editor starts with: the shown name without its extension.
    RenameTree t(incomplete);
    std::string edit;
    EXPECT_EQ(t.file->GetText(PROP_EDIT_NAME, &edit), S_OK);
    // The prefix, the hash and the numbers are left out along with the extension.
    EXPECT_EQ(edit, "Song");
}

TEST(LibraryLaunch, ToolsAreOfferedByExtensionAndRunOnOneArgument) {
    LibraryTree t;
    const std::string folder = t.dir.File("Music");
    std::filesystem::create_directories(folder);
    testsupport::RecordingPrograms programs(t.dir.File("stubs"), {"player"});
    // Tool 0 is complete; tool 1 lacks its working folder's text and so is no tool.
    LaunchList().SetTexts({"Play", "MP3 ogg", "enqueue", "player", "--play \"%path%\"", folder,
                           "Broken", "mp3", "open", "player", "%path%"});
    IContainer* music = t.Share("Music", folder);
    // A shell would split this name at the semicolon and run what follows. The tool has to receive
    // it unchanged, as part of one argument.
    const std::string hostile = "a;touch PWNED;$(id).mp3";
    TempDir::WriteFile(folder + "/" + hostile, "x");
    struct Case {
        const char* name;
        bool offered;
    };
    // Extensions match whatever their case: the list says "MP3 ogg" and b.mp3 and d.OGG both fit.
    // A name without an extension is offered the tool too.
    const Case cases[] = {{"b.mp3", true}, {"README", true}, {"c.avi", false}, {"d.OGG", true}};
    for (const Case& c : cases) {
        CMenuModel menu;
        Build(LibraryTree::File(music, c.name, 1, kFlagIncluded, 1)->Identity(), menu, kSelected);
        EXPECT_EQ(menu.Has(kCmdLaunchTool), c.offered) << c.name;
        EXPECT_FALSE(menu.Has(kCmdLaunchTool + 1));
    }
    CLibraryFile* file = LibraryTree::File(music, hostile, 1, kFlagIncluded, 1);
    EXPECT_EQ(QueryPtr<IItemCommand>(file->Identity())->Execute(nullptr, kSelected, kCmdLaunchTool),
              S_OK);
    // The command returns without waiting for the program, so its record has to be waited for.
    ASSERT_TRUE(programs.WaitForRuns(1, 10000));
    const auto run = programs.Runs()[0];
    EXPECT_EQ(run.workDir, folder);
    // The quotes around %path% group the argument and are not passed on, which leaves exactly two
    // arguments.
    EXPECT_EQ(run.args, (std::vector<std::string>{"--play", folder + "/" + hostile}));
    // Had a shell read the name, "touch PWNED" would have left a file in the tool's working folder
    // or in the test's own.
    EXPECT_FALSE(std::filesystem::exists(folder + "/PWNED"));
    EXPECT_FALSE(std::filesystem::exists("PWNED"));
    // The launch list is shared by the whole process; left filled, it would add tools to the menus
    // of later tests.
    LaunchList().SetTexts({});
}

TEST(LibraryLaunch, ARiskyFileIsOpenedOrGivenToAToolOnlyAfterYes) {
    LibraryTree t;
    RecordingMessages messages;
    CLanguageTable language;
    // The box's wording is compared below, so the default texts have to be loaded.
    language.LoadDefaults();
    ServicesFixture scope{services()};
    scope->messagePrompts = &messages;
    scope->language = &language;
    const std::string folder = t.dir.File("Music");
    std::filesystem::create_directories(folder);
    // The tool runs "player" and the plain Open command runs "xdg-open", so both are replaced by
    // recorders.
    testsupport::RecordingPrograms programs(t.dir.File("stubs"), {"player", "xdg-open"});
    LaunchList().SetTexts({"Play", "sh txt desktop", "open", "player", "%path%", folder});
    IContainer* music = t.Share("Music", folder);
    struct Case {
        const char* name;
        std::filesystem::perms mode;
        bool risky;
    };
    using std::filesystem::perms;
    // Either sign is enough: .sh and .desktop are risky by extension even without an execute bit,
    // and notes.txt by its execute bit alone. plain.txt has neither and is the control.
    const Case cases[] = {
        {"run.sh", perms::owner_read, true},
        {"start.desktop", perms::owner_read, true},
        {"notes.txt", perms::owner_read | perms::owner_exec, true},
        {"plain.txt", perms::owner_read | perms::group_read, false},
    };
    size_t runs = 0;
    for (ui::PromptAnswer answer : {ui::PromptAnswer::No, ui::PromptAnswer::Yes}) {
        messages.answer = answer;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = folder + "/" + c.name;
            TempDir::WriteFile(path, "#!/bin/sh\n");
            std::filesystem::permissions(path, c.mode);
            // Cleared for each file, so the count below covers this file's two commands.
            messages.shown.clear();
            auto command = QueryPtr<IItemCommand>(
                LibraryTree::File(music, c.name, 1, kFlagIncluded, 1)->Identity());
            // The command counts as handled whatever the answer, so S_OK does not mean that the
            // program was started.
            EXPECT_EQ(command->Execute(nullptr, kSelected, kCmdLaunchTool), S_OK);
            EXPECT_EQ(command->Execute(nullptr, kSelected, kCmdOpen), S_OK);
            if (!c.risky) {
                EXPECT_TRUE(messages.shown.empty());
            } else {
                const std::string box = "Tulgo: The file you are about to open \r\n\r\n    " +
                                        path + "\r\n\r\nmay be executable";
                // One box for the tool and one for Open: a yes to the first is not remembered for
                // the second.
                ASSERT_EQ(messages.shown.size(), 2u);
                EXPECT_EQ(messages.shown[0].substr(0, box.size()), box);
                EXPECT_NE(messages.shown[0].find("Open this file anyway?"), std::string::npos);
            }
            // Under No just plain.txt runs, twice. Under Yes all four files run twice, which makes
            // 2 + 8 = 10.
            if (!c.risky || answer == ui::PromptAnswer::Yes) runs += 2;
        }
    }
    ASSERT_TRUE(programs.WaitForRuns(runs, 10000));
    // The runs of the files refused came first; none of them is there.
    std::vector<std::string> ran;
    for (const auto& run : programs.Runs()) ran.push_back(run.program + " " + run.args.back());
    // The programs run independently and may record themselves in any order, so both lists are
    // sorted before they are compared.
    std::sort(ran.begin(), ran.end());
    std::vector<std::string> expected;
    for (const Case& c : cases)
        for (const char* program : {"player", "xdg-open"})
            expected.push_back(std::string(program) + " " + folder + "/" + c.name);
    // plain.txt ran under both answers.
    for (const char* program : {"player", "xdg-open"})
        expected.push_back(std::string(program) + " " + folder + "/plain.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ran, expected);
    LaunchList().SetTexts({});
}

TEST(LibraryDelete, OnlyThePendingEntryMovesAFileToTheTrash) {
    if (!testsupport::TrashHome::ToolsInstalled()) GTEST_SKIP() << "trash-cli is missing";
    const testsupport::TrashHome& trash = testsupport::TrashHome::Get();
    RecordingMessages messages;
    ServicesFixture scope{{.messagePrompts = &messages}};
    LibraryTree t;
    const std::string folder = trash.Folder("delete");
    std::filesystem::create_directories(folder + "/locked");
    for (const char* name : {"gone.mp3", "kept.mp3", "locked/stuck.mp3"})
        TempDir::WriteFile(folder + "/" + name, name);
    IContainer* music = t.Share("Music", folder);
    CLibraryFile* gone = LibraryTree::File(music, "gone.mp3", 1, kFlagIncluded, 1);
    CLibraryFile* kept = LibraryTree::File(music, "kept.mp3", 1, kFlagIncluded, 1);
    CLibraryFile* stuck = LibraryTree::File(LibraryTree::SubFolder(music, "locked"), "stuck.mp3", 1,
                                            kFlagIncluded, 1);

    // The file's own command never trashes it, whatever the flags.
    for (uint32_t flags : {0u, kSelected})
        EXPECT_EQ(
            QueryPtr<IItemCommand>(gone->Identity())->Execute(nullptr, flags, kCmdDeleteAllFiles),
            E_NOTIMPL);
    EXPECT_TRUE(std::filesystem::exists(folder + "/gone.mp3"));

    // gone is handed in twice. The second call still succeeds but makes no second entry, hence the
    // count of 3.
    for (CLibraryFile* f : {gone, kept, stuck, gone}) EXPECT_TRUE(AddToDeleteFiles(f->Identity()));
    ASSERT_NE(g_fileOpsComponent, nullptr);
    EXPECT_EQ(g_fileOpsComponent->MemberCount(), 3u) << "a file is pending once";
    // Unchecking a pending file takes it off the list.
    kept->Link()->Detach();
    // Entries are found by full path. Either outcome will do here, no entry at all or a detached
    // one.
    CChildLink* keptEntry = g_fileOpsComponent->FindLink(folder + "/kept.mp3");
    EXPECT_TRUE(!keptEntry || !keptEntry->IsAttached());

    // Set after the files are written and listed, because nothing can be created in or moved out
    // of the folder from here on.
    testsupport::ReadOnlyFolder locked(folder + "/locked");
    std::vector<ItemPtr<IObject>> entries;
    g_fileOpsComponent->ForEachMember([&](CChildLink& link) {
        // The entries are collected with references first and sent their commands later, so none
        // of them acts while the list is being walked. gone and stuck make the 2 expected below.
        if (link.IsAttached()) entries.push_back(ItemPtr<IObject>::Share(link.GetObject()));
        return true;
    });
    ASSERT_EQ(entries.size(), 2u);
    for (auto& entry : entries)
        QueryPtr<IItemCommand>(entry.Get())->Execute(nullptr, kRequestFromView, kCmdDeleteAllFiles);

    EXPECT_FALSE(std::filesystem::exists(folder + "/gone.mp3"));
    EXPECT_TRUE(trash.Lists(folder + "/gone.mp3")) << trash.List();
    EXPECT_FALSE(gone->IsAttached());
    EXPECT_TRUE(std::filesystem::exists(folder + "/kept.mp3"));
    // A read-only folder does not stop every user, root for one, so these checks run just where
    // the lock took hold.
    if (locked.Locked()) {
        // The one that could not move keeps its entry, its check mark and its file.
        EXPECT_TRUE(std::filesystem::exists(folder + "/locked/stuck.mp3"));
        EXPECT_TRUE(stuck->IsAttached());
        CChildLink* stuckEntry = g_fileOpsComponent->FindLink(folder + "/locked/stuck.mp3");
        ASSERT_NE(stuckEntry, nullptr);
        EXPECT_TRUE(stuckEntry->IsAttached());
        std::string problem;
        // The reason for the failure is kept as text on the entry. No message box is shown for it,
        // as the last check confirms.
        QueryPtr<IItemProperties>(stuckEntry->GetObject())->GetText(PROP_DELETE_PROBLEM, &problem);
        EXPECT_FALSE(problem.empty());
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST(LibraryShare, TheFolderDefaultAsksTheFolderWithoutCountingTheFile) {
    LibraryTree t;
    IContainer* music = t.Share("Music");
    QueryPtr<IItemCommand>(Identity(music))->Execute(nullptr, kSelected, kCmdFiletypeAdd);  // Audio
    CLibraryFile* file = LibraryTree::File(music, "a.mp3", 300000, kFlagIncluded, 1);
    ItemPtr<IItemCommand> commands = QueryPtr<IItemCommand>(file->Identity());
    // Read after the file has been attached, so whatever the attaching counted is already in the
    // number that the end of the test compares with.
    const uint32_t metBefore = [&] {
        // The literal is split because A is a hex digit: "\x02Audio" would begin with the
        // character 0x2a instead of the mark.
        std::string name = std::string("\x02\x02") + "Audio (.mp3 .ogg)";
        ItemPtr<IObject> audio;
        QueryPtr<IChildLookup>(Identity(music))->FindChild(name, audio.Out());
        return ReadValue(QueryPtr<IItemProperties>(audio.Get()).Get(), PROP_FILETYPE_MET);
    }();
    commands->Execute(nullptr, kSelected, kCmdShareNotShared);
    // The choice flag set and the shared flag clear means "not shared, decided on the file
    // itself".
    EXPECT_EQ(file->ValueOr(PROP_FLAGS, 0) & (kFlagShared | kFlagSharedHere), kFlagSharedHere);
    // Repeated so that a lookup that wrongly counted the file would push the number up further
    // each round.
    for (int i = 0; i < 5; ++i) {
        commands->Execute(nullptr, kSelected, kCmdShareFolderDefault);
        // Back on the default, the choice flag is clear and the shared flag comes from the
        // folder's Audio filetype.
        EXPECT_EQ(file->ValueOr(PROP_FLAGS, 0) & (kFlagShared | kFlagSharedHere), kFlagShared);
        // The point (50, 8) is the middle of the cell, which spans 42 to 58 and 0 to 16. Three
        // clicks go once round the settings, so each round starts from the same state.
        file->OnShareCellClick({50, 8}, {42, 0, 58, 16});  // shared by choice
        file->OnShareCellClick({50, 8}, {42, 0, 58, 16});  // not shared by choice
        file->OnShareCellClick({50, 8}, {42, 0, 58, 16});  // the folder's setting again
    }
    std::string name = std::string("\x02\x02") + "Audio (.mp3 .ogg)";
    ItemPtr<IObject> audio;
    QueryPtr<IChildLookup>(Identity(music))->FindChild(name, audio.Out());
    EXPECT_EQ(ReadValue(QueryPtr<IItemProperties>(audio.Get()).Get(), PROP_FILETYPE_MET), metBefore)
        << "asking for a file's setting counts no file towards the minimum";
}

TEST(LibraryPaths, DirectoryAndRenamedNames) {
    // The folders below the root folder of a drive scan have plain paths.
    LibraryTree t;
    // The folder's path already ends in a slash, so joining must not add another and give "//usr".
    IContainer* drive = t.Share("drive", "/");
    std::string path;
    QueryPtr<IItemProperties>(Identity(LibraryTree::SubFolder(drive, "usr")))
        ->GetText(PROP_PATH, &path);
    EXPECT_EQ(path, "/usr");
    // The closing separator stays in the result, and both kinds of separator are understood. A
    // bare name has no directory and gives an empty text.
    EXPECT_EQ(GetPathDirectory("/a/b.txt"), "/a/");
    EXPECT_EQ(GetPathDirectory("C:\\a\\b.txt"), "C:\\a\\");
    EXPECT_EQ(GetPathDirectory("b.txt"), "");
    // The old name has no extension to keep, so the typed name is taken whole.
    EXPECT_EQ(MakeRenamedFileName("README", "Notes.txt"), "Notes.txt");
    // Nothing follows the typed dot, so it is no extension and ".mp3" is added after it.
    EXPECT_EQ(MakeRenamedFileName("Song.mp3", "Tune."), "Tune..mp3");
    const std::string fragments = "__FRAGMENTS___" + std::string(40, 'a') + ".mp3";
    // A name of this form is returned as it was, whatever was typed.
    EXPECT_EQ(MakeRenamedFileName(fragments, "Tune"), fragments);
}

}  // namespace
