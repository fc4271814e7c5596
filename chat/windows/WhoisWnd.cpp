/*
 * Keeps one user's whois report on screen and offers actions on that user. Open stores the user,
 * network and value, which the title, later requests and the button commands all use, then shows a
 * waiting text without asking the network for anything. Refresh sends the request, and SetResult
 * ends the wait by changing the icon and replacing the text. Button clicks arrive at OnCommand,
 * which passes them to the panel manager, the user lists or the window itself.
 */
#include "chat/windows/WhoisWnd.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include "chat/UserListsService.h"
#include "core/Codepage.h"
#include "core/LanguageTable.h"
#include "core/Util.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/PanelManager.h"
#include "mainwnd/windows/WindowMakers.h"
#include "net/NetworkManager.h"
#include "ui/windows/MasterWndHost.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kWhoisWaitingText = 2700;

struct WhoisButton {
    int id;
    int slot;
    const char* name;
    QRect units;  // left, top, width, height
};
// The ids must run from kIdRefresh to kIdOk without a gap, because id minus kIdRefresh is the
// index into m_buttons: kIdIgnore gives 1504 - 1501 = 3. The last button ends at 124 + 14 = 138
// units, the height Open gives the window.
constexpr WhoisButton kWhoisButtons[] = {
    {CWhoisWnd::kIdRefresh, 2701, "refresh", QRect(0, 109, 55, 14)},
    {CWhoisWnd::kIdBrowse, 2702, "browse", QRect(56, 109, 55, 14)},
    {CWhoisWnd::kIdSendMessage, 2703, "sendMessage", QRect(112, 109, 55, 14)},
    {CWhoisWnd::kIdIgnore, 2704, "ignore", QRect(168, 109, 55, 14)},
    {CWhoisWnd::kIdAddToHotlist, 2705, "addToHotlist", QRect(224, 109, 53, 14)},
    {CWhoisWnd::kIdOk, 2706, "ok", QRect(0, 124, 277, 14)},
};

QIcon WhoisStateIcon(CWhoisWnd::State state) {
    switch (state) {
        case CWhoisWnd::State::Online:
            return mainwnd::LetterIcon(QColor(0x2E, 0x9D, 0x3A), Qt::white, "W");
        case CWhoisWnd::State::Offline:
            return mainwnd::LetterIcon(QColor(0x9E, 0x9E, 0x9E), Qt::white, "W");
        // Waiting leaves the switch for the shared return below, so a value outside the enum also
        // gets an icon.
        case CWhoisWnd::State::Waiting:
            break;
    }
    return mainwnd::LetterIcon(QColor(0xF2, 0xB1, 0x1E), QColor(0x20, 0x20, 0x20), "W");
}

// The report's lines as the edit shows them: each line with its control bytes as blanks.
std::string ShownReport(std::string_view report) {
    std::string out;
    size_t start = 0;
    // The test includes the end position so that a closing newline survives: "a\n" gives the line
    // "a", then an empty line at start 2. An empty report makes one pass.
    while (start <= report.size()) {
        size_t end = report.find('\n', start);
        if (end == std::string_view::npos) end = report.size();
        std::string_view line = report.substr(start, end - start);
        // Only a carriage return directly before a newline belongs to the line ending and is
        // dropped. One at the very end of the report stays and is treated as a control byte.
        if (!line.empty() && line.back() == '\r' && end < report.size()) line.remove_suffix(1);
        if (start > 0) out += '\n';
        out += ShownText(line);
        start = end + 1;
    }
    return out;
}

}  // namespace

void CWhoisWnd::Register() {
    // Stores a maker, not a window; each call of it builds a new one.
    WindowMakers().whoisWnd = []() -> CFloatWnd* { return new CWhoisWnd(); };
}

