/*
 * Drives a real chat view widget with appended text and simulated mouse, key and wheel input, then
 * checks the wrapped lines, the scroll position, the drawn pixels, the clipboard and the messages
 * sent to the owner. The fixture shows a view of fixed size and font inside a parent and records
 * what its ParentMessage signal carries, so a test acts on the view and then reads the record.
 * CharPoint ties the two sides together by turning a byte position in the buffer into the pixel to
 * click. Event processing is run after a show or resize, because Qt delivers part of that work
 * later. The final test builds its own views, since it needs one that is never shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <optional>
#include <string>
#include <vector>

#include "ui/windows/ChatView.h"
#include "ui/windows/ColorRef.h"

namespace {

// One ParentMessage as received. The point is empty when the view gave no position, as for
// Ctrl+Insert and double clicks, and set for a right press.
struct Message {
    std::string text;
    std::optional<QPoint> point;
};

class ChatViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_parent.setGeometry(50, 50, 420, 220);
        QFont font("DejaVu Sans Mono");
        font.setPixelSize(12);
        // Without antialiasing, glyph pixels have exactly the text colour, which the pixel tests
        // compare with ==. Smoothed edges would blend it with the background.
        font.setStyleStrategy(QFont::NoAntialias);
        m_view.setFont(font);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a view
        // that was not created.
        ASSERT_TRUE(m_view.Create(&m_parent, QRect(0, 0, 400, 200), 1200));
        m_parent.show();
        QApplication::processEvents();
        QObject::connect(&m_view, &CChatView::ParentMessage,
                         [this](const QByteArray& text, std::optional<QPoint> point) {
                             m_messages.push_back({text.toStdString(), point});
                         });
    }

    // A point on the character at byte index `index` of display line `line` (line in view).
    QPoint CharPoint(size_t line, size_t index) {
        // Finds the segment that covers the wanted byte, turns the byte into a character index and
        // asks the buffer for that character's x.
        const ui::ChatBuffer& b = m_view.Buffer();
        const ui::ChatBuffer::Line& l = b.LineAt(line);
        const uint64_t target = l.start + index;
        for (const ui::ChatBuffer::Segment& seg : b.Segments(line)) {
            if (target < seg.start || target >= seg.end) continue;
            const uint64_t charIndex =
                seg.firstChar + (target - seg.start);  // ASCII in these tests
            // CharX counts from the start of the text, so the margin is added. The extra pixel
            // moves the point off the character's left edge and inside it.
            const float x = CChatView::kTextMargin + b.CharX(l, charIndex) + 1;
            // Rows count from the top line in view, and half a line height lands in the middle of
            // the row. A line above the top would give a point outside the viewport.
            const int y = static_cast<int>(line - m_view.TopLine()) * m_view.LineHeight() +
                          m_view.LineHeight() / 2;
            return QPoint(static_cast<int>(x), y);
        }
        // ADD_FAILURE does not stop the test: the caller goes on with the point (0, 0), so later
        // failures may only follow from this one.
        ADD_FAILURE() << "no character " << index << " on line " << line;
        return {};
    }

    // RGB32 has no transparency, so a pixel read back compares equal to an opaque QColor.
    QImage Grab() {
        return m_view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    void AppendLines(int from, int to) {
        for (int i = from; i < to; ++i) m_view.AppendText("line " + std::to_string(i) + "\r\n");
    }
    // Returns a copy of the top line's bytes, which can still be compared after later appends have
    // dropped lines from the buffer.
    std::string TopText() {
        const ui::ChatBuffer::Line& l = m_view.Buffer().LineAt(m_view.TopLine());
        return std::string(m_view.Buffer().Bytes(l.start, l.start + l.length));
    }

    // Members are destroyed in reverse order, so the view goes before m_parent. A Qt parent
    // deletes the children it still has, which must not happen to a plain member.
    QWidget m_parent;
    CChatView m_view;
    std::vector<Message> m_messages;
};

TEST_F(ChatViewTest, DefaultColourTable) {
    const CChatView::ColorTable& t = CChatView::DefaultColors();
    struct Case {
        char code;
        uint32_t value;
    };
    const Case cases[] = {{'0', 0xFFFFFF}, {'1', 0x000000}, {'2', 0xFF0000}, {'8', 0x00FFFF},
                          {':', 0x0000FF}, {'>', 0xC0C0C0}, {'@', 0x800000}, {'K', 0x800040},
                          {'L', 0x7F7F7F}, {'/', 0x7F7F7F}};
    // The table is indexed by the code's byte value. The cast keeps the index from going negative
    // where char is signed.
    for (const Case& c : cases) EXPECT_EQ(t[static_cast<uint8_t>(c.code)], c.value) << c.code;
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 0x7F7F7Fu);
    EXPECT_EQ(t[255], 0x7F7F7Fu);
    EXPECT_EQ(ui::ToQColor(t['2']), QColor(0, 0, 255)) << "\"2\" is pure blue";
}

TEST_F(ChatViewTest, ColourCodesSelectTheirTableEntries) {
    m_view.Colors()[1] = 0x00FF00;  // an owner's own colour for code 1
    m_view.SetBackgroundColor(0x202020);
    // The literals are split because a hex escape takes in every hex digit after it: "\x032" would
    // be read as one escape and not as the byte 3 followed by "2".
    m_view.AppendText(
        "\x03"
        "2MMMM\x03"
        ":MMMM\x03\x01MMMM");
    // The text opens with a colour code, so three coloured runs give four segments and the checks
    // below use 1 to 3.
    const std::vector<ui::ChatBuffer::Segment> segs = m_view.Buffer().Segments(0);
    ASSERT_EQ(segs.size(), 4u);

    // Text in each segment is drawn in its entry's colour over the background.
    QImage image = Grab();
    // Looks for one pixel of exactly this colour in the segment's box on the first row. It holds
    // image by reference, so after the second Grab it searches the new picture.
    const auto colourIn = [&](const ui::ChatBuffer::Segment& seg, const QColor& colour) {
        const int left = CChatView::kTextMargin + static_cast<int>(seg.x);
        for (int y = 0; y < m_view.LineHeight(); ++y) {
            for (int x = left; x < left + static_cast<int>(seg.width); ++x) {
                if (image.pixelColor(x, y) == colour) return true;
            }
        }
        return false;
    };
    const QColor blue(0, 0, 255), red(255, 0, 0), green(0, 255, 0);
    EXPECT_TRUE(colourIn(segs[1], blue));
    EXPECT_FALSE(colourIn(segs[1], red));
    EXPECT_TRUE(colourIn(segs[2], red));
    EXPECT_TRUE(colourIn(segs[3], green));
    EXPECT_EQ(image.pixelColor(399 - 20, 150), ui::ToQColor(0x202020)) << "the rest is background";

    // Selected text is inverted: filled with its colour, written in the background colour.
    m_view.setFocus();
    QTest::keyClick(&m_view, Qt::Key_A, Qt::ControlModifier);
    image = Grab();
    // Reads the top pixel row halfway along the segment, between the second and third of four
    // letters, where the fill shows and not a glyph.
    const auto middleTop = [&](const ui::ChatBuffer::Segment& seg) {
        return image.pixelColor(CChatView::kTextMargin + static_cast<int>(seg.x + seg.width / 2),
                                0);
    };
    EXPECT_TRUE(colourIn(segs[1], ui::ToQColor(0x202020)));
    EXPECT_EQ(middleTop(segs[1]), blue);
    EXPECT_EQ(middleTop(segs[2]), red);
    EXPECT_EQ(middleTop(segs[3]), green);
}

TEST_F(ChatViewTest, NewLinesFollowTheEndUnlessTheUserScrolledUp) {
    m_view.SetBackscroll(300);
    AppendLines(0, 300);
    const size_t page = m_view.PageLines();
    ASSERT_GT(page, 3u);
    EXPECT_EQ(m_view.TopLine(), 300 - page);

    // Ten new lines push out the ten oldest. The count and the top index stay the same although
    // the text in view has moved on by ten lines.
    AppendLines(300, 310);
    EXPECT_EQ(m_view.Buffer().LineCount(), 300u) << "the backscroll holds";
    EXPECT_EQ(m_view.TopLine(), 300 - page) << "at the end, new lines scroll into view";

    // Two lines up still follows the end; three lines up stays on the same text.
    m_view.verticalScrollBar()->setValue(static_cast<int>(300 - page - 2));
    AppendLines(310, 311);
    EXPECT_EQ(m_view.TopLine(), 300 - page);

    m_view.verticalScrollBar()->setValue(static_cast<int>(300 - page - 3));
    const std::string shown = TopText();
    // Five lines are dropped at the front, so the index of each remaining line falls by five. The
    // top index has to fall with them to keep the same text in view.
    AppendLines(311, 316);
    EXPECT_EQ(TopText(), shown);
    EXPECT_EQ(m_view.TopLine(), 300 - page - 3 - 5);

    m_view.ScrollToEnd();
    EXPECT_EQ(m_view.TopLine(), 300 - page);
}

TEST_F(ChatViewTest, CopyAndCtrlInsertGiveTheTextWithoutColourCodes) {
    m_view.AppendText(
        "<\x03"
        "5alice\x03"
        "1> hello \x03"
        "2there\r\n");
    m_view.AppendText("second line");
    m_view.setFocus();
    QTest::keyClick(&m_view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&m_view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "<alice> hello there\r\nsecond line");

    // Exactly one message also shows that Ctrl+A and Ctrl+C sent nothing to the owner.
    QTest::keyClick(&m_view, Qt::Key_Insert, Qt::ControlModifier);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, "<alice> hello there\r\nsecond line");
    EXPECT_FALSE(m_messages[0].point);
}

TEST_F(ChatViewTest, DoubleClickedUserNamesGoToTheOwner) {
    m_view.AppendText("<alice> hi bob_12345 and plain\r\n");
    struct Case {
        size_t index;
        std::optional<std::string> sent;
        std::string selected;
    };
    // Counting from 0 in the text above, 12 is the "o" of bob, 17 is the "3" of 12345 and 27 is
    // the "a" of plain.
    const Case cases[] = {
        {2, "alice", "alice"},
        {12, "bob", "bob"},              // the name part of a user id
        {17, "bob_12345", "bob_12345"},  // its digits
        {27, std::nullopt, "plain"},     // not a user name: selected, not sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        m_messages.clear();
        QTest::mouseDClick(m_view.viewport(), Qt::LeftButton, {}, CharPoint(0, c.index));
        if (c.sent) {
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0].text, *c.sent);
            EXPECT_FALSE(m_messages[0].point);
        } else {
            EXPECT_TRUE(m_messages.empty());
        }
        EXPECT_EQ(m_view.Buffer().SelectedText(), c.selected);
    }

    // Right of the text is a miss: nothing changes.
    m_messages.clear();
    // x = 390 lies beyond the end of this short line, so the selection from the last case must
    // survive.
    QTest::mouseDClick(m_view.viewport(), Qt::LeftButton, {}, QPoint(390, m_view.LineHeight() / 2));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_view.Buffer().SelectedText(), "plain");
}

TEST_F(ChatViewTest, RightPressOnAUserNameSendsItWithTheClickPosition) {
    m_view.AppendText(
        "<\x03"
        "5carol\x03"
        "1> says hi to dave_54321\r\n");
    const QPoint onName = CharPoint(0, 5);
    // The message is checked before the release, so it has to come from the press itself.
    QTest::mousePress(m_view.viewport(), Qt::RightButton, {}, onName);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, "carol");
    ASSERT_TRUE(m_messages[0].point);
    // The owner gets screen coordinates and not viewport ones.
    EXPECT_EQ(*m_messages[0].point, m_view.viewport()->mapToGlobal(onName));
    EXPECT_EQ(m_view.Buffer().SelectedText(), "carol");
    QTest::mouseRelease(m_view.viewport(), Qt::RightButton, {}, onName);

    // This is where the two buttons differ: a double click on the name part of bob_12345 gave only
    // "bob".
    QTest::mousePress(m_view.viewport(), Qt::RightButton, {}, CharPoint(0, 26));
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages[1].text, "dave_54321") << "a right press keeps the digits";
    QTest::mouseRelease(m_view.viewport(), Qt::RightButton, {}, CharPoint(0, 26));

    // Not a user name: neither selected nor sent.
    QTest::mousePress(m_view.viewport(), Qt::RightButton, {}, CharPoint(0, 16));
    EXPECT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_view.Buffer().SelectedText(), "dave_54321");
}

TEST_F(ChatViewTest, DraggingSelects) {
    m_view.AppendText("select some of this text");
    QTest::mousePress(m_view.viewport(), Qt::LeftButton, {}, CharPoint(0, 7));
    EXPECT_TRUE(m_view.Selecting());
    QTest::mouseMove(m_view.viewport(), CharPoint(0, 11));
    // The end is exclusive: from byte 7 to the space at byte 11 gives "some", without the space.
    QTest::mouseRelease(m_view.viewport(), Qt::LeftButton, {}, CharPoint(0, 11));
    EXPECT_FALSE(m_view.Selecting());
    EXPECT_EQ(m_view.Buffer().SelectedText(), "some");

    // Shift extends from the anchor.
    QTest::mousePress(m_view.viewport(), Qt::LeftButton, Qt::ShiftModifier, CharPoint(0, 14));
    QTest::mouseRelease(m_view.viewport(), Qt::LeftButton, Qt::ShiftModifier, CharPoint(0, 14));
    EXPECT_EQ(m_view.Buffer().SelectedText(), "some of");
}

TEST_F(ChatViewTest, WheelScrollsThreeLinesANotch) {
    AppendLines(0, 100);
    const size_t end = m_view.TopLine();
    // Qt reports 120 units for one wheel notch, positive when turned away from the user, which
    // scrolls up.
    QWheelEvent up(QPointF(10, 10), m_view.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                   QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_view.viewport(), &up);
    EXPECT_EQ(m_view.TopLine(), end - 3);
    // Half a notch moves nothing yet, but it must be remembered: -60 twice makes -120, one whole
    // notch and three lines down.
    QWheelEvent half(QPointF(10, 10), m_view.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                     QPoint(0, -60), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_view.viewport(), &half);
    EXPECT_EQ(m_view.TopLine(), end - 3);
    QApplication::sendEvent(m_view.viewport(), &half);
    EXPECT_EQ(m_view.TopLine(), end);
}

TEST_F(ChatViewTest, ResizingWrapsAgain) {
    m_view.AppendText(std::string(60, 'w') + " " + std::string(60, 'v'));
    const size_t wide = m_view.Buffer().LineCount();
    m_view.resize(150, 200);
    QApplication::processEvents();
    m_view.HitAt(QPoint(0, 0));  // anything that reads the lines wraps them first
    EXPECT_GT(m_view.Buffer().LineCount(), wide);
    // The narrow view has at least two lines here, being more than the wide one had, so a
    // backscroll of 2 must leave exactly two.
    m_view.SetBackscroll(2);
    EXPECT_EQ(m_view.Buffer().LineCount(), 2u);
    m_view.Clear();
    EXPECT_EQ(m_view.Buffer().LineCount(), 0u);
    EXPECT_EQ(m_view.TopLine(), 0u);
}

// Lines long enough to wrap once the view is narrow. A view at the end stays at the end
// whatever the resize, and one scrolled up stays where it was.
TEST_F(ChatViewTest, AViewAtTheEndKeepsFollowingAfterAResize) {
    struct Case {
        const char* name;
        QSize size;
    };
    const Case cases[] = {
        {"narrower", {220, 200}},
        {"narrower and shorter", {220, 90}},
        {"shorter", {400, 90}},
        {"narrower and taller", {220, 320}},
    };
    const auto append = [this](int from, int to) {
        for (int i = from; i < to; ++i) {
            m_view.AppendText("line " + std::to_string(i) + " " + std::string(20, 'x') + "\r\n");
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one view, so each starts from an empty buffer at the full size.
        m_view.Clear();
        m_view.resize(400, 200);
        QApplication::processEvents();
        append(0, 40);
        // The case means something only if the view starts at the end with more than a page of
        // text. ASSERT leaves the whole test and not just this case.
        ASSERT_EQ(m_view.TopLine() + m_view.PageLines(), m_view.Buffer().LineCount());

        m_view.resize(c.size);
        QApplication::processEvents();
        m_view.viewport()->repaint();
        EXPECT_EQ(m_view.TopLine() + m_view.PageLines(), m_view.Buffer().LineCount())
            << "the newest line stays at the bottom";
        for (int i = 40; i < 45; ++i) {
            append(i, i + 1);
            QApplication::processEvents();
            EXPECT_EQ(m_view.TopLine() + m_view.PageLines(), m_view.Buffer().LineCount())
                << "line " << i << " scrolls into view";
        }
        EXPECT_EQ(m_view.verticalScrollBar()->value(), static_cast<int>(m_view.TopLine()));

        // Scrolled well up, a resize and new lines leave the text where it is.
        m_view.resize(400, 200);
        QApplication::processEvents();
        m_view.viewport()->repaint();
        m_view.verticalScrollBar()->setValue(3);
        m_view.resize(c.size);
        QApplication::processEvents();
        append(45, 47);
        // The margin of 2 matters because a view up to two lines above the end still follows new
        // text. This one must be further up than that.
        EXPECT_LT(m_view.TopLine() + m_view.PageLines() + 2, m_view.Buffer().LineCount());
    }
}

TEST(ChatViewHiddenTest, TextAppendedBeforeTheViewIsShownWrapsAtItsWidth) {
    const std::string text =
        std::string(30, 'a') + " " + std::string(30, 'b') + " " + std::string(30, 'c');
    QWidget shown;
    CChatView reference(&shown);
    reference.setGeometry(0, 0, 400, 200);
    shown.show();
    QApplication::processEvents();
    reference.AppendText(text);

    QWidget hidden;
    CChatView early(&hidden);
    early.setGeometry(0, 0, 400, 200);
    // Wrapping at a wrong, narrower width could make more lines, and a backscroll of 2 would drop
    // the oldest for good. Raising the limit later could not bring them back.
    early.SetBackscroll(2);
    early.AppendText(text);
    EXPECT_EQ(early.Buffer().LineCount(), std::min<size_t>(2, reference.Buffer().LineCount()));
    EXPECT_EQ(early.PageLines(), reference.PageLines());
    early.SetBackscroll(300);
    // Passing no text adds nothing to the buffer, so the count below still describes the first
    // append.
    early.AppendText(std::nullopt);
    EXPECT_EQ(early.Buffer().LineCount(), std::min<size_t>(2, reference.Buffer().LineCount()))
        << "nothing was dropped for a width the view never had";
}

}  // namespace
