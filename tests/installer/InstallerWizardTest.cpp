// The setup program's four pages offscreen, clicked through as a user would, with a home folder
// of the test's own: what a whole run installs and starts, the Back and Browse rules, the
// refusal of a folder that cannot be written, a disk that fills during the copy, and the
// installed uninstaller. The pages are grabbed to bin/installer/.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QPlainTextEdit>
#include <QPointer>
#include <cerrno>
#include <cstring>
#include <set>

#include "installer/UninstallRecord.h"
#include "installer/windows/FinishDlg.h"
#include "installer/windows/FolderDlg.h"
#include "installer/windows/LicenseDlg.h"
#include "installer/windows/ProgressDlg.h"
#include "installer/windows/RunningClientDlg.h"
#include "platform/Autostart.h"
#include "support/ChildProcess.h"
#include "support/ClickedNames.h"
#include "support/ReadOnlyFolder.h"
#include "tests/installer/InstallerFixture.h"

namespace installertest {
namespace {

using installer::CInstallerWizard;
using installer::CProgressDlg;

// The permission bits with setuid, setgid and sticky, without the file type. A path that stat
// cannot reach gives 0, which fails the comparison with any mode the tests expect.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Full paths of the folder's direct entries, hidden ones included. The set makes comparisons
// independent of the order in which the file system lists them. A folder that does not exist
// throws.
std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().string());
    return names;
}

// Adds whole runs to the fixture's single clicks. StartInstall goes as far as the progress page,
// FinishRun goes from there to the end, and Install joins the two; a test that wants to look at
// the progress or the last page calls the parts itself.
class InstallerWizardTest : public InstallerFixture {
  protected:
    // Through the pages into parent/Tulgo; the progress page, its steps running.
    CProgressDlg* StartInstall(const std::string& parent) {
        ToFolderPage();
        // The answer has to be queued before the click on "browse", as the scripted chooser takes
        // the next one from the queue and an empty queue means a cancelled choice.
        WillChoose(parent);
        Click("browse");
        Click("next");
        EXPECT_EQ(State(), CInstallerWizard::kProgress);
        // Null when another page came up instead, for example the question about a running client,
        // so callers check the pointer.
        return Page<CProgressDlg>();
    }
    // A whole run into parent/Tulgo that must succeed.
    void Install(const std::string& parent) {
        QSignalSpy finished(&wizard, &CInstallerWizard::Finished);
        ASSERT_NE(StartInstall(parent), nullptr);
        FinishRun();
        ASSERT_EQ(finished.count(), 1);
    }
    // From the progress page, once its steps have run, through the last page.
    void FinishRun() {
        CProgressDlg* progress = Page<CProgressDlg>();
        ASSERT_NE(progress, nullptr);
        // Next stays disabled until the steps are over, so its state is the signal to go on. The
        // button is looked up anew on every poll, and the run gets 60 seconds instead of the
        // default 30.
        ASSERT_TRUE(WaitUntil([&] { return Button("next")->isEnabled(); }, 60000));
        Click("next");
        ASSERT_EQ(State(), CInstallerWizard::kFinish);
        Click("finish");
        ASSERT_EQ(State(), CInstallerWizard::kEnded);
    }
    std::string menuEntry() const { return installer::MenuFolder() + "/Tulgo.desktop"; }
    std::string launcher() const { return home + "/Desktop/Tulgo.desktop"; }
};

