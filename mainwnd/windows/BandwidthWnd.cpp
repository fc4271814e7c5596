/*
 * Draws two traffic graphs from per-second counts and lets the user drag the divider between them.
 * OnTick() calls Paint(), which writes seconds into each graph's ring and the rest into the
 * canvas, and returns the area that changed; in the paint event that follows, Compose() joins
 * rings and canvas on the window. Other handlers ask for a fresh layout by setting m_fullRepaint,
 * and the next Paint() then runs Layout() and refills the rings. A full paint must come before any
 * partial one, since partial ones reuse its rectangles, scale and grid.
 */
#include "mainwnd/windows/BandwidthWnd.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <climits>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/windows/WindowMakers.h"
#include "net/Throttle.h"
#include "platform/Clock.h"
#include "ui/ColorMaster.h"
#include "ui/WindowHostRegistry.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

using bandwidth::Direction;
using bandwidth::SecondCounts;

namespace {

// Nothing stored: half the client height at creation.
constexpr int32_t kNoTopHeight = INT32_MIN;
constexpr IntSetting kTopHeight{"BandwidthWnd_TopHeight", kNoTopHeight};

constexpr int kButtonText = 201;
constexpr const char* kSettingsWindow = "Settings";
constexpr const char* kThrottlePage = "BandwidthThrottle";

struct GraphColourKeys {
    const char* background;
    const char* text;
    const char* lines;
    const char* category;  // + "[n]"
};
// Index 0 is incoming and 1 outgoing, the same order as in m_graphs and DirectionOf(); all three
// must agree.
constexpr GraphColourKeys kColourKeys[2] = {
    {"BandwidthWnd_IncomingBackground", "BandwidthWnd_IncomingText", "BandwidthWnd_IncomingLines",
     "BandwidthWnd_IncomingBandwidth"},
    {"BandwidthWnd_OutgoingBackground", "BandwidthWnd_OutgoingText", "BandwidthWnd_OutgoingLines",
     "BandwidthWnd_OutgoingBandwidth"},
};
// Where the colour store has none (the built-in schemes leave out the last category).
constexpr uint32_t kCategoryDefault = 0x808080;

QRgb StoredColour(const std::string& key, uint32_t def) {
    const uint32_t ref = services().colors ? services().colors->GetColor(key, def) : def;
    return ui::ToQColor(ref).rgb();
}

// Below this many pixels a copy is not worth the thread pool; bands of this many rows stay out
// of it.
constexpr int kThreadedCopyPixels = 64 * 1024;
constexpr int kCopyBandRows = 64;

Direction DirectionOf(size_t graph) {
    return graph == 0 ? Direction::Incoming : Direction::Outgoing;
}

}  // namespace

CBandwidthWnd::CBandwidthWnd()
    : CDockWnd("BandwidthWnd"),
      m_button(new QPushButton(ui::ToQString(LangText(kButtonText)), this)) {
    // Every pixel comes from the canvas.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    m_button->setObjectName(QStringLiteral("throttles"));
    m_button->setProperty("controlId", kButtonId);
    m_button->setFont(ui::ProgramNormalFont());
    connect(m_button, &QPushButton::clicked, this, [] {
        if (IWindowHost* host = services().mainWindowHost)
            host->OpenNamedWindow(kSettingsWindow, kThrottlePage);
    });
}

// A panel that was never created still holds the member's initial height, which must not overwrite
// the stored one.
CBandwidthWnd::~CBandwidthWnd() {
    if (m_created && services().settings) services().settings->Set(kTopHeight, m_topHeight);
}

void CBandwidthWnd::Register() {
    WindowMakers().bandwidthWnd = []() -> CDockWnd* { return new CBandwidthWnd(); };
}

// The splitter is read after the base call because its default is half of height(), which needs
// the panel's real size: 601 pixels give 300. A failed creation leaves m_created false, so the
// destructor stores nothing.
bool CBandwidthWnd::CreatePanel(const std::string& title, const QIcon& smallIcon) {
    ReadColors();
    if (!CDockWnd::CreatePanel(title, smallIcon)) return false;
    const int32_t stored = ReadSetting(kTopHeight);
    m_topHeight = stored == kNoTopHeight ? height() / 2 : stored;
    m_created = true;
    PlaceButton();
    m_fullRepaint = true;
    update();
    return true;
}

