/*
 * Lists the OpenNap networks and their servers and turns the buttons and menu entries into calls
 * on the current network object. The row data stays in that object: the model here keeps just a
 * row count and asks for text and state when the list needs them. After a change the pane calls
 * Refresh, which resets the model if the count differs and repaints. Selection lives in the list,
 * and SaveSelection and RestoreSelection carry it to the network's row marks and back. The network
 * may be null, so handlers check it and fetch it again after a dialog has run.
 */
#include "opennap/windows/OpenNapServersPane.h"

#include <QContextMenuEvent>
#include <QItemSelection>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <cstdio>
#include <vector>

#include "core/LanguageTable.h"
#include "core/Setting.h"
#include "core/SettingsStore.h"
#include "mainwnd/windows/MasterWnd.h"
#include "opennap/OpenNapGroup.h"
#include "opennap/windows/EditOpenNapServerDlg.h"
#include "opennap/windows/RemoveNetworkDlg.h"
#include "search/SearchRequest.h"
#include "search/windows/SearchWnd.h"
#include "transfers/IncomingFolder.h"
#include "transfers/TransferServices.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ColumnListCtrl.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"

namespace {

constexpr BoolSetting kShareKtzReminderShown{"ShareKTZReminderShownC", false};

constexpr int kTextExplanation = 1816;
constexpr int kTextImportTitle = 1817;
constexpr int kTextReminder1 = 1818;
constexpr int kTextReminder2 = 1819;
constexpr int kTextReminder3 = 1820;
constexpr int kTextReminder4 = 1821;
// A literal, unlike the import title, which is a slot number for LangText.
constexpr const char* kExportTitle = "Export servers to KTZ file...";

// Flags tested in the value of GetRowState. The low byte of the same value is the status class, so
// code that wants the class masks with 0xFF.
constexpr int kGroupRow = COpenNapNetwork::kGroupRow;
constexpr int kCollapsed = COpenNapNetwork::kCollapsed;
// Where a row's text starts: right of the box on a group row, further in on a server row.
constexpr int kGroupTextLeft = 24;
constexpr int kServerTextLeft = 40;
// Odd, so the box has a middle pixel: it covers offsets 0 to 8 and the sign's two strokes cross at
// offset 4.
constexpr int kBoxSize = 9;

// The buttons in their row: command, caption, object name, x offset and width in quarters of
// the dialog base unit from the row's left end.
struct PaneButton {
    int id;
    int textSlot;
    const char* name;
    int x;
    int width;
};
// The same index is used for m_buttons, so both follow this order. Neighbours in a group touch (0
// + 45 = 45) and groups are 3 quarters apart (45 + 45 = 90, the next starts at 93). The row ends
// at 348 + 47 = 395, which Layout centres by a fixed offset.
constexpr std::array<PaneButton, 9> kButtons = {{
    {COpenNapServersPane::kCmdConnect, 1807, "connect", 0, 45},
    {COpenNapServersPane::kCmdDisconnect, 1808, "disconnect", 45, 45},
    {COpenNapServersPane::kCmdStopAttempts, 1809, "stopAttempts", 93, 50},
    {COpenNapServersPane::kCmdAdd, 1813, "add", 146, 35},
    {COpenNapServersPane::kCmdEdit, 1814, "edit", 181, 35},
    {COpenNapServersPane::kCmdRemove, 1815, "remove", 216, 35},
    {COpenNapServersPane::kCmdFindKtz, 1810, "findKtz", 254, 47},
    {COpenNapServersPane::kCmdImportKtz, 1811, "importKtz", 301, 47},
    {COpenNapServersPane::kCmdExportKtz, 1812, "exportKtz", 348, 47},
}};

// Yields 0 when there is no colour service, so the pane can be built without one.
uint32_t PaneColor(const char* key) {
    return services().colors ? services().colors->GetColor(key, 0) : 0;
}

// Asked anew at each use instead of being stored, since the result can be null.
COpenNapNetwork* Network() {
    return COpenNapNetwork::Current();
}

// Paints the rows as the list control's owner draw: the whole width, the box, the state colour.
class CRowPainter : public QStyledItemDelegate {
  public:
    CRowPainter(QListView* view, const COpenNapServersPane::RowColors& colors)
        : QStyledItemDelegate(view), m_view(view), m_colors(colors) {}

