/*
 * Shows search results as a list in which a group of sources is either one collapsed row or a run
 * of tree rows, and turns selected rows into downloads and user commands. The results object owns
 * groups, rows and sort mode; the model here knows just the row count and fetches texts through
 * CellText. Changes follow one path: SaveSelection writes the view's selection into the results,
 * the rows are rebuilt or sorted, and RowsRebuilt shows them with the restored selection. Painting
 * bypasses the item delegate: drawRow draws the row from CellText and CellPieces. Downloads run
 * through Download and HandOver.
 */
#include "search/windows/SearchResultList.h"

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <unordered_map>

#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "core/RiskyFileWarning.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "mainwnd/windows/PanelManager.h"
#include "search/windows/SearchWnd.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferUserActions.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ColumnListCtrl.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"

namespace {

// Indexed by column number, so the order must match the column constants.
constexpr int kListHeaderSlots[CSearchResultList::kColumns] = {1919, 1920, 1921, 1922, 1923,
                                                               1924, 1925, 1926, 1927};
constexpr char kListWidthKey[] = "SearchWnd_ColSz";
constexpr char kListOrderKey[] = "SearchWnd_ColOrder";
// The header labels of the file, user, speed and status columns are left-aligned.
constexpr uint32_t kLeftColumns = 1u << CSearchResultList::kFile | 1u << CSearchResultList::kUser |
                                  1u << CSearchResultList::kSpeed |
                                  1u << CSearchResultList::kStatus;

std::string Shown(std::string_view text) {
    return ShownText(text);
}

bool NoMedia(const SearchResultSource& s) {
    return IsNoMediaTriple(s.bitrate, s.frequency, s.duration);
}

// Zero and values from 65280 up leave the cell blank, 2000 to 65279 show a question mark, and 1 to
// 1999 show as they are.
std::string PingText(uint32_t ping) {
    if (ping == 0 || ping >= 65280) return {};
    if (ping >= 2000) return "?";
    return std::to_string(ping);
}

uint32_t FastSources(const SearchResultGroup& g) {
    return g.counters[kFreeSlotFast] + g.counters[kOtherFast] + g.counters[kNoSlotFast];
}

uint32_t SlowSources(const SearchResultGroup& g) {
    return g.counters[kFreeSlotSlow] + g.counters[kOtherSlow] + g.counters[kNoSlotSlow];
}

// More than seven characters are required, so cutting off the first four in CellText stays in
// range and leaves at least four to show.
bool QualifiesForStatus(const SearchResultSource& s) {
    return IsPeerNetworkText(s.network) && s.availabilityText.size() > 7;
}

// Needs at least one source, since the first one decides whether the group shows a status or just
// its network. Free slots come before queues: counters 3 and 2 give "3 + 2 available users ".
std::string GroupStatusText(const SearchResultGroup& g) {
    const SearchResultSource& first = *g.sources.front();
    if (!QualifiesForStatus(first)) return Shown(first.network);
    if (g.counters[kFreeSlotFast] + g.counters[kFreeSlotSlow] > 0)
        return std::to_string(g.counters[kFreeSlotFast]) + " + " +
               std::to_string(g.counters[kFreeSlotSlow]) + " available users ";
    std::string text;
    int n = 0;
    // The array is read from the front up to the first empty mark, so a value behind a gap would
    // not show. Queues 4 and 7 give "4  7 " followed by the plural text.
    for (uint32_t q : g.bestQueues) {
        if (q == kBestQueueEmpty) break;
        text += (n ? "  " : "") + std::to_string(q);
        ++n;
    }
    if (n == 0) return LangText(1936);
    return text + " " + LangText(n == 1 ? 1937 : 1938);
}

CSettingsStore* ListSettings() {
    return services().settings;
}

CPanelManager* ListPanels() {
    return dynamic_cast<CPanelManager*>(services().masterWnd);
}

uint32_t LargestAvailable(const SearchResultGroup& g) {
    uint32_t best = 0;
    for (const auto& s : g.sources) best = std::max(best, s->availableSize);
    return best;
}

}  // namespace