TEST_F(InstallerWizardTest, AWholeRunInstallsTheBuildsFilesAndStartsTheInstalledClient) {
    wizard.Start();
    EXPECT_EQ(Page()->windowTitle(), "Tulgo Installer");
    Grab(Page(), "welcome");
    Click("next");
    auto* license = Page<installer::CLicenseDlg>();
    ASSERT_NE(license, nullptr);
    const std::string agreement = license->Agreement()->toPlainText().toStdString();
    EXPECT_EQ(agreement.rfind("TULGO END USER LICENSE AGREEMENT", 0), 0u);
    Grab(license, "license");
    Click("accept");
    ASSERT_EQ(State(), CInstallerWizard::kFolder);
    EXPECT_EQ(FolderShown().toStdString(), installer::DefaultProgramFolder(false));
    WillChoose(dir.File("apps") + "/");
    fs::create_directories(dir.File("apps"));
    Click("browse");
    EXPECT_EQ(chooserTitle, "Setup will create a 'Tulgo' subfolder within the folder you choose.");
    const std::string folder = dir.File("apps/Tulgo");
    EXPECT_EQ(FolderShown().toStdString(), folder);
    Grab(Page(), "folder");
    QSignalSpy finished(&wizard, &CInstallerWizard::Finished);
    Click("next");
    CProgressDlg* progress = Page<CProgressDlg>();
    ASSERT_NE(progress, nullptr);
    // Next has already opened the page, yet the spy misses nothing: the steps report from the
    // event loop, which runs in the wait below.
    QSignalSpy done(progress, &CProgressDlg::StepsDone);
    ASSERT_TRUE(WaitUntil([&] { return done.count() > 0; }, 60000));
    EXPECT_TRUE(done.at(0).at(0).toBool());
    // Every step ends DONE, the client's start among them.
    ASSERT_EQ(progress->LineCount(), 6);
    for (int i = 0; i < progress->LineCount(); ++i)
        EXPECT_TRUE(progress->Line(i)->text().endsWith("... DONE")) << i;
    EXPECT_EQ(progress->Line(5)->text(), "Launching Tulgo... DONE");
    Grab(progress, "progress");
    EXPECT_EQ(finished.count(), 0) << "the run ends on its last page";

    // The last page says what went where.
    Click("next");
    auto* last = Page<installer::CFinishDlg>();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Heading()->text(), "Tulgo is installed.");
    const std::string kept = installer::RecordFolder() + "/" + installer::kRecordName;
    EXPECT_EQ(last->Places()->text().toStdString(),
              "Program folder: " + folder +
                  " (tulgo, license.txt, uninstall, tulgo.png, libtulgo_banner.so)\n"
                  "Menu entry: " +
                  menuEntry() + "\nDesktop launcher: " + launcher() + "\nUninstall record: " +
                  kept + ", and a copy in the program folder\nTo remove Tulgo again, run " +
                  folder + "/uninstall.");
    EXPECT_EQ(last->Started()->text(), "Tulgo has been started.");
    Grab(last, "finish");
    Click("finish");
    EXPECT_EQ(finished.count(), 1);

    // Byte for byte the build's files, with the digests the build took.
    // The agreement is kept as the page showed it.
    EXPECT_EQ(Read(folder + "/license.txt"), agreement);
    // The licence is not in this table because it is compared on its own: its text with the page's
    // above, and its payload digest with the build's file below.
    const std::pair<const char*, std::string> built[] = {
        {"tulgo", TULGO_STANDIN_CLIENT},
        {"uninstall", TULGO_UNINSTALLER},
        {"tulgo.png", TULGO_PROGRAM_ICON},
        {"libtulgo_banner.so", TULGO_BANNER_LIBRARY},
    };
    for (const auto& [name, source] : built) {
        const std::string digest = Sha256Sum(source);
        ASSERT_EQ(digest.size(), 64u) << source;
        EXPECT_EQ(Sha256Sum(folder + "/" + name), digest) << name;
        const installer::Payload* payload =
            installer::FindPayload(installer::EmbeddedPayloads(), name);
        ASSERT_NE(payload, nullptr) << name;
        EXPECT_EQ(payload->sha256, digest) << name;
    }
    const installer::Payload* text =
        installer::FindPayload(installer::EmbeddedPayloads(), installer::kLicenseName);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->sha256, Sha256Sum(TULGO_LICENSE_FILE));
    EXPECT_EQ(ModeOf(folder + "/tulgo"), 0755u);
    EXPECT_EQ(ModeOf(folder + "/uninstall"), 0755u);
    EXPECT_EQ(ModeOf(folder + "/license.txt"), 0644u);

    // Both shortcuts start the installed client and satisfy the validator.
    EXPECT_EQ(ModeOf(launcher()), 0755u);
    for (const std::string& entry : {menuEntry(), launcher()}) {
        const std::optional<std::string> verdict =
            installer::RunProgram({"desktop-file-validate", entry}, 20000);
        ASSERT_TRUE(verdict) << entry << "\n" << Read(entry);
        EXPECT_EQ(verdict->find("error"), std::string::npos) << *verdict;
        // The line breaks on both sides make this match the whole Exec line, so neither a TryExec
        // line nor a command with extra arguments would do.
        EXPECT_NE(Read(entry).find("\nExec=" + folder + "/tulgo\n"), std::string::npos) << entry;
    }

    // The record, in both places, lists exactly what is on disk.
    const std::string copy = folder + "/" + installer::kFolderRecordName;
    ASSERT_EQ(Read(kept), Read(copy));
    const auto record = installer::UninstallRecord::FromText(Read(kept));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->installFolder, folder);
    EXPECT_EQ(record->displayName.rfind("Tulgo v", 0), 0u) << record->displayName;
    EXPECT_EQ(record->uninstallCommand, folder + "/uninstall");
    EXPECT_EQ(record->shortcuts, (std::vector<std::string>{menuEntry(), launcher()}));
    EXPECT_EQ(record->records, (std::vector<std::string>{kept, copy}));
    std::set<std::string> listed(record->files.begin(), record->files.end());
    // The four built files and the licence make 5 distinct paths, as the set drops duplicates. The
    // record's own copy is listed under records and not under files, so it is added before the
    // comparison with the folder, which must then hold exactly 6 entries.
    EXPECT_EQ(listed.size(), std::size(built) + 1) << "and the licence";
    listed.insert(copy);
    EXPECT_EQ(Entries(folder), listed);

    // The client that was started is the installed one, in its folder, with no arguments.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(home + "/client-started"); }, 20000));
    EXPECT_EQ(Read(home + "/client-started"),
              "exe=" + folder + "/tulgo\ncwd=" + folder + "\nargs=0\n");
}

