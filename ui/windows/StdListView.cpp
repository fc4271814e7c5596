/*
 * Paints and operates a list whose rows live in m_rows: the widget holds the count, focus, anchor
 * and scroll position and fetches a row by index when it needs one. Selection and focus bits are
 * stored in the rows under PROP_ROW_UI, and painting and selection code read them back from there.
 * Clicks go to the row first and then to the default selection, while menus and commands are
 * queued and arrive in OnCommand. Create has to run before row counts take effect, and OnDestroy
 * leaves the tick and idle registries before it shuts the rows down.
 */
#include "ui/windows/StdListView.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <utility>

#include "core/ItemPtr.h"
#include "core/PropertyIds.h"
#include "ui/ListColours.h"
#include "ui/ListViewIds.h"
#include "ui/WindowHostRegistry.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ColumnWidths.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtCanvas.h"
#include "ui/windows/QtMenu.h"
#include "ui/windows/QtText.h"
#include "ui/windows/StdListEdit.h"

namespace {

// Placement bits of a placed context menu.
constexpr uint32_t kPlaceRightEdge = 0x10000;
constexpr uint32_t kPlaceBelow = 0x20000;
// Keeps m_menuPlacement non-zero even when neither placement bit is given, because RunContextMenu
// takes zero to mean a menu at m_menuPoint.
constexpr uint32_t kPlaced = 0x80000000;

// The indentation of one tree level for rows of height h.
int32_t IndentStep(int32_t h) {
    // Integer division: a row of 16 pixels gives 2 * (3 + 8) = 22 per level, a row of 20 gives 24.
    return 2 * (h / 5 + 8);
}

// The focus frame as the platform style draws it around a list's current row.
void DrawFocusFrame(QWidget* view, QPainter& painter, const QRect& row, const QColor& background) {
    QStyleOptionFocusRect frame;
    frame.initFrom(view);
    frame.rect = row;
    // The Windows styles can skip the focus rectangle when the keyboard state is missing, for
    // example after a mouse click, so it is set here in any case.
    frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    frame.backgroundColor = background;
    view->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, view);
}

}  // namespace

// Translates Qt key codes into Windows virtual-key codes, the numbers m_keyMap is searched with. 0
// means the key has no translation, and keyPressEvent then does not call HandleKey.
int VirtualKeyOf(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) {
        return qtKey;  // the same codes as upper-case ASCII
    }
    // The function keys are consecutive in both numberings: F5 gives 0x70 + 4 = 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x70 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Backspace:
            return 0x08;
        case Qt::Key_Tab:
            return 0x09;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 0x0D;
        case Qt::Key_Escape:
            return 0x1B;
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Insert:
            return 0x2D;
        case Qt::Key_Delete:
            return 0x2E;
        default:
            return 0;
    }
}

CStdListView::CStdListView(QWidget* parent)
    : QAbstractScrollArea(parent), m_colours(DefaultListColours()) {
    setFocusPolicy(Qt::StrongFocus);
    m_headerModel = new QStandardItemModel(0, 0, this);
    m_header = new QHeaderView(Qt::Horizontal, this);
    m_header->setModel(m_headerModel);
    m_header->setSectionsMovable(true);
    m_header->setSectionsClickable(true);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setStretchLastSection(false);
    m_header->setHighlightSections(false);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(m_header, &QHeaderView::sectionClicked, this,
            [this](int logical) { OnColumnClick(logical); });
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        UpdateScrollBars();
        viewport()->update();
    });
    // Moving a column leaves the total width alone, so the scroll range stands and a repaint is
    // enough.
    connect(m_header, &QHeaderView::sectionMoved, this, [this] { viewport()->update(); });
    m_editor = std::make_unique<CStdListEdit>(this);
    // The header has to exist by now: a font change reaches changeEvent, which sets the scroll
    // bars from the header's length.
    setFont(ui::ProgramDynFont());
    // Needed as well as changeEvent, since setFont sends no event when the font stays the same.
    MeasureRowHeight();
    LayoutHeader();
}

CStdListView::~CStdListView() {
    OnDestroy();
}

bool CStdListView::Create(IObject* root, int controlId, QWidget* parent) {
    if (m_hasWindow) return false;
    m_controlId = controlId;
    if (parent && parentWidget() != parent) setParent(parent);
    setGeometry(0, 0, 0, 0);
    show();
    // Set before Open, because OnRowCountChanged ignores the counts it is given while there is no
    // window.
    m_hasWindow = true;
    MeasureRowHeight();
    m_rows.Open(root);
    CTickRegistry::Register(this, 1, 1);
    RegisterIdleClient(this, true);
    // Set last: until then a growing count does not scroll to the end and ResortIfDue does
    // nothing.
    m_created = true;
    return true;
}

// Runs its body once, whether called directly or from the destructor. m_destroyed is set first so
// that queued commands and resorts arriving later return at once.
void CStdListView::OnDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    // Rows that disappear during Shutdown must not be reported to the parent as a list that ran
    // empty.
    notifyOnEmpty = false;
    CTickRegistry::Unregister(this);
    RegisterIdleClient(this, false);
    // The editor holds a reference to its item, so the edit is dropped, without writing, before
    // the rows are shut down.
    if (m_editor && m_editor->IsEditing()) m_editor->EndEdit(m_editor->EditedItem());
    m_rows.Shutdown();
    m_hasWindow = false;
}