// The model is a child of the list, so the pointer captured in its cell function does not outlive
// the list. The model must be set before LoadColumns, which sizes header sections that exist only
// once there are columns.
CSearchResultList::CSearchResultList(CSearchWnd* owner, CSearchResultModel& results)
    : QTreeView(owner),
      m_owner(owner),
      m_results(results),
      m_model(new COwnerDataModel(
          this, {std::begin(kListHeaderSlots), std::end(kListHeaderSlots)}, kLeftColumns,
          [this](size_t row, int column) { return CellText(row, column); })) {
    setModel(m_model);
    // The columns open fitted to this font.
    setFont(ui::ProgramDynFont());
    SetUpReportHeader(this, [this] { m_columnsChanged = true; });
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemsExpandable(false);
    setFrameShape(QFrame::StyledPanel);
    header()->setSectionsClickable(true);
    // sectionClicked is emitted just for clickable sections, hence the call above.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int c) { OnColumnClick(c); });
    LoadColumns();
}

CSearchResultList::~CSearchResultList() = default;

void CSearchResultList::LoadColumns() {
    if (!LoadStoredColumns(*header(), kListWidthKey, kListOrderKey, kColumns)) {
        SizeColumnsToDefaults(*header(), font(), kColumnDefaults, kInsetLeft + kInsetRight);
        // A wide window's File column takes what the others leave of it.
        const int clientWidth = m_owner ? m_owner->width() : 0;
        // With a width of 1000 and 600 taken by the other columns, File gets 1000 - 25 - 600 =
        // 375, unless its default is wider. Below 715 the default stays.
        int others = 0;
        for (int c = 1; c < kColumns; ++c) others += header()->sectionSize(c);
        if (clientWidth >= 715)
            header()->resizeSection(0,
                                    std::max(header()->sectionSize(0), clientWidth - 25 - others));
    }
    // Resizing while loading can trigger the header callback that sets this flag, so it is cleared
    // last; from here on it stands for later changes.
    m_columnsChanged = false;
}

void CSearchResultList::SaveColumns(bool withSortMode) {
    if (!ListSettings()) return;
    SaveStoredColumns(*header(), kListWidthKey, kListOrderKey, kColumns);
    if (withSortMode) ListSettings()->Set(kSearchSortMode, static_cast<int>(m_results.SortMode()));
}

uint32_t CSearchResultList::ColourRef(const char* key) const {
    return services().colors ? services().colors->GetColor(key, 0) : 0;
}

QColor CSearchResultList::Colour(const char* key) const {
    return ui::ToQColor(ColourRef(key));
}

// Just the background is handed to the widget. Text and box colours are looked up during painting
// and need no reload.
void CSearchResultList::ReloadColors() {
    SetListBackground(this, ColourRef("SearchWnd_Background"));
}

int CSearchResultList::ItemCount() const {
    return m_model->Count();
}

