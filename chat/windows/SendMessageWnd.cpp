#include "chat/windows/SendMessageWnd.h"

#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <cstdio>
#include <utility>

#include "chat/UserLists.h"
#include "core/Codepage.h"
#include "core/LanguageTable.h"
#include "core/Util.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/WindowMakers.h"
#include "net/NetworkManager.h"
#include "platform/Clock.h"
#include "ui/windows/MasterWndHost.h"
#include "ui/windows/MessageEdit.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kSendTitleText = 2000;
constexpr int kSendButtonText = 2001;
constexpr int kSendCancelText = 2002;
constexpr int kSendErrorText = 2003;
constexpr int kSendNotYetText = 2004;
constexpr int kSendSureText = 2005;
constexpr int kSendingTitleText = 2006;

// The plus sign moves right and back: phases 0 to 4 out, 5 to 7 home.
constexpr const char* kMarkerFormats[8] = {
    "[+----] %s %s %s", "[-+---] %s %s %s", "[--+--] %s %s %s", "[---+-] %s %s %s",
    "[----+] %s %s %s", "[---+-] %s %s %s", "[--+--] %s %s %s", "[-+---] %s %s %s",
};

std::string Filled(const char* format, const char* a, const std::string& b, const std::string& c) {
    const int n = std::snprintf(nullptr, 0, format, a, b.c_str(), c.c_str());
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, format, a, b.c_str(), c.c_str());
    return out;
}

QIcon SendMessageIcon() {
    return mainwnd::LetterIcon(QColor(0x6A, 0x4C, 0xB0), Qt::white, "M");
}

}  // namespace

void CSendMessageWnd::Register() {
    WindowMakers().sendMessageWnd = []() -> CFloatWnd* { return new CSendMessageWnd(); };
}

CSendMessageWnd::CSendMessageWnd()
    : CFloatWnd("SendMessageWnd"),
      m_edit(new CMessageEdit(kMaxMessage, this)),
      m_cancel(new QPushButton(ui::LangQText(kSendCancelText), this)),
      m_send(new QPushButton(ui::LangQText(kSendButtonText), this)) {
    setFont(ui::ProgramNormalFont());
    m_edit->setObjectName(QStringLiteral("message"));
    m_edit->setProperty("controlId", kIdEdit);
    m_edit->setFont(ui::ProgramDynFont());
    connect(m_edit, &CMessageEdit::SendRequested, this, [this] { Send(); });
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setProperty("controlId", kIdCancel);
    m_cancel->setFont(ui::ProgramNormalFont());
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setProperty("controlId", kIdSend);
    m_send->setFont(ui::ProgramNormalFont());
    connect(m_send, &QPushButton::clicked, this, [this] { Send(); });
}

QPushButton* CSendMessageWnd::Button(int id) const {
    return id == kIdCancel ? m_cancel : id == kIdSend ? m_send : nullptr;
}

bool CSendMessageWnd::IsSending() const {
    return m_edit->isReadOnly();
}

std::string CSendMessageWnd::PlainTitle() const {
    return Filled("%s %s %s", LangText(kSendTitleText), ShownText(m_user), ShownText(m_network));
}

bool CSendMessageWnd::Open(const std::string& user, const std::string& network) {
    m_user = CutText(user, kMaxName);
    m_network = CutText(network, kMaxName);
    // The window is made at the size it keeps.
    const QSize client(ui::DialogUnitsX(282), ui::DialogUnitsY(58));
    m_edit->setGeometry(mainwnd::DialogUnitsRect(QRect(0, 0, 282, 44)));
    m_cancel->setGeometry(mainwnd::DialogUnitsRect(QRect(0, 44, 141, 14)));
    m_send->setGeometry(mainwnd::DialogUnitsRect(QRect(141, 44, 141, 14)));
    if (!CreateFloat(client, PlainTitle(), SendMessageIcon())) return false;
    m_edit->setFocus();
    return true;
}

void CSendMessageWnd::UpdateTitle() {
    if (!IsSending()) {
        setWindowTitle(ui::ToQString(PlainTitle()));
        return;
    }
    setWindowTitle(ui::ToQString(Filled(kMarkerFormats[m_phase], LangText(kSendingTitleText),
                                        ShownText(m_user), ShownText(m_network))));
    m_phase = (m_phase + 1) % 8;
    if (IMasterWndHost* host = services().masterWnd) host->Invalidate(false);
}

void CSendMessageWnd::Send() {
    if (IsSending()) return;
    m_send->setEnabled(false);
    m_cancel->setEnabled(true);
    m_edit->setReadOnly(true);
    UpdateTitle();
    // The first phase stays for a whole step too.
    m_lastStepMs = platform::NowMs();
    const std::string text = m_edit->Text();
    if (auto* lists = dynamic_cast<CUserLists*>(services().userLists))
        lists->AddTemporary(m_network, m_user);
    // A network may answer inside the call; the answer finds the window waiting.
    if (CNetworkManager* networks = services().networkManager)
        networks->SendPrivateMessage(m_network, m_user, text);
}

void CSendMessageWnd::BackToComposing() {
    m_edit->setReadOnly(false);
    m_send->setEnabled(true);
    m_cancel->setEnabled(true);
    UpdateTitle();
}

void CSendMessageWnd::OnSendResult(std::string_view reply) {
    // Only the answer to a message on its way counts; one after a cancel finds none.
    if (!IsSending()) return;
    if (m_asking) {
        // Closing now would take the open question with the window.
        m_heldReply = std::string(reply);
        return;
    }
    if (reply == kSentText) {
        close();
        return;
    }
    // Back to composing first, so that an answer arriving while the box is open is ignored.
    BackToComposing();
    BringToFront();
    const std::string text =
        std::string(LangText(kSendErrorText)) + " \r\n\r\n" + ShownText(reply) + "\r\n";
    ui::Prompts().Message(this, "Tulgo", text, ui::PromptIcon::Information, ui::PromptButtons::Ok);
}

void CSendMessageWnd::OnCancel() {
    if (!IsSending()) {
        close();
        return;
    }
    if (m_asking) return;
    const std::string text =
        std::string(LangText(kSendNotYetText)) + "\r\n\r\n" + LangText(kSendSureText);
    QPointer<CSendMessageWnd> alive(this);
    m_asking = true;
    const ui::PromptAnswer answer = ui::Prompts().Message(
        this, "Tulgo", text, ui::PromptIcon::Question, ui::PromptButtons::YesNoDefaultNo);
    if (!alive) return;
    m_asking = false;
    // The message's fate became known while the question was open: that settles it.
    if (std::optional<std::string> reply = std::exchange(m_heldReply, std::nullopt)) {
        OnSendResult(*reply);
        return;
    }
    if (answer == ui::PromptAnswer::Yes) BackToComposing();
}

void CSendMessageWnd::OnTick() {
    if (IsSending()) {
        const uint64_t now = platform::NowMs();
        if (now - m_lastStepMs > kMarkerStepMs) {
            UpdateTitle();
            m_lastStepMs = now;
        }
    }
    CFloatWnd::OnTick();
}

void CSendMessageWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
}
