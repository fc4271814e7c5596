/*
 * Shows a network's channels in a filtered, sorted list and lets the user join, host or bookmark
 * them. Entries arrive through AddChannel into m_entries, OnTick later calls ApplyFilter, and the
 * list then draws its rows from m_entries through Cells and DrawRow. Buttons and menus send their
 * ids to OnCommand, which passes joins and hosting on to the network services. CreateWnd must
 * succeed before layout or column settings are touched; m_created guards this. SaveLayout stores
 * changed columns while the window lives, and OnDestroy stores them a last time.
 */
#include "chat/windows/ChannelListWnd.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "chat/ChatSettings.h"
#include "core/Codepage.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/ModalRunner.h"
#include "mainwnd/windows/PanelManager.h"
#include "mainwnd/windows/WindowMakers.h"
#include "net/MasterDelivery.h"
#include "net/Network.h"
#include "net/NetworkManager.h"
#include "search/windows/FileListParts.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ChatInputEdit.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtMenu.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kColumns = 3;
constexpr const char* kWidthKey = "ChannelListWnd_ColSz";
constexpr const char* kOrderKey = "ChannelListWnd_ColOrder";
constexpr IntSetting kSortMode{"ChannelListWnd_SortMode_", 0};
constexpr BoolSetting kFilterButton{"CHANNELLISTWND_FILTERBUTTON", true};

constexpr int kColumnSlots[kColumns] = {501, 502, 503};
constexpr int kColumnWidths[kColumns] = {220, 85, 800};
constexpr uint32_t kLeftColumns = 0b101;  // Channel and Topic; Users is right-aligned

constexpr int kTextJoinChannel = 500;
constexpr int kTextRefreshList = 508;
constexpr int kTextNeedPeerNetwork = 512;
constexpr int kTextGoConnect = 513;
constexpr int kTextAlreadyHosting = 514;
constexpr int kTextSingleChannel = 515;
constexpr int kTextCloseAndContinue = 516;
constexpr int kTextEmpty = 521;
constexpr int kTextHost = 525;
constexpr int kTextCreate = 530;
constexpr int kTextAddToFavorites = 522;
constexpr int kTextCopyName = 523;
constexpr int kTextRemove = 524;
constexpr int kTextAddSelected = 526;
constexpr int kTextHostTitle = 527;
constexpr int kTextEnterNamePeer = 528;
constexpr int kTextCreateTitle = 531;
constexpr int kTextEnterName = 532;
constexpr int kTextOk = 11100;
constexpr int kTextYes = 11102;
constexpr int kTextNo = 11103;

constexpr int kMaxFilterText = 200;
// What a host name may hold (the rest is cut on a character boundary).
constexpr size_t kMaxHostName = 40;
// The filter applies on the second tick after the last edit.
constexpr int kFilterDelay = 2;
// The tick counter rests at this value. It only has to be above kFilterDelay, so that the delay is
// passed once per edit and idle ticks start no further refresh.
constexpr int kFilterCount = 10;
constexpr int kCellLeft = 2;
constexpr int kCellRight = 4;

struct ButtonEntry {
    int id;
    int slot;
    const char* name;
};
// An id's distance from kIdFilterToggle is its index in m_buttons, so the ids must lie in the
// range from kIdFilterToggle to kIdHost that Button accepts. The host button's caption is only a
// start value; CreateWnd sets it to suit the network.
constexpr ButtonEntry kButtons[] = {
    {CChannelListWnd::kIdFilterToggle, 518, "filter"},
    {CChannelListWnd::kIdJoin, 519, "join"},
    {CChannelListWnd::kIdFavorites, 520, "favorites"},
    {CChannelListWnd::kIdClose, 509, "close"},
    {CChannelListWnd::kIdJoinSelected, 507, "joinSelected"},
    {CChannelListWnd::kIdFetch, 529, "fetchList"},
    {CChannelListWnd::kIdHost, kTextHost, "host"},
};

uint32_t ColourOf(const char* key) {
    return services().colors ? services().colors->GetColor(key, 0) : 0;
}

}  // namespace

