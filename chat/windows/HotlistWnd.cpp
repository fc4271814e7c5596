#include "chat/windows/HotlistWnd.h"

#include <QCursor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "chat/UserLists.h"
#include "chat/windows/AddUserDlg.h"
#include "chat/windows/TextPromptDlg.h"
#include "core/Codepage.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/ModalRunner.h"
#include "mainwnd/windows/PanelManager.h"
#include "mainwnd/windows/WindowMakers.h"
#include "net/Network.h"
#include "platform/Clock.h"
#include "search/windows/FileListParts.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtMenu.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

void CHotlistWnd::Register() {
    WindowMakers().hotlistWnd = []() -> CDockWnd* { return new CHotlistWnd(); };
}

std::string CHotlistWnd::ExpandTemplate(std::string_view pattern, std::string_view user,
                                        std::string_view network) {
    // A peer-network text ends in the user's address, which says nothing to the reader.
    const std::string_view shownNetwork = IsPeerNetUser(network) ? network.substr(0, 5) : network;
    std::string text(pattern);
    const auto replaceAll = [&text](std::string_view key, std::string_view value) {
        for (size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    };
    replaceAll("%user%", user);
    replaceAll("%network%", shownNetwork);
    return text;
}

CHotlistWnd::CHotlistWnd()
    : CDockWnd("HotlistWnd"),
      m_list(new CColumnListCtrl(this)),
      m_options(new QPushButton(ui::LangQText(kTextOptions), this)) {
    m_templates.fill(kDefaultTemplate);
    m_rows = new COwnerDataModel(
        this, {0}, 1, [this](size_t row, int) { return RowText(static_cast<int>(row)); });

    m_options->setObjectName(QStringLiteral("options"));
    m_options->setProperty("controlId", kIdOptions);
    m_options->setFont(ui::ProgramNormalFont());
    connect(m_options, &QPushButton::clicked, this, [this] { OnCommand(kIdOptions); });

    m_list->setObjectName(QStringLiteral("hotlist"));
    m_list->setProperty("controlId", kIdList);
    m_list->setModel(m_rows);
    m_list->setFont(ui::ProgramDynFont());
    m_list->setHeaderHidden(true);
    m_list->header()->setStretchLastSection(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->SetRowPainter(this);
    connect(m_list, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { OnDoubleClickRow(index.row()); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        const QModelIndex index = m_list->indexAt(at);
        OnContextMenuRow(index.isValid() ? index.row() : -1);
    });
}

CHotlistWnd::~CHotlistWnd() {
    // The list reads its rows through this window until it goes.
    delete m_list;
    m_list = nullptr;
}

CUserLists* CHotlistWnd::Lists() {
    return dynamic_cast<CUserLists*>(services().userLists);
}

CPanelManager* CHotlistWnd::Panels() {
    return dynamic_cast<CPanelManager*>(services().masterWnd);
}

uint32_t CHotlistWnd::ColourOf(const char* key) {
    return services().colors ? services().colors->GetColor(key, 0) : 0;
}

std::string CHotlistWnd::QuotesAsApostrophes(std::string text) {
    std::replace(text.begin(), text.end(), '"', '\'');
    return text;
}

QIcon CHotlistWnd::UnreadIcon() {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x80, 0x58, 0x10));
    p.setBrush(QColor(0xF2, 0xB1, 0x1E));
    p.drawRect(QRectF(0.5, 3.5, 15, 10));
    p.drawLine(QPointF(0.5, 3.5), QPointF(8, 9.5));
    p.drawLine(QPointF(15.5, 3.5), QPointF(8, 9.5));
    return QIcon(pixmap);
}

bool CHotlistWnd::CreateWnd() {
    ReadTemplates();
    m_unreadIcon = UnreadIcon();
    if (!CreatePanel("Hotlist", mainwnd::SmallIconAt(mainwnd::kIconHotlist))) return false;
    // Docked, the main window sizes the column.
    if (isWindow() && width() < kMinWidth) resize(kMinWidth, height());
    const CUserLists* lists = Lists();
    m_rows->SetCount(lists ? static_cast<int>(lists->GetRowCount()) : 0);
    m_created = true;
    ReloadColors();
    LayoutControls();
    return true;
}

