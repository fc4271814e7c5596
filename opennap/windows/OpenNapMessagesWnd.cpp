/*
 * Shows the text lines of one OpenNap server and takes slash commands for it from an input line.
 * The text stored by Create ties the window to its server: the replay and the sent commands both
 * hand it to the current network object. Buttons, menu entries, the input line's Ok signal and the
 * delayed replay all pass through OnCommand as numbers. Numbers it doesn't handle itself are
 * looked up in the two menu tables and merely fill the input line. Incoming lines get a colour
 * code in AddServerLine that matches the table LoadColors fills.
 */
#include "opennap/windows/OpenNapMessagesWnd.h"

#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QTimer>
#include <array>

#include "core/DesktopOpen.h"
#include "mainwnd/windows/MainIcons.h"
#include "opennap/OpenNapNetwork.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ChatInputEdit.h"
#include "ui/windows/ChatView.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr const char* kTitle = "Server Messages";
constexpr const char* kHelpPage = "/v27/help/swcmd.html";
constexpr int kViewId = 1500;

// One entry of the commands menu: a separator before it when marked.
struct MenuEntry {
    // Must be unique across both tables and differ from the kCmd numbers: OnCommand tests those
    // first, and InsertedText returns the first match.
    int id;
    const char* caption;
    // Ends in a blank where an argument follows ("/join "), so the user can type the argument
    // straight on; commands without one ("/motd") have none.
    const char* inserted;  // what the entry puts into the input line
    const char* name;      // the action's object name
    bool separatorBefore;
};

// A new row here is enough for a new command: AddEntries builds its action and InsertedText finds
// its text by the id.
constexpr std::array kMainEntries = {
    MenuEntry{2200, "/list", "/list", "list", false},
    MenuEntry{2201, "/motd", "/motd", "motd", true},
    MenuEntry{2202, "/join <channel>", "/join ", "join", true},
    MenuEntry{2203, "/part <channel>", "/part ", "part", false},
    MenuEntry{2204, "/msg <user> <message>", "/msg ", "msg", true},
    MenuEntry{2205, "/whois <user>", "/whois ", "whois", true},
    MenuEntry{2206, "/ignore <user>", "/ignore ", "ignore", true},
    MenuEntry{2207, "/unignore <user>", "/unignore ", "unignore", false},
};

// These ids start at 2250, clear of the main entries (2200 to 2207) and of kCmdHelp (2212).
constexpr std::array kAdvancedEntries = {
    MenuEntry{2250, "/cloak", "/cloak", "cloak", false},
    MenuEntry{2251, "/version", "/version", "version", true},
    MenuEntry{2252, "/stats", "/stats", "stats", false},
    MenuEntry{2253, "/listall", "/listall", "listall", true},
    MenuEntry{2254, "/globaluserlist", "/globaluserlist", "globaluserlist", true},
    MenuEntry{2255, "/global <message>", "/global ", "global", true},
    MenuEntry{2256, "/opmsg <message>", "/opmsg ", "opmsg", false},
    MenuEntry{2257, "/muzzle <user> [<reason>]", "/muzzle ", "muzzle", true},
    MenuEntry{2258, "/unmuzzle <user> [<reason>]", "/unmuzzle ", "unmuzzle", false},
    MenuEntry{2259, "/serverkick <user> [<reason>]", "/serverkick ", "serverkick", true},
    MenuEntry{2260, "/serverban <user> [<reason>]", "/serverban ", "serverban", true},
    MenuEntry{2261, "/serverunban <user> [<reason>]", "/serverunban ", "serverunban", false},
    MenuEntry{2262, "/listserverbans", "/listserverbans", "listserverbans", false},
    MenuEntry{2263, "/nuke <user>", "/nuke ", "nuke", true},
    MenuEntry{2264, "/unnuke <user>", "/unnuke ", "unnuke", false},
    MenuEntry{2265, "/blockip <ip>", "/blockip ", "blockip", true},
    MenuEntry{2266, "/unblockip <ip>", "/unblockip ", "unblockip", false},
    MenuEntry{2267, "/listblockedip", "/listblockedip", "listblockedip", false},
    MenuEntry{2268, "/setuserlevel <user> <level>", "/setuserlevel ", "setuserlevel", true},
    MenuEntry{2269, "/setuserport <user> <port>", "/setuserport ", "setuserport", true},
    MenuEntry{2270, "/setuserspeed <user> <speed>", "/setuserspeed ", "setuserspeed", false},
    MenuEntry{2271, "/setuserpass <user> <newpassword>", "/setuserpass ", "setuserpass", false},
    MenuEntry{2272, "/reloadconfig <variable>", "/reloadconfig ", "reloadconfig", true},
    MenuEntry{2273, "/setconfig <configstring>", "/setconfig ", "setconfig", false},
};

