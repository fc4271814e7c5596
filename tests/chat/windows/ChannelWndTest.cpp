// The channel window offscreen, fed through its role as the main window feeds it, its requests
// recorded by a network under the real network manager and its menus answered from the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chat/ChannelMemberConnection.h"
#include "chat/windows/ChannelWnd.h"
#include "core/ByteWriter.h"
#include "core/Codepage.h"
#include "mainwnd/windows/ModalRunner.h"
#include "net/NetText.h"
#include "net/NetworkManager.h"
#include "platform/Clock.h"
#include "support/NetFixture.h"
#include "support/NullNetwork.h"
#include "support/NullServices.h"
#include "support/ReadOnlyFolder.h"
#include "tests/ui/ColumnFit.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ChatInputEdit.h"
#include "ui/windows/ChatView.h"
#include "ui/windows/QtText.h"

namespace channelwndtest {

// The window treats the two networks differently: a line to the peer network is cut at 450 bytes
// and one to the OpenNap network at 512.
constexpr const char* kPeer = "Tulgo Peer Network";
constexpr const char* kNap = "[Net] h:1";
constexpr const char* kPeerChannel = "Lounge_0A0000011F90";
constexpr const char* kLocalChannel = "Mine_0100007F1F90";

// Notes each request as one string with its parts joined by '|', so a test can compare kind,
// network, channel and argument at a glance.
class RecordingNetwork : public NullNetwork {
  public:
    RecordingNetwork() : NullNetwork("ZOLP") {}
    // Saying yes to any user lets requests for the peer and the OpenNap names alike end in this
    // one recorder.
    bool OwnsUser(std::string_view) override { return true; }
    void SendChannelText(const ChannelLine& l) override {
        calls.push_back("send|" + std::string(l.network) + "|" + std::string(l.channel) + "|" +
                        std::string(l.text));
    }
    // The third argument tells the joins apart: a redirect passes the new channel's name in it,
    // while joining again after a part passes nothing.
    void JoinChannel(std::string_view n, std::string_view c, std::string_view arg) override {
        calls.push_back("join|" + std::string(n) + "|" + std::string(c) + "|" + std::string(arg));
    }
    int PartChannel(std::string_view n, std::string_view c) override {
        calls.push_back("part|" + std::string(n) + "|" + std::string(c));
        return 1;
    }
    std::vector<std::string> calls;
};

class Delivery : public NullMasterDelivery {
  public:
    // Notes which channel was asked for and answers with what the test set, so a test decides
    // whether a redirect finds its channel already open.
    bool ActivateChannelWnd(const ChannelRef& c) override {
        asked.emplace_back(c.channel);
        return alreadyOpen;
    }
    // A member connection's lines go to the window, as the main window hands them on.
    void Deliver(const ChannelAction& a) override {
        if (target) target->AddActionLine(a.text, a.user);
    }
    bool alreadyOpen = false;
    std::vector<std::string> asked;
    // Not owned, and null unless a test sets it, in which case lines from a member connection go
    // nowhere.
    CChannelWnd* target = nullptr;
};

// The least a member connection needs from its owner: empty details about the own user, and no
// reaction when the connection closes.
class MemberOwner : public IChannelMemberOwner {
  public:
    MemberOwnInfo OwnInfo() const override { return {}; }
    void OnMemberClosed(CChannelMemberConnection&) override {}
};

// Notes what the menus put on the ignore list and the hotlist, in the same '|' form as the
// network's requests.
class Lists : public NullUserLists {
  public:
    void AddToIgnore(std::string_view n, std::string_view u) override {
        calls.push_back("ignore|" + std::string(n) + "|" + std::string(u));
    }
    void AddToHotlist(std::string_view n, std::string_view u) override {
        calls.push_back("hotlist|" + std::string(n) + "|" + std::string(u));
    }
    std::vector<std::string> calls;
};

// Puts the test's own colours, network manager, delivery and lists into the services the windows
// use, and answers their popup menus. The members are fully built before the constructor's body
// hands out pointers to them.
class ChannelWndTest : public testsupport::NetFixture, public ::testing::Test {
  protected:
    ChannelWndTest() {
        colors.ApplyDefaultScheme(1);
        serviceScope->colors = &colors;
        serviceScope->networkManager = &networks;
        serviceScope->masterDelivery = &delivery;
        serviceScope->userLists = &lists;
        // A menu answers with the next choice and notes its first command id.
        mainwnd::SetPopupMenuRunner([this](const CMenuModel& menu, QPoint) -> uint32_t {
            shownMenus.push_back(menu.IdAt(0));
            // The choice is used up by the menu that takes it. A later menu gets 0, which chooses
            // nothing, until the test sets a new one.
            return std::exchange(choice, 0);
        });
    }
    ~ChannelWndTest() override {
        // The windows go while the members they use are still alive, since deleting a joined
        // window still sends a part to the network. A window that closed itself has become null
        // here, and deleting null does nothing.
        for (QPointer<CChannelWnd>& w : windows) delete w.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The runner holds a pointer to this fixture, so it must not outlive it.
        mainwnd::SetPopupMenuRunner({});
    }

