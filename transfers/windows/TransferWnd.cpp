/*
 * Shows downloads and uploads in two lists with a movable splitter between them, and carries out
 * on the transfer manager what buttons, menus and mouse ask for. The lists hold no transfer data:
 * their models know a row count, and texts and drawings read the row from the manager when they
 * are needed. Because rows shift, the selection is remembered by transfer key or upload id, and
 * most commands run on those as well. Button clicks and menu choices meet in OnCommand, which
 * hands on to the download or upload commands. ReloadLists brings the row counts in line after a
 * change and restores the selection; OnTick just repaints.
 */
#include "transfers/windows/TransferWnd.h"

#include <sys/stat.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/DesktopOpen.h"
#include "core/IncompleteName.h"
#include "core/ItemInterfaces.h"
#include "core/LanguageTable.h"
#include "core/LaunchList.h"
#include "core/MessagePrompts.h"
#include "core/RiskyFileWarning.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "mainwnd/AppFrame.h"
#include "mainwnd/windows/ModalRunner.h"
#include "mainwnd/windows/WindowMakers.h"
#include "net/Throttle.h"
#include "platform/Clock.h"
#include "platform/Launch.h"
#include "platform/Trash.h"
#include "transfers/IncomingFolder.h"
#include "transfers/TransferManager.h"
#include "transfers/TrimFile.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtMenu.h"
#include "ui/windows/QtText.h"
#include "ui/windows/RowSelection.h"
#include "ui/windows/SystemColors.h"
#include "ui/windows/WindowPlacement.h"

using namespace transferwnd;

namespace {

// The default is a marker for "not set"; CreatePanel replaces it with a position computed from the
// window's height before it reads the setting.
constexpr IntSetting kTopHeight{"TransferWnd_TopHeight", ui::kUnsetPosition};
constexpr const char* kDownloadWidthKey = "TransferWnd_DColSz";
constexpr const char* kDownloadOrderKey = "TransferWnd_DColOrder";
constexpr const char* kUploadWidthKey = "TransferWnd_UColSz";
constexpr const char* kUploadOrderKey = "TransferWnd_UColOrder";

// The text slots of the column titles, in the order of the Column enum, as headerData indexes them
// by logical section.
constexpr int kDownloadTitleSlots[kColumns] = {2422, 2423, 2424, 2425, 2426, 2427, 2428};
constexpr int kUploadTitleSlots[kColumns] = {2429, 2430, 2431, 2432, 2433, 2434, 2435};

constexpr int kTextWndAutoFindSources = 2407;
constexpr int kTextWndAutoEnterQueue = 2408;
constexpr int kTextClearIncomplete = 2410;
constexpr int kTextLoadIncomplete = 2472;
constexpr size_t kMaxButtonText = 250;

// One button: its command id, the language slot of its caption, its object name and whether it
// starts enabled. The ones that start disabled depend on the download selection and are switched
// by OnDownloadsItemChanged.
struct ButtonEntry {
    int id;
    int slot;
    const char* name;
    bool enabled;
};
// Object names are the captions in lower camel case; the upload buttons say they are.
constexpr ButtonEntry kButtons[] = {
    {CTransferWnd::kIdClearComplete, 2404, "clearComplete", true},
    {CTransferWnd::kIdLoadIncomplete, 2472, "loadIncomplete", true},
    {CTransferWnd::kIdPurgeUsers, 2411, "purgeUsers", true},
    {CTransferWnd::kIdQueuing, 2415, "queuing", true},
    {CTransferWnd::kIdOptions, 2405, "options", true},
    {CTransferWnd::kIdOpenIncoming, 2416, "openIncomingFilesFolder", true},
    {CTransferWnd::kIdCancel, 2412, "cancel", false},
    {CTransferWnd::kIdClear, 2413, "clear", false},
    {CTransferWnd::kIdRetry, 2414, "retry", false},
    {CTransferWnd::kIdFindSourcesNow, 2406, "findSourcesNow", false},
    {CTransferWnd::kIdAutoFindSources, 2407, "autoFindSources", false},
    {CTransferWnd::kIdAutoEnterQueue, 2408, "autoEnterQueue", false},
    {CTransferWnd::kIdUploadClearComplete, 2417, "uploadsClearComplete", true},
    {CTransferWnd::kIdUploadClearIncomplete, 2418, "uploadsClearIncomplete", true},
    {CTransferWnd::kIdUploadCancel, 2419, "uploadsCancel", true},
    {CTransferWnd::kIdUploadClear, 2420, "uploadsClear", true},
    {CTransferWnd::kIdUploadQueuing, 2421, "uploadsQueuing", true},
    {CTransferWnd::kIdUploadOptions, 2409, "uploadsOptions", true},
};

// A row of buttons: the id and its width in dialog units, or a gap (id 0).
struct Place {
    // Every id other than 0 has to be one that Button() finds, because LayoutControls uses the
    // result without a test.
    int id;
    int width;
};
// The widths add up to 393 here and in the second row, and to 394 in the third. LayoutControls
// starts the rows 196 and 197 units left of the middle, half of that, so a change of width needs a
// new offset to stay centred.
constexpr Place kRowOne[] = {{1500, 64}, {1501, 62}, {1520, 62}, {0, 4},     {1505, 40},
                             {0, 4},     {1530, 40}, {0, 4},     {1507, 113}};
constexpr Place kRowTwo[] = {{1502, 40}, {1503, 40}, {0, 4},     {1504, 40}, {0, 4},
                             {1531, 81}, {0, 4},     {1532, 90}, {1533, 90}};
constexpr Place kRowThree[] = {{1508, 64}, {1509, 64}, {0, 4}, {1510, 87}, {1511, 87},
                               {0, 4},     {1512, 40}, {0, 4}, {1540, 40}};

bool IsThrottled(bool incoming) {
    const IBandwidthThrottle* throttle = services().bandwidthThrottle;
    if (!throttle) return false;
    return incoming ? throttle->IncomingEnabled() : throttle->OutgoingEnabled();
}

// Read anew for each menu, so that a throttle or launch entry changed since the last one shows.
// The order of the values is the order of the fields of MenuEnvironment.
MenuEnvironment Environment() {
    return {IsThrottled(true), IsThrottled(false), LaunchList().Texts()};
}

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The cursor of a download being dragged: an arrow carrying a row.
QCursor DragCursor() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QPolygon arrow({{0, 0}, {0, 15}, {4, 11}, {7, 17}, {9, 16}, {6, 10}, {11, 10}});
    p.setPen(Qt::white);
    p.setBrush(Qt::black);
    p.drawPolygon(arrow);
    p.fillRect(12, 18, 18, 9, Qt::white);
    p.setPen(Qt::black);
    p.drawRect(12, 18, 17, 8);
    p.drawLine(15, 22, 26, 22);
    p.end();
    // The hot spot 0, 0 is the tip of the arrow drawn above, so the row under the tip is the one
    // EndDrag finds.
    return QCursor(pixmap, 0, 0);
}

}  // namespace

// The item count and cell texts of one list; the rows themselves are read from the manager.
class CTransferRowsModel : public QAbstractTableModel {
  public:
    CTransferRowsModel(CTransferWnd& window, bool downloads)
        : QAbstractTableModel(&window), m_window(window), m_downloads(downloads) {}

    // A valid parent has no children: the table is flat, and a view that asks for the rows below a
    // cell has to get 0.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : m_count;
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kColumns;
    }
    // The text is read from the live transfer on each call and nothing is kept here. A row the
    // manager no longer has gives empty or default cells, not an error.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.column() >= kColumns) return {};
        const auto cells =
            m_downloads ? m_window.DownloadCells(index.row()) : m_window.UploadCells(index.row());
        return ui::ToQString(cells[static_cast<size_t>(index.column())]);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
        if (role == Qt::DisplayRole)
            return ui::ToQString(
                LangText((m_downloads ? kDownloadTitleSlots : kUploadTitleSlots)[section]));
        // K/s and Time Left are the last two logical columns; their titles are right aligned like
        // the values the row painter draws below them.
        if (role == Qt::TextAlignmentRole)
            return static_cast<int>((section >= kRate ? Qt::AlignRight : Qt::AlignLeft) |
                                    Qt::AlignVCenter);
        return {};
    }
    // The new count without a reset: rows are added or taken at the end, the view keeps its
    // scroll position.
    void SetCount(int count) {
        // The bounds given to Qt are inclusive: going from 5 to 8 rows announces 5 to 7, going
        // back removes 5 to 7. m_count has to change between the begin and the end call. An equal
        // count sends no signal, so the caller repaints the list itself.
        if (count > m_count) {
            beginInsertRows({}, m_count, count - 1);
            m_count = count;
            endInsertRows();
        } else if (count < m_count) {
            beginRemoveRows({}, count, m_count - 1);
            m_count = count;
            endRemoveRows();
        }
    }
    int Count() const { return m_count; }

  private:
    CTransferWnd& m_window;
    bool m_downloads;
    int m_count = 0;
};