void CBandwidthWnd::ReadColors() {
    for (size_t g = 0; g < m_graphs.size(); ++g) {
        const GraphColourKeys& keys = kColourKeys[g];
        Graph& graph = m_graphs[g];
        graph.background = StoredColour(keys.background, 0xFFFFFF);
        graph.text = StoredColour(keys.text, 0x000000);
        graph.lines = StoredColour(keys.lines, 0x000000);
        for (int c = 0; c < bandwidth::kCategories; ++c) {
            graph.categories[c] = StoredColour(
                std::string(keys.category) + "[" + std::to_string(c) + "]", kCategoryDefault);
        }
    }
}

// The colours are baked into the pixels of rings and canvas, so new ones show only once every
// column is filled again.
void CBandwidthWnd::ReloadColors() {
    ReadColors();
    m_fullRepaint = true;
    update();
}

// Clamps at each use and leaves m_topHeight alone, so a panel made small for a while gets its old
// division back when it grows.
int CBandwidthWnd::TopHeight() const {
    return bandwidth::ClampSplitter(m_topHeight, height());
}

// With the splitter at 300 the band is rows 297 to 303, exactly the gap Layout() leaves between a
// frame ending at 296 and one starting at 304.
QRect CBandwidthWnd::SplitterBand() const {
    const int s = TopHeight();
    return QRect(0, s - kSplitterAbove, width(), kSplitterAbove + kSplitterBelow);
}

void CBandwidthWnd::PlaceButton() {
    const FontBaseUnits units = ui::DialogBaseUnits();
    m_button->setGeometry(std::max(0, width() / 2 - units.x * 130 / 4), 3, units.x * 260 / 4,
                          units.y * 13 / 8);
}

// Belongs to a full Paint(), which fills every ring column afterwards: a new ring's memory is
// uninitialised, and head goes back to 0.
void CBandwidthWnd::Layout() {
    const int top = ui::DialogBaseUnits().y * 12 / 8 + 8;
    const int s = TopHeight();
    m_graphs[0].frame = QRect(QPoint(0, top), QPoint(width() - 1, s - kSplitterAbove - 1));
    m_graphs[1].frame =
        QRect(QPoint(0, s + kSplitterBelow), QPoint(width() - 1, height() - kStripHeight - 1));
    for (Graph& g : m_graphs) {
        g.inside = g.frame.adjusted(2, 2, -2, -2);
        g.grid.clear();
        // A graph squeezed to nothing gets empty rectangles and no columns. Its old ring may stay,
        // but Shown() is then empty and Compose() copies nothing from it.
        if (g.inside.width() <= 0 || g.inside.height() <= 0) {
            g.inside = g.labels = g.history = g.bar = QRect();
            g.columns = 0;
            continue;
        }
        const QRect& in = g.inside;
        // Labels are served first, then the bar, and the history gets the rest: 100 pixels split
        // into 48, 20 and 32, but 60 into 48, 12 and none.
        const int labels = std::min(kLabelColumn, in.width());
        const int bar = std::min(kBarWidth, in.width() - labels);
        g.labels = QRect(in.left(), in.top(), labels, in.height());
        g.bar = QRect(in.right() - bar + 1, in.top(), bar, in.height());
        g.history = QRect(in.left() + labels, in.top(), in.width() - labels - bar, in.height());
        g.columns = std::min(g.history.width(), kMaxColumns);
        const QSize ringSize(g.columns, in.height());
        if (g.columns == 0) {
            g.ring = QImage();
        } else if (g.ring.size() != ringSize) {
            g.ring = QImage(ringSize, QImage::Format_RGB32);
        }
        g.head = 0;
        g.scale = bandwidth::ScaleFor(g.maximum, in.height());
        // Lines stand strictly between zero and the top: step 100 and top 400 give 100, 200 and
        // 300. Their y is in client pixels, not ring rows.
        for (uint64_t v = g.scale.step; v < g.scale.top; v += g.scale.step) {
            g.grid.push_back(
                {v, in.bottom() - bandwidth::ValueHeight(v, g.scale.top, in.height())});
        }
    }
}

