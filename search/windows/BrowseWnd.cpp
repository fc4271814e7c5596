/*
 * Shows the files another user shares and hands chosen ones over for download. Create stores the
 * user and network, StartBrowse asks the network manager for the list, and entries then come in
 * one by one through AddEntry, which only stores them. A timer tick turns the stored entries into
 * rows, so a burst of arrivals costs one rebuild. The list keeps no entries of its own: it reads
 * the window's shown array by row number whenever it paints. Buttons, menus and double-clicks all
 * end in OnCommand, and OnDestroy ends the work once, whether the window is closed or deleted.
 */
#include "search/windows/BrowseWnd.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "core/RiskyFileWarning.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/PanelManager.h"
#include "mainwnd/windows/WindowMakers.h"
#include "net/NetworkManager.h"
#include "search/windows/AutoValueMenus.h"
#include "search/windows/FileListParts.h"
#include "search/windows/SearchWnd.h"
#include "transfers/Download.h"
#include "transfers/TransferUserActions.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ColumnListCtrl.h"
#include "ui/windows/MasterWndHost.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

// Language table slots of the column titles, in the order of CBrowseList::Column.
constexpr int kHeaderSlots[CBrowseList::kColumns] = {422, 423, 424, 425, 426};
constexpr char kWidthKey[] = "BrowseWnd_ColSz";
constexpr char kOrderKey[] = "BrowseWnd_ColOrder";
// The order must follow CBrowseList::Colour from kBackground on, since LoadColors stores key k at
// index kBackground + k: the third key, k = 2, lands on 52, kText.
constexpr const char* kColourKeys[] = {
    "BrowseWnd_Background",          "BrowseWnd_Highlight",     "BrowseWnd_Text",
    "BrowseWnd_IncompleteText",      "BrowseWnd_ResumableText", "BrowseWnd_DownloadingText",
    "BrowseWnd_DownloadingExactText"};
// The menu of selected rows.
constexpr int kCmdRowDownload = CBrowseWnd::kIdDownload;
constexpr int kCmdRowManually = CBrowseWnd::kIdManually;

// May be null; callers test it before reading or writing, and ReadInt falls back to the setting's
// default.
CSettingsStore* Settings() {
    return services().settings;
}

int ReadInt(const IntSetting& s) {
    return Settings() ? Settings()->Get(s) : s.def;
}

// Null when there is no main window or it is not a CPanelManager, so the result has to be tested
// before use.
CPanelManager* Panels() {
    return dynamic_cast<CPanelManager*>(services().masterWnd);
}

std::string Lang(int slot) {
    return LangText(slot);
}

// Megabytes with ',' between digit groups.
std::string Megabytes(uint64_t kilobytes) {
    // Whole megabytes, rounded down: 2047 kilobytes give 1.
    return SeparatedNumber(kilobytes / 1024);
}

}  // namespace

// ---- the list ------------------------------------------------------------------------------

CBrowseList::CBrowseList(CBrowseWnd& owner)
    : QTreeView(&owner),
      m_owner(owner),
      m_model(
          new COwnerDataModel(this, {std::begin(kHeaderSlots), std::end(kHeaderSlots)}, 1u << kFile,
                              [this](size_t row, int column) { return CellText(row, column); })) {
    // The model must be set before the header is touched: its columns are the sections that
    // LoadColumns sizes at the end of this constructor.
    setModel(m_model);
    // The columns open fitted to this font.
    setFont(ui::ProgramDynFont());
    SetUpReportHeader(this, [] {});
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemsExpandable(false);
    setFrameShape(QFrame::StyledPanel);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this,
            [this](int c) { m_owner.OnColumnClick(c); });
    LoadColumns();
}

CBrowseList::~CBrowseList() = default;

void CBrowseList::LoadColumns() {
    if (LoadStoredColumns(*header(), kWidthKey, kOrderKey, kColumns)) return;
    // The insets, 2 + 4 = 6 pixels, are the ones drawRow leaves beside a cell's text, so the
    // default widths and the painting have to use the same constants.
    SizeColumnsToDefaults(*header(), font(), kColumnDefaults, kInsetLeft + kInsetRight);
}