    // The width is a dummy, because paint uses the full viewport width. The height leaves room for
    // the box: a font height of 16 gives 18, one of 12 gives 15 instead of 14.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const int height = QFontMetrics(m_view->font()).height() + 2;
        return QSize(1, std::max(height, kBoxSize + 6));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Starts at 0 and spans the viewport, whatever width the item has. The mouse handler
        // builds the same rectangle, so the click area lies on the painted box.
        const QRect row(0, option.rect.top(), m_view->viewport()->width(), option.rect.height());
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(row, ui::ToQColor(selected ? m_colors.highlight : m_colors.background));

        const int state = index.data(COpenNapServerRows::kStateRole).toInt();
        const int statusClass = state & 0xFF;
        // Class 3 is painted as online, 1 and 2 as pending, and any other value falls to the
        // offline colour.
        const uint32_t text = statusClass == 3                       ? m_colors.online
                              : statusClass == 1 || statusClass == 2 ? m_colors.pending
                                                                     : m_colors.offline;
        int left = row.left() + kServerTextLeft;
        if (state & kGroupRow) {
            const QRect box = COpenNapServerList::BoxRect(row);
            painter->setPen(ui::ToQColor(m_colors.box));
            painter->drawLine(box.topLeft(), box.topRight());
            painter->drawLine(box.topRight(), box.bottomRight());
            painter->drawLine(box.bottomRight(), box.bottomLeft());
            painter->drawLine(box.bottomLeft(), box.topLeft());
            const int middle = box.top() + 4;
            painter->drawLine(box.left() + 2, middle, box.left() + 6, middle);
            // The horizontal stroke alone makes a minus for an open group; the vertical one turns
            // it into a plus for a collapsed one.
            if (state & kCollapsed)
                painter->drawLine(box.left() + 4, box.top() + 2, box.left() + 4, box.top() + 6);
            left = row.left() + kGroupTextLeft;
        }
        painter->setPen(ui::ToQColor(text));
        painter->setFont(m_view->font());
        painter->drawText(QRect(left, row.top(), std::max(0, row.right() - left), row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
    }

  private:
    QListView* m_view;
    // A reference to the pane's own colours, so values changed by LoadColors show at the next
    // paint without a new delegate.
    const COpenNapServersPane::RowColors& m_colors;
};

}  // namespace

// ---- the rows --------------------------------------------------------------------------------

int COpenNapServerRows::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children, which Qt expects of list models.
    return parent.isValid() ? 0 : m_count;
}

// Nothing is cached here. A row beyond the count, a missing network or another role gives an empty
// value; the colours are left to the delegate, which works them out from kStateRole.
QVariant COpenNapServerRows::data(const QModelIndex& index, int role) const {
    COpenNapNetwork* network = Network();
    if (!network || !index.isValid() || index.row() >= m_count) return {};
    const auto row = static_cast<size_t>(index.row());
    if (role == Qt::DisplayRole) return ui::ToQString(network->GetRowText(row));
    if (role == kStateRole) return network->GetRowState(row);
    return {};
}

void COpenNapServerRows::SetCount(int count) {
    // A reset makes the view drop its selection, and the selection model sends no selectionChanged
    // for it. Callers therefore update the buttons themselves.
    beginResetModel();
    m_count = count;
    endResetModel();
}

void COpenNapServerRows::Repaint() {
    // Tells the view that all rows may have new content while their number stays the same. An
    // empty model has no first and last index to name, hence the test.
    if (m_count > 0) emit dataChanged(index(0), index(m_count - 1));
}

// ---- the list --------------------------------------------------------------------------------