// ---- columns and layout --------------------------------------------------------------

void CStdListView::AddColumn(const ListColumn& column, int width, int format,
                             const std::string& title, std::string_view typical) {
    // The column table chooses the index, and the header model and m_typical use the same one, so
    // a logical header section and a table column share one number.
    const int index = m_columns.AddColumn(column);
    m_headerModel->insertColumn(index);
    m_headerModel->setHeaderData(index, Qt::Horizontal, ui::ToQString(title));
    const Qt::Alignment align = format == kFormatRight    ? Qt::AlignRight
                                : format == kFormatCentre ? Qt::AlignHCenter
                                                          : Qt::AlignLeft;
    m_headerModel->setHeaderData(index, Qt::Horizontal,
                                 QVariant::fromValue(align | Qt::AlignVCenter),
                                 Qt::TextAlignmentRole);
    m_typical.resize(static_cast<size_t>(index) + 1);
    m_typical[static_cast<size_t>(index)] = typical;
    // FittedWidth looks up the typical text by index, so that text has to be stored before this
    // call.
    m_header->resizeSection(index, FittedWidth(index, width));
    LayoutHeader();
    UpdateScrollBars();
    viewport()->update();
}

int CStdListView::FittedWidth(int index, int least) const {
    return FittedColumnWidth(*m_header, index, font(), {least, ColumnTypical(index), 0},
                             kCellInsets);
}

// An index outside m_typical yields a static empty string, so the reference is valid either way. A
// reference to a real entry may dangle after AddColumn grows the vector.
const std::string& CStdListView::ColumnTypical(int index) const {
    static const std::string none;
    return index >= 0 && static_cast<size_t>(index) < m_typical.size()
               ? m_typical[static_cast<size_t>(index)]
               : none;
}

std::string CStdListView::SaveLayout() {
    std::vector<int> widths;
    std::vector<int> order;
    // The two lists are indexed differently: widths by logical column, order by position on
    // screen. Columns 0, 1, 2 shown as 2, 0, 1 save the order 2, 0, 1, while widths[0] is still
    // that of column 0.
    for (int i = 0; i < m_columns.ColumnCount(); ++i) {
        widths.push_back(m_header->sectionSize(i));
        order.push_back(m_header->logicalIndex(i));
    }
    return m_columns.SaveLayout(widths, order);
}

void CStdListView::LoadLayout(std::string_view text) {
    CListColumnTable::Layout layout;
    if (!m_columns.LoadLayout(text, &layout)) return;
    for (size_t i = 0; i < layout.widths.size() && static_cast<int>(i) < m_header->count(); ++i) {
        m_header->resizeSection(static_cast<int>(i), layout.widths[i]);
    }
    // An order for a different number of columns is ignored, although the widths above were
    // applied as far as they reach.
    if (static_cast<int>(layout.order.size()) == m_header->count()) {
        for (int position = 0; position < static_cast<int>(layout.order.size()); ++position) {
            const int logical = layout.order[static_cast<size_t>(position)];
            // Positions are filled from the left, so a later move does not disturb an earlier one.
            // For the order 2, 0, 1 the first step moves column 2 to the front, and the other two
            // columns are then already in place.
            m_header->moveSection(m_header->visualIndex(logical), position);
        }
    }
}

void CStdListView::OnColumnClick(int column) {
    if (!m_columns.ClickColumn(column)) return;
    if (autoSort) SortRows(true);
    viewport()->update();
}

// ---- marks ---------------------------------------------------------------------------

template <class F>
bool CStdListView::ForEachRowMark(F f) {
    // The end of the list is the first index RowAt refuses, not m_itemCount. The walk returns true
    // as soon as f does; rows without properties are skipped, and a mark that cannot be read
    // counts as not set.
    for (int32_t i = 0;; ++i) {
        ItemPtr<IObject> row;
        uint32_t level = 0;
        uint32_t bits = 0;
        if (RowAt(i, row.Out(), &level, &bits) < 0) return false;
        ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(row.Get());
        if (!props) continue;
        uint32_t mark = 0;
        if (props->GetValue(PROP_MARK, &mark) < 0) mark = 0;
        if (f(*props, mark != 0)) return true;
    }
}

void CStdListView::SyncMarkImages() {
    // Returning false keeps the walk going to the last row. PROP_ROW_UI is written as a whole
    // here, not merged bit by bit as in MirrorState.
    ForEachRowMark([](IItemProperties& props, bool marked) {
        props.SetValue(PROP_ROW_UI, marked ? kRowSelected : 0);
        return false;
    });
    viewport()->update();
}

bool CStdListView::AnyItemMarked() {
    return ForEachRowMark([](IItemProperties&, bool marked) { return marked; });
}

