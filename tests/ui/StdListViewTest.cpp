// The list view as a window: header, selection, menus, commands, the editor, painting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "core/IdleRegistry.h"
#include "tests/ui/ListFixtures.h"
#include "ui/windows/StdListEdit.h"
#include "ui/windows/StdListView.h"

namespace {

using namespace listtest;

// Serves as both the column's id and the property its cells are sorted by, whereas the name column
// uses two different values.
constexpr uint32_t kSizeColumn = 0xA100;

// A view that shows every item, keeps the menus it would show and counts its row lookups.
class TestView : public CStdListView {
  public:
    bool FilterItem(IObject* item) override { return filter ? filter(item) : true; }
    std::function<bool(IObject*)> filter;
    struct Shown {
        std::vector<uint32_t> ids;
        QPoint at;
        bool alignRight;
        bool alignBottom;
    };
    std::vector<Shown> menus;
    // What TrackMenu answers in place of a user: 0 means the menu was dismissed, another value is
    // the id of the chosen entry.
    uint32_t choose = 0;
    int rowLookups = 0;

  protected:
    // Records the request and returns at once. No real menu opens, so the tests need no nested
    // event loop or key presses to get past it.
    uint32_t TrackMenu(const CMenuModel& menu, QPoint at, bool alignRight,
                       bool alignBottom) override {
        Shown s{{}, at, alignRight, alignBottom};
        for (size_t i = 0; i < menu.Count(); ++i) s.ids.push_back(menu.IdAt(i));
        menus.push_back(s);
        return choose;
    }
    // Counts the lookup and passes it on unchanged, so the view behaves as usual while a test
    // measures how many rows a paint asks for.
    ItemResult RowAt(int32_t index, IObject** row, uint32_t* level, uint32_t* lineBits) override {
        ++rowLookups;
        return CStdListView::RowAt(index, row, level, lineBits);
    }
};

// Holds a real window with the view inside it and a root that supplies the items. SetUp prepares
// the columns, but each test calls Open itself, so it can add items or set options before or after
// the view is connected to the root.
class StdListViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_window.setGeometry(40, 40, 420, 320);
        QFont font("DejaVu Sans");
        font.setPixelSize(12);
        m_view.setFont(font);
        m_view.AddColumn({kNameColumnId, PROP_NAME, false}, 150, CStdListView::kFormatLeft, "Name");
        // The true flag makes the column sort in descending order on its first click; the name
        // column starts ascending.
        m_view.AddColumn({kSizeColumn, kSizeColumn, true}, 80, CStdListView::kFormatRight, "Size");
        m_view.WatchProperty(PROP_NAME);
        m_view.WatchProperty(kSizeColumn);
    }
    void TearDown() override {
        // The view is shut down while the root it was created on is still open.
        m_view.OnDestroy();
        m_root->Close();
    }
    void Open() {
        ASSERT_TRUE(m_view.Create(m_root->Identity(), 77, &m_window));
        // The view ends at y 300 in a window 320 high. Tests use the strip below it for other
        // widgets that take the focus.
        m_view.setGeometry(0, 0, 400, 300);
        m_window.show();
        m_window.activateWindow();
        // Keyboard focus, and with it the focus frame and the editor's focus handling, depends on
        // the window being active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        QApplication::processEvents();
    }
    // Items a..e with sizes 3, 1, 4, 1, 5.
    void AddFive() {
        const uint32_t sizes[] = {3, 1, 4, 1, 5};
        for (int i = 0; i < 5; ++i) {
            auto item = Add<ActiveItem>(*m_root, std::string(1, static_cast<char>('a' + i)));
            item->SetValue(kSizeColumn, sizes[i]);
            m_items.push_back(item);
        }
    }
    // Reads the names through the row container in display order, so the result shows the current
    // sort. It stops at the first row that cannot be fetched, which leaves a shorter text for the
    // comparison to catch.
    std::string Labels() {
        std::string s;
        for (int i = 0; i < m_view.ItemCount(); ++i) {
            ItemPtr<IObject> row;
            uint32_t level = 0, bits = 0;
            int32_t index = i;
            if (m_view.Rows().GetRow(&index, row.Out(), &level, &bits) < 0) break;
            std::string name;
            QueryPtr<IItemProperties>(row.Get())->GetText(PROP_NAME, &name);
            s += (s.empty() ? "" : " ") + name;
        }
        return s;
    }
    // Gives the middle of a row in viewport coordinates, counted from the first visible row. With
    // a row height of 16 and the list at the top, row 3 gives y = 3 * 16 + 8 = 56. The default x
    // of 60 falls in the name column.
    QPoint RowPoint(int index, int x = 60) const {
        return QPoint(x, (index - m_view.TopIndex()) * m_view.RowHeight() + m_view.RowHeight() / 2);
    }
    void ClickRow(int index, Qt::KeyboardModifiers mods = {},
                  Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(m_view.viewport(), button, mods, RowPoint(index));
    }
    // The selected (s), focused (f) state of each row: "s.", "sf", "..".
    std::string States() {
        std::string s;
        for (int i = 0; i < m_view.ItemCount(); ++i) {
            const uint32_t state = m_view.ItemState(i);
            s += (state & kRowSelected) ? 's' : '.';
            s += (state & kRowFocused) ? 'f' : '.';
            s += ' ';
        }
        if (!s.empty()) s.pop_back();
        return s;
    }
    // Takes the logical column, so it still finds the right header after columns were moved. The
    // point lies 20 pixels into the section, clear of the divider where a press would start a
    // resize.
    void ClickHeader(int column) {
        QHeaderView* header = m_view.Header();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 20, header->height() / 2));
    }
    CStdListRow* TopRow(IObject* item) { return m_view.Rows().RowFor(item); }
    // Several rounds, so that a command or notice posted while an earlier one is handled is
    // delivered too.
    void Flush() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    // The declaration order matters: the view is placed inside the window but is a member, not a
    // heap object. Being declared later it is destroyed first and leaves the window's child list,
    // so the window does not try to delete it.
    QWidget m_window;
    TestView m_view;
    Root m_root;
    std::vector<ItemPtr<ActiveItem>> m_items;
};

