/*
 * Shows the ignore list of the user lists by row index and passes adds and removals back to it, so
 * a change made here reaches the screen by the same path as one made elsewhere. Buttons and the
 * row menu meet in OnCommand, which alters the list but not the row count. OnTick later takes the
 * pending change, resizes the row model and resets the selection-dependent buttons. Between those
 * two moments the model and the list may differ in length, so code that turns a row into an entry
 * must check the index against the list itself.
 */
#include "chat/windows/IgnoreWnd.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

#include "chat/UserLists.h"
#include "chat/windows/ChatPrompts.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/Util.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/ModalRunner.h"
#include "mainwnd/windows/PanelManager.h"
#include "mainwnd/windows/WindowMakers.h"
#include "search/windows/FileListParts.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/RowSelection.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kIgnoreTitleText = 1200;
constexpr int kIgnoreMenuWhoisText = 1201;
constexpr int kIgnoreMenuRemoveText = 1202;
constexpr int kIgnoreCountText = 1206;

// The ids must run without gaps from kIdAdd, because id minus kIdAdd is the index into m_buttons:
// 1503 gives slot 2, the last of three.
struct IgnoreButton {
    int id;
    int slot;
    const char* name;
};
constexpr IgnoreButton kIgnoreButtons[] = {
    {CIgnoreWnd::kIdAdd, 1203, "add"},
    {CIgnoreWnd::kIdWhois, 1204, "whois"},
    {CIgnoreWnd::kIdRemove, 1205, "remove"},
};

uint32_t IgnoreColour(const char* key) {
    return services().colors ? services().colors->GetColor(key, 0) : 0;
}

}  // namespace

void CIgnoreWnd::Register() {
    WindowMakers().ignoreWnd = []() -> CFloatWnd* { return new CIgnoreWnd(); };
}

// Null when the service is unset or is of another type, so callers test the result before use.
CUserLists* CIgnoreWnd::Lists() {
    return dynamic_cast<CUserLists*>(services().userLists);
}

CIgnoreWnd::CIgnoreWnd() : CFloatWnd("IgnoreWnd"), m_list(new CColumnListCtrl(this)) {
    setFont(ui::ProgramNormalFont());
    m_rows = new COwnerDataModel(
        this, {0}, 1, [this](size_t row, int) { return RowText(static_cast<int>(row)); });
    m_list->setObjectName(QStringLiteral("ignored"));
    m_list->setProperty("controlId", kIdList);
    m_list->setModel(m_rows);
    m_list->setFont(ui::ProgramDynFont());
    m_list->header()->hide();
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->SetRowPainter(this);
    // Connected after setModel, since Qt gives a view a new selection model with each model; an
    // earlier connection would listen to the old one.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnSelectionChanged(); });
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { ShowRowMenu(at); });

    for (const IgnoreButton& entry : kIgnoreButtons) {
        auto* button = new QPushButton(ui::LangQText(entry.slot), this);
        button->setObjectName(QString::fromLatin1(entry.name));
        button->setProperty("controlId", entry.id);
        button->setFont(ui::ProgramNormalFont());
        const auto id = static_cast<uint32_t>(entry.id);
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        m_buttons[static_cast<size_t>(entry.id - kIdAdd)] = button;
    }
    // Nothing is selected yet, and no selection signal has come to set these two.
    Button(kIdWhois)->setEnabled(false);
    Button(kIdRemove)->setEnabled(false);
}

CIgnoreWnd::~CIgnoreWnd() {
    // The list reads its rows through this window until it goes.
    delete m_list;
    m_list = nullptr;
}

// Null for an id outside the three buttons; calls in this class pass the constants and use the
// result unchecked.
QPushButton* CIgnoreWnd::Button(int id) const {
    if (id < kIdAdd || id > kIdRemove) return nullptr;
    return m_buttons[static_cast<size_t>(id - kIdAdd)];
}

bool CIgnoreWnd::CreateWnd() {
    m_rows->SetCount(RowCount());
    ReloadColors();
    LayoutControls();
    return CreateFloat(std::nullopt, LangText(kIgnoreTitleText),
                       mainwnd::SmallIconAt(mainwnd::kIconIgnored));
}