int CSearchResultList::TopIndex() const {
    // Asks for the row under a point just inside the viewport's corner; an empty list answers 0.
    const QModelIndex top = indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

int CSearchResultList::RowsPerPage() const {
    // The height is not positive while there is no row 0. The result is at least 1, so a caller
    // can page or divide by it.
    const int height = sizeHintForRow(0);
    return height > 0 ? std::max(1, viewport()->height() / height) : 1;
}

// Has to follow each rebuild or sort of the results: until then the model keeps the old count and
// the view the old selection.
void CSearchResultList::RowsRebuilt(const std::vector<size_t>& selected) {
    ShowRowCount(*this, *m_model, static_cast<int>(m_results.Rows().size()), selected);
}

// Bounded by the results and not by the model's count, so the row numbers can index Rows() even
// before the view has caught up.
std::vector<size_t> CSearchResultList::SelectedRows() const {
    return SelectedRowsBelow(*this, m_results.Rows().size());
}

// Call this while the view's row numbers still match the results; after a rebuild they would mark
// other sources. The binary search relies on SelectedRows being ascending.
void CSearchResultList::SaveSelection() {
    const std::vector<size_t> rows = SelectedRows();
    m_results.SaveSelection(
        [&](size_t row) { return std::binary_search(rows.begin(), rows.end(), row); });
}

// Row numbers do not survive a rebuild, so the selection is parked in the results and comes back
// as new row numbers.
void CSearchResultList::RebuildKeepingSelection() {
    SaveSelection();
    m_results.RebuildRows();
    RowsRebuilt(m_results.RestoreSelection());
}

void CSearchResultList::Resort() {
    SaveSelection();
    m_results.Resort();
    RowsRebuilt(m_results.RestoreSelection());
}

std::string CSearchResultList::CellText(size_t rowIndex, int column) const {
    const auto& rows = m_results.Rows();
    // The model's count can exceed the rows until RowsRebuilt has run, so a request past the end
    // gets an empty text.
    if (rowIndex >= rows.size()) return {};
    const SearchResultRow& row = rows[rowIndex];
    const SearchResultGroup& g = *row.group;
    const SearchResultSource& s = *row.source;
    const bool collapsed = row.kind == SearchRowKind::kCollapsed;
    switch (column) {
        case kFile: {
            // The full path appears just on rows that stand for one source; a collapsed row shows
            // the bare name whatever the setting.
            std::string text(collapsed || !m_results.ShowFullPaths() ? s.Name()
                                                                     : std::string_view(s.path));
            if (s.availableSize != g.size) text = CleanIncompleteName(text);
            return Shown(text);
        }
        case kBytes:
            // A collapsed row shows the best share among its sources: with 200 and 700 available
            // of 1000 it uses 700.
            return BytesCellText(g.size, collapsed ? LargestAvailable(g) : s.availableSize);
        case kTime:
            return NoMedia(s) ? std::string() : FormatDuration(s.duration);
        case kBitrate:
            return NoMedia(s) ? std::string() : std::to_string(s.bitrate);
        case kFreq:
            return NoMedia(s) ? std::string() : std::to_string(s.frequency);
        case kUser:
            return collapsed ? std::to_string(g.Total()) + " users" : Shown(s.user);
        case kSpeed:
            return collapsed
                       ? std::to_string(FastSources(g)) + " + " + std::to_string(SlowSources(g))
                       : FormatConnectionType(s.connectionClass);
        case kPing:
            return PingText(collapsed ? GetGroupPing(g) : s.ping);
        case kStatus:
            if (collapsed) return GroupStatusText(g);
            return QualifiesForStatus(s) ? Shown(std::string_view(s.availabilityText).substr(4))
                                         : Shown(s.network);
        default:
            return {};
    }
}

// The first field is the row kind as a number and the cell texts follow in column order, so column
// c is at index c + 1. A row past the end gives an empty list.
std::vector<std::string> CSearchResultList::RowFields(size_t row) const {
    std::vector<std::string> fields;
    if (row >= m_results.Rows().size()) return fields;
    fields.push_back(std::to_string(static_cast<int>(m_results.Rows()[row].kind)));
    for (int c = 0; c < kColumns; ++c) fields.push_back(CellText(row, c));
    return fields;
}

// Does no range check of its own; CellPieces and drawRow test the row first.
uint32_t CSearchResultList::RowTextColour(size_t rowIndex) const {
    const SearchResultRow& row = m_results.Rows()[rowIndex];
    const SearchResultGroup& g = *row.group;
    const SearchResultSource& s = *row.source;
    const bool collapsed = row.kind == SearchRowKind::kCollapsed;
    const uint32_t available = collapsed ? LargestAvailable(g) : s.availableSize;
    const FileRowState state =
        collapsed ? GetFileRowState(g.hash, {}, {}, {}, g.size, s.Name(), available)
                  : GetFileRowState(g.hash, s.path, s.user, s.network, g.size, s.Name(), available);
    switch (state) {
        case FileRowState::kDownloading:
            return ColourRef("SearchWnd_DownloadingText");
        case FileRowState::kDownloadingExact:
            return ColourRef("SearchWnd_DownloadingExactText");
        case FileRowState::kResumable:
            return ColourRef("SearchWnd_ResumableText");
        default:
            return ColourRef("SearchWnd_Text");
    }
}

// Splits a cell into coloured parts. drawRow paints the parts' own texts only when there are
// several, and otherwise takes just the colour and draws CellText. The parts of a collapsed Speed
// or Status cell must therefore add up to the same text as CellText gives.
std::vector<CSearchResultList::Piece> CSearchResultList::CellPieces(size_t r, int c) const {
    if (r >= m_results.Rows().size()) return {};
    const SearchResultRow& row = m_results.Rows()[r];
    const SearchResultGroup& g = *row.group;
    const SearchResultSource& s = *row.source;
    const bool collapsed = row.kind == SearchRowKind::kCollapsed;
    const uint32_t rowColour = RowTextColour(r);
    const auto speed = [this](uint32_t k) {
        // Connection classes above 10 use colour 0, which keeps the key within indexes 0 to 10.
        return ColourRef(("SearchWnd_ColorSpeed[" + std::to_string(k <= 10 ? k : 0) + "]").c_str());
    };
    const std::string text = CellText(r, c);
    switch (c) {
        case kBytes:
            // Compares the same figure that CellText shows for Bytes, so colour and percentage
            // agree.
            if ((collapsed ? LargestAvailable(g) : s.availableSize) != g.size)
                return {{text, ColourRef("SearchWnd_IncompleteText")}};
            break;
        case kBitrate:
            return {{text, ColourRef(("SearchWnd_ColorBitrate[" +
                                      std::to_string(BitrateColourIndex(s.bitrate)) + "]")
                                         .c_str())}};
        case kSpeed:
            if (!collapsed) return {{text, speed(s.connectionClass)}};
            return {{std::to_string(FastSources(g)), speed(10)},
                    {" + ", rowColour},
                    {std::to_string(SlowSources(g)), speed(0)}};
        case kStatus: {
            const SearchResultSource& first = *g.sources.front();
            // Without a status the cell holds a network name, which takes the row colour after the
            // switch.
            if (!QualifiesForStatus(collapsed ? first : s)) break;
            if (!collapsed) {
                const int v = AvailabilityNumber(s.availabilityText);
                return {{text, ColourRef(v > 9001    ? "SearchWnd_AvailableText"
                                         : v == 9001 ? "SearchWnd_MarginalText"
                                                     : "SearchWnd_BusyText")}};
            }
            if (g.counters[kFreeSlotFast] + g.counters[kFreeSlotSlow] == 0)
                return {{text, ColourRef("SearchWnd_BusyText")}};
            const uint32_t available = ColourRef("SearchWnd_AvailableText");
            return {{std::to_string(g.counters[kFreeSlotFast]), speed(10)},
                    {" + ", available},
                    {std::to_string(g.counters[kFreeSlotSlow]), speed(0)},
                    {" available users ", available}};
        }
        default:
            break;
    }
    return {{text, rowColour}};
}

int CSearchResultList::LabelLeft(int row) const {
    // Asked from the view each time, because scrolling sideways and moving columns shift the File
    // column.
    return visualRect(m_model->index(row, 0)).left();
}

// Returns 2 on the box, 1 elsewhere on the tree strip and 0 outside it. The right bounds are
// exclusive. Rows without a drawn box can also give 2; ToggleAt ignores those.
int CSearchResultList::StripHit(QPoint point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || index.row() >= static_cast<int>(m_results.Rows().size())) return 0;
    const int left = LabelLeft(index.row());
    const int x = point.x() - left;
    if (x < kStripLeft || x >= kStripRight) return 0;
    return x >= kBoxLeft && x < kBoxRight ? 2 : 1;
}