// Builds one second from the bottom up: the categories, then background to the top, and the grid
// lines last so that they show across the stack. The heights must add up to no more than the
// ring's height, as the category loop does not test y.
void CBandwidthWnd::FillColumn(Graph& g, int column, const SecondCounts& counts) {
    const int height = g.ring.height();
    const std::array<int, bandwidth::kCategories> heights =
        bandwidth::StackHeights(counts, g.scale.top, height);
    const qsizetype stride = g.ring.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    QRgb* const base = reinterpret_cast<QRgb*>(g.ring.bits()) + column;
    int y = height - 1;
    for (int c = 0; c < bandwidth::kCategories; ++c) {
        for (int n = 0; n < heights[c]; ++n, --y) base[y * stride] = g.categories[c];
    }
    for (; y >= 0; --y) base[y * stride] = g.background;
    for (const GridLine& line : g.grid) base[(line.y - g.inside.top()) * stride] = g.lines;
}

void CBandwidthWnd::FillBar(const Graph& g, const SecondCounts& counts) {
    if (g.bar.isEmpty()) return;
    const std::array<int, bandwidth::kCategories> heights =
        bandwidth::StackHeights(counts, g.scale.top, g.inside.height());
    int y = g.inside.bottom();
    auto row = [&](QRgb colour) {
        auto* p = reinterpret_cast<QRgb*>(m_canvas.scanLine(y)) + g.bar.left();
        std::fill(p, p + g.bar.width(), colour);
        --y;
    };
    for (int c = 0; c < bandwidth::kCategories; ++c) {
        for (int n = 0; n < heights[c]; ++n) row(g.categories[c]);
    }
    while (y >= g.inside.top()) row(g.background);
}

void CBandwidthWnd::PaintFrame(QPainter& painter, const Graph& g) const {
    using ui::SysColor;
    ui::Draw3dRect(painter, g.frame, ui::SystemColor(SysColor::BtnShadow),
                   ui::SystemColor(SysColor::BtnHighlight));
    ui::Draw3dRect(painter, g.frame.adjusted(1, 1, -1, -1), ui::SystemColor(SysColor::DarkShadow),
                   ui::SystemColor(SysColor::Light));
}

// Numbers are centred on their grid lines and end 6 pixels short of the history. The clip keeps
// one near the edge off the frame, and save and restore keep clip, font and pen from reaching what
// is painted next.
void CBandwidthWnd::PaintLabels(QPainter& painter, const Graph& g) const {
    painter.fillRect(g.labels, QColor(g.background));
    painter.save();
    painter.setClipRect(g.labels);
    painter.setFont(ui::ProgramNormalFont());
    painter.setPen(QColor(g.text));
    const int fontHeight = QFontMetrics(painter.font()).height();
    for (const GridLine& line : g.grid) {
        const QRect box(g.labels.left(), line.y - fontHeight / 2, kLabelBox, fontHeight);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString::number(line.value));
    }
    painter.restore();
}