    // The window lives on the heap because it may delete itself when its channel is parted. The
    // list of guarded pointers lets a test see that and lets the fixture delete what is left.
    CChannelWnd& Open(const char* network = kPeer, const char* channel = kPeerChannel) {
        auto* w = new CChannelWnd();
        w->resize(700, 420);
        EXPECT_TRUE(w->CreateWnd(std::nullopt, network, channel));
        w->show();
        QApplication::processEvents();
        windows.emplace_back(w);
        return *w;
    }
    // Gives the raw bytes of the buffer, colour pairs and line ends included. A pair is the byte 3
    // followed by a byte with the colour number, so "\x03\x04" starts text in colour 4.
    static std::string Shown(CChannelWnd& w) {
        const ui::ChatBuffer& b = w.View()->Buffer();
        return std::string(b.Bytes(b.FrontOffset(), b.EndOffset()));
    }
    // Replaces the whole input line and presses Return, as a user sending a line would.
    static void Type(CChannelWnd& w, const std::string& line) {
        w.Input()->setText(ui::ToQString(line));
        QTest::keyClick(w.Input(), Qt::Key_Return);
    }
    static std::string InputText(CChannelWnd& w) { return ui::ToBytes(w.Input()->text()); }
    // Without an entry the member counts as a newcomer with no files and an unknown connection,
    // and the window prints that it entered.
    static void Enter(CChannelWnd& w, const char* name, ChannelUserEntry e = {}) {
        w.AddUser(name, e);
    }
    std::vector<std::string>& Calls() { return recorder->calls; }
    // Runs the deletions that closing windows have posted. Before this call a closed window still
    // exists and its guarded pointer is not null.
    void Settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Time stands still until a test advances it, which makes the thirty-second limits exact to
    // the millisecond.
    platform::ManualClock clock;
    CColorMaster colors;
    Delivery delivery;
    Lists lists;
    // Declared before the manager on purpose. The factory below writes this pointer, and if it ran
    // while the manager was being built, a later initializer here would set it back to null.
    RecordingNetwork* recorder = nullptr;
    // The manager owns the network it gets from the factory, and the test keeps a plain pointer to
    // read the recorded calls.
    CNetworkManager networks{{[this]() -> std::unique_ptr<CNetwork> {
        auto n = std::make_unique<RecordingNetwork>();
        recorder = n.get();
        return n;
    }}};
    // The command id the next menu answers with; 0 stands for a menu closed without a choice.
    uint32_t choice = 0;
    std::vector<uint32_t> shownMenus;
    std::vector<QPointer<CChannelWnd>> windows;
};

TEST_F(ChannelWndTest, PrintsMessagesActionsTopicsAndNoticesWithRemoteControlsBlanked) {
    CChannelWnd& w = Open(kNap, "#music");
    EXPECT_EQ(w.windowTitle(), "#music on [Net] h:1");
    // Each control byte of the remote text becomes one blank. The bytes 3 and 5 cannot start a
    // colour, and the line end at the tail turns into two blanks.
    w.AddMessageLine("ann", "hi\x03\x05 there\r\n", false);
    // The last argument marks an operator, whose angle brackets are drawn in colour 8 around a
    // name in colour 2.
    w.AddMessageLine("op", "look", true);
    w.AddMessageLine("ann", std::string(901, 'x'), false);  // dropped
    w.AddMessageLine(std::string(129, 'n'), "x", false);    // dropped
    w.AddActionLine("waves", "ann");
    // With no user the text stands alone and may choose its own colour by a leading pair. Without
    // a pair, as in the next line, colour 3 is used.
    w.AddActionLine("\x03\x04server green", "");
    w.AddActionLine("plain\x07", "");
    w.SetTopic("new\ttopic");
    // A notice is framed by a blank line on each side and split at its line breaks. The break at
    // the end of "three\n" adds no further line.
    w.AddNoticeText("one\ntwo");
    w.AddNoticeText("three\n");
    // Several literals are split right after a colour pair. A hexadecimal escape takes in every
    // hexadecimal digit that follows, so "\x03" directly before "ann" would read the 'a' as part
    // of the number.
    EXPECT_EQ(Shown(w),
              "\x03\x02<ann> \x03\x01hi   there  \r\n"
              "\x03\x08<\x03\x02op\x03\x08> \x03\x01look\r\n"
              "\x03\x03"
              "ann waves\r\n"
              "\x03\x04server green \r\n"
              "\x03\x03plain  \r\n"
              "\x03\x07Topic: new topic\r\n"
              "\x03\x01  \r\n\x03\x06one \r\n\x03\x06two \r\n\x03\x01  \r\n"
              "\x03\x01  \r\n\x03\x06three \r\n");
    // The topic is stored in its blanked form, not just printed that way.
    EXPECT_EQ(w.Topic(), "new topic");

    w.OnRenamed("#tunes");
    EXPECT_EQ(w.ChannelName(), "#tunes");
    EXPECT_EQ(w.windowTitle(), "#tunes on [Net] h:1");
    EXPECT_TRUE(
        Shown(w).ends_with("\x03\x05"
                           "Channel renamed to #tunes\r\n"));
}

// A run of a printed line: its bytes and the colour store key of the colour it is drawn in.
struct Run {
    std::string text;
    std::string key;
    bool operator==(const Run&) const = default;
};
using Runs = std::vector<Run>;

// The sum of the differences of the three channels, from 0 for equal colours to 765 for black
// against white.
int ColourDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// The ink a smoothed pixel was drawn with: the one whose blend with the background, at the best
// coverage, comes closest to it.
size_t NearestInk(const QColor& pixel, const QColor& background, const std::vector<QColor>& inks) {
    // With no inks the result is 0, and of two inks that fit equally well the first one wins.
    size_t best = 0;
    double bestError = 1e18;
    for (size_t i = 0; i < inks.size(); ++i) {
        // Both ink and pixel are taken as differences from the background, so a blend lies on the
        // straight line from zero to the ink.
        const double d[3] = {double(inks[i].red() - background.red()),
                             double(inks[i].green() - background.green()),
                             double(inks[i].blue() - background.blue())};
        const double p[3] = {double(pixel.red() - background.red()),
                             double(pixel.green() - background.green()),
                             double(pixel.blue() - background.blue())};
        const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // The coverage is the pixel's projection onto that line, held between 0 and 1. On black,
        // the ink (200, 0, 0) and the pixel (100, 0, 0) give 20000 / 40000 = 0.5 and no error. An
        // ink equal to the background has no direction, and the test for 0 avoids dividing by it.
        const double a =
            dd > 0 ? std::clamp((p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / dd, 0.0, 1.0) : 0.0;
        double error = 0;
        // What is left after taking away the best blend, squared and summed over the channels.
        for (int c = 0; c < 3; ++c) error += (p[c] - a * d[c]) * (p[c] - a * d[c]);
        if (error < bestError) {
            bestError = error;
            best = i;
        }
    }
    return best;
}

// The host's notices as the member connection hands them to the window: the echo of a typed
// command, an operator message and a watched command keep the colour pairs the host and the
// connection put in, each run is drawn in its own colour, and what is no colour pair is blanked.
TEST_F(ChannelWndTest, HostNoticesAreDrawnInTheColoursTheirPairsSelect) {
    CChannelWnd& w = Open();
    // From here on the lines of the member connection land in this window.
    delivery.target = &w;
    MemberOwner owner;
    CChannelMemberConnection member(owner, kPeerChannel);
    // Encodes a frame to bytes and hands them over with the frame's type number, so the
    // connection's own decoding takes part in the test. The decay strips the const reference to
    // reach the type's constant.
    auto dispatch = [&](const auto& frame) {
        std::vector<uint8_t> payload;
        ByteWriter out(payload);
        frame.Encode(out);
        member.Dispatch(std::decay_t<decltype(frame)>::kType, payload.data(), payload.size());
    };
    dispatch(chanframe::CommandEcho{.text = "/level"});
    dispatch(chanframe::Notice{.text = "<ann> \x03\x01hello ops"});
    dispatch(chanframe::Notice{.text = "\x03\x02<bob_12345> \x03\x08/kick carl"});
    // Colours end at 8, so the pair with 9 is none, and both of its bytes become blanks. So do the
    // bell and the lone 3 at the end, which has no colour byte after it.
    dispatch(chanframe::Notice{.text = "\x03\x04in\x03\x09 x\x07y\x03"});
    dispatch(chanframe::Notice{.text = "plain\x03\x05 part"});

    // Indexed by the colour number of a pair, which ties the numbers 1 to 8 to the keys of the
    // colour store.
    const char* keys[9] = {"",
                           "ChannelWnd_MessageText",
                           "ChannelWnd_MessageUserName",
                           "ChannelWnd_ActionText",
                           "ChannelWnd_JoinText",
                           "ChannelWnd_PartText",
                           "ChannelWnd_ChannelMOTD",
                           "ChannelWnd_TopicChange",
                           "ChannelWnd_ServerError"};
    // Text before the first pair is in colour 8, as with "plain". The blank at the end of each
    // line comes from the printing and belongs to the last run.
    const std::vector<Runs> expected = {
        {{"> ", keys[8]}, {"/level ", keys[1]}},
        {{"<ann> ", keys[8]}, {"hello ops ", keys[1]}},
        {{"<bob_12345> ", keys[2]}, {"/kick carl ", keys[8]}},
        {{"in   x y  ", keys[4]}},
        {{"plain", keys[8]}, {" part ", keys[5]}},
    };
    CChatView& view = *w.View();
    const QImage drawn = view.viewport()->grab().toImage();
    const ui::ChatBuffer& b = view.Buffer();
    // The loop indexes the expected lines by buffer line, so a different count has to stop the
    // test here.
    ASSERT_EQ(b.LineCount(), expected.size());
    for (size_t line = 0; line < b.LineCount(); ++line) {
        SCOPED_TRACE(line);
        Runs runs;
        std::vector<QColor> inks;
        for (const ui::ChatBuffer::Segment& seg : b.Segments(line)) {
            // Segments without characters are skipped here and in the pixel loop below alike.
            // Otherwise the run number there would no longer match the inks gathered here.
            if (seg.chars == 0) continue;
            // Guards the index into the nine keys.
            ASSERT_LT(seg.color, 9);
            runs.push_back({std::string(b.Bytes(seg.start, seg.end)), keys[seg.color]});
            const QColor ink = ui::ToQColor(colors.GetColor(keys[seg.color], 0));
            // The view holds its own table of colours, which has to agree with the store before
            // the pixels can be judged by it.
            EXPECT_EQ(ui::ToQColor(view.Colors()[seg.color]), ink);
            inks.push_back(ink);
        }
        EXPECT_EQ(runs, expected[line]);
        // On screen: every inked pixel of a run is its colour blended with the background,
        // and none of another run's colour.
        const QColor background = ui::ToQColor(view.BackgroundColor());
        // The picture begins at the view's top line, so a line's height in it counts from there
        // and not from the start of the buffer.
        const int top = int(line - view.TopLine()) * view.LineHeight();
        size_t run = 0;
        for (const ui::ChatBuffer::Segment& seg : b.Segments(line)) {
            if (seg.chars == 0) continue;
            const QRect area(CChatView::kTextMargin + int(seg.x), top, int(seg.width),
                             view.LineHeight());
            int inked = 0, own = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor p = drawn.pixelColor(x, y);
                    // Pixels this close to the background are too faint to tell which ink made
                    // them, so they are left out of both counts.
                    if (ColourDistance(p, background) < 64) continue;
                    ++inked;
                    own += NearestInk(p, background, inks) == run;
                }
            }
            // Needed beside the share below, which a run with nothing drawn would pass as 0 >= 0.
            EXPECT_GT(inked, 0) << runs[run].text;
            // At least 95 of 100 inked pixels must be the run's own, written without a division.
            // Of 200 pixels, 190 pass and 189 do not. The margin allows for smoothed pixels that
            // lie close to another ink.
            EXPECT_GE(own * 100, inked * 95) << runs[run].text << " " << own << " of " << inked;
            ++run;
        }
    }
}