void CChannelListWnd::Register() {
    WindowMakers().channelListWnd = []() -> CDockWnd* { return new CChannelListWnd(); };
}

// Peer network and OpenNap favorites are separate lists, and the network text decides which one is
// meant. When FavoritesWithAdded returns nothing, the stored list is left as it is.
void CChannelListWnd::AddFavorite(std::string_view channel, std::string_view network) {
    CSettingsStore* settings = services().settings;
    if (!settings) return;
    const bool peer = IsPeerNetUser(network);
    if (auto names = FavoritesWithAdded(ReadChannelFavorites(*settings, peer), channel))
        WriteChannelFavorites(*settings, peer, *names);
}

void CChannelListWnd::RemoveFavorite(std::string_view channel, std::string_view network) {
    CSettingsStore* settings = services().settings;
    if (!settings) return;
    const bool peer = IsPeerNetUser(network);
    WriteChannelFavorites(*settings, peer,
                          FavoritesWithout(ReadChannelFavorites(*settings, peer), channel));
}

CChannelListWnd::CChannelListWnd()
    : CDockWnd("ChannelListWnd"),
      m_list(new CColumnListCtrl(this)),
      m_filterLine(new CChatInputEdit(this)) {
    std::vector<int> titles(std::begin(kColumnSlots), std::end(kColumnSlots));
    // The model holds no channel data. It asks for each cell when needed, so the row count given
    // to it must match what m_entries shows.
    m_rows = new COwnerDataModel(this, std::move(titles), kLeftColumns, [this](size_t row, int c) {
        return Cells(static_cast<int>(row))[static_cast<size_t>(c)];
    });
    for (const ButtonEntry& entry : kButtons) {
        auto* button = new QPushButton(ui::ToQString(LangText(entry.slot)), this);
        button->setObjectName(QString::fromLatin1(entry.name));
        button->setProperty("controlId", entry.id);
        button->setFont(ui::ProgramNormalFont());
        const uint32_t id = static_cast<uint32_t>(entry.id);
        // Clicks go through the same OnCommand as the menu items, so a command behaves alike
        // wherever it was chosen.
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        m_buttons[static_cast<size_t>(entry.id - kIdFilterToggle)] = button;
    }
    Button(kIdFilterToggle)->setCheckable(true);
    // Nothing is typed or selected yet. OnFilterEdited and OnSelectionChanged enable these two
    // buttons when there is something to join.
    Button(kIdJoin)->setEnabled(false);
    Button(kIdJoinSelected)->setEnabled(false);

    m_list->setObjectName("channels");
    m_list->setProperty("controlId", kIdList);
    m_list->setModel(m_rows);
    m_list->setFont(ui::ProgramDynFont());
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->SetRowPainter(this);
    m_list->header()->setSectionsClickable(true);
    connect(m_list->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { ClickColumn(column); });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnSelectionChanged(); });
    connect(m_list, &QAbstractItemView::doubleClicked, this,
            [this] { JoinEntry(SelectedEntry()); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        // Each item of the row menu acts on the selected entry, so without one no menu opens. A
        // result of 0 from the menu means that nothing was chosen.
        if (!SelectedEntry()) return;
        const CMenuModel menu = BuildRowMenu();
        if (const uint32_t id =
                mainwnd::RunPopupMenu(menu, m_list->viewport()->mapToGlobal(at), this))
            OnCommand(id);
    });

    m_filterLine->setObjectName("filterLine");
    m_filterLine->setProperty("controlId", kIdFilterLine);
    m_filterLine->setFont(ui::ProgramDynFont());
    m_filterLine->setMaxLength(kMaxFilterText);
    connect(m_filterLine, &QLineEdit::textChanged, this, [this] { OnFilterEdited(); });
    connect(m_filterLine, &CChatInputEdit::Ok, this, [this] { JoinTyped(); });
}

