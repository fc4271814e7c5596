// The whois and send-message windows as the main window opens and feeds them.
#include <gtest/gtest.h>

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "ContactWndFixture.h"
#include "core/Codepage.h"
#include "mainwnd/roles/SearchWndRoles.h"
#include "platform/Clock.h"
#include "ui/windows/MessageEdit.h"

namespace {

using contacttest::ContactWndFixture;
using contacttest::kNapNet;

// Records what Create is handed, so a test can read back what the whois window passed on. It is
// both a CFloatWnd, which lets the window maker return it, and an IBrowseWndRole, whose list and
// browse calls do nothing here.
class TestBrowse : public CFloatWnd, public IBrowseWndRole {
  public:
    TestBrowse() : CFloatWnd("BrowseWnd") {}
    // The arguments are stored before the float is created, so they can be read even if
    // CreateFloat fails; its result is the result of Create.
    bool Create(const std::string& u, const std::string& n, uint16_t v) override {
        user = u;
        network = n;
        value = v;
        return CreateFloat(std::nullopt, "Browse", QIcon());
    }
    void StartBrowse() override {}
    void AddEntry(std::unique_ptr<BrowseEntry>) override {}
    void RedrawList() override {}
    std::string NetworkName() const override { return network; }
    std::string UserName() const override { return user; }
    std::string user, network;
    uint16_t value = 0;
};

class WhoisSendWndTest : public ContactWndFixture {
  protected:
    // Opens through the main window, as a user's request would, and then looks the window up. For
    // a user whose window is already open this gives back that same window. It throws because the
    // fatal gtest assertions only work in functions returning void, and a null reference must not
    // reach the test.
    CWhoisWnd& OpenWhois(const std::string& user, uint16_t value = 0) {
        main->ShowWhoisWnd(user, kNapNet, value);
        auto* w = Find<CWhoisWnd>("WhoisWnd");
        if (!w) throw std::runtime_error("no whois window");
        return *w;
    }
    CSendMessageWnd& OpenSend(const std::string& user) {
        main->ShowSendMessageWnd(user, kNapNet);
        auto* w = Find<CSendMessageWnd>("SendMessageWnd");
        if (!w) throw std::runtime_error("no send window");
        return *w;
    }
    // Takes the same route through the router as a network's answer. Nothing here names a window,
    // so whether one takes the reply depends on its user and on whether it has a message on its
    // way.
    void Reply(const std::string& user, const std::string& text) {
        main->Router().Deliver(SendMessageResult{.network = kNapNet, .user = user, .reply = text});
    }
    static std::string Title(const QWidget& w) { return w.windowTitle().toStdString(); }
    // toPlainText separates lines with a single \n, so a \r\n in a delivered report is compared as
    // \n.
    static std::string Report(const CWhoisWnd& w) {
        return w.Report()->toPlainText().toStdString();
    }
};

TEST_F(WhoisSendWndTest, WhoisAsksShowsTheReportAndAsksAgainOnRefresh) {
    CWhoisWnd& w = OpenWhois("anna");
    EXPECT_EQ(Title(w), std::string("anna on ") + kNapNet);
    EXPECT_EQ(Report(w), "Waiting for reply...");
    EXPECT_EQ(w.ShownState(), CWhoisWnd::State::Waiting);
    EXPECT_EQ(Logged("whois"), (std::vector<std::string>{"whois anna"}));

    // A report for someone else does not reach it; control bytes of the report show as blanks.
    main->Router().Deliver(WhoisReport{.network = kNapNet, .user = "bob", .report = "x"});
    EXPECT_EQ(Report(w), "Waiting for reply...");
    main->Router().Deliver(WhoisReport{.network = kNapNet,
                                       .user = "anna",
                                       .report = "User: anna\r\nFiles:\t12\x01\x1b[0m\r",
                                       .online = true});
    // The \r\n becomes one line break; the tab, \x01, \x1b and the lone \r at the end become one
    // blank each. That gives two blanks after 12, and the printable rest of the escape sequence,
    // [0m, stays as text.
    EXPECT_EQ(Report(w), "User: anna\nFiles: 12  [0m ");
    EXPECT_EQ(w.ShownState(), CWhoisWnd::State::Online);
    // The online flag is left at its default here, and the state follows it: the same window goes
    // from Online to Offline.
    main->Router().Deliver(WhoisReport{.network = kNapNet, .user = "anna", .report = "gone"});
    EXPECT_EQ(w.ShownState(), CWhoisWnd::State::Offline);

    // Refresh drops the old report at once, so "gone" is not left standing while the new request
    // is out.
    w.Button(CWhoisWnd::kIdRefresh)->click();
    EXPECT_EQ(Report(w), "Waiting for reply...");
    EXPECT_EQ(w.ShownState(), CWhoisWnd::State::Waiting);
    // Asking for the same user again brings the open window up and asks once more.
    EXPECT_EQ(&OpenWhois("anna"), &w);
    // One request each for opening, Refresh and opening again; the delivered reports cause none.
    EXPECT_EQ(Logged("whois"), (std::vector<std::string>(3, "whois anna")));
    EXPECT_EQ(main->FloatWnds().size(), 1u);
}

// A user the network cannot ask is answered inside the request, before the new window is listed.
TEST_F(WhoisSendWndTest, AWhoisAnswerGivenInsideTheRequestIsShown) {
    // The hook delivers the report while ShowWhoisWnd is still running, so the router has to reach
    // a window that the caller has not got back yet.
    network->whoisAnswer = [this](std::string_view net, std::string_view user) {
        main->Router().Deliver(WhoisReport{.network = net, .user = user, .report = "no reply"});
    };
    CWhoisWnd& w = OpenWhois("anna");
    // The waiting text here would mean that the answer was lost, or that the window wrote its
    // waiting text after asking and so covered the answer.
    EXPECT_EQ(Report(w), "no reply");
    EXPECT_EQ(w.ShownState(), CWhoisWnd::State::Offline);
    EXPECT_EQ(Logged("whois"), (std::vector<std::string>{"whois anna"}));
}

TEST_F(WhoisSendWndTest, WhoisButtonsReachTheUser) {
    WindowMakers().browseWnd = []() -> CFloatWnd* { return new TestBrowse(); };
    CWhoisWnd& w = OpenWhois("anna", 0xBEEF);
    w.Button(CWhoisWnd::kIdBrowse)->click();
    auto* browse = Find<TestBrowse>("BrowseWnd");
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->user, "anna");
    // A value other than 0 is needed: both OpenWhois and TestBrowse default to 0, so a dropped
    // value would go unnoticed.
    EXPECT_EQ(browse->value, 0xBEEF);