void CSearchResultList::ToggleAt(size_t rowIndex) {
    // Brings the selected flags of groups and sources up to date first, since they are moved
    // between the two below.
    SaveSelection();
    const SearchResultRow row = m_results.Rows()[rowIndex];
    SearchResultGroup& g = *row.group;
    // Collapsing selects the group if at least one source was selected; expanding passes the
    // group's flag to its sources. With one of three sources selected, collapsing and expanding
    // again leaves all three selected.
    if (row.kind == SearchRowKind::kFirst) {
        g.flags &= ~SearchResultGroup::kExpanded;
        bool any = false;
        for (auto& s : g.sources) {
            any = any || s->selected;
            s->selected = false;
        }
        g.selected = any;
    } else if (row.kind == SearchRowKind::kCollapsed) {
        g.flags |= SearchResultGroup::kExpanded;
        for (auto& s : g.sources) s->selected = g.selected;
        g.selected = false;
    } else {
        return;
    }
    m_results.RebuildRows();
    RowsRebuilt(m_results.RestoreSelection());
}

void CSearchResultList::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int hit = StripHit(event->position().toPoint());
        if (hit == 2) ToggleAt(static_cast<size_t>(indexAt(event->position().toPoint()).row()));
        // Clicks on the strip end here, so they leave the selection as it is. Other buttons and
        // places go to the base class.
        if (hit != 0) return;
    }
    QTreeView::mousePressEvent(event);
}