// Stores a maker function, so that the window can be created through WindowMakers without
// knowledge of this class.
void CTransferWnd::Register() {
    WindowMakers().transferWnd = []() -> CDockWnd* { return new CTransferWnd(); };
}

// Builds the buttons, lists and connections but loads no columns or rows; that waits for
// CreatePanel. Lists and models are children of the window.
CTransferWnd::CTransferWnd()
    : CDockWnd("TransferWnd"),
      m_downloads(new CForwardClickListCtrl(this)),
      m_uploads(new CColumnListCtrl(this)),
      m_downloadRows(new CTransferRowsModel(*this, true)),
      m_uploadRows(new CTransferRowsModel(*this, false)) {
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change as it passes over the splitter.
    setMouseTracking(true);
    for (const ButtonEntry& entry : kButtons) {
        auto* button = new QPushButton(ui::ToQString(LangText(entry.slot)), this);
        button->setObjectName(QString::fromLatin1(entry.name));
        button->setProperty("controlId", entry.id);
        button->setFont(ui::ProgramNormalFont());
        button->setEnabled(entry.enabled);
        const uint32_t id = static_cast<uint32_t>(entry.id);
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        // The slot in the array is the distance from the first id, the same arithmetic as in
        // Button(), so ids of buttons have to lie between kIdClearComplete and kIdUploadOptions.
        m_buttons[static_cast<size_t>(entry.id - kIdClearComplete)] = button;
    }
    const auto setUp = [this](CColumnListCtrl* list, CTransferRowsModel* model, const char* name,
                              int id) {
        list->setObjectName(QString::fromLatin1(name));
        list->setProperty("controlId", id);
        list->setModel(model);
        list->setFont(ui::ProgramDynFont());
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        list->SetRowPainter(this);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
    };
    // The lists get their models here, before the connections below: setModel gives a view a new
    // selection model, and a connection made earlier would listen to the old one.
    setUp(m_downloads, m_downloadRows, "downloads", kIdDownloadList);
    setUp(m_uploads, m_uploadRows, "uploads", kIdUploadList);
    connect(m_downloads->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnDownloadsItemChanged(); });
    // The current row can change while the selection stays the same, and it is remembered as the
    // mark, so both signals lead to the same handler.
    connect(m_downloads->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { OnDownloadsItemChanged(); });
    connect(m_uploads->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnUploadsItemChanged(); });
    connect(m_uploads->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { OnUploadsItemChanged(); });
    connect(m_downloads, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { OnDownloadsRightClick(m_downloads->viewport()->mapToGlobal(at)); });
    connect(m_uploads, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { OnUploadsRightClick(m_uploads->viewport()->mapToGlobal(at)); });
    connect(m_downloads, &QAbstractItemView::doubleClicked, this,
            [this] { OnDownloadsDoubleClick(); });
    // Mouse events of an item view arrive at its viewport, not at the list itself, so dragging is
    // watched there.
    m_downloads->viewport()->installEventFilter(this);
}

CTransferWnd::~CTransferWnd() {
    // Saves first, while the lists and their headers still exist.
    OnDestroy();
    // The lists read rows through this window until they go.
    m_downloads->viewport()->removeEventFilter(this);
    delete m_downloads;
    delete m_uploads;
    // eventFilter and CancelDrag test m_downloads, so an event that arrives while the rest of the
    // window is torn down finds null and not a deleted list.
    m_downloads = nullptr;
    m_uploads = nullptr;
}

// Asked for anew at each use and not stored; callers have to expect null.
CTransferManager* CTransferWnd::Manager() {
    return TransferManager();
}

QPushButton* CTransferWnd::Button(int id) const {
    if (id < kIdClearComplete || id > kIdUploadOptions) return nullptr;
    return m_buttons[static_cast<size_t>(id - kIdClearComplete)];
}

// The order matters: columns and colours come first, then the splitter position, and m_created is
// set once there is a layout worth saving. Only then are the controls placed and the rows counted.
bool CTransferWnd::CreatePanel(const std::string& title, const QIcon& smallIcon) {
    CDockWnd::CreatePanel(title, smallIcon);
    LoadColumns(*m_downloads, true);
    LoadColumns(*m_uploads, false);
    ReloadColors();
    const int u = ui::DialogUnitsY(25);
    IntSetting top = kTopHeight;
    // Puts the splitter halfway down the space between the top u pixels and the status strip: with
    // u at 40 and 560 pixels between, that is 40 + 280 = 320. A stored position takes precedence
    // over this default.
    top.def = u + (height() - u - kStripHeight) / 2;
    m_topHeight = ReadSetting(top);
    m_created = true;
    LayoutControls();
    ReloadLists(false, false);
    return true;
}

// Uses the stored widths and order when there are any. Otherwise it puts the columns back into
// logical order and sizes them from the default texts in the list's font.
void CTransferWnd::LoadColumns(CColumnListCtrl& list, bool downloads) {
    QHeaderView* header = list.header();
    for (int c = 0; c < kColumns; ++c) header->setSectionResizeMode(c, QHeaderView::Interactive);
    if (!LoadStoredColumns(*header, downloads ? kDownloadWidthKey : kUploadWidthKey,
                           downloads ? kDownloadOrderKey : kUploadOrderKey, kColumns, true)) {
        // Going from left to right, each step puts section c at place c and leaves the ones
        // already placed alone.
        for (int c = 0; c < kColumns; ++c) header->moveSection(header->visualIndex(c), c);
        const auto& columns = downloads ? kDownloadColumns : kUploadColumns;
        SizeColumnsToDefaults(*header, list.font(), columns, kCellInsets);
        // The file column takes the window's width less the others; what they need beyond
        // their least widths comes off it, down to what a typical name needs.
        int wider = 0;
        for (int c = 1; c < kColumns; ++c)
            wider += header->sectionSize(c) - columns[static_cast<size_t>(c)].width;
        // In a window 800 wide whose other columns came out 40 over their least widths, this gives
        // max(769, 690) - 456 - 40 = 273. The width fitted to a typical name stays if it is
        // larger.
        header->resizeSection(
            0, std::max(header->sectionSize(0), std::max(width() - 31, 690) - 456 - wider));
    }
    // The moves and sizes above are the program's own. Clearing the mark leaves SaveLayout to
    // write for changes that come after this.
    list.SetColumnsChanged(false);
}

void CTransferWnd::SaveColumns() {
    SaveStoredColumns(*m_downloads->header(), kDownloadWidthKey, kDownloadOrderKey, kColumns);
    SaveStoredColumns(*m_uploads->header(), kUploadWidthKey, kUploadOrderKey, kColumns);
}

// Writes the columns of both lists when either changed, and nothing for them before CreatePanel
// has loaded the stored ones.
void CTransferWnd::SaveLayout() {
    if (m_created && (m_downloads->ColumnsChanged() || m_uploads->ColumnsChanged())) {
        m_downloads->SetColumnsChanged(false);
        m_uploads->SetColumnsChanged(false);
        SaveColumns();
    }
    CDockWnd::SaveLayout();
}

// Reached from closeEvent and from the destructor; the flag makes the second call do nothing. A
// window that was never created saves nothing, since its headers would overwrite the stored
// columns with widths nobody chose.
void CTransferWnd::OnDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    CancelDrag();
    if (!m_created) return;
    SaveColumns();
    if (services().settings) services().settings->Set(kTopHeight, m_topHeight);
}

void CTransferWnd::closeEvent(QCloseEvent* event) {
    OnDestroy();
    CDockWnd::closeEvent(event);
}