    w.Button(CWhoisWnd::kIdSendMessage)->click();
    auto* send = Find<CSendMessageWnd>("SendMessageWnd");
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->UserName(), "anna");

    // Neither Ignore nor Add to Hotlist closes the window, as w is still used for the buttons that
    // follow.
    w.Button(CWhoisWnd::kIdIgnore)->click();
    EXPECT_TRUE(lists.IsIgnored("anna", kNapNet));
    w.Button(CWhoisWnd::kIdAddToHotlist)->click();
    EXPECT_TRUE(lists.IsOnHotlist(kNapNet, "anna"));

    // OK ends the window, so w must not be used from here on.
    w.Button(CWhoisWnd::kIdOk)->click();
    Settle();
    EXPECT_EQ(Find<CWhoisWnd>("WhoisWnd"), nullptr);
}

// Runs one send per reply, each in a window of its own. Only "SENT" byte for byte counts as
// success; a trailing blank or lower case makes it an error, which is shown in a box and leaves
// the text ready to send again.
TEST_F(WhoisSendWndTest, OnlyTheExactReplySentClosesTheWindow) {
    const struct {
        const char* reply;
        bool closes;
        const char* shown;  // in the error box
    } cases[] = {{"SENT", true, ""},
                 {"SENT ", false, "SENT "},
                 {"sent", false, "sent"},
                 {"User is offline\x07", false, "User is offline "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Prompts and log are emptied each round, because the checks below count from zero.
        prompts.messages.clear();
        log.clear();
        CSendMessageWnd& w = OpenSend("anna");
        EXPECT_EQ(Title(w), std::string("Send Message to anna ") + kNapNet);
        w.Edit()->SetText("hello");
        w.Button(CSendMessageWnd::kIdSend)->click();
        EXPECT_EQ(Logged("send"), (std::vector<std::string>{"send anna: hello"}));
        // While the answer is awaited Send is disabled, so the message cannot go out twice, but
        // Cancel stays usable as the way out.
        EXPECT_TRUE(w.IsSending());
        EXPECT_FALSE(w.Button(CSendMessageWnd::kIdSend)->isEnabled());
        EXPECT_TRUE(w.Button(CSendMessageWnd::kIdCancel)->isEnabled());

        Reply("anna", c.reply);
        Settle();
        if (c.closes) {
            // The window is gone and w refers to nothing now; the continue below keeps the round
            // away from the checks that read it.
            EXPECT_EQ(Find<CSendMessageWnd>("SendMessageWnd"), nullptr);
            EXPECT_TRUE(prompts.messages.empty());
            continue;
        }
        ASSERT_EQ(Find<CSendMessageWnd>("SendMessageWnd"), &w);
        ASSERT_EQ(prompts.messages.size(), 1u);
        // The reply stands between fixed text and a line break with its control bytes blanked:
        // "User is offline\x07" ends as "User is offline " and \r\n.
        EXPECT_EQ(prompts.messages[0],
                  "While attempting to send the message, the following error occurred: "
                  "\r\n\r\n" +
                      std::string(c.shown) + "\r\n");
        EXPECT_FALSE(w.IsSending());
        EXPECT_TRUE(w.Button(CSendMessageWnd::kIdSend)->isEnabled());
        EXPECT_EQ(w.Edit()->Text(), "hello");
        EXPECT_EQ(Title(w), std::string("Send Message to anna ") + kNapNet);
        // Without this close the next round would get this same window back, with its old text,
        // instead of a new one.
        w.close();
        Settle();
    }
    // Every send put the user in the hotlist's temporary group, once.
    const HotlistEntries& temporary = lists.Group(HotlistGroup::Temporary);
    // Four sends to anna leave one entry, so adding a user who is already there makes no
    // duplicate.
    ASSERT_EQ(temporary.size(), 1u);
    EXPECT_EQ(temporary.front()->user, "anna");
}

TEST_F(WhoisSendWndTest, AnAnswerGivenInsideTheSendIsTaken) {
    // The reply comes before the click has returned, so the window must already count as sending
    // when it calls the network; otherwise the answer would be dropped and the window would wait
    // on.
    network->answer = [this](std::string_view, std::string_view user) {
        Reply(std::string(user), "SENT");
    };
    CSendMessageWnd& w = OpenSend("anna");
    w.Button(CSendMessageWnd::kIdSend)->click();
    Settle();
    EXPECT_EQ(Find<CSendMessageWnd>("SendMessageWnd"), nullptr);
    // No message on its way: a reply with no window, or to a composing one, does nothing.
    CSendMessageWnd& again = OpenSend("anna");
    Reply("anna", "SENT");
    Settle();
    // Had the stray "SENT" been taken as an answer, this window would have closed.
    EXPECT_EQ(Find<CSendMessageWnd>("SendMessageWnd"), &again);
}

TEST_F(WhoisSendWndTest, CtrlEnterSendsAndEnterMakesANewLine) {
    CSendMessageWnd& w = OpenSend("anna");
    CMessageEdit* edit = w.Edit();
    QTest::keyClicks(edit, "one");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "two");
    EXPECT_TRUE(Logged("send").empty());
    // Ctrl+Enter acts as Send. The log is read after a turn of the event loop, so the check holds
    // whether the key sends directly or through a posted event.
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    QApplication::processEvents();
    // The single line break of the edit goes out as \r\n.
    EXPECT_EQ(Logged("send"), (std::vector<std::string>{"send anna: one\r\ntwo"}));
    EXPECT_TRUE(w.IsSending());
    // A read-only edit does not send twice.
    QTest::keyClick(edit, Qt::Key_Enter, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(Logged("send").size(), 1u);
}

TEST_F(WhoisSendWndTest, TheMessageIsCutToItsByteLimitOnACharacterBoundary) {
    CSendMessageWnd& w = OpenSend("anna");
    // The single x shifts the two-byte characters to odd offsets: 1 + 199 * 2 = 399 bytes are
    // kept, and one more character would make 401. A cut at byte 400 would split a character and
    // fail the UTF-8 check.
    std::string pasted = "x";
    for (int i = 0; i < 300; ++i) pasted += "\xC3\xA9";  // e acute, two bytes
    w.Edit()->setPlainText(QString::fromStdString(pasted));
    const std::string kept = w.Edit()->Text();
    EXPECT_EQ(kept.size(), 399u);
    EXPECT_TRUE(IsValidUtf8(kept));
    // A line break counts its two bytes, and is never cut in half.
    w.Edit()->setPlainText(QString::fromStdString(std::string(399, 'a') + "\nb"));
    // With its \r\n the text would be 401 bytes, so the whole break goes, and the b behind it too;
    // a cut at 400 would have left a lone \r.
    EXPECT_EQ(w.Edit()->Text(), std::string(399, 'a'));
    w.Button(CSendMessageWnd::kIdSend)->click();
    EXPECT_EQ(Logged("send"), (std::vector<std::string>{"send anna: " + std::string(399, 'a')}));
}

TEST_F(WhoisSendWndTest, TheMarkerStartsAtPhaseOneAndStepsOncePerInterval) {
    // Created before the window, so that the marker is timed by this clock from its start.
    platform::ManualClock clock;
    CSendMessageWnd& w = OpenSend("anna");
    const std::string rest = std::string(" Sending Message to anna ") + kNapNet;
    w.Button(CSendMessageWnd::kIdSend)->click();
    EXPECT_EQ(Title(w), "[-+---]" + rest);

    // Exactly one interval is not enough; the marker moves only once more than kMarkerStepMs has
    // passed.
    clock.Advance(CSendMessageWnd::kMarkerStepMs);
    main->LayoutPanels();
    EXPECT_EQ(Title(w), "[-+---]" + rest);
    // The plus runs to one end and back: from position 1 over 2, 3, 4 to 3, 2, 1, 0 and again 1,
    // 2.
    const char* markers[] = {"[--+--]", "[---+-]", "[----+]", "[---+-]", "[--+--]",
                             "[-+---]", "[+----]", "[-+---]", "[--+--]"};
    for (const char* marker : markers) {
        // In the first round 2 * kMarkerStepMs + 1 have passed since the send, yet the marker
        // moves one place and the second LayoutPanels moves it no further. Missed steps are not
        // made up, and the next interval counts from the tick that stepped.
        clock.Advance(CSendMessageWnd::kMarkerStepMs + 1);
        main->LayoutPanels();
        main->LayoutPanels();
        EXPECT_EQ(Title(w), marker + rest);
    }
    // An error ends the marker.
    Reply("anna", "no such user");
    // Ten intervals would move a marker that was still running; the plain title has to stay.
    clock.Advance(10 * CSendMessageWnd::kMarkerStepMs);
    main->LayoutPanels();
    EXPECT_EQ(Title(w), std::string("Send Message to anna ") + kNapNet);
}

TEST_F(WhoisSendWndTest, CancelWhileSendingAsksAndALateReplyIsIgnored) {
    CSendMessageWnd& w = OpenSend("anna");
    w.Edit()->SetText("hi");
    w.Button(CSendMessageWnd::kIdSend)->click();

    // Answering No leaves the send as it was, still waiting for its reply.
    prompts.answers = {ui::PromptAnswer::No};
    w.Button(CSendMessageWnd::kIdCancel)->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0],
              "The message may not have been sent yet.\r\n\r\nAre you sure you want to cancel?");
    EXPECT_EQ(prompts.buttons[0], ui::PromptButtons::YesNoDefaultNo);
    EXPECT_EQ(prompts.icons[0], ui::PromptIcon::Question);
    EXPECT_TRUE(w.IsSending());

    // Yes gives up the waiting but not the window: it composes again with its text in place.
    prompts.answers = {ui::PromptAnswer::Yes};
    w.Button(CSendMessageWnd::kIdCancel)->click();
    EXPECT_FALSE(w.IsSending());
    EXPECT_TRUE(w.Button(CSendMessageWnd::kIdSend)->isEnabled());
    EXPECT_EQ(Title(w), std::string("Send Message to anna ") + kNapNet);

    // This answers the message given up above. Taking it would close the window and lose the text
    // being edited.
    Reply("anna", "SENT");
    Settle();
    ASSERT_EQ(Find<CSendMessageWnd>("SendMessageWnd"), &w);
    EXPECT_EQ(w.Edit()->Text(), "hi");

    // Composing, Cancel closes without asking.
    w.Button(CSendMessageWnd::kIdCancel)->click();
    Settle();
    EXPECT_EQ(Find<CSendMessageWnd>("SendMessageWnd"), nullptr);
    // Both prompts are the questions asked while sending; the last Cancel added none.
    EXPECT_EQ(prompts.messages.size(), 2u);
}