TEST_F(InstallerWizardTest, TheInstalledUninstallerRemovesWhatWasInstalledAndNothingElse) {
    Install(dir.File("apps"));
    const std::string folder = dir.File("apps/Tulgo");
    // Read before the uninstaller runs, as that deletes this copy; the lists are needed afterwards
    // to check that each path is gone.
    const auto record =
        installer::UninstallRecord::FromText(Read(folder + "/" + installer::kFolderRecordName));
    ASSERT_TRUE(record);
    // What the user and the client put there meanwhile.
    TempDir::WriteFile(folder + "/notes.txt", "mine\n");
    const std::string data = installer::DataHome() + "/Tulgo";
    fs::create_directories(data);
    TempDir::WriteFile(data + "/settings.dat", "settings");
    // This entry is written after the install, so it is in none of the record's lists; the
    // uninstaller has to find it on its own.
    ASSERT_TRUE(platform::WriteAutostartEntry("tulgo", {folder + "/tulgo", "-m"}));

    // The installed copy is run from the folder it clears and deletes itself too, which Linux
    // allows: the file of a running program can be unlinked.
    const std::optional<std::string> first = installer::RunProgram({folder + "/uninstall"}, 20000);
    ASSERT_TRUE(first);
    for (const auto& list : {record->files, record->shortcuts, record->records}) {
        for (const std::string& path : list) EXPECT_FALSE(fs::exists(path)) << path << *first;
    }
    EXPECT_FALSE(fs::exists(installer::AutostartEntry())) << *first;
    EXPECT_EQ(Read(folder + "/notes.txt"), "mine\n");
    EXPECT_EQ(Read(data + "/settings.dat"), "settings");
    // One foreign file is left, so the folder itself must stay, and the output says that it was
    // kept.
    EXPECT_EQ(Entries(folder), (std::set<std::string>{folder + "/notes.txt"}));
    EXPECT_NE(first->find("kept " + folder), std::string::npos) << *first;

    // Run again (the installed copy removed itself): nothing to do, and it says so.
    const std::optional<std::string> second = installer::RunProgram({TULGO_UNINSTALLER}, 20000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rfind("Nothing to remove", 0), 0u) << *second;
    EXPECT_EQ(Read(folder + "/notes.txt"), "mine\n");
}