void CSearchResultList::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends the second press of a double click here and not to mousePressEvent, so a double
    // click on the box toggles once and starts no download.
    if (StripHit(event->position().toPoint()) != 0) return;
    if (indexAt(event->position().toPoint()).isValid()) DownloadSelected();
}

// Builds the menu from the kinds of rows selected, with 0 for a separator. A single collapsed row
// gives Download, Manually, separator, Expand; a source standing alone gets neither Expand nor
// Collapse.
std::vector<int> CSearchResultList::ContextMenuCommands() const {
    const std::vector<size_t> rows = SelectedRows();
    if (rows.empty()) return {};
    bool collapsed = false, expanded = false, other = false;
    for (size_t r : rows) {
        const SearchRowKind k = m_results.Rows()[r].kind;
        if (k == SearchRowKind::kCollapsed) collapsed = true;
        if (k == SearchRowKind::kFirst || k == SearchRowKind::kMiddle || k == SearchRowKind::kLast)
            expanded = true;
        if (k != SearchRowKind::kCollapsed) other = true;
    }
    std::vector<int> menu = {kCmdDownload, kCmdManually};
    if (expanded) menu.insert(menu.end(), {0, kCmdDownloadGroup});
    if (collapsed || expanded) {
        menu.push_back(0);
        if (collapsed) menu.push_back(kCmdExpand);
        if (expanded) menu.push_back(kCmdCollapse);
    }
    // One row that is not collapsed is enough to offer the user commands.
    if (other)
        menu.insert(menu.end(), {0, kCmdBrowse, kCmdHotlist, kCmdWhois, kCmdMessage, kCmdChat});
    return menu;
}

void CSearchResultList::contextMenuEvent(QContextMenuEvent* event) {
    const std::vector<int> commands = ContextMenuCommands();
    if (commands.empty()) return;
    // popup returns at once, so the menu must outlive this function; it lives on the heap and
    // deletes itself on closing.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int id : commands) {
        if (id == 0) {
            menu->addSeparator();
            continue;
        }
        static const std::unordered_map<int, int> kSlots = {
            {kCmdDownload, 1939}, {kCmdManually, 1940}, {kCmdDownloadGroup, 1941},
            {kCmdExpand, 1942},   {kCmdCollapse, 1943}, {kCmdBrowse, 1944},
            {kCmdHotlist, 1945},  {kCmdWhois, 1946},    {kCmdMessage, 1947},
            {kCmdChat, 1948}};
        // at() throws for an id without an entry, so a new menu command needs its slot in the
        // table as well.
        QAction* a = menu->addAction(ui::ToQString(LangText(kSlots.at(id))));
        a->setData(id);
        if (id == kCmdDownload) menu->setDefaultAction(a);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    menu->popup(event->globalPos());
}

// Takes both the window's command ids and the menu's. The empty selection is caught here because
// Download itself would do nothing and say nothing.
void CSearchResultList::OnCommand(int id) {
    switch (id) {
        case CSearchWnd::kIdDownload:
        case kCmdDownload:
            if (SelectedRows().empty()) return TellSelectFiles(false);
            DownloadSelected();
            return;
        case CSearchWnd::kIdManually:
        case kCmdManually:
            if (SelectedRows().empty()) return TellSelectFiles(true);
            DownloadSelectedManually();
            return;
        case kCmdDownloadGroup:
            DownloadGroup();
            return;
        case kCmdExpand:
            ExpandSelected();
            return;
        case kCmdCollapse:
            CollapseSelected();
            return;
        case kCmdBrowse:
        case kCmdHotlist:
        case kCmdWhois:
        case kCmdMessage:
        case kCmdChat:
            RunUserCommand(id);
            return;
        default:
            return;
    }
}