TEST_F(WhoisSendWndTest, AnAnswerWhileTheCancelQuestionIsOpenSettlesIt) {
    CSendMessageWnd& w = OpenSend("anna");
    w.Button(CSendMessageWnd::kIdSend)->click();
    // The reply arrives while the Cancel question is still waiting for its own answer, so the
    // window has to remember it and act on it afterwards.
    prompts.whileOpen = [this] { Reply("anna", "User is offline"); };
    prompts.answers = {ui::PromptAnswer::No};
    w.Button(CSendMessageWnd::kIdCancel)->click();
    // The error is shown once the question is answered, and the window composes again.
    ASSERT_EQ(prompts.messages.size(), 2u);
    // Prompt 0 is the Cancel question and prompt 1 the error, even though the question was
    // answered No.
    EXPECT_NE(prompts.messages[1].find("User is offline"), std::string::npos);
    EXPECT_FALSE(w.IsSending());

    w.Button(CSendMessageWnd::kIdSend)->click();
    prompts.whileOpen = [this] { Reply("anna", "SENT"); };
    // Yes alone would leave the window open and composing. It closes here because the "SENT" that
    // came during the question decides.
    prompts.answers = {ui::PromptAnswer::Yes};
    w.Button(CSendMessageWnd::kIdCancel)->click();
    Settle();
    EXPECT_EQ(Find<CSendMessageWnd>("SendMessageWnd"), nullptr);
}