void CHotlistWnd::ReadTemplates() {
    for (size_t slot = 0; slot < kTemplates; ++slot) {
        const char* stored = ReadSetting(kTemplateKeys[slot]);
        m_templates[slot] = CutText(stored ? stored : kDefaultTemplate, kMaxTemplate);
    }
}

// ---- rows

std::string CHotlistWnd::RowText(int row) const {
    const CUserLists* lists = Lists();
    if (!lists || row < 0) return {};
    const size_t r = static_cast<size_t>(row);
    const int group = lists->GetRowGroup(r);
    const std::optional<std::string_view> text = lists->GetRowText(r);
    std::string shown;
    if (group == 0 || (text && !text->empty())) {
        shown = std::string(text.value_or(std::string_view()));
    } else {
        shown = ExpandTemplate(m_templates[static_cast<size_t>(group - 1)], lists->GetRowUser(r),
                               lists->GetRowNetwork(r));
    }
    // Names come from other users.
    std::string line = ShownText(CutText(shown, kMaxRowText));
    // A peer-network contact is never saved: its row says so, however it came to the list.
    if (group != 0 && IsPeerNetUser(lists->GetRowNetwork(r))) line += kPeerNetRowNote;
    return line;
}

void CHotlistWnd::DrawRow(CColumnListCtrl& list, QPainter& painter, int row, const QRect& rowRect,
                          bool selected) {
    const CUserLists* lists = Lists();
    const int group = lists ? lists->GetRowGroup(static_cast<size_t>(row)) : 0;
    QRect rect(0, rowRect.top(), list.viewport()->width(), rowRect.height());
    const QColor background =
        ui::ToQColor(selected && group != 0 ? m_colours.highlight : m_colours.background);
    painter.fillRect(rect, background);
    painter.setFont(list.font());
    const QFontMetrics metrics(list.font());
    const QString text = ui::ToQString(RowText(row));

    if (group != 0) {
        painter.setPen(ui::ToQColor(m_colours.text[static_cast<size_t>(group - 1)]));
        rect.setLeft(rect.left() + kEntryIndent);
        if (m_blinkPhase == 0 && lists->RowHasUnread(static_cast<size_t>(row))) {
            m_unreadDrawn = true;
            m_unreadIcon.paint(&painter, QRect(rect.left(), rect.top() + rect.height() / 2 - 8,
                                               kIconSize, kIconSize));
        }
        rect.setLeft(rect.left() + kIconSpace);
        rect.setRight(rect.right() - kEntryIndent);
        const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0, rect.width()));
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        return;
    }
    // A header: its text centred on a line through the row, on the row's background.
    const QColor divider = ui::ToQColor(m_colours.divider);
    painter.setPen(divider);
    const int middle = rect.top() + rect.height() / 2;
    painter.drawLine(rect.left(), middle, rect.right(), middle);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    const QRect textRect =
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                            QSize(metrics.horizontalAdvance(shown), rect.height()), rect);
    painter.fillRect(textRect, background);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

// ---- layout pass, colours, painting

void CHotlistWnd::SaveLayout() {
    if (m_created) {
        if (CUserLists* lists = Lists()) {
            const int change = lists->TakeHotlistChange();
            const int count = static_cast<int>(lists->GetRowCount());
            if (change == 1) {
                if (count != m_rows->Count())
                    ShowRowCount(*m_list, *m_rows, count, SelectedRowsBelow(*m_list, count));
                m_list->viewport()->update();
            } else if (change == 2) {
                // Rows came or went: what was selected is another row now.
                m_rows->SetCount(count);
                m_list->selectionModel()->clear();
                m_list->viewport()->update();
            }
        }
        // Once an icon was drawn the list keeps blinking: messages may come and go.
        const uint64_t now = platform::NowMs();
        if ((m_blinkPhase == 1 || m_unreadDrawn) && now - m_lastBlink > kBlinkMs) {
            m_lastBlink = now;
            m_blinkPhase ^= 1;
            m_list->viewport()->update();
        }
    }
    CDockWnd::SaveLayout();
}