CChannelListWnd::~CChannelListWnd() {
    // The columns are saved first because saving reads the list's header, which goes with the list
    // below.
    OnDestroy();
    // The list reads its rows through this window until it goes.
    delete m_list;
    // SelectedEntry tests this pointer, so a call during the rest of the teardown finds no
    // selection instead of a deleted list.
    m_list = nullptr;
}

QPushButton* CChannelListWnd::Button(int id) const {
    // Ids outside the button range, such as the list's or a menu command's, would index past
    // m_buttons; they give null instead.
    if (id < kIdFilterToggle || id > kIdHost) return nullptr;
    return m_buttons[static_cast<size_t>(id - kIdFilterToggle)];
}

// Binds the window to one network and restores its stored look. The network text is cut to 2047
// bytes, and whether it means the peer network is worked out once here for captions, favorites and
// name rules.
bool CChannelListWnd::CreateWnd(const std::string& network) {
    m_network = network.substr(0, 2047);
    m_peerNetwork = IsPeerNetUser(m_network);
    Button(kIdHost)->setText(ui::ToQString(LangText(m_peerNetwork ? kTextHost : kTextCreate)));
    if (!CreatePanel(m_network, mainwnd::SmallIconAt(mainwnd::kIconListChannels))) return false;

    {
        const QSignalBlocker quiet(Button(kIdFilterToggle));
        Button(kIdFilterToggle)->setChecked(ReadSetting(kFilterButton));
    }
    QHeaderView* header = m_list->header();
    for (int c = 0; c < kColumns; ++c) header->setSectionResizeMode(c, QHeaderView::Interactive);
    // The built-in widths apply only when no stored columns could be loaded.
    if (!LoadStoredColumns(*header, kWidthKey, kOrderKey, kColumns)) {
        for (int c = 0; c < kColumns; ++c) header->resizeSection(c, kColumnWidths[c]);
    }
    // The widths set above are not a change by the user, so the flag starts clear and SaveLayout
    // has no columns to store yet.
    m_list->SetColumnsChanged(false);
    m_entries.SetSortMode(ReadSetting(kSortMode));
    ReloadColors();
    m_hostShown = CanHost();
    // From here on resizing lays out the controls and closing saves the columns. Earlier, a save
    // would replace the stored columns with ones that were never restored.
    m_created = true;
    LayoutControls();
    // The start command waits for the event loop, so the focus change and the first fetch happen
    // after the caller has the window back. With this as context, the call is dropped if the
    // window is gone by then.
    QTimer::singleShot(0, this, [this] { OnCommand(kCmdStart); });
    return true;
}

void CChannelListWnd::RefreshList() {
    Button(kIdFetch)->setText(ui::ToQString(LangText(kTextRefreshList)));
    // The two flags feed the status text: a list was asked for, and it is not complete yet.
    m_fetched = true;
    m_complete = false;
    // Entries and row count are emptied together, so the list does not ask for rows that are gone.
    // Both come before the request, so nothing delivered during that call is wiped.
    m_entries.Clear();
    m_rows->SetCount(0);
    if (CNetworkManager* networks = services().networkManager)
        networks->RefreshChannelList(m_network);
    InvalidateStatusStrip();
}

// Stores one entry of an arriving list. Only an Add that reports true asks for a refresh, and
// ApplyFilter is what makes the entry show.
void CChannelListWnd::AddChannel(std::string_view channel, uint32_t userCount, uint32_t userLimit,
                                 std::string_view topic) {
    // The view follows on the next tick: a list arrives many entries at a time.
    if (m_entries.Add(channel, userCount, userLimit, topic)) m_refreshPending = true;
}

// ---- filter and view

std::string CChannelListWnd::FilterText() const {
    return ui::ToBytes(m_filterLine->text());
}

