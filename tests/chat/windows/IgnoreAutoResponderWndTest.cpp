// The ignore window over the real user lists and the auto-responder window over the settings.
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QImage>
#include <QListWidget>
#include <QPushButton>

#include "ContactWndFixture.h"
#include "core/Codepage.h"
#include "core/SettingsStore.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/MessageEdit.h"

namespace {

using contacttest::ContactWndFixture;
using contacttest::kNapNet;
using contacttest::kPeerNet;

// Opens the ignore window through the main window, as a user would, and reads it back as plain
// strings so that a failed comparison prints the whole list.
class IgnoreWndTest : public ContactWndFixture {
  protected:
    // Throws instead of using an ASSERT macro, because those macros need a void function and this
    // one returns a reference. GoogleTest reports the exception as a failure of the running test.
    CIgnoreWnd& OpenIgnore() {
        main->ShowIgnoreWnd();
        auto* w = Find<CIgnoreWnd>("IgnoreWnd");
        if (!w) throw std::runtime_error("no ignore window");
        return *w;
    }
    static std::vector<std::string> Rows(const CIgnoreWnd& w) {
        std::vector<std::string> out;
        for (int row = 0; row < w.RowCount(); ++row) out.push_back(w.RowText(row));
        return out;
    }
    // The button pointer is used unchecked, so the id must belong to a button the window really
    // has.
    static bool Enabled(const CIgnoreWnd& w, int id) { return w.Button(id)->isEnabled(); }
};

// Rows run newest first: carol, anna_01234, bob go in and bob comes out at row 0, carol at row 2.
// Removing rows 0 and 2 therefore has to leave the middle entry, which would go wrong if indexes
// shifted after the first removal.
TEST_F(IgnoreWndTest, RemovingSelectedRowsRemovesEachAndRewritesTheFile) {
    lists.AddToIgnore(kNapNet, "carol");
    lists.AddToIgnore(kPeerNet, "anna_01234");
    lists.AddToIgnore(kNapNet, "bob");
    CIgnoreWnd& w = OpenIgnore();
    EXPECT_EQ(w.windowTitle().toStdString(), "Ignored Users");
    EXPECT_EQ(Rows(w), (std::vector<std::string>{std::string("bob ") + kNapNet,
                                                 std::string("anna_01234 ") + kPeerNet,
                                                 std::string("carol ") + kNapNet}));
    EXPECT_EQ(w.CountText(), "3 users in list");
    // Whois needs exactly one selected row, while Remove takes one or more. With no row both are
    // off; with two rows Remove alone is on.
    EXPECT_FALSE(Enabled(w, CIgnoreWnd::kIdWhois));
    EXPECT_FALSE(Enabled(w, CIgnoreWnd::kIdRemove));

    w.SelectRows({0, 2});
    EXPECT_TRUE(Enabled(w, CIgnoreWnd::kIdRemove));
    EXPECT_FALSE(Enabled(w, CIgnoreWnd::kIdWhois));
    w.Button(CIgnoreWnd::kIdRemove)->click();
    EXPECT_EQ(Logged("unignore"), (std::vector<std::string>{"unignore bob", "unignore carol"}));

    // The file holds only the one left.
    CUserLists reloaded;
    // A second CUserLists starts without the entries held in memory by the fixture's lists, so
    // what it loads shows what was written out.
    reloaded.LoadIgnore();
    // Stops the test here on a wrong size, since the next line indexes element 0.
    ASSERT_EQ(reloaded.IgnoreList().size(), 1u);
    EXPECT_EQ(reloaded.IgnoreList()[0].user, "anna_01234");

    // The window is compared after a layout pass, so the test does not require the rows to be
    // current straight after the click.
    main->LayoutPanels();
    EXPECT_EQ(Rows(w), (std::vector<std::string>{std::string("anna_01234 ") + kPeerNet}));
    EXPECT_EQ(w.CountText(), "1 users in list");
    EXPECT_TRUE(w.SelectedRows().empty());
    EXPECT_FALSE(Enabled(w, CIgnoreWnd::kIdRemove));
}

TEST_F(IgnoreWndTest, AddShowsTheNewUserFirstWithNothingSelected) {
    lists.AddToIgnore(kNapNet, "bob");
    CIgnoreWnd& w = OpenIgnore();
    // Row 0 is selected before the add on purpose. The new user takes row 0, so a selection kept
    // by index would silently move from bob to dave.
    w.SelectRows({0});
    EXPECT_TRUE(Enabled(w, CIgnoreWnd::kIdWhois));

    // Without the dialog the user is told; nothing is added.
    w.Button(CIgnoreWnd::kIdAdd)->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find("not part of this version"), std::string::npos);