std::vector<ItemPtr<IObject>> CStdListView::CollectMarkedItems(uint32_t id, size_t capacity) {
    std::vector<ItemPtr<IObject>> marked;
    // capacity limits the result, not the rows looked at: a row whose property is missing or 0, or
    // that yields no object through IRowObject, uses up none of it.
    for (int32_t i = 0; marked.size() < capacity; ++i) {
        ItemPtr<IObject> row;
        uint32_t level = 0;
        uint32_t bits = 0;
        if (RowAt(i, row.Out(), &level, &bits) < 0) break;
        ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(row.Get());
        uint32_t value = 0;
        if (!props || props->GetValue(id, &value) < 0 || value == 0) continue;
        ItemPtr<IRowObject> rowObject = QueryPtr<IRowObject>(row.Get());
        ItemPtr<IObject> object;
        if (rowObject && rowObject->GetObject(object.Out()) >= 0 && object)
            marked.push_back(std::move(object));
    }
    return marked;
}

// ---- geometry ------------------------------------------------------------------------

void CStdListView::MeasureRowHeight() {
    const QFontMetrics metrics(font());
    // The height has a floor of 16 and a negative leading counts as 0: a font 12 high with no
    // leading gives 16, one 18 high gives 20.
    m_rowHeight = std::max(16, metrics.height() + std::max(0, metrics.leading()) + 2);
}

void CStdListView::LayoutHeader() {
    const int height = m_header->sizeHint().height();
    // The margin frees a strip above the viewport for the header, so that row coordinates start at
    // 0 just below it.
    setViewportMargins(0, height, 0, 0);
    const QRect area = contentsRect();
    m_header->setGeometry(area.left(), area.top(), viewport()->width(), height);
}

int CStdListView::TopIndex() const {
    // The vertical scroll bar counts rows, not pixels, so its value is the index of the first
    // visible row.
    return verticalScrollBar()->value();
}

void CStdListView::SetTopIndex(int top) {
    verticalScrollBar()->setValue(top);
}

int CStdListView::RowsPerPage() const {
    // Counts whole rows: 100 pixels with rows of 16 make 6, and the partly visible seventh is left
    // out. The minimum of 1 keeps paging and scrolling working in a very low viewport.
    return std::max(1, viewport()->height() / m_rowHeight);
}

void CStdListView::UpdateScrollBars() {
    const int page = RowsPerPage();
    // The last scroll position shows a full last page: 50 rows with a page of 20 stop at 30, and a
    // list that fits cannot scroll.
    verticalScrollBar()->setRange(0, std::max(0, m_itemCount - page));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(1);
    const int width = viewport()->width();
    horizontalScrollBar()->setRange(0, std::max(0, m_header->length() - width));
    horizontalScrollBar()->setPageStep(std::max(1, width));
    horizontalScrollBar()->setSingleStep(std::max(1, m_rowHeight));
    // A smaller range may have pulled the scroll value back, so the header's offset is read afresh
    // after the ranges are set.
    m_header->setOffset(horizontalScrollBar()->value());
}

QRect CStdListView::RowRect(int index) const {
    const int left = -horizontalScrollBar()->value();
    // These are viewport coordinates, so rows above the top get a negative y. With top row 10 and
    // a height of 16, row 12 starts at 32. The width is that of all columns, not of the viewport.
    return QRect(left, (index - TopIndex()) * m_rowHeight, m_header->length(), m_rowHeight);
}

int CStdListView::HitTest(QPoint p) const {
    // Division rounds toward zero, so without this test a y of -5 would hit the top row. x is not
    // looked at: a click to the right of the last column still hits the row.
    if (p.y() < 0 || m_rowHeight <= 0) return -1;
    const int index = TopIndex() + p.y() / m_rowHeight;
    return index < m_itemCount ? index : -1;
}

void CStdListView::EnsureVisible(int index) {
    if (index < 0 || index >= m_itemCount) return;
    const int top = TopIndex();
    const int page = RowsPerPage();
    if (index < top) {
        SetTopIndex(index);
    } else if (index >= top + page) {
        // Scrolls no further than needed, making the row the last whole one on the page: with top
        // 0 and a page of 20, row 25 gives top 6.
        SetTopIndex(index - page + 1);
    }
}

// Fills kMaxColumns entries whatever the header holds, so the caller's array must have that size.
// Unused entries carry kColumnSpanEnd on both sides, and columns beyond kMaxColumns are left out.
void CStdListView::ColumnSpans(ColumnSpan* spans, uint32_t level, int32_t* unindentedLeft) const {
    const int count = std::min(m_header->count(), kMaxColumns);
    for (int i = 0; i < kMaxColumns; ++i) {
        if (i >= count) {
            spans[i] = {kColumnSpanEnd, kColumnSpanEnd};
            continue;
        }
        const int x = m_header->sectionViewportPosition(i);
        // kCellInsets: 2 on the left, 3 on the right.
        spans[i] = {x + 2, x + m_header->sectionSize(i) - 3};
    }
    // Taken before the indentation is added, because DrawItem measures the tree lines from the
    // unindented edge.
    if (unindentedLeft) *unindentedLeft = spans[0].left;
    if (count > 0) {
        // Only column 0 is indented: a left edge of 2 at level 2 with a step of 22 becomes 46. The
        // sum is made in 64 bits and capped at the right edge, so a deep level gives an empty span
        // and not an overflow.
        const int64_t indented = static_cast<int64_t>(spans[0].left) +
                                 static_cast<int64_t>(level) * IndentStep(m_rowHeight);
        spans[0].left = static_cast<int32_t>(std::min<int64_t>(indented, spans[0].right));
    }
}

void CStdListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    LayoutHeader();
    UpdateScrollBars();
}

void CStdListView::scrollContentsBy(int, int) {
    // The header is a separate widget and does not scroll with the rows, so it is shifted here;
    // the rows are repainted from the scroll values and the deltas are not needed.
    m_header->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

void CStdListView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Comes first because the page size in UpdateScrollBars is computed from the new row
        // height.
        MeasureRowHeight();
        UpdateScrollBars();
        viewport()->update();
    }
}

// ---- painting ------------------------------------------------------------------------

ItemResult CStdListView::RowAt(int32_t index, IObject** row, uint32_t* level, uint32_t* lineBits) {
    // GetRow takes the index through a pointer; the copy keeps the caller's value out of its
    // reach.
    int32_t i = index;
    return m_rows.GetRow(&i, row, level, lineBits);
}

void CStdListView::DrawItem(ICanvas& canvas, int index) {
    const QRect bounds = RowRect(index);
    if (bounds.isEmpty()) return;
    // QRect::right and bottom lie one pixel inside the rectangle, while Rect ends one past it, so
    // the edges are computed from the sizes.
    const Rect row{bounds.left(), bounds.top(), bounds.left() + bounds.width(),
                   bounds.top() + bounds.height()};
    ItemPtr<IObject> object;
    uint32_t level = 0;
    uint32_t lineBits = 0;
    if (RowAt(index, object.Out(), &level, &lineBits) < 0 || !object) return;
    uint32_t rowUi = 0;
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(object.Get());
    const bool selected =
        props && props->GetValue(PROP_ROW_UI, &rowUi) >= 0 && (rowUi & kRowSelected);
    ColumnSpan spans[kMaxColumns];
    int32_t unindented = 0;
    ColumnSpans(spans, level, &unindented);
    // A row without IItemPaint shows the plain background, but still gets its tree lines below.
    if (ItemPtr<IItemPaint> paint = QueryPtr<IItemPaint>(object.Get())) {
        paint->PaintRow(HostObject(), &canvas, row, index, (selected ? 1u : 0u) | kFlagFromView,
                        spans, m_columns.DisplayIds(), viewKind, m_colours.data());
    }
    if (spans[0].left == kColumnSpanEnd) return;
    // The lines of the ancestors that have siblings below them.
    const int32_t h = m_rowHeight;
    const int32_t step = IndentStep(h);
    for (uint32_t n = level; n-- > 0;) {
        // Bit 0 belongs to the innermost line: at level 3, n = 2 reads bit 0 and n = 0 reads bit
        // 2. From 32 on there is no bit to read and the shift would be undefined.
        const uint32_t bit = level - 1 - n;
        if (bit >= 32 || !(lineBits & (1u << bit))) continue;
        const int64_t x =
            static_cast<int64_t>(unindented) + 7 + h / 5 + static_cast<int64_t>(n) * step;
        // Skips this line without ending the loop: n counts down, so the lines still to come lie
        // further left and may fit.
        if (x >= spans[0].right) continue;
        for (int32_t y = row.top; y < row.bottom; ++y) {
            // Every second pixel makes a dotted line. y is counted from the viewport and not from
            // the row, so the dots keep their spacing across rows of odd height.
            if (y & 1) canvas.SetPixel(static_cast<int32_t>(x), y, m_colours[5]);
        }
    }
}

void CStdListView::paintEvent(QPaintEvent*) {
    // Has to precede the drawing: a row that calls PlaceEditor while it paints clears the mark,
    // and a mark that is still set makes CheckPlacement cancel the edit.
    m_editor->MarkNotPlaced();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), ui::ToQColor(m_colours[0]));
    ui::QtCanvas canvas(painter, font());
    const int height = viewport()->height();
    // The whole viewport is redrawn whatever the event's region, including a last row that is only
    // partly visible.
    for (int i = TopIndex(), y = 0; i < m_itemCount && y < height; ++i, y += m_rowHeight) {
        DrawItem(canvas, i);
    }
    // Keyboard users see where Ctrl and an arrow key left the focus.
    const QRect focused = RowRect(m_focus);
    if (hasFocus() && m_focus >= 0 && m_focus < m_itemCount && focused.top() < height &&
        focused.bottom() >= 0) {
        // The frame is given the row's background colour: entry 2 for a selected row, otherwise 0
        // or 1 for even and odd rows.
        const size_t background = ItemState(m_focus, kRowSelected) ? 2 : (m_focus & 1);
        DrawFocusFrame(this, painter, focused, ui::ToQColor(m_colours[background]));
    }
}

// ---- row counts and notices ----------------------------------------------------------