void CSearchResultList::RunUserCommand(int id) {
    std::vector<size_t> rows = SelectedRows();
    // SelectedRows is ascending, so the cut keeps the topmost rows. Two rows of the same user run
    // the command twice.
    if (rows.size() > kUserCommandRows) rows.resize(kUserCommandRows);
    CPanelManager* panels = ListPanels();
    for (size_t r : rows) {
        // Collapsed rows in a mixed selection are not skipped; they act on the source their row
        // points to.
        const SearchResultSource& s = *m_results.Rows()[r].source;
        switch (id) {
            case kCmdBrowse:
                if (panels) panels->ShowBrowseWnd(s.user, s.network, s.connectionClass);
                break;
            case kCmdHotlist:
                if (auto* actions = services().transferUserActions)
                    actions->AddToHotlist(s.user, s.network);
                break;
            case kCmdWhois:
                if (panels) panels->ShowWhoisWnd(s.user, s.network, s.connectionClass);
                break;
            case kCmdMessage:
                if (panels) panels->ShowSendMessageWnd(s.user, s.network);
                break;
            case kCmdChat:
                if (panels) panels->ShowPrivateChatWnd(s.user, s.network);
                break;
            default:
                break;
        }
    }
}

void CSearchResultList::ExpandSelected() {
    SaveSelection();
    // The selected rows are read once and stay valid through the loop, because the rows are
    // rebuilt after it.
    for (size_t r : SelectedRows()) {
        const SearchResultRow& row = m_results.Rows()[r];
        if (row.kind != SearchRowKind::kCollapsed) continue;
        row.group->flags |= SearchResultGroup::kExpanded;
        // The selection moves from the group's row to its sources, so what was selected stays so
        // after expanding.
        for (auto& s : row.group->sources) s->selected = true;
        row.group->selected = false;
    }
    m_results.RebuildRows();
    RowsRebuilt(m_results.RestoreSelection());
}

void CSearchResultList::CollapseSelected() {
    SaveSelection();
    for (size_t r : SelectedRows()) {
        const SearchResultRow& row = m_results.Rows()[r];
        // Relies on the order of the enumeration: the kinds before kFirst are not part of an
        // expanded group. Several selected rows of one group merely set the same values again.
        if (row.kind < SearchRowKind::kFirst) continue;
        row.group->flags &= ~SearchResultGroup::kExpanded;
        row.group->selected = true;
        for (auto& s : row.group->sources) s->selected = false;
    }
    m_results.RebuildRows();
    RowsRebuilt(m_results.RestoreSelection());
}

void CSearchResultList::OnColumnClick(int column) {
    const uint32_t c = static_cast<uint32_t>(column);
    // Adding 100 marks the other direction. Clicking column 3 repeatedly gives 3, 103, 3, while a
    // different column starts at its plain number.
    m_results.SetSortMode(m_results.SortMode() == c ? c + 100 : c);
    if (ListSettings())
        ListSettings()->Set(kSearchSortMode, static_cast<int>(m_results.SortMode()));
    Resort();
}

void CSearchResultList::OnShowFullPaths() {
    m_results.SetShowFullPaths(ListSettings() ? ListSettings()->Get(kSearchShowFullPaths) : false);
    // Modes 0 and 100 sort by the File column, whose text has just changed; under another mode a
    // repaint is enough.
    if (m_results.SortMode() == 0 || m_results.SortMode() == 100) {
        Resort();
    } else {
        viewport()->update();
    }
}

void CSearchResultList::OnAvailableOnTop() {
    // Without a settings store this one defaults to on, unlike the full paths.
    m_results.SetAvailableOnTop(ListSettings() ? ListSettings()->Get(kSearchAvailableOnTop) : true);
    Resort();
}