    // Starts at a value other than the expected one, so the later check passes only if the
    // callback ran with IgnoreList. The lambda holds this local by reference and must not be
    // called after the test body ends.
    AddUserMode asked = AddUserMode::Hotlist;
    ChatPrompts().addUser = [&](QWidget*, AddUserMode mode) -> std::optional<AddedUser> {
        asked = mode;
        return AddedUser{kNapNet, "dave"};
    };
    w.Button(CIgnoreWnd::kIdAdd)->click();
    EXPECT_EQ(asked, AddUserMode::IgnoreList);
    main->LayoutPanels();
    EXPECT_EQ(Rows(w).front(), std::string("dave ") + kNapNet);
    EXPECT_TRUE(w.SelectedRows().empty());
    EXPECT_FALSE(Enabled(w, CIgnoreWnd::kIdWhois));
    EXPECT_FALSE(Enabled(w, CIgnoreWnd::kIdRemove));
}

TEST_F(IgnoreWndTest, WhoisAndTheRowMenuActOnTheSelection) {
    lists.AddToIgnore(kNapNet, "bob");
    lists.AddToIgnore(kNapNet, "carol");
    CIgnoreWnd& w = OpenIgnore();

    std::vector<uint32_t> menuIds;
    // Replaces the real popup, which would wait for a user. It records the ids offered and answers
    // as if the Whois entry had been picked, so opening the menu also runs that command.
    mainwnd::SetPopupMenuRunner([&](const CMenuModel& menu, QPoint) -> uint32_t {
        for (size_t i = 0; i < menu.Count(); ++i) menuIds.push_back(menu.IdAt(i));
        return CIgnoreWnd::kCmdWhoisRow;
    });
    // No row, no menu.
    emit w.List()->customContextMenuRequested(QPoint(2, 2));
    EXPECT_TRUE(menuIds.empty());

    // Row 1 is bob, because carol was added later and sits above him. The request point near the
    // top stays the same as before, so the outcome depends on the selection and not on the point.
    w.SelectRows({1});
    emit w.List()->customContextMenuRequested(QPoint(2, 2));
    EXPECT_EQ(menuIds,
              (std::vector<uint32_t>{CIgnoreWnd::kCmdWhoisRow, 0, CIgnoreWnd::kCmdRemoveRow}));
    auto* whois = Find<CWhoisWnd>("WhoisWnd");
    ASSERT_NE(whois, nullptr);
    EXPECT_EQ(whois->UserName(), "bob");
    EXPECT_EQ(whois->Value(), 0);

    // The selection is still on bob, so the remove command sent directly must drop him and leave
    // carol.
    w.OnCommand(CIgnoreWnd::kCmdRemoveRow);
    EXPECT_FALSE(lists.IsIgnored("bob", kNapNet));
    EXPECT_TRUE(lists.IsIgnored("carol", kNapNet));
}

TEST_F(IgnoreWndTest, GrabWithRows) {
    for (const char* user : {"spammer42", "floodbot", "anna_01234"})
        lists.AddToIgnore(std::string(user) == "anna_01234" ? kPeerNet : kNapNet, user);
    CIgnoreWnd& w = OpenIgnore();
    w.resize(360, 220);
    w.SelectRows({1});
    // Lets pending layout and paint events run before the window is captured.
    QApplication::processEvents();
    const QImage image = w.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(TULGO_BIN_DIR "/ignore_window.png"));
    // The picture covers the whole window while row rectangles are relative to the list's
    // viewport, so the viewport's origin has to be added.
    const QPoint origin = w.List()->viewport()->mapTo(&w, QPoint(0, 0));
    const QRect selected = w.List()->visualRect(w.List()->model()->index(1, 0));
    // Samples two pixels in from the right edge at half the row's height, away from the short user
    // name, to hit the highlight background and not a letter.
    EXPECT_EQ(image.pixelColor(origin.x() + w.List()->viewport()->width() - 2,
                               origin.y() + selected.center().y()),
              ui::ToQColor(colors.GetColor("IgnoreWnd_Highlight", 0)));
}