// The colours are kept in m_colours and used for every row drawn, so a change in the colour store
// shows after this has run again and the lists are repainted.
void CTransferWnd::ReloadColors() {
    m_colours = TransferColours::Read();
    SetListBackground(m_downloads, m_colours.background);
    SetListBackground(m_uploads, m_colours.background);
}

// ---- layout and splitter

int CTransferWnd::SplitterTop() const {
    // The limits apply to the value used, not to m_topHeight: a window made small pushes the
    // splitter up, and it goes back once there is room again. Where the two limits cross, the
    // lower edge wins.
    return std::min(std::max(m_topHeight, kMinShownTop), height() - kBelowSplitter);
}

QRect CTransferWnd::SplitterBand() const {
    // Seven pixels with the splitter's position in the middle: at 300 the band covers 297 to 303.
    // paintEvent draws its outer frame over the same rows.
    return QRect(0, SplitterTop() - 3, width(), 7);
}

// Places everything from the window's size and SplitterTop(): two button rows, the downloads, the
// third button row below the splitter and the uploads. It reads no earlier positions, so it can be
// called at any time after a change.
void CTransferWnd::LayoutControls() {
    const int half = width() / 2;
    const int s = SplitterTop();
    const int rowHeight = ui::DialogUnitsY(12);
    const auto placeRow = [this, rowHeight](const auto& places, int x, int top) {
        for (const Place& place : places) {
            const int w = ui::DialogUnitsX(place.width);
            // A gap has no button but still moves x on by its width.
            if (place.id != 0) Button(place.id)->setGeometry(x, top, w, rowHeight);
            x += w;
        }
    };
    const int first = std::max(2, half - ui::DialogUnitsX(196));
    const int rowOneTop = 2;
    placeRow(kRowOne, first, rowOneTop);
    const int rowTwoTop = rowOneTop + rowHeight + 3;
    placeRow(kRowTwo, first, rowTwoTop);
    const int listTop = rowTwoTop + rowHeight + 2;
    // The list stops 22 pixels above the splitter, which leaves room for the summary line that
    // paintEvent draws from s - 20. In a low window the height is held at 0 instead of going
    // negative.
    m_downloads->setGeometry(0, listTop, width(), std::max(0, s - 22 - listTop));
    const int rowThreeTop = s + 7;
    placeRow(kRowThree, std::max(0, half - ui::DialogUnitsX(197)), rowThreeTop);
    const int uploadTop = rowThreeTop + rowHeight + 2;
    m_uploads->setGeometry(0, uploadTop, width(), std::max(0, height() - kStripHeight - uploadTop));
}

void CTransferWnd::resizeEvent(QResizeEvent* event) {
    CDockWnd::resizeEvent(event);
    // A minimized window is not laid out, so the controls keep their places until it is shown
    // again.
    if (!isMinimized()) LayoutControls();
}

std::string CTransferWnd::DownloadSummary() const {
    // Without a manager the counts are zero and the line is still complete.
    const TransferCounts counts = Manager() ? Manager()->Counts() : TransferCounts{};
    const uint32_t sources = Manager() ? Manager()->TransferringSources() : 0;
    return std::to_string(counts.downloads) + " " + LangText(2448) + " " + std::to_string(sources) +
           " " + LangText(2449) + " " + SeparatedNumber(counts.downloadRate) + " " + LangText(2450);
}

std::string CTransferWnd::UploadSummary() const {
    const TransferCounts counts = Manager() ? Manager()->Counts() : TransferCounts{};
    int total = 0;
    uint32_t queued = 0;
    if (Manager()) {
        // The availability text counts the queue.
        Manager()->UploadSlotsText();
        // Total and queue are asked for after UploadSlotsText, whose result is dropped: the call
        // is made for the count it leaves behind, so it has to stay ahead of QueuedUploads.
        total = Manager()->UploadTotal();
        queued = Manager()->QueuedUploads();
    }
    // Free slots are the total less the running uploads: with 5 slots and 2 uploads the text says
    // "3 of 5 upload slots available".
    return std::to_string(counts.uploads) + " " + LangText(2451) + " " +
           SeparatedNumber(counts.uploadRate) + " " + LangText(2452) + "    " +
           std::to_string(total - static_cast<int>(counts.uploads)) + " of " +
           std::to_string(total) + " upload slots available (" + std::to_string(queued) +
           " in queue)";
}

void CTransferWnd::paintEvent(QPaintEvent*) {
    using ui::SysColor;
    using ui::SystemColor;
    QPainter p(this);
    p.fillRect(rect(), SystemColor(SysColor::BtnFace));
    const int s = SplitterTop();
    // The frames start 5 pixels left of the window and end 5 to its right, so their vertical sides
    // fall outside and just the horizontal edges of the splitter show.
    ui::Draw3dRect(p, QRect(-5, s - 3, width() + 10, 7), SystemColor(SysColor::Light),
                   SystemColor(SysColor::DarkShadow));
    ui::Draw3dRect(p, QRect(-5, s - 2, width() + 10, 5), SystemColor(SysColor::BtnHighlight),
                   SystemColor(SysColor::BtnShadow));
    p.setFont(ui::ProgramNormalFont());
    p.setPen(SystemColor(SysColor::BtnText));
    p.drawText(QRect(5, s - 20, std::max(0, width() - 5), 18),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               ui::ToQString(DownloadSummary()));
    PaintStatusStrip(p, UploadSummary());
}

void CTransferWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && SplitterBand().contains(event->position().toPoint())) {
        m_splitterDrag = true;
        // With the mouse grabbed, the release arrives here even when the button is let go over a
        // list or outside the window.
        grabMouse();
        return;
    }
    CDockWnd::mousePressEvent(event);
}

// While dragging, the cursor stays the splitter's wherever the mouse is; otherwise it depends on
// whether the mouse is over the band.
void CTransferWnd::mouseMoveEvent(QMouseEvent* event) {
    if (m_splitterDrag || SplitterBand().contains(event->position().toPoint())) {
        setCursor(Qt::SizeVerCursor);
    } else {
        unsetCursor();
    }
    CDockWnd::mouseMoveEvent(event);
}

void CTransferWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_splitterDrag || event->button() != Qt::LeftButton) {
        CDockWnd::mouseReleaseEvent(event);
        return;
    }
    // The grab ends before anything else, so that the mouse is free again whatever the new layout
    // causes.
    releaseMouse();
    m_splitterDrag = false;
    // The splitter does not follow the mouse: it moves where the button is let go.
    m_topHeight = std::min(std::max(event->position().toPoint().y(), kMinReleasedTop),
                           height() - kBelowSplitter);
    LayoutControls();
    m_downloads->viewport()->update();
    m_uploads->viewport()->update();
    update();
}

// ---- rows

DownloadRow CTransferWnd::RowAt(size_t row) const {
    // During a paint the rows come from the map BeginRows made, so the whole drawing sees one
    // state of the list. Outside a paint each row is looked up singly.
    if (m_paintRows) return m_paintRows->At(row);
    return Manager() ? Manager()->FindDownloadRow(row) : DownloadRow();
}

// The rectangles are in logical column order, while their positions follow the order on screen and
// the horizontal scrolling. The painter relies on this when it compares the edges of neighbouring
// cells.
CellRects CTransferWnd::Cells(const CColumnListCtrl& list, const QRect& rowRect) const {
    CellRects cells;
    const QHeaderView* header = list.header();
    for (int c = 0; c < kColumns; ++c)
        cells[static_cast<size_t>(c)] = QRect(header->sectionViewportPosition(c), rowRect.top(),
                                              header->sectionSize(c), rowRect.height());
    return cells;
}

void CTransferWnd::BeginRows(CColumnListCtrl& list) {
    // Maps the rows once for the whole paint instead of searching again for each row. Uploads need
    // no map, as they are reached directly by index.
    if (&list == m_downloads && Manager()) m_paintRows.emplace(*Manager());
}

void CTransferWnd::EndRows(CColumnListCtrl& list) {
    // The map has to go when the paint ends; a later RowAt would otherwise answer from rows that
    // have since moved or gone.
    if (&list == m_downloads) m_paintRows.reset();
}