QRegion CBandwidthWnd::Paint() {
    const uint64_t now = platform::NowMs();
    // The newest column is the last finished second, since the current one is still being counted:
    // 12345 ms gives 11.
    const uint64_t second = now >= 1000 ? now / 1000 - 1 : 0;
    // Only a step of exactly one second can scroll. A longer step or a clock that went back
    // redraws everything; the same second again just refreshes the newest columns in place.
    const bool full = m_fullRepaint || m_canvas.size() != size() ||
                      (second != m_lastSecond && second != m_lastSecond + 1);
    const bool scroll = !full && second == m_lastSecond + 1;
    m_fullRepaint = false;
    m_scrolled = false;
    if (full) {
        m_lastFullPaint = now;
        if (m_canvas.size() != size()) m_canvas = QImage(size(), QImage::Format_RGB32);
        Layout();
        m_canvas.fill(ui::SystemColor(ui::SysColor::BtnFace));
    }
    if (m_canvas.isNull()) return QRegion();

    const IBandwidthMonitor* monitor = services().bandwidthMonitor;
    auto read = [&](size_t graph, uint64_t age) {
        // Without the age test, second - age would wrap round to a huge number soon after the
        // clock's zero.
        if (!monitor || age > second) return SecondCounts{};
        return bandwidth::ReadSecond(*monitor, DirectionOf(graph), second - age);
    };
    SecondCounts last[2];
    m_paintedColumns = 0;
    for (size_t gi = 0; gi < m_graphs.size(); ++gi) {
        Graph& g = m_graphs[gi];
        last[gi] = read(gi, 0);
        if (g.inside.isEmpty()) continue;
        const int count = full ? g.columns : std::min(kTickColumns, g.columns);
        // Moving the start turns the oldest slot into the newest: with 100 columns and head going
        // from 0 to 1, age 0 lands in (1 + 99) % 100 = 0. No other column has to move.
        if (scroll && g.columns > 0) g.head = (g.head + 1) % g.columns;
        uint64_t met = 0;
        for (int age = 0; age < count; ++age) {
            const SecondCounts counts = read(gi, static_cast<uint64_t>(age));
            met = std::max(met, bandwidth::Total(counts));
            FillColumn(g, (g.head + g.columns - 1 - age) % g.columns, counts);
        }
        FillBar(g, last[gi]);
        // Between the scroll and a full paint the maximum can only grow, so a new peak rescales
        // at once; a peak that has moved out lets the scale shrink at the next full paint.
        g.maximum = full ? met : std::max(g.maximum, met);
        m_paintedColumns = std::max(m_paintedColumns, count);
    }
    m_statusText = bandwidth::StatusText(bandwidth::Total(last[0]), bandwidth::Total(last[1]));

    QPainter painter(&m_canvas);
    if (full) {
        for (const Graph& g : m_graphs) {
            if (g.frame.height() < 1 || g.frame.width() < 1) continue;
            PaintFrame(painter, g);
            if (g.inside.isEmpty()) continue;
            PaintLabels(painter, g);
            const int unused = g.history.width() - g.columns;
            if (unused > 0) {
                painter.fillRect(g.history.left(), g.history.top(), unused, g.history.height(),
                                 QColor(g.background));
            }
        }
    } else {
        // A full paint has just filled the whole canvas; here the old status text must go before
        // the new one is drawn.
        EraseStrip(painter);
    }
    PaintStatusStrip(painter, m_statusText);
    painter.end();

    // This paint used a scale chosen before its counts were read. If the new maximum calls for
    // another, the next Paint() is made a full one and lays the graph out with it.
    for (const Graph& g : m_graphs) {
        if (!g.inside.isEmpty() && bandwidth::ScaleFor(g.maximum, g.inside.height()) != g.scale)
            m_fullRepaint = true;
    }
    m_lastSecond = second;
    m_scrolled = scroll;
    if (full) return QRegion(rect());
    QRegion changed(0, height() - kStripHeight, width(), kStripHeight);
    for (const Graph& g : m_graphs) {
        if (g.inside.isEmpty()) continue;
        const int count = std::min(kTickColumns, g.columns);
        changed += QRect(g.history.right() - count + 1, g.history.top(), count, g.history.height());
        changed += g.bar;
    }
    return changed;
}

void CBandwidthWnd::OnTick() {
    // A hidden panel draws everything when it shows again.
    if (!isVisible()) {
        m_fullRepaint = true;
        return;
    }
    if (platform::NowMs() - m_lastFullPaint > kFullPaintPeriodMs) m_fullRepaint = true;
    // Paint() must come before the scroll: it moves the rings on and sets m_scrolled, which tells
    // whether the window's pixels have to follow.
    const QRegion changed = Paint();
    // The window's pixels move with the rings' start, so only the newest columns are copied.
    if (m_scrolled) {
        for (const Graph& g : m_graphs) {
            if (g.columns >= 2) scroll(-1, 0, Shown(g));
        }
    }
    update(changed);
}