// Installing over an install whose client runs: the setup program asks to close it first (Cancel
// goes back to the folder page), closes it, and its last step starts the new one.
TEST_F(InstallerWizardTest, ARunningClientOfTheInstallIsClosedFirstAndTheNewOneStarted) {
    fs::create_directories(dir.File("apps"));
    Install(dir.File("apps"));
    const std::string folder = dir.File("apps/Tulgo");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(home + "/client-started"); }, 20000));
    // The first install already left this file. It is removed so that finding it again at the end
    // proves that the second run started a client.
    fs::remove(home + "/client-started");
    testsupport::ChildProcess old({folder + "/tulgo", "--hold"}, dir.File("old.log"));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(home + "/client-held"); }, 20000));

    ToFolderPage();
    WillChoose(dir.File("apps"));
    Click("browse");
    Click("next");
    ASSERT_EQ(State(), CInstallerWizard::kRunningClient);
    auto* question = Page<installer::CRunningClientDlg>();
    ASSERT_NE(question, nullptr);
    const std::string running =
        "Tulgo is running from " + folder + "/tulgo (process " + std::to_string(old.Pid()) + ").\n";
    EXPECT_EQ(question->Question()->text().toStdString().rfind(running, 0), 0u)
        << question->Question()->text().toStdString();
    Grab(question, "running-client");
    // Cancel only steps back: the chosen folder is still shown and the client still runs, so the
    // next click on Next asks the same question again without another Browse.
    Click("cancel");
    ASSERT_EQ(State(), CInstallerWizard::kFolder);
    EXPECT_EQ(FolderShown().toStdString(), folder);
    EXPECT_TRUE(old.Running()) << "nothing was closed";
    EXPECT_EQ(Sha256Sum(folder + "/tulgo"), Sha256Sum(TULGO_STANDIN_CLIENT));

    Click("next");
    ASSERT_EQ(State(), CInstallerWizard::kRunningClient);
    Click("closeClient");
    // The client needs time to end, and the steps must not replace its program file before that,
    // so the progress page is waited for.
    ASSERT_TRUE(WaitUntil([&] { return State() == CInstallerWizard::kProgress; }, 30000));
    EXPECT_EQ(old.WaitForExit(20000), 0) << "it was asked to end, and saved and ended";
    CProgressDlg* progress = Page<CProgressDlg>();
    ASSERT_NE(progress, nullptr);
    QSignalSpy done(progress, &CProgressDlg::StepsDone);
    ASSERT_TRUE(WaitUntil([&] { return done.count() > 0; }, 60000));
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_EQ(progress->Line(progress->LineCount() - 1)->text(), "Launching Tulgo... DONE");
    FinishRun();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(home + "/client-started"); }, 20000));
    EXPECT_EQ(Read(home + "/client-started"),
              "exe=" + folder + "/tulgo\ncwd=" + folder + "\nargs=0\n");
}