// The one caller that takes the activity counts, and so the one that makes the progress bar's mark
// go on and off. A row past the manager's end is still handed to the painters, which draw little
// or nothing for it.
void CTransferWnd::DrawRow(CColumnListCtrl& list, QPainter& painter, int row, const QRect& rowRect,
                           bool selected) {
    const CellRects cells = Cells(list, rowRect);
    if (&list == m_downloads) {
        const DownloadRowValues values = ReadDownloadRow(RowAt(static_cast<size_t>(row)), true);
        PaintDownloadRow(painter, m_colours, cells, values, selected,
                         style()->pixelMetric(QStyle::PM_SmallIconSize));
        return;
    }
    CUploadConnection* upload = Manager() ? Manager()->UploadAt(static_cast<size_t>(row)) : nullptr;
    PaintUploadRow(painter, m_colours, cells, ReadUploadRow(upload, true), selected);
}

std::array<std::string, kColumns> CTransferWnd::DownloadCells(int row) const {
    if (row < 0) return {};
    // The false leaves the activity count alone, so reading a cell's text does not put out the
    // mark the next drawing should show.
    return DownloadCellTexts(ReadDownloadRow(RowAt(static_cast<size_t>(row)), false));
}

std::array<std::string, kColumns> CTransferWnd::UploadCells(int row) const {
    if (row < 0 || !Manager()) return {};
    return UploadCellTexts(ReadUploadRow(Manager()->UploadAt(static_cast<size_t>(row)), false));
}

std::vector<int> CTransferWnd::SelectedRows(const CColumnListCtrl& list) const {
    // The model's count is the limit: selected rows at or past it are dropped, so callers get
    // numbers that lay in the list at its last reload. The manager may have fewer rows by now,
    // which is why they test each row again.
    const int count = list.model() ? list.model()->rowCount({}) : 0;
    const std::vector<size_t> below =
        ui::SelectedRowsBelow(list.selectionModel(), static_cast<size_t>(std::max(0, count)));
    return std::vector<int>(below.begin(), below.end());
}

// Turns the selected rows into transfer keys before a command runs. Deleting or expanding a
// transfer shifts the rows below it, but the key still names the same one. The list ends at
// kMaxKeys; rows selected beyond that are not touched.
std::vector<uint32_t> CTransferWnd::CollectDownloadKeys() const {
    std::vector<uint32_t> keys;
    if (!Manager()) return keys;
    const CDownloadRowMap rows = Manager()->MapDownloadRows();
    for (int row : SelectedRows(*m_downloads)) {
        // A row whose transfer went away has no key: nothing is done for it.
        if (const uint32_t key = rows.At(static_cast<size_t>(row)).ToTransfer())
            keys.push_back(key);
        if (keys.size() >= kMaxKeys) break;
    }
    return keys;
}

// The same for uploads, by id: a row without an upload is passed over, and kMaxKeys is the limit.
std::vector<uint32_t> CTransferWnd::CollectUploadIds() const {
    std::vector<uint32_t> ids;
    if (!Manager()) return ids;
    for (int row : SelectedRows(*m_uploads)) {
        if (const CUploadConnection* upload = Manager()->UploadAt(static_cast<size_t>(row)))
            ids.push_back(upload->Id());
        if (ids.size() >= kMaxKeys) break;
    }
    return ids;
}