// Who to ask comes from the source, while hash and size come from the group. Without a hash the
// transfer is single-stream and gets no automatic retry; a network outside the peer network forces
// single-stream too.
void CSearchResultList::HandOver(const SearchResultGroup& group, const SearchResultSource& source,
                                 bool queued, bool withChoice) {
    DownloadArgs args;
    args.network = source.network;
    args.user = source.user;
    args.connectionType = source.connectionClass;
    args.singleStream = IsNullHash(group.hash) || !IsPeerNetworkText(source.network);
    args.requestMode = queued ? 1 : 0;
    args.autoRetry = !IsNullHash(group.hash);
    args.remoteFile = source.path;
    args.hash = group.hash;
    args.size = group.size;
    args.availableBytes = source.availableSize;
    args.bitrate = source.bitrate;
    args.sampleRate = source.frequency;
    args.duration = source.duration;
    args.autoFindSources = m_owner ? m_owner->AutoFS() : 0;
    args.autoEnterQueue = m_owner ? m_owner->AutoEQ() : 0;
    HandOverDownload(args, withChoice);
}

void CSearchResultList::DownloadSelected() {
    Download(Mode::Selected);
}

void CSearchResultList::DownloadSelectedManually() {
    Download(Mode::Manually);
}

void CSearchResultList::DownloadGroup() {
    Download(Mode::Group);
}

// Walks the selected rows in order. Group mode hands over the whole group once, a collapsed row
// its sources, and another row just its own source. The marks carry a decision from one row of a
// group to the next, so the warning is asked at most once for each group.
void CSearchResultList::Download(Mode mode) {
    viewport()->update();
    // 0 not handled yet, 1 handled or refused, 2 confirmed after the warning.
    std::unordered_map<const SearchResultGroup*, int> marks;
    const std::vector<size_t> selected = SelectedRows();
    const bool withChoice = mode == Mode::Manually;
    size_t handed = 0;
    const auto passes = [&](const SearchResultGroup& g, size_t limit) {
        size_t n = 0;
        // Hands over the sources in three rounds: availability above the unknown value, then equal
        // to it, then below. With a limit of 2 and one source of each sort, the one below is left
        // out.
        for (int pass = 0; pass < 3; ++pass) {
            for (const auto& s : g.sources) {
                const uint32_t v = s->availabilityValue;
                const bool in = pass == 0   ? v > kAvailabilityUnknown
                                : pass == 1 ? v == kAvailabilityUnknown
                                            : v < kAvailabilityUnknown;
                if (!in || n >= limit) continue;
                HandOver(g, *s, false, withChoice);
                ++n;
            }
        }
        handed += n;
    };
    for (size_t r : selected) {
        if (r >= m_results.Rows().size() || static_cast<int>(r) >= ItemCount()) break;
        const SearchResultRow& row = m_results.Rows()[r];
        const SearchResultGroup& g = *row.group;
        // A group seen for the first time gets mark 0 here. The reference stays valid within the
        // loop body, since nothing else is inserted there.
        int& mark = marks[&g];
        if (mark == 1) continue;
        if (mark != 2 && IsRiskyFileType(row.source->path)) {
            if (!AskRiskyFileWarning(row.source->path)) {
                mark = 1;
                continue;
            }
            mark = 2;
        }
        if (mode == Mode::Group) {
            // Further selected rows of this group are skipped, so its sources are not handed over
            // again.
            mark = 1;
            passes(g, SIZE_MAX);
        } else if (row.kind == SearchRowKind::kCollapsed) {
            // The limit applies just to the manual choice; a plain download passes on the group's
            // full set of sources.
            passes(g, mode == Mode::Manually ? kManualGroupSources : SIZE_MAX);
        } else {
            const uint32_t v = row.source->availabilityValue;
            // Availability 8001 to 9000, both included, asks for request mode 1. Sources handed
            // over as a group always go with mode 0.
            HandOver(g, *row.source, v >= 8001 && v <= 9000, withChoice);
            ++handed;
        }
    }
    // If the warnings were declined for everything selected, nothing was handed over and the
    // current window stays in front.
    if (handed != 0) ShowTransfersAfterDownload(kSearchSwitchToTransfers);
}