void CIgnoreWnd::ReloadColors() {
    m_background = IgnoreColour("IgnoreWnd_Background");
    m_highlight = IgnoreColour("IgnoreWnd_Highlight");
    m_text = IgnoreColour("IgnoreWnd_Text");
    SetListBackground(m_list, m_background);
}

int CIgnoreWnd::RowCount() const {
    const CUserLists* lists = Lists();
    return lists ? static_cast<int>(lists->IgnoreList().size()) : 0;
}

// A row past the end yields a single blank instead of reading outside the list, which can have
// shrunk since the row count was last set.
std::string CIgnoreWnd::RowText(int row) const {
    const CUserLists* lists = Lists();
    if (!lists || row < 0 || static_cast<size_t>(row) >= lists->IgnoreList().size()) return " ";
    const IgnoreEntry& e = lists->IgnoreList()[static_cast<size_t>(row)];
    return e.user + " " + e.network;
}

std::string CIgnoreWnd::CountText() const {
    return std::to_string(m_rows->Count()) + " " + LangText(kIgnoreCountText);
}

// Bounded by the model's row count, not by the list's length, so a returned index can still lie
// beyond the list until the next tick.
std::vector<size_t> CIgnoreWnd::SelectedRows() const {
    return SelectedRowsBelow(*m_list, static_cast<size_t>(m_rows->Count()));
}

void CIgnoreWnd::SelectRows(const std::vector<size_t>& rows) {
    m_list->selectionModel()->select(ui::RowRunsSelection(*m_rows, rows),
                                     QItemSelectionModel::ClearAndSelect);
}

// Change 1 adjusts the row count and hands over the current selection to be kept; change 2 sets
// the count and drops the selection. Other values leave the rows alone, and the base tick runs in
// every case.
void CIgnoreWnd::OnTick() {
    CUserLists* lists = Lists();
    const int change = lists ? lists->TakeIgnoreChange() : 0;
    if (change == 1) {
        // SelectedRows is evaluated before the call, so it still describes the rows under the old
        // count.
        ShowRowCount(*m_list, *m_rows, RowCount(), SelectedRows());
        const bool any = !SelectedRows().empty();
        Button(kIdWhois)->setEnabled(any);
        Button(kIdRemove)->setEnabled(any);
    } else if (change == 2) {
        m_rows->SetCount(RowCount());
        m_list->selectionModel()->clear();
        m_list->viewport()->update();
        Button(kIdWhois)->setEnabled(false);
        Button(kIdRemove)->setEnabled(false);
    }
    // The count line is painted by this window, not by the list, so the window needs its own
    // repaint.
    if (change == 1 || change == 2) update();
    CFloatWnd::OnTick();
}

// Removal takes any number of rows, whois exactly one.
void CIgnoreWnd::OnSelectionChanged() {
    const size_t selected = SelectedRows().size();
    Button(kIdRemove)->setEnabled(selected > 0);
    Button(kIdWhois)->setEnabled(selected == 1);
}

CMenuModel CIgnoreWnd::BuildRowMenu() const {
    CMenuModel menu;
    menu.Append(kCmdWhoisRow, LangText(kIgnoreMenuWhoisText));
    menu.AppendSeparator();
    menu.Append(kCmdRemoveRow, LangText(kIgnoreMenuRemoveText));
    return menu;
}

// The point comes in viewport coordinates, hence the mapping through the viewport. A result of 0
// means there is no command to run.
void CIgnoreWnd::ShowRowMenu(QPoint at) {
    if (SelectedRows().empty()) return;
    if (const uint32_t id =
            mainwnd::RunPopupMenu(BuildRowMenu(), m_list->viewport()->mapToGlobal(at), this))
        OnCommand(id);
}