// The title is the main window's button too: a channel name from the network shows with its
// control bytes as blanks, and a long one is cut on a character boundary.
TEST_F(ChannelWndTest, TheTitleShowsTheChannelNameBlankedAndCutOnCharacters) {
    // The two-byte character straddles the limit: its first byte is number kMaxName and its second
    // lies beyond. It has to go as a whole, leaving kMaxName - 1 letters.
    const std::string longName = std::string(CChannelWnd::kMaxName - 1, 'a') + "\xC3\xA9";
    struct Case {
        const char* what;
        std::function<void(CChannelWnd&)> change;
        std::string title;
    };
    // Each control byte gives one blank: "\r\n" becomes two, and the bell, the escape and the real
    // blank in "#c\x07\x1b d" become three.
    const Case cases[] = {
        {"opened", [](CChannelWnd&) {}, std::string("#a  b on ") + kNap},
        {"renamed", [](CChannelWnd& w) { w.OnRenamed("#c\x07\x1b d"); },
         std::string("#c   d on ") + kNap},
        {"renamed long", [&](CChannelWnd& w) { w.OnRenamed(longName); },
         std::string(CChannelWnd::kMaxName - 1, 'a') + " on " + kNap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CChannelWnd& w = Open(kNap, "#a\r\nb");
        c.change(w);
        EXPECT_EQ(ui::ToBytes(w.windowTitle()), c.title);
        // The stored name must be cut on a character boundary too, not just the title made from
        // it.
        EXPECT_TRUE(IsValidUtf8(w.ChannelName()));
    }
}

TEST_F(ChannelWndTest, EntriesAndPartsPrintLinesAndKeepTheList) {
    CChannelWnd& w = Open();
    // Members of the initial list were there before, so they get a row but no line. A renamed
    // member is likewise added silently.
    Enter(w, "quiet", {.initialList = true});
    Enter(w, "ann_11111", {.connectionClass = 7, .sharedFiles = 12});
    uint32_t ip = 0;
    ParseDottedIPv4("10.0.0.9", ip);
    // A known real address is printed in brackets before the connection and the file count.
    Enter(w, "bob_22222", {.connectionClass = 3, .sharedFiles = 1, .realAddress = ip});
    Enter(w, "renamed", {.renamed = true});
    EXPECT_EQ(Shown(w),
              "\x03\x04"
              "ann_11111 (Cable 12 files) has entered\r\n"
              "\x03\x04"
              "bob_22222 (10.0.0.9) (33.6K 1 files) has entered\r\n");
    // Four members are listed although just two entries were printed.
    EXPECT_EQ(w.Users().Count(), 4u);
    EXPECT_EQ(w.List()->model()->rowCount(), 4);
    EXPECT_TRUE(w.StatusText().starts_with("4 users in channel"));
    // Members are matched by the part before the underscore, so ann_99999 finds ann_11111. The
    // network is "Tulgo " with the address part of the channel name in lower case.
    EXPECT_TRUE(w.HasUser("ann_99999", "Tulgo 0a0000011f90"));
    EXPECT_FALSE(w.HasUser("carl_11111", "Tulgo 0a0000011f90"));

    w.RemoveUser("ann_11111", {});
    // A removal that belongs to a rename prints nothing, so the last line is still the one about
    // ann.
    w.RemoveUser("renamed", {.renamed = true});
    EXPECT_TRUE(
        Shown(w).ends_with("\x03\x05"
                           "ann_11111 has left\r\n"));
    EXPECT_EQ(w.Users().Count(), 2u);

    // Sorting by a column is kept with the columns at the next layout pass.
    w.OnColumnClick(1);
    w.SaveLayout();
    EXPECT_EQ(settings.GetInt("ChannelWnd_SortMode", -1), 1);
    EXPECT_EQ(w.Users().Row(0).name, "bob_22222");

    // A full list still prints the entry, without a row.
    for (size_t i = w.Users().Count(); i <= CChannelUserList::kListLimit; ++i)
        Enter(w, "filler", {.initialList = true});
    // The loop above filled the list to kListLimit + 1 rows, a repeated name getting a row each
    // time. The newcomer is announced but the count must not grow.
    Enter(w, "late");
    EXPECT_EQ(w.Users().Count(), CChannelUserList::kListLimit + 1);
    EXPECT_TRUE(Shown(w).ends_with("late (Unknown 0 files) has entered\r\n"));
}

TEST_F(ChannelWndTest, ClickedNamesOpenTheUserOrTheUnknownNameMenu) {
    CChannelWnd& w = Open();
    uint32_t ip = 0;
    ParseDottedIPv4("1.2.3.4", ip);
    Enter(w, "anna_12345", {.connectionClass = 5, .address = ip, .port = 6, .realAddress = ip});
    Enter(w, "gone_00000");
    // This member has left but is still remembered, so a click on the name in the old text finds
    // the full name.
    w.RemoveUser("gone_00000", {});

    choice = 2017;
    // The short name in the text is resolved to the member's full name, and item 2017 then puts a
    // command with the known address into the input line.
    w.OnNameClicked("anna", QPoint(10, 10));
    // The first item's id tells the menus apart: 2100 opens the one for a known user, 2003 the one
    // for an unknown name.
    EXPECT_EQ(shownMenus.back(), 2100u);
    EXPECT_EQ(w.Selected().name, "anna_12345");
    EXPECT_EQ(w.Selected().network, "Tulgo 040302010006");
    EXPECT_EQ(InputText(w), "/banip anna_12345 1.2.3.4");

    w.OnNameClicked("gone", QPoint(10, 10));
    EXPECT_EQ(shownMenus.back(), 2100u);
    EXPECT_EQ(w.Selected().name, "gone_00000");

    choice = 2017;
    w.OnNameClicked("stranger", QPoint(10, 10));
    EXPECT_EQ(shownMenus.back(), 2003u);
    // An unknown name belongs to the window's own network, and the command for it carries no
    // address.
    EXPECT_EQ(w.Selected().network, kPeer);
    EXPECT_EQ(InputText(w), "/banip stranger");

    // Without a point the name goes into the input line.
    w.Input()->setText("hello ");
    // The cursor is put at the end so that the clicked name lands after "hello ".
    w.Input()->end(false);
    w.OnNameClicked("anna", std::nullopt);
    EXPECT_EQ(InputText(w), "hello anna");

    // The list's right click acts on its selected row; a sending item goes to the channel.
    w.OnListContextMenu(QPoint(5, 5));
    EXPECT_EQ(shownMenus.size(), 3u);  // nothing selected: no menu
    w.List()->selectionModel()->select(w.List()->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Unlike item 2017, which fills the input line, item 2000 sends its command to the channel at
    // once.
    choice = 2000;
    w.OnListContextMenu(QPoint(5, 5));
    EXPECT_EQ(Calls().back(),
              std::string("send|") + kPeer + "|" + kPeerChannel + "|/kick anna_12345");
    // This item goes to the user lists with the member's own network name, not to the channel.
    choice = 2102;
    w.OnListContextMenu(QPoint(5, 5));
    EXPECT_EQ(lists.calls.back(), "ignore|Tulgo 040302010006|anna_12345");
}

// A right click as the desktop delivers it: the press, then the context-menu event.
void RightClick(QWidget* widget, QPoint at) {
    // The press comes first because it settles which row is selected, and the menu event then acts
    // on that selection.
    QTest::mousePress(widget, Qt::RightButton, {}, at);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &menu);
    QTest::mouseRelease(widget, Qt::RightButton, {}, at);
}

// Right clicks in the list as the user makes them: a row's member gets the menu, the space below
// the last row is nobody's, whoever was selected before.
TEST_F(ChannelWndTest, ARightClickBelowTheLastMemberOpensNoMenu) {
    CChannelWnd& w = Open();
    Enter(w, "anna_12345");
    Enter(w, "bert_12345");
    QWidget* rows = w.List()->viewport();
    const QRect second = w.List()->visualRect(w.List()->model()->index(1, 0));
    // One member is selected beforehand, so an old selection would be there to open a menu by
    // mistake.
    QTest::mouseClick(rows, Qt::LeftButton, {}, second.center());
    ASSERT_EQ(w.List()->selectionModel()->selectedRows().size(), 1);
    // Three row heights below the last row is empty space, which the next line confirms.
    const QPoint below(second.center().x(), second.bottom() + 3 * second.height());
    ASSERT_FALSE(w.List()->indexAt(below).isValid());
    RightClick(rows, below);
    EXPECT_TRUE(shownMenus.empty());
    // The click on the empty space also clears the old selection.
    EXPECT_TRUE(w.List()->selectionModel()->selectedRows().isEmpty());
    const QRect first = w.List()->visualRect(w.List()->model()->index(0, 0));
    // The right click selects the row under it by itself, without a left click before.
    RightClick(rows, first.center());
    EXPECT_EQ(shownMenus, std::vector<uint32_t>{2100});
    EXPECT_EQ(w.Selected().name, "anna_12345");
}

TEST_F(ChannelWndTest, TypedLinesClearLogOrGoToTheChannelCutOnCharacters) {
    CChannelWnd& w = Open();
    w.AddMessageLine("ann", "x", false);
    // Commands of the window are recognised in any case and handled locally, so nothing reaches
    // the network.
    Type(w, "/CLR");
    EXPECT_EQ(Shown(w), "");
    EXPECT_TRUE(Calls().empty());
    // A longer word that merely starts with a command is ordinary text for the channel.
    Type(w, "/clrx");
    Type(w, "/log");
    EXPECT_EQ(Shown(w), "\x03\x08Not logging.\r\n");
    // Here the tab is removed, not turned into a blank as in received text.
    Type(w, "a\tb");
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0], std::string("send|") + kPeer + "|" + kPeerChannel + "|/clrx");
    EXPECT_EQ(Calls()[1], std::string("send|") + kPeer + "|" + kPeerChannel + "|ab");
    EXPECT_EQ(InputText(w), "");

    // 400 two-byte characters are 800 bytes: the peer host takes 450, an OpenNap server 512.
    std::string wide;
    for (int i = 0; i < 400; ++i) wide += "\xC3\xA9";
    Type(w, wide);
    // The text is the last field of the recorded call, so it starts after the last '|'.
    const std::string peerSent = Calls().back().substr(Calls().back().rfind('|') + 1);
    // 225 whole characters of two bytes fit the 450 exactly.
    EXPECT_EQ(peerSent.size(), 450u);
    EXPECT_TRUE(IsValidUtf8(peerSent));
    CChannelWnd& nap = Open(kNap, "#n");
    Type(nap, "x" + wide);
    const std::string napSent = Calls().back().substr(Calls().back().rfind('|') + 1);
    // The leading "x" shifts the characters by one byte, so the limit of 512 falls inside one. It
    // is dropped whole: 1 + 255 * 2 = 511.
    EXPECT_EQ(napSent.size(), 511u);
    EXPECT_TRUE(IsValidUtf8(napSent));
    EXPECT_TRUE(Calls().back().starts_with("send|[Net] h:1|#n|x"));
}