// Brings both lists in line with the manager: clears the selection, sets the new row counts,
// scrolls to an active transfer if asked, then selects the remembered transfers wherever their
// rows are now. m_reloading keeps the selection signals sent on the way from being taken for the
// user's, and stops a nested call.
void CTransferWnd::ReloadLists(bool showActiveDownloads, bool showActiveUploads) {
    if (m_reloading) return;
    m_reloading = true;
    // The selection changes below are the reload's, not the user's: the memory stays.
    const SelectionMemory downloads = m_downloadMemory;
    const SelectionMemory uploads = m_uploadMemory;
    // Cleared before the counts change; a selection kept by row number would end up on whatever
    // transfer now has that row.
    m_downloads->selectionModel()->clear();
    m_uploads->selectionModel()->clear();
    const CDownloadRowMap rows = Manager() ? Manager()->MapDownloadRows() : CDownloadRowMap();
    const size_t uploadCount = Manager() ? Manager()->Uploads().size() : 0;
    m_downloadRows->SetCount(static_cast<int>(rows.Count()));
    m_uploadRows->SetCount(static_cast<int>(uploadCount));

    if (showActiveDownloads) {
        // Searches from the end, so the last active row is the one scrolled into view. The test
        // r-- > 0 lets the unsigned counter reach row 0 and stop without wrapping round.
        for (size_t r = rows.Count(); r-- > 0;) {
            const DownloadRow row = rows.At(r);
            const int state = row.State();
            if (row.GetKind() != DownloadRow::kSourceRow &&
                (state == CDownload::kTransferring || state == CDownload::kInProgress)) {
                m_downloads->scrollTo(m_downloadRows->index(static_cast<int>(r), 0),
                                      QAbstractItemView::EnsureVisible);
                break;
            }
        }
    }
    if (showActiveUploads) {
        for (size_t r = uploadCount; r-- > 0;) {
            const int shown = Manager()->UploadAt(r)->GetDisplayClass();
            if (shown != CUploadConnection::kFailed && shown != CUploadConnection::kComplete &&
                shown != CUploadConnection::kClassQueued) {
                m_uploads->scrollTo(m_uploadRows->index(static_cast<int>(r), 0),
                                    QAbstractItemView::EnsureVisible);
                break;
            }
        }
    }

    const auto restore = [](CColumnListCtrl& list, CTransferRowsModel& model,
                            const SelectionMemory& memory, size_t count, auto keyOf) {
        if (memory.keys.empty()) return;
        // A set, because every row of the list is looked up in it, and both the rows and the
        // remembered keys can be many.
        const std::unordered_set<uint32_t> keys(memory.keys.begin(), memory.keys.end());
        std::vector<size_t> selected;
        std::optional<int> mark;
        for (size_t r = 0; r < count; ++r) {
            const uint32_t key = keyOf(r);
            // Key 0 stands for a row without a transfer. It is also the mark's value for "none",
            // so without this test such a row would become the current one.
            if (key == 0) continue;
            if (key == memory.mark) mark = static_cast<int>(r);
            if (keys.count(key)) selected.push_back(r);
        }
        // The current row is set with NoUpdate, so it moves without selecting anything; the
        // selection proper follows as whole rows.
        if (mark)
            list.selectionModel()->setCurrentIndex(model.index(*mark, 0),
                                                   QItemSelectionModel::NoUpdate);
        list.selectionModel()->select(ui::RowRunsSelection(model, std::move(selected)),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    restore(*m_downloads, *m_downloadRows, downloads, rows.Count(),
            [&rows](size_t r) { return rows.At(r).ToTransfer(); });
    restore(*m_uploads, *m_uploadRows, uploads, uploadCount,
            [this](size_t r) { return Manager()->UploadAt(r)->Id(); });

    m_downloadMemory = downloads;
    m_uploadMemory = uploads;
    m_reloading = false;
    m_downloads->viewport()->update();
    m_uploads->viewport()->update();
    // The selection signals were ignored during the reload, so the buttons are brought up to date
    // here when rows came or went. This has to follow the reset of m_reloading, or the handler
    // would return at once. With an unchanged count, a caller that altered the transfers calls the
    // handler itself.
    if (rows.Count() != m_knownDownloadRows) {
        m_knownDownloadRows = rows.Count();
        OnDownloadsItemChanged();
    }
}

// Repaints the strip, the summary line and both lists from the manager's present values. The row
// counts stay as they are until the next ReloadLists. The flag keeps a tick that arrives within a
// tick from starting over.
void CTransferWnd::OnTick() {
    if (m_ticking) return;
    m_ticking = true;
    InvalidateStatusStrip();
    const int s = SplitterTop();
    // The same rectangle in which paintEvent draws the download summary; the two have to match or
    // parts of the old text stay.
    update(QRect(5, s - 20, std::max(0, width() - 5), 18));
    m_downloads->viewport()->update();
    m_uploads->viewport()->update();
    SetLoadIncompleteText();
    m_ticking = false;
}

// The caption is also the button's state: OnCommand reads it to decide between loading and
// clearing. It says "clear" while some download is idle, and is written only when it has to
// change.
void CTransferWnd::SetLoadIncompleteText() {
    QPushButton* button = Button(kIdLoadIncomplete);
    const std::string text = ui::ToBytes(button->text()).substr(0, kMaxButtonText);
    const std::string clear = LangText(kTextClearIncomplete);
    const bool idle = Manager() && Manager()->HasIdleDownload();
    if (text != clear && idle) {
        button->setText(ui::ToQString(clear));
    } else if (text == clear && !idle) {
        button->setText(ui::ToQString(LangText(kTextLoadIncomplete)));
    }
}

void CTransferWnd::LoadIncomplete() {
    IIncomingFolder* folder = services().incomingFolder;
    // OnCommand has made sure there is a manager. It is asked for again after the reload, and the
    // count before and after tells whether anything was added; if so, the new rows speak for
    // themselves and no box appears.
    const size_t before = Manager()->Downloads().size();
    if (folder) folder->ReloadIncompleteDownloads(false);
    if (!Manager() || Manager()->Downloads().size() != before) return;
    const std::string path = folder ? folder->FolderPath() : std::string();
    const std::string text =
        folder && folder->IncompleteFileCount() > 0
            ? "Every incomplete file in the incoming folder is already in the download list:"
              "\r\n\r\n" +
                  path
            : "There are no incomplete files to load.\r\n\r\nA download stopped before it "
              "finished keeps its incomplete file in the incoming folder, and Load Incomplete "
              "lists such files again. The incoming folder holds none:\r\n\r\n" +
                  path;
    AskMessage("Tulgo", text, ui::PromptIcon::Information, ui::PromptButtons::Ok);
}

// ---- selection

void CTransferWnd::OnDownloadsItemChanged() {
    // Remembers the selection for the next reload and sets the buttons from what is selected. Each
    // row falls into one group: complete, without a content hash, a source row, or a download with
    // a hash. The complete test comes first, so a finished row allows Clear and nothing else. One
    // hashed download selected with one source row enables all six buttons.
    if (m_reloading || !Manager()) return;
    const CDownloadRowMap rows = Manager()->MapDownloadRows();
    const QModelIndex current = m_downloads->currentIndex();
    // The mark is the key of the current row, which ReloadLists makes current again; 0 means there
    // is none.
    m_downloadMemory.mark =
        current.isValid() ? rows.At(static_cast<size_t>(current.row())).ToTransfer() : 0;
    m_downloadMemory.keys.clear();
    bool complete = false, zeroHash = false, source = false, hashed = false;
    // Started afresh each time: values tracked for an earlier selection would make the captions
    // read as mixed.
    m_afs = {};
    m_aeq = {};
    for (int r : SelectedRows(*m_downloads)) {
        const DownloadRow row = rows.At(static_cast<size_t>(r));
        if (!row.Download()) continue;
        if (row.State() == CDownload::kComplete) {
            complete = true;
        } else if (row.HashIsZero()) {
            zeroHash = true;
            m_aeq.Track(row.AutoEQ());
        } else if (row.GetKind() == DownloadRow::kSourceRow) {
            source = true;
        } else {
            hashed = true;
            m_afs.Track(row.AutoFS());
            m_aeq.Track(row.AutoEQ());
        }
        // The limit applies to the remembered keys alone; rows past it still count for the
        // buttons.
        if (m_downloadMemory.keys.size() < kMaxKeys)
            m_downloadMemory.keys.push_back(row.ToTransfer());
    }
    QPushButton* find = Button(kIdFindSourcesNow);
    QPushButton* afs = Button(kIdAutoFindSources);
    QPushButton* aeq = Button(kIdAutoEnterQueue);
    if (hashed) {
        find->setEnabled(true);
        afs->setEnabled(true);
        aeq->setEnabled(true);
        afs->setText(ui::ToQString(AfsCaption(m_afs)));
        aeq->setText(ui::ToQString(AeqCaption(m_aeq)));
    } else if (zeroHash) {
        find->setEnabled(false);
        afs->setEnabled(false);
        aeq->setEnabled(true);
        aeq->setText(ui::ToQString(AeqCaption(m_aeq)));
    } else {
        afs->setText(ui::ToQString(LangText(kTextWndAutoFindSources)));
        aeq->setText(ui::ToQString(LangText(kTextWndAutoEnterQueue)));
        find->setEnabled(false);
        afs->setEnabled(false);
        aeq->setEnabled(false);
    }
    // Retry needs a source row or a download without a hash in the selection; downloads with a
    // hash do not enable it on their own.
    Button(kIdRetry)->setEnabled(source || zeroHash);
    Button(kIdCancel)->setEnabled(source || zeroHash || hashed);
    Button(kIdClear)->setEnabled(complete || zeroHash || source || hashed);
}

void CTransferWnd::OnUploadsItemChanged() {
    // The upload buttons do not depend on the selection, so all there is to do is to remember it
    // for the next reload.
    if (m_reloading || !Manager()) return;
    const QModelIndex current = m_uploads->currentIndex();
    const CUploadConnection* marked =
        current.isValid() ? Manager()->UploadAt(static_cast<size_t>(current.row())) : nullptr;
    m_uploadMemory.mark = marked ? marked->Id() : 0;
    m_uploadMemory.keys = CollectUploadIds();
}

// ---- menus

DownloadSelection CTransferWnd::GatherDownloadSelection() const {
    // Sums up the selected rows for the context menu. Flags are set if some row has the property,
    // except autoRetryOn, which starts true and is lost to the first row that is complete or has
    // auto retry off. Path, priority and lastHashZero are those of the last row.
    DownloadSelection s;
    if (!Manager()) return s;
    const CDownloadRowMap rows = Manager()->MapDownloadRows();
    std::string localPath;
    const CDownload* last = nullptr;
    for (int r : SelectedRows(*m_downloads)) {
        const DownloadRow row = rows.At(static_cast<size_t>(r));
        if (!row.Download()) continue;
        ++s.count;
        const bool own = row.GetKind() != DownloadRow::kSourceRow;
        // A source row or a download without a hash has no interval for finding sources. One such
        // row sets noAfs for the selection and is left out of the tracked value.
        if (own && !row.HashIsZero()) {
            s.afs.Track(row.AutoFS());
        } else {
            s.noAfs = true;
        }
        s.aeq.Track(row.AutoEQ());
        last = row.Download();
        s.lastHashZero = row.HashIsZero();
        s.priority = row.Priority();
        // A complete row stops here: it counts as a download or user row, but not as an open one,
        // and its state text, retry setting and size are not looked at.
        if (row.State() == CDownload::kComplete) {
            (own ? s.downloadRow : s.userRow) = true;
            s.autoRetryOn = false;
            continue;
        }
        const std::optional<std::string> text = row.StateText();
        if (text && text->size() >= 2 && (*text)[1] == '_' &&
            ((*text)[0] == '0' || (*text)[0] == '1'))
            s.busy = true;
        if (own) {
            s.downloadRow = s.openDownloadRow = true;
        } else {
            s.userRow = s.openSourceRow = true;
        }
        // A download without a hash also counts as a user row, unless its sources text starts with
        // this tag.
        if (own && row.HashIsZero() && row.SourcesText().rfind("[OpenNap O", 0) != 0)
            s.userRow = true;
        if (!row.AutoRetry()) s.autoRetryOn = false;
        if (row.State() == CDownload::kQueuedLocally) s.locallyQueued = true;
        if (own && row.State() == CDownload::kIdle && row.BytesDone() >= 20000) s.trimmable = true;
    }
    // The file is looked up on disk once, for the last row, and not for each row on the way.
    if (last) s.path = Manager()->DownloadFileOnDisk(*last);
    return s;
}

// Keeps the gathered values in m_afs and m_aeq, from which the button menus take their radio
// marks.
CMenuModel CTransferWnd::BuildDownloadMenu() {
    const DownloadSelection s = GatherDownloadSelection();
    // The buttons show what the menu shows.
    m_afs = s.afs;
    m_aeq = s.aeq;
    return DownloadContextMenu(s, Environment());
}

// Gathers the selected uploads for the menu. Priority and path are overwritten by each row, so the
// last one's stand; a last upload whose shared file is gone leaves the path empty even if an
// earlier one had its file.
CMenuModel CTransferWnd::BuildUploadMenu() {
    UploadSelection s;
    if (!Manager()) return {};
    for (int r : SelectedRows(*m_uploads)) {
        CUploadConnection* upload = Manager()->UploadAt(static_cast<size_t>(r));
        if (!upload) continue;
        ++s.count;
        s.priority = upload->Priority();
        if (upload->GetDisplayClass() == CUploadConnection::kClassQueued) s.queued = true;
        const std::string shared = upload->ResolveLibraryPath();
        s.path = FileExists(shared) ? shared : std::string();
    }
    return UploadContextMenu(s, Environment());
}

void CTransferWnd::OnDownloadsRightClick(QPoint global) {
    // Without a selected row there is nothing a command could work on, so no menu opens.
    if (SelectedRows(*m_downloads).empty()) return;
    const CMenuModel menu = BuildDownloadMenu();
    // The menu returns the chosen id, and 0 runs no command.
    if (const uint32_t id = mainwnd::RunPopupMenu(menu, global, this)) OnCommand(id);
}

void CTransferWnd::OnUploadsRightClick(QPoint global) {
    if (SelectedRows(*m_uploads).empty()) return;
    const CMenuModel menu = BuildUploadMenu();
    if (const uint32_t id = mainwnd::RunPopupMenu(menu, global, this)) OnCommand(id);
}

void CTransferWnd::ShowButtonMenu(int buttonId, const CMenuModel& menu) {
    QPushButton* button = Button(buttonId);
    // The menu's top-right corner at the button's bottom-right corner.
    const int menuWidth = ui::BuildMenu(menu)->sizeHint().width();
    const QPoint at = button->mapToGlobal(QPoint(button->width() - menuWidth, button->height()));
    if (const uint32_t id = mainwnd::RunPopupMenu(menu, at, this)) OnCommand(id);
}

// ---- clicks

int CTransferWnd::OnListButtonDown(CForwardClickListCtrl& list, Qt::KeyboardModifiers, QPoint at) {
    // Decides whether a press belongs to the expander: 0 leaves it to the list, 1 keeps it. The
    // zone covers l - 1 to l + 15, right up to where the name's text starts.
    const QModelIndex index = list.indexAt(at);
    if (!index.isValid()) return 0;
    const QRect label = list.CellRect(index.row(), kFile);
    const int l = label.left();
    if (at.x() < l - 1 || at.x() >= l + 16) return 0;
    // The zone keeps the press from the list: no selection, no drag.
    m_pressAt.reset();
    // The box is where PaintExpander draws it: nine columns from l + 2 and nine rows centred in
    // the cell. In a row 17 high it starts 4 pixels down. A press in the zone beside the box is
    // kept but toggles nothing.
    const int boxTop = label.top() + (label.height() - 9) / 2;
    if (at.x() < l + 2 || at.x() >= l + 11 || at.y() < boxTop || at.y() >= boxTop + 9) return 1;
    if (const uint32_t key = RowAt(static_cast<size_t>(index.row())).ToTransfer(); key != 0) {
        if (Manager()) Manager()->ToggleExpanded(key);
        ReloadLists(false, false);
    }
    return 1;
}

void CTransferWnd::OnDownloadsDoubleClick() {
    if (!Manager()) return;
    // The keys are collected as a whole before the first toggle, because each toggle adds or
    // removes source rows and shifts the rows below.
    for (uint32_t key : CollectDownloadKeys()) Manager()->ToggleExpanded(key);
    ReloadLists(false, false);
}

// Watches the download list's mouse for dragging a queued download. A press is noted and passed
// on, so that selecting still works; once a drag runs, moves and the release are kept from the
// list.
bool CTransferWnd::eventFilter(QObject* watched, QEvent* event) {
    if (!m_downloads || watched != m_downloads->viewport())
        return CDockWnd::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            m_pressAt = mouse->position().toPoint();
            m_pressRow = m_downloads->indexAt(*m_pressAt).row();
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // While m_dragKey is set the list must not see the moves, or it would extend its
            // selection under the drag.
            if (m_dragKey != 0) return true;
            if (!(mouse->buttons() & Qt::LeftButton) || !m_pressAt) break;
            // Small movements within a click are not a drag; the press stays noted until the
            // distance is reached.
            if ((mouse->position().toPoint() - *m_pressAt).manhattanLength() <
                QApplication::startDragDistance())
                break;
            // Forgotten before the attempt, so each press gets one try: if BeginDrag turns the row
            // down, the further moves go to the list as usual.
            m_pressAt.reset();
            BeginDrag(m_pressRow);
            if (m_dragKey != 0) return true;
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            m_pressAt.reset();
            if (m_dragKey == 0) break;
            EndDrag(mouse->globalPosition().toPoint());
            return true;
        }
        default:
            break;
    }
    return CDockWnd::eventFilter(watched, event);
}

