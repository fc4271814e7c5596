/*
 * Shows the text of a ui::ChatBuffer as wrapped lines of equal height and turns mouse, wheel and
 * keys into scrolling, selection and messages to the owner. The scroll position is m_top, a line
 * index, which the scroll bar mirrors. Font, width and backscroll changes make the wrapping stale,
 * and EnsureWrapped renews it before lines are appended, painted or hit-tested. Whether to follow
 * the end must be decided before the lines change, because EndInView compares the old page with
 * the current line count; PlaceTop then sets the new position.
 */
#include "ui/windows/ChatView.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/Codepage.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"

namespace {

CChatView::ColorTable BuildDefaultColors() {
    CChatView::ColorTable table;
    // Codes outside the palette keep this grey, so any code byte indexes a usable entry.
    table.fill(0x7F7F7F);
    table[0] = 0x000000;
    // Codes "0" to "K".
    constexpr uint32_t kPalette[28] = {
        0xFFFFFF, 0x000000, 0xFF0000, 0xFF8000, 0xFFFF00, 0x80FF00, 0x00FF00,
        0x00FF80, 0x00FFFF, 0x0080FF, 0x0000FF, 0x8000FF, 0xFF00FF, 0xFF0080,
        0xC0C0C0, 0x404040, 0x800000, 0x804000, 0x808000, 0x408000, 0x008000,
        0x008040, 0x008080, 0x004080, 0x000080, 0x400080, 0x800080, 0x800040,
    };
    for (int i = 0; i < 28; ++i) table[static_cast<size_t>(0x30 + i)] = kPalette[i];
    return table;
}

// The characters of a byte range as Qt text; characters below 32 take no room and are not drawn.
QString SegmentText(std::string_view bytes, bool utf8) {
    QString out;
    size_t p = 0;
    while (p < bytes.size()) {
        size_t len;
        const char32_t cp = ui::DecodeCharAt(bytes, p, utf8, &len);
        if (cp >= 32) {
            // Qt text is UTF-16, so a character above 0xFFFF takes two units: U+1F600 becomes D83D
            // DE00.
            if (cp > 0xFFFF) {
                out.append(QChar::highSurrogate(cp));
                out.append(QChar::lowSurrogate(cp));
            } else {
                out.append(QChar(static_cast<char16_t>(cp)));
            }
        }
        p += len;
    }
    return out;
}

QByteArray ToByteArray(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

const CChatView::ColorTable& CChatView::DefaultColors() {
    static const ColorTable table = BuildDefaultColors();
    return table;
}

CChatView::CChatView(QWidget* parent) : QAbstractScrollArea(parent), m_colors(DefaultColors()) {
    // With the bar always shown, the client width does not depend on the number of lines, so
    // wrapping cannot change the width it was made for.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setCursor(Qt::ArrowCursor);
    // Qt no longer clears the viewport before painting, so paintEvent has to cover every pixel
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    m_dragTimer.setInterval(kDragTimerMs);
    connect(&m_dragTimer, &QTimer::timeout, this, [this] { OnDragTimer(); });
    setFont(ui::ProgramLargeFont());
    FontChanged();
}

CChatView::~CChatView() = default;

bool CChatView::Create(QWidget* parent, const QRect& rect, int id) {
    setParent(parent);
    setGeometry(rect);
    setProperty("controlId", id);
    show();
    viewport()->update();
    return true;
}

// Returns a character's width in m_drawFont, measured once and then cached: an array for codes
// below 256, a map for the rest. Both caches hold for one font only and are emptied by
// FontChanged.
float CChatView::Advance(char32_t cp) {
    if (cp < 256) {
        const size_t i = static_cast<size_t>(cp);
        if (!m_latinKnown[i]) {
            m_latinAdvance[i] = static_cast<float>(
                QFontMetricsF(m_drawFont).horizontalAdvance(QChar(static_cast<char16_t>(cp))));
            m_latinKnown[i] = true;
        }
        return m_latinAdvance[i];
    }
    auto it = m_otherAdvance.find(cp);
    if (it != m_otherAdvance.end()) return it->second;
    QString text;
    if (cp > 0xFFFF) {
        text.append(QChar::highSurrogate(cp));
        text.append(QChar::lowSurrogate(cp));
    } else {
        text.append(QChar(static_cast<char16_t>(cp)));
    }
    const float advance = static_cast<float>(QFontMetricsF(m_drawFont).horizontalAdvance(text));
    // The map stays small in practice; a flood of distinct characters must not grow it forever.
    if (m_otherAdvance.size() < 65536) m_otherAdvance.emplace(cp, advance);
    return advance;
}

ui::ChatBuffer::Measure CChatView::Measurer() {
    // The function captures this view, so it must not be kept beyond the view's life.
    return [this](char32_t cp) { return Advance(cp); };
}

void CChatView::FontChanged() {
    // Positions are summed from single advances, so text is drawn without kerning or shaping
    // that would move glyphs away from them.
    m_drawFont = font();
    m_drawFont.setKerning(false);
    m_drawFont.setStyleStrategy(
        QFont::StyleStrategy(m_drawFont.styleStrategy() | QFont::PreferNoShaping));
    // The old widths must go before Remeasure, which is handed Advance and would otherwise get
    // them back from the caches.
    m_latinKnown.fill(false);
    m_otherAdvance.clear();
    m_lineHeight = std::max(5, static_cast<int>(std::ceil(QFontMetricsF(m_drawFont).height())));
    m_buffer.Remeasure(Measurer());
    m_needsRewrap = true;
}

QSize CChatView::ClientSize() const {
    // The viewport is laid out lazily while hidden; the scroll bar is always there, so this is
    // the client area even before the first layout. Kept per outer size: it is asked often.
    if (m_clientSizeFor != size()) {
        m_clientSizeFor = size();
        m_clientSize = maximumViewportSize();
    }
    return m_clientSize;
}

float CChatView::WrapWidth() const {
    return static_cast<float>(ClientSize().width() - kWrapAllowance);
}

size_t CChatView::PageLines() const {
    // Only whole lines count: a height of 105 with lines of 20 gives 5. A view lower than one line
    // still has a page of 1.
    return static_cast<size_t>(std::max(1, ClientSize().height() / std::max(1, m_lineHeight)));
}

bool CChatView::EndInView(size_t slack) const {
    const size_t count = m_buffer.LineCount();
    // With 100 lines and a laid page of 20, top 80 has the end in view; top 78 passes only with a
    // slack of 2. An empty buffer counts as at the end.
    return count == 0 || m_top + m_laidPage + slack >= count;
}

void CChatView::PlaceTop(bool showEnd, size_t dropped) {
    const size_t count = m_buffer.LineCount();
    const size_t page = PageLines();
    const size_t maxTop = count > page ? count - page : 0;
    // If 10 lines were dropped, top 50 becomes 40 and the same text stays in view. A top within
    // the dropped lines becomes 0, as the unsigned subtraction would wrap.
    m_top = showEnd ? maxTop : std::min(m_top > dropped ? m_top - dropped : 0, maxTop);
    UpdateScrollBar();
}

void CChatView::EnsureWrapped() {
    if (!m_needsRewrap && m_wrappedWidth == ClientSize().width()) return;
    // Taken before Rewrap, which can change the line count that EndInView compares with.
    const bool atEnd = EndInView(0);
    const size_t dropped = m_buffer.Rewrap(WrapWidth());
    m_needsRewrap = false;
    m_wrappedWidth = ClientSize().width();
    PlaceTop(atEnd, dropped);
}

void CChatView::SetTop(size_t top) {
    const size_t count = m_buffer.LineCount();
    const size_t page = PageLines();
    const size_t maxTop = count > page ? count - page : 0;
    m_top = std::min(top, maxTop);
    UpdateScrollBar();
    viewport()->update();
}

void CChatView::UpdateScrollBar() {
    const size_t count = m_buffer.LineCount();
    const size_t page = PageLines();
    const int maxTop = count > page ? static_cast<int>(count - page) : 0;
    QScrollBar* bar = verticalScrollBar();
    // Without the blocker, setRange could clamp the old value and call scrollContentsBy, which
    // overwrites m_top before setValue reads it: old value 80, new top 40 and maximum 60 would
    // leave m_top at 60. As no notice goes out, callers request the repaint themselves.
    const QSignalBlocker block(bar);
    bar->setRange(0, maxTop);
    bar->setPageStep(static_cast<int>(page));
    bar->setValue(static_cast<int>(std::min<size_t>(m_top, static_cast<size_t>(maxTop))));
    // Remembered for EndInView, which must judge by this page even after the view has been
    // resized.
    m_laidPage = page;
}

void CChatView::AppendText(std::optional<std::string_view> text) {
    if (!text) {
        m_needsRewrap = true;
        EnsureWrapped();
        viewport()->update();
        return;
    }
    // Comes first so that the follow test and the new lines both rest on the current width.
    EnsureWrapped();
    // Follow the end when it was in view or at most two lines below it; otherwise stay on the
    // same text.
    const bool follow = EndInView(2);
    const size_t dropped = m_buffer.Append(*text, Measurer(), WrapWidth());
    PlaceTop(follow, dropped);
    viewport()->update();
}

void CChatView::ScrollToEnd() {
    const size_t count = m_buffer.LineCount();
    const size_t page = PageLines();
    // Fewer lines than a page leave the position alone; it also keeps the unsigned subtraction
    // below from wrapping.
    if (count < page) return;
    SetTop(count - page);
}

void CChatView::Clear() {
    m_buffer.Clear();
    // Ends a drag in progress; the drag timer sees this at its next tick and stops itself.
    m_selecting = false;
    m_top = 0;
    UpdateScrollBar();
    viewport()->update();
}

void CChatView::SetBackscroll(int lines) {
    // Zero and negative limits become 1, before the cast could turn a negative one into a huge
    // count.
    m_buffer.SetBackscroll(static_cast<size_t>(std::max(1, lines)));
    m_needsRewrap = true;
    EnsureWrapped();
    viewport()->update();
}

ui::ChatBuffer::Hit CChatView::HitAt(QPoint clientPoint) {
    // A point can only be matched to text under the current wrapping. This may move m_top, so it
    // is read afterwards.
    EnsureWrapped();
    return m_buffer.HitTest(m_top, m_lineHeight, ClientSize().height(),
                            static_cast<float>(kTextMargin), static_cast<float>(clientPoint.x()),
                            static_cast<float>(clientPoint.y()));
}

void CChatView::paintEvent(QPaintEvent*) {
    EnsureWrapped();
    QPainter painter(viewport());
    painter.setFont(m_drawFont);
    const QFontMetricsF metrics(m_drawFont);
    const QColor background = ui::ToQColor(m_background);
    const int width = viewport()->width();
    const int clientHeight = viewport()->height();
    const int lineHeight = std::max(5, static_cast<int>(std::ceil(metrics.height())));
    const float ascent = static_cast<float>(metrics.ascent());
    // Dragging backwards leaves the anchor after the end, so the two are put in order here.
    const uint64_t selLo = std::min(m_buffer.SelectionAnchor(), m_buffer.SelectionEnd());
    const uint64_t selHi = std::max(m_buffer.SelectionAnchor(), m_buffer.SelectionEnd());

    int y = 0;
    for (size_t i = m_top; i < m_buffer.LineCount() && y < clientHeight; ++i, y += lineHeight) {
        painter.fillRect(0, y, width, lineHeight, background);
        const ui::ChatBuffer::Line& line = m_buffer.LineAt(i);
        for (const ui::ChatBuffer::Segment& seg : m_buffer.Segments(i)) {
            if (seg.chars == 0) continue;
            const QColor ink = ui::ToQColor(m_colors[seg.color]);
            // Up to three pieces: before, inside and after the selection.
            const uint64_t cuts[4] = {seg.start, std::clamp(selLo, seg.start, seg.end),
                                      std::clamp(selHi, seg.start, seg.end), seg.end};
            uint64_t charAt = seg.firstChar;
            for (int piece = 0; piece < 3; ++piece) {
                const uint64_t from = cuts[piece];
                const uint64_t to = cuts[piece + 1];
                // A segment from 10 to 20 with 13 to 17 selected has cuts 10, 13, 17, 20 and gives
                // three pieces. With the selection at 30 to 40 the cuts are 10, 20, 20, 20, and
                // only the first piece is drawn.
                if (from >= to) continue;
                const std::string_view bytes = m_buffer.Bytes(from, to);
                // Count the piece's characters to find where it ends.
                uint32_t n = 0;
                for (size_t p = 0; p < bytes.size(); ++n) {
                    size_t len;
                    ui::DecodeCharAt(bytes, p, seg.utf8, &len);
                    p += len;
                }
                // Both edges come from the buffer's character positions, not from measuring the
                // piece, so cutting a segment at the selection does not shift its text.
                const float x0 = static_cast<float>(kTextMargin) + m_buffer.CharX(line, charAt);
                const float x1 = static_cast<float>(kTextMargin) + m_buffer.CharX(line, charAt + n);
                const bool selected = piece == 1;
                // Selected text swaps its colours: the box takes the ink and the glyphs take the
                // background.
                if (selected) painter.fillRect(QRectF(x0, y, x1 - x0, lineHeight), ink);
                painter.setPen(selected ? background : ink);
                // drawText places the baseline at the point given, hence the ascent added to the
                // line's top.
                painter.drawText(QPointF(x0, y + ascent), SegmentText(bytes, seg.utf8));
                charAt += n;
            }
        }
    }
    // Covers what is left below the last line, which nothing else clears.
    if (y < clientHeight) painter.fillRect(0, y, width, clientHeight - y, background);
    m_lineHeight = lineHeight;
}

void CChatView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Whether the end was in view is a matter of the page the lines were laid out for: a new
    // width leaves it to the re-wrap, a new height alone is settled here.
    if (ClientSize().width() != m_wrappedWidth) {
        m_needsRewrap = true;
    } else {
        // EndInView still uses the old page here: with 100 lines, top 80 and a page growing from
        // 20 to 30, the end was in view and the top becomes 70.
        PlaceTop(EndInView(0), 0);
    }
}

// Reached when the scroll bar's value changes by other means than UpdateScrollBar. The bar counts
// lines, so its value is the new top and the pixel deltas are not needed.
void CChatView::scrollContentsBy(int, int) {
    m_top = static_cast<size_t>(std::max(0, verticalScrollBar()->value()));
    viewport()->update();
}

void CChatView::ExtendSelectionTo(QPoint clientPoint) {
    const ui::ChatBuffer::Hit hit = HitAt(clientPoint);
    m_buffer.SetSelection(m_buffer.SelectionAnchor(), hit.offset);
}

void CChatView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    m_lastMouse = at;
    if (event->button() == Qt::LeftButton) {
        const ui::ChatBuffer::Hit hit = HitAt(at);
        // Shift keeps the earlier anchor, so the click extends the existing selection instead of
        // starting a new one.
        const uint64_t anchor =
            (event->modifiers() & Qt::ShiftModifier) ? m_buffer.SelectionAnchor() : hit.offset;
        m_buffer.SetSelection(anchor, hit.offset);
        m_selecting = true;
        m_leftDown = true;
        setFocus(Qt::MouseFocusReason);
        m_dragTimer.start();
        viewport()->update();
        return;
    }
    if (event->button() == Qt::RightButton) {
        const std::optional<ui::ChatBuffer::Word> word = m_buffer.RightClickWord(HitAt(at));
        if (!word) return;
        m_buffer.SetSelection(word->start, word->end);
        // Repaints at once, because a slot may open a menu and hold up the event loop before an
        // ordinary update is painted.
        viewport()->repaint();
        emit ParentMessage(ToByteArray(std::string(m_buffer.Bytes(word->start, word->end))),
                           viewport()->mapToGlobal(at));
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void CChatView::mouseMoveEvent(QMouseEvent* event) {
    m_lastMouse = event->position().toPoint();
    if (!m_selecting) return;
    ExtendSelectionTo(m_lastMouse);
    // A move without the left button means its release never arrived here, so the drag ends at
    // this point.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_selecting = false;
        m_leftDown = false;
    }
    viewport()->update();
}

void CChatView::mouseReleaseEvent(QMouseEvent* event) {
    m_lastMouse = event->position().toPoint();
    if (event->button() != Qt::LeftButton) return;
    // The timer is left running; OnDragTimer stops it once it finds the button up.
    m_leftDown = false;
    if (!m_selecting) return;
    ExtendSelectionTo(m_lastMouse);
    m_selecting = false;
    viewport()->update();
}

// The base handler is not called: it would pass the event on as a press, which starts a drag and
// replaces the word selection. With m_selecting false, the release that follows leaves the word
// selected.
void CChatView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const std::optional<ui::ChatBuffer::Word> word =
        m_buffer.DoubleClickWord(HitAt(event->position().toPoint()));
    if (!word) return;
    m_buffer.SetSelection(word->start, word->end);
    viewport()->update();
    if (word->userName) {
        emit ParentMessage(ToByteArray(std::string(m_buffer.Bytes(word->start, word->end))),
                           std::nullopt);
    }
}