TEST_F(ChannelWndTest, LogFileGetsOneStampedLinePerPrintedLine) {
    CChannelWnd& w = Open();
    // Blanks around the name are trimmed and ".txt" is added; the file goes into the program's
    // data folder.
    Type(w, "/log   mylog  ");
    const std::string path = g_programDir + "mylog.txt";
    EXPECT_EQ(w.LogPath(), path);
    // The line break inside the message becomes a blank, so one printed line stays one line in the
    // file.
    w.AddMessageLine("ann", "two\nlines", false);
    w.AddActionLine("waves", "bob");
    Type(w, "/log");
    EXPECT_TRUE(Shown(w).ends_with("\x03\x08Stopped logging to file " + path + "\r\n"));
    // Logging has stopped, so this line must be missing from the file, which the match of the
    // whole file below checks.
    w.AddMessageLine("ann", "not logged", false);

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The log is readable and writable for its owner and for nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string file = bytes.str();
    const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
    // The expression has to cover the entire file: the opening line and the two printed lines,
    // each with a stamp and without the colour pairs seen in the window.
    EXPECT_TRUE(
        std::regex_match(file, std::regex(stamp + "Logging to file .*mylog\\.txt\r\n" + stamp +
                                          "<ann> two lines\r\n" + stamp + "bob waves\r\n")))
        << file;
}

