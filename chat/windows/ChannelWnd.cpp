#include "chat/windows/ChannelWnd.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "chat/ChannelFrames.h"
#include "chat/ChannelLog.h"
#include "chat/ChannelMenus.h"
#include "chat/UserListsService.h"
#include "chat/windows/ChannelListWnd.h"
#include "core/Codepage.h"
#include "core/DesktopOpen.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/ModalRunner.h"
#include "mainwnd/windows/PanelManager.h"
#include "mainwnd/windows/WindowMakers.h"
#include "net/NetText.h"
#include "net/Network.h"
#include "net/NetworkManager.h"
#include "platform/Clock.h"
#include "search/windows/FileListParts.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ChatInputEdit.h"
#include "ui/windows/ChatView.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ColumnWidths.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtMenu.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"
#include "ui/windows/WindowPlacement.h"

namespace {

constexpr IntSetting kHoldOpenSetting{"ChannelWnd_HoldOpen", 0};
constexpr IntSetting kDivPosSetting{"ChannelWnd_DivPos", 196};
constexpr IntSetting kTimeStampsSetting{"ChannelWnd_TimeStamps", 0, 0, 3, 0};
constexpr IntSetting kBackscrollSetting{"ChannelWnd_Backscroll", 1, 0, 5, 1};
constexpr IntSetting kLargeBackscrollSetting{"ChannelWnd_AllowLargeBackscroll", 0};
constexpr IntSetting kSortModeSetting{"ChannelWnd_SortMode", 0};
constexpr const char* kColumnWidthKey = "ChannelWnd_ColSz";
constexpr const char* kColumnOrderKey = "ChannelWnd_ColOrder";
constexpr const char* kHelpPage = "/v27/help/chanmenu.html";
constexpr int kUserColumns = 3;
// The cells leave 2 pixels before their text and 4 after it.
constexpr int kCellInsets = 2 + 4;
constexpr std::array<ColumnDefault, kUserColumns> kColumnDefaults = {{
    {79, "musicfan_12345"},
    {37, "12345"},
    {48, "128K ISDN"},
}};

constexpr char kPartCode = 5;
constexpr char kErrorCode = 8;

// The chat view's colour codes 1 to 8.
constexpr std::array<const char*, 8> kCodeKeys = {
    "ChannelWnd_MessageText", "ChannelWnd_MessageUserName", "ChannelWnd_ActionText",
    "ChannelWnd_JoinText",    "ChannelWnd_PartText",        "ChannelWnd_ChannelMOTD",
    "ChannelWnd_TopicChange", "ChannelWnd_ServerError"};

CSettingsStore* Settings() {
    return services().settings;
}

int32_t Read(const IntSetting& s) {
    return Settings() ? Settings()->Get(s) : s.def;
}

void Write(const IntSetting& s, int32_t value) {
    if (Settings()) Settings()->Set(s, value);
}

uint32_t Color(const std::string& key) {
    return services().colors ? services().colors->GetColor(key, 0) : 0;
}

CNetworkManager* Networks() {
    return services().networkManager;
}

CPanelManager* Panels() {
    return dynamic_cast<CPanelManager*>(services().masterWnd);
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

bool IsTypedCommand(std::string_view text, std::string_view command) {
    if (text.size() < command.size() || CompareAsciiNoCase(text.substr(0, command.size()), command))
        return false;
    return text.size() == command.size() || text[command.size()] == ' ';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

CChannelWnd::CChannelWnd()
    : CDockWnd(kWindowName),
      m_view(new CChatView(this)),
      m_list(new CColumnListCtrl(this)),
      m_rows(new COwnerDataModel(this, {600, 601, 602}, 0b101,
                                 [this](size_t row, int column) { return CellText(row, column); })),
      m_input(new CChatInputEdit(this)),
      m_commandsButton(new QPushButton(this)),
      m_exitButton(new QPushButton(this)) {
    m_view->Create(this, QRect(), 1500);
    m_view->setObjectName(QStringLiteral("chat"));
    m_view->setFont(ui::ProgramLargeFont());
    m_list->setObjectName(QStringLiteral("users"));
    m_list->setFont(ui::ProgramDynFont());
    m_list->setModel(m_rows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->SetRowPainter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_input->setObjectName(QStringLiteral("input"));
    m_input->setFont(ui::ProgramLargeFont());
    m_input->setMaxLength(kMaxInput);
    m_commandsButton->setObjectName(QStringLiteral("commands"));
    m_commandsButton->setText(ui::LangQText(603));
    m_exitButton->setObjectName(QStringLiteral("exit"));
    m_exitButton->setText(ui::LangQText(604));
    for (QPushButton* b : {m_commandsButton, m_exitButton}) {
        b->setFont(ui::ProgramNormalFont());
        b->setAutoDefault(false);
    }
    setMouseTracking(true);

    connect(m_input, &CChatInputEdit::Ok, this, [this] { OnCommand(kCmdSend); });
    connect(m_commandsButton, &QPushButton::clicked, this, [this] { OnCommand(kCmdCommands); });
    connect(m_exitButton, &QPushButton::clicked, this, [this] { OnCommand(kCmdExitButton); });
    connect(m_view, &CChatView::ParentMessage, this,
            [this](const QByteArray& text, std::optional<QPoint> point) {
                OnNameClicked(std::string_view(text.constData(), size_t(text.size())), point);
            });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](QPoint p) {
        // Below the last member the click is on nobody: the row selected before is let go.
        if (!m_list->indexAt(p).isValid()) {
            m_list->clearSelection();
            return;
        }
        OnListContextMenu(m_list->viewport()->mapToGlobal(p));
    });
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { OnListDoubleClick(); });
    connect(m_list->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnColumnClick(column); });
}