// Scrolls while the pointer is held still beyond the top or bottom, when no move events come. Each
// tick moves one line, so at 100 ms about ten lines a second.
void CChatView::OnDragTimer() {
    if (!m_selecting || !m_leftDown) {
        m_selecting = false;
        m_dragTimer.stop();
        return;
    }
    // Scrolling starts 4 pixels inside the edge: in a viewport 200 high, y above 195 goes down and
    // y below 4 goes up.
    const QRect inner = viewport()->rect().adjusted(4, 4, -4, -4);
    const QPoint at(std::clamp(m_lastMouse.x(), inner.left(), inner.right()), m_lastMouse.y());
    if (m_lastMouse.y() > inner.bottom()) {
        ExtendSelectionTo(at);
        SetTop(m_top + 1);
    } else if (m_lastMouse.y() < inner.top()) {
        ExtendSelectionTo(at);
        if (m_top > 0) SetTop(m_top - 1);
    }
    viewport()->update();
}

void CChatView::wheelEvent(QWheelEvent* event) {
    // One wheel notch is 120, and finer devices send less. Two steps of 80 make 160: one notch,
    // with 40 kept for the next event. Division rounds towards zero, so downward remainders stay
    // negative and add up the same way.
    m_wheelRest += event->angleDelta().y();
    const int notches = m_wheelRest / 120;
    m_wheelRest -= notches * 120;
    if (notches != 0) {
        // Signed arithmetic lets top 2 less 3 lines become -1, which is then raised to 0 instead
        // of wrapping.
        const long long top =
            static_cast<long long>(m_top) - static_cast<long long>(notches) * kWheelLines;
        SetTop(static_cast<size_t>(std::max(0LL, top)));
        // After the scroll, other text lies under the pointer, so the selection is extended to it.
        if (m_selecting) ExtendSelectionTo(event->position().toPoint());
    }
    event->accept();
}

void CChatView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && event->key() == Qt::Key_A) {
        m_buffer.SelectAll();
        viewport()->update();
        return;
    }
    if (ctrl && event->key() == Qt::Key_C) {
        ui::CopyTextToClipboard(m_buffer.SelectedText());
        return;
    }
    if (ctrl && event->key() == Qt::Key_Insert) {
        emit ParentMessage(ToByteArray(m_buffer.SelectedText()), std::nullopt);
        return;
    }
    // Other keys, such as the arrows and page keys, move the scroll bar through the base class and
    // so reach scrollContentsBy.
    QAbstractScrollArea::keyPressEvent(event);
}

void CChatView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Only the drag ends; the selected text stays selected and can still be copied later.
    m_selecting = false;
    viewport()->update();
}

void CChatView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A new style can change the scroll bar's width while the outer size stays the same. The
    // invalid size matches no real one, so ClientSize measures again.
    if (event->type() == QEvent::StyleChange) m_clientSizeFor = QSize();
    if (event->type() == QEvent::FontChange) {
        FontChanged();
        viewport()->update();
    }
}