// Right-aligned in the history: 100 columns with the right edge at 500 span x 401 to 500.
QRect CBandwidthWnd::Shown(const Graph& g) {
    return QRect(g.history.right() - g.columns + 1, g.inside.top(), g.columns, g.inside.height());
}

namespace {

void CopyImage(QPainter& painter, QPoint to, const QImage& image, const QRect& from) {
    // Qt hands a copy of many rows to its thread pool, which costs far more than the few
    // columns a second brings; a narrow one is copied in bands short enough to stay here.
    const int band =
        from.width() * from.height() < kThreadedCopyPixels ? kCopyBandRows : from.height();
    // Four columns of 300 rows are 1200 pixels, far below the limit, and go out as four bands of
    // 64 rows and one of 44.
    for (int top = 0; top < from.height(); top += band) {
        const int rows = std::min(band, from.height() - top);
        painter.drawImage(to + QPoint(0, top), image,
                          QRect(from.left(), from.top() + top, from.width(), rows));
    }
}

}  // namespace

// The rings' areas are taken out of the canvas copy because the canvas holds only the plain fill
// there; the seconds exist in the rings alone.
void CBandwidthWnd::Compose(QPainter& painter, const QRegion& region) const {
    QRegion fromCanvas = region;
    for (const Graph& g : m_graphs) {
        if (!g.ring.isNull()) fromCanvas -= Shown(g);
    }
    for (const QRect& r : fromCanvas) CopyImage(painter, r.topLeft(), m_canvas, r);
    for (const Graph& g : m_graphs) {
        if (g.ring.isNull()) continue;
        const QRect shown = Shown(g);
        for (const QRect& r : region.intersected(shown)) {
            // The ring wraps once at most inside a rectangle.
            for (int x = r.left(); x <= r.right();) {
                // With 100 columns, head 30 and offsets 60 to 99 to copy, the first pass takes 10
                // columns from ring column 90 and the second takes 30 from column 0.
                const int column = (g.head + x - shown.left()) % g.columns;
                const int width = std::min(r.right() - x + 1, g.columns - column);
                CopyImage(painter, QPoint(x, r.top()), g.ring,
                          QRect(column, r.top() - shown.top(), width, r.height()));
                x += width;
            }
        }
    }
}

QImage CBandwidthWnd::Picture() const {
    QImage picture(m_canvas.size(), QImage::Format_RGB32);
    if (picture.isNull()) return picture;
    QPainter painter(&picture);
    Compose(painter, QRegion(picture.rect()));
    return picture;
}

// Usually just a copy. Either condition makes Paint() a full one, so the rings never move on by a
// single step here, where nothing scrolls the window.
void CBandwidthWnd::paintEvent(QPaintEvent* event) {
    if (m_fullRepaint || m_canvas.size() != size()) Paint();
    QPainter painter(this);
    Compose(painter, event->region());
}

void CBandwidthWnd::resizeEvent(QResizeEvent* event) {
    CDockWnd::resizeEvent(event);
    PlaceButton();
    m_fullRepaint = true;
}

void CBandwidthWnd::showEvent(QShowEvent* event) {
    CDockWnd::showEvent(event);
    m_fullRepaint = true;
}

void CBandwidthWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && SplitterBand().contains(event->position().toPoint())) {
        m_dragging = true;
        return;
    }
    CDockWnd::mousePressEvent(event);
}

// During a drag only the cursor shows it, even outside the band; the graphs keep their division
// until the release.
void CBandwidthWnd::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging || SplitterBand().contains(event->position().toPoint())) {
        setCursor(Qt::SizeVerCursor);
    } else {
        unsetCursor();
    }
    CDockWnd::mouseMoveEvent(event);
}

// The splitter moves here in one step, to the clamped height of the pointer. Releasing another
// button leaves the drag running.
void CBandwidthWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        m_topHeight = bandwidth::ClampSplitter(event->position().toPoint().y(), height());
        m_fullRepaint = true;
        update();
        return;
    }
    CDockWnd::mouseReleaseEvent(event);
}