CChannelWnd::~CChannelWnd() {
    Finish();
    // The list reads its rows from the members: it goes before they do.
    delete m_list;
    delete m_rows;
}

void CChannelWnd::Register() {
    WindowMakers().channelWnd = []() -> CDockWnd* { return new CChannelWnd(); };
}

// ---- Creation -----------------------------------------------------------------------------

bool CChannelWnd::CreateWnd(std::optional<std::string_view>, const std::string& network,
                            const std::string& channel) {
    m_holdOpen = Read(kHoldOpenSetting) != 0;
    m_network = CutText(network, kMaxName);
    m_channel = CutText(channel, kMaxName);

    m_divider = Read(kDivPosSetting);
    m_timeStampMode = Read(kTimeStampsSetting);
    m_backscrollIndex = Read(kBackscrollSetting);
    if (!Read(kLargeBackscrollSetting) && m_backscrollIndex > 3) m_backscrollIndex = 3;
    m_view->SetBackscroll(kBackscrollLines[size_t(m_backscrollIndex)]);

    QHeaderView& header = *m_list->header();
    if (!LoadStoredColumns(header, kColumnWidthKey, kColumnOrderKey, kUserColumns, true)) {
        SizeColumnsToDefaults(header, m_list->font(), kColumnDefaults, kCellInsets);
        // A list never sized by the user opens wide enough for those columns and a scroll bar.
        const bool dividerHeld =
            Settings() && Settings()->GetInt(kDivPosSetting.key, INT32_MIN) != INT32_MIN;
        if (!dividerHeld)
            m_divider = std::max(
                m_divider, header.length() + 2 * m_list->frameWidth() +
                               m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                            m_list->verticalScrollBar()));
    }
    m_list->SetColumnsChanged(false);
    m_users.SetSortMode(Read(kSortModeSetting));

    const bool peer = IsPeerWindow();
    m_userMenu = channelmenus::UserMenu(peer);
    m_unknownMenu = channelmenus::UnknownNameMenu();
    m_commandsMenu = channelmenus::CommandsMenu(peer, {.holdOpen = m_holdOpen,
                                                       .local = IsLocal(),
                                                       .timeStampMode = m_timeStampMode,
                                                       .backscrollIndex = m_backscrollIndex});
    m_exitMenu = channelmenus::ExitMenu();

    ReloadColors();
    if (!CreatePanel(Title(), mainwnd::SmallIconAt(mainwnd::kIconChat))) return false;
    Layout();
    m_input->setFocus();
    update();
    return true;
}

std::string CChannelWnd::Title() const {
    // The channel's name comes from the network.
    return ShownText(m_channel + " on " + m_network);
}

bool CChannelWnd::IsPeerWindow() const {
    return m_network.starts_with("Tulgo");
}

bool CChannelWnd::IsLocal() const {
    return m_channel.size() >= 13 && m_channel.compare(m_channel.size() - 13, 9, "_0100007F") == 0;
}