// A template because the two tables differ in length, 8 and 24 entries, and the length is part of
// the std::array type.
template <size_t N>
void AddEntries(QMenu* menu, const std::array<MenuEntry, N>& entries, COpenNapMessagesWnd* wnd) {
    for (const MenuEntry& e : entries) {
        if (e.separatorBefore) menu->addSeparator();
        QAction* action = menu->addAction(QString::fromLatin1(e.caption));
        action->setObjectName(QString::fromLatin1(e.name));
        action->setData(e.id);
        // The lambda outlives the loop, so it takes a copy of the number and not the reference e.
        const int id = e.id;
        QObject::connect(action, &QAction::triggered, wnd, [wnd, id] { wnd->OnCommand(id); });
    }
}

// Falls back to 0 when no colour service exists, so the window can be built without one.
uint32_t Color(const char* key) {
    return services().colors ? services().colors->GetColor(key, 0) : 0;
}

}  // namespace

COpenNapMessagesWnd::COpenNapMessagesWnd()
    : CFloatWnd(kWindowName),
      m_view(new CChatView(this)),
      m_input(new CChatInputEdit(this)),
      m_commandsButton(new QPushButton(QStringLiteral("Commands"), this)),
      m_grip(new QSizeGrip(this)) {
    SetDefaultSize(580, 300);
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, ui::SystemColor(ui::SysColor::BtnFace));
    setPalette(face);

    // The view has to exist before LoadColors below, which writes into its colour table.
    m_view->Create(this, QRect(), kViewId);
    m_view->setObjectName(QStringLiteral("messages"));
    m_input->setObjectName(QStringLiteral("input"));
    m_input->setFont(ui::ProgramLargeFont());
    m_input->setMaxLength(kMaxInput);
    m_commandsButton->setObjectName(QStringLiteral("commands"));
    m_commandsButton->setFont(ui::ProgramNormalFont());
    // Keeps the button from becoming a dialog's default button, which the Return key would press
    // while the user types in the input line.
    m_commandsButton->setAutoDefault(false);

    BuildMenus();
    LoadColors();

    connect(m_input, &CChatInputEdit::Ok, this, [this] { OnCommand(kCmdSend); });
    connect(m_commandsButton, &QPushButton::clicked, this, [this] { OnCommand(kCmdCommands); });
}

COpenNapMessagesWnd::~COpenNapMessagesWnd() = default;

// The window is the parent of the menu, so it is deleted with the window. The object names give
// the submenu and the actions a handle that doesn't depend on their captions.
void COpenNapMessagesWnd::BuildMenus() {
    m_commands = new QMenu(this);
    m_commands->setObjectName(QStringLiteral("commandsMenu"));
    AddEntries(m_commands, kMainEntries, this);
    m_commands->addSeparator();
    QMenu* advanced = m_commands->addMenu(QStringLiteral("Advanced"));
    advanced->setObjectName(QStringLiteral("advanced"));
    AddEntries(advanced, kAdvancedEntries, this);
    m_commands->addSeparator();
    QAction* help = m_commands->addAction(QStringLiteral("Help..."));
    help->setObjectName(QStringLiteral("help"));
    help->setData(kCmdHelp);
    connect(help, &QAction::triggered, this, [this] { OnCommand(kCmdHelp); });
}

bool COpenNapMessagesWnd::Create(const std::string& serverName) {
    // Whole: a long group name and address run past 255 characters, and the window finds its
    // server by this text.
    m_networkText = serverName;
    // On failure neither the layout nor the replay is started, and the caller gets false.
    if (!CreateFloat(std::nullopt, kTitle, mainwnd::SmallIconAt(mainwnd::kIconNetworks)))
        return false;
    Layout();
    // The history comes once the window is listed, so the lines find it.
    QTimer::singleShot(0, this, [this] { OnCommand(kCmdReplay); });
    return true;
}

// The prefix stays in the text; it just selects the code. "> hi" becomes the byte 3, the code 3,
// "> hi" and a line end.
void COpenNapMessagesWnd::AddServerLine(std::string_view text) {
    char code = 1;
    // The longer prefix is tested first, since a line starting with ">>" also starts with ">" and
    // would otherwise get code 3.
    if (text.starts_with(">>")) {
        code = 2;
    } else if (text.starts_with('>')) {
        code = 3;
    }
    std::string line = "\x03";
    // The code is appended as a raw byte, not as a digit character.
    line += code;
    line += text;
    line += "\r\n";
    m_view->AppendText(line);
}