// Only a download waiting in the local queue can be dragged, since its place there is what a drop
// changes. On other rows m_dragKey stays 0, which eventFilter takes as "no drag".
void CTransferWnd::BeginDrag(int row) {
    if (row < 0 || !Manager()) return;
    const DownloadRow r = RowAt(static_cast<size_t>(row));
    if (r.GetKind() == DownloadRow::kSourceRow || r.State() != CDownload::kQueuedLocally) return;
    m_dragKey = r.ToTransfer();
    if (m_dragKey != 0) m_downloads->viewport()->setCursor(DragCursor());
}

void CTransferWnd::CancelDrag() {
    if (m_dragKey == 0) return;
    m_dragKey = 0;
    if (m_downloads) m_downloads->viewport()->unsetCursor();
}

void CTransferWnd::EndDrag(QPoint global) {
    // Copied first, because CancelDrag sets m_dragKey back to 0. The drag is over before the
    // manager is touched.
    const uint32_t key = m_dragKey;
    CancelDrag();
    if (!Manager() || key == 0) return;
    // The rows as the list lays them out, those scrolled out of view included.
    const QPoint at = m_downloads->viewport()->mapFromGlobal(global);
    const int count = m_downloadRows->Count();
    std::optional<int> found;
    int bottom = 0;
    if (count > 0) {
        const QRect first = m_downloads->visualRect(m_downloadRows->index(0, 0));
        // The rows are taken to be as high as the first one, so a row is found by division. With
        // the first row scrolled to -40, a height of 20 and a drop at y 50, (50 + 40) / 20 gives
        // row 4. The lower bound of 1 keeps the divisor from being 0.
        const int height = std::max(1, first.height());
        const QHeaderView* header = m_downloads->header();
        // The outer edges are those of the first and last column on screen, whatever order the
        // user gave them.
        const int left = header->sectionViewportPosition(header->logicalIndex(0));
        const int right = header->sectionViewportPosition(header->logicalIndex(kColumns - 1)) +
                          header->sectionSize(header->logicalIndex(kColumns - 1));
        bottom = first.top() + count * height;
        // Points above the first row get -1 explicitly: integer division rounds toward zero and
        // would count a drop just above as row 0.
        const int row = at.y() >= first.top() ? (at.y() - first.top()) / height : -1;
        if (row >= 0 && row < count && at.x() >= left && at.x() < right) found = row;
    }
    if (found) {
        Manager()->MoveDownload(key, RowAt(static_cast<size_t>(*found)).ToTransfer(), false);
    } else {
        // No row was hit, so key 0 is passed, and the flag is true for a drop below the last row.
        // A drop above the rows or beside the columns passes false.
        Manager()->MoveDownload(key, 0, count > 0 && at.y() >= bottom);
    }
    // Sorted first and reloaded after, so that the selection is restored at the rows' new places.
    Manager()->SortDownloads();
    ReloadLists(false, false);
}

// ---- commands