COpenNapServerList::COpenNapServerList(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("servers"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Holds because the delegate's size hint depends on the font alone and not on the row.
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setProperty("controlId", COpenNapServersPane::kIdList);
}

// Centres the box vertically, 8 pixels from the left. For a row 20 high the top is (20 - 9) / 2 =
// 5 pixels down, and the box covers x 8 to 16. Painting and hit testing both use this.
QRect COpenNapServerList::BoxRect(const QRect& row) {
    return QRect(row.left() + 8, row.top() + (row.height() - kBoxSize) / 2, kBoxSize, kBoxSize);
}

// A little larger than the box, to make it easier to hit: one pixel more on the left and right,
// two above and three below.
bool COpenNapServerList::InBoxArea(const QRect& row, QPoint point) {
    const QRect box = BoxRect(row);
    return point.x() >= row.left() + 7 && point.x() <= row.left() + 17 &&
           point.y() >= box.top() - 2 && point.y() <= box.top() + 11;
}

void COpenNapServerList::mousePressEvent(QMouseEvent* event) {
    // The base class goes first, so the press has changed the selection before the callback runs;
    // the callback may reset the model.
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !onBoxClick) return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid()) return;
    const QRect item = visualRect(index);
    const QRect row(0, item.top(), viewport()->width(), item.height());
    // Reports a hit on a server row too, although no box is painted there; the row kind isn't
    // tested here.
    if (InBoxArea(row, at)) onBoxClick(index.row());
}

void COpenNapServerList::contextMenuEvent(QContextMenuEvent* event) {
    if (onContextMenu) onContextMenu(event->globalPos());
}

// ---- the pane --------------------------------------------------------------------------------

