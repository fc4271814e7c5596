/*
 * Exercises how CTransferManager starts, restarts and resumes downloads, using real files in a
 * temporary folder and recording fakes in place of the message boxes and the resume question. The
 * fixture hands the fakes to the manager through serviceScope; a test then scripts the answers,
 * calls the manager, and checks the returned download, the download list, the recorded questions
 * and the files on disk. Answers have to be scripted before the call that asks, because the fakes
 * reply at once. Work done on the copier thread reaches the list later, so those tests run the
 * loop with RunUntil before checking.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "TransferFakes.h"
#include "core/IncompleteName.h"
#include "core/MessagePrompts.h"
#include "core/RiskyFileWarning.h"
#include "platform/Clock.h"
#include "support/NetFixture.h"
#include "support/NullServices.h"
#include "transfers/IncomingName.h"
#include "transfers/ResumeChooser.h"
#include "transfers/TransferFakes.h"
#include "transfers/TransferManager.h"

namespace {

using transfertest::FolderAt;

// Records every box and answers with the scripted answer.
class RecordingPrompts : public IMessagePrompts {
  public:
    ui::PromptAnswer Message(const std::string& title, const std::string& text, ui::PromptIcon icon,
                             ui::PromptButtons buttons) override {
        boxes.push_back({title, text, icon, buttons});
        return answer;
    }
    struct Box {
        std::string title;
        std::string text;
        ui::PromptIcon icon;
        ui::PromptButtons buttons;
    };
    std::vector<Box> boxes;
    // Not used up by a box: the same reply is given until a test changes it. With Yes a warned
    // download goes ahead, so tests about refusal set No first.
    ui::PromptAnswer answer = ui::PromptAnswer::Yes;
};

// Records the questions and answers each with the next scripted choice (the default after).
class ScriptedChooser : public IResumeChooser {
  public:
    // The question is copied into the list before it is answered, so a test can still inspect its
    // candidates and texts after the manager's call has returned.
    ResumeChoice Choose(const ResumeQuestion& question) override {
        questions.push_back(question);
        if (answers.empty()) return DefaultResumeChoice(question.candidates);
        // Copied out before the erase, which destroys the element that front() refers to.
        ResumeChoice next = answers.front();
        answers.erase(answers.begin());
        return next;
    }
    std::vector<ResumeQuestion> questions;
    std::vector<ResumeChoice> answers;
};

// Runs sha256sum in a shell and keeps the 64 hex digits that precede the file name in its output.
// The path is put between single quotes, so it must not contain one itself. If the pipe can't be
// opened the result is empty, and if the command prints nothing it is empty too, so a caller has
// to check the length before comparing digests.
std::string Sha256(const std::string& path) {
    FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
    if (!pipe) return {};
    char digest[65] = {};
    const size_t got = fread(digest, 1, 64, pipe);
    pclose(pipe);
    return std::string(digest, got);
}

// A manager with an incoming folder in the test's folder, recording boxes and chooser.
struct StartFixture : testsupport::NetFixture {
    // The base class is constructed first, so temp already exists when folder takes its path. The
    // path ends in a slash, which lets tests append a file name directly.
    StartFixture() : folder(temp.Path() + "/in/") {
        mkdir(folder.FolderPath().c_str(), 0755);
        serviceScope->masterDelivery = &delivery;
        serviceScope->transferManager = &manager;
        serviceScope->incomingFolder = &folder;
        serviceScope->messagePrompts = &prompts;
        serviceScope->resumeChooser = &chooser;
        // The setting is stored before LoadQueueLimits so that the manager loads it. Under this
        // setup a download of at least CDownload::kQueueFrom bytes is expected to wait in the
        // local queue, which is why one test calls StartNow.
        settings.SetInt("TransferQueue_DownloadTotal", 0);
        manager.LoadQueueLimits();
    }
    // The manager member is destroyed right after this body, while the base class and its
    // serviceScope still live on, so the pointer is cleared first to keep it from dangling.
    ~StartFixture() { serviceScope->transferManager = nullptr; }

    // The defaults describe one hashed file of 100000 bytes offered by "ann". Two calls that
    // differ just in the user therefore mean the same content from another source. Tests that need
    // a single-stream download clear the hash, or set singleStream.
    DownloadArgs Args(const std::string& remote = "C:\\mp3\\song.mp3", uint64_t size = 100000,
                      const std::string& user = "ann") {
        DownloadArgs args;
        args.network = "Tulgo 0100007f1f04";
        args.user = user;
        args.remoteFile = remote;
        args.size = size;
        args.hash.SetWord(0, 0x01020304);
        return args;
    }
    // The path the manager would give a new download before it looks for a free number. Tests
    // compare it with LocalPath(), or create a file there to make the name taken.
    std::string NewName(const DownloadArgs& a) const { return manager.NameNewDownload(a); }

    NullMasterDelivery delivery;
    FolderAt folder;
    RecordingPrompts prompts;
    ScriptedChooser chooser;
    // Declared last and so destroyed first, while the delivery, folder, prompts and chooser that
    // serviceScope points to still exist.
    CTransferManager manager;
};

// The lowest free number wins, not the one after the highest: with the plain name and "(2)" on
// disk the new file becomes "song(1).mp3". The number goes before the extension.
TEST(StartDownload, ATakenNameGetsTheNextNumberBeforeItsTail) {
    struct Case {
        std::vector<std::string> taken;  // "" the plain new name, else the number inserted
        std::string plain;
    } cases[] = {{{}, "song.mp3"},
                 {{""}, "song(1).mp3"},
                 {{"", "(1)"}, "song(2).mp3"},
                 {{"", "(2)"}, "song(1).mp3"}};
    for (const Case& c : cases) {
        StartFixture g;
        std::vector<std::string> made;
        const DownloadArgs args = g.Args();
        for (const std::string& n : c.taken) {
            std::string p = g.NewName(args);
            if (!n.empty()) {
                // The full incomplete name carries size and hash beside the plain name, so the
                // blocking file is built from the same values as args. With another size or hash
                // it would be a different path and block nothing.
                p = MakeIncompleteName(g.folder.FolderPath() + "song" + n + ".mp3", args.hash,
                                       args.size, 0, args.bitrate, args.sampleRate, args.duration);
            }
            testsupport::TempDir::WriteFile(p, "x");
        }
        CDownload* d = g.manager.AddDownload(args, nullptr);
        ASSERT_NE(d, nullptr) << c.plain;
        IncompleteNameParts parts;
        // The name on disk must parse back into its parts, so the numbered plain name, the size
        // and the hash can each be checked without knowing the layout of the whole string.
        ASSERT_TRUE(ParseIncompleteName(d->LocalPath(), parts));
        EXPECT_EQ(parts.prefixLength, 15);
        EXPECT_EQ(GetPathFileName(parts.plainPath), c.plain);
        EXPECT_EQ(parts.size, args.size);
        EXPECT_EQ(parts.hash.Word(0), args.hash.Word(0));
    }
}

TEST(StartDownload, ANameAnActiveDownloadUsesIsNotTaken) {
    StartFixture f;
    const DownloadArgs args = f.Args();
    const std::string base = f.NewName(args);
    testsupport::TempDir::WriteFile(base, "x");
    DownloadArgs other = f.Args("C:\\x\\other.mp3", 5000, "bob");
    // A different hash word and size make this other content, so the holder is no candidate for
    // sharing with the first file.
    other.hash.SetWord(1, 7);
    std::string first = base;
    // Changes its argument in place. The base name exists on disk, so first becomes the "(1)"
    // path.
    ASSERT_TRUE(f.manager.MakeUniqueDownloadName(first));
    // Another download writes the "(1)" file without it existing yet.
    CDownload* holder = f.manager.CreateDownload(other, first);
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(f.manager.IsPathInUse(first));
    // Starts from the base name again: the plain name is blocked by the file on disk and "(1)" by
    // the holder's claim, which leaves "(2)". Looking at the disk alone would give both downloads
    // the same file.
    std::string second = base;
    ASSERT_TRUE(f.manager.MakeUniqueDownloadName(second));
    IncompleteNameParts parts;
    ASSERT_TRUE(ParseIncompleteName(second, parts));
    EXPECT_EQ(GetPathFileName(parts.plainPath), "song(2).mp3");
}

// Every numbered name taken: a message, and no download writes into another's file.
TEST(StartDownload, AllNumberedNamesTakenIsRefusedWithAMessage) {
    StartFixture f;
    const DownloadArgs args = f.Args();
    std::string path = f.NewName(args);
    testsupport::TempDir::WriteFile(path, "x");
    // The upper bound is included: numbers 1 to kMaxUniqueNumber are all created, and together
    // with the plain name written above that leaves no name to try.
    for (int n = 1; n <= CTransferManager::kMaxUniqueNumber; ++n) {
        testsupport::TempDir::WriteFile(
            MakeIncompleteName(f.folder.FolderPath() + "song(" + std::to_string(n) + ").mp3",
                               args.hash, args.size, 0, args.bitrate, args.sampleRate,
                               args.duration),
            "x");
    }
    // A failed search must leave the path it was given unchanged, not holding the last number
    // tried.
    std::string kept = path;
    EXPECT_FALSE(f.manager.MakeUniqueDownloadName(kept));
    EXPECT_EQ(kept, path);
    EXPECT_EQ(f.manager.AddDownload(args, nullptr), nullptr);
    EXPECT_TRUE(f.manager.Downloads().empty());
    // One box for both calls together: the direct search and AddDownload, which runs into the same
    // lack of names, must not each show their own.
    ASSERT_EQ(f.prompts.boxes.size(), 1u);
    EXPECT_EQ(f.prompts.boxes[0].text, CTransferManager::kNoFreeNameText);
    EXPECT_EQ(f.prompts.boxes[0].icon, ui::PromptIcon::Error);
}

TEST(StartDownload, APathOf255CharactersIsRefusedWithTheMessage) {
    for (size_t length : {254u, 255u, 256u}) {
        StartFixture f;
        // Everything in the final path except the padding folder's name: the temporary folder, two
        // slashes and the file name. If that comes to 100 characters, a target of 255 needs a
        // folder name of 155.
        DownloadArgs args = f.Args("C:\\mp3\\a.txt", 1000);
        // A folder whose name brings the new file's path to the length.
        const size_t without = f.temp.Path().size() + 2 + GetPathFileName(f.NewName(args)).size();
        // Both lengths are unsigned, so a base path that is already too long would make the
        // subtraction below wrap to a huge folder name.
        ASSERT_LT(without, length);
        const std::string deep = f.temp.Path() + "/" + std::string(length - without, 'd') + "/";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
        FolderAt folder(deep);
        // This folder lives for one round of the loop, so the pointer goes back to the fixture's
        // own folder at the end of the round.
        f.serviceScope->incomingFolder = &folder;
        ASSERT_EQ(f.NewName(args).size(), length);
        CDownload* d = f.manager.AddDownload(args, nullptr);
        // The limit itself is already too long: a path has to be shorter than kMaxNewPathChars to
        // be accepted.
        if (length < CTransferManager::kMaxNewPathChars) {
            EXPECT_NE(d, nullptr) << length;
            EXPECT_TRUE(f.prompts.boxes.empty()) << length;
        } else {
            EXPECT_EQ(d, nullptr) << length;
            ASSERT_EQ(f.prompts.boxes.size(), 1u) << length;
            EXPECT_EQ(f.prompts.boxes[0].text,
                      "The total character length of the path of the file you're trying to "
                      "create is too long.\r\n");
            EXPECT_EQ(f.prompts.boxes[0].icon, ui::PromptIcon::Error);
        }
        f.serviceScope->incomingFolder = &f.folder;
    }
}

// The table fixes the edges of the type test. Case is ignored, and the last path component
// decides, after either kind of slash, so "dir.exe/x" passes. An empty extension and the cut-off
// ".ex" count as risky, while a name without a dot does not. Cut-off forms of the longer types,
// such as "x.desk" or "x.ja", are not risky. Invisible characters inside or after an extension
// don't hide it.
TEST(StartDownload, RiskyTypesAskOnceUnlessSuppressed) {
    struct Case {
        const char* name;
        bool risky;
    } cases[] = {{"x.exe", true},
                 {"x.", true},
                 {"x.ex", true},
                 {"x", false},
                 {"a.b.ZiP", true},
                 {"song.mp3", false},
                 {"r.r0", true},
                 {"dir.exe/x", false},
                 {"photo.jpeg", false},
                 {"start.desktop", true},
                 {"x.Sh", true},
                 {"setup.run", true},
                 {"a.AppImage", true},
                 {"app.JAR", true},
                 {"x.desk", false},
                 {"x.image", false},
                 {"x.ja", false},
                 {"C:\\music\\tune.exe", true},
                 // Judged by the name the file gets: what only shows as another extension.
                 {"\u202e"
                  "evil\u202d"
                  "3pm.exe",
                  true},
                 {"x.ex\u200b"
                  "e",
                  true},
                 {"a.exe\u2066", true},
                 {"clip.\u200b"
                  "mp3",
                  false},
                 {"run.s\u200bh", true}};
    for (const Case& c : cases) {
        StartFixture f;
        EXPECT_EQ(IsRiskyFileType(c.name), c.risky) << c.name;
        for (ui::PromptAnswer answer : {ui::PromptAnswer::Yes, ui::PromptAnswer::No}) {
            // Cleared for each answer, so the count below belongs to a single call.
            f.prompts.boxes.clear();
            f.prompts.answer = answer;
            const bool goOn = ConfirmRiskyFile(c.name);
            EXPECT_EQ(f.prompts.boxes.size(), c.risky ? 1u : 0u) << c.name;
            EXPECT_EQ(goOn, !c.risky || answer == ui::PromptAnswer::Yes) << c.name;
        }
    }
    // A name too long for the disk is cut, and what is left may end in a risky extension.
    EXPECT_TRUE(IsRiskyFileType(std::string(171, 'x') + ".exe" + std::string(20, 'Z')));

    // AskRiskyFileWarning is the step after the type test, so "song.mp3" gets a box here although
    // the table above lists it as not risky. ConfirmRiskyFile is the call that tests the type
    // first.
    StartFixture f;
    f.prompts.answer = ui::PromptAnswer::No;
    EXPECT_FALSE(AskRiskyFileWarning("song.mp3")) << "asks without the type test";
    ASSERT_EQ(f.prompts.boxes.size(), 1u);
    const RecordingPrompts::Box& box = f.prompts.boxes[0];
    EXPECT_EQ(box.icon, ui::PromptIcon::Warning);
    EXPECT_EQ(box.buttons, ui::PromptButtons::YesNo);
    EXPECT_EQ(
        box.text,
        "The file you are about to download \r\n\r\n    song.mp3\r\n\r\nmay be executable and "
        "could potentially contain a virus or other code that could be very harmful to "
        "your computer.\r\nIt is strongly recommended that you do not download this "
        "file.\r\n\r\nDownload this file anyway?\r\n\r\n(You can disable this type of "
        "warning for this session in the program settings.)");
}

TEST(StartDownload, TheWarningShowsTheNameWithoutItsHiddenFormatCharacters) {
    StartFixture f;
    f.prompts.answer = ui::PromptAnswer::No;
    EXPECT_FALSE(
        ConfirmRiskyFile("\u202e"
                         "evil\u202d"
                         "3pm.exe"));
    ASSERT_EQ(f.prompts.boxes.size(), 1u);
    // The search includes the line breaks and the indent around the name, so an invisible
    // character left at either end would fail it as well as one left in the middle. The letters
    // keep their stored order, whatever order the override characters would display.
    EXPECT_NE(f.prompts.boxes[0].text.find("\r\n    evil3pm.exe\r\n"), std::string::npos)
        << f.prompts.boxes[0].text;
}

TEST(StartDownload, TheWarningIsOffForHalfAnHourOrForGood) {
    StartFixture f;
    // Created before the warnings are suppressed, so that the half hour starts and ends on the
    // clock the test moves.
    platform::ManualClock clock;
    f.prompts.answer = ui::PromptAnswer::No;
    SuppressRiskyFileWarningsForNow();
    clock.Advance(29 * 60 * 1000);
    // The scripted answer is No, so a true result shows that no question was asked, not that it
    // was accepted.
    EXPECT_TRUE(ConfirmRiskyFile("x.exe"));
    EXPECT_TRUE(AskRiskyFileWarning("x.exe"));
    EXPECT_TRUE(f.prompts.boxes.empty());
    // 29 + 2 = 31 minutes, just past the half hour, so the warning is back.
    clock.Advance(2 * 60 * 1000);
    EXPECT_FALSE(ConfirmRiskyFile("x.exe"));
    EXPECT_EQ(f.prompts.boxes.size(), 1u);

    // The half hour has run out by now, so the silence that follows comes from the setting alone.
    // It covers AskRiskyFileWarning too, which has no type test to skip the box for it.
    f.settings.SetInt("PermSurpressVirusWarning", 1);
    EXPECT_TRUE(ConfirmRiskyFile("x.exe"));
    EXPECT_TRUE(AskRiskyFileWarning("x.exe"));
    EXPECT_EQ(f.prompts.boxes.size(), 1u);
}

TEST(StartDownload, TheHalfHourHoldsHoweverLongTheMachineHasRun) {
    // Uptimes around the ends of a signed and an unsigned 32-bit millisecond count.
    constexpr uint64_t kStarts[] = {
        1'000'000,         2'147'483'647 - 60'000, 2'147'483'648 + 5'000,
        4'294'967'296 - 1, 4'294'967'296 + 5'000,  uint64_t{200} * 24 * 3'600'000,
    };
    // The starts make the half hour cross or follow a wrap. 2147483647 - 60000 passes the signed
    // limit one minute in, 4294967296 - 1 passes the unsigned one after a single millisecond, and
    // 200 days is 17280000000 ms, more than four times the unsigned range. An end time kept in 32
    // bits would finish too early or too late for some of them.
    for (uint64_t start : kStarts) {
        SCOPED_TRACE(start);
        StartFixture f;
        platform::ManualClock clock(start);
        f.prompts.answer = ui::PromptAnswer::No;
        SuppressRiskyFileWarningsForNow();
        EXPECT_TRUE(RiskyFileWarningsOffForNow());
        clock.Advance(29 * 60 * 1000);
        EXPECT_TRUE(ConfirmRiskyFile("x.exe"));
        EXPECT_TRUE(f.prompts.boxes.empty());
        clock.Advance(2 * 60 * 1000);
        EXPECT_FALSE(RiskyFileWarningsOffForNow());
        EXPECT_FALSE(ConfirmRiskyFile("x.exe"));
        EXPECT_EQ(f.prompts.boxes.size(), 1u);
    }
}

TEST(StartDownload, CandidatesSortUnusedFilesFirstAndRunningDownloadsToTheTop) {
    std::vector<ResumeCandidate> list = {
        {"/in/a", 10, '1', "in use"}, {"/in/b", 5, '0', "x"},  {"/in/c", 50, '2', "run"},
        {"/in/d", 90, '0', "x"},      {"/in/e", 70, '1', "u"}, {"/in/f", 1, '2', "run"},
    };
    // Sorted by type in the order '2', '0', '1', and within a type by the larger number first.
    // That gives c (50) and f (1), then d (90) and b (5), then e (70) and a (10).
    SortResumeCandidates(list);
    std::string order;
    for (const ResumeCandidate& c : list) order += c.path.back();
    EXPECT_EQ(order, "cfdbea");

    // The default takes the running download at the top of the list. A list that holds nothing but
    // a file in use, or nothing at all, falls back to a new file, so the default never picks a '1'
    // in these cases.
    EXPECT_EQ(DefaultResumeChoice(list).kind, ResumeChoice::Kind::Listed);
    EXPECT_EQ(DefaultResumeChoice(list).path, "/in/c");
    const std::vector<ResumeCandidate> onlyInUse = {{"/in/a", 10, '1', "u"}};
    EXPECT_EQ(DefaultResumeChoice(onlyInUse).kind, ResumeChoice::Kind::NewFile);
    EXPECT_EQ(DefaultResumeChoice({}).kind, ResumeChoice::Kind::NewFile);

    const std::string incomplete =
        MakeIncompleteName("/in/Band Song.mp3", ContentHash{}, 5000, 0, 128, 44100, 200);
    // The line shows the plain file name without its folder or the incomplete-name parts, then
    // three spaces and the label.
    EXPECT_EQ(ResumeCandidateLine({incomplete, 3, '0', "Incomplete file (3 bytes)"}),
              "Band Song.mp3   Incomplete file (3 bytes)");
}

// A running segmented download of the same content takes another user's result as a source;
// with the choice, it is offered at the top of the list instead.
TEST(StartDownload, ACompatibleRunningDownloadIsListedFirstWhenTheUserChooses) {
    StartFixture f;
    const DownloadArgs args = f.Args();
    CDownload* running = f.manager.AddDownload(args, nullptr);
    ASSERT_NE(running, nullptr);
    ASSERT_FALSE(running->IsSingleStream());
    EXPECT_TRUE(f.chooser.questions.empty());

    // Same hash and size as the running download, so bob joins it as a source. Null means here
    // that no new download was made, not that the start failed.
    EXPECT_EQ(f.manager.AddDownload(f.Args("C:\\mp3\\song.mp3", 100000, "bob"), nullptr), nullptr);
    EXPECT_EQ(running->Sources().size(), 2u);
    EXPECT_TRUE(f.chooser.questions.empty()) << "no candidates, no question";

    f.chooser.answers = {{ResumeChoice::Kind::Cancelled, {}}};
    EXPECT_EQ(f.manager.AddDownloadWithResumeChoice(f.Args("C:\\mp3\\song.mp3", 100000, "cat")),
              nullptr);
    ASSERT_EQ(f.chooser.questions.size(), 1u);
    const ResumeQuestion& q = f.chooser.questions[0];
    ASSERT_EQ(q.candidates.size(), 1u);
    EXPECT_EQ(q.candidates[0].type, '2');
    // The candidate carries the running download's own path, which is how a choice from the list
    // is matched to that download again.
    EXPECT_EQ(q.candidates[0].path, running->LocalPath());
    EXPECT_EQ(q.candidates[0].label, "Compatible multi-point download");
    EXPECT_EQ(q.fromText, "from cat on Tulgo 0100007f1f04");
    EXPECT_EQ(q.fileName, f.NewName(args));
    EXPECT_EQ(f.manager.Downloads().size(), 1u);
    EXPECT_EQ(running->Sources().size(), 2u) << "cancelled: nothing added";

    // Choosing it (the default) joins the running download.
    EXPECT_EQ(f.manager.AddDownloadWithResumeChoice(f.Args("C:\\mp3\\song.mp3", 100000, "dan")),
              nullptr);
    // The scripted answer was used up by cat, so the chooser fell back to its default. The call
    // returns null for joining just as it does for cancelling; the source count going from 2 to 3
    // tells them apart.
    EXPECT_EQ(f.manager.Downloads().size(), 1u);
    EXPECT_EQ(running->Sources().size(), 3u);

    // A new file beside it.
    f.chooser.answers = {{ResumeChoice::Kind::NewFile, {}}};
    CDownload* beside =
        f.manager.AddDownloadWithResumeChoice(f.Args("C:\\mp3\\song.mp3", 100000, "eve"));
    ASSERT_NE(beside, nullptr);
    // The running download holds the plain name, so the new file has to get another one even
    // though the content is the same.
    EXPECT_NE(beside->LocalPath(), running->LocalPath());
    EXPECT_EQ(f.manager.Downloads().size(), 2u);
}

TEST(StartDownload, WithoutCandidatesTheChoiceStillAsksWithAnEmptyList) {
    StartFixture f;
    CDownload* d = f.manager.AddDownloadWithResumeChoice(f.Args());
    ASSERT_EQ(f.chooser.questions.size(), 1u);
    EXPECT_TRUE(f.chooser.questions[0].candidates.empty());
    ASSERT_NE(d, nullptr);
    // The default for an empty list is a new file, and as nothing is in the folder yet it gets the
    // plain name without a number.
    EXPECT_EQ(d->LocalPath(), f.NewName(f.Args()));
    EXPECT_EQ(f.chooser.questions[0].incomingFolder, f.folder.FolderPath());
}

// Restarting a single-stream download with several sources: the first source makes the new
// download on the file, the others join it as sources; nobody is asked.
TEST(StartDownload, RetryOfASingleStreamDownloadKeepsItsSourcesOnOneFile) {
    StartFixture f;
    DownloadArgs args = f.Args("C:\\mp3\\song.mp3", 100000);
    // Without a hash the download is single-stream, the kind this restart is about.
    args.hash = ContentHash{};
    CDownload* d = f.manager.AddDownload(args, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->IsSingleStream());
    d->AddSource("Tulgo 0200007f1f05", "bob", 0, "C:\\mp3\\song.mp3", 100000, 100000, 0, false,
                 false);
    d->AddSource("Tulgo 0300007f1f06", "cat", 0, "C:\\mp3\\song.mp3", 100000, 100000, 0, false,
                 false);
    ASSERT_EQ(d->Sources().size(), 3u);
    // The retry replaces the entry, so its path is copied out first and the rebuilt download is
    // read from the list instead of through d.
    const std::string path = d->LocalPath();

    f.manager.RetryDownload(12345, d->Id());
    ASSERT_EQ(f.manager.Downloads().size(), 1u);
    CDownload* rebuilt = f.manager.Downloads()[0];
    EXPECT_EQ(rebuilt->LocalPath(), path);
    EXPECT_EQ(rebuilt->Sources().size(), 3u);
    EXPECT_TRUE(f.chooser.questions.empty());
    EXPECT_TRUE(f.prompts.boxes.empty());
}

// Returns the download's index in the list, or the list's size if it isn't there, so comparing the
// result with the size also tests membership. The pointer is compared and not followed, so it may
// belong to an entry that has gone.
size_t PlaceOf(const CTransferManager& manager, const CDownload* download) {
    const auto& all = manager.Downloads();
    return static_cast<size_t>(std::find(all.begin(), all.end(), download) - all.begin());
}

// A file the list holds in a stopped, failed or restored entry, started again from a new
// source: the new start takes that entry over (its place, its options, its file); the list
// never shows the file twice and nobody is asked.
TEST(StartDownload, ANewSourceForAFileTheListHoldsTakesOverItsEntry) {
    enum class Stale { kRestored, kSourceFailed, kCancelledHashed };
    // The three ways an entry can go idle: restored from a partial file without a source, its
    // source reported unavailable, or cancelled. The last one also has a hash, so the new source
    // can offer the content under a different name.
    for (Stale how : {Stale::kRestored, Stale::kSourceFailed, Stale::kCancelledHashed}) {
        const int c = static_cast<int>(how);
        StartFixture f;
        DownloadArgs args = f.Args("C:\\mp3\\song.mp3", 5000);
        args.hash = ContentHash{};
        // Another folder and user but the same file name and size, with no hash on either side, so
        // name and size are what ties this source to the entry.
        DownloadArgs again = f.Args("D:\\shared\\song.mp3", 5000, "zed");
        again.hash = ContentHash{};
        // singleStream keeps the entry single-stream although it has a hash. The replacement args
        // get the same hash word from Args, so here the content links the two while the names
        // differ.
        if (how == Stale::kCancelledHashed) {
            args.singleStream = true;
            args.hash.SetWord(0, 0x01020304);
            // The same content listed under another name.
            again = f.Args("D:\\shared\\renamed.mp3", 5000, "zed");
        }
        // Neighbours of other content before and after the entry.
        const auto other = [&f](const char* remote, const char* user) {
            DownloadArgs neighbour = f.Args(remote, 4000, user);
            neighbour.hash = ContentHash{};
            return f.manager.AddDownload(neighbour, nullptr);
        };
        CDownload* before = other("C:\\mp3\\a.mp3", "amy");
        ASSERT_NE(before, nullptr);

        CDownload* stale = nullptr;
        if (how == Stale::kRestored) {
            IncompleteFileEntry file;
            file.filePath = f.NewName(args);
            file.plainPath = f.folder.FolderPath() + "song.mp3";
            file.size = args.size;
            // 3000 of 5000 bytes are present, and the file written below has exactly that length,
            // so the entry and the disk agree.
            file.length = 3000;
            file.bitrate = args.bitrate;
            file.sampleRate = args.sampleRate;
            file.duration = args.duration;
            testsupport::TempDir::WriteFile(file.filePath, std::string(3000, 'x'));
            stale = f.manager.RestoreDownload(file, 0, 0);
            ASSERT_NE(stale, nullptr);
            EXPECT_EQ(stale->GetSourcesText(-1), "[OpenNap Only]");
        } else {
            stale = f.manager.AddDownload(args, nullptr);
            ASSERT_NE(stale, nullptr);
            if (how == Stale::kSourceFailed)
                f.manager.OnDownloadUnavailable(
                    {.network = args.network, .user = args.user, .path = args.remoteFile});
            else
                f.manager.CancelDownload(stale->Id());
        }
        // The takeover is about entries that are no longer running, so each variant has to be idle
        // before the new start.
        ASSERT_EQ(f.manager.StateOf(*stale), CDownload::kIdle) << c;
        // Values set by the test, so that finding them on the new download shows they were carried
        // over and not just defaults.
        stale->SetAutoEnterQueue(7);
        stale->SetExpanded(true);
        // Added after the entry, which puts it between two neighbours. A takeover that appended
        // the new download at the end would then show up as a changed place.
        CDownload* after = other("C:\\mp3\\b.mp3", "bob");
        ASSERT_NE(after, nullptr);
        // Path and place are read before the restart, because the entry they come from is replaced
        // by it.
        const std::string path = stale->LocalPath();
        const size_t place = PlaceOf(f.manager, stale);

        CDownload* d = f.manager.AddDownload(again, nullptr);
        ASSERT_NE(d, nullptr) << c;
        EXPECT_EQ(f.manager.Downloads().size(), 3u) << c;
        EXPECT_EQ(d->LocalPath(), path) << c;
        EXPECT_EQ(PlaceOf(f.manager, d), place) << c;
        EXPECT_EQ(d->AutoEnterQueue(), 7u) << c;
        EXPECT_TRUE(d->IsExpanded()) << c;
        // The old source is not carried over: zed is the one source left. A retry differs here, as
        // it keeps the sources the download had.
        ASSERT_EQ(d->Sources().size(), 1u) << c;
        EXPECT_EQ(d->Sources()[0]->User(), "zed") << c;
        EXPECT_TRUE(f.chooser.questions.empty()) << c;
        EXPECT_TRUE(f.prompts.boxes.empty()) << c;
        // PlaceOf gives the list's size for a missing download, so a smaller result means the
        // neighbour is still listed.
        for (const CDownload* other : {before, after})
            EXPECT_LT(PlaceOf(f.manager, other), f.manager.Downloads().size()) << c;
    }
}

// Picking the entry's file in the resume chooser is the same restart: one row.
TEST(StartDownload, ResumingAStoppedEntrysFileFromTheChooserReplacesTheEntry) {
    StartFixture f;
    const DownloadArgs args = f.Args();
    CDownload* stale = f.manager.AddDownload(args, nullptr);
    ASSERT_NE(stale, nullptr);
    // Covers the hashed kind that is not single-stream, unlike the plain entries of the test
    // before it.
    ASSERT_FALSE(stale->IsSingleStream());
    f.manager.CancelDownload(stale->Id());
    stale->SetAutoFindSources(20);
    const std::string path = stale->LocalPath();
    // The path is copied from the entry before the restart and must match its file exactly, since
    // the choice names the file and not the download.
    f.chooser.answers = {{ResumeChoice::Kind::Listed, path}};
    CDownload* d =
        f.manager.AddDownloadWithResumeChoice(f.Args("C:\\mp3\\song.mp3", 100000, "zed"));
    ASSERT_EQ(f.chooser.questions.size(), 1u);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.manager.Downloads().size(), 1u);
    EXPECT_EQ(f.manager.Downloads()[0], d);
    EXPECT_EQ(d->LocalPath(), path);
    EXPECT_EQ(d->AutoFindSources(), 20u);
}

// Retry rebuilds a single-stream download where it stood, with its options; one waiting in the
// local queue too (its source is not taken back by the entry that goes).
TEST(StartDownload, RetryKeepsTheDownloadsPlaceAndOptions) {
    for (uint64_t size : {5000u, 100000u}) {
        StartFixture f;
        std::vector<CDownload*> made;
        for (const char* name : {"C:\\a.mp3", "C:\\b.mp3", "C:\\c.mp3"}) {
            DownloadArgs args = f.Args(name, size);
            args.hash = ContentHash{};
            made.push_back(f.manager.AddDownload(args, nullptr));
            ASSERT_NE(made.back(), nullptr);
        }
        // Of the two sizes, a download waits in the local queue exactly when its size reaches
        // kQueueFrom.
        EXPECT_EQ(made[1]->IsLocallyQueued(), size >= CDownload::kQueueFrom);
        made[1]->SetAutoEnterQueue(9);
        const std::string path = made[1]->LocalPath();
        ASSERT_EQ(PlaceOf(f.manager, made[1]), 1u);
        EXPECT_TRUE(f.manager.RetryDownload(4321, made[1]->Id()));
        ASSERT_EQ(f.manager.Downloads().size(), 3u) << size;
        const CDownload* rebuilt = f.manager.Downloads()[1];
        EXPECT_EQ(rebuilt->LocalPath(), path) << size;
        EXPECT_EQ(rebuilt->AutoEnterQueue(), 9u) << size;
        EXPECT_EQ(rebuilt->Sources().size(), 1u) << size;
        // The neighbours must be the same objects at the same indexes; the middle row is the one
        // that was rebuilt.
        EXPECT_EQ(f.manager.Downloads()[0], made[0]) << size;
        EXPECT_EQ(f.manager.Downloads()[2], made[2]) << size;
        // The entry that went is deleted once the loop runs again.
        f.runner.RunFor(10);
        // Running the manager after the old entry's deletion shows that the deletion didn't take
        // the rebuilt row with it.
        f.manager.Tick();
        EXPECT_EQ(f.manager.Downloads().size(), 3u) << size;
    }
}

// A download whose only source is requeued by its own id is taken over and deletes itself in
// the same call; nothing of it is touched afterwards (the address sanitizer watches).
TEST(StartDownload, RequeueingTheOnlySourceLeavesOneEntry) {
    StartFixture f;
    DownloadArgs args = f.Args("C:\\q.mp3", 5000);
    args.hash = ContentHash{};
    CDownload* d = f.manager.AddDownload(args, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->Sources().size(), 1u);
    const std::string path = d->LocalPath();
    // The source is first reported busy with a place in the remote queue, which is the state the
    // requeue below starts from.
    f.manager.OnDownloadBusy(
        {.reply = {.network = args.network, .user = args.user, .path = args.remoteFile},
         .queueable = true,
         .position = 4});
    // The source's id is read before the call begins. Afterwards d may no longer be used, so the
    // checks go through the manager's list and the saved path.
    f.manager.EnterRemoteQueue(d->Sources()[0]->Id());
    ASSERT_EQ(f.manager.Downloads().size(), 1u);
    EXPECT_EQ(f.manager.Downloads()[0]->LocalPath(), path);
    f.runner.RunFor(10);
    f.manager.Tick();
    EXPECT_EQ(f.manager.Downloads().size(), 1u);
}

// A row without a source has no one to ask again: the manager says so instead of doing nothing.
TEST(StartDownload, RetryTellsWhenADownloadHasNoSourceToAsk) {
    StartFixture f;
    IncompleteFileEntry file;
    file.filePath = MakeIncompleteName(f.folder.FolderPath() + "lone.mp3", ContentHash{}, 9000, 0,
                                       24, 16000, 600);
    file.plainPath = f.folder.FolderPath() + "lone.mp3";
    file.size = 9000;
    file.length = 100;
    testsupport::TempDir::WriteFile(file.filePath, std::string(100, 'x'));
    CDownload* lone = f.manager.RestoreDownload(file, 0, 0);
    ASSERT_NE(lone, nullptr);
    // False means that the row exists but has no source to ask, and the row stays in the list. A
    // retry that starts and an id that matches nothing both return true, so a caller can treat
    // false as the one case worth a message.
    EXPECT_FALSE(f.manager.RetryDownload(1, lone->Id()));
    EXPECT_EQ(f.manager.Downloads().size(), 1u);

    DownloadArgs args = f.Args("C:\\x.mp3", 5000);
    args.hash = ContentHash{};
    CDownload* sourced = f.manager.AddDownload(args, nullptr);
    ASSERT_NE(sourced, nullptr);
    EXPECT_TRUE(f.manager.RetryDownload(2, sourced->Id()));
    EXPECT_TRUE(f.manager.RetryDownload(3, 987654)) << "an id nobody has is no complaint";
}

// A given path that another file's download writes is left to it.
TEST(StartDownload, AGivenPathHeldForAnotherSizeGetsAFileOfItsOwn) {
    StartFixture f;
    CDownload* holder = f.manager.AddDownload(f.Args(), nullptr);
    ASSERT_NE(holder, nullptr);
    const std::string busy = holder->LocalPath();
    // Args gives both downloads the same hash word, so the size, 7000 against 100000, is what
    // separates this file from the holder's.
    DownloadArgs other = f.Args("C:\\mp3\\other.mp3", 7000, "bob");
    CDownload* d = f.manager.AddDownload(other, &busy);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->LocalPath(), busy);
    // bob must not have been added to the holder as a source, which would mix two different files
    // in one.
    EXPECT_EQ(holder->Sources().size(), 1u);
}

// A file browsed for outside the incoming folder is never changed: a copy is resumed.
// The copy runs on the copier thread.
TEST(ThreadedStartDownload, ABrowsedFileOutsideTheFolderIsCopiedNotTouched) {
    StartFixture f;
    const std::string outside = f.temp.File("outside.mp3");
    std::string bytes;
    // The repeating alphabet makes a lost or shifted piece of the copy show up in the comparison
    // below, as long as the shift isn't a multiple of 26.
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>('a' + i % 26);
    testsupport::TempDir::WriteFile(outside, bytes);
    const std::string before = Sha256(outside);
    // Guards the later comparison: if sha256sum couldn't run, both digests would be empty and
    // would compare equal without proving anything.
    ASSERT_EQ(before.size(), 64u);

    const DownloadArgs args = f.Args();
    f.chooser.answers = {{ResumeChoice::Kind::Browsed, outside}};
    // Null because the download is not created until the copy is done; the loop has to run before
    // it appears in the list.
    EXPECT_EQ(f.manager.AddDownloadWithResumeChoice(args), nullptr);
    ASSERT_TRUE(f.RunUntil([&] { return !f.manager.Downloads().empty(); }));
    const CDownload* d = f.manager.Downloads()[0];
    EXPECT_NE(d->LocalPath(), outside);
    EXPECT_TRUE(d->LocalPath().starts_with(f.folder.FolderPath()));
    EXPECT_EQ(d->LocalPath(), f.NewName(args));
    EXPECT_EQ(testsupport::TempDir::ReadFile(d->LocalPath()), bytes);
    EXPECT_EQ(Sha256(outside), before);
    EXPECT_TRUE(f.prompts.boxes.empty());
}

// The finished file of a hashed download is read for its check on the copier thread; the
// answer comes back through the loop, and only then is the download complete.
TEST(ThreadedStartDownload, AFinishedFileIsHashedOffTheLoopBeforeItCounts) {
    StartFixture f;
    std::string content(200000, '\0');
    // 13 * i alone repeats every 256 bytes, so i >> 7 is added to make neighbouring blocks differ:
    // byte 0 is 0, while byte 256 is 3328 + 2, which is 2 after the cast.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + (i >> 7));
    DownloadArgs args = f.Args("C:\\mp3\\whole.mp3", content.size());
    args.hash = transfertest::HashOf(content);
    CDownload* d = f.manager.AddDownload(args, nullptr);
    ASSERT_NE(d, nullptr);
    d->StartNow(d->Id());  // out of the local queue
    // The whole content goes in as one block from offset 0, which finishes the file and starts the
    // check.
    d->Store().StoreBlock(0, reinterpret_cast<const uint8_t*>(content.data()), content.size(),
                          nullptr);
    // The loop hasn't run since the block was stored, so the result can't have arrived yet and the
    // download must still count as unfinished.
    EXPECT_EQ(d->GetContentCheck(), CDownload::ContentCheck::kHashing);
    EXPECT_NE(d->GetState(-1), CDownload::kComplete);
    ASSERT_TRUE(f.RunUntil([&] { return d->GetState(-1) == CDownload::kComplete; }));
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print 200000 bytes of binary data.
    EXPECT_TRUE(testsupport::TempDir::ReadFile(d->LocalPath()) == content);
}

TEST(StartDownload, OnlyAValidIncompleteFileOfTheFolderIsResumedInPlace) {
    StartFixture f;
    const DownloadArgs args = f.Args();
    const std::string inPlace = MakeIncompleteName(f.folder.FolderPath() + "mine.mp3", args.hash,
                                                   args.size, 0, 128, 44100, 300);
    testsupport::TempDir::WriteFile(inPlace, "12345");
    // The name states one byte more than the download's size, so the file belongs to a different
    // one even though its hash matches.
    const std::string wrongSize = MakeIncompleteName(f.folder.FolderPath() + "big.mp3", args.hash,
                                                     args.size + 1, 0, 128, 44100, 300);
    testsupport::TempDir::WriteFile(wrongSize, "12345");
    const std::string plain = f.folder.FolderPath() + "plain.mp3";
    testsupport::TempDir::WriteFile(plain, "12345");
    const std::string outside = f.temp.File("target.mp3");
    testsupport::TempDir::WriteFile(outside, "12345");
    // The link's name would pass as a valid incomplete file of the folder, but writing through it
    // would change the target outside. It must be copied like any other foreign file.
    const std::string link = MakeIncompleteName(f.folder.FolderPath() + "link.mp3", args.hash,
                                                args.size, 0, 128, 44100, 300);
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);

    struct Case {
        std::string chosen;
        bool inPlace;
    } cases[] = {{inPlace, true}, {wrongSize, false}, {plain, false}, {link, false}};
    int user = 0;
    for (const Case& c : cases) {
        f.chooser.answers = {{ResumeChoice::Kind::Browsed, c.chosen}};
        // Taken before the call, because a copied file's download joins the list later and the
        // growth of the list is the sign that the copy is done.
        const size_t count = f.manager.Downloads().size();
        // Each round uses a new user, "u1" to "u4", so no round repeats a source of an earlier
        // one.
        CDownload* d = f.manager.AddDownloadWithResumeChoice(
            f.Args("C:\\mp3\\song.mp3", 100000, "u" + std::to_string(++user)));
        if (c.inPlace) {
            ASSERT_NE(d, nullptr) << c.chosen;
            EXPECT_EQ(d->LocalPath(), c.chosen);
            continue;
        }
        EXPECT_EQ(d, nullptr) << c.chosen;
        ASSERT_TRUE(f.RunUntil([&] { return f.manager.Downloads().size() > count; })) << c.chosen;
        // The newest download stands at the end of the list, so back() is the one made from this
        // copy.
        const CDownload* copy = f.manager.Downloads().back();
        EXPECT_NE(copy->LocalPath(), c.chosen);
        EXPECT_EQ(testsupport::TempDir::ReadFile(copy->LocalPath()), "12345");
        EXPECT_EQ(testsupport::TempDir::ReadFile(c.chosen), "12345") << c.chosen;
    }
    struct stat st;
    // lstat looks at the link itself where stat would follow it, so this shows that the link was
    // not replaced by a regular file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