// The superuser installs for every user: the menu entry in every user's menu, no launcher on the
// superuser's desktop, the client never started as the superuser, and the last page says how a
// user starts it. Folders and files are open to every user whatever the umask.
TEST_F(InstallerWizardTest, TheSuperusersInstallIsForEveryUserAndStartsNothing) {
    const installer::InstallPlaces standard = installer::DefaultPlaces(true);
    EXPECT_TRUE(standard.systemWide);
    EXPECT_EQ(standard.programFolder, "/opt/Tulgo");
    EXPECT_EQ(standard.menuFolder, "/usr/local/share/applications");
    EXPECT_FALSE(installer::DefaultPlaces(false).systemWide);
    EXPECT_EQ(installer::DefaultPlaces(false).menuFolder, installer::MenuFolder());

    installer::InstallPlaces places = standard;
    // Only the menu folder is moved into the test's own folder here. The program folder stays at
    // /opt/Tulgo so that the page's standard can be checked, and Browse replaces it before
    // anything is written.
    places.menuFolder = dir.File("usr/local/share/applications");
    wizard.SetPlaces(places);
    fs::create_directories(dir.File("opt"));
    // With umask 077 a folder made with mode 0755 would end up as 0700, closed to other users, so
    // the mode checks below hold only when the steps set the modes regardless of the mask. The
    // destructor puts the old mask back on every way out, a failed assertion included.
    struct Umask {
        mode_t old = ::umask(077);
        ~Umask() { ::umask(old); }
    } strict;
    ToFolderPage();
    EXPECT_EQ(FolderShown().toStdString(), "/opt/Tulgo");
    WillChoose(dir.File("opt"));
    Click("browse");
    Click("next");
    CProgressDlg* progress = Page<CProgressDlg>();
    ASSERT_NE(progress, nullptr);
    QSignalSpy done(progress, &CProgressDlg::StepsDone);
    ASSERT_TRUE(WaitUntil([&] { return done.count() > 0; }, 60000));
    std::vector<std::string> lines;
    for (int i = 0; i < progress->LineCount(); ++i)
        lines.push_back(progress->Line(i)->text().toStdString());
    // Four lines instead of six: the steps for the desktop launcher and for the start are left out
    // altogether, not shown as failed.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Creating program directory... DONE", "Copying program files... DONE",
                         "Creating menu entry... DONE", "Writing uninstall record... DONE"}));
    Grab(progress, "progress-root");
    Click("next");
    auto* last = Page<installer::CFinishDlg>();
    ASSERT_NE(last, nullptr);
    const std::string folder = dir.File("opt/Tulgo");
    EXPECT_EQ(last->Started()->text().toStdString(),
              "Tulgo is installed for every user and is not started as root. Each user starts it "
              "from the applications menu (Tulgo) or with " +
                  folder + "/tulgo.");
    EXPECT_EQ(last->Places()->text().toStdString().find("Desktop launcher"), std::string::npos);
    Grab(last, "finish-root");
    Click("finish");

    const std::string entry = places.menuFolder + "/Tulgo.desktop";
    EXPECT_NE(Read(entry).find("\nExec=" + folder + "/tulgo\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(launcher()));
    EXPECT_FALSE(fs::exists(menuEntry())) << "nothing in the superuser's own menu";
    EXPECT_FALSE(fs::exists(home + "/client-started")) << "nothing started";
    // 0555 is read and enter for owner, group and others: 0755 passes, while 0700 leaves 0500 and
    // fails.
    for (const std::string& open : {folder, places.menuFolder})
        EXPECT_EQ(ModeOf(open) & 0555, 0555u) << open;
    EXPECT_EQ(ModeOf(folder + "/tulgo"), 0755u);
    EXPECT_EQ(ModeOf(entry), 0644u);
    const auto record =
        installer::UninstallRecord::FromText(Read(folder + "/" + installer::kFolderRecordName));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->shortcuts, std::vector<std::string>{entry});
}