// Rebuilds the visible rows from the filter text and the sort mode, then puts the selection back
// on the same channel if it is still shown.
void CChannelListWnd::ApplyFilter() {
    // The entry is remembered rather than its row, since after filtering or sorting the same row
    // number may belong to another channel.
    const ChannelListEntry* selected = SelectedEntry();
    // The text counts as a filter only while the toggle is on. With the toggle off the line still
    // serves to type a channel to join or host.
    const bool active = !m_filterLine->text().isEmpty() && Button(kIdFilterToggle)->isChecked();
    m_entries.ApplyFilter(active ? FilterText() : std::string(),
                          ReadSetting(kChannelListFilterTopic) != 0);
    // Selection signals sent while rows are replaced would describe a half-finished state, so
    // OnSelectionChanged ignores them. It is called once afterwards, when the flag is clear again.
    m_applying = true;
    std::vector<size_t> rows;
    if (const std::optional<size_t> row = m_entries.RowOf(selected)) rows.push_back(*row);
    ShowRowCount(*m_list, *m_rows, static_cast<int>(m_entries.VisibleCount()), rows);
    // NoUpdate moves only the current index, from which the keyboard continues, and leaves the
    // selection just restored alone.
    if (!rows.empty())
        m_list->selectionModel()->setCurrentIndex(m_rows->index(static_cast<int>(rows[0]), 0),
                                                  QItemSelectionModel::NoUpdate);
    m_applying = false;
    OnSelectionChanged();
    InvalidateStatusStrip();
}

// Does the delayed work. After an edit sets the counter to 0, the first tick makes it 1 and the
// second makes it 2, which asks for a refresh. Any number of entries added between two ticks cost
// one ApplyFilter.
void CChannelListWnd::OnTick() {
    if (m_filterTimer < kFilterCount) {
        ++m_filterTimer;
        if (m_filterTimer == kFilterDelay) m_refreshPending = true;
    }
    if (!m_refreshPending) return;
    // Cleared before the work, so a refresh asked for while ApplyFilter runs is kept for the next
    // tick.
    m_refreshPending = false;
    ApplyFilter();
}

void CChannelListWnd::OnFilterEdited() {
    // Each edit starts the count again, so while the user types quickly the list is not filtered
    // anew for every letter.
    m_filterTimer = 0;
    Button(kIdJoin)->setEnabled(!m_filterLine->text().isEmpty());
}

// Stores the choice at once and applies it without waiting for a tick. Turning the filter on also
// puts the cursor at the end of the line, with nothing marked, ready for typing.
void CChannelListWnd::OnFilterToggled(bool checked) {
    if (CSettingsStore* settings = services().settings) settings->Set(kFilterButton, checked);
    ApplyFilter();
    if (checked) {
        m_filterLine->setFocus();
        m_filterLine->end(false);
    }
}

void CChannelListWnd::ClickColumn(int column) {
    if (column < 0 || column >= kColumns) return;
    // The next mode depends on the present one as well as on the column, so repeated clicks on one
    // header can step through its modes.
    m_entries.SetSortMode(NextChannelSortMode(m_entries.SortMode(), column));
    // The mode is stored with the columns.
    m_list->SetColumnsChanged(true);
    ApplyFilter();
}

std::string CChannelListWnd::StatusText() const {
    return ChannelListStatusText(m_entries.VisibleCount(), m_entries.TotalCount(), m_fetched,
                                 m_complete, m_peerNetwork);
}

// ---- rows and selection

const ChannelListEntry* CChannelListWnd::SelectedEntry() const {
    if (!m_list || !m_list->selectionModel()) return nullptr;
    // Selected rows at or past the visible count are left out, because no entry stands behind
    // them.
    const std::vector<size_t> rows = SelectedRowsBelow(*m_list, m_entries.VisibleCount());
    // The pointer leads into m_entries and must not be kept across a RefreshList, which clears
    // them.
    return rows.empty() ? nullptr : m_entries.Visible(rows.front());
}

