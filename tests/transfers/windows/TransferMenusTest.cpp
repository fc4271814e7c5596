// The transfer window's menus as the selection builds them: ids, texts and marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LanguageTable.h"
#include "core/LaunchList.h"
#include "support/ServicesFixture.h"
#include "transfers/windows/TransferMenus.h"

namespace {

using namespace transferwnd;

// "id text" per entry, "-" for separators, popups with their entries indented; marks as
// [x] checked, (o) a radio mark, ~ greyed. A popup lists only its marked entry and its size.
void Lines(const CMenuModel& menu, const std::string& indent, std::vector<std::string>& out) {
    for (size_t i = 0; i < menu.Count(); ++i) {
        const CMenuModel::Entry& e = menu.At(i);
        // A separator is written without id, text or marks, so the rest of the loop is skipped.
        if (e.separator) {
            out.push_back(indent + "-");
            continue;
        }
        // A popup gets ">" in place of an id; a plain entry reads like "47742 Clear".
        std::string line =
            indent + (e.popup ? std::string(">") : std::to_string(e.id)) + " " + e.text;
        // The radio flag matters only together with the checked flag: both give (o), checked alone
        // gives [x], radio alone gives nothing.
        if (e.flags & CMenuModel::kChecked) line += e.flags & CMenuModel::kRadio ? " (o)" : " [x]";
        if (e.flags & CMenuModel::kGrey) line += " ~";
        if (e.popup) {
            // The number counts the popup's direct entries, so a missing or extra one shows up
            // although the entries are not listed.
            line += " #" + std::to_string(e.popup->Count());
            out.push_back(line);
            std::vector<std::string> inner;
            // The popup is written out in full into a separate list, of which only the lines with
            // a radio mark are kept. A popup without a marked entry therefore leaves its heading
            // alone, as "> Auto Find Sources #9" does.
            Lines(*e.popup, indent + "  ", inner);
            for (const std::string& l : inner)
                if (l.find("(o)") != std::string::npos) out.push_back(l);
            continue;
        }
        out.push_back(line);
    }
}

std::vector<std::string> Snapshot(const CMenuModel& menu) {
    std::vector<std::string> out;
    Lines(menu, "", out);
    return out;
}

class TransferMenus : public ::testing::Test {
  protected:
    TransferMenus() {
        language.LoadDefaults();
        scope->language = &language;
        // Setting 0 plays audio, setting 1 shows pictures.
        env.launchTexts = {"Player", ".mp3 .ogg", "open", "player", "%path%", "",
                           "Viewer", ".jpg",      "",     "viewer", "%path%", ""};
    }
    CLanguageTable language;
    ServicesFixture scope{services()};
    // Tests change this freely, as googletest builds a new fixture for each test. Within one test
    // a change lasts until it is set again.
    MenuEnvironment env;
};

// A single open download row with one tracked value for each of the two automatic popups. Tests
// add further rows by tracking more values and raising count.
DownloadSelection Hashed(uint32_t afs, uint32_t aeq) {
    DownloadSelection s;
    s.count = 1;
    s.downloadRow = s.openDownloadRow = true;
    s.afs.Track(afs);
    s.aeq.Track(aeq);
    // Makes the plain "Auto-Retry" appear in the test with many rows; a selection that leaves this
    // field alone gets the entry with [x].
    s.autoRetryOn = false;
    return s;
}

TEST_F(TransferMenus, OneDownloadRow) {
    // A hashed download that is running, with its file, under incoming throttling.
    DownloadSelection s = Hashed(15, 0);
    // The extension is in capitals while the launch setting lists .mp3, so "47800 Player" appears
    // only if case is ignored.
    s.path = "/in/Song.MP3";
    s.priority = 120;
    env.incomingThrottled = true;
    // The tracked 15 gives both the caption "15m" and the mark on 1902; the tracked 0 gives "N"
    // and the mark on Never. Priority 120 falls under x1.5.
    EXPECT_EQ(
        Snapshot(DownloadContextMenu(s, env)),
        (std::vector<std::string>{"47740 Cancel", "47742 Clear", "-", "47741 Delete File", "-",
                                  "47757 Find Sources Now", "> Auto Find Sources - 15m #9",
                                  "  1902 Every 15 min (o)", "> Auto Enter Queue - N #24",
                                  "  1950 Never (o)", "-", "47753 Search For Alternates...",
                                  "47754 Search For Similar...", "-", "> Bandwidth Priority #18",
                                  "  46007 x1.5 (o)", "-", "47755 Open", "47800 Player"}));

    // Complete, idle enough to trim, no throttle; a server list offers its import.
    DownloadSelection done;
    done.count = 1;
    // openDownloadRow stays unset, so Cancel, Find Sources Now and both automatic popups are
    // missing even though their values are tracked below.
    done.downloadRow = true;
    done.trimmable = true;
    done.afs.Track(0);
    done.aeq.Track(0);
    done.path = "/in/servers.KTZ";
    // Without throttling a download menu drops the priority popup altogether, whereas an upload
    // menu keeps it greyed.
    env.incomingThrottled = false;
    EXPECT_EQ(
        Snapshot(DownloadContextMenu(done, env)),
        (std::vector<std::string>{
            "47742 Clear", "-", "47741 Delete File", "47756 Trim 10K from end of file", "-",
            "47753 Search For Alternates...", "47754 Search For Similar...", "-", "47758 Import"}));

    // A single stream without a hash that is busy at its source, locally queued, retried on its
    // own; a file without an extension gets Open alone.
    DownloadSelection single;
    single.count = 1;
    single.downloadRow = single.openDownloadRow = single.userRow = true;
    single.busy = single.locallyQueued = true;
    single.lastHashZero = true;
    single.noAfs = true;
    // The value 7 marks 1957, as 0 marks 1950 and 3 marks 1953. This run does not go on for larger
    // values: 45 marks 1967.
    single.aeq.Track(7);
    // The dot belongs to the folder in.d and not to the file name, so it must not be taken for an
    // extension.
    single.path = "/in.d/README";
    EXPECT_EQ(Snapshot(DownloadContextMenu(single, env)),
              (std::vector<std::string>{"47752 Enter Remote Queue",
                                        "47748 Start Transfer",
                                        "47740 Cancel",
                                        "47742 Clear",
                                        "-",
                                        "47741 Delete File",
                                        "-",
                                        "47743 Retry",
                                        "47751 Auto-Retry [x]",
                                        "-",
                                        "> Auto Enter Queue - 7 #24",
                                        "  1957 7 (o)",
                                        "-",
                                        "47754 Search For Similar...",
                                        "-",
                                        "47749 Browse",
                                        "47745 Send Message",
                                        "47744 Whois",
                                        "47750 Add To Hotlist",
                                        "-",
                                        "47755 Open"}));

    // A source row.
    DownloadSelection source;
    source.count = 1;
    source.userRow = source.openSourceRow = true;
    source.noAfs = true;
    // The path would match the Player setting, but a source row offers neither Open nor a launch
    // tool.
    source.path = "/in/a.mp3";
    EXPECT_EQ(Snapshot(DownloadContextMenu(source, env)),
              (std::vector<std::string>{"47740 Cancel", "47742 Clear", "-", "47743 Retry", "-",
                                        "47749 Browse", "47745 Send Message", "47744 Whois",
                                        "47750 Add To Hotlist"}));
}

TEST_F(TransferMenus, ManyDownloadRows) {
    // Two hashed downloads with different intervals and one of their sources, throttled.
    DownloadSelection s = Hashed(10, 3);
    s.count = 3;
    // With 10 already tracked, 20 makes the values differ, so the popup loses both its caption
    // value and its mark.
    s.afs.Track(20);
    // Tracking 3 a second time keeps it the common value, so "- 3" and the mark on 1953 remain.
    s.aeq.Track(3);
    s.userRow = s.openSourceRow = true;
    s.noAfs = true;
    s.locallyQueued = true;
    s.path = "/in/a.mp3";
    env.incomingThrottled = true;
    // With three rows the delete entry turns plural, and the entries aimed at one user or one file
    // disappear although userRow and path are set.
    EXPECT_EQ(Snapshot(DownloadContextMenu(s, env)),
              (std::vector<std::string>{"47748 Start Transfer", "47740 Cancel", "47742 Clear", "-",
                                        "47741 Delete Files", "-", "47743 Retry",
                                        "47751 Auto-Retry", "-", "47757 Find Sources Now",
                                        "> Auto Find Sources #9", "> Auto Enter Queue - 3 #24",
                                        "  1953 3 (o)", "-", "> Bandwidth Priority #18"}));
}

TEST_F(TransferMenus, Uploads) {
    // Upload ids cannot be had by adding 1000 to the download ids: Cancel is 47740 and 48740, but
    // Open is 47755 and 48751.
    UploadSelection one;
    one.count = 1;
    one.queued = true;
    // Lies above the highest marked value, so the greyed popup has no marked entry to show.
    one.priority = 1500;
    one.path = "/share/song.ogg";
    EXPECT_EQ(Snapshot(UploadContextMenu(one, env)),
              (std::vector<std::string>{"48748 Start Transfer", "48740 Cancel", "48742 Clear", "-",
                                        "> Bandwidth Priority ~ #18", "-", "48749 Browse",
                                        "48745 Send Message", "48744 Whois", "48750 Add To Hotlist",
                                        "-", "48751 Open", "48800 Player"}));
    // Start Transfer is offered only while the upload is queued, so it disappears from the next
    // menu.
    one.queued = false;
    one.priority = 10;
    // A .clr file gets Import in place of Open and the launch tools, just as the .KTZ download
    // did.
    one.path = "/share/look.clr";
    env.outgoingThrottled = true;
    EXPECT_EQ(
        Snapshot(UploadContextMenu(one, env)),
        (std::vector<std::string>{"48740 Cancel", "48742 Clear", "-", "> Bandwidth Priority #18",
                                  "  45017 10% (o)", "-", "48749 Browse", "48745 Send Message",
                                  "48744 Whois", "48750 Add To Hotlist", "-", "47759 Import"}));
    UploadSelection many;
    // Two rows keep only the entries that make sense for several uploads at once; the path no
    // longer adds Open or Player.
    many.count = 2;
    many.queued = true;
    many.path = "/share/song.ogg";
    env.outgoingThrottled = false;
    EXPECT_EQ(Snapshot(UploadContextMenu(many, env)),
              (std::vector<std::string>{"48748 Start Transfer", "48740 Cancel", "48742 Clear", "-",
                                        "> Bandwidth Priority ~ #18"}));
}

TEST_F(TransferMenus, MarksAndCaptions) {
    // An item covers a range up to its own limit: 0 and 10 both give 46017, 11 moves on to 46016,
    // and 101 to 150 share 46007. Past 1000 no item matches and the answer is 0.
    struct Priority {
        uint32_t priority;
        uint32_t item;
    } priorities[] = {{0, 46017},   {10, 46017},  {11, 46016},   {100, 46008}, {101, 46007},
                      {120, 46007}, {150, 46007}, {1000, 46000}, {1001, 0},    {1500, 0}};
    for (const Priority& p : priorities)
        EXPECT_EQ(PriorityMarkedItem(kCmdDownloadPriority, p.priority), p.item) << p.priority;

    TrackedValue none;
    TrackedValue mixed;
    mixed.Track(10);
    mixed.Track(20);
    // The same value twice still counts as one common value. 45 is chosen because one popup has an
    // entry for it and the other has not.
    TrackedValue odd;
    odd.Track(45);
    odd.Track(45);
    TrackedValue zero;
    zero.Track(0);
    EXPECT_EQ(AfsCaption(none), "Auto Find Sources");
    EXPECT_EQ(AfsCaption(mixed), "Auto Find Sources");
    // The caption shows the value even where the popup has no entry to mark.
    EXPECT_EQ(AfsCaption(odd), "Auto Find Sources - 45m");
    EXPECT_EQ(AfsCaption(zero), "Auto Find Sources - N");
    EXPECT_EQ(AeqCaption(odd), "Auto Enter Queue - 45");
    EXPECT_EQ(AeqCaption(zero), "Auto Enter Queue - N");
    EXPECT_EQ(AfsMarkedItem(odd), 0u);
    EXPECT_EQ(AeqMarkedItem(odd), 1967u);
    EXPECT_EQ(AfsMarkedItem(zero), 1900u);
    // 0 means no mark, here because the tracked values differ; a common value of 0 has a real
    // item, 1900 or 1950.
    EXPECT_EQ(AeqMarkedItem(mixed), 0u);

    const CMenuModel afs = AfsMenu(1908);
    EXPECT_EQ(afs.Count(), 9u);
    EXPECT_EQ(afs.At(1).text, "Every 10 min");
    // The argument is an item id, not an interval. Ids run on from 1900, so 1908 is the ninth
    // entry, at index 8.
    EXPECT_TRUE(afs.At(8).flags & CMenuModel::kChecked);
    const CMenuModel aeq = AeqMenu(0);
    // Index 23 is the last of the 24 entries, and its id is 1950 + 23.
    EXPECT_EQ(aeq.At(23).id, 1973u);
    EXPECT_EQ(aeq.At(23).text, "100");

    // Launch settings: six texts each, the last one whole or not at all.
    LaunchTool tool;
    const std::vector<std::string> texts = {"a", "b", "c", "d", "e", "f", "g", "h"};
    EXPECT_TRUE(LaunchToolAt(texts, 0, tool));
    EXPECT_EQ(tool.folder, "f");
    // The second setting would start at text 6, where only "g" and "h" are left of the six it
    // needs, so it is refused.
    EXPECT_FALSE(LaunchToolAt(texts, 1, tool));
    // The last dot sits in the folder .local, before the final slash, so the file has no
    // extension.
    EXPECT_EQ(MenuExtension("/home/u/.local/Song"), "");
    EXPECT_EQ(MenuExtension("/a.b/song.Mp3"), ".MP3");
}

}  // namespace