void CBrowseList::SaveColumns() {
    SaveStoredColumns(*header(), kWidthKey, kOrderKey, kColumns);
}

// Indexes 0 to 49 take the bitrate colours and 50 to 56 the named ones, which fills m_colours
// exactly. Without a colour store every colour becomes 0, black.
void CBrowseList::LoadColors() {
    const CColorMaster* colors = services().colors;
    const auto read = [colors](const std::string& key) {
        return colors ? colors->GetColor(key, 0) : 0u;
    };
    for (size_t b = 0; b < 50; ++b)
        m_colours[b] = read("BrowseWnd_ColorBitrate[" + std::to_string(b) + "]");
    for (size_t k = 0; k < std::size(kColourKeys); ++k)
        m_colours[kBackground + k] = read(kColourKeys[k]);
    SetListBackground(this, m_colours[kBackground]);
}

// The number of rows the model was last told of. It can differ from the size of Display() until
// ShowRows runs.
int CBrowseList::ItemCount() const {
    return m_model->Count();
}

void CBrowseList::ShowRows(const std::vector<size_t>& selected) {
    ShowRowCount(*this, *m_model, static_cast<int>(m_owner.Entries().Display().size()), selected);
}

std::vector<size_t> CBrowseList::SelectedRows() const {
    return SelectedRowsBelow(*this, static_cast<size_t>(ItemCount()));
}

// Checks the row against both the shown array and the model's count, since the two can differ for
// a moment, as in CBrowseWnd::Empty between clearing the entries and ShowRows. Callers must expect
// null.
const BrowseEntry* CBrowseList::EntryAt(size_t row) const {
    const auto& shown = m_owner.Entries().Display();
    return row < shown.size() && row < static_cast<size_t>(ItemCount()) ? shown[row] : nullptr;
}

std::string CBrowseList::CellText(size_t row, int column) const {
    const BrowseEntry* e = EntryAt(row);
    if (!e) return {};
    // One test for all three media columns: when bitrate, sample rate and duration together mean
    // no media data, the cells stay blank instead of showing numbers.
    const bool media = !IsNoMediaTriple(e->bitrate, e->sampleRate, e->duration);
    switch (column) {
        case kFile: {
            const std::string_view text =
                m_owner.Entries().ShowFullPaths() ? std::string_view(e->path) : e->Name();
            // A file counts as incomplete when its available bytes differ from its size; only then
            // does its name go through CleanIncompleteName. ShownText is applied either way,
            // because the name comes from the network.
            return ShownText(e->available != e->size ? CleanIncompleteName(text)
                                                     : std::string(text));
        }
        case kBytes:
            return BytesCellText(e->size, e->available);
        case kTime:
            return media ? FormatDuration(e->duration) : std::string();
        case kBitrate:
            return media ? std::to_string(e->bitrate) : std::string();
        case kFreq:
            return media ? std::to_string(e->sampleRate) : std::string();
        default:
            return {};
    }
}

// Asks for the file's download state anew on each call, so a repaint is enough to show a changed
// state. A row without an entry gets the plain text colour.
uint32_t CBrowseList::RowColour(size_t row) const {
    const BrowseEntry* e = EntryAt(row);
    if (!e) return m_colours[kText];
    switch (GetFileRowState(e->contentHash, e->path, m_owner.UserName(), m_owner.NetworkName(),
                            e->size, e->Name(), e->available)) {
        case FileRowState::kDownloading:
            return m_colours[kDownloadingText];
        case FileRowState::kDownloadingExact:
            return m_colours[kDownloadingExactText];
        case FileRowState::kResumable:
            return m_colours[kResumableText];
        default:
            return m_colours[kText];
    }
}