// Every button the agreement tells the reader to click is one the page has, and both are named.
TEST_F(InstallerWizardTest, TheAgreementNamesTheButtonsOfItsPage) {
    wizard.Start();
    Click("next");
    auto* license = Page<installer::CLicenseDlg>();
    ASSERT_NE(license, nullptr);
    std::set<std::string> labels;
    // An ampersand in a Qt button's text marks the shortcut key and is not shown as such, so it is
    // removed before the caption is compared with the agreement's words: "&Yes" would become
    // "Yes".
    for (const QPushButton* button : license->findChildren<QPushButton*>())
        labels.insert(button->text().remove(QLatin1Char('&')).toStdString());
    const std::vector<std::string> named =
        testsupport::ClickedNames(license->Agreement()->toPlainText().toStdString());
    ASSERT_EQ(named.size(), 2u) << "the agreement names both answers";
    for (const std::string& name : named) EXPECT_TRUE(labels.count(name)) << name;
    EXPECT_NE(named[0], named[1]);
}

TEST_F(InstallerWizardTest, BackDropsAFolderOnlyBrowsedToAndNextKeepsIt) {
    const std::string standard = installer::DefaultProgramFolder(false);
    ToFolderPage();
    fs::create_directories(dir.File("first"));
    WillChoose(dir.File("first"));
    Click("browse");
    EXPECT_EQ(FolderShown().toStdString(), dir.File("first/Tulgo"));
    // The chooser opens where the shown folder, or the nearest folder above it, exists.
    Click("browse");
    // Nothing is queued for this second browse, so the chooser returns an empty name, which counts
    // as cancelled and leaves the shown folder alone.
    EXPECT_EQ(FolderShown().toStdString(), dir.File("first/Tulgo")) << "a cancelled choice";
    ASSERT_EQ(chooserStarts.size(), 2u);
    EXPECT_EQ(chooserStarts[1].toStdString(), dir.File("first"));

    Click("back");
    ASSERT_EQ(State(), CInstallerWizard::kLicense);
    Click("back");
    ASSERT_EQ(State(), CInstallerWizard::kWelcome);
    Click("next");
    Click("accept");
    ASSERT_EQ(State(), CInstallerWizard::kFolder);
    // Browsing alone changes only what the page shows; the wizard takes the folder over at Next.
    // Going back past the page therefore forgets it, and the standard folder shows again.
    EXPECT_EQ(FolderShown().toStdString(), standard);
    EXPECT_EQ(wizard.ProgramFolder().toStdString(), standard);

    fs::create_directories(dir.File("second"));
    WillChoose(dir.File("second"));
    Click("browse");
    Click("next");
    EXPECT_EQ(wizard.ProgramFolder().toStdString(), dir.File("second/Tulgo"));
    FinishRun();
    EXPECT_TRUE(fs::exists(dir.File("second/Tulgo/tulgo")));
    EXPECT_FALSE(fs::exists(dir.File("first/Tulgo")));
}

TEST_F(InstallerWizardTest, AChosenFolderGetsATulgoFolderWithin) {
    // The name is joined with one slash however many the choice ends with: "/srv//" gives
    // "/srv/Tulgo", and the root gives "/Tulgo" and not "//Tulgo".
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/Tulgo"},
        {"/srv", "/srv/Tulgo"},
        {"/srv/", "/srv/Tulgo"},
        {"/srv//", "/srv/Tulgo"},
        {"/home/a b/Programs", "/home/a b/Programs/Tulgo"},
    };
    for (const auto& [chosen, folder] : cases)
        EXPECT_EQ(installer::CFolderDlg::InstallFolderWithin(chosen), folder) << chosen;
}