COpenNapServersPane::COpenNapServersPane()
    : m_text(new QLabel(this)),
      m_rows(new COpenNapServerRows()),
      m_list(new COpenNapServerList(this)) {
    // The rows are created without a parent, and a view doesn't take ownership of its model. This
    // makes the pane delete them.
    m_rows->setParent(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setText(ui::ToQString(LangText(kTextExplanation)));
    m_text->setProperty("controlId", kIdText);
    m_text->setFont(ui::ProgramNormalFont());

    m_list->setModel(m_rows);
    m_list->setItemDelegate(new CRowPainter(m_list, m_colors));
    m_list->setFont(ui::ProgramDynFont());
    m_list->onBoxClick = [this](int row) { OnBoxClick(row); };
    m_list->onContextMenu = [this](QPoint at) { OnContextMenu(at); };
    // Must come after setModel, which gives the list a new selection model; a connection to the
    // earlier one would miss the changes.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateButtons(); });

    // The buttons have to exist before Refresh and UpdateButtons below, which look them up and use
    // them without a null test.
    for (size_t i = 0; i < kButtons.size(); ++i) {
        const PaneButton& entry = kButtons[i];
        auto* button = new QPushButton(ui::ToQString(LangText(entry.textSlot)), this);
        button->setObjectName(QString::fromLatin1(entry.name));
        button->setProperty("controlId", entry.id);
        button->setFont(ui::ProgramNormalFont());
        button->setAutoDefault(false);
        const int id = entry.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        m_buttons[i] = button;
    }
    BuildMenu();
    LoadColors();
    Refresh();
    // Refresh updates the buttons just when the row count changes. With an empty list it doesn't,
    // so the first state is set here.
    UpdateButtons();
}

COpenNapServersPane::~COpenNapServersPane() {
    // The network holds a pointer to the pane from Create on; it is withdrawn here before the pane
    // is gone.
    if (COpenNapNetwork* network = Network()) network->SetPane(nullptr);
}

bool COpenNapServersPane::Create(QWidget* parent) {
    // Changing the parent hides a widget in Qt, so show has to follow.
    setParent(parent);
    show();
    Refresh();
    // Nothing is selected yet: the model forgets what an earlier pane had selected.
    SaveSelection();
    // Registered last, when the row count and the marks already agree with the network.
    if (COpenNapNetwork* network = Network()) network->SetPane(this);
    return true;
}

void COpenNapServersPane::BuildMenu() {
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("serversMenu"));
    const auto add = [this](int id, int textSlot, const char* name) {
        QAction* action = m_menu->addAction(ui::ToQString(LangText(textSlot)));
        action->setObjectName(QString::fromLatin1(name));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(kMenuConnect, 1800, "connect");
    add(kMenuDisconnect, 1801, "disconnect");
    m_menu->addSeparator();
    add(kMenuAdd, 1802, "add");
    add(kMenuEdit, 1803, "edit");
    add(kMenuRemove, 1804, "remove");
    m_menu->addSeparator();
    add(kMenuViewServerMessages, 1805, "viewServerMessages");
    m_menu->addSeparator();
    add(kMenuSelectAll, 1806, "selectAll");
}

// Null for an id without a button, which includes the menu's own ids.
QPushButton* COpenNapServersPane::Button(int id) const {
    for (size_t i = 0; i < kButtons.size(); ++i)
        if (kButtons[i].id == id) return m_buttons[i];
    return nullptr;
}

void COpenNapServersPane::LoadColors() {
    m_colors.background = PaneColor("OpenNapProtocolWnd_Background");
    m_colors.highlight = PaneColor("OpenNapProtocolWnd_Highlight");
    m_colors.box = PaneColor("OpenNapProtocolWnd_PMBox");
    m_colors.online = PaneColor("OpenNapProtocolWnd_Online");
    m_colors.offline = PaneColor("OpenNapProtocolWnd_Offline");
    m_colors.pending = PaneColor("OpenNapProtocolWnd_Pending");
    SetListBackground(m_list, m_colors.background);
}

void COpenNapServersPane::Refresh() {
    COpenNapNetwork* network = Network();
    const int count = network ? static_cast<int>(network->GetRowCount()) : 0;
    // The model is reset just for a new count, since a reset costs the list its selection. With an
    // equal count a repaint is enough, because texts and states are read again while painting.
    if (count != ItemCount()) {
        m_rows->SetCount(count);
        UpdateButtons();
    }
    m_list->viewport()->update();
}

std::string COpenNapServersPane::StatusText() const {
    COpenNapNetwork* network = Network();
    return network ? network->GetPanelStatusText() : std::string();
}

bool COpenNapServersPane::IsRowSelected(int row) const {
    return m_list->selectionModel()->isSelected(m_rows->index(row));
}

void COpenNapServersPane::SelectRow(int row, bool selected) {
    m_list->selectionModel()->select(
        m_rows->index(row), selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

// The topmost selected row, not the one clicked first; -1 when nothing is selected.
int COpenNapServersPane::FirstSelected() const {
    for (int i = 0; i < ItemCount(); ++i)
        if (IsRowSelected(i)) return i;
    return -1;
}

void COpenNapServersPane::SaveSelection() {
    COpenNapNetwork* network = Network();
    if (!network) return;
    // Starts with all rows unmarked and writes every row back, so marks left over from an earlier
    // selection are cleared as well.
    std::vector<bool> selected(static_cast<size_t>(ItemCount()), false);
    for (const QItemSelectionRange& range : m_list->selectionModel()->selection())
        for (int i = range.top(); i <= range.bottom() && i < ItemCount(); ++i)
            selected[static_cast<size_t>(i)] = true;
    for (size_t i = 0; i < selected.size(); ++i) network->SetRowSelected(i, selected[i]);
}

void COpenNapServersPane::RestoreSelection() {
    COpenNapNetwork* network = Network();
    if (!network) return;
    // The rows may have changed in number: the list takes the model's count first, so every
    // row gets its mark.
    const int count = static_cast<int>(network->GetRowCount());
    if (count != ItemCount()) m_rows->SetCount(count);
    QItemSelection selection;
    // Joins neighbouring marked rows into one range, which keeps the selection small for long
    // lists. Marks 0, 1, 1, 0, 1 give the ranges 1 to 2 and 4 to 4.
    for (int i = 0; i < count;) {
        if (!network->IsRowSelected(static_cast<size_t>(i))) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < count && network->IsRowSelected(static_cast<size_t>(last + 1))) ++last;
        selection.select(m_rows->index(i), m_rows->index(last));
        i = last + 1;
    }
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Called directly, because a model reset above or an unchanged selection sends no signal that
    // would do it.
    UpdateButtons();
    m_list->viewport()->update();
}

void COpenNapServersPane::UpdateButtons() {
    const bool any = m_list->selectionModel()->hasSelection();
    // These four act on selected rows; the other buttons stay enabled. Each id named here must be
    // in kButtons, as the result of Button is used untested.
    for (int id : {kCmdConnect, kCmdDisconnect, kCmdEdit, kCmdRemove}) Button(id)->setEnabled(any);
}

void COpenNapServersPane::Layout() {
    const FontBaseUnits du = ui::DialogBaseUnits();
    // Dialog units to pixels: quarters of the base width across, eighths of the base height down,
    // rounded down.
    const auto x = [&](int quarters) { return quarters * du.x / 4; };
    const auto y = [&](int eighths) { return eighths * du.y / 8; };
    // 196 is about half the width of the text and the button row. With a base width of 8 that is
    // 392 pixels, so a pane 800 wide starts them at 8. In a narrower pane the value turns negative
    // and both ends are cut off evenly.
    const int left = width() / 2 - x(196);
    m_text->setGeometry(left, y(3), x(393), y(26));
    // Needs the label's new size, so it follows setGeometry.
    FitTextFont();
    for (size_t i = 0; i < kButtons.size(); ++i)
        m_buttons[i]->setGeometry(left + x(kButtons[i].x), y(31), x(kButtons[i].width), y(12));
    const int listTop = y(46);
    m_list->setGeometry(0, listTop, width(), std::max(0, height() - listTop));
}

// Begins again with the normal font on each call, so the text grows back when there is room for
// it.
void COpenNapServersPane::FitTextFont() {
    // The text was worded for the box at the dialog font; where this font sets it wider, a
    // smaller size keeps all of it in view.
    QFont font = ui::ProgramNormalFont();
    // The width is the label's, while the height is practically unlimited, so the measurement
    // returns the full height of the wrapped text.
    const QRect room(0, 0, std::max(1, m_text->width()), 100000);
    for (int step = 0; step < 8; ++step) {
        const QRect need = QFontMetrics(font).boundingRect(room, Qt::TextWordWrap, m_text->text());
        if (need.height() <= m_text->height()) break;
        // A Qt font is sized in pixels or in points, and the unused one reads -1. Pixels drop by 1
        // down to 8, points by 0.5 down to 6; a 9 point font gets there in six of the eight steps.
        if (font.pixelSize() > 0) {
            if (font.pixelSize() <= 8) break;
            font.setPixelSize(font.pixelSize() - 1);
        } else {
            if (font.pointSizeF() <= 6) break;
            font.setPointSizeF(font.pointSizeF() - 0.5);
        }
    }
    m_text->setFont(font);
}

void COpenNapServersPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!isMinimized()) Layout();
}