// Two columns can differ from their row: the bytes of an incomplete file and the bitrate. The
// index from BitrateColourIndex is used unchecked, so it has to stay within m_colours.
uint32_t CBrowseList::CellColour(size_t row, int column) const {
    const BrowseEntry* e = EntryAt(row);
    if (e && column == kBytes && e->available != e->size) return m_colours[kIncompleteText];
    if (e && column == kBitrate)
        return m_colours[static_cast<size_t>(BitrateColourIndex(e->bitrate))];
    return RowColour(row);
}

// Paints the whole row itself and does not call the base class, so selection, colours and text all
// come from here. A row without an entry is left unpainted.
void CBrowseList::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const size_t r = static_cast<size_t>(index.row());
    if (!EntryAt(r)) return;
    const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), {});
    painter->fillRect(option.rect, ui::ToQColor(m_colours[selected ? kHighlight : kBackground]));
    // Found once per row, so that the download state is not looked up again for each ordinary
    // cell.
    const uint32_t rowColour = RowColour(r);
    const bool paths = m_owner.Entries().ShowFullPaths();
    for (int c = 0; c < kColumns; ++c) {
        // visualRect gives the horizontal place, which follows column order, width and scrolling;
        // top and height come from the row's own rectangle.
        QRect cell = visualRect(m_model->index(index.row(), c));
        cell.setTop(option.rect.top());
        cell.setHeight(option.rect.height());
        // Must name the same cells as CellColour does. A case added there but not here would be
        // painted in the row's colour.
        const bool own =
            (c == kBytes && EntryAt(r)->available != EntryAt(r)->size) || c == kBitrate;
        // Full paths lose their middle when the column is too narrow, which keeps the file name at
        // the end readable; other texts lose their end.
        DrawCellText(*painter, cell, ui::ToQString(CellText(r, c)),
                     ui::ToQColor(own ? CellColour(r, c) : rowColour),
                     c == kFile ? Qt::AlignLeft : Qt::AlignRight,
                     c == kFile && paths ? Qt::ElideMiddle : Qt::ElideRight, kInsetLeft,
                     kInsetRight);
    }
}

// The first click has already selected the row, so the Download command finds it in the selection.
void CBrowseList::mouseDoubleClickEvent(QMouseEvent* event) {
    if (indexAt(event->position().toPoint()).isValid()) m_owner.OnCommand(CBrowseWnd::kIdDownload);
}

void CBrowseList::contextMenuEvent(QContextMenuEvent* event) {
    if (SelectedRows().empty()) return;
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu cannot be deleted here and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The entries carry the ids of the Download and Manually Resume buttons, so OnCommand treats
    // both ways alike.
    for (auto [id, slot] : {std::pair{kCmdRowDownload, 400}, std::pair{kCmdRowManually, 401}}) {
        QAction* a = menu->addAction(ui::ToQString(Lang(slot)));
        a->setData(id);
        if (id == kCmdRowDownload) menu->setDefaultAction(a);
        connect(a, &QAction::triggered, this, [this, id] { m_owner.OnCommand(id); });
    }
    menu->popup(event->globalPos());
}

// ---- the window ----------------------------------------------------------------------------

CBrowseWnd::CBrowseWnd() : CFloatWnd(kWindowName) {
    setObjectName(kWindowName);
    // 640 wide, or wider where the program font's dialog units need it for the two rows of
    // buttons, centred, to fit.
    SetDefaultSize(std::max(640, ui::DialogUnitsX(406) + 4 + g_frameExtraCx), 380);
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    // The buttons must exist before SetAutoFS and SetAutoEQ, which write the values into their
    // texts, and the list before ReloadColors and LayoutControls.
    BuildControls();
    m_entries.SetSortMode(static_cast<uint32_t>(ReadInt(kBrowseSortMode)));
    // A stored default of 0 means the value last used in a browse window; any other number is the
    // value plus one. So 16 gives 15 minutes and 1 gives 0, which could not be told from "last
    // used" without the shift. The queue value below is stored the same way.
    const int fs = ReadInt(kSearchDefaultAutoFS);
    SetAutoFS(static_cast<uint32_t>(fs != 0 ? fs - 1 : ReadInt(kBrowseLastAutoFS)));
    const int eq = ReadInt(kSearchDefaultAutoEQ);
    SetAutoEQ(static_cast<uint32_t>(eq != 0 ? eq - 1 : ReadInt(kBrowseLastAutoEQ)));
    ReloadColors();
    LayoutControls();
}