class AutoResponderWndTest : public ContactWndFixture {
  protected:
    // Title and text live under separate settings keys for a slot. Call this before opening the
    // window if the rows should show at once.
    void SetResponder(int slot, const std::string& title, const std::string& text) {
        settings.Set(kAutoResponderTitle(slot), title);
        settings.Set(kAutoResponderContents(slot), text);
    }
    std::string TitleAt(int slot) { return settings.Get(kAutoResponderTitle(slot)); }
    std::string TextAt(int slot) { return settings.Get(kAutoResponderContents(slot)); }
    CAutoResponderWnd& OpenResponders() {
        main->ShowAutoResponderWnd();
        auto* w = Find<CAutoResponderWnd>("AutoResponder");
        if (!w) throw std::runtime_error("no auto-responder window");
        return *w;
    }
    // Answers the title prompt and keeps the request for later checks. A later call replaces the
    // answer, but the recorded requests keep adding up.
    void AnswerTitle(std::optional<std::string> answer) {
        ChatPrompts().text = [this, answer](QWidget*, const TextPromptRequest& r) {
            asked.push_back(r);
            return answer;
        };
    }
    // Delivers the event directly, so the edit need not hold real keyboard focus. sendEvent is
    // synchronous and takes no ownership, which is why a stack event works.
    static void LoseFocus(QWidget* edit) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(edit, &out);
    }
    std::vector<TextPromptRequest> asked;
};

TEST_F(AutoResponderWndTest, InsertNewTakesTheFirstFreeSlotAndRefusesLongTitles) {
    SetResponder(0, "Lunch", "Back at two");
    SetResponder(1, "Gone", "Gone home");
    // Slot 2 is left unset. The list ends at the first slot without a title, so this one stays out
    // of sight until the gap is filled.
    SetResponder(3, "Hidden", "behind a gap");
    CAutoResponderWnd& w = OpenResponders();
    EXPECT_EQ(w.Titles(), (std::vector<std::string>{"Lunch", "Gone"}));
    EXPECT_FALSE(w.TextEdit()->isEnabled());
    EXPECT_FALSE(w.Button(CAutoResponderWnd::kIdRemoveSelected)->isEnabled());

    // Length is counted in bytes: 17 Cyrillic letters are few characters but 34 bytes, and are
    // refused just like 33 ASCII letters.
    for (const std::string& answer : {std::string(), std::string(33, 'x'),
                                      // 17 two-byte letters: 34 bytes
                                      [] {
                                          std::string s;
                                          for (int i = 0; i < 17; ++i) s += "\xD0\x96";
                                          return s;
                                      }()}) {
        AnswerTitle(answer);
        w.Button(CAutoResponderWnd::kIdInsertNew)->click();
        EXPECT_EQ(w.Titles().size(), 2u);
        EXPECT_EQ(TitleAt(2), "");
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].title, "New Auto Responder");
    EXPECT_EQ(asked[0].prompt, "Enter a title for your new auto-responder");
    // The prompt itself allows 50, more than the refused lengths above, so the window has to check
    // the title again after the prompt returns.
    EXPECT_EQ(asked[0].maxLength, 50u);

    // Double quotes in a title are stored as single quotes.
    AnswerTitle("Say \"away\"");
    w.Button(CAutoResponderWnd::kIdInsertNew)->click();
    // The slot behind the old gap now joins the list.
    EXPECT_EQ(w.Titles(), (std::vector<std::string>{"Lunch", "Gone", "Say 'away'", "Hidden"}));
    EXPECT_EQ(w.Selection(), 2);
    EXPECT_TRUE(w.TextEdit()->isEnabled());
    EXPECT_EQ(w.TextEdit()->Text(), "<Type auto-responder message here>");
    // The placeholder text is stored at once, without waiting for the edit to lose focus.
    EXPECT_EQ(TextAt(2), "<Type auto-responder message here>");
}