void COpenNapServersPane::OnBoxClick(int row) {
    COpenNapNetwork* network = Network();
    if (!network) return;
    network->ToggleExpanded(static_cast<size_t>(row));
    Refresh();
    // Opening or closing can leave the count as it was, and then Refresh doesn't reset the model;
    // this makes the view ask for the rows again.
    m_rows->Repaint();
}

void COpenNapServersPane::OnContextMenu(QPoint globalPos) {
    // The menu's entries have no enabling of their own, so without a selection the menu isn't
    // shown at all.
    if (!m_list->selectionModel()->hasSelection()) return;
    m_menu->popup(globalPos);
}

// A button and its menu entry have different ids but share a handler, so both ways behave alike.
// Unknown ids are ignored.
void COpenNapServersPane::OnCommand(int id) {
    switch (id) {
        case kCmdConnect:
        case kMenuConnect:
            return Connect();
        case kCmdDisconnect:
        case kMenuDisconnect:
            return Disconnect();
        case kCmdStopAttempts:
            return StopAttempts();
        case kCmdAdd:
        case kMenuAdd:
            return Add();
        case kCmdEdit:
        case kMenuEdit:
            return Edit();
        case kCmdRemove:
        case kMenuRemove:
            return Remove();
        case kCmdFindKtz:
            return CSearchWnd::OpenPresetSearch(CSearchWnd::Preset::kServerLists);
        case kCmdImportKtz:
            return ImportKtz();
        case kCmdExportKtz:
            return ExportKtz();
        case kMenuViewServerMessages:
            return ViewServerMessages();
        case kMenuSelectAll:
            return SelectAll();
        default:
            return;
    }
}