void CHotlistWnd::ReloadColors() {
    m_colours.background = ColourOf("HotlistWnd_Background");
    m_colours.highlight = ColourOf("HotlistWnd_Highlight");
    m_colours.divider = ColourOf("HotlistWnd_Divider");
    m_colours.text = {ColourOf("HotlistWnd_Temporary"), ColourOf("HotlistWnd_Online"),
                      ColourOf("HotlistWnd_Offline")};
    SetListBackground(m_list, m_colours.background);
    m_list->viewport()->update();
}

void CHotlistWnd::LayoutControls() {
    const int h = ui::DialogBaseUnits().y;
    const int buttonHeight = 13 * h / 8;
    const int w = width();
    m_options->setGeometry(0, 2, w, buttonHeight);
    m_list->setGeometry(0, buttonHeight + 4, w, std::max(0, height() - buttonHeight - 22));
}

void CHotlistWnd::paintEvent(QPaintEvent* event) {
    CDockWnd::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), height() - kStripHeight),
                     ui::SystemColor(ui::SysColor::BtnFace));
    PaintStatusStrip(painter, std::string());
}

void CHotlistWnd::resizeEvent(QResizeEvent* event) {
    CDockWnd::resizeEvent(event);
    if (!isMinimized()) LayoutControls();
}

// ---- clicks and menus

void CHotlistWnd::OnDoubleClickRow(int row) {
    const CUserLists* lists = Lists();
    CPanelManager* panels = Panels();
    if (!lists || !panels || row < 0 || lists->GetRowGroup(static_cast<size_t>(row)) == 0) return;
    const size_t r = static_cast<size_t>(row);
    const std::string user(lists->GetRowUser(r));
    const std::string network(lists->GetRowNetwork(r));
    if (lists->RowHasUnread(r)) {
        panels->ShowIncomingMessageWnd(user, network);
    } else if (ReadSetting(kBrowseOnDoubleClick)) {
        panels->ShowBrowseWnd(user, network, lists->GetRowBrowseValue(r));
    } else {
        panels->ShowSendMessageWnd(user, network);
    }
}

CMenuModel CHotlistWnd::BuildRowMenu(int row) const {
    CMenuModel menu;
    menu.AppendSeparator();
    menu.Append(kCmdBrowse, LangText(kTextBrowse));
    menu.Append(kCmdWhois, LangText(kTextWhois));
    menu.AppendSeparator();
    menu.Append(kCmdIgnore, LangText(kTextIgnore));
    menu.AppendSeparator();
    menu.Append(kCmdRename, LangText(kTextRename));
    menu.AppendSeparator();
    menu.Append(kCmdRemove, LangText(kTextRemove));

    const CUserLists* lists = Lists();
    const size_t r = row < 0 ? SIZE_MAX : static_cast<size_t>(row);
    menu.Insert(0, kCmdChat, LangText(kTextChat));
    menu.Insert(0, kCmdSendMessage, LangText(kTextSendMessage));
    if (lists && lists->GetRowGroup(r) == static_cast<int>(HotlistGroup::Temporary)) {
        menu.Insert(2, kCmdPermAdd, LangText(kTextPermAdd));
        menu.InsertSeparator(2);
    }
    if (lists && lists->RowHasUnread(r)) {
        menu.InsertSeparator(0);
        menu.Insert(0, kCmdReceive, LangText(kTextReceive));
    }
    menu.SetDefault(ReadSetting(kBrowseOnDoubleClick) ? static_cast<uint32_t>(kCmdBrowse)
                                                      : menu.IdAt(0));
    return menu;
}

void CHotlistWnd::OnContextMenuRow(int row) {
    const CUserLists* lists = Lists();
    if (!lists || row < 0 || lists->GetRowGroup(static_cast<size_t>(row)) == 0) return;
    const size_t r = static_cast<size_t>(row);
    m_target = {std::string(lists->GetRowNetwork(r)), std::string(lists->GetRowUser(r)),
                lists->GetRowBrowseValue(r)};
    const CMenuModel menu = BuildRowMenu(row);
    if (const uint32_t id = mainwnd::RunPopupMenu(menu, QCursor::pos(), this)) OnCommand(id);
}