TEST_F(ChannelWndTest, LogNamesThatLeaveTheDataFolderAreRefused) {
    CChannelWnd& w = Open();
    // Both kinds of slash and the two dot names are refused with a printed reason. The command is
    // not passed on to the channel as text either.
    for (const char* typed : {"/log ../x", "/log a/b", "/log a\\b", "/log ..", "/log ."}) {
        Type(w, typed);
        EXPECT_EQ(w.LogPath(), "") << typed;
        EXPECT_TRUE(Shown(w).ends_with("control characters)\r\n")) << typed;
    }
    EXPECT_FALSE(std::filesystem::exists(g_programDir + "../x.txt"));
    EXPECT_TRUE(Calls().empty());

    // Nor may a log append to a saved channel configuration or the language file.
    const std::string config = g_programDir + "chcfg1.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the commands run.
    std::ofstream(config, std::ios::binary) << "/topic kept\r\n";
    // "chcfg" followed by digits is reserved whatever the case, the length or leading zeros, and
    // so is "language".
    for (const char* typed :
         {"/log chcfg1", "/log CHCFG12", "/log chcfg007", "/log language", "/log Language"}) {
        Type(w, typed);
        EXPECT_EQ(w.LogPath(), "") << typed;
        EXPECT_TRUE(Shown(w).ends_with(".txt holds the program's own data)\r\n")) << typed;
    }
    std::ifstream in(config, std::ios::binary);
    // The saved configuration must be byte for byte what it was, with no log line appended.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "/topic kept\r\n");
    EXPECT_FALSE(std::filesystem::exists(g_programDir + "language.txt"));
    // Names that only look alike are logs.
    for (const char* name : {"chcfg", "chcfg1x", "languages"}) {
        // No digits, a letter after the digits, or one letter more makes an ordinary name. Each
        // command moves the log to the new file while the last one is still open.
        Type(w, std::string("/log ") + name);
        EXPECT_EQ(w.LogPath(), g_programDir + name + ".txt") << name;
    }
}