void CChannelWnd::ReloadColors() {
    CChatView::ColorTable& table = m_view->Colors();
    const uint32_t background = Color("ChannelWnd_LeftBackground");
    table[0] = background;
    for (size_t code = 1; code <= kCodeKeys.size(); ++code)
        table[code] = Color(kCodeKeys[code - 1]);
    m_view->SetBackgroundColor(background);
    m_rightBackground = Color("ChannelWnd_RightBackground");
    m_rightHighlight = Color("ChannelWnd_RightHighlight");
    m_rightText = Color("ChannelWnd_RightText");
    for (size_t i = 0; i < m_speedColors.size(); ++i)
        m_speedColors[i] = Color("ChannelWnd_ColorSpeed[" + std::to_string(i) + "]");
    SetListBackground(m_list, m_rightBackground);

    QPalette lower = m_input->palette();
    lower.setColor(QPalette::Base, ui::ToQColor(Color("ChannelWnd_LowerBackground")));
    lower.setColor(QPalette::Text, ui::ToQColor(Color("ChannelWnd_LowerText")));
    m_input->setPalette(lower);
    m_view->viewport()->update();
    m_list->viewport()->update();
    m_input->update();
}

// ---- Printing ------------------------------------------------------------------------------

void CChannelWnd::AppendLogLine(std::optional<std::string_view> line) {
    if (!line) {
        m_view->AppendText("\x03\x01  \r\n");
        return;
    }
    if (line->size() < 2) return;
    const std::tm now = LocalNow();
    std::string shown = "\x03";
    shown += (*line)[1];
    shown += channellog::TimeStampPrefix(m_timeStampMode, now);
    shown += line->substr(2);
    m_view->AppendText(shown);
    if (m_logPath.empty()) return;
    if (const int error = channellog::Append(m_logPath, channellog::Record(now, *line)))
        LogFailed(error);
}

void CChannelWnd::LogFailed(int error) {
    std::string cause = std::strerror(error);
    cause = CutText(cause, 2047);
    m_view->AppendText(
        "\x03\x08"
        "ERROR SAVING TO LOG FILE\r\n");
    m_view->AppendText("\x03\x08 " + m_logPath + "\r\n");
    m_view->AppendText("\x03\x08 (" + std::to_string(error) + ") \"" + cause + "\"\r\n");
    m_logPath.clear();
}

void CChannelWnd::Print(char code, std::string_view text) {
    std::string line = "\x03";
    line += code;
    line += text;
    line += "\r\n";
    AppendLogLine(line);
}

void CChannelWnd::AddMessageLine(std::string_view user, std::string_view text, bool flagged) {
    if (text.size() > kMaxShownText || user.size() > kMaxShownUser) return;
    const std::string name = ShownText(user);
    std::string line =
        flagged ? "\x03\x08<\x03\x02" + name + "\x03\x08> " : "\x03\x02<" + name + "> ";
    line += "\x03\x01" + ShownText(text) + "\r\n";
    AppendLogLine(line);
}

void CChannelWnd::AddActionLine(std::string_view text, std::string_view user) {
    if (text.size() > kMaxShownText || user.size() > kMaxShownUser) return;
    if (!user.empty()) {
        Print(3, ShownText(user) + " " + ShownText(text));
        return;
    }
    // A server line may carry colours of its own, its first one for the whole line's start.
    const std::string shown = ShownColoredText(text);
    if (shown.size() >= 2 && shown[0] == '\x03') {
        Print(shown[1], shown.substr(2) + " ");
        return;
    }
    Print(3, shown + " ");
}

void CChannelWnd::SetTopic(std::string_view topic) {
    m_topic = CutText(ShownText(topic), kMaxTopic);
    Print(7, std::string(LangText(624)) + " " + m_topic);
    update();
}

void CChannelWnd::OnRenamed(std::string_view newName) {
    m_channel = CutText(newName, kMaxName);
    Print(kPartCode, std::string(LangText(636)) + " " + ShownText(m_channel));
    setWindowTitle(ui::ToQString(Title()));
    update();
    if (IMasterWndHost* host = services().masterWnd) host->Invalidate(false);
}