TEST_F(WhoisSendWndTest, GrabBothWindows) {
    CWhoisWnd& whois = OpenWhois("anna");
    main->Router().Deliver(WhoisReport{
        .network = kNapNet,
        .user = "anna",
        .report = "Reported by OpenNap server: \"[Net] server:8888\"\r\nUser Name: anna\r\n"
                  "In channels: #jazz\r\nStatus: Active\r\nFiles shared: 1204\r\n"
                  "Client version: 1.2",
        .online = true});
    CSendMessageWnd& send = OpenSend("anna");
    send.Edit()->SetText("Are the live recordings from Saturday still shared?");
    // Lets pending layout and paint events run before the windows are drawn into images.
    QApplication::processEvents();
    const QImage whoisImage = whois.grab().toImage();
    const QImage sendImage = send.grab().toImage();
    ASSERT_FALSE(whoisImage.isNull());
    ASSERT_FALSE(sendImage.isNull());
    // The images are written to the build directory for viewing; the test itself checks only that
    // they exist and could be saved.
    EXPECT_TRUE(whoisImage.save(TULGO_BIN_DIR "/whois_window.png"));
    EXPECT_TRUE(sendImage.save(TULGO_BIN_DIR "/send_message_window.png"));
    // The controls fill the fixed client area.
    EXPECT_EQ(whois.Button(CWhoisWnd::kIdOk)->geometry().bottom() + 1, whois.height());
    // QRect counts its last pixel as inside, so right() is left + width - 1 and the edge lies one
    // further.
    EXPECT_EQ(send.Button(CSendMessageWnd::kIdSend)->geometry().right() + 1, send.width());
}

}  // namespace