TEST_F(ChannelWndTest, AnUnwritableFolderPrintsTheErrorAndStopsLogging) {
    CChannelWnd& w = Open();
    const std::string folder = g_programDir + "ro/";
    std::filesystem::create_directory(folder);
    const std::string saved = g_programDir;
    g_programDir = folder;
    {
        // The folder is read-only just within this block and can be cleaned up afterwards. Some
        // users, such as root, can write regardless of the permissions, and then the test has
        // nothing to check.
        testsupport::ReadOnlyFolder lock(folder);
        if (!lock.Locked()) GTEST_SKIP() << "the folder cannot be made read-only";
        Type(w, "/log mylog");
    }
    g_programDir = saved;
    EXPECT_EQ(w.LogPath(), "");
    const std::string shown = Shown(w);
    // The error takes three lines: the heading, the path that failed, and the reason in brackets.
    EXPECT_NE(shown.find("\x03\x08"
                         "ERROR SAVING TO LOG FILE\r\n\x03\x08 " +
                         folder + "mylog.txt\r\n\x03\x08 ("),
              std::string::npos)
        << shown;
    w.AddMessageLine("ann", "after", false);
    EXPECT_FALSE(std::filesystem::exists(folder + "mylog.txt"));
}

// The log is written on the user-interface thread: a name that is no plain file (a pipe
// nobody reads) is an error, not a wait.
TEST_F(ChannelWndTest, ALogNameThatIsNoPlainFileStopsLoggingWithoutWaiting) {
    CChannelWnd& w = Open();
    const std::string pipe = g_programDir + "piped.txt";
    // Opening a pipe for writing normally waits until somebody reads it. A window that did so
    // would hang the test here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Type(w, "/log piped");
    EXPECT_EQ(w.LogPath(), "");
    EXPECT_NE(Shown(w).find("ERROR SAVING TO LOG FILE\r\n\x03\x08 " + pipe), std::string::npos);
    std::filesystem::remove(pipe);
}

TEST_F(ChannelWndTest, RedirectsFailAfterThirtySecondsOrMoveTheWindow) {
    CChannelWnd& w = Open();
    // A redirect to the channel the window is already in is ignored.
    w.OnRedirect(kPeerChannel);  // its own name
    EXPECT_TRUE(Calls().empty());
    w.OnRedirect("Other_0A0000021F90");
    EXPECT_EQ(w.HostChannelName(), "Other_0A0000021F90");
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0], std::string("join|") + kPeer + "|Other_0A0000021F90|Other_0A0000021F90");
    // While one redirect is waiting a second is ignored, so no further join goes out.
    w.OnRedirect("Third_0A0000031F90");  // one runs already
    EXPECT_EQ(Calls().size(), 1u);
    // At exactly 30000 milliseconds the redirect still waits, and one more millisecond ends it.
    // The limit is checked on a tick, not by the clock itself.
    clock.Advance(30000);
    w.OnTick();
    EXPECT_EQ(w.HostChannelName(), "Other_0A0000021F90");
    clock.Advance(1);
    w.OnTick();
    EXPECT_EQ(w.HostChannelName(), "");
    EXPECT_TRUE(Shown(w).ends_with("\x03\x05Redirect FAILED.\r\n"));
    EXPECT_EQ(w.ChannelName(), kPeerChannel);

    Enter(w, "ann");
    w.OnRedirect("Other_0A0000021F90");
    // The move happens when the new host connects: the window takes the new name, leaves the old
    // channel and empties the member list, which the new host will fill.
    w.OnHostConnected();
    EXPECT_EQ(w.ChannelName(), "Other_0A0000021F90");
    EXPECT_EQ(w.windowTitle(), QString("Other_0A0000021F90 on ") + kPeer);
    EXPECT_EQ(Calls().back(), std::string("part|") + kPeer + "|" + kPeerChannel);
    EXPECT_EQ(w.Users().Count(), 0u);
    EXPECT_TRUE(
        Shown(w).ends_with("\x03\x04"
                           "Channel host connected.  Channel ready.\r\n"));
    w.OnTick();
    // Well past the limit, a finished redirect must not be reported as failed.
    clock.Advance(40000);
    w.OnTick();
    EXPECT_FALSE(Shown(w).ends_with("FAILED.\r\n"));
}

// A join that did not come about is said in the window that waited for it: a redirect ends at
// once, the window staying in its channel; a parted window joining again stays parted.
TEST_F(ChannelWndTest, AJoinThatFailedIsSaidWithWhy) {
    CChannelWnd& w = Open();
    w.OnRedirect("Other_0A0000021F90");
    ASSERT_EQ(w.HostChannelName(), "Other_0A0000021F90");
    // The failure ends the redirect at once, with a line for the reason and one for the redirect.
    w.OnJoinFailed("Other_0A0000021F90", "the host turned the connection away");
    EXPECT_EQ(w.HostChannelName(), "");
    EXPECT_EQ(w.ChannelName(), kPeerChannel);
    EXPECT_TRUE(
        Shown(w).ends_with("\x03\x05"
                           "Could not join Other_0A0000021F90: the host turned the "
                           "connection away\r\n\x03\x05Redirect FAILED.\r\n"));
    // No second word when the redirect's time is up.
    const std::string before = Shown(w);
    // Time runs past the old limit to show that the failed redirect no longer counts down.
    clock.Advance(40000);
    w.OnTick();
    EXPECT_EQ(Shown(w), before);
    // A redirect can start again.
    w.OnRedirect("Other_0A0000021F90");
    EXPECT_EQ(w.HostChannelName(), "Other_0A0000021F90");
    w.OnHostConnected();

    // With hold-open switched on the window survives the part that follows; without it the window
    // would close itself.
    w.OnCommand(2217);  // Hold Open
    w.OnParted();
    ASSERT_TRUE(w.IsParted());
    w.OnJoinFailed("Other_0A0000021F90", "eight channels are joined already");
    EXPECT_TRUE(w.IsParted());
    // No redirect was running this time, so the line with the reason is the last one.
    EXPECT_TRUE(Shown(w).ends_with(
        "\x03\x05"
        "Could not join Other_0A0000021F90: eight channels are joined already\r\n"));
}

