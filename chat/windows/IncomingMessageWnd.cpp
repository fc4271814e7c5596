#include "chat/windows/IncomingMessageWnd.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <utility>

#include "chat/UserLists.h"
#include "chat/windows/PrivateChatWnd.h"
#include "core/Codepage.h"
#include "core/LanguageTable.h"
#include "core/Util.h"
#include "mainwnd/WindowLists.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/PanelManager.h"
#include "mainwnd/windows/WindowMakers.h"
#include "platform/Clock.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kTextMessageFrom = 1506;
constexpr int kTextClose = 1505;
constexpr int kTextReadNext = 1507;
// What the title shows of a name.
constexpr size_t kMaxNameBytes = 255;

// Client area and controls in dialog units.
constexpr int kClientWidth = 262;
constexpr int kClientHeight = 79;
constexpr int kButtonTop = 66;
constexpr int kButtonWidth = 42;
constexpr int kButtonStep = 44;

struct MessageButton {
    int id;
    int slot;
    const char* name;
};
constexpr MessageButton kMessageButtons[] = {
    {CIncomingMessageWnd::kIdWhois, 1500, "whois"},
    {CIncomingMessageWnd::kIdBrowse, 1509, "browse"},
    {CIncomingMessageWnd::kIdIgnore, 1502, "ignore"},
    {CIncomingMessageWnd::kIdChat, 1503, "chat"},
    {CIncomingMessageWnd::kIdReply, 1504, "reply"},
    {CIncomingMessageWnd::kIdClose, kTextClose, "close"},
};

CPanelManager* MessagePanels() {
    return dynamic_cast<CPanelManager*>(services().masterWnd);
}

}  // namespace

void CIncomingMessageWnd::Register() {
    WindowMakers().incomingMessageWnd = []() -> CFloatWnd* { return new CIncomingMessageWnd(); };
}

CIncomingMessageWnd::CIncomingMessageWnd()
    : CFloatWnd(kWindowName), m_date(new QLineEdit(this)), m_text(new QPlainTextEdit(this)) {
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, ui::SystemColor(ui::SysColor::BtnFace));
    setPalette(face);

    m_date->setObjectName(QStringLiteral("date"));
    m_date->setReadOnly(true);
    m_date->setFont(ui::ProgramDynFont());
    m_date->setGeometry(mainwnd::DialogUnitsRect(QRect(0, 0, kClientWidth, 11)));
    m_text->setObjectName(QStringLiteral("message"));
    m_text->setReadOnly(true);
    m_text->setFont(ui::ProgramDynFont());
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setGeometry(mainwnd::DialogUnitsRect(QRect(0, 12, kClientWidth, 65 - 12)));
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const MessageButton& e = kMessageButtons[i];
        auto* button = new QPushButton(ui::LangQText(e.slot), this);
        button->setObjectName(QString::fromLatin1(e.name));
        button->setAutoDefault(false);
        mainwnd::PlaceInDialogUnits(button, static_cast<int>(i) * kButtonStep, kButtonTop,
                                    kButtonWidth, kClientHeight - kButtonTop);
        const int id = e.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        m_buttons[i] = button;
    }
}

CIncomingMessageWnd::~CIncomingMessageWnd() = default;

QPushButton* CIncomingMessageWnd::Button(int id) const {
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (kMessageButtons[i].id == id) return m_buttons[i];
    return nullptr;
}

bool CIncomingMessageWnd::Open(const std::string& user, const std::string& network) {
    // Whole: the main window finds the window again by these texts.
    m_user = user;
    m_network = network;
    const std::string title = LangText(kTextMessageFrom) + std::string(" ") +
                              ShownText(CutText(user, kMaxNameBytes)) + " " +
                              ShownText(CutText(network, kMaxNameBytes));
    const QSize client(ui::DialogUnitsX(kClientWidth), ui::DialogUnitsY(kClientHeight));
    if (!CreateFloat(client, title, mainwnd::SmallIconAt(mainwnd::kIconChat))) return false;
    ShowNext();
    return true;
}

void CIncomingMessageWnd::SetReadNext(bool readNext) {
    m_readNext = readNext;
    Button(kIdClose)->setText(ui::LangQText(readNext ? kTextReadNext : kTextClose));
}

void CIncomingMessageWnd::ShowNext() {
    CUserLists* lists = RegisteredUserLists();
    if (!lists || lists->CountUnread(m_network, m_user) == 0) return;
    if (const std::string* t = lists->PeekUnread(m_network, m_user)) {
        m_read.push_back(*t);
        if (m_read.size() > CUserLists::kMaxUnreadPerSender) m_read.pop_front();
        const size_t feed = t->find('\n');
        const std::string_view text = *t;
        if (feed != std::string::npos) m_date->setText(ui::ToQString(text.substr(0, feed)));
        m_text->setPlainText(
            ui::ToQString(ShownText(feed == std::string::npos ? text : text.substr(feed + 1))));
    }
    lists->PopUnread(m_network, m_user);
    if (lists->CountUnread(m_network, m_user) == 0) SetReadNext(false);
}

void CIncomingMessageWnd::OnTick() {
    const uint64_t now = platform::NowMs();
    if (!m_readNext && now - m_lastCheck > kPollMs) {
        m_lastCheck = now;
        CUserLists* lists = RegisteredUserLists();
        if (lists && lists->CountUnread(m_network, m_user) != 0) SetReadNext(true);
    }
    CFloatWnd::OnTick();
}

void CIncomingMessageWnd::OnCommand(int id) {
    CPanelManager* panels = MessagePanels();
    switch (id) {
        case kIdWhois:
            if (panels) panels->ShowWhoisWnd(m_user, m_network, 0);
            return;
        case kIdBrowse:
            if (panels) panels->ShowBrowseWnd(m_user, m_network, 0);
            return;
        case kIdIgnore:
            if (IUserLists* lists = services().userLists) lists->AddToIgnore(m_network, m_user);
            return;
        case kIdChat:
            if (panels) {
                // The chat takes over the queue when it opens; what was read here goes first.
                if (CUserLists* lists = RegisteredUserLists())
                    lists->ReturnUnread(m_network, m_user, std::exchange(m_read, {}));
                panels->ShowPrivateChatWnd(m_user, m_network);
                // A chat that was open already takes them now.
                for (CFloatWnd* w : panels->FloatWnds())
                    if (auto* chat = dynamic_cast<CPrivateChatWnd*>(w);
                        chat && ShowsUser(*chat, m_network, m_user))
                        chat->ShowQueued();
            }
            close();
            return;
        case kIdReply:
            if (panels) panels->ShowSendMessageWnd(m_user, m_network);
            close();
            return;
        case kIdClose: {
            CUserLists* lists = RegisteredUserLists();
            if (lists && lists->CountUnread(m_network, m_user) != 0) {
                ShowNext();
            } else {
                close();
            }
            return;
        }
        default:
            return;
    }
}