CBrowseWnd::~CBrowseWnd() {
    // Saves the columns and the sort mode, so it must run while the list still exists. Left to Qt,
    // the list would be deleted as a child only after m_entries is gone.
    OnDestroy();
    // The list reads the entries until it goes.
    delete m_list;
    m_list = nullptr;
}

void CBrowseWnd::Register() {
    WindowMakers().browseWnd = []() -> CFloatWnd* { return new CBrowseWnd(); };
}

// Ids 1501 to 1509 map to indexes 0 to 8. Others give null: the list's id 1500 becomes -1.
QPushButton* CBrowseWnd::Button(int id) const {
    const int at = id - kIdDownload;
    if (at < 0 || at >= static_cast<int>(m_buttons.size())) return nullptr;
    return m_buttons[static_cast<size_t>(at)];
}

void CBrowseWnd::BuildControls() {
    const auto button = [this](int id, int slot, const char* name, bool check) {
        auto* b = new QPushButton(ui::ToQString(Lang(slot)), this);
        b->setObjectName(name);
        b->setCheckable(check);
        b->setAutoDefault(false);
        b->setFont(ui::ProgramNormalFont());
        b->setProperty("controlId", id);
        // The index is not checked, so a new button needs an id that continues the range and a
        // larger m_buttons.
        m_buttons[static_cast<size_t>(id - kIdDownload)] = b;
        connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    };
    button(kIdDownload, 405, "download", false);
    button(kIdRefresh, 406, "refresh", false);
    button(kIdHotlist, 407, "addToHotlist", false);
    button(kIdMessage, 408, "sendMessage", false);
    button(kIdWhois, 409, "whois", false);
    button(kIdShowFullPaths, 410, "showFullPaths", true);
    button(kIdManually, 404, "manuallyResume", false);
    button(kIdAutoFS, 403, "autoFindSources", false);
    button(kIdAutoEQ, 402, "autoEnterQueue", false);
    const auto command = [this](int id) { OnCommand(id); };
    m_autoFSMenu = MakeAutoFSMenu(
        this, Lang(427), [](int m) { return Lang(429) + std::to_string(m) + Lang(430); }, command);
    m_autoEQMenu = MakeAutoEQMenu(this, Lang(428), command);
    // Made last: resizeEvent takes a set m_list as the sign that the buttons exist too.
    m_list = new CBrowseList(*this);
    m_list->setObjectName("browse");
}

// 203 is half of the 406 dialog units the constructor reserves, which centres the controls. If 203
// units are 300 pixels, a width of 640 gives 20, while 600 would give 0 and is held at 2. The
// legend in paintEvent starts from the same edge.
int CBrowseWnd::LeftEdge() const {
    return std::max(2, width() / 2 - ui::DialogUnitsX(203));
}