TEST_F(StdListViewTest, HeaderClickLeadsTheSortAndASecondClickFlipsIt) {
    Open();
    AddFive();
    EXPECT_EQ(Labels(), "a b c d e");
    QHeaderView* header = m_view.Header();
    const QPoint sizeHeader(header->sectionViewportPosition(1) + 20, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
    // The column that leads the sort is read at index 1 of the keys, not at index 0.
    EXPECT_EQ(m_view.Columns().SortKeys()[1].id, kSizeColumn);
    // The sizes of a to e are 3, 1, 4, 1, 5, so descending gives 5, 4, 3, 1, 1. Items b and d tie
    // at 1 and stay in that order in both directions.
    EXPECT_EQ(Labels(), "e c a b d") << "descending by default; equal sizes keep their order";
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
    EXPECT_EQ(Labels(), "b d a c e");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
    EXPECT_EQ(m_view.Columns().SortKeys()[1].id, PROP_NAME);
    EXPECT_EQ(Labels(), "a b c d e");
}

TEST_F(StdListViewTest, WatchedChangesResortAtIdleAndTellTheParent) {
    Open();
    AddFive();
    m_view.commandAfterSort = 4444;
    QSignalSpy parent(&m_view, &CStdListView::ParentCommand);
    m_items[0]->SetText(PROP_NAME, "z");
    // The new text is visible at once, but the row keeps its place until the pending sort runs.
    EXPECT_EQ(Labels(), "z b c d e") << "nothing moves before the idle step";
    // The tick and the idle run together carry out the pending sort; the notice to the parent then
    // needs the event queue to run as well.
    m_view.OnTick();
    RunIdleClients();
    EXPECT_EQ(Labels(), "b c d e z");
    Flush();
    ASSERT_GE(parent.count(), 1);
    EXPECT_EQ(parent.last().at(0).toUInt(), 4444u);
    parent.clear();
    m_view.OnTick();
    RunIdleClients();  // nothing pending: no sort, no notice
    Flush();
    EXPECT_EQ(parent.count(), 0);
}

TEST_F(StdListViewTest, ClicksAndKeysSelectAsAListControlAndTheRowsKeepTheState) {
    Open();
    AddFive();
    m_view.notifyOnChange = true;
    QSignalSpy parent(&m_view, &CStdListView::ParentCommand);
    ClickRow(1);
    EXPECT_EQ(States(), ".. sf .. .. ..");
    ClickRow(3, Qt::ControlModifier);
    EXPECT_EQ(States(), ".. s. .. sf ..") << "the focus moves, the old row keeps its selection";
    // The Ctrl click on row 3 also moved the anchor there, so Shift selects 3 to 4 and drops row
    // 1.
    ClickRow(4, Qt::ShiftModifier);
    EXPECT_EQ(States(), ".. .. .. s. sf") << "a range from the anchor";
    QTest::keyClick(&m_view, Qt::Key_Up);
    EXPECT_EQ(States(), ".. .. .. sf ..");
    // The anchor is row 3 after the plain Up key, so the range runs from 3 back to 0 and the focus
    // ends on row 0.
    QTest::keyClick(&m_view, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(States(), "sf s. s. s. ..");
    // Ctrl moves the focus to the last row without touching the selection; Ctrl+Space then selects
    // the focused row.
    QTest::keyClick(&m_view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(States(), "s. s. s. s. .f");
    QTest::keyClick(&m_view, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(States(), "s. s. s. s. sf");
    QTest::mouseClick(m_view.viewport(), Qt::LeftButton, {}, QPoint(60, 290));
    EXPECT_EQ(States(), ".. .. .. .. .f") << "a click below the rows clears the selection";
    m_view.OnCommand(kCmdSelectAll);
    EXPECT_EQ(States(), "s. s. s. s. sf");
    Flush();
    EXPECT_GT(parent.count(), 5);
    // Each notice carries 77, the control id given to Create in Open.
    for (const QList<QVariant>& call : parent) EXPECT_EQ(call.at(0).toUInt(), 77u);

    // The state lives in the rows: a re-sort moves it with them.
    uint32_t ui = 0;
    // The upper 16 bits name the state bits to change and the lower 16 give their new values. This
    // clears the selection on all rows but leaves the focus bit alone, which is why e still has it
    // after the sort.
    m_view.Rows().SetValue(PROP_ROW_UI_ALL, kRowSelected << 16);
    TopRow(m_items[2]->Identity())->SetValue(PROP_ROW_UI, kRowSelected);
    ClickHeader(1);
    ASSERT_EQ(Labels(), "e c a b d");
    // Two characters per row and a space between them: the first five characters cover the first
    // two rows, e and c.
    EXPECT_EQ(States().substr(0, 5), ".f s.") << "e keeps its focus bit too";
    TopRow(m_items[2]->Identity())->GetValue(PROP_ROW_UI, &ui);
    EXPECT_EQ(ui & kRowSelected, kRowSelected);
}

// Records the focus frames the view asks its style for.
class FrameRecorder : public QProxyStyle {
  public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect) frames.push_back(option->rect);
        // Still passed on, so the frame is really drawn and the image comparison has something to
        // find.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    mutable std::vector<QRect> frames;
};

TEST_F(StdListViewTest, TheFocusedRowHasAFocusFrameThatCtrlArrowsMove) {
    FrameRecorder style;
    m_view.setStyle(&style);
    // The style is a local and the view does not own it, while the view outlives the test body.
    // Declared after the style, this guard runs before it is destroyed, also when an ASSERT
    // returns early.
    struct Unstyle {
        QWidget& view;
        ~Unstyle() { view.setStyle(nullptr); }
    } unstyle{m_view};
    Open();
    AddFive();
    const auto paintedFrames = [&] {
        style.frames.clear();
        // repaint() paints before it returns, so the frames recorded are those of this one paint.
        m_view.viewport()->repaint();
        return style.frames;
    };
    const auto grab = [&] {
        return m_view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    using Frames = std::vector<QRect>;

    EXPECT_EQ(paintedFrames(), Frames{}) << "no row has the focus yet";
    ClickRow(1);
    EXPECT_EQ(paintedFrames(), Frames{m_view.RowRect(1)});
    QTest::keyClick(&m_view, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(&m_view, Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(States(), ".. s. .. .f ..") << "the focus moves, the selection stays";
    EXPECT_EQ(paintedFrames(), Frames{m_view.RowRect(3)});
    QTest::keyClick(&m_view, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(paintedFrames(), Frames{m_view.RowRect(2)});

    // The frame is drawn into the row, and goes with the keyboard focus.
    const QImage framed = grab();
    QLineEdit elsewhere(&m_window);
    elsewhere.setGeometry(0, 305, 100, 12);
    elsewhere.show();
    elsewhere.setFocus();
    ASSERT_FALSE(m_view.hasFocus());
    EXPECT_EQ(paintedFrames(), Frames{});
    const QImage plain = grab();
    const QRect row = m_view.RowRect(2);
    int changed = 0;
    for (int y = row.top(); y <= row.bottom(); ++y) {
        for (int x = 0; x < m_view.viewport()->width(); ++x) {
            if (framed.pixel(x, y) != plain.pixel(x, y)) ++changed;
        }
    }
    EXPECT_GT(changed, 0) << "the framed row differs from the unframed one";
    // Row 1 is still selected and lies in this area, so its look must not depend on whether the
    // view has the focus.
    EXPECT_EQ(framed.copy(0, 0, framed.width(), row.top()),
              plain.copy(0, 0, plain.width(), row.top()))
        << "rows above are untouched";
}

TEST_F(StdListViewTest, SelectAllLeavesRowsInsideCollapsedNodes) {
    auto node = itemtest::Make<ActiveFolder>("node");
    node->SetText(PROP_NAME, "node");
    auto inside = Add<ActiveItem>(*node, "inside");
    itemtest::AddAttached(*m_root, *node);
    Open();
    Add<ActiveItem>(*m_root, "after");
    m_view.OnCommand(kCmdSelectAll);
    // Two rows are shown, the collapsed node and the item after it.
    EXPECT_EQ(States(), "s. s.");
    uint32_t ui = 0;
    // The hidden item has a row inside its node's container even though the list does not show it,
    // so its selection bit can be read there.
    static_cast<CStdListRowContainer*>(TopRow(node->Identity()))
        ->RowFor(inside->Identity())
        ->GetValue(PROP_ROW_UI, &ui);
    EXPECT_EQ(ui & kRowSelected, 0u);
}

TEST_F(StdListViewTest, ContextMenusOnRowsAndBelowThem) {
    Open();
    AddFive();
    m_items[2]->menuEntry = 5002;
    // The recorded menu answers with the entry that the item adds, as if the user had picked it.
    m_view.choose = 5002;
    QTest::mouseClick(m_view.viewport(), Qt::RightButton, {}, RowPoint(2));
    EXPECT_EQ(States(), ".. .. sf .. ..") << "the row is selected before the menu opens";
    Flush();
    ASSERT_EQ(m_view.menus.size(), 1u);
    EXPECT_EQ(m_view.menus[0].ids, (std::vector<uint32_t>{5002}));
    EXPECT_EQ(m_view.menus[0].at, m_view.viewport()->mapToGlobal(RowPoint(2)));
    ASSERT_FALSE(m_items[2]->commands.empty());
    EXPECT_EQ(m_items[2]->commands.back().first, 5002u)
        << "the chosen entry comes back as a command";
    EXPECT_TRUE(m_items[2]->commands.back().second & kRowSelected);

    // Below the last row: the view's own menu with parameter 0, nothing selected.
    m_view.menus.clear();
    m_view.choose = 0;
    // The click clears the selection but row 2 keeps the focus, hence \".f\" below.
    QTest::mouseClick(m_view.viewport(), Qt::RightButton, {}, QPoint(60, 280));
    Flush();
    ASSERT_EQ(m_view.menus.size(), 1u);
    EXPECT_TRUE(m_view.menus[0].ids.empty());
    EXPECT_EQ(States(), ".. .. .f .. ..");

    // A placed menu opens at the rectangle's edges.
    m_view.menus.clear();
    // The low half, 7, reaches the item as the context parameter. Bit 16 aligns the menu to the
    // right edge, x = 10 + 100 = 110; with bit 17 clear its bottom sits on the rectangle's top
    // edge, y = 20.
    m_view.ShowPlacedMenu(0x10000 | 7, QRect(10, 20, 100, 30));
    Flush();
    ASSERT_EQ(m_view.menus.size(), 1u);
    EXPECT_EQ(m_view.menus[0].at, m_view.viewport()->mapToGlobal(QPoint(110, 20)));
    EXPECT_TRUE(m_view.menus[0].alignRight);
    EXPECT_TRUE(m_view.menus[0].alignBottom) << "bit 17 clear: above the rectangle";
    EXPECT_EQ(m_items[0]->contexts.back(), 7u);
}

TEST_F(StdListViewTest, DoubleClickRunsTheMenusDefaultCommand) {
    Open();
    AddFive();
    m_items[1]->menuEntry = 5010;
    m_items[1]->menuDefault = true;
    QTest::mouseDClick(m_view.viewport(), Qt::LeftButton, {}, RowPoint(1));
    Flush();
    // The menu's default command runs for a row that is already selected. Without that, the double
    // click belongs to the cells and sends no command.
    EXPECT_TRUE(m_items[1]->commands.empty()) << "a row neither focused nor selected: the cells";
    // The first press of a double click selects the row.
    ClickRow(1);
    QTest::mouseDClick(m_view.viewport(), Qt::LeftButton, {}, RowPoint(1));
    Flush();
    ASSERT_FALSE(m_items[1]->commands.empty());
    EXPECT_EQ(m_items[1]->commands.back().first, 5010u);
}

TEST_F(StdListViewTest, CommandsPostedByRowsAndKeys) {
    Open();
    AddFive();
    // Ids outside the range are refused at the call and nothing is queued: 4999 is too low and
    // 10000 too high, while 9999 is still accepted.
    EXPECT_EQ(m_view.PostCommand(10000), E_FAIL);
    EXPECT_EQ(m_view.PostCommand(4999), E_FAIL);
    EXPECT_EQ(m_view.PostCommand(9999), S_OK);
    Flush();
    // No row has been clicked yet, and the command still arrives at the first item.
    EXPECT_EQ(m_items[0]->commands.back().first, 9999u);

    // Keys are bound by Windows virtual-key codes, while the test presses Qt keys, so the view's
    // translation between the two is exercised as well.
    m_view.BindKey(0x71, {5100, CStdListView::kPostDirectly});  // F2
    ClickRow(0);
    QTest::keyClick(&m_view, Qt::Key_F2);
    Flush();
    EXPECT_EQ(m_items[0]->commands.back().first, 5100u);

    // Bound through the menu: only when a row offers the entry.
    m_view.BindKey(0x2E, {5200, 0});  // Delete
    QTest::keyClick(&m_view, Qt::Key_Delete);
    Flush();
    // The last command is still the 5100 from F2: the item's menu has no entry 5200 yet, so Delete
    // sends nothing.
    EXPECT_NE(m_items[0]->commands.back().first, 5200u);
    m_items[0]->menuEntry = 5200;
    QTest::keyClick(&m_view, Qt::Key_Delete);
    Flush();
    EXPECT_EQ(m_items[0]->commands.back().first, 5200u);
}

TEST_F(StdListViewTest, EmptyingAListTellsTheParentOnce) {
    Open();
    m_view.commandAfterSort = 4444;
    m_view.notifyOnEmpty = true;
    QSignalSpy parent(&m_view, &CStdListView::ParentCommand);
    m_view.OnRowCountChanged(0, 0);
    Flush();
    EXPECT_EQ(parent.count(), 0) << "a list that never had rows";
    auto item = Add<ActiveItem>(*m_root, "a");
    // Detaching the only item empties the list.
    item->SetValue(PROP_ATTACHED, 0);
    Flush();
    // The count covers adding and removing together: adding sends nothing, emptying sends the
    // control id first and the after-sort command second.
    ASSERT_EQ(parent.count(), 2);
    EXPECT_EQ(parent[0].at(0).toUInt(), 77u);
    EXPECT_EQ(parent[1].at(0).toUInt(), 4444u);
}

TEST_F(StdListViewTest, TheEditorSitsOverItsCellAndCommitsOnEnterOrRealFocusLoss) {
    Open();
    AddFive();
    IObject* b = m_items[1]->Identity();
    constexpr uint32_t kEditText = 0xA300;
    constexpr uint32_t kCommitText = 0xA301;
    m_items[1]->SetText(kEditText, "bee");
    // The text is read from one property and written to another, so the test can tell a commit
    // from the initial text.
    m_view.BeginEdit(b, kNameColumnId, kEditText, kCommitText);
    CStdListEdit* editor = m_view.Editor();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), "bee");
    const int h = m_view.RowHeight();
    const int cellLeft = m_view.Header()->sectionViewportPosition(0) + 2;
    // The name cell leaves room for the expander. For a row 16 high that is 4 * ((16 - 9) / 2) + 9
    // = 4 * 3 + 9 = 21 pixels from the cell's left edge.
    EXPECT_EQ(editor->geometry().left(), cellLeft + 4 * ((h - 9) / 2) + 9) << "past the expander";
    EXPECT_EQ(editor->geometry().top(), h);
    EXPECT_EQ(editor->geometry().height(), h);

    // The result is \"hive\", not \"beehive\": the initial text starts out selected, so typing
    // replaces it.
    QTest::keyClicks(editor, "hive");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    std::string text;
    m_items[1]->GetText(kCommitText, &text);
    EXPECT_EQ(text, "hive");

    m_view.BeginEdit(b, kNameColumnId, kEditText, kCommitText);
    QTest::keyClicks(editor, "gone");
    QTest::keyClick(editor, Qt::Key_Escape);
    m_items[1]->GetText(kCommitText, &text);
    EXPECT_EQ(text, "hive") << "Escape writes nothing";

    // A context menu takes the focus only for a while; a click in the list takes it for good.
    m_view.BeginEdit(b, kSizeColumn, kEditText, kCommitText);
    editor->selectAll();
    QTest::keyClicks(editor, "wasp");
    // Sent straight to the editor to imitate a menu taking the focus; the edit has to stay open.
    // The click on row 3 that follows is a real loss of focus and commits.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(editor, &popup);
    EXPECT_TRUE(m_view.Editor()->IsEditing());
    ClickRow(3);
    EXPECT_FALSE(m_view.Editor()->IsEditing());
    m_items[1]->GetText(kCommitText, &text);
    EXPECT_EQ(text, "wasp");
}

TEST_F(StdListViewTest, TheEditorCancelsWhenItsRowIsNoLongerPainted) {
    for (int i = 0; i < 60; ++i) Add<ActiveItem>(*m_root, "item" + std::to_string(i));
    Open();
    ItemPtr<IObject> row;
    uint32_t level = 0, bits = 0;
    int32_t index = 0;
    ASSERT_GE(m_view.Rows().GetRow(&index, row.Out(), &level, &bits), 0);
    ItemPtr<IObject> item;
    // The items were added without being kept, so the one to edit is fetched back through its row.
    QueryPtr<IRowObject>(row.Get())->GetObject(item.Out());
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item.Get());
    props->SetText(0xA300, "edit me");
    props->SetText(kSizeColumn,
                   "\x02"
                   "right");
    m_view.BeginEdit(item.Get(), kSizeColumn, 0xA300, 0xA301);
    EXPECT_TRUE(m_view.Editor()->alignment() & Qt::AlignRight) << "the column text asks for it";
    m_view.Editor()->CheckPlacement();
    EXPECT_TRUE(m_view.Editor()->IsEditing()) << "the row is still painted";
    m_view.verticalScrollBar()->setValue(30);
    // The order matters: the paint finds that the edited row is no longer among those drawn, and
    // the idle step then cancels the edit.
    m_view.viewport()->repaint();
    RunIdleClients();
    EXPECT_FALSE(m_view.Editor()->IsEditing());
    std::string text;
    // A negative result means that the commit property was never written. The check works because
    // this item has had no commit so far.
    EXPECT_LT(props->GetText(0xA301, &text), 0) << "nothing written";

    // A new edit drops the text of the one before.
    m_view.verticalScrollBar()->setValue(0);
    m_view.BeginEdit(item.Get(), kNameColumnId, 0xA300, 0xA301);
    m_view.Editor()->setText("first");
    // Starting on another cell while an edit is open discards \"first\" instead of committing it.
    m_view.BeginEdit(item.Get(), kSizeColumn, 0xA300, 0xA301);
    EXPECT_LT(props->GetText(0xA301, &text), 0);
    m_view.EndEdit(item.Get());
    EXPECT_FALSE(m_view.Editor()->IsEditing());
}

TEST_F(StdListViewTest, HidingTheViewWritesTheEditAndAHiddenViewCancelsNone) {
    Open();
    AddFive();
    IObject* b = m_items[1]->Identity();
    constexpr uint32_t kEditText = 0xA300;
    constexpr uint32_t kCommitText = 0xA301;
    m_items[1]->SetText(kEditText, "bee");
    CStdListEdit* editor = m_view.Editor();
    std::string text;
    // The buffer is cleared first, so text from an earlier call cannot pass for a fresh commit.
    const auto committed = [&] {
        text.clear();
        m_items[1]->GetText(kCommitText, &text);
        return text;
    };

    // An edit begun while the view is hidden waits for it to be painted again.
    m_view.viewport()->repaint();
    ASSERT_TRUE(editor->NotPlaced());
    m_view.hide();
    m_view.BeginEdit(b, kSizeColumn, kEditText, kCommitText);
    editor->setText("gnat");
    // Neither the placement check nor the idle step may cancel here, since the editor is unplaced
    // merely because its view is hidden.
    editor->CheckPlacement();
    RunIdleClients();
    EXPECT_TRUE(editor->IsEditing()) << "a view that paints nothing places nothing";
    m_view.show();
    Flush();
    // Painting the row gives the editor its position; only after that does the second placement
    // check have something to confirm.
    m_view.viewport()->repaint();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->geometry().left(), m_view.Header()->sectionViewportPosition(1) + 2);
    EXPECT_EQ(editor->geometry().top(), m_view.RowHeight());
    editor->CheckPlacement();
    ASSERT_TRUE(editor->IsEditing());
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(committed(), "gnat");

    // A panel switched away with the edit open: the text is written, however the focus goes.
    m_view.BeginEdit(b, kNameColumnId, kEditText, kCommitText);
    ASSERT_TRUE(editor->hasFocus());
    QTest::keyClicks(editor, "moth");
    m_view.hide();
    EXPECT_FALSE(editor->IsEditing());
    EXPECT_EQ(committed(), "moth");
    m_view.show();
    Flush();
    EXPECT_FALSE(editor->isVisible());

    // The focus went to a menu, so hiding takes none from the editor.
    QLineEdit menu(&m_window);
    menu.setGeometry(0, 305, 100, 12);
    menu.show();
    m_view.BeginEdit(b, kNameColumnId, kEditText, kCommitText);
    QTest::keyClicks(editor, "wasp");
    menu.setFocus(Qt::PopupFocusReason);
    ASSERT_TRUE(editor->IsEditing());
    m_view.hide();
    // These two steps would cancel an edit that was still open and unplaced; the text survives
    // because hiding the view has written it already.
    editor->CheckPlacement();
    RunIdleClients();
    EXPECT_FALSE(editor->IsEditing());
    EXPECT_EQ(committed(), "wasp") << "not cancelled";
    m_view.show();
    Flush();
}

TEST_F(StdListViewTest, TreeRowsAreIndentedWithTheLinesOfTheirAncestors) {
    auto node = itemtest::Make<ActiveFolder>("node");
    node->SetText(PROP_NAME, "node");
    // Set before the node is attached, so the view opens with the child row showing.
    node->Put(PROP_SHOWN_EXPANDED, 1);
    auto child = Add<ActiveItem>(*node, "child");
    // The cell draws the text stored under the column's id, whereas Labels reads PROP_NAME.
    child->SetText(kNameColumnId, "child");
    itemtest::AddAttached(*m_root, *node);
    Add<ActiveItem>(*m_root, "after");
    Open();
    ASSERT_EQ(Labels(), "node child after");
    RecordingCanvas canvas;
    m_view.DrawItem(canvas, 1);
    const int h = m_view.RowHeight();
    // Indent of one tree level. With a row height of 16, h / 5 is 3, so the step is 2 * (3 + 8) =
    // 22, the parent's line is at left + 10 and the child's text at left + 22 + 6 + 16 = left +
    // 44.
    const int step = 2 * (h / 5 + 8);
    const int left = m_view.Header()->sectionViewportPosition(0) + 2;
    const int lineX = left + 7 + h / 5;
    int lines = 0;
    for (const auto& p : canvas.pixels) lines += p.x == lineX && p.colour == 0x808080;
    // The line is dotted, with a pixel on alternate rows: 8 of them for a row 16 high.
    EXPECT_EQ(lines, h / 2) << "the parent's line: every odd row of the row";
    bool text = false;
    for (const auto& t : canvas.texts) {
        if (t.text == "child") {
            text = true;
            EXPECT_EQ(t.rect.left, left + step + 2 * (h / 5) + 16);
        }
    }
    EXPECT_TRUE(text);
}

TEST_F(StdListViewTest, APaintAsksOnlyForTheVisibleRows) {
    for (int i = 0; i < 2000; ++i) Add<ActiveItem>(*m_root, "r" + std::to_string(i));
    Open();
    // Rounds up so that a partly visible last row counts: 280 pixels at 16 per row give (280 + 15)
    // / 16 = 18.
    const int visible = (m_view.viewport()->height() + m_view.RowHeight() - 1) / m_view.RowHeight();
    for (int top : {0, 1000, 1990}) {
        // The scroll bar limits the value to its maximum, so 1990 ends up at the last full page.
        m_view.verticalScrollBar()->setValue(top);
        // Reset after scrolling, so lookups made by the scroll itself are not charged to the
        // paint.
        m_view.rowLookups = 0;
        m_view.viewport()->repaint();
        EXPECT_LE(m_view.rowLookups, visible + 1) << top;
        EXPECT_GT(m_view.rowLookups, 0);
    }
}

TEST_F(StdListViewTest, LayoutTextRestoresKeysWidthsAndColumnOrder) {
    Open();
    m_view.Header()->resizeSection(0, 123);
    // Moves Size in front of Name on screen. Logical numbers do not change, so ClickHeader(1)
    // still clicks Size.
    m_view.Header()->moveSection(1, 0);
    ClickHeader(1);
    const std::string text = m_view.SaveLayout();

    // Never connected to a root: restoring a layout needs just the columns, added with the same
    // ids as in the saved view.
    TestView other;
    other.AddColumn({kNameColumnId, PROP_NAME, false}, 150, CStdListView::kFormatLeft, "Name");
    other.AddColumn({kSizeColumn, kSizeColumn, true}, 80, CStdListView::kFormatRight, "Size");
    other.LoadLayout(text);
    EXPECT_EQ(other.Header()->sectionSize(0), 123);
    EXPECT_EQ(other.Header()->logicalIndex(0), 1);
    EXPECT_EQ(other.Columns().SortKeys()[1].id, kSizeColumn);
    // Saving again must give the same text, which also covers parts of the layout not checked one
    // by one above.
    EXPECT_EQ(other.SaveLayout(), text);
    other.LoadLayout("0000");
    EXPECT_EQ(other.SaveLayout(), text) << "a short text changes nothing";
}

TEST_F(StdListViewTest, MoreThanTwentyColumnsShowButOnlyTwentyPaint) {
    for (int i = 0; i < 21; ++i) {
        // With the two columns from SetUp this makes 23.
        m_view.AddColumn({0xB000u + i, 0xB000u + i, false}, 20, 0, "c" + std::to_string(i));
    }
    Open();
    EXPECT_EQ(m_view.Header()->count(), 23);
    ColumnSpan spans[kMaxColumns];
    m_view.ColumnSpans(spans, 0);
    // Index 19 is the twentieth span: it holds a real column and not the end marker, so all twenty
    // places are used.
    EXPECT_NE(spans[19].left, kColumnSpanEnd);
    EXPECT_EQ(m_view.Columns().ColumnCount(), 23);
}

TEST_F(StdListViewTest, MarkedRowsAreCollectedAndMirroredIntoTheSelection) {
    Open();
    AddFive();
    EXPECT_FALSE(m_view.AnyItemMarked());
    TopRow(m_items[1]->Identity())->SetValue(PROP_MARK, 1);
    TopRow(m_items[3]->Identity())->SetValue(PROP_MARK, 1);
    EXPECT_TRUE(m_view.AnyItemMarked());
    // Taken before collecting, so the later counts show just the references that the returned
    // vector adds and releases.
    const int32_t held = m_items[1]->RefCount();
    std::vector<ItemPtr<IObject>> marked = m_view.CollectMarkedItems(PROP_MARK);
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[0].Get(), m_items[1]->Identity());
    EXPECT_EQ(marked[1].Get(), m_items[3]->Identity());
    // Each is a reference of its own: it outlives the row that showed it.
    EXPECT_EQ(m_items[1]->RefCount(), held + 1);
    marked.clear();
    EXPECT_EQ(m_items[1]->RefCount(), held);
    EXPECT_EQ(m_view.CollectMarkedItems(PROP_MARK, 1).size(), 1u) << "no more than asked for";
    // Selects an unmarked row first, to show that the sync replaces the selection: row 0 loses its
    // bits, and the marked rows 1 and 3 gain theirs.
    ClickRow(0);
    m_view.SyncMarkImages();
    EXPECT_EQ(States(), ".. s. .. s. ..");
}

TEST_F(StdListViewTest, FollowEndAndClickNotices) {
    m_view.followEnd = true;
    m_view.notifyOnClick = true;
    Open();
    QSignalSpy parent(&m_view, &CStdListView::ParentCommand);
    for (int i = 0; i < 80; ++i) Add<ActiveItem>(*m_root, "r" + std::to_string(i));
    // The first visible row plus a page of rows reaches exactly the 80 items, so the list has
    // scrolled along as they were added.
    EXPECT_EQ(m_view.TopIndex() + m_view.RowsPerPage(), 80) << "the last row is in view";
    ClickRow(m_view.TopIndex());
    ASSERT_EQ(parent.count(), 1) << "sent at once, not posted";
    EXPECT_EQ(parent[0].at(0).toUInt(), 77u);
    // A command also counts as a click notice, again without running the event queue.
    m_view.OnCommand(5300);
    EXPECT_EQ(parent.count(), 2);
}

TEST_F(StdListViewTest, TheNameCellEditorStartsPastTheExpanderAndDividersDoNotAutosize) {
    // Height 16 gives 4 * ((16 - 9) / 2) + 9 = 21.
    EXPECT_EQ(CStdListEdit::NameCellEditRect(Rect{40, 0, 200, 16}).left, 40 + 21);
    // 40 + 21 = 61 would pass the right edge, so the left side is held at 50.
    EXPECT_EQ(CStdListEdit::NameCellEditRect(Rect{40, 0, 50, 16}).left, 50)
        << "not past the right edge";
    // A height of 4 is raised to 11, which gives 4 * ((11 - 9) / 2) + 9 = 13.
    EXPECT_EQ(CStdListEdit::NameCellEditRect(Rect{40, 0, 200, 4}).left, 40 + 13)
        << "counted as 11 high";
    Open();
    QHeaderView* header = m_view.Header();
    // The last pixel of the first section, where a double click lands on the divider; the width
    // must stay at the 150 set in SetUp.
    const int divider = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {},
                       QPoint(divider, header->height() / 2));
    EXPECT_EQ(header->sectionSize(0), 150);
}

}  // namespace