CMenuModel CHotlistWnd::BuildAutoResponderMenu() const {
    CMenuModel menu;
    menu.Append(kCmdAutoResponders, LangText(kTextAddRemove));
    menu.AppendSeparator();
    menu.Append(kCmdNoAutoResponder, LangText(kTextNone),
                CMenuModel::kRadio | CMenuModel::kChecked);
    const size_t none = menu.Count() - 1;
    const int current = ReadSetting(kCurrentAutoResponder);
    for (int slot = 0; slot < kAutoResponderSlots; ++slot) {
        const char* title = ReadSetting(kAutoResponderTitle(slot));
        const char* contents = ReadSetting(kAutoResponderContents(slot));
        if (!title || !*title || !contents || !*contents) break;
        menu.Append(kCmdAutoResponder + static_cast<uint32_t>(slot), title);
        if (slot == current) menu.CheckRadio(none, menu.Count() - 1, menu.Count() - 1);
    }
    return menu;
}

CMenuModel CHotlistWnd::BuildOptionsMenu() const {
    CMenuModel menu;
    menu.Append(kCmdAddUser, LangText(kTextAddUser));
    menu.AppendSeparator();
    menu.AppendPopup(LangText(kTextAutoResponder),
                     std::make_unique<CMenuModel>(BuildAutoResponderMenu()));
    menu.AppendSeparator();
    menu.Append(kCmdPrivacy, LangText(kTextPrivacy));
    menu.AppendSeparator();
    menu.Append(kCmdConfirmRemove, LangText(kTextConfirmRemove),
                ReadSetting(kConfirmRemove) ? uint32_t{CMenuModel::kChecked} : 0);
    menu.Append(kCmdBrowseOnDoubleClick, LangText(kTextBrowseOnDoubleClick),
                ReadSetting(kBrowseOnDoubleClick) ? uint32_t{CMenuModel::kChecked} : 0);
    menu.AppendSeparator();
    menu.Append(kCmdTemporaryTemplate, LangText(kTextTemporaryTemplateItem));
    menu.Append(kCmdOfflineTemplate, LangText(kTextOfflineTemplateItem));
    menu.Append(kCmdOnlineTemplate, LangText(kTextOnlineTemplateItem));
    return menu;
}

void CHotlistWnd::ShowOptionsMenu() {
    const CMenuModel menu = BuildOptionsMenu();
    // The menu's top-right corner at the button's bottom-right corner.
    const int menuWidth = ui::BuildMenu(menu)->sizeHint().width();
    const QPoint at =
        m_options->mapToGlobal(QPoint(m_options->width() - menuWidth, m_options->height()));
    if (const uint32_t id = mainwnd::RunPopupMenu(menu, at, this)) OnCommand(id);
}

// ---- commands

void CHotlistWnd::OnCommand(uint32_t id) {
    CUserLists* lists = Lists();
    CPanelManager* panels = Panels();
    CSettingsStore* settings = services().settings;
    const Target t = m_target;
    switch (id) {
        case kIdOptions:
            ShowOptionsMenu();
            return;
        case kCmdBrowse:
            if (panels) panels->ShowBrowseWnd(t.user, t.network, t.browseValue);
            return;
        case kCmdWhois:
            if (panels) panels->ShowWhoisWnd(t.user, t.network, t.browseValue);
            return;
        case kCmdIgnore:
            if (lists) lists->AddToIgnore(t.network, t.user);
            return;
        case kCmdRename:
            Rename();
            return;
        case kCmdRemove:
            Remove();
            return;
        case kCmdChat:
            if (panels) panels->ShowPrivateChatWnd(t.user, t.network);
            return;
        case kCmdSendMessage:
            if (panels) panels->ShowSendMessageWnd(t.user, t.network);
            return;
        case kCmdPermAdd:
            PermAdd();
            return;
        case kCmdReceive:
            if (panels) panels->ShowIncomingMessageWnd(t.user, t.network);
            return;
        case kCmdAddUser:
            AddUser();
            return;
        case kCmdPrivacy:
            if (panels) panels->ShowSettings(std::string("Privacy"));
            return;
        case kCmdConfirmRemove:
            if (settings) settings->Set(kConfirmRemove, !ReadSetting(kConfirmRemove));
            return;
        case kCmdBrowseOnDoubleClick:
            if (settings) settings->Set(kBrowseOnDoubleClick, !ReadSetting(kBrowseOnDoubleClick));
            return;
        case kCmdTemporaryTemplate:
            ChangeTemplate(kTemporarySlot, kTextTemporaryTemplateTitle);
            return;
        case kCmdOfflineTemplate:
            ChangeTemplate(kOfflineSlot, kTextOfflineTemplateTitle);
            return;
        case kCmdOnlineTemplate:
            ChangeTemplate(kOnlineSlot, kTextOnlineTemplateTitle);
            return;
        case kCmdAutoResponders:
            if (panels) panels->ShowAutoResponderWnd();
            return;
        case kCmdNoAutoResponder:
            if (settings) settings->Set(kCurrentAutoResponder, -1);
            return;
        default:
            break;
    }
    if (id >= kCmdAutoResponder && id < kCmdAutoResponder + kAutoResponderSlots && settings)
        settings->Set(kCurrentAutoResponder, static_cast<int>(id - kCmdAutoResponder));
}

