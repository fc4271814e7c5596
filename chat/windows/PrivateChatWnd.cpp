#include "chat/windows/PrivateChatWnd.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QSizeGrip>
#include <algorithm>

#include "chat/UserLists.h"
#include "chat/UserListsService.h"
#include "core/Codepage.h"
#include "core/Util.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/WindowMakers.h"
#include "net/NetworkManager.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ChatInputEdit.h"
#include "ui/windows/ChatView.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

// The view's colour entries this window fills.
constexpr char kOwnName = 1;
constexpr char kOwnText = 2;
constexpr char kRemoteName = 3;
constexpr char kRemoteText = 4;

uint32_t ChatColour(const char* key) {
    return services().colors ? services().colors->GetColor(key, 0) : 0;
}

}  // namespace

void CPrivateChatWnd::Register() {
    WindowMakers().privateChatWnd = []() -> CFloatWnd* { return new CPrivateChatWnd(); };
}

CPrivateChatWnd::CPrivateChatWnd()
    : CFloatWnd(kWindowName),
      m_view(new CChatView(this)),
      m_input(new CChatInputEdit(this)),
      m_grip(new QSizeGrip(this)) {
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, ui::SystemColor(ui::SysColor::BtnFace));
    setPalette(face);

    m_view->Create(this, QRect(), kIdView);
    m_view->setObjectName(QStringLiteral("chat"));
    m_input->setObjectName(QStringLiteral("input"));
    m_input->setFont(ui::ProgramLargeFont());
    // A first bound while typing; the byte limit is applied when the line is sent.
    m_input->setMaxLength(static_cast<int>(kMaxInputBytes));
    ReloadColors();
    // Ctrl+Enter as well as Enter: the input line takes either as its Ok.
    connect(m_input, &CChatInputEdit::Ok, this, &CPrivateChatWnd::Send);
}

CPrivateChatWnd::~CPrivateChatWnd() = default;

bool CPrivateChatWnd::Open(const std::string& user, const std::string& network) {
    // Whole: the main window finds the window again by these texts.
    m_user = user;
    m_network = network;
    const std::string title = ShownText(CutText(user, kMaxNameBytes)) + " on " +
                              ShownText(CutText(network, kMaxNameBytes));
    if (!CreateFloat(std::nullopt, title, mainwnd::SmallIconAt(mainwnd::kIconChat))) return false;
    Layout();
    // At once rather than posted: a message delivered before a posted turn would come ahead of
    // the older ones still queued.
    ShowQueued();
    return true;
}

void CPrivateChatWnd::AddLine(char nameCode, std::string_view name, std::string_view text) {
    const std::string shownName = ShownText(CutText(name, kMaxNameBytes));
    std::string line = "\x03";
    line += nameCode;
    line += '<';
    line += shownName;
    line += "> \x03";
    line += static_cast<char>(nameCode + 1);
    const size_t room = kMaxLineBytes - line.size() - 2;
    line += ShownText(CutText(text, room));
    line += "\r\n";
    m_view->AppendText(line);
}

void CPrivateChatWnd::AddRemoteLine(std::string_view text) {
    AddLine(kRemoteName, m_user, text);
}

void CPrivateChatWnd::Send() {
    const std::string text = CutText(ui::ToBytes(m_input->text()), kMaxInputBytes);
    if (text.empty()) return;
    m_input->clear();
    CNetworkManager* networks = services().networkManager;
    if (networks) {
        networks->SendPrivateMessage(m_network, m_user, text);
        m_unanswered = std::min(m_unanswered + 1, kMaxUnanswered);
    }
    AddLine(kOwnName, networks ? networks->GetOwnName(m_network) : std::string(), text);
    m_view->ScrollToEnd();
}

void CPrivateChatWnd::OnSendResult(std::string_view reply) {
    if (m_unanswered == 0) return;
    --m_unanswered;
    if (reply == kSentText) return;
    // In the own name's colour, as the line it answers; the text comes from the other side.
    std::string line = "\x03";
    line += kOwnName;
    line += kNotDeliveredText;
    line += ShownText(CutText(reply, kMaxLineBytes - line.size() - 2));
    line += "\r\n";
    m_view->AppendText(line);
    m_view->ScrollToEnd();
}

void CPrivateChatWnd::ShowQueued() {
    CUserLists* lists = RegisteredUserLists();
    if (!lists) return;
    while (const std::string* queued = lists->PeekUnread(m_network, m_user)) {
        // The stored text begins with its date line.
        const size_t feed = queued->find('\n');
        AddRemoteLine(feed == std::string::npos ? std::string_view(*queued)
                                                : std::string_view(*queued).substr(feed + 1));
        lists->PopUnread(m_network, m_user);
    }
}

void CPrivateChatWnd::ReloadColors() {
    const uint32_t top = ChatColour("PrivateChatWnd_TopBackground");
    CChatView::ColorTable& table = m_view->Colors();
    table[0] = top;
    table[kOwnName] = ChatColour("PrivateChatWnd_TopLocalUserNameText");
    table[kOwnText] = ChatColour("PrivateChatWnd_TopLocalMessageText");
    table[kRemoteName] = ChatColour("PrivateChatWnd_RemoteUserNameText");
    table[kRemoteText] = ChatColour("PrivateChatWnd_RemoteMessageText");
    m_view->SetBackgroundColor(top);

    QPalette bottom = m_input->palette();
    bottom.setColor(QPalette::Base, ui::ToQColor(ChatColour("PrivateChatWnd_BottomBackground")));
    bottom.setColor(QPalette::Text, ui::ToQColor(ChatColour("PrivateChatWnd_BottomText")));
    m_input->setPalette(bottom);
    m_view->viewport()->update();
    m_input->update();
}

void CPrivateChatWnd::Layout() {
    const int rowHeight = QFontMetrics(ui::ProgramLargeFont()).height() * 11 / 8;
    const int rowTop = height() - rowHeight - kGripRoom;
    m_input->setGeometry(0, rowTop, width(), rowHeight);
    m_view->setGeometry(0, 0, width(), std::max(0, rowTop - 1));
    const QSize grip = m_grip->sizeHint();
    m_grip->setGeometry(width() - grip.width(), height() - grip.height(), grip.width(),
                        grip.height());
}

void CPrivateChatWnd::resizeEvent(QResizeEvent* event) {
    CFloatWnd::resizeEvent(event);
    Layout();
}

void CPrivateChatWnd::showEvent(QShowEvent* event) {
    CFloatWnd::showEvent(event);
    m_input->setFocus();
}