void COpenNapServersPane::Connect() {
    COpenNapNetwork* network = Network();
    if (!network) return;
    for (int i = 0; i < ItemCount(); ++i) {
        if (!IsRowSelected(i)) continue;
        const auto row = static_cast<size_t>(i);
        const int state = network->GetRowState(row);
        // Passes over rows that are already connecting or connected. The state is read inside the
        // loop, so an earlier call of this walk that changed a later row is taken into account.
        if ((state & 0xFF) != 0) continue;
        const OpenNapServerRecord record = network->GetRowRecord(row);
        if (state & kGroupRow) {
            // An empty address stands for the group as a whole, while a server row names the one
            // server to connect.
            network->ConnectGroup(record.group, "");
        } else {
            network->ConnectGroup(record.group, record.address);
        }
    }
    Refresh();
}

void COpenNapServersPane::Disconnect() {
    COpenNapNetwork* network = Network();
    if (!network) return;
    for (int i = 0; i < ItemCount(); ++i) {
        if (!IsRowSelected(i)) continue;
        // A group row stands for its shown server: that one closes.
        const OpenNapServerRecord record = network->GetRowRecord(static_cast<size_t>(i));
        network->DisconnectGroup(record.group, record.address);
    }
    Refresh();
}

void COpenNapServersPane::StopAttempts() {
    COpenNapNetwork* network = Network();
    if (!network) return;
    for (int i = 0; i < ItemCount(); ++i) {
        const auto row = static_cast<size_t>(i);
        // Works on all rows, whatever is selected. Class 1 alone is stopped; class 2, though
        // painted in the same pending colour, and class 3 are left as they are.
        if ((network->GetRowState(row) & 0xFF) != 1) continue;
        const OpenNapServerRecord record = network->GetRowRecord(row);
        network->DisconnectGroup(record.group, record.address);
    }
    Refresh();
}

// Keeps the network's order, which is the order the dialog's network box shows.
std::vector<std::string> COpenNapServersPane::GroupNames() const {
    std::vector<std::string> names;
    if (COpenNapNetwork* network = Network()) {
        names.reserve(network->GroupCount());
        for (size_t i = 0; i < network->GroupCount(); ++i)
            names.push_back(network->Group(i).Name());
    }
    return names;
}

void COpenNapServersPane::Add() {
    if (!Network()) return;
    OpenNapServerRecord record;
    // A new server joins the network of the first selected row unless the user names another.
    if (const int first = FirstSelected(); first >= 0)
        record.group = Network()->GetRowRecord(static_cast<size_t>(first)).group;
    const std::optional<OpenNapServerRecord> added =
        CEditOpenNapServerDlg::Run(this, GroupNames(), record, true);
    // The dialog is modal and runs its own event loop, so the network is fetched again instead of
    // trusting the pointer from before.
    COpenNapNetwork* network = Network();
    if (!added || !network) return;
    network->AddServerRecord(*added);
    network->SaveConfig();
    Refresh();
}

// Edits the first selected row alone, even when several are selected.
void COpenNapServersPane::Edit() {
    const int first = FirstSelected();
    if (first < 0 || !Network()) return;
    // A copy, because rows can move while the dialog is open. The old server is later found by
    // group and address, not by its row number.
    const OpenNapServerRecord before = Network()->GetRowRecord(static_cast<size_t>(first));
    const std::optional<OpenNapServerRecord> edited =
        CEditOpenNapServerDlg::Run(this, GroupNames(), before, false);
    COpenNapNetwork* network = Network();
    if (!edited || !network) return;
    // A new key is a new server: the old one goes. Other fields change in place.
    if (edited->group != before.group || edited->address != before.address)
        network->RemoveServer(before.group, before.address);
    network->AddServerRecord(*edited);
    network->SaveConfig();
    Refresh();
}