void CHotlistWnd::AddUser() {
    CAddUserDlg dialog(this, CAddUserDlg::Mode::Hotlist);
    if (mainwnd::RunModal(dialog) != QDialog::Accepted || g_appClosing) return;
    // Neither text is checked by the dialog: an entry without a name or a network names nobody.
    if (dialog.UserName().empty() || dialog.Network().empty()) return;
    if (CUserLists* lists = Lists()) lists->AddToHotlist(dialog.Network(), dialog.UserName());
}

void CHotlistWnd::Rename() {
    const Target t = m_target;
    CTextPromptDlg dialog(this);
    dialog.title = LangText(kTextRenameTitle);
    dialog.prompt = std::string(LangText(kTextRenamePrompt)) + " \"" + ShownText(t.user) +
                    "\" on \"" + ShownText(t.network) + "\"";
    dialog.maxLength = kMaxPromptText;
    const std::optional<std::string> name = dialog.Ask();
    if (!name) return;
    if (CUserLists* lists = Lists()) lists->SetNote(t.network, t.user, QuotesAsApostrophes(*name));
}

void CHotlistWnd::Remove() {
    const Target t = m_target;
    if (ReadSetting(kConfirmRemove)) {
        const std::string text = std::string(LangText(kTextRemoveQuestion)) + "\n" +
                                 ShownText(t.user) + " " + ShownText(t.network);
        if (ui::Prompts().Message(this, "Tulgo", text, ui::PromptIcon::Question,
                                  ui::PromptButtons::YesNoDefaultNo) != ui::PromptAnswer::Yes)
            return;
    }
    if (CUserLists* lists = Lists()) lists->RemoveFromHotlist(t.network, t.user);
}

void CHotlistWnd::PermAdd() {
    const Target t = m_target;
    if (IsPeerNetUser(t.network)) {
        ui::Prompts().Message(this, "Tulgo", LangText(kTextNotPersistent),
                              ui::PromptIcon::Information, ui::PromptButtons::Ok);
        return;
    }
    if (CUserLists* lists = Lists()) lists->AddToHotlist(t.network, t.user);
}

void CHotlistWnd::ChangeTemplate(size_t slot, int titleSlot) {
    CTextPromptDlg dialog(this);
    dialog.title = LangText(titleSlot);
    dialog.prompt =
        std::string(LangText(kTextTemplateUser)) + "\n" + LangText(kTextTemplateNetwork);
    dialog.value = m_templates[slot];
    dialog.maxLength = kMaxPromptText;
    const std::optional<std::string> typed = dialog.Ask();
    if (!typed) return;
    std::string pattern = QuotesAsApostrophes(*typed);
    if (pattern.empty()) pattern = kDefaultTemplate;
    m_templates[slot] = pattern;
    m_list->viewport()->update();
    if (CSettingsStore* settings = services().settings) settings->Set(kTemplateKeys[slot], pattern);
    ReadTemplates();
}