void CBrowseWnd::LayoutControls() {
    const int left = LeftEdge();
    const int rowHeight = ui::DialogUnitsY(12);
    // Returns the button's right edge, from which the next button's x is worked out; adding
    // nothing makes the two touch.
    const auto place = [this, rowHeight](int id, int x, int y, int w) {
        Button(id)->setGeometry(x, y, w, rowHeight);
        return x + w;
    };
    // First row: Refresh; Send Message, Whois and Add To Hotlist touching; Show Full Paths.
    int x = place(kIdRefresh, left, 2, ui::DialogUnitsX(65)) + 6;
    x = place(kIdMessage, x, 2, ui::DialogUnitsX(80));
    x = place(kIdWhois, x, 2, ui::DialogUnitsX(80));
    x = place(kIdHotlist, x, 2, ui::DialogUnitsX(80)) + 6;
    place(kIdShowFullPaths, x, 2, ui::DialogUnitsX(63) + 1);
    // Second row: Download, Manually Resume...; the two Auto buttons touching.
    const int second = rowHeight + 4;
    const int wide = ui::DialogUnitsX(92);
    x = place(kIdDownload, left, second, wide) + 6;
    x = place(kIdManually, x, second, wide) + 12;
    x = place(kIdAutoFS, x, second, wide);
    place(kIdAutoEQ, x, second, wide);
    const int listTop = ui::DialogUnitsY(33) + 6;
    // The height is held at 0 when the window is too low for the list.
    m_list->setGeometry(0, listTop, width(), std::max(0, height() - 16 - listTop));
}

void CBrowseWnd::resizeEvent(QResizeEvent* event) {
    CFloatWnd::resizeEvent(event);
    // A resize can arrive before BuildControls has run, when there is nothing to place yet.
    if (!isMinimized() && m_list) LayoutControls();
}

// Has to come before StartBrowse, since browsing, cancelling and downloading all address the user
// by the names stored here. They are kept as received; only the title uses the cleaned text.
bool CBrowseWnd::Create(const std::string& user, const std::string& network, uint16_t value) {
    m_user = user;
    m_network = network;
    m_value = value;
    // Both texts come from the network: control bytes show as blanks.
    if (!CreateFloat(std::nullopt, ShownText(user) + " on " + ShownText(network),
                     mainwnd::BrowseIcon(0)))
        return false;
    LayoutControls();
    return true;
}

// Leaves the entries and m_complete alone. The flag is cleared even without a network manager.
void CBrowseWnd::CancelBrowse() {
    if (CNetworkManager* manager = services().networkManager)
        manager->CancelBrowse(m_network, m_user);
    m_browsing = false;
}

void CBrowseWnd::StartBrowse() {
    if (m_destroyed) return;
    // A list still arriving is called off first, so that it does not mix with the new one.
    if (m_browsing && !m_complete) CancelBrowse();
    // Emptied before the request goes out, so that an entry delivered during the Browse call
    // itself would not be thrown away.
    Empty();
    if (CNetworkManager* manager = services().networkManager) manager->Browse(m_network, m_user);
    m_browsing = true;
    m_timer.start();
}

void CBrowseWnd::Refresh() {
    // Cancels even a finished browse, which StartBrowse would not. It also clears m_browsing, so
    // StartBrowse does not cancel a second time.
    CancelBrowse();
    StartBrowse();
}

// ShowRows follows Clear at once to bring the model's count down to 0. Resetting m_updateState
// drops a rebuild still due for the old entries.
void CBrowseWnd::Empty() {
    m_complete = false;
    m_updateState = 0;
    m_entries.Clear();
    m_list->ShowRows({});
    update();
}

// A null entry marks the end of the list. It does not stop the timer: entries since the last tick
// still have to be shown, and OnTimer stops itself afterwards.
void CBrowseWnd::AddEntry(std::unique_ptr<BrowseEntry> entry) {
    if (!entry) {
        m_complete = true;
        update(0, height() - kStatusHeight, width(), kStatusHeight);
        return;
    }
    m_entries.Add(std::move(entry));
    m_updateState = 1;
    // Entries after the end of a list (a refreshed list the network could not call off) are
    // shown by the next tick as well.
    if (!m_timer.isActive() && !m_destroyed) m_timer.start();
}

int CBrowseWnd::IconResource() const {
    // Frame 0 is the normal icon; frames 1 to 3 take kIconFrames 0 to 2, so frame 2 gives 456.
    return m_frame == 0 ? kIconNormal : kIconFrames[m_frame - 1];
}