TEST_F(InstallerWizardTest, CancelAndDeclineEndTheRunAndEnterDoesNotAgree) {
    // One spy covers three runs of the same wizard: Start() after an end begins anew, and each end
    // sends Finished once, hence the count of 3 below.
    QSignalSpy finished(&wizard, &CInstallerWizard::Finished);
    wizard.Start();
    Click("cancel");
    EXPECT_EQ(State(), CInstallerWizard::kEnded);
    EXPECT_EQ(finished.count(), 1);

    wizard.Start();
    Click("next");
    ASSERT_EQ(State(), CInstallerWizard::kLicense);
    // A default button would answer to Return, so that key goes to the page itself, and the number
    // pad's Enter goes to the agreement's text; neither may accept the licence.
    QTest::keyClick(Page(), Qt::Key_Return);
    QTest::keyClick(Page<installer::CLicenseDlg>()->Agreement(), Qt::Key_Enter);
    EXPECT_EQ(State(), CInstallerWizard::kLicense);
    EXPECT_TRUE(Page()->isVisible());
    Click("decline");
    EXPECT_EQ(State(), CInstallerWizard::kEnded);

    wizard.Start();
    Click("next");
    Click("accept");
    ASSERT_EQ(State(), CInstallerWizard::kFolder);
    Click("cancel");
    EXPECT_EQ(State(), CInstallerWizard::kEnded);
    EXPECT_EQ(finished.count(), 3);
    EXPECT_FALSE(fs::exists(installer::MenuFolder()));
    EXPECT_FALSE(fs::exists(installer::RecordFolder()));
}

TEST_F(InstallerWizardTest, AFolderThatCannotBeWrittenIsRefusedOnItsPage) {
    const std::string locked = dir.File("locked");
    fs::create_directories(locked);
    testsupport::ReadOnlyFolder readOnly(locked);
    TempDir::WriteFile(dir.File("plain"), "a file\n");
    ToFolderPage();
    // Looked up once and used for each refusal: Next leaves the same page open, so the label stays
    // valid.
    QLabel* problem = Page()->findChild<QLabel*>(QStringLiteral("problem"));
    ASSERT_NE(problem, nullptr);
    const std::pair<std::string, std::string> refused[] = {
        {dir.File("plain"), dir.File("plain") + " is not a folder."},
        {locked, locked + " cannot be written ("},
    };
    for (const auto& [chosen, why] : refused) {
        // Where the folder could not be locked, as can happen for the superuser, the install would
        // go through instead of being refused, so the case is left out and a printed line says so.
        if (chosen == locked && !readOnly.Locked()) {
            std::printf("not checked: %s could not be made read-only here\n", locked.c_str());
            continue;
        }
        WillChoose(chosen);
        Click("browse");
        Click("next");
        EXPECT_EQ(State(), CInstallerWizard::kFolder) << chosen;
        EXPECT_TRUE(problem->isVisible()) << chosen;
        EXPECT_NE(problem->text().toStdString().find(why), std::string::npos)
            << problem->text().toStdString();
        // For the plain file the path runs through something that is no folder; exists() answers
        // false for that too instead of throwing.
        EXPECT_FALSE(fs::exists(chosen + "/Tulgo"));
        if (chosen == locked) Grab(Page(), "folder-refused");
    }
    // Another choice clears the complaint, and a good folder is taken.
    fs::create_directories(dir.File("fine"));
    WillChoose(dir.File("fine"));
    Click("browse");
    EXPECT_FALSE(problem->isVisible());
    Click("next");
    EXPECT_EQ(State(), CInstallerWizard::kProgress);
    FinishRun();
}