// The report and the buttons are children of this window, so Qt deletes them with it and the
// member pointers only borrow them.
CWhoisWnd::CWhoisWnd() : CFloatWnd("WhoisWnd"), m_report(new QPlainTextEdit(this)) {
    setFont(ui::ProgramNormalFont());
    m_report->setObjectName(QStringLiteral("report"));
    m_report->setProperty("controlId", kIdReport);
    m_report->setReadOnly(true);
    m_report->setFont(ui::ProgramDynFont());
    m_report->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_report->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_report->setGeometry(mainwnd::DialogUnitsRect(QRect(0, 0, 277, 108)));
    for (const WhoisButton& entry : kWhoisButtons) {
        auto* button = new QPushButton(ui::LangQText(entry.slot), this);
        button->setObjectName(QString::fromLatin1(entry.name));
        button->setProperty("controlId", entry.id);
        mainwnd::PlaceInDialogUnits(button, entry.units.x(), entry.units.y(), entry.units.width(),
                                    entry.units.height());
        const int id = entry.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        m_buttons[static_cast<size_t>(entry.id - kIdRefresh)] = button;
    }
}

QPushButton* CWhoisWnd::Button(int id) const {
    // Without this check kIdReport would give index -1, which turns into a huge size_t.
    if (id < kIdRefresh || id > kIdOk) return nullptr;
    return m_buttons[static_cast<size_t>(id - kIdRefresh)];
}

bool CWhoisWnd::Open(const std::string& user, uint16_t value, const std::string& network) {
    // The names are cut before any use, so the title, the requests and UserName() agree, though
    // they may differ from a longer name the caller passed.
    m_user = CutText(user, kMaxName);
    m_network = CutText(network, kMaxName);
    m_value = value;
    if (!CreateFloat(QSize(ui::DialogUnitsX(277), ui::DialogUnitsY(138)),
                     ShownText(m_user) + " on " + ShownText(m_network),
                     WhoisStateIcon(State::Waiting)))
        return false;
    m_report->setPlainText(ui::LangQText(kWhoisWaitingText));
    return true;
}

void CWhoisWnd::ShowState(State state) {
    m_state = state;
    setWindowIcon(WhoisStateIcon(state));
    // The button bar shows the window's icon.
    if (IMasterWndHost* host = services().masterWnd) host->Invalidate(false);
}

void CWhoisWnd::Refresh() {
    // Text and state are reset before the request goes out; the other way round, an answer
    // arriving during the call would be overwritten. Without a network manager the window stays in
    // the waiting state.
    m_report->setPlainText(ui::LangQText(kWhoisWaitingText));
    ShowState(State::Waiting);
    if (CNetworkManager* networks = services().networkManager) networks->Whois(m_network, m_user);
}

void CWhoisWnd::SetResult(bool online, std::string_view report) {
    ShowState(online ? State::Online : State::Offline);
    // Set as plain text, so markup in a report appears as its characters.
    m_report->setPlainText(ui::ToQString(ShownReport(report)));
}

void CWhoisWnd::OnCommand(int id) {
    // Browse and send need the panel manager itself; the cast gives null for no host or another
    // kind of host, and both commands then do nothing.
    auto* panels = dynamic_cast<CPanelManager*>(services().masterWnd);
    IUserLists* lists = services().userLists;
    switch (id) {
        case kIdRefresh:
            Refresh();
            return;
        case kIdBrowse:
            if (panels) panels->ShowBrowseWnd(m_user, m_network, m_value);
            return;
        case kIdSendMessage:
            if (panels) panels->ShowSendMessageWnd(m_user, m_network);
            return;
        case kIdIgnore:
            // The lists take the network first, while the panel calls take the user first. Both
            // are strings, so a swap would still compile.
            if (lists) lists->AddToIgnore(m_network, m_user);
            return;
        case kIdAddToHotlist:
            if (lists) lists->AddToHotlist(m_network, m_user);
            return;
        case kIdOk:
            close();
            return;
        default:
            return;
    }
}

void CWhoisWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
}