// Asks about each selected row until the user answers yes to all, and removes the confirmed ones
// one by one. A "no" leaves the row and moves on.
void COpenNapServersPane::Remove() {
    bool all = false;
    // The index advances only past rows that stay. Take group A at 0, its single server at 1 and
    // group B at 2: removing row 1 takes group A along, B moves to 0, and the index steps from 1
    // back to 0 so that B is not skipped.
    for (int i = 0; i < ItemCount();) {
        COpenNapNetwork* network = Network();
        if (!network) return;
        if (!IsRowSelected(i)) {
            ++i;
            continue;
        }
        const auto row = static_cast<size_t>(i);
        const bool isGroup = network->GetRowState(row) & kGroupRow;
        // Copied before the question, since both the dialog and the removal can change what this
        // row number refers to.
        const OpenNapServerRecord record = network->GetRowRecord(row);
        if (!all) {
            const std::string item = isGroup ? FormatNetworkText(record.group, "")
                                             : FormatNetworkText(record.group, record.address);
            const CRemoveNetworkDlg::Result answer = CRemoveNetworkDlg::Ask(this, item, isGroup);
            if (answer == CRemoveNetworkDlg::kCancel) {
                Refresh();
                return;
            }
            if (answer == CRemoveNetworkDlg::kNo) {
                ++i;
                continue;
            }
            all = answer == CRemoveNetworkDlg::kYesToAll;
        }
        // The question above may have run an event loop, so the network is looked up once more.
        network = Network();
        if (!network) return;
        network->RemoveServer(record.group, isGroup ? "" : record.address);
        // The rows below moved up: the walk goes on at the same row. A last server takes its
        // group row, just above it, along: one row further up then.
        if (!isGroup && i > 0 && !network->FindGroup(record.group)) --i;
        Refresh();
    }
    // Saved once after the whole walk, not after each removal.
    if (COpenNapNetwork* network = Network()) network->SaveConfig();
    Refresh();
    m_rows->Repaint();
}

void COpenNapServersPane::ViewServerMessages() {
    COpenNapNetwork* network = Network();
    CMasterWnd* main = GetMainWnd();
    if (!network || !main) return;
    for (int i = 0; i < ItemCount(); ++i) {
        if (!IsRowSelected(i)) continue;
        const OpenNapServerRecord record = network->GetRowRecord(static_cast<size_t>(i));
        // The text is built from group and address, and the messages window later uses it to name
        // its server to the network.
        main->ShowServerMessagesWnd(FormatNetworkText(record.group, record.address));
    }
}

void COpenNapServersPane::SelectAll() {
    m_list->selectAll();
    m_list->viewport()->update();
}

void COpenNapServersPane::ImportKtz() {
    const std::optional<std::string> path = ui::Prompts().OpenFileName(
        this, LangText(kTextImportTitle), IncomingFolderForChoosers(), kKtzFilter);
    COpenNapNetwork* network = Network();
    // Covers a cancelled chooser, an empty name and a network that went away while the chooser was
    // open.
    if (!path || path->empty() || !network) return;
    network->ImportKtz(*path);
    Refresh();
}

// The day stamp the server-list search looks for.
std::string COpenNapServersPane::ExportFileName(std::time_t when) {
    // Shares its text with the preset search, so a list exported under this name carries the words
    // that search uses for the same day.
    return ServerListPresetText(when) + ".ktz";
}

void COpenNapServersPane::ExportKtz() {
    // The reminder is shown before the first export and then marked as shown, even if the user
    // cancels the file chooser afterwards. Without a settings store the mark can't be kept.
    if (!ReadSetting(kShareKtzReminderShown)) {
        const std::string text = std::string(LangText(kTextReminder1)) + "\r\n\r\n" +
                                 LangText(kTextReminder2) + "\r\n" + LangText(kTextReminder3) +
                                 "\r\n\r\n" + LangText(kTextReminder4);
        ui::Prompts().Message(this, "Tulgo", text, ui::PromptIcon::Information,
                              ui::PromptButtons::Ok);
        if (services().settings) services().settings->Set(kShareKtzReminderShown, true);
    }
    // Folder and name are joined as they are, so the separator has to come with the folder text.
    // The time comes from m_wallClock, which allows another clock to be set.
    std::optional<std::string> path = ui::Prompts().SaveFileName(
        this, kExportTitle, IncomingFolderForChoosers() + ExportFileName(m_wallClock()),
        kKtzFilter);
    COpenNapNetwork* network = Network();
    if (!path || path->empty() || !network) return;
    // The default extension, as the chooser would add it to a bare name.
    const size_t slash = path->rfind('/');
    // Looks for a dot after the last slash, so one in a folder name doesn't count: "/my.dir/list"
    // becomes "/my.dir/list.ktz", while "/in/list.txt" stays as it is.
    if (path->find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        *path += ".ktz";
    // Only the selected networks go out: the model learns the selection first.
    SaveSelection();
    network->ExportKtz(*path);
}