void CBrowseWnd::ShowIcon() {
    setWindowIcon(mainwnd::BrowseIcon(m_frame));
    // The window's button in the main window's bar shows the icon too.
    if (IMasterWndHost* host = services().masterWnd; host && host->Widget())
        host->Widget()->update(ButtonRect());
}

// While the list arrives, the frame runs 0, 1, 2, 3 and back to 0; once it is complete, the icon
// returns to frame 0. A tick that rebuilds the rows returns early, so the timer stops only on a
// later tick that finds nothing new. For a last entry just before the end mark, one tick shows it
// and sets -1, and the next stops the timer and sets 0.
void CBrowseWnd::OnTimer() {
    if (!m_complete) {
        m_frame = (m_frame + 1) % 4;
        ShowIcon();
    } else if (m_frame != 0) {
        m_frame = 0;
        ShowIcon();
    }
    if (m_updateState == 1) {
        RebuildRows();
        m_updateState = -1;
        return;
    }
    if (m_complete) m_timer.stop();
    m_updateState = 0;
}

// Keeps the selection in the entries themselves, where it survives a change of row numbers. The
// single pass relies on SelectedRows being in ascending order: with rows 1 and 3, next moves on at
// r = 1 and again at r = 3, and every other entry is cleared.
void CBrowseWnd::SaveSelection() {
    const std::vector<size_t> rows = m_list->SelectedRows();
    const auto& shown = m_entries.Display();
    size_t next = 0;
    for (size_t r = 0; r < shown.size(); ++r) {
        const bool on = next < rows.size() && rows[next] == r;
        if (on) ++next;
        shown[r]->selected = on;
    }
}

void CBrowseWnd::RebuildRows() {
    // Must come before RebuildDisplay, while the list's row numbers still match the shown array.
    // If row 2 is selected and a new entry sorts above it, the mark in the entry brings the
    // selection back as row 3.
    SaveSelection();
    m_entries.RebuildDisplay();
    std::vector<size_t> selected;
    const auto& shown = m_entries.Display();
    for (size_t r = 0; r < shown.size(); ++r)
        if (shown[r]->selected) selected.push_back(r);
    m_list->ShowRows(selected);
    ++m_rebuilds;
    update(0, height() - kStatusHeight, width(), kStatusHeight);
}

void CBrowseWnd::Resort() {
    // Stored before the order changes, for the same reason as in RebuildRows.
    SaveSelection();
    m_entries.Resort();
    RebuildRows();
}

void CBrowseWnd::OnColumnClick(int column) {
    if (column < 0 || column >= CBrowseList::kColumns) return;
    // The new mode depends on the current one as well as on the column. It is written to the
    // settings only when the window goes.
    m_entries.SetSortMode(CBrowseEntryList::ModeAfterClick(m_entries.SortMode(), column));
    Resort();
}

// Repaints without rebuilding: the visible rows look up their download states again while
// painting.
void CBrowseWnd::RedrawList() {
    if (m_list) m_list->viewport()->update();
}

// Stores the clamped value and shows it on the button, but does not save it. Saving is left to
// OnCommand, so the constructor can apply a default without overwriting the last used value.
void CBrowseWnd::SetAutoFS(uint32_t minutes) {
    m_autoFS = ClampAutoFS(minutes);
    Button(kIdAutoFS)->setText(ui::ToQString(Lang(420) + AutoFSValueText(m_autoFS)));
}

void CBrowseWnd::SetAutoEQ(uint32_t count) {
    m_autoEQ = ClampAutoEQ(count);
    Button(kIdAutoEQ)->setText(ui::ToQString(Lang(421) + AutoEQValueText(m_autoEQ)));
}