void CIgnoreWnd::OnCommand(uint32_t id) {
    switch (id) {
        case kIdAdd:
            Add();
            return;
        case kIdWhois:
        case kCmdWhoisRow: {
            const std::vector<size_t> rows = SelectedRows();
            const CUserLists* lists = Lists();
            auto* panels = dynamic_cast<CPanelManager*>(services().masterWnd);
            if (rows.empty() || !lists || !panels || rows.front() >= lists->IgnoreList().size())
                return;
            // A copy, so the names passed on do not depend on the list staying unchanged during
            // the call.
            const IgnoreEntry e = lists->IgnoreList()[rows.front()];
            panels->ShowWhoisWnd(e.user, e.network, 0);
            return;
        }
        case kIdRemove:
        case kCmdRemoveRow:
            Remove();
            return;
        default:
            return;
    }
}

void CIgnoreWnd::Add() {
    const std::optional<AddedUser> added = AskAddUser(this, AddUserMode::IgnoreList);
    // Closing is tested after the prompt, as it may have begun while the prompt was open; the
    // lists are fetched afresh for the same reason.
    if (added && !g_appClosing) {
        if (CUserLists* lists = Lists()) lists->AddToIgnore(added->network, added->user);
    }
    update();
}

void CIgnoreWnd::Remove() {
    CUserLists* lists = Lists();
    if (!lists) return;
    // Every pair first: each removal changes the rows.
    std::vector<IgnoreEntry> chosen;
    // With A, B, C listed and rows 0 and 2 chosen, removing A first would move C to row 1 and
    // leave index 2 past the end. Removal therefore goes by network and user.
    for (size_t row : SelectedRows())
        if (row < lists->IgnoreList().size()) chosen.push_back(lists->IgnoreList()[row]);
    for (const IgnoreEntry& e : chosen) lists->RemoveFromIgnore(e.network, e.user);
    update();
}

void CIgnoreWnd::DrawRow(CColumnListCtrl& list, QPainter& painter, int row, const QRect& rowRect,
                         bool selected) {
    // Spans the whole viewport from its left edge, so the highlight does not depend on the
    // column's width.
    const QRect full(0, rowRect.top(), list.viewport()->width(), rowRect.height());
    painter.fillRect(full, ui::ToQColor(selected ? m_highlight : m_background));
    painter.setPen(ui::ToQColor(m_text));
    painter.setFont(list.font());
    painter.drawText(full.adjusted(4, 0, -2, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ui::ToQString(ShownText(RowText(row))));
}

void CIgnoreWnd::LayoutControls() {
    if (isMinimized()) return;
    const int w = width();
    const int h = height();
    // Thirteen vertical dialog units: a base height of 16 gives 13 * 16 / 8 = 26 pixels.
    const int buttonHeight = 13 * ui::DialogBaseUnits().y / 8;
    Button(kIdAdd)->setGeometry(0, 2, w / 3, buttonHeight);
    Button(kIdWhois)->setGeometry(w / 3, 2, w / 3, buttonHeight);
    // The last button takes what the division leaves over: at width 200 the first two are 66 wide
    // and this one 68.
    Button(kIdRemove)->setGeometry(2 * (w / 3), 2, w - 2 * (w / 3), buttonHeight);
    // Leaves 18 pixels below the list for the count line. With height 300 and buttons of 26, the
    // list starts at 30, is 252 high and ends at 282, and the text begins at 283. A very low
    // window gives height 0, not a negative one.
    m_list->setGeometry(0, buttonHeight + 4, w, std::max(0, h - buttonHeight - 22));
    // Must follow setGeometry, as the column takes its width from the resized viewport.
    m_list->header()->resizeSection(0, m_list->viewport()->width());
}

void CIgnoreWnd::resizeEvent(QResizeEvent* event) {
    CFloatWnd::resizeEvent(event);
    LayoutControls();
}

void CIgnoreWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    painter.setFont(ui::ProgramNormalFont());
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    // The text stops 20 pixels short of the right edge to keep clear of the size grip.
    painter.drawText(QRect(4, h - 17, std::max(0, w - 20 - 4), 17),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ui::ToQString(CountText()));
    ui::DrawSizeGrip(painter, w, h);
}