TEST_F(ChannelWndTest, RedirectToAnOpenChannelLeavesThisOneParted) {
    CChannelWnd& w = Open();
    // The delivery will say that the other channel already has a window and was brought up. This
    // window then parts its own channel and makes no join.
    delivery.alreadyOpen = true;
    w.OnRedirect("Other_0A0000021F90");
    EXPECT_EQ(delivery.asked, std::vector<std::string>{"Other_0A0000021F90"});
    EXPECT_EQ(Calls(), std::vector<std::string>{std::string("part|") + kPeer + "|" + kPeerChannel});
    // Hold-open is set for the coming part, so that the window with its text stays instead of
    // closing.
    EXPECT_TRUE(w.HoldOpen());
    // The part comes back: the window stays, parted, and no longer held open.
    w.OnParted();
    Settle();
    ASSERT_FALSE(windows.back().isNull());
    EXPECT_TRUE(w.IsParted());
    // It was set for this one part and is taken back afterwards.
    EXPECT_FALSE(w.HoldOpen());
    EXPECT_TRUE(Shown(w).ends_with("\x03\x05You left the channel.\r\n"));
    // Deleting the window directly clears the guarded pointer, so the fixture does not delete it a
    // second time.
    delete &w;
    EXPECT_EQ(Calls().size(), 1u);  // a parted window leaves nothing
}

TEST_F(ChannelWndTest, PartingClosesOrHoldsOpenAndJoinAgainWaitsThirtySeconds) {
    CChannelWnd& closing = Open();
    closing.OnParted();
    Settle();
    EXPECT_TRUE(windows.back().isNull());
    // The channel was already gone when the window closed, so no part is sent for it.
    EXPECT_TRUE(Calls().empty());

    settings.SetInt("ChannelWnd_HoldOpen", 1);
    CChannelWnd& w = Open();
    EXPECT_TRUE(w.CommandsMenu().IsChecked(2217));
    w.OnCommand(2218);  // not parted: nothing
    EXPECT_TRUE(Calls().empty());
    Enter(w, "ann");
    w.OnParted();
    EXPECT_TRUE(w.IsParted());
    w.OnCommand(2218);
    // The second request comes within thirty seconds of the first and is ignored.
    w.OnCommand(2218);
    EXPECT_EQ(Calls(),
              std::vector<std::string>{std::string("join|") + kPeer + "|" + kPeerChannel + "|"});
    EXPECT_TRUE(
        Shown(w).ends_with("\x03\x05"
                           "Attempting to join channel...\r\n"));
    // Here exactly 30000 milliseconds are enough, while a redirect fails just after that.
    clock.Advance(30000);
    w.OnCommand(2218);
    EXPECT_EQ(Calls().size(), 2u);
    w.OnJoined();
    EXPECT_FALSE(w.IsParted());
    // Joining again starts with an empty member list; "ann" from before the part is gone.
    EXPECT_EQ(w.Users().Count(), 0u);
    EXPECT_TRUE(
        Shown(w).ends_with("\x03\x05"
                           "Channel Joined.\r\n"));

    // Hold-open is also the default of later windows.
    w.OnCommand(2217);
    EXPECT_EQ(settings.GetInt("ChannelWnd_HoldOpen", -1), 0);
    EXPECT_FALSE(Open().HoldOpen());

    // Closing a joined window leaves its channel.
    w.OnCommand(2219);
    EXPECT_EQ(Calls().back(), std::string("part|") + kPeer + "|" + kPeerChannel);
    Calls().clear();
    // No part has come back since the menu item, so closing sends a request of its own. The calls
    // were cleared above to tell the two apart.
    w.close();
    Settle();
    EXPECT_EQ(Calls(), std::vector<std::string>{std::string("part|") + kPeer + "|" + kPeerChannel});
}