void CBrowseWnd::OnCommand(int id) {
    if (m_destroyed) return;
    CPanelManager* panels = Panels();
    switch (id) {
        case kIdDownload:
        case kIdManually:
            // The message differs between plain download and manual resume, hence the flag.
            if (m_list->SelectedRows().empty()) return TellSelectFiles(id == kIdManually);
            DownloadSelected(id == kIdManually);
            return;
        case kIdRefresh:
            Refresh();
            return;
        case kIdHotlist:
            if (auto* actions = services().transferUserActions)
                actions->AddToHotlist(m_user, m_network);
            return;
        case kIdMessage:
            if (panels) panels->ShowSendMessageWnd(m_user, m_network);
            return;
        case kIdWhois:
            if (panels) panels->ShowWhoisWnd(m_user, m_network, m_value);
            return;
        case kIdShowFullPaths: {
            // Qt flips a checkable button before it sends clicked, so this reads the new state.
            m_entries.SetShowFullPaths(Button(kIdShowFullPaths)->isChecked());
            const uint32_t mode = m_entries.SortMode();
            // In these two modes the rows are sorted again after the switch between names and
            // paths; in the others the order stands and only the cell texts need painting.
            if (mode == 0 || mode == 100) {
                Resort();
            } else {
                RedrawList();
            }
            return;
        }
        case kIdAutoFS:
            PopupAutoFSMenu(m_autoFSMenu, Button(kIdAutoFS), m_autoFS);
            return;
        case kIdAutoEQ:
            PopupAutoEQMenu(m_autoEQMenu, Button(kIdAutoEQ), m_autoEQ);
            return;
        default:
            break;
    }
    // Ids not handled above come from the two value menus. The member is saved rather than the
    // menu's number, so the setting holds the clamped value.
    if (const std::optional<uint32_t> minutes = AutoFSForCommand(id)) {
        SetAutoFS(*minutes);
        if (Settings()) Settings()->Set(kBrowseLastAutoFS, static_cast<int>(m_autoFS));
    } else if (const std::optional<uint32_t> count = AutoEQForCommand(id)) {
        SetAutoEQ(*count);
        if (Settings()) Settings()->Set(kBrowseLastAutoEQ, static_cast<int>(m_autoEQ));
    }
}

void CBrowseWnd::DownloadSelected(bool withChoice) {
    // The chosen files first: a risky-file question runs a loop in which entries arrive and
    // the rows are shown again, so a row number may name another file after it.
    std::vector<DownloadArgs> chosen;
    const auto& shown = m_entries.Display();
    for (size_t r : m_list->SelectedRows()) {
        // Rows are ascending, so after the first one past the end the rest would be past it too.
        if (r >= shown.size()) break;
        const BrowseEntry& e = *shown[r];
        // OpenNap users, and files without a hash, come as one plain stream; never queued, and
        // without the hash flag.
        chosen.push_back(
            DownloadArgs{.network = m_network,
                         .user = m_user,
                         .connectionType = m_value,
                         .singleStream = !IsPeerNetworkText(m_network) || IsNullHash(e.contentHash),
                         .requestMode = 0,
                         .autoRetry = false,
                         .remoteFile = e.path,
                         .hash = e.contentHash,
                         .size = e.size,
                         .availableBytes = e.available,
                         .bitrate = e.bitrate,
                         .sampleRate = e.sampleRate,
                         .duration = e.duration,
                         .autoFindSources = m_autoFS,
                         .autoEnterQueue = m_autoEQ});
    }
    bool handed = false;
    for (const DownloadArgs& args : chosen) {
        // A declined file is skipped and the others go on. With three chosen and one declined, two
        // are handed over and the switch to the transfers is asked for once; with all declined,
        // not at all.
        if (!ConfirmRiskyFile(args.remoteFile)) continue;
        HandOverDownload(args, withChoice);
        handed = true;
    }
    if (handed) ShowTransfersAfterDownload(kBrowseSwitchToTransfers);
}

// The texts around the numbers differ between a finished list and one still arriving, so the end
// mark alone changes this line, which is why AddEntry repaints the status strip for it.
std::string CBrowseWnd::StatusText() const {
    const std::string count = std::to_string(m_entries.Count());
    const std::string megs = Megabytes(m_entries.TotalKilobytes());
    const std::string dropped =
        DroppedNote(m_entries.DroppedCount(), CBrowseEntryList::kMaxEntries);
    if (m_complete) return Lang(411) + count + Lang(412) + megs + Lang(413) + dropped;
    return Lang(414) + count + Lang(415) + megs + Lang(416) + dropped;
}