void CSearchResultList::PaintTreePart(QPainter& painter, const QRect& cell,
                                      SearchRowKind kind) const {
    painter.setPen(QPen(Colour("SearchWnd_PMBox"), 1, Qt::DotLine));
    // With a cell top of 100 and a height of 18, midY is 109 and the box spans 105 to 112. The bar
    // of the sign lies at 109 and the plus stroke runs from 107 to 110.
    const int midY = cell.top() + cell.height() / 2;
    const QRect box(cell.left() + kBoxLeft, midY - 4, 8, 8);
    const int lineX = box.center().x();
    switch (kind) {
        case SearchRowKind::kCollapsed:
        case SearchRowKind::kFirst:
            painter.setPen(Colour("SearchWnd_PMBox"));
            painter.drawRect(box);
            painter.drawLine(box.left() + 2, midY, box.right() - 2, midY);
            if (kind == SearchRowKind::kCollapsed) {
                painter.drawLine(lineX, box.top() + 2, lineX, box.bottom() - 2);
            } else {
                // The frame and sign are solid; the pen goes back to dotted for the line below the
                // box, which meets the line at the top of the next row.
                painter.setPen(QPen(Colour("SearchWnd_PMBox"), 1, Qt::DotLine));
                painter.drawLine(lineX, box.bottom() + 1, lineX, cell.bottom());
            }
            break;
        case SearchRowKind::kMiddle:
            painter.drawLine(lineX, cell.top(), lineX, cell.bottom());
            painter.drawLine(lineX, midY, cell.left() + kTreeWidth - 4, midY);
            break;
        case SearchRowKind::kLast:
            // Stops at the middle, where the branch leaves, so the tree line ends with the group.
            painter.drawLine(lineX, cell.top(), lineX, midY);
            painter.drawLine(lineX, midY, cell.left() + kTreeWidth - 4, midY);
            break;
        default:
            break;
    }
}

// The base class is not called, so background, tree part and cell texts all have to be painted
// here.
void CSearchResultList::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const size_t r = static_cast<size_t>(index.row());
    if (r >= m_results.Rows().size()) return;
    const SearchResultRow& row = m_results.Rows()[r];
    const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), {});
    painter->fillRect(option.rect,
                      Colour(selected ? "SearchWnd_Highlight" : "SearchWnd_Background"));
    const QColor text = ui::ToQColor(RowTextColour(r));
    for (int c = 0; c < kColumns; ++c) {
        QRect cell = visualRect(m_model->index(index.row(), c));
        // Takes the row's top and height from the option, so cells and tree lines fill the full
        // row and join those of the neighbours.
        cell.setTop(option.rect.top());
        cell.setHeight(option.rect.height());
        if (c == kFile) {
            PaintTreePart(*painter, cell, row.kind);
            // Moves just the left edge; the text begins after the tree strip and the right edge
            // stays.
            cell.setLeft(cell.left() + kTreeWidth);
        }
        const std::vector<Piece> pieces = CellPieces(r, c);
        if (pieces.size() > 1) {
            // Coloured parts side by side.
            QRect rest = cell.adjusted(2, 0, -2, 0);
            for (const Piece& piece : pieces) {
                const QString part = ui::ToQString(piece.text);
                painter->setPen(ui::ToQColor(piece.colour));
                painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                  part);
                // Each part starts where the previous one ended, measured in the painter's font.
                // These parts are not shortened with an ellipsis.
                rest.setLeft(rest.left() + painter->fontMetrics().horizontalAdvance(part));
            }
            continue;
        }
        // The same columns have right-aligned header labels, so a change here belongs in
        // kLeftColumns too.
        const bool right = c == kBytes || c == kTime || c == kBitrate || c == kFreq || c == kPing;
        const bool centre = c == kUser && row.kind == SearchRowKind::kCollapsed;
        // Cutting a full path in the middle keeps the file name at its end in view; other texts
        // lose their end.
        DrawCellText(*painter, cell, ui::ToQString(CellText(r, c)),
                     pieces.empty() ? text : ui::ToQColor(pieces[0].colour),
                     right    ? Qt::AlignRight
                     : centre ? Qt::AlignHCenter
                              : Qt::AlignLeft,
                     c == kFile && m_results.ShowFullPaths() ? Qt::ElideMiddle : Qt::ElideRight,
                     kInsetLeft, kInsetRight);
    }
}