void CStdListView::Post(std::function<void()> job) {
    // The job runs later from the event loop, after the current handler has returned; Qt drops it
    // if this widget is deleted first.
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

void CStdListView::PostToParent(uint32_t id) {
    Post([this, id] { emit ParentCommand(id); });
}

void CStdListView::SendToParent(uint32_t id) {
    // Emitted during the call, so directly connected slots have finished before OnCommand or Click
    // goes on.
    emit ParentCommand(id);
}

void CStdListView::OnRowCountChanged(uint32_t newCount, uint32_t oldCount) {
    // Recorded even without a window. It keeps a list that never held a row from reporting that it
    // became empty.
    if (newCount != 0) m_hadRows = true;
    if (!m_hasWindow) return;
    m_itemCount = static_cast<int>(std::min<uint32_t>(newCount, 0x7FFFFFFF));
    // Focus and anchor are plain indexes, so one that now lies past the end is forgotten.
    if (m_focus >= m_itemCount) m_focus = -1;
    if (m_anchor >= m_itemCount) m_anchor = -1;
    UpdateScrollBars();
    viewport()->update();
    // Has to follow UpdateScrollBars, because the scroll bar clamps the new position to its range.
    if (followEnd && m_created && newCount > oldCount) EnsureVisible(m_itemCount - 1);
    if (newCount == 0 && m_hadRows) {
        if (notifyOnEmpty) PostToParent(static_cast<uint32_t>(m_controlId));
        if (commandAfterSort) PostToParent(commandAfterSort);
    }
    if (notifyOnChange && newCount != oldCount) PostToParent(static_cast<uint32_t>(m_controlId));
}

void CStdListView::OnDisplayTextChanged() {
    if (commandAfterSort) PostToParent(commandAfterSort);
}

std::string CStdListView::WindowText() {
    const uint32_t id = m_rows.DisplayTextId();
    std::string text;
    if (id == 0 || m_rows.GetText(id, &text) < 0) text.clear();
    return text;
}

// ---- sorting -------------------------------------------------------------------------

ItemResult CStdListView::SortRows(bool force) {
    // The comparer is given the current keys for the length of this one sort. m_rows receives the
    // view as its comparer, and SortingComparer and Less lead from there to m_comparer.
    m_comparer.BeginSort(m_columns.SortKeys());
    const ItemResult r = m_rows.SortChildren(this, force ? 1 : 0);
    m_comparer.EndSort();
    return r;
}

void CStdListView::ResortIfDue() {
    if (!autoSort || !m_created || m_destroyed) return;
    // Any result other than S_OK, other success codes included, ends here with no notice and no
    // repaint.
    if (SortRows(false) != S_OK) return;
    if (commandAfterSort) PostToParent(commandAfterSort);
    viewport()->update();
}

void CStdListView::OnIdle() {
    if (!m_resortDue) return;
    // Cleared before sorting, so that a request raised during the sort survives until the next
    // idle pass.
    m_resortDue = false;
    ResortIfDue();
}

CListSortComparer* CStdListView::SortingComparer(IViewCompare* comparer) {
    return comparer == static_cast<IViewCompare*>(this) && m_comparer.Sorting() ? &m_comparer
                                                                                : nullptr;
}

int32_t CStdListView::Less(IObject* a, IObject* b) {
    return m_comparer.Compare(a, b, m_columns.SortKeys()) ? 1 : 0;
}

// ---- the view's interfaces -----------------------------------------------------------

ItemResult CStdListView::QueryViewPart(const InterfaceId& id, void** out) {
    return AnswerInterfaces<IViewCompare, ICellEditor, IViewCommands, IWindowHostProvider>(this, id,
                                                                                           out);
}

ItemResult CStdListView::BeginEdit(IObject* item, uint32_t columnId, uint32_t editTextId,
                                   uint32_t commitTextId) {
    // An open edit is dropped, not written back by the focus change that follows.
    if (m_editor->IsEditing()) m_editor->EndEdit(m_editor->EditedItem());
    setFocus(Qt::OtherFocusReason);
    m_editor->BeginEdit(item, columnId, editTextId, commitTextId);
    return S_OK;
}

ItemResult CStdListView::PlaceEditor(IObject* item, uint32_t columnId, const Rect& cell) {
    m_editor->PlaceOverCell(item, columnId, cell);
    return S_OK;
}

ItemResult CStdListView::EndEdit(IObject* item) {
    m_editor->EndEdit(item);
    return S_OK;
}

ItemResult CStdListView::ShowContextMenu(Point clientPoint, uint32_t parameter) {
    // The parameter and the point are kept in members and read when the queued command runs, so a
    // second call before that replaces them.
    m_contextParameter = parameter;
    m_menuPlacement = 0;
    m_menuPoint = viewport()->mapToGlobal(QPoint(clientPoint.x, clientPoint.y));
    Post([this] { OnCommand(kCmdContextMenu); });
    return S_OK;
}

ItemResult CStdListView::PostCommand(uint32_t id) {
    // Restricts callers to the range of row commands; the view's own commands, such as the context
    // menu, have separate methods.
    if (id < kCmdFirstRowCommand || id > kCmdLastRowCommand) return E_FAIL;
    Post([this, id] { OnCommand(id); });
    return S_OK;
}

ItemResult CStdListView::RunDefaultAction(uint32_t parameter) {
    m_contextParameter = parameter;
    Post([this] { OnCommand(kCmdDefaultAction); });
    return S_OK;
}

ItemResult CStdListView::GetWindowHost(IWindowHost** out) {
    HandOut(services().mainWindowHost, out);
    return S_OK;
}

// ---- commands and menus --------------------------------------------------------------

void CStdListView::OnCommand(uint32_t id) {
    // A command queued before OnDestroy can still arrive after it, when the rows are already shut
    // down.
    if (m_destroyed) return;
    // Asked first, so an id it takes does not reach the cases below.
    if (OnOwnCommand(id)) return;
    if (id == kCmdContextMenu) {
        RunContextMenu();
    } else if (id == kCmdDefaultAction) {
        RunDefaultActionCommand();
    } else if (id == kCmdSelectAll) {
        SetItemState(-1, kRowSelected, kRowSelected);
        viewport()->update();
    } else if (id >= kCmdFirstRowCommand && id <= kCmdLastRowCommand) {
        m_rows.Execute(HostObject(), kFlagFromView, id);
        // The command may have changed values the rows are sorted by. Sorting waits for the idle
        // pass, so several commands in a row cost one sort.
        m_resortDue = true;
        if (notifyOnClick) SendToParent(static_cast<uint32_t>(m_controlId));
        viewport()->update();
    }
}

void CStdListView::ShowPlacedMenu(uint32_t placement, const QRect& clientRect) {
    // The low 16 bits are the menu parameter and the placement bits lie above them: 0x30005 means
    // parameter 5, right edge and below.
    m_contextParameter = placement & 0xFFFF;
    m_menuPlacement = kPlaced | (placement & (kPlaceRightEdge | kPlaceBelow));
    m_excludeRect = clientRect;
    Post([this] { OnCommand(kCmdContextMenu); });
}

CMenuModel CStdListView::ContextMenu(uint32_t parameter) {
    // BuildContextMenu reads the member, so the parameter is swapped in for the build and then
    // restored; a menu command still in the queue keeps its own.
    const uint32_t saved = std::exchange(m_contextParameter, parameter);
    CMenuModel menu;
    BuildContextMenu(menu);
    m_contextParameter = saved;
    return menu;
}

void CStdListView::BuildContextMenu(CMenuModel& menu) {
    menu.Clear();
    m_rows.BuildMenu(&menu, kFlagFromView, m_contextParameter, viewKind, m_colours.data());
}

void CStdListView::RunContextMenu() {
    CMenuModel menu;
    BuildContextMenu(menu);
    QPoint at = m_menuPoint;
    bool alignRight = false;
    bool alignBottom = false;
    if (m_menuPlacement != 0) {
        const QPoint topLeft = viewport()->mapToGlobal(m_excludeRect.topLeft());
        const QPoint bottomRight = viewport()->mapToGlobal(
            m_excludeRect.topLeft() + QPoint(m_excludeRect.width(), m_excludeRect.height()));
        alignRight = (m_menuPlacement & kPlaceRightEdge) != 0;
        const bool below = (m_menuPlacement & kPlaceBelow) != 0;
        // The menu is set against the excluded rectangle: with kPlaceBelow its top starts at the
        // lower edge, otherwise its bottom ends at the upper edge. With kPlaceRightEdge the two
        // right edges line up.
        at = QPoint(alignRight ? bottomRight.x() : topLeft.x(),
                    below ? bottomRight.y() : topLeft.y());
        alignBottom = !below;
    }
    const uint32_t chosen = TrackMenu(menu, at, alignRight, alignBottom);
    if (chosen) Post([this, chosen] { OnCommand(chosen); });
}

uint32_t CStdListView::TrackMenu(const CMenuModel& menu, QPoint screenPos, bool alignRight,
                                 bool alignBottom) {
    if (menu.Empty()) return 0;
    std::unique_ptr<QMenu> shown = ui::BuildMenu(menu, this);
    // exec wants the top left corner, so the size must be known beforehand: a menu 120 wide,
    // aligned to a right edge at 500, opens at 380.
    const QSize size = shown->sizeHint();
    if (alignRight) screenPos.rx() -= size.width();
    if (alignBottom) screenPos.ry() -= size.height();
    QAction* chosen = shown->exec(screenPos);
    return chosen && chosen->data().isValid() ? chosen->data().toUInt() : 0;
}

void CStdListView::RunDefaultActionCommand() {
    CMenuModel menu;
    BuildContextMenu(menu);
    for (size_t i = 0; i < menu.Count(); ++i) {
        const CMenuModel::Entry& entry = menu.At(i);
        // The first plain entry marked as default decides. The loop ends there even if its id lies
        // outside 1 to 0xFFFE and nothing is posted.
        if (!(entry.flags & CMenuModel::kDefault) || entry.separator || entry.popup) continue;
        if (entry.id >= 1 && entry.id <= 0xFFFE) {
            const uint32_t id = entry.id;
            Post([this, id] { OnCommand(id); });
        }
        return;
    }
}

bool CStdListView::HandleKey(int virtualKey) {
    auto it = m_keyMap.find(virtualKey);
    if (it == m_keyMap.end()) return false;
    const KeyCommand bound = it->second;
    // Unless bound with kPostDirectly, a key works only while its command is in the menu built for
    // the binding's parameter. Otherwise false is returned and keyPressEvent goes on to its own
    // handling of the key.
    if (bound.menuParameter != kPostDirectly) {
        m_contextParameter = static_cast<uint32_t>(bound.menuParameter);
        CMenuModel menu;
        BuildContextMenu(menu);
        if (!menu.Has(bound.command)) return false;
    }
    Post([this, command = bound.command] { OnCommand(command); });
    return true;
}

// ---- selection -----------------------------------------------------------------------

uint32_t CStdListView::ItemState(int index, uint32_t mask) {
    ItemPtr<IObject> row;
    uint32_t level = 0;
    uint32_t bits = 0;
    // A negative index, a missing row and a row without the property all read as no bits set, so
    // callers need no check of their own.
    if (index < 0 || RowAt(index, row.Out(), &level, &bits) < 0) return 0;
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(row.Get());
    uint32_t state = 0;
    if (!props || props->GetValue(PROP_ROW_UI, &state) < 0) return 0;
    return state & mask;
}

void CStdListView::MirrorState(int index, uint32_t newState, uint32_t oldState) {
    // A call either sets bits or clears them, with the other argument 0; the non-zero one is the
    // mask.
    const uint32_t mask = newState ? newState : oldState;
    if (index < 0) {
        // The mask goes into the high 16 bits and the new bits into the low ones: for a bit of
        // value 2, setting it in all rows sends 0x00020002 and clearing it 0x00020000.
        m_rows.SetValue(PROP_ROW_UI_ALL, (mask << 16) | (newState & 0xFFFF));
    } else {
        ItemPtr<IObject> row;
        uint32_t level = 0;
        uint32_t bits = 0;
        if (RowAt(index, row.Out(), &level, &bits) < 0) return;
        ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(row.Get());
        uint32_t v = 0;
        if (props && props->GetValue(PROP_ROW_UI, &v) >= 0) {
            // Bits outside the mask stay as they are: clearing 4 in a value of 5 leaves 1.
            props->SetValue(PROP_ROW_UI, ((v & ~mask) | (mask & newState)) & 0xFFFF);
        }
    }
    viewport()->update();
    if (notifyOnChange) PostToParent(static_cast<uint32_t>(m_controlId));
}

// The list control reports bits that go and bits that come as separate changes, so that
// the mirror's one mask always covers exactly the bits that changed.
void CStdListView::SetItemState(int index, uint32_t state, uint32_t mask) {
    if (index < 0) {
        // A negative index means all rows, and the change is sent without comparing it with what
        // each row holds.
        MirrorState(-1, state & mask, mask & ~state);
        return;
    }
    // With old bits 1, state 2 and mask 3 the next value is 2, so one call clears 1 and another
    // sets 2. If nothing differs there is no call, and so no notice to the parent.
    const uint32_t old = ItemState(index);
    const uint32_t next = (old & ~mask) | (state & mask);
    if (const uint32_t cleared = old & ~next) MirrorState(index, 0, cleared);
    if (const uint32_t set = next & ~old) MirrorState(index, set, 0);
}

void CStdListView::SetFocusItem(int index) {
    // The old row gives up its focus bit first, so one row at most carries it. An index of -1 just
    // removes the focus.
    if (m_focus >= 0 && m_focus != index) SetItemState(m_focus, 0, kRowFocused);
    m_focus = index;
    if (index >= 0) SetItemState(index, kRowFocused, kRowFocused);
}

void CStdListView::SelectOnly(int index) {
    SetItemState(-1, 0, kRowSelected);
    SetItemState(index, kRowSelected, kRowSelected);
    SetFocusItem(index);
    // The anchor is the fixed end of later Shift selections, so a plain choice moves it along with
    // the focus.
    m_anchor = index;
}

void CStdListView::SelectRange(int from, int to) {
    const int step = from <= to ? 1 : -1;
    for (int i = from;; i += step) {
        SetItemState(i, kRowSelected, kRowSelected);
        // Tested after the row is selected, so both ends are included, in either direction, and
        // from == to selects one row.
        if (i == to) break;
    }
}

void CStdListView::DefaultClick(uint32_t kind, int index, Qt::KeyboardModifiers modifiers) {
    setFocus(Qt::MouseFocusReason);
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (index < 0) {
        // A click on the empty area clears the selection unless Ctrl is held; focus and anchor
        // stay where they are.
        if (!ctrl) SetItemState(-1, 0, kRowSelected);
        return;
    }
    if (kind == kClickRight) {
        // A right click on a selected row keeps the whole selection, so that a choice of several
        // rows survives opening its menu.
        if (ItemState(index, kRowSelected)) {
            SetFocusItem(index);
        } else {
            SelectOnly(index);
        }
        return;
    }
    // The anchor does not move here, so repeated Shift clicks all start from the same row. Without
    // an anchor, Shift is ignored and the Ctrl or plain case applies.
    if (shift && m_anchor >= 0) {
        if (!ctrl) SetItemState(-1, 0, kRowSelected);
        SelectRange(m_anchor, index);
        SetFocusItem(index);
    } else if (ctrl) {
        SetItemState(index, ItemState(index, kRowSelected) ? 0 : kRowSelected, kRowSelected);
        SetFocusItem(index);
        m_anchor = index;
    } else {
        SelectOnly(index);
    }
}

void CStdListView::MoveFocusTo(int index, Qt::KeyboardModifiers modifiers) {
    if (m_itemCount <= 0) return;
    // Clamped here, so the key handler may pass focus - 1 or focus + page without checking the
    // ends.
    index = std::clamp(index, 0, m_itemCount - 1);
    if (modifiers & Qt::ShiftModifier) {
        if (!(modifiers & Qt::ControlModifier)) SetItemState(-1, 0, kRowSelected);
        SelectRange(m_anchor >= 0 ? m_anchor : index, index);
        SetFocusItem(index);
    } else if (modifiers & Qt::ControlModifier) {
        // Ctrl moves the focus alone; the selection stays until Space or a click changes it.
        SetFocusItem(index);
    } else {
        SelectOnly(index);
    }
    EnsureVisible(index);
}

// ---- input ---------------------------------------------------------------------------

void CStdListView::Click(uint32_t kind, QPoint point, Qt::KeyboardModifiers modifiers) {
    // Sorting comes before the hit test, since a sort in between could put another row at the
    // index that was found.
    ResortIfDue();
    const Point p{point.x(), point.y()};
    const int index = HitTest(point);
    bool suppress = false;
    if (index < 0) {
        if (kind == kClickRight) ShowContextMenu(p, 0);
    } else {
        const QRect bounds = RowRect(index);
        const Rect row{bounds.left(), bounds.top(), bounds.left() + bounds.width(),
                       bounds.top() + bounds.height()};
        ItemPtr<IObject> object;
        uint32_t level = 0;
        uint32_t lineBits = 0;
        ColumnSpan spans[kMaxColumns];
        // A row without IItemClick leaves this value, which is not HANDLED, so the default
        // selection applies.
        ItemResult r = E_NOTIMPL;
        if (RowAt(index, object.Out(), &level, &lineBits) < 0 || !object) {
            ColumnSpans(spans, 0);
            // When the row cannot be fetched, the click goes to m_rows itself, with spans that
            // carry no indentation.
            r = m_rows.OnRowClick(HostObject(), kind, p, row, index, spans, m_columns.DisplayIds(),
                                  viewKind, m_colours.data());
        } else if (ItemPtr<IItemClick> click = QueryPtr<IItemClick>(object.Get())) {
            ColumnSpans(spans, level);
            r = click->OnRowClick(HostObject(), kind, p, row, index, spans, m_columns.DisplayIds(),
                                  viewKind, m_colours.data());
        }
        suppress = r == HANDLED;
    }
    // The parent is told even when the row handled the click, and before the default selection
    // changes.
    if (notifyOnClick) SendToParent(static_cast<uint32_t>(m_controlId));
    if (!suppress) DefaultClick(kind, index, modifiers);
    viewport()->update();
}

void CStdListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Click(kClickLeft, event->position().toPoint(), event->modifiers());
    } else if (event->button() == Qt::RightButton) {
        Click(kClickRight, event->position().toPoint(), event->modifiers());
    } else {
        QAbstractScrollArea::mousePressEvent(event);
    }
}

void CStdListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Click(kClickDouble, event->position().toPoint(), event->modifiers());
    } else {
        // The second press of a fast pair arrives as a double click; for buttons other than the
        // left it is treated as an ordinary press.
        mousePressEvent(event);
    }
}

void CStdListView::keyPressEvent(QKeyEvent* event) {
    const int virtualKey = VirtualKeyOf(event->key());
    // Bound commands come before the navigation below, so a binding for an arrow key or Space
    // replaces its usual effect whenever HandleKey accepts it.
    if (virtualKey && HandleKey(virtualKey)) return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int focus = m_focus;
    // One row less than a page, so that a row of the old page stays in view: a page of 20 moves by
    // 19.
    const int page = std::max(1, RowsPerPage() - 1);
    switch (event->key()) {
        case Qt::Key_Up:
            MoveFocusTo(focus < 0 ? 0 : focus - 1, mods);
            return;
        case Qt::Key_Down:
            MoveFocusTo(focus < 0 ? 0 : focus + 1, mods);
            return;
        case Qt::Key_PageUp:
            MoveFocusTo(focus < 0 ? 0 : focus - page, mods);
            return;
        case Qt::Key_PageDown:
            MoveFocusTo(focus < 0 ? 0 : focus + page, mods);
            return;
        case Qt::Key_Home:
            MoveFocusTo(0, mods);
            return;
        case Qt::Key_End:
            // An empty list gives -1 here, and MoveFocusTo returns before it uses the index.
            MoveFocusTo(m_itemCount - 1, mods);
            return;
        case Qt::Key_Space:
            if (focus < 0) return;
            if (mods & Qt::ControlModifier) {
                SetItemState(focus, ItemState(focus, kRowSelected) ? 0 : kRowSelected,
                             kRowSelected);
                m_anchor = focus;
            } else {
                SelectOnly(focus);
            }
            return;
        case Qt::Key_Left:
            // One step is a row height in pixels, as set in UpdateScrollBars; the selection is not
            // touched.
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return;
        case Qt::Key_Right:
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return;
        default:
            QAbstractScrollArea::keyPressEvent(event);
    }
}