void CBrowseWnd::paintEvent(QPaintEvent* event) {
    CFloatWnd::paintEvent(event);
    QPainter painter(this);
    // Covers the whole window, so the legend, status line and grip have to be painted after it.
    // The buttons and the list are child widgets and paint themselves.
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    painter.setFont(ui::ProgramNormalFont());
    // The legend under the buttons.
    const int left = LeftEdge();
    struct Legend {
        int swatch0, swatch1, text0, text1;
        size_t colour;
        int slot;
    };
    // Positions are in dialog units from the left edge. Each text ends where the next swatch
    // begins, at 117 and 285; widths below are differences of converted edges, so rounding opens
    // no gap between them.
    const Legend legend[] = {{2, 14, 16, 117, CBrowseList::kResumableText, 417},
                             {117, 129, 131, 285, CBrowseList::kDownloadingText, 418},
                             {285, 297, 299, 390, CBrowseList::kDownloadingExactText, 419}};
    for (const Legend& l : legend) {
        const QRect swatch(left + ui::DialogUnitsX(l.swatch0), ui::DialogUnitsY(26) + 4,
                           ui::DialogUnitsX(l.swatch1) - ui::DialogUnitsX(l.swatch0),
                           ui::DialogUnitsY(31) - ui::DialogUnitsY(26));
        painter.fillRect(swatch, ui::ToQColor(m_list->ColourRef(l.colour)));
        painter.setPen(Qt::black);
        // drawRect with a one-pixel pen reaches one pixel past the rectangle on the right and
        // below, so it is shrunk to stay on the swatch.
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
        painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
        painter.drawText(QRect(left + ui::DialogUnitsX(l.text0), ui::DialogUnitsY(25) + 4,
                               ui::DialogUnitsX(l.text1) - ui::DialogUnitsX(l.text0),
                               ui::DialogUnitsY(33) - ui::DialogUnitsY(25)),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         ui::ToQString(Lang(l.slot)));
    }
    // The status line and the size grip.
    const QRect status(4, height() - kStatusHeight, std::max(0, width() - 24), kStatusHeight);
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    painter.drawText(status, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ui::ToQString(StatusText()));
    const int w = width(), h = height();
    // Three diagonal ridges, each one light line and two dark ones, 4, 8 and 12 pixels from the
    // corner. The outermost line starts at w - 13.
    for (int i = 0; i < 3; ++i) {
        const int at = 4 + 4 * i;
        painter.setPen(ui::SystemColor(ui::SysColor::BtnHighlight));
        painter.drawLine(w - at - 1, h - 1, w - 1, h - at - 1);
        painter.setPen(ui::SystemColor(ui::SysColor::BtnShadow));
        painter.drawLine(w - at, h - 1, w - 1, h - at);
        painter.drawLine(w - at + 1, h - 1, w - 1, h - at + 1);
    }
}

void CBrowseWnd::closeEvent(QCloseEvent* event) {
    OnDestroy();
    CFloatWnd::closeEvent(event);
}

// Runs from closeEvent and again from the destructor; the flag makes the second call do nothing.
// It is set first, so that a call coming back during the cancel cannot start a browse or the timer
// again.
void CBrowseWnd::OnDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    // m_browsing stays set after the end mark, so a finished browse is cancelled here as well.
    if (m_browsing) CancelBrowse();
    if (m_list) {
        m_list->SaveColumns();
        if (Settings()) Settings()->Set(kBrowseSortMode, static_cast<int>(m_entries.SortMode()));
    }
    m_timer.stop();
}

void CBrowseWnd::ReloadColors() {
    if (m_list) m_list->LoadColors();
    // The legend's swatches take their colours from the list, so the window is repainted after the
    // list has loaded them.
    update();
}