void CChannelWnd::AddNoticeText(std::string_view text) {
    AppendLogLine(std::nullopt);
    const bool endsWithLine = text.ends_with('\n');
    if (endsWithLine) text.remove_suffix(1);
    while (true) {
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        Print(6, ShownText(line) + " ");
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    if (!endsWithLine) AppendLogLine(std::nullopt);
}

// ---- Members -------------------------------------------------------------------------------

bool CChannelWnd::HasUser(std::string_view user, std::string_view network) const {
    return m_users.HasUser(m_network, network, user);
}

void CChannelWnd::AddUser(std::string_view user, const ChannelUserEntry& e) {
    const std::string name = ShownText(user);
    if (!e.initialList && !e.renamed) {
        std::string line = name;
        if (e.realAddress) line += " (" + FormatDottedIPv4(e.realAddress) + ")";
        line += " (" + FormatConnectionType(e.connectionClass) + " " +
                std::to_string(int32_t(e.sharedFiles)) + " " + LangText(622);
        Print(4, line);
    }
    if (m_users.Count() > CChannelUserList::kListLimit) return;
    m_users.Add({.name = std::string(user),
                 .connectionClass = e.connectionClass,
                 .sharedFiles = e.sharedFiles,
                 .address = e.address,
                 .port = e.port,
                 .shownIp = e.realAddress,
                 .op = e.operatorMark != 0,
                 .voice = e.voiceMark != 0});
    RefreshList();
}

void CChannelWnd::RemoveUser(std::string_view user, const ChannelUserPart& part) {
    if (!part.renamed) Print(kPartCode, ShownText(user) + " " + LangText(623));
    if (m_users.Remove(user, part.address, part.port)) RefreshList();
}

std::string CChannelWnd::SelectedRowName() const {
    const QModelIndexList rows =
        m_list->selectionModel() ? m_list->selectionModel()->selectedRows() : QModelIndexList{};
    if (rows.isEmpty()) return {};
    const int row = rows.front().row();
    return row >= 0 && size_t(row) < m_users.Count() ? m_users.Row(size_t(row)).name
                                                     : std::string();
}

void CChannelWnd::RefreshList() {
    // The model reset loses the selection: the member selected before is selected again.
    const std::string selected = SelectedRowName();
    const int row = selected.empty() ? -1 : m_users.RowOfName(selected);
    std::vector<size_t> keep;
    if (row >= 0) keep.push_back(size_t(row));
    ShowRowCount(*m_list, *m_rows, int(m_users.Count()), keep);
    InvalidateStatusStrip();
}

void CChannelWnd::ClearUsers() {
    m_users.Clear();
    RefreshList();
}

std::string CChannelWnd::StatusText() const {
    return std::to_string(m_users.Count()) + " " + LangText(621) + "            ";
}

void CChannelWnd::OnColumnClick(int column) {
    m_users.ClickColumn(column);
    m_list->SetColumnsChanged(true);
    RefreshList();
}

std::string CChannelWnd::CellText(size_t row, int column) const {
    if (row >= m_users.Count()) return {};
    const ChannelMember& m = m_users.Row(row);
    switch (column) {
        case 0:
            return ShownText(CChannelUserList::ShownName(m));
        case 1:
            return std::to_string(int32_t(m.sharedFiles));
        default:
            return FormatConnectionType(m.connectionClass);
    }
}

void CChannelWnd::DrawRow(CColumnListCtrl& list, QPainter& painter, int row, const QRect& rowRect,
                          bool selected) {
    if (row < 0 || size_t(row) >= m_users.Count()) return;
    const ChannelMember& m = m_users.Row(size_t(row));
    painter.fillRect(rowRect, ui::ToQColor(selected ? m_rightHighlight : m_rightBackground));
    const QColor text = ui::ToQColor(m_rightText);
    DrawCellText(painter, list.CellRect(row, 0), ui::ToQString(CellText(size_t(row), 0)), text,
                 Qt::AlignLeft, Qt::ElideRight, 2, kCellInsets - 2);
    DrawCellText(painter, list.CellRect(row, 1), ui::ToQString(CellText(size_t(row), 1)), text,
                 Qt::AlignHCenter, Qt::ElideRight, 2, kCellInsets - 2);
    const size_t speed = m.connectionClass <= 10 ? m.connectionClass : 0;
    DrawCellText(painter, list.CellRect(row, 2), ui::ToQString(CellText(size_t(row), 2)),
                 ui::ToQColor(m_speedColors[speed]), Qt::AlignHCenter, Qt::ElideNone, 2,
                 kCellInsets - 2);
}

// ---- Channel state -------------------------------------------------------------------------

void CChannelWnd::MarkJoined(bool joined) {
    m_commandsMenu.SetGrey(channelmenus::kJoin, joined);
    m_commandsMenu.SetGrey(channelmenus::kPart, !joined || IsLocal());
}

void CChannelWnd::OnParted() {
    if (!m_holdOpen) {
        m_closingAfterPart = true;
        Destroy();
        return;
    }
    if (m_redirectClosed) {
        m_holdOpen = false;
        m_redirectClosed = false;
        m_commandsMenu.SetChecked(channelmenus::kHoldOpen, false);
    }
    Print(kPartCode, "You left the channel.");
    m_parted = true;
    MarkJoined(false);
}

void CChannelWnd::OnRemoved() {
    Print(kPartCode, "You are no longer in the channel.");
    m_parted = true;
    MarkJoined(false);
}

void CChannelWnd::OnJoined() {
    m_parted = false;
    MarkJoined(true);
    Print(kPartCode, LangText(635));
    m_redirectName.clear();
    ClearUsers();
    m_redirectStart.reset();
}

void CChannelWnd::OnRedirect(std::string_view newChannel) {
    if (newChannel == m_channel || m_redirectStart) return;
    m_redirectName = CutText(newChannel, kMaxName);
    Print(kPartCode, std::string(LangText(625)) + " " + ShownText(m_redirectName));
    Print(kPartCode, LangText(626));
    IMasterDelivery* master = services().masterDelivery;
    if (master && master->ActivateChannelWnd({.network = m_network, .channel = m_redirectName})) {
        m_redirectName.clear();
        m_holdOpen = true;
        m_redirectClosed = true;
        MarkJoined(false);
        Print(kPartCode, LangText(632));
        if (CNetworkManager* n = Networks()) n->PartChannel(m_network, m_channel);
        return;
    }
    m_redirectStart = platform::NowMs();
    update();
    if (CNetworkManager* n = Networks()) n->JoinChannel(m_network, m_redirectName, m_redirectName);
}

void CChannelWnd::OnJoinFailed(std::string_view channel, std::string_view reason) {
    Print(kPartCode, "Could not join " + ShownText(CutText(channel, kMaxName)) + ": " +
                         ShownText(CutText(reason, kMaxShownText)));
    // A redirect that cannot be followed ends here: the window stays in its channel.
    if (!m_redirectName.empty() && channel == m_redirectName) {
        m_redirectName.clear();
        m_redirectStart.reset();
        update();
        Print(kPartCode, LangText(633));
    }
}

void CChannelWnd::OnTick() {
    if (!m_redirectStart || platform::NowMs() - *m_redirectStart <= kRedirectTimeoutMs) return;
    m_redirectName.clear();
    m_redirectStart.reset();
    Print(kPartCode, LangText(633));
}

void CChannelWnd::OnHostConnected() {
    const std::string old = m_channel;
    m_channel = m_redirectName;
    m_redirectName.clear();
    if (CNetworkManager* n = Networks()) n->PartChannel(m_network, old);
    setWindowTitle(ui::ToQString(Title()));
    update();
    if (IMasterWndHost* host = services().masterWnd) host->Invalidate(false);
    ClearUsers();
    m_redirectStart.reset();
    Print(4, LangText(628));
    MarkJoined(true);
    m_parted = false;
}

// ---- Typed input ---------------------------------------------------------------------------

void CChannelWnd::SendTyped() {
    std::string text = CutText(ui::ToBytes(m_input->text()), kMaxTyped);
    if (text.empty()) return;
    if (IsTypedCommand(text, "/clr")) {
        m_input->clear();
        m_view->Clear();
        return;
    }
    if (IsTypedCommand(text, "/log")) {
        m_input->clear();
        StartOrStopLog(TrimBlanks(std::string_view(text).substr(4)));
        return;
    }
    m_input->clear();
    StripControlChars(false, text);
    // Whole characters only, and no more than the channel takes without closing the member.
    text = CutText(text, IsPeerWindow() ? chanframe::kTypedLineText : kOpenNapLineBytes);
    if (text.empty()) return;
    if (CNetworkManager* n = Networks())
        n->SendChannelText({.network = m_network, .channel = m_channel, .text = text});
    m_view->ScrollToEnd();
}

void CChannelWnd::StartOrStopLog(std::string_view name) {
    if (name.empty()) {
        const std::string old = std::exchange(m_logPath, std::string());
        if (old.empty()) {
            Print(kErrorCode, "Not logging.");
        } else {
            Print(kErrorCode, "Stopped logging to file " + old);
        }
        return;
    }
    // The name becomes a file in the data folder: one component, nothing that leads out of it,
    // and none of the files the program keeps its own data in.
    switch (channellog::CheckLogName(name)) {
        case channellog::LogNameFault::NotOneName:
            Print(kErrorCode,
                  "Not a log file name: " + ShownText(name) +
                      " (one name, without \"/\", \"\\\", \"..\" or control characters)");
            return;
        case channellog::LogNameFault::DataFile:
            Print(kErrorCode, "Not a log file name: " + ShownText(name) + " (" + ShownText(name) +
                                  ".txt holds the program's own data)");
            return;
        case channellog::LogNameFault::None:
            break;
    }
    m_logPath = channellog::LogPath(name);
    Print(kErrorCode, "Logging to file " + m_logPath);
}

// ---- Menus ---------------------------------------------------------------------------------

void CChannelWnd::OnCommand(uint32_t id) {
    namespace cm = channelmenus;
    if (id == kCmdSend) return SendTyped();
    if (id == kCmdCommands) return PopupCommands();
    if (id == kCmdExitButton) return RequestExit(true);
    if (id >= 2000 && id <= 2106) return RunUserCommand(id);
    if (id >= cm::kBackscrollFirst && id < cm::kBackscrollFirst + cm::kBackscrollIndices)
        return SetBackscroll(int(id - cm::kBackscrollFirst));
    if (id > cm::kTimeStampBase && id <= cm::kTimeStampBase + 3) {
        const int mode = int(id - cm::kTimeStampBase);
        return SetTimeStamps(mode == m_timeStampMode ? 0 : mode);
    }
    switch (id) {
        case cm::kHoldOpen:
            m_holdOpen = !m_holdOpen;
            m_commandsMenu.SetChecked(cm::kHoldOpen, m_holdOpen);
            Write(kHoldOpenSetting, m_holdOpen ? 1 : 0);
            return;
        case cm::kJoin: {
            const uint64_t now = platform::NowMs();
            if (!m_parted || (m_lastRejoin && now - *m_lastRejoin < kRejoinIntervalMs)) return;
            m_lastRejoin = now;
            Print(kPartCode, LangText(634));
            if (CNetworkManager* n = Networks()) n->JoinChannel(m_network, m_channel, {});
            return;
        }
        case cm::kPart:
            if (CNetworkManager* n = Networks()) n->PartChannel(m_network, m_channel);
            return;
        case cm::kExit:
            return Destroy();
        case cm::kAddFavorite:
            CChannelListWnd::AddFavorite(m_channel, m_network);
            return;
        case cm::kClear:
            m_view->Clear();
            return;
        case cm::kHelp:
            OpenWebSitePageOrSay(kHelpPage, "The channel help page");
            return;
        default:
            break;
    }
    if (std::optional<std::string> text = cm::CommandPrefill(m_commandsMenu, id)) Prefill(*text);
}

void CChannelWnd::RunUserCommand(uint32_t id) {
    namespace cm = channelmenus;
    const SelectedUser& u = m_selected;
    if (u.name.empty()) return;
    CPanelManager* panels = Panels();
    IUserLists* lists = services().userLists;
    switch (id) {
        case cm::kSendMessage:
            if (panels) panels->ShowSendMessageWnd(u.name, u.network);
            return;
        case cm::kChat:
            if (panels) panels->ShowPrivateChatWnd(u.name, u.network);
            return;
        case cm::kIgnore:
            if (lists) lists->AddToIgnore(u.network, u.name);
            return;
        case cm::kUnignore:
            if (lists) lists->RemoveFromIgnore(u.network, u.name);
            return;
        case cm::kWhois:
            if (panels) panels->ShowWhoisWnd(u.name, u.network, u.connectionClass);
            return;
        case cm::kBrowse:
            if (panels) panels->ShowBrowseWnd(u.name, u.network, u.connectionClass);
            return;
        case cm::kAddToHotlist:
            if (lists) lists->AddToHotlist(u.network, u.name);
            return;
        default:
            break;
    }
    if (auto command = cm::UserAdminCommand(id, IsPeerWindow(), u.name, u.shownIp))
        SendOrFill(command->text, command->send);
}

void CChannelWnd::SendOrFill(const std::string& text, bool send) {
    if (!send) return Prefill(text);
    // The channel is the window's: its network carries the command, whoever it names.
    if (CNetworkManager* n = Networks())
        n->SendChannelText({.network = m_network, .channel = m_channel, .text = text});
}

void CChannelWnd::Prefill(const std::string& text) {
    m_input->setText(ui::ToQString(text));
    m_input->setFocus();
    m_input->end(false);
}

void CChannelWnd::SetBackscroll(int index) {
    m_backscrollIndex = index;
    channelmenus::MarkBackscroll(m_commandsMenu, index);
    m_view->SetBackscroll(kBackscrollLines[size_t(index)]);
    Write(kBackscrollSetting, index);
}

void CChannelWnd::SetTimeStamps(int mode) {
    m_timeStampMode = mode;
    channelmenus::MarkTimeStamps(m_commandsMenu, mode);
    Write(kTimeStampsSetting, mode);
}

void CChannelWnd::PopupCommands() {
    channelmenus::OfferLargeBackscroll(m_commandsMenu, Read(kLargeBackscrollSetting) != 0,
                                       m_backscrollIndex);
    // Above the button, right-aligned with it.
    const QSize size = ui::BuildMenu(m_commandsMenu)->sizeHint();
    const QPoint corner = m_commandsButton->mapToGlobal(QPoint(m_commandsButton->width(), 0));
    const QPoint at(corner.x() - size.width(), corner.y() - size.height());
    if (const uint32_t id = mainwnd::RunPopupMenu(m_commandsMenu, at, this)) OnCommand(id);
}

void CChannelWnd::OnNameClicked(std::string_view name, std::optional<QPoint> screenPoint) {
    if (!screenPoint) {
        m_input->setFocus();
        m_input->insert(ui::ToQString(name));
        return;
    }
    const ChannelMember* m = m_users.FindClicked(m_network, name);
    if (m) {
        m_selected = {.name = m->name,
                      .network = CChannelUserList::NetworkText(*m, m_network),
                      .connectionClass = m->connectionClass,
                      .shownIp = m->shownIp};
    } else {
        m_selected = {.name = std::string(name), .network = m_network};
    }
    const CMenuModel& menu = m ? m_userMenu : m_unknownMenu;
    if (const uint32_t id = mainwnd::RunPopupMenu(menu, *screenPoint, this)) OnCommand(id);
}

void CChannelWnd::OnListContextMenu(QPoint screenPoint) {
    const std::string name = SelectedRowName();
    const int row = name.empty() ? -1 : m_users.RowOfName(name);
    if (row < 0) return;
    const ChannelMember& m = m_users.Row(size_t(row));
    m_selected = {.name = m.name,
                  .network = CChannelUserList::NetworkText(m, m_network),
                  .connectionClass = m.connectionClass,
                  .shownIp = m.shownIp};
    if (const uint32_t id = mainwnd::RunPopupMenu(m_userMenu, screenPoint, this)) OnCommand(id);
}

void CChannelWnd::OnListDoubleClick() {
    const std::string name = SelectedRowName();
    const int row = name.empty() ? -1 : m_users.RowOfName(name);
    if (row < 0) return;
    const ChannelMember& m = m_users.Row(size_t(row));
    if (CPanelManager* panels = Panels())
        panels->ShowSendMessageWnd(m.name, CChannelUserList::NetworkText(m, m_network));
}

// ---- Closing -------------------------------------------------------------------------------

void CChannelWnd::RequestExit(bool fromButton) {
    if (!IsLocal()) return Destroy();
    // Leaving the own channel ends it for everyone: asked through the Exit menu.
    const QSize size = ui::BuildMenu(m_exitMenu)->sizeHint();
    QPoint at;
    if (fromButton) {
        const QPoint corner = m_exitButton->mapToGlobal(QPoint(m_exitButton->width(), 0));
        at = QPoint(corner.x() - size.width(), corner.y() - size.height());
    } else {
        const QPoint corner = mapToGlobal(QPoint(width(), 2));
        at = QPoint(corner.x() - size.width(), corner.y());
    }
    if (const uint32_t id = mainwnd::RunPopupMenu(m_exitMenu, at, this)) OnCommand(id);
}

void CChannelWnd::Destroy() {
    if (m_destroying) return;
    m_destroying = true;
    Finish();
    close();
}

void CChannelWnd::Finish() {
    if (m_finished) return;
    m_finished = true;
    Write(kDivPosSetting, m_divider);
    SaveStoredColumns(*m_list->header(), kColumnWidthKey, kColumnOrderKey, kUserColumns);
    Write(kSortModeSetting, m_users.SortMode());
    if (!m_closingAfterPart && !m_parted)
        if (CNetworkManager* n = Networks()) n->PartChannel(m_network, m_channel);
}

void CChannelWnd::closeEvent(QCloseEvent* event) {
    if (!m_destroying) {
        event->ignore();
        RequestExit(false);
        return;
    }
    CDockWnd::closeEvent(event);
}

void CChannelWnd::SaveLayout() {
    if (m_list->ColumnsChanged()) {
        SaveStoredColumns(*m_list->header(), kColumnWidthKey, kColumnOrderKey, kUserColumns);
        Write(kSortModeSetting, m_users.SortMode());
        m_list->SetColumnsChanged(false);
    }
    CDockWnd::SaveLayout();
}

// ---- Layout and painting -------------------------------------------------------------------

int CChannelWnd::HeaderHeight() const {
    const int hl = QFontMetrics(ui::ProgramLargeFont()).height();
    const int hn = QFontMetrics(ui::ProgramNormalFont()).height();
    return hl * 10 / 8 + hn * 10 / 8 + 2;
}

int CChannelWnd::BottomRowTop() const {
    const int r = QFontMetrics(ui::ProgramLargeFont()).height() * 11 / 8;
    return height() - r - 18;
}

void CChannelWnd::Layout() {
    const int w = width();
    const int wn = ui::DialogBaseUnits().x;
    const int r = QFontMetrics(ui::ProgramLargeFont()).height() * 11 / 8;
    const int yi = BottomRowTop();
    const int y0 = HeaderHeight();
    const int d = std::min(std::max(m_divider, kMinDivider), w - 102);
    const int button = wn * 50 / 4;
    m_input->setGeometry(1, yi, std::max(0, (w - 1) - wn * 100 / 4 - 1), r);
    m_commandsButton->setGeometry((w - 1) - wn * 100 / 4, yi, button, r);
    m_exitButton->setGeometry((w - 1) - wn * 50 / 4, yi, button, r);
    const int listHeight = std::max(0, yi - 1 - y0);
    m_list->setGeometry((w - 1) - d, y0, std::max(0, d), listHeight);
    m_view->setGeometry(1, y0, std::max(0, (w - 1) - d - 1 - kSplitterWidth), listHeight);
}

bool CChannelWnd::OnSplitter(QPoint p) const {
    const int listLeft = m_list->geometry().left();
    const int bottom = height() - (QFontMetrics(ui::ProgramLargeFont()).height() * 11 / 8 + 19);
    return p.x() >= listLeft - kSplitterWidth && p.x() < listLeft && p.y() >= HeaderHeight() &&
           p.y() < bottom;
}

void CChannelWnd::paintEvent(QPaintEvent*) {
    using ui::SysColor;
    using ui::SystemColor;
    QPainter p(this);
    p.fillRect(rect(), SystemColor(SysColor::BtnFace));
    p.setPen(SystemColor(SysColor::BtnText));
    const int hl = QFontMetrics(ui::ProgramLargeFont()).height();
    const int hn = QFontMetrics(ui::ProgramNormalFont()).height();
    p.setFont(ui::ProgramLargeFont());
    p.drawText(QRect(4, 2, std::max(0, width() - 8), hl * 10 / 8 - 1 - 2),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ui::ToQString(Title()));
    p.setFont(ui::ProgramDynFont());
    p.drawText(QRect(4, hl * 10 / 8 + 2, std::max(0, width() - 8), hn * 10 / 8),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ui::ToQString(m_topic));
    PaintStatusStrip(p, StatusText());
}

void CChannelWnd::resizeEvent(QResizeEvent* event) {
    CDockWnd::resizeEvent(event);
    Layout();
}

void CChannelWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnSplitter(event->position().toPoint())) {
        m_dragging = true;
        grabMouse();
        return;
    }
    CDockWnd::mousePressEvent(event);
}

void CChannelWnd::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging || OnSplitter(event->position().toPoint())) {
        setCursor(Qt::SizeHorCursor);
    } else {
        unsetCursor();
    }
    CDockWnd::mouseMoveEvent(event);
}

void CChannelWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging) return CDockWnd::mouseReleaseEvent(event);
    m_dragging = false;
    releaseMouse();
    const int x = event->position().toPoint().x();
    m_divider = std::min(std::max(width() - x - 3, kMinDivider), width() - 100);
    Layout();
    Write(kDivPosSetting, m_divider);
}

void CChannelWnd::showEvent(QShowEvent* event) {
    CDockWnd::showEvent(event);
    if (!isMinimized()) m_input->setFocus();
}

bool CChannelWnd::event(QEvent* event) {
    const bool handled = CDockWnd::event(event);
    // Floating, the window itself is activated; docked, the main window passes its activation
    // on to the panel in view.
    if (event->type() == QEvent::WindowActivate && isVisible() && !window()->isMinimized())
        m_input->setFocus();
    return handled;
}