TEST_F(ChannelWndTest, TheOwnChannelAsksBeforeItIsLeft) {
    CChannelWnd& w = Open(kPeer, kLocalChannel);
    EXPECT_TRUE(w.IsLocal());
    w.OnJoined();
    const CMenuModel::Found part = w.CommandsMenu().Find(2219);
    // The plain leave item is greyed for the own channel, since leaving it has to go through the
    // question.
    EXPECT_TRUE(part.menu->At(part.position).flags & CMenuModel::kGrey);
    QTest::mouseClick(w.ExitButton(), Qt::LeftButton);
    // Closing the window asks just as the exit button does. Both menus were answered with 0, so
    // the window stays.
    w.close();
    Settle();
    EXPECT_EQ(shownMenus, (std::vector<uint32_t>{2220, 2220}));
    ASSERT_FALSE(windows.back().isNull());
    choice = 2220;
    QTest::mouseClick(w.ExitButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(windows.back().isNull());
    EXPECT_EQ(Calls(),
              std::vector<std::string>{std::string("part|") + kPeer + "|" + kLocalChannel});
}

// The channel's network runs while a menu is open: the part that closes the window may come
// then, and the chosen item finds no window to act on.
TEST_F(ChannelWndTest, AMenuOpenWhenThePartClosesTheWindowRunsNothing) {
    struct Case {
        const char* what;
        const char* channel;
        std::function<void(CChannelWnd&)> popup;
        uint32_t choice;
    };
    const Case cases[] = {
        {"commands", kPeerChannel, [](CChannelWnd& w) { w.OnCommand(CChannelWnd::kCmdCommands); },
         2224},
        {"name", kPeerChannel, [](CChannelWnd& w) { w.OnNameClicked("ann", QPoint(1, 1)); }, 2017},
        {"unknown name", kPeerChannel,
         [](CChannelWnd& w) { w.OnNameClicked("nobody", QPoint(1, 1)); }, 2017},
        {"list", kPeerChannel,
         [](CChannelWnd& w) {
             w.List()->selectionModel()->select(
                 w.List()->model()->index(0, 0),
                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
             w.OnListContextMenu(QPoint(1, 1));
         },
         2017},
        {"exit", kLocalChannel, [](CChannelWnd& w) { w.OnCommand(CChannelWnd::kCmdExitButton); },
         2220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CChannelWnd& w = Open(kPeer, c.channel);
        Enter(w, "ann_12345");
        QPointer<CChannelWnd> alive(&w);
        // The runner plays the part arriving while the menu is open: it closes and deletes the
        // window, then still returns a choice. It refers to locals of this pass, so the next pass
        // replaces it and the fixture removes the last one.
        mainwnd::SetPopupMenuRunner([&](const CMenuModel&, QPoint) -> uint32_t {
            alive->OnParted();
            Settle();
            return c.choice;
        });
        c.popup(w);
        // The window must be gone, and the code after the menu has to notice that before it
        // touches any member.
        EXPECT_TRUE(alive.isNull());
    }
}

// Activating the window again, floating or docked in another, gives the input line the focus
// wherever the user left it.
TEST_F(ChannelWndTest, TheInputLineTakesTheFocusEachTimeTheWindowIsActivated) {
    for (const bool docked : {false, true}) {
        SCOPED_TRACE(docked ? "docked" : "floating");
        CChannelWnd& w = Open();
        QWidget main;
        if (docked) {
            main.resize(800, 500);
            w.setParent(&main);
            // Giving a widget a new parent hides it, so it has to be shown again.
            w.show();
            main.show();
        }
        QWidget& window = docked ? main : static_cast<QWidget&>(w);
        QWidget other;
        other.resize(100, 100);
        other.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The focus is moved to the list first. Otherwise the input line might simply have kept it
        // and the test would prove nothing.
        w.List()->setFocus();
        ASSERT_TRUE(w.List()->hasFocus());
        // Another window has to become active in between, or activating the first again would
        // change nothing.
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_TRUE(w.Input()->hasFocus());
        // Taken out before the local parent is destroyed, which would delete the window along with
        // its other children.
        if (docked) w.setParent(nullptr);
    }
}

TEST_F(ChannelWndTest, TimeStampsAndBackscrollFollowTheMenuAndTheSettings) {
    settings.SetInt("ChannelWnd_Backscroll", 5);
    // The stored index 5 is lowered to 3, or 1000 lines, while the large limits are not allowed.
    // Once they are, the same setting gives 10000.
    EXPECT_EQ(Open().BackscrollIndex(), 3);
    EXPECT_EQ(windows.back()->View()->Buffer().Backscroll(), 1000u);
    settings.SetInt("ChannelWnd_AllowLargeBackscroll", 1);
    CChannelWnd& w = Open();
    EXPECT_EQ(w.BackscrollIndex(), 5);
    EXPECT_EQ(w.View()->Buffer().Backscroll(), 10000u);
    // The backscroll items are numbered from 3000 by index, so this picks index 0, a limit of 100
    // lines, and stores it.
    w.OnCommand(3000);
    EXPECT_EQ(w.View()->Buffer().Backscroll(), 100u);
    EXPECT_EQ(settings.GetInt("ChannelWnd_Backscroll", -1), 0);

    w.OnCommand(3051);
    EXPECT_EQ(w.TimeStampMode(), 2);
    EXPECT_EQ(settings.GetInt("ChannelWnd_TimeStamps", -1), 2);
    w.AddMessageLine("ann", "stamped", false);
    // Mode 2 stamps with seconds. The stamp stands inside the first colour pair, before the name,
    // so it shares the name's colour.
    EXPECT_TRUE(std::regex_match(Shown(w), std::regex("\x03\x02\\d\\d:\\d\\d:\\d\\d <ann> "
                                                      "\x03\x01stamped\r\n")))
        << Shown(w);
    w.OnCommand(3050);
    // The two stamp items exclude each other: choosing one clears the check of the other.
    EXPECT_EQ(w.TimeStampMode(), 1);
    EXPECT_TRUE(w.CommandsMenu().IsChecked(3050));
    EXPECT_FALSE(w.CommandsMenu().IsChecked(3051));
    w.OnCommand(3050);  // the checked item again: off
    EXPECT_EQ(w.TimeStampMode(), 0);
    EXPECT_FALSE(w.CommandsMenu().IsChecked(3050));

    // The Commands button offers the large limits only while they are allowed.
    settings.SetInt("ChannelWnd_AllowLargeBackscroll", 0);
    choice = 2300;
    QTest::mouseClick(w.CommandsButton(), Qt::LeftButton);
    // The setting changed while the window was open, so the menu has to be brought up to date when
    // the button opens it. Item 3004 would be index 4, the first above the ordinary limit of 3.
    EXPECT_FALSE(w.CommandsMenu().Has(3004));
    EXPECT_EQ(InputText(w), "/action ");
}

// The member list opens with its captions and what its members typically show whole in the
// list's font: a peer-network name, a five-digit file count and every connection type.
TEST_F(ChannelWndTest, MemberColumnsOpenWideEnoughForTheirCaptionsAndTypicalTexts) {
    // Stored widths and a stored divider would hide the defaults, which are what is tested here.
    settings.Remove("ChannelWnd_ColSz");
    settings.Remove("ChannelWnd_DivPos");
    CChannelWnd& w = Open();
    Enter(w, "musicfan_12345", {.connectionClass = 6, .sharedFiles = 12345});
    Enter(w, "ann_12345", {.operatorMark = 1});
    // One member for each connection type from 1 to 10, so the widest type name is among the rows.
    // With the two above that makes twelve.
    for (uint16_t speed = 1; speed <= 10; ++speed)
        Enter(w, ("user" + std::to_string(speed) + "_12345").c_str(), {.connectionClass = speed});
    const CColumnListCtrl& list = *w.List();
    const QAbstractItemModel& rows = *list.model();
    ASSERT_EQ(rows.rowCount(), 12);
    constexpr int kRoom = 2 + 4;
    std::vector<std::string> cut;
    for (int row = 0; row < rows.rowCount(); ++row) {
        std::vector<uitest::CellText> cells;
        for (int c = 0; c < 3; ++c)
            cells.push_back({ui::ToBytes(rows.index(row, c).data().toString()), kRoom});
        // Each text that does not fit is noted with the member it belongs to, so a failure lists
        // them all at once instead of stopping at the first.
        for (std::string& line : uitest::CutColumns(*list.header(), list.font(), cells))
            cut.push_back(cells[0].text + ": " + line);
    }
    EXPECT_EQ(cut, std::vector<std::string>{});
    // And the list opens wide enough to show all three beside a scroll bar.
    const int scrollBar =
        list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list.verticalScrollBar());
    // The scroll bar's width is counted even if it is not shown yet, so the columns still fit once
    // the list is long enough to need it.
    EXPECT_LE(list.header()->length() + scrollBar, list.viewport()->width());
    EXPECT_EQ(w.Divider(), list.width());
}

}  // namespace channelwndtest