void CTransferWnd::OnCommand(uint32_t id) {
    // The single way in for buttons and menus. The test here covers RunUploadCommand and
    // RunDownloadCommand too, which use the manager without asking again.
    if (!Manager()) return;
    CTransferManager& manager = *TransferManager();
    const auto settings = [](const char* page) {
        if (IWindowHost* host = services().mainWindowHost) host->OpenNamedWindow("Settings", page);
    };
    switch (id) {
        case kIdClearComplete:
            manager.ClearCompleteDownloads();
            OnDownloadsItemChanged();
            return;
        case kIdLoadIncomplete: {
            // The caption decides what the click does, so the user gets the action the button
            // showed even if the transfers have changed since it was last set.
            const std::string text = ui::ToBytes(Button(kIdLoadIncomplete)->text());
            if (text.substr(0, kMaxButtonText) != LangText(kTextClearIncomplete)) {
                LoadIncomplete();
            } else {
                manager.ClearIdleDownloads();
            }
            SetLoadIncompleteText();
            OnDownloadsItemChanged();
            return;
        }
        case kIdQueuing:
        case kIdUploadQueuing:
            settings("Queuing");
            return;
        case kIdOptions:
        case kIdUploadOptions:
            settings("FileTransfers");
            return;
        case kIdPurgeUsers:
            manager.PurgeIdleSources();
            return;
        case kIdUploadClearComplete:
            manager.ClearCompleteUploads();
            return;
        case kIdUploadClearIncomplete:
            manager.ClearIncompleteUploads();
            return;
        case kIdOpenIncoming:
            // The box names what failed (the opener), not the folder, which may well be there.
            if (IIncomingFolder* folder = services().incomingFolder)
                OpenLocalPathOrSay(folder->FolderPath(), "The incoming files folder");
            return;
        case kIdAutoFindSources:
            // The chosen menu item comes back to OnCommand as an id of its own, and the range
            // tests below take it to the download commands.
            ShowButtonMenu(kIdAutoFindSources, AfsMenu(AfsMarkedItem(m_afs)));
            return;
        case kIdAutoEnterQueue:
            ShowButtonMenu(kIdAutoEnterQueue, AeqMenu(AeqMarkedItem(m_aeq)));
            return;
        default:
            break;
    }
    // The uploads' "Import" has its id among the downloads' menu ids.
    if (id == kIdUploadCancel || id == kIdUploadClear || id == kCmdUploadImport ||
        (id >= kCmdUploadPriority && id < kCmdUploadPriority + kPriorityItems) ||
        (id >= kCmdUploadCancel && id <= kCmdUploadLaunchLast)) {
        RunUploadCommand(id);
    } else if (id == kIdCancel || id == kIdClear || id == kIdRetry || id == kIdFindSourcesNow ||
               (id >= kCmdAfsFirst && id <= kCmdAeqRangeEnd) ||
               (id >= kCmdDownloadPriority && id < kCmdDownloadPriority + kPriorityItems) ||
               (id >= kCmdCancel && id <= kCmdLaunchLast)) {
        RunDownloadCommand(id);
    }
}

void CTransferWnd::RunDownloadCommand(uint32_t id) {
    CTransferManager& manager = *TransferManager();
    // The keys are fixed before the command runs, so changes it makes to the rows do not alter
    // what it works on. They are collected for the commands that ask by row as well, which then go
    // by the selection itself.
    const std::vector<uint32_t> keys = CollectDownloadKeys();
    const auto each = [&keys](auto&& op) {
        for (uint32_t key : keys) op(key);
    };
    if (id == kIdCancel || id == kCmdCancel) {
        each([&](uint32_t k) { manager.CancelDownload(k); });
        // Saved once after the whole selection, not after each transfer.
        manager.SaveRetryList();
        OnDownloadsItemChanged();
    } else if (id == kIdClear || id == kCmdClear) {
        each([&](uint32_t k) { manager.DeleteDownloadItem(k); });
        manager.SaveRetryList();
        OnDownloadsItemChanged();
    } else if (id == kIdRetry || id == kCmdRetry) {
        const uint32_t stamp = static_cast<uint32_t>(platform::NowMs());
        bool sourceless = false;
        // RetryDownload stands left of the ||, so it is called for every key even after one has
        // failed. The user then gets one message for the selection and not one per row.
        each([&](uint32_t k) { sourceless = !manager.RetryDownload(stamp, k) || sourceless; });
        OnDownloadsItemChanged();
        if (sourceless)
            AskMessage("Tulgo", CTransferManager::kNoSourceToRetryText, ui::PromptIcon::Information,
                       ui::PromptButtons::Ok);
    } else if (id == kIdFindSourcesNow || id == kCmdFindSources) {
        each([&](uint32_t k) { manager.FindSourcesNow(k); });
    } else if (id >= kCmdAfsFirst && id <= kCmdAfsRangeEnd) {
        // The ids 1909 to 1949 belong to the range but have no menu item; they stop here, before
        // they could index past the values. 1903 takes entry 3.
        if (id > kCmdAfsLast) return;
        const uint32_t minutes = kAutoFindMinutes[id - kCmdAfsFirst];
        each([&](uint32_t k) { manager.SetDownloadAutoFS(k, minutes); });
        OnDownloadsItemChanged();
        ReloadLists(false, false);
    } else if (id >= kCmdAeqFirst && id <= kCmdAeqRangeEnd) {
        // The same for the queue values: 1950 to 1973 are entries 0 to 23, and the ids up to 1999
        // do nothing.
        if (id > kCmdAeqLast) return;
        const uint32_t value = kAutoEnterQueueValues[id - kCmdAeqFirst];
        each([&](uint32_t k) { manager.SetDownloadAutoEQ(k, value); });
        OnDownloadsItemChanged();
        ReloadLists(false, false);
    } else if (id >= kCmdDownloadPriority && id < kCmdDownloadPriority + kPriorityItems) {
        // The offset is the index into the table: 46003 - 46000 = 3 gives the priority 500. The
        // range test above keeps it below 18.
        const uint32_t weight = kPriorityValues[id - kCmdDownloadPriority];
        each([&](uint32_t k) { manager.SetDownloadPriority(k, weight); });
    } else if (id >= kCmdLaunch && id <= kCmdLaunchLast) {
        LaunchFiles(false, id - kCmdLaunch);
    } else {
        switch (id) {
            case kCmdDeleteFiles:
                DeleteFiles();
                break;
            case kCmdWhois:
                each([&](uint32_t k) { manager.WhoisDownloadUser(k); });
                break;
            case kCmdMessage:
                each([&](uint32_t k) { manager.MessageDownloadUser(k); });
                break;
            case kCmdStartTransfer:
                each([&](uint32_t k) { manager.StartDownloadNow(k); });
                break;
            case kCmdBrowse:
                each([&](uint32_t k) { manager.BrowseDownloadUser(k); });
                break;
            case kCmdHotlist:
                each([&](uint32_t k) { manager.HotlistDownloadUser(k); });
                break;
            case kCmdAutoRetry: {
                // A selection is switched as one: if any row has auto retry off, it is turned on
                // for all keys, otherwise off. This is settled before the first change.
                bool anyOff = false;
                const CDownloadRowMap rows = manager.MapDownloadRows();
                for (int r : SelectedRows(*m_downloads))
                    if (!rows.At(static_cast<size_t>(r)).AutoRetry()) anyOff = true;
                each([&](uint32_t k) { manager.SetDownloadAutoRetry(k, anyOff); });
                break;
            }
            case kCmdEnterQueue:
                each([&](uint32_t k) { manager.EnterRemoteQueue(k); });
                break;
            case kCmdSearchAlternates:
                each([&](uint32_t k) { manager.SearchAlternates(k); });
                break;
            case kCmdSearchSimilar:
                each([&](uint32_t k) { manager.SearchSimilar(k); });
                break;
            case kCmdOpen:
                OpenFiles(false);
                break;
            case kCmdTrim:
                TrimFiles();
                break;
            case kCmdImport:
                ImportFiles(false);
                break;
            default:
                break;
        }
    }
}

// The upload counterpart of RunDownloadCommand, working on ids collected at the start. Ranges with
// an offset are handled first, the single ids in the switch; an id without a case does nothing.
void CTransferWnd::RunUploadCommand(uint32_t id) {
    CTransferManager& manager = *TransferManager();
    const std::vector<uint32_t> ids = CollectUploadIds();
    const auto each = [&ids](auto&& op) {
        for (uint32_t upload : ids) op(upload);
    };
    if (id >= kCmdUploadPriority && id < kCmdUploadPriority + kPriorityItems) {
        const uint32_t weight = kPriorityValues[id - kCmdUploadPriority];
        each([&](uint32_t u) { manager.SetUploadPriority(u, weight); });
        return;
    }
    if (id >= kCmdUploadLaunch && id <= kCmdUploadLaunchLast) {
        // The distance from the first launch id is the number of the launch entry: 48802 stands
        // for entry 2.
        LaunchFiles(true, id - kCmdUploadLaunch);
        return;
    }
    switch (id) {
        case kIdUploadCancel:
        case kCmdUploadCancel:
            each([&](uint32_t u) { manager.CancelUpload(u); });
            break;
        case kIdUploadClear:
        case kCmdUploadClear:
            each([&](uint32_t u) { manager.DeleteUpload(u); });
            break;
        case kCmdUploadWhois:
            each([&](uint32_t u) { manager.WhoisUploadUser(u); });
            break;
        case kCmdUploadMessage:
            each([&](uint32_t u) { manager.MessageUploadUser(u); });
            break;
        case kCmdUploadStart:
            each([&](uint32_t u) { manager.StartUploadFromQueue(u); });
            break;
        case kCmdUploadBrowse:
            each([&](uint32_t u) { manager.BrowseUploadUser(u); });
            break;
        case kCmdUploadHotlist:
            each([&](uint32_t u) { manager.HotlistUploadUser(u); });
            break;
        case kCmdUploadOpen:
            OpenFiles(true);
            break;
        case kCmdUploadImport:
            ImportFiles(true);
            break;
        default:
            break;
    }
}