TEST_F(InstallerWizardTest, ADiskThatFillsDuringTheCopyFailsTheStepAndKeepsTheOldProgram) {
    const std::string disk = dir.File("disk");
    fs::create_directories(disk);
    // A tmpfs of 4 MB gives a disk that can be filled without touching the real one. Mounting
    // needs privileges, so where they are lacking the test is skipped with the system's reason.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") != 0)
        GTEST_SKIP() << "no small disk of the test's own: mounting a tmpfs failed ("
                     << std::strerror(errno) << "); it needs root and the right to mount";
    // The guard unmounts when the test function is left, whichever way, and before the fixture's
    // temporary folder goes. MNT_DETACH takes the mount out of the tree even if something there is
    // still in use.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    const std::string folder = disk + "/Tulgo";
    fs::create_directories(folder);
    TempDir::WriteFile(folder + "/tulgo", "the old program\n");
    // Room for half the client.
    struct statvfs space {};
    ASSERT_EQ(::statvfs(disk.c_str(), &space), 0);
    // Free blocks times block size: 1000 blocks of 4096 bytes are 4096000 bytes. The cast makes
    // the product 64 bits wide whatever the type of the fields.
    const uint64_t room = uint64_t{space.f_bavail} * space.f_frsize;
    const installer::Payload* client =
        installer::FindPayload(installer::EmbeddedPayloads(), installer::kClientName);
    ASSERT_NE(client, nullptr);
    // Half the client rounded down to whole blocks: for 100000 bytes and blocks of 4096, 50000 /
    // 4096 is 12, so 49152 bytes stay free. A client smaller than two blocks would leave 0, which
    // the assertion rules out.
    const uint64_t left = client->size / 2 / space.f_frsize * space.f_frsize;
    ASSERT_GT(left, 0u);
    // The filler takes everything but that half, so the copy of the client runs out of space
    // midway. left has to be smaller than room, as the subtraction is unsigned.
    TempDir::WriteFile(disk + "/filler", std::string(room - left, 'x'));

    // A QPointer, so that a page deleted after the failure would show up as null. The
    // sendPostedEvents call further down carries out any pending deletion first, so that check
    // does not come too early.
    QPointer<CProgressDlg> progress = StartInstall(disk);
    ASSERT_NE(progress, nullptr);
    QSignalSpy done(progress, &CProgressDlg::StepsDone);
    ASSERT_TRUE(WaitUntil([&] { return done.count() > 0; }, 60000));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(progress.isNull()) << "the page waits for Next";
    EXPECT_EQ(progress->Line(0)->text(), "Creating program directory... DONE");
    const std::string copying = progress->Line(1)->text().toStdString();
    EXPECT_EQ(copying.rfind("Copying program files... FAILED: " + folder + "/tulgo: ", 0), 0u)
        << copying;
    EXPECT_NE(copying.find(std::strerror(ENOSPC)), std::string::npos) << copying;
    // The steps after it ran: the shortcuts start the program that is still there.
    EXPECT_TRUE(progress->Line(2)->text().endsWith("... DONE"));
    EXPECT_TRUE(fs::exists(menuEntry()));
    EXPECT_TRUE(progress->Outcome()->isVisible());
    EXPECT_TRUE(progress->Outcome()->text().startsWith("The installation is incomplete"));
    Grab(progress, "progress-failed");

    // The old program has to be whole although the new one ran out of space, so the new bytes may
    // not go straight into the target. The loop below then looks for a hidden file left over from
    // the attempt.
    EXPECT_EQ(Read(folder + "/tulgo"), "the old program\n");
    for (const std::string& path : Entries(folder))
        EXPECT_NE(fs::path(path).filename().string()[0], '.') << "a temporary file left: " << path;
    // The old file left in the client's place is no program; the last page says what is there.
    const std::string launching = progress->Line(5)->text().toStdString();
    // The old file is a line of text and nothing the system can run, so the start is tried and
    // fails with another reason than a missing file.
    EXPECT_EQ(
        launching.rfind("Launching Tulgo... FAILED: " + folder + "/tulgo could not be started", 0),
        0u)
        << launching;
    Click("next");
    auto* last = Page<installer::CFinishDlg>();
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->Heading()->text().startsWith("Tulgo is installed only in part"));
    const std::string places = last->Places()->text().toStdString();
    // license.txt comes first because the client, which heads the list after a full install, was
    // not copied; it also shows that the copying went on after that failure.
    EXPECT_EQ(places.rfind("Program folder: " + folder + " (license.txt", 0), 0u) << places;
    EXPECT_NE(places.find("; kept from before: tulgo)"), std::string::npos) << places;
    EXPECT_TRUE(last->Started()->text().startsWith("Tulgo was not started: "));
    Grab(last, "finish-partial");
    Click("finish");
    EXPECT_EQ(State(), CInstallerWizard::kEnded);
}

}  // namespace
}  // namespace installertest