void COpenNapMessagesWnd::LoadColors() {
    const uint32_t top = Color("OpenNapMessagesWnd_TopBackground");
    // A reference into the view, so these assignments change the view's own table; the update
    // calls at the end bring the new colours to the screen.
    CChatView::ColorTable& table = m_view->Colors();
    table[0] = top;
    // Slot 0 holds the background, which shifts the text colours by one: TopText[0] belongs to
    // code 1, TopText[2] to code 3.
    table[1] = Color("OpenNapMessagesWnd_TopText[0]");
    table[2] = Color("OpenNapMessagesWnd_TopText[1]");
    table[3] = Color("OpenNapMessagesWnd_TopText[2]");
    m_view->SetBackgroundColor(top);

    QPalette bottom = m_input->palette();
    bottom.setColor(QPalette::Base, ui::ToQColor(Color("OpenNapMessagesWnd_BottomBackground")));
    bottom.setColor(QPalette::Text, ui::ToQColor(Color("OpenNapMessagesWnd_BottomText")));
    m_input->setPalette(bottom);
    m_view->viewport()->update();
    m_input->update();
}

// The result points at a string literal of the tables, so it stays valid and nobody frees it.
// OnCommand relies on null to ignore unknown ids.
const char* COpenNapMessagesWnd::InsertedText(int id) {
    for (const MenuEntry& e : kMainEntries)
        if (e.id == id) return e.inserted;
    for (const MenuEntry& e : kAdvancedEntries)
        if (e.id == id) return e.inserted;
    return nullptr;
}

void COpenNapMessagesWnd::OnCommand(int id) {
    switch (id) {
        case kCmdSend:
            Send();
            return;
        case kCmdCommands:
            PopupCommands();
            return;
        case kCmdReplay:
            if (COpenNapNetwork* network = COpenNapNetwork::Current())
                network->ReplayServerMessages(m_networkText);
            return;
        case kCmdHelp:
            // Only an http(s) address of the configured web site is ever opened.
            OpenWebSitePageOrSay(kHelpPage, "The help page");
            return;
        default:
            break;
    }
    // The menu only prepares a command: the user completes and sends it.
    if (const char* text = InsertedText(id)) {
        // Replaces whatever was typed so far. Id 2202, for example, leaves "/join " in the line.
        m_input->setText(QString::fromLatin1(text));
        m_input->setFocus();
        // Puts the caret at the end with nothing selected, so the next key adds to the command
        // instead of replacing it.
        m_input->end(false);
    }
}

void COpenNapMessagesWnd::Send() {
    // The text is copied before the line is cleared, because the network call below still needs
    // it.
    const std::string line = ui::ToBytes(m_input->text());
    if (line.empty()) return;
    m_input->clear();
    if (COpenNapNetwork* network = COpenNapNetwork::Current())
        network->RunServerCommand(m_networkText, line);
    m_view->ScrollToEnd();
}

void COpenNapMessagesWnd::PopupCommands() {
    // Right-aligned under the button's top right corner.
    const QPoint corner = m_commandsButton->mapToGlobal(QPoint(m_commandsButton->width(), 0));
    // The menu's size hint is used because a menu that was never shown has no final width yet.
    // With the corner at x 900 and a menu 160 wide, it opens at 740.
    m_commands->popup(QPoint(corner.x() - m_commands->sizeHint().width(), corner.y()));
}

void COpenNapMessagesWnd::Layout() {
    const int bx = ui::DialogBaseUnits().x;
    const int f = QFontMetrics(ui::ProgramLargeFont()).height();
    const int rowHeight = f * 11 / 8;
    const int rowTop = height() - rowHeight - kGripRoom;
    const int buttonWidth = bx * 50 / 4;
    m_commandsButton->setGeometry(width() - buttonWidth, rowTop, buttonWidth, rowHeight);
    m_input->setGeometry(0, rowTop, std::max(0, width() - buttonWidth), rowHeight);
    m_view->setGeometry(0, 0, width(), std::max(0, rowTop - 1));
    const QSize grip = m_grip->sizeHint();
    m_grip->setGeometry(width() - grip.width(), height() - grip.height(), grip.width(),
                        grip.height());
}

void COpenNapMessagesWnd::resizeEvent(QResizeEvent* event) {
    CFloatWnd::resizeEvent(event);
    Layout();
}

void COpenNapMessagesWnd::showEvent(QShowEvent* event) {
    // The base class handles the event first; then the input line takes the focus, so the user can
    // type as soon as the window appears.
    CFloatWnd::showEvent(event);
    m_input->setFocus();
}