// Selects a whole row and makes it current. A row outside the list clears the selection instead.
void CChannelListWnd::SelectRow(int row) {
    if (row < 0 || row >= m_rows->Count()) {
        m_list->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_rows->index(row, 0);
    m_list->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CChannelListWnd::OnSelectionChanged() {
    if (m_applying) return;
    Button(kIdJoinSelected)->setEnabled(SelectedEntry() != nullptr);
}

// Makes the texts of one row, for both the model and DrawRow. A row without an entry gives three
// empty texts, so a late request for a vanished row does no harm.
std::array<std::string, 3> CChannelListWnd::Cells(int row) const {
    const ChannelListEntry* e = row < 0 ? nullptr : m_entries.Visible(static_cast<size_t>(row));
    if (!e) return {};
    std::string users = std::to_string(e->users);
    // A limit of 0 means none is shown: 12 users with a limit of 50 give "12 / 50", with a limit
    // of 0 just "12".
    if (e->limit != 0) users += " / " + std::to_string(e->limit);
    return {e->displayName, users, ShownText(e->topic)};
}

void CChannelListWnd::DrawRow(CColumnListCtrl& list, QPainter& painter, int row,
                              const QRect& rowRect, bool selected) {
    // The fill spans the whole viewport rather than the columns, so the highlight also covers the
    // space to the right of the last one.
    painter.fillRect(QRect(0, rowRect.top(), list.viewport()->width(), rowRect.height()),
                     ui::ToQColor(selected ? m_colours.highlight : m_colours.background));
    const std::array<std::string, 3> cells = Cells(row);
    painter.setPen(ui::ToQColor(m_colours.text));
    painter.setFont(list.font());
    const QFontMetrics metrics(list.font());
    for (int c = 0; c < kColumns; ++c) {
        // A cell 85 wide keeps 79 for its text after the margins of 2 and 4. A column dragged to 6
        // or less has no room left and is skipped.
        const QRect cell = list.CellRect(row, c).adjusted(kCellLeft, 0, -kCellRight, 0);
        if (cell.width() <= 0) continue;
        const QString text = metrics.elidedText(ui::ToQString(cells[static_cast<size_t>(c)]),
                                                Qt::ElideRight, cell.width());
        // Column 1 holds the user counts. This must agree with kLeftColumns, or the header and the
        // cells would be aligned differently.
        const Qt::Alignment across = c == 1 ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(cell, across | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
}

// ---- commands

void CChannelListWnd::OnCommand(uint32_t id) {
    switch (id) {
        case kCmdStart:
            m_filterLine->setFocus();
            if (ReadSetting(kChannelListInitialFetch) != 0) RefreshList();
            return;
        case kIdFilterToggle:
            OnFilterToggled(Button(kIdFilterToggle)->isChecked());
            return;
        case kIdJoin:
            JoinTyped();
            return;
        case kIdFavorites:
            ShowFavoritesMenu();
            return;
        case kIdClose:
            close();
            return;
        case kIdJoinSelected:
        case kCmdJoinRow:
            JoinEntry(SelectedEntry());
            return;
        case kIdFetch:
            RefreshList();
            return;
        case kIdHost:
            HostOrCreate();
            return;
        case kCmdAddFavorite:
            if (const ChannelListEntry* e = SelectedEntry()) AddFavorite(e->channelName, m_network);
            return;
        case kCmdCopyName:
            if (const ChannelListEntry* e = SelectedEntry())
                ui::CopyTextToClipboard(e->channelName);
            return;
        default:
            break;
    }
    // Favorites have a range of ids instead of cases of their own, since each slot has one id for
    // joining and one for removing.
    if (id >= kCmdFavorite && id <= kCmdLastFavorite) OnFavoriteCommand(id);
}

void CChannelListWnd::Join(const std::string& channel) {
    if (IMasterDelivery* main = services().masterDelivery)
        main->JoinChannel({.network = m_network, .channel = channel});
}

void CChannelListWnd::JoinEntry(const ChannelListEntry* entry) {
    if (entry) Join(entry->channelName);
}

// The filter line doubles as the entry for a channel name. TypedChannelName applies the network's
// rules to the text, and if it yields no name nothing is sent.
void CChannelListWnd::JoinTyped() {
    if (const std::optional<std::string> channel = TypedChannelName(FilterText(), m_peerNetwork))
        Join(*channel);
}

CMenuModel CChannelListWnd::BuildRowMenu() const {
    CMenuModel menu;
    // Marked as the default item because a double click on the row does the same.
    menu.Append(kCmdJoinRow, LangText(kTextJoinChannel), CMenuModel::kDefault);
    menu.AppendSeparator();
    menu.Append(kCmdAddFavorite, LangText(kTextAddToFavorites));
    menu.Append(kCmdCopyName, LangText(kTextCopyName));
    return menu;
}

CMenuModel CChannelListWnd::BuildFavoritesMenu() const {
    CMenuModel menu;
    if (SelectedEntry()) {
        menu.Append(kCmdAddFavorite, LangText(kTextAddSelected));
        menu.AppendSeparator();
    }
    const ChannelFavorites favorites =
        services().settings ? ReadChannelFavorites(*services().settings, m_peerNetwork)
                            : ChannelFavorites{};
    // The submenu for removing is filled in the same pass as the items for joining, so both show
    // the same favorites in the same order.
    auto remove = std::make_unique<CMenuModel>();
    for (size_t slot = 0; slot < favorites.size(); ++slot) {
        // Empty slots are skipped but still counted: with slots 0 and 2 in use, the ids are
        // kCmdFavorite and kCmdFavorite + 2. Numbering the shown items instead would make
        // OnFavoriteCommand read the wrong slot.
        if (favorites[slot].empty()) continue;
        // The command finds the name by its slot; the caption is the network's text as shown.
        const std::string caption = ShownText(favorites[slot]);
        menu.Append(kCmdFavorite + static_cast<uint32_t>(slot), caption);
        remove->Append(kCmdRemoveFavorite + static_cast<uint32_t>(slot), caption);
    }
    // No removable item means no favorites at all, so one grey line stands in for both the items
    // and the submenu.
    if (remove->Empty()) {
        menu.Append(0, LangText(kTextEmpty), CMenuModel::kGrey);
    } else {
        menu.AppendSeparator();
        menu.AppendPopup(LangText(kTextRemove), std::move(remove));
    }
    return menu;
}

void CChannelListWnd::ShowFavoritesMenu() {
    QPushButton* button = Button(kIdFavorites);
    const CMenuModel menu = BuildFavoritesMenu();
    // The menu's top-right corner at the button's bottom-right corner.
    const int menuWidth = ui::BuildMenu(menu)->sizeHint().width();
    // With a button 80 wide and a menu 150 wide the left edge is at -70, relative to the button,
    // which puts both right edges in line.
    const QPoint at = button->mapToGlobal(QPoint(button->width() - menuWidth, button->height()));
    if (const uint32_t id = mainwnd::RunPopupMenu(menu, at, this)) OnCommand(id);
}

void CChannelListWnd::OnFavoriteCommand(uint32_t id) {
    // Join and remove ids for the same slot must differ by a multiple of 100, so that one
    // remainder serves both. Slot 3 gives 3 whether it is joined or removed.
    const size_t slot = (id - kCmdFavorite) % 100;
    // The remainder can be as high as 99, so it is checked before it indexes the favorites.
    if (slot >= kMaxChannelFavorites || !services().settings) return;
    // The menu's caption is the name: what the key holds now.
    const std::string name = ReadChannelFavorites(*services().settings, m_peerNetwork)[slot];
    const std::optional<std::string> channel = JoinableChannelName(name, m_peerNetwork);
    if (!channel) return;
    if (id < kCmdRemoveFavorite) {
        Join(*channel);
    } else {
        // As the key holds it: the host digits may be stored in lower case.
        RemoveFavorite(name, m_network);
    }
}

// ---- hosting

bool CChannelListWnd::CanHost() const {
    CNetworkManager* networks = services().networkManager;
    return networks && networks->GetChannelHostState(m_network) != 0;
}

// Opens a message box that belongs to this window, with a title to suit the network. Buttons are
// numbered from 1, and a null caption2 makes a box with one button. If the master window is not a
// CPanelManager, no box appears.
void CChannelListWnd::ShowBox(uint32_t boxId, uint32_t flags, const std::string& text, int width,
                              int focusButton, const char* caption1, const char* caption2) {
    auto* panels = dynamic_cast<CPanelManager*>(services().masterWnd);
    if (!panels) return;
    const std::string title = LangText(m_peerNetwork ? kTextHostTitle : kTextCreateTitle);
    // Enter answers what has the focus: "No" where "Yes" would end the hosted channel.
    panels->ShowMessageBox(this, boxId, flags, title, text, width, focusButton, focusButton,
                           caption2 ? 2 : 1, caption1, caption2, nullptr);
}

void CChannelListWnd::HostOrCreate() {
    CNetworkManager* networks = services().networkManager;
    // The state is asked for again at each click, since it may have changed since the button was
    // laid out.
    const int state = networks ? networks->GetChannelHostState(m_network) : 0;
    if (state == 0) return;
    const std::string text = FilterText();
    if (text.empty()) {
        ShowBox(kNoticeBox, 0, LangText(m_peerNetwork ? kTextEnterNamePeer : kTextEnterName), 235,
                1, LangText(kTextOk), nullptr);
        return;
    }
    switch (state) {
        case 2:
            ShowBox(
                kNoticeBox, 0x300,
                std::string(LangText(kTextNeedPeerNetwork)) + "\r\n\r\n" + LangText(kTextGoConnect),
                270, 1, LangText(kTextOk), nullptr);
            return;
        case 3:
            // The name is kept for OnResult, which gets the answer. By then the filter line may
            // hold another text.
            m_pendingHost = text;
            ShowBox(kAlreadyHostingBox, 0x100,
                    std::string(LangText(kTextAlreadyHosting)) + "\r\n\r\n" +
                        LangText(kTextSingleChannel) + "\r\n\r\n" + LangText(kTextCloseAndContinue),
                    275, 2, LangText(kTextYes), LangText(kTextNo));
            return;
        // The only state in which hosting goes ahead without a message or a question.
        case 1:
            HostAndJoin(text);
            return;
        default:
            return;
    }
}

void CChannelListWnd::HostAndJoin(const std::string& text) {
    // On the peer network hosting appends the host to the name; on OpenNap joining creates it.
    std::string name = CutText(text, kMaxHostName);
    if (CNetworkManager* networks = services().networkManager)
        networks->HostChannel(m_network, name);
    // Joining comes after HostChannel and uses the same variable, so it asks for the name as
    // hosting left it, with the host appended on the peer network.
    Join(name);
}

// Takes the answer from the box about an already hosted channel. Only button 1, "Yes", with a name
// waiting goes ahead and returns 1; everything else returns 0.
int CChannelListWnd::OnResult(uint32_t boxId, int button) {
    if (boxId != kAlreadyHostingBox || button != 1 || m_pendingHost.empty()) return 0;
    const std::string text = std::move(m_pendingHost);
    // A moved-from string may still hold something, so it is emptied explicitly. That way a second
    // answer finds no name and hosts nothing.
    m_pendingHost.clear();
    HostAndJoin(text);
    return 1;
}

// ---- layout, colours, painting

void CChannelListWnd::LayoutControls() {
    const FontBaseUnits units = ui::DialogBaseUnits();
    // Turns 14 vertical and, below, 40 horizontal dialog units into pixels. Base units of 8 by 16
    // give buttons 80 wide and 28 high.
    const int h1 = units.y * 14 / 8;
    const int buttonWidth = units.x * 40 / 4;
    const int w = width();
    const int h = height();
    Button(kIdFilterToggle)->setGeometry(1, 2, buttonWidth, h1);
    int right = (w - 1) - buttonWidth;
    Button(kIdClose)->setGeometry(right, 2, buttonWidth, h1);
    QPushButton* host = Button(kIdHost);
    if (m_hostShown) {
        right -= buttonWidth;
        host->setGeometry(right, 2, buttonWidth, h1);
    } else {
        host->setGeometry(right, 2, 0, 0);
    }
    host->setEnabled(m_hostShown);
    host->setVisible(m_hostShown);
    right -= buttonWidth;
    Button(kIdJoin)->setGeometry(right, 2, buttonWidth, h1);
    const int lineLeft = 1 + buttonWidth;
    m_filterLine->setGeometry(lineLeft, 2, std::max(0, right - lineLeft), h1);

    const int d = w - 2;
    const int second = h1 + 2;
    Button(kIdJoinSelected)->setGeometry(1, second, d / 2, h1);
    Button(kIdFetch)->setGeometry(1 + d / 2, second, d / 4, h1);
    // The last button takes the rest, so rounding leaves no gap: a width of 498 splits into 249,
    // 124 and 125.
    Button(kIdFavorites)->setGeometry(1 + d / 2 + d / 4, second, d - d / 2 - d / 4, h1);
    // The list starts at 2 * h1 + 2 and ends 18 pixels above the bottom edge. In a very small
    // window its size stops at 0 instead of going negative.
    m_list->setGeometry(1, 2 * h1 + 2, std::max(0, d), std::max(0, h - 2 * h1 - 20));
}

void CChannelListWnd::ReloadColors() {
    // The colours are kept in m_colours because DrawRow needs them for each row it paints. After a
    // change of colours this must run again before the window shows them.
    m_colours = {ColourOf("ChannelListWnd_Background"), ColourOf("ChannelListWnd_Highlight"),
                 ColourOf("ChannelListWnd_Text")};
    SetListBackground(m_list, m_colours.background);
    QPalette palette = m_filterLine->palette();
    palette.setColor(QPalette::Base, ui::ToQColor(m_colours.background));
    palette.setColor(QPalette::Text, ui::ToQColor(m_colours.text));
    m_filterLine->setPalette(palette);
    m_list->viewport()->update();
}

void CChannelListWnd::SaveLayout() {
    if (m_created) {
        // This call also notices when hosting has become possible or impossible since the last
        // layout, and shows or hides the button accordingly.
        if (CanHost() != m_hostShown) {
            m_hostShown = !m_hostShown;
            LayoutControls();
        }
        // The columns are written only after a change, be it to the columns themselves or to the
        // sort mode, which ClickColumn reports through the same flag.
        if (m_list->ColumnsChanged()) {
            m_list->SetColumnsChanged(false);
            SaveColumns();
        }
    }
    CDockWnd::SaveLayout();
}

void CChannelListWnd::SaveColumns() {
    SaveStoredColumns(*m_list->header(), kWidthKey, kOrderKey, kColumns);
    if (CSettingsStore* settings = services().settings)
        settings->Set(kSortMode, m_entries.SortMode());
}

void CChannelListWnd::OnDestroy() {
    // Both closing and the destructor come here, and the flag makes sure that only the first of
    // them saves.
    if (m_destroyed) return;
    m_destroyed = true;
    // A window whose CreateWnd failed never restored its columns, so saving them would overwrite
    // the user's stored ones.
    if (m_created) SaveColumns();
}

void CChannelListWnd::closeEvent(QCloseEvent* event) {
    OnDestroy();
    CDockWnd::closeEvent(event);
}

void CChannelListWnd::paintEvent(QPaintEvent* event) {
    CDockWnd::paintEvent(event);
    QPainter painter(this);
    // The fill stops above the status strip, which PaintStatusStrip draws with the current counts.
    painter.fillRect(QRect(0, 0, width(), height() - kStripHeight),
                     ui::SystemColor(ui::SysColor::BtnFace));
    PaintStatusStrip(painter, StatusText());
}

void CChannelListWnd::resizeEvent(QResizeEvent* event) {
    CDockWnd::resizeEvent(event);
    // Resizes that come before CreateWnd is done are skipped, as it lays out the controls itself
    // at the end. A minimized window has no useful size to lay out for.
    if (m_created && !isMinimized()) LayoutControls();
}

void CChannelListWnd::showEvent(QShowEvent* event) {
    CDockWnd::showEvent(event);
    m_filterLine->setFocus();
}