TEST_F(AutoResponderWndTest, AllSlotsSetRefusesInsertNew) {
    for (int slot = 0; slot < CAutoResponderWnd::kSlots; ++slot)
        SetResponder(slot, "t" + std::to_string(slot), "x");
    CAutoResponderWnd& w = OpenResponders();
    AnswerTitle("More");
    w.Button(CAutoResponderWnd::kIdInsertNew)->click();
    // The limit is checked before the prompt, so no title is asked for that could not be used.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(prompts.messages,
              (std::vector<std::string>{"The maximum amount of auto-responders is 50."}));
    EXPECT_EQ(w.Titles().size(), 50u);
}

TEST_F(AutoResponderWndTest, RemovingRowZeroOfThreeShiftsTheSlots) {
    SetResponder(0, "A", "first");
    SetResponder(1, "B", "second");
    SetResponder(2, "C", "third");
    CAutoResponderWnd& w = OpenResponders();
    w.Select(0);
    EXPECT_EQ(w.TextEdit()->Text(), "first");
    w.Button(CAutoResponderWnd::kIdRemoveSelected)->click();
    EXPECT_EQ(w.Titles(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(TitleAt(0), "B");
    EXPECT_EQ(TextAt(0), "second");
    EXPECT_EQ(TitleAt(1), "C");
    EXPECT_EQ(TextAt(1), "third");
    // After B and C move down one slot, the old last slot must be cleared; otherwise C would be
    // listed twice.
    EXPECT_EQ(TitleAt(2), "");
    EXPECT_EQ(TextAt(2), "");
    EXPECT_EQ(w.Selection(), -1);
    EXPECT_FALSE(w.Button(CAutoResponderWnd::kIdRemoveSelected)->isEnabled());
}

TEST_F(AutoResponderWndTest, LeavingTheEditStoresTheTextNeverEmpty) {
    SetResponder(0, "A", "first");
    SetResponder(1, "B", "second");
    CAutoResponderWnd& w = OpenResponders();
    w.Select(1);
    // Empty text becomes one blank. Double quotes become blanks here, unlike in titles, so the
    // quoted word ends up with two spaces before it and one after. In the last case 399 letters
    // plus a two-byte letter make 401 bytes, and the last letter is dropped whole rather than cut
    // in half.
    const struct {
        std::string typed;
        std::string stored;
    } cases[] = {
        {"", " "},
        {"say \"hi\"", "say  hi "},
        // The settings hold one line: a line break is stored as a blank.
        {"line one\nline two", "line one line two"},
        {std::string(399, 'a') + "\xC3\xA9", std::string(399, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        w.TextEdit()->setPlainText(QString::fromStdString(c.typed));
        // Storing happens on focus loss; setting the text alone is not what the test relies on.
        LoseFocus(w.TextEdit());
        EXPECT_EQ(TextAt(1), c.stored);
    }
    EXPECT_EQ(TextAt(0), "first");
    // Rebuilds the rows from the settings, showing that the stored texts did not disturb the
    // titles or end the list early.
    w.FillList();
    EXPECT_EQ(w.Titles().size(), 2u);
}

TEST_F(AutoResponderWndTest, Grab) {
    SetResponder(0, "Lunch break", "Out for lunch, back at two.");
    SetResponder(1, "Gone home", "Gone for the day; I will answer tomorrow.");
    CAutoResponderWnd& w = OpenResponders();
    w.Select(0);
    QApplication::processEvents();
    const QImage image = w.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // TULGO_BIN_DIR must be a string literal, since it is joined to the file name at compile time.
    // The picture is for viewing; no pixels are compared here.
    EXPECT_TRUE(image.save(TULGO_BIN_DIR "/auto_responder_window.png"));
}

}  // namespace