void CTransferWnd::Report(const std::string& text) const {
    AskMessage("Tulgo", text, ui::PromptIcon::Error, ui::PromptButtons::Ok);
}

// The paths are copied into a list of their own, so callers can show boxes while they work through
// it without holding on to a transfer. Rows without a file are left out, so the result can be
// shorter than the selection or empty.
std::vector<std::string> CTransferWnd::SelectedFiles(bool uploads) const {
    std::vector<std::string> files;
    if (!Manager()) return files;
    if (uploads) {
        for (int r : SelectedRows(*m_uploads)) {
            // An upload the library no longer resolves names no file of the user's.
            if (CUploadConnection* upload = Manager()->UploadAt(static_cast<size_t>(r)))
                if (std::string shared = upload->ResolveLibraryPath(); !shared.empty())
                    files.push_back(std::move(shared));
        }
        return files;
    }
    const CDownloadRowMap rows = Manager()->MapDownloadRows();
    for (int r : SelectedRows(*m_downloads)) {
        if (const CDownload* download = rows.At(static_cast<size_t>(r)).Download())
            if (std::string file = Manager()->DownloadFileOnDisk(*download); !file.empty())
                files.push_back(std::move(file));
    }
    return files;
}

void CTransferWnd::ImportFiles(bool uploads) {
    // The files take the same way into the program as ones named on its command line. Without a
    // main frame nothing is imported.
    CAppFrame* frame = GetAppFrame();
    if (!frame) return;
    for (const std::string& file : SelectedFiles(uploads)) frame->HandleCommandLineArg(file);
}

// Cuts the tail off idle downloads after one question for the whole selection. Keys are carried
// across the question rather than pointers, as a download may be gone by the time it is answered.
void CTransferWnd::TrimFiles() {
    const CDownloadRowMap rows = Manager()->MapDownloadRows();
    std::vector<uint32_t> keys;
    for (int r : SelectedRows(*m_downloads)) {
        const DownloadRow row = rows.At(static_cast<size_t>(r));
        // Source rows have no file of their own, and an active download would be writing to its
        // file. With fewer than kTrimBytes done there is too little to trim.
        if (row.GetKind() == DownloadRow::kSourceRow || row.State() != CDownload::kIdle ||
            row.BytesDone() < kTrimBytes)
            continue;
        keys.push_back(row.ToTransfer());
    }
    if (keys.empty()) return;
    const std::string warning =
        std::string(LangText(2478)) + "\r\n" + LangText(2479) + "\r\n\r\n" + LangText(2480);
    if (AskMessage("Tulgo", warning, ui::PromptIcon::Warning, ui::PromptButtons::YesNo) !=
        ui::PromptAnswer::Yes)
        return;
    for (uint32_t key : keys) {
        // The transfers went on behind the box: each download is taken as it is now, and one
        // that has started or gone meanwhile keeps its file.
        CTransferManager* manager = Manager();
        const CDownload* download = manager ? manager->FindDownload(key) : nullptr;
        if (!download || manager->StateOf(*download) != CDownload::kIdle ||
            download->BytesDone() < kTrimBytes)
            continue;
        const std::string path = download->LocalPath();
        // The result is an error number, 0 for success. A failure is reported and the next file
        // still gets its turn.
        if (const int error = TrimFileTail(path); error != 0) {
            Report(std::string(LangText(2481)) + "\r\n\r\n" + path + "\r\n\r\n" + LangText(2482) +
                   "\r\n\r\n(" + std::to_string(error) + ") \"" +
                   std::string(std::strerror(error)).substr(0, 256) + "\"");
            continue;
        }
        // The file is now shorter than the download believes, so its progress has to be read again
        // from disk.
        manager->RereadDownloadProgress(key);
        m_downloads->viewport()->update();
    }
}

void CTransferWnd::OpenFiles(bool uploads) {
    // Uploads open their shared file as the library names it, whether it is there or not.
    for (const std::string& file : SelectedFiles(uploads)) {
        // Declining the warning skips this one file; a file that cannot be opened, below, ends the
        // whole run, so that one cause does not bring up a box per file.
        if (!ConfirmOpenRiskyFile(file)) continue;
        if (!OpenLocalPathOrSay(file, file)) return;
    }
}

void CTransferWnd::LaunchFiles(bool uploads, size_t setting) {
    const LaunchTool* tool = LaunchList().Tool(setting);
    // An entry without a tool behind it does nothing.
    if (!tool) return;
    for (const std::string& file : SelectedFiles(uploads)) {
        if (!ConfirmOpenRiskyFile(file)) continue;
        std::string reason;
        if (!platform::RunLaunchTool(tool->action, tool->command, tool->parameters, tool->folder,
                                     file, reason, SayLaterNotOpened(file))) {
            // The first tool that cannot be started ends the run: the files share one tool, so the
            // next would most likely fail alike.
            Report(tool->title + "\r\n\r\n" + reason);
            return;
        }
    }
}

// Works in a fixed order: gather keys and paths, remove the downloads, stop other transfers of the
// same files, then move the files to the trash. Moving a file while a transfer still uses it is
// avoided that way. Source rows are passed over, so a file goes only if its download itself is
// selected.
void CTransferWnd::DeleteFiles() {
    const CDownloadRowMap rows = Manager()->MapDownloadRows();
    std::vector<uint32_t> keys;
    std::vector<std::string> stopped;
    // The local paths and sizes of the files to trash, found again once the downloads are gone.
    std::vector<std::pair<std::string, uint64_t>> files;
    size_t bytes = 0;
    for (int r : SelectedRows(*m_downloads)) {
        const DownloadRow row = rows.At(static_cast<size_t>(r));
        const uint32_t key = row.ToTransfer();
        if (row.GetKind() == DownloadRow::kSourceRow || key == 0) continue;
        keys.push_back(key);
        const std::string path = Manager()->DownloadFileOnDisk(*row.Download());
        if (!path.empty()) {
            // Noted before the length test: transfers of the file that goes over the limit are
            // stopped too, though the file itself stays.
            stopped.push_back(path);
            // One delete took as many paths as fit its buffer; the rest stay on disk.
            if (bytes + path.size() + 1 > kDeletePathBytes) break;
            // Each path counts with one byte more than its length, and the sum is held to
            // kDeletePathBytes.
            bytes += path.size() + 1;
            // Path and size are copied, because the download they come from no longer exists when
            // the files are looked up below.
            files.emplace_back(row.LocalPath(), row.Size());
        }
        if (keys.size() >= kMaxKeys) break;
    }
    for (uint32_t key : keys) Manager()->DeleteDownloadItem(key);
    for (const std::string& path : stopped) Manager()->StopTransfersOfFile(path);
    // With no file on disk there is nothing to move or report, and the incoming folder needs no
    // new scan.
    if (files.empty()) return;
    std::string failures;
    for (const auto& [local, size] : files) {
        // The file is located anew from the copied values. An empty result leaves the preset
        // reason in place, and the report then names the local path instead.
        const std::string path = CTransferManager::FileOnDisk(local, size);
        std::string reason = "No such file";
        // Never deleted for good: what cannot go to the trash stays where it is.
        if (path.empty() || !platform::MoveToTrash(path, reason))
            failures += (path.empty() ? local : path) + "\r\n    " + reason + "\r\n";
    }
    // Scanned after the moves, so that the folder's list of incomplete files no longer holds the
    // ones now in the trash.
    if (IIncomingFolder* folder = services().incomingFolder) folder->ScanIncompleteFiles();
    Manager()->SaveRetryList();
    if (!failures.empty())
        Report("These files could not be moved to the trash:\r\n\r\n" + failures);
}
