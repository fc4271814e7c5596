/*
 * Gives the shell its "win" commands, which find windows, controls and lists by name and work them
 * much as a user would. Register binds each command to its handler. Active picks the window to act
 * on: an open question's dialog, a modal widget, or the latest visible entry of m_shown, which the
 * event filter and MakeActive keep in order. Clicks, typing and context menus are only looked up
 * at once; Defer holds the shell and runs them from the event loop. Handlers return an error text,
 * or an empty string when the command was accepted, and print what they read through the shell.
 */
#include "node/windows/WinCommands.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <algorithm>

#include "library/windows/LibraryLists.h"
#include "mainwnd/AppFrame.h"
#include "mainwnd/roles/ServerMessagesWndRole.h"
#include "mainwnd/windows/MasterWnd.h"
#include "mainwnd/windows/PeerNetPanelWnd.h"
#include "mainwnd/windows/ServersWnd.h"
#include "node/NodeShell.h"
#include "node/windows/WinAnswers.h"
#include "node/windows/WinControls.h"
#include "opennap/OpenNapNetwork.h"
#include "platform/Mounts.h"
#include "search/windows/BrowseWnd.h"
#include "search/windows/SearchResultList.h"
#include "search/windows/SearchWnd.h"
#include "settings/windows/ColorPreviewPage.h"
#include "transfers/Download.h"
#include "ui/windows/DockWnd.h"
#include "ui/windows/FloatWnd.h"
#include "ui/windows/MessageBoxWnd.h"
#include "ui/windows/QtText.h"
#include "ui/windows/StdListView.h"

namespace node {
namespace {

// What the panel manager opens by each name; the argument where one is taken.
bool OpenByName(CMasterWnd& main, const std::string& name, const std::string& arg) {
    // Names with a branch of their own go to the matching call of the main window, and arg is used
    // only where that call takes one. False means that nothing opens by this name, which Open
    // reports as an unknown window.
    if (name == "ServersWnd") {
        main.ShowServersWnd();
    } else if (name == "SharedFilesWnd") {
        main.ShowSharedFilesWnd();
    } else if (name == "TransferWnd") {
        main.ShowTransferWnd();
    } else if (name == "BandwidthWnd") {
        main.ShowBandwidthWnd();
    } else if (name == "HotlistWnd") {
        main.ShowHotlistWnd();
    } else if (name == "ChannelListWnd") {
        main.ShowChannelListWnd(arg);
    } else if (name == "SearchWnd") {
        main.ShowSearchWnd();
    } else if (name == "IgnoreWnd") {
        main.ShowIgnoreWnd();
    } else if (name == "OpenNapServerMessages") {
        main.ShowServerMessagesWnd(arg);
    } else if (name == "AutoResponder") {
        main.ShowAutoResponderWnd();
    } else if (name == "About") {
        main.OnAbout();
    } else if (name == "ChannelWnd") {
        // A channel window opens only from a join: an open one is brought up.
        return main.FindPanel(name) != nullptr;
    } else if (name == "msg") {
        // A message box opens only from what it says: the latest one is brought up.
        const auto floating = main.FloatWnds();
        return std::any_of(floating.begin(), floating.end(),
                           [&](CFloatWnd* w) { return w->WindowName() == name; });
    } else {
        // Other names are left to the main window, and E_NOTIMPL is its reply for a name it does
        // not know.
        return main.OpenNamedWindow(name, arg) != E_NOTIMPL;
    }
    return true;
}

// The window of that name the panel manager holds, the latest one with the argument's server
// for a server-messages window.
QWidget* OpenedWindow(CMasterWnd& main, const std::string& name, const std::string& arg) {
    // A panel wins over a floating window of the same name, and arg plays no part in finding it.
    if (CDockWnd* panel = main.FindPanel(name)) return panel;
    QWidget* found = nullptr;
    for (CFloatWnd* window : main.FloatWnds()) {
        if (window->WindowName() != name) continue;
        auto* messages = dynamic_cast<IServerMessagesWndRole*>(window);
        // The loop goes on after a match, so the last fitting window in the list is returned. Only
        // server-messages windows are compared by server; others fit by name alone.
        if (!messages || messages->ServerName() == arg) found = window;
    }
    return found;
}

// No value means every row, so failure needs the separate ok flag. When ok comes back false, the
// returned rows are just those read before the bad one and must not be used.
std::optional<std::vector<size_t>> ParseRows(const std::string& text, bool& ok) {
    ok = true;
    if (text == "all") return std::nullopt;
    std::vector<size_t> rows;
    for (const std::string& field : SplitFields(text, 0)) {
        size_t at = 0;
        // For the field "3,7" the first pass reads 3 and moves to 2, the second reads 7 and moves
        // to 4, past the size of 3. The test includes the size itself, so a trailing comma hands
        // one more, empty, piece to ParseUnsigned.
        while (at <= field.size()) {
            size_t comma = field.find(',', at);
            if (comma == std::string::npos) comma = field.size();
            uint64_t row = 0;
            if (!ParseUnsigned(field.substr(at, comma - at), 10, 1u << 30, row)) {
                ok = false;
                return rows;
            }
            rows.push_back(static_cast<size_t>(row));
            at = comma + 1;
        }
    }
    // A text without a single row number is an error, not an empty selection.
    if (rows.empty()) ok = false;
    return rows;
}

// The servers pane's rows as the network's row model has them, every group expanded first (the
// pane shows them so): "group" or "server", the status class, the text.
std::vector<std::vector<std::string>> ServerRows(COpenNapNetwork& network) {
    bool toggled = false;
    // The count is asked for again on each pass, because expanding a group can add rows and the
    // loop has to reach those too.
    for (size_t row = 0; row < network.GetRowCount(); ++row) {
        const int state = network.GetRowState(row);
        if ((state & COpenNapNetwork::kGroupRow) && (state & COpenNapNetwork::kCollapsed)) {
            network.ToggleExpanded(row);
            toggled = true;
        }
    }
    // The pane is refreshed only when a group was opened, so reading an expanded list leaves it
    // alone.
    if (toggled) network.RefreshPane();
    std::vector<std::vector<std::string>> rows;
    // A second pass is needed, as row numbers settle only after the last group is open.
    for (size_t row = 0; row < network.GetRowCount(); ++row) {
        const int state = network.GetRowState(row);
        // The low byte of the state is the status class; the group and collapsed flags are tested
        // apart from it.
        rows.push_back({state & COpenNapNetwork::kGroupRow ? "group" : "server",
                        std::to_string(state & 0xFF), network.GetRowText(row)});
    }
    return rows;
}

// The Networks window's painted tabs by name.
std::optional<CServersWnd::Tab> TabNamed(const std::string& name) {
    if (name == "peerTab") return CServersWnd::Tab::Peer;
    if (name == "opennapTab") return CServersWnd::Tab::OpenNap;
    return std::nullopt;
}

// A left click at a point of a window, as the mouse gives it.
void ClickAt(QWidget* window, QPointF at) {
    // Widgets get both the local and the global position in a mouse event, so the global one is
    // derived from the window and the same point serves press and release.
    const QPointF global = window->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    // The released button is named as the cause, while the set of buttons still down is empty, as
    // in a real release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window, &release);
}

// The lists read from a model rather than from their widget.
constexpr const char* kServersList = "servers";

std::string HashHex(const ContentHash& hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : hash.bytes) {
        // The high half of the byte comes first, so 0x3f becomes "3f" and each byte gives exactly
        // two digits.
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// A download a window hands to the transfer manager, its arguments in their order.
std::vector<std::string> DownloadFields(const DownloadArgs& a) {
    // The fields are told apart by position alone, so a new one in the middle would shift those
    // after it. Flags are written as 1 or 0.
    return {"add-download",
            a.network,
            a.user,
            std::to_string(a.connectionType),
            std::to_string(a.singleStream ? 1 : 0),
            std::to_string(a.requestMode),
            std::to_string(a.autoRetry ? 1 : 0),
            a.remoteFile,
            HashHex(a.hash),
            std::to_string(a.size),
            std::to_string(a.availableBytes),
            std::to_string(a.bitrate),
            std::to_string(a.sampleRate),
            std::to_string(a.duration),
            std::to_string(a.autoFindSources),
            std::to_string(a.autoEnterQueue)};
}

}  // namespace

CWinCommands::CWinCommands(const NodeParts& parts, CAppFrame& frame, CWinAnswers& answers)
    : m_parts(parts), m_frame(frame), m_answers(answers) {
    // The filter goes in at construction, so windows shown from then on are recorded in m_shown.
    qApp->installEventFilter(this);
    Register();
    // The watcher is a shared hook outside this object; through it a download started in a search
    // window is printed as one line of fields.
    SearchDownloadWatcher() = [this](const DownloadArgs& args, bool) {
        m_parts.shell.Print(DownloadFields(args));
    };
}

CWinCommands::~CWinCommands() {
    // The watcher captured this object, so it has to be cleared before the object goes.
    SearchDownloadWatcher() = nullptr;
    qApp->removeEventFilter(this);
}

void CWinCommands::SetMainWindow(CMasterWnd* main) {
    m_main = main;
    // Null is allowed and just forgets the window, after which the commands that need it answer
    // with an error.
    if (!main) return;
    MakeActive(main);
    connect(main, &QWidget::windowTitleChanged, this, [this](const QString& title) {
        m_parts.shell.Print({"title", ui::ToBytes(title)});
    });
}

void CWinCommands::MakeActive(QWidget* window) {
    // Moves the window to the end and drops entries whose window was deleted: with A, B, C
    // recorded, making A active leaves B, C, A. Each window is thus listed once.
    m_shown.erase(
        std::remove_if(m_shown.begin(), m_shown.end(),
                       [window](const QPointer<QWidget>& w) { return !w || w == window; }),
        m_shown.end());
    m_shown.emplace_back(window);
}

QWidget* CWinCommands::Active() {
    // A dialog that waits for an answer comes before everything else, then any other modal widget,
    // since the windows behind them would not take a user's input either.
    if (QWidget* dialog = m_answers.OpenDialog()) return dialog;
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    // Walked from the end, so a window that was hidden gives way to the one made active before it.
    for (auto it = m_shown.rbegin(); it != m_shown.rend(); ++it)
        if (*it && (*it)->isVisible()) return *it;
    return nullptr;
}

bool CWinCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    // The client's windows: the panels (docked ones are children of the main window) and the
    // top-level windows other than popups.
    const bool panel = qobject_cast<CDockWnd*>(widget) != nullptr;
    // Popups and tool tips are left out, or an open menu would become the window the next command
    // acts on.
    const bool window = widget->isWindow() && widget->windowType() != Qt::Popup &&
                        widget->windowType() != Qt::ToolTip;
    if (panel || window) MakeActive(widget);
    // The event is only noted and goes on to its widget.
    return false;
}

void CWinCommands::Defer(std::function<void()> work) {
    // The hold keeps later input lines waiting until the work is done, although the command itself
    // returns at once. If the work opens a question, CWinAnswers lifts this hold for the wait and
    // puts it back, so the release below still has its match.
    m_parts.shell.Hold();
    // Running after the command has returned lets a dialog or menu opened by the work wait for its
    // answer; inside a running command it would be cancelled.
    QTimer::singleShot(0, this, [this, work = std::move(work)] {
        work();
        m_parts.shell.Release();
        // Comes after the release, since lines that piled up behind the hold are read from here.
        m_parts.resumeInput();
    });
}

void CWinCommands::Register() {
    // The number after each name is how many arguments the handler indexes, so the two must change
    // together.
    CNodeShell& shell = m_parts.shell;
    shell.Add("win", "open", 1, [this](const auto& args) { return Open(args[0]); });
    shell.Add("win", "click", 1, [this](const auto& args) { return Click(args[0]); });
    shell.Add("win", "type", 2, [this](const auto& args) { return Type(args[0], args[1]); });
    shell.Add("win", "select", 2, [this](const auto& args) { return Select(args[0], args[1]); });
    shell.Add("win", "dump", 1, [this](const auto& args) { return Dump(args[0]); });
    shell.Add("win", "browse", 2, [this](const auto& args) { return Browse(args[0], args[1]); });
    shell.Add("win", "header", 2, [this](const auto& args) { return Header(args[0], args[1]); });
    shell.Add("win", "grab", 1, [this](const auto& args) { return Grab(args[0]); });
    shell.Add("win", "size", 2, [this](const auto& args) { return Size(args[0], args[1]); });
    shell.Add("win", "columns", 1, [this](const auto& args) { return Columns(args[0]); });
    shell.Add("win", "menu", 1, [this](const auto& args) { return Menu(args[0]); });
    shell.Add("win", "resize", 3,
              [this](const auto& args) { return Resize(args[0], args[1], args[2]); });
    shell.Add("win", "show", 1, [this](const auto& args) { return Show(args[0]); });
    shell.Add("win", "arg", 1, [this](const auto& args) {
        // The text is copied into the work, because args may be gone when the loop gets to it.
        Defer([this, text = args[0]] { m_frame.HandleCommandLineArg(text); });
        return std::string();
    });
    shell.Add("win", "answer", 1, [this](const auto& args) { return m_answers.Answer(args[0]); });
    shell.Add("win", "mounts", 1, [this](const auto& args) { return Mounts(args[0]); });
}

std::string CWinCommands::Mounts(const std::string& file) {
    // Nothing is read here: the function stays installed and calls LocalDriveRoots with this file
    // each time the drive roots are asked for.
    CScanFiletypeList::DriveRoots() = [file] { return platform::LocalDriveRoots(file); };
    return "";
}

std::string CWinCommands::Open(const std::string& text) {
    // Windows are opened through the main window, so there is nothing to do before it exists or
    // once it is being torn down.
    if (!m_main || m_main->IsDestroying()) return "no main window";
    // The name, then the argument (a server's network text may hold blanks).
    std::vector<std::string> parts = SplitFields(text, 2);
    // At most two parts are asked for, the second being the argument and empty when none was
    // given.
    if (parts.empty()) return "usage";
    const std::string name = parts[0];
    const std::string arg = parts.size() > 1 ? parts[1] : "";
    if (!OpenByName(*m_main, name, arg)) return "unknown window";
    QWidget* window = OpenedWindow(*m_main, name, arg);
    if (!window) return "not opened";
    // A window that was already open may send no Show event, so it is made active explicitly.
    MakeActive(window);
    if (auto* box = dynamic_cast<CMessageBoxWnd*>(window))
        m_parts.shell.Print({"box", box->Text()});
    return "";
}

// Tries the places a name can mean from the nearest outwards, and the first match wins: controls,
// list menu commands, painted tabs and colour cells, then the main window. The lookup is done now,
// so errors come back at once; the click itself goes through Defer.
std::string CWinCommands::Click(const std::string& name) {
    QWidget* active = Active();
    if (!active) return "no window";
    uint64_t id = 0;
    // The limit keeps a command id within int, so the casts further down lose nothing.
    const bool numeric = ParseUnsigned(name, 10, INT32_MAX, id);
    WinTarget target = FindTarget(active, name);
    // A search window's commands by id, its list's menu commands among them, before those of
    // the main window around it.
    if (auto* search = qobject_cast<CSearchWnd*>(active); search && numeric && !target.Found()) {
        QPointer<CSearchWnd> window = search;
        // The id is handed on without a check that the window knows it, so the command succeeds
        // either way. The QPointer covers a window closed before the work runs.
        Defer([window, id] {
            if (window) window->OnCommand(static_cast<int>(id));
        });
        return "";
    }
    // A docked panel is active on its own, so the window around it is searched only when the panel
    // has no such control.
    if (!target.Found() && active->window() != active) target = FindTarget(active->window(), name);
    if (target.Found()) {
        // Reported as an error, since a click on a disabled control would have no effect.
        if (!target.Enabled()) return "disabled";
        Defer([target] { target.Click(); });
        return "";
    }
    // A command of the context menu a list of the window builds for its selection.
    if (auto command = FindListCommand(active, name)) {
        Defer([command = *command] { RunListCommand(command); });
        return "";
    }
    // The tabs the Networks window paints.
    if (auto* servers = qobject_cast<CServersWnd*>(active); servers && TabNamed(name)) {
        QPointer<CServersWnd> window = servers;
        // The point is taken while the tab is known to exist, and only the click waits for the
        // loop.
        const QPointF at = servers->TabRect(*TabNamed(name)).center();
        Defer([window, at] {
            if (window) ClickAt(window, at);
        });
        return "";
    }
    // The cells a colour page of the Settings window paints, by their keys.
    for (CColorPreviewPage* page : active->findChildren<CColorPreviewPage*>()) {
        for (const ColorPageEntry& entry : page->Table().entries) {
            // Headings share the table with the cells but are not something to click, so a
            // heading's key never matches.
            if (entry.IsHeading() || entry.key != name) continue;
            QPointer<CColorPreviewPage> shown = page;
            const QPointF at = CColorPreviewPage::EntryRect(entry).center();
            Defer([shown, at] {
                if (shown) ClickAt(shown, at);
            });
            return "";
        }
    }
    // The main window's own commands by id, and the buttons it paints by their captions.
    if (!m_main || active->window() != m_main) return "no such control";
    if (numeric) {
        QPointer<CMasterWnd> main = m_main;
        Defer([main, id] {
            if (main) main->OnCommand(static_cast<int>(id));
        });
        return "";
    }
    for (const CMasterWnd::BarButton& button : m_main->ComputeBar().buttons) {
        // Captions are compared in lower camel form, the same form in which a menu command can be
        // named.
        if (LowerCamel(ui::ToQString(button.text)) != ui::ToQString(name)) continue;
        QPointer<CMasterWnd> main = m_main;
        const QPointF at = button.rect.center();
        Defer([main, at] {
            if (main) ClickAt(main, at);
        });
        return "";
    }
    return "no such control";
}

std::string CWinCommands::Type(const std::string& name, const std::string& text) {
    QWidget* active = Active();
    if (!active) return "no window";
    QWidget* edit = FindEdit(active, name);
    // As with clicks, the panel's own edits come before those of the window around it.
    if (!edit && active->window() != active) edit = FindEdit(active->window(), name);
    if (!edit) return "no such edit";
    if (!edit->isEnabled()) return "disabled";
    // The edit may be deleted before the loop runs the work, hence the guarded pointer.
    QPointer<QWidget> target = edit;
    Defer([target, text] {
        if (target) TypeInto(target, text);
    });
    return "";
}

QWidget* CWinCommands::FindList(const std::string& name) {
    std::vector<QWidget*> windows;
    if (QWidget* active = Active()) {
        // Order decides between lists of the same name: the active widget, its window, then the
        // visible windows from the latest back. A window may be listed twice, which costs a
        // repeated search and nothing more.
        windows.push_back(active);
        windows.push_back(active->window());
    }
    for (auto it = m_shown.rbegin(); it != m_shown.rend(); ++it)
        if (*it && (*it)->isVisible()) windows.push_back(*it);
    for (QWidget* window : windows) {
        QWidget* list = FindNamed(window, name);
        // FindNamed may hit a widget that is no list, so one counts only if DumpList can read it;
        // otherwise the search goes on.
        if (list && DumpList(list)) return list;
    }
    return nullptr;
}

std::string CWinCommands::Select(const std::string& list, const std::string& rows) {
    QWidget* widget = FindList(list);
    if (!widget) return "no such list";
    bool ok = false;
    // No value stands for all rows and is passed on to SelectRows as it is.
    const std::optional<std::vector<size_t>> wanted = ParseRows(rows, ok);
    if (!ok) return "bad rows";
    // The rows are numbered as "win dump" shows them.
    if (COpenNapNetwork* network = COpenNapNetwork::Current(); network && list == kServersList)
        ServerRows(*network);
    return SelectRows(widget, wanted);
}

std::string CWinCommands::Dump(const std::string& list) {
    QWidget* widget = FindList(list);
    if (!widget) return "no such list";
    std::vector<std::vector<std::string>> rows;
    // The servers list is read from the network's model; without a current network it is read like
    // other lists.
    if (COpenNapNetwork* network = COpenNapNetwork::Current(); network && list == kServersList) {
        rows = ServerRows(*network);
    } else if (auto* results = qobject_cast<CSearchResultList*>(widget)) {
        // The kind of each row, then its nine cells.
        for (int r = 0; r < results->ItemCount(); ++r)
            rows.push_back(results->RowFields(static_cast<size_t>(r)));
    } else {
        // FindList returned this widget only because DumpList gave a result for it, so there is
        // one to take here.
        rows = *DumpList(widget);
    }
    // Each row is copied, as the word "row" is put in front of its cells before printing.
    for (std::vector<std::string> cells : rows) {
        cells.insert(cells.begin(), "row");
        m_parts.shell.Print(cells);
    }
    // The browse window's status line follows its rows.
    if (auto* browse = qobject_cast<CBrowseWnd*>(widget->window()))
        m_parts.shell.Print({"status", browse->StatusText()});
    return "";
}

std::string CWinCommands::Browse(const std::string& network, const std::string& user) {
    if (!m_main || m_main->IsDestroying()) return "no main window";
    // The call takes the user first and the network second, the reverse of the command's own
    // order.
    m_main->ShowBrowseWnd(user, network, 0);
    for (CFloatWnd* window : m_main->FloatWnds()) {
        auto* browse = dynamic_cast<CBrowseWnd*>(window);
        // Several browse windows can be open, so both the user and the network have to match
        // before one is made active.
        if (!browse || browse->UserName() != user || browse->NetworkName() != network) continue;
        MakeActive(browse);
        return "";
    }
    return "not opened";
}

std::string CWinCommands::Header(const std::string& list, const std::string& column) {
    auto* view = qobject_cast<QTreeView*>(FindList(list));
    if (!view) return "no such list";
    uint64_t c = 0;
    // Columns count from 0, so with four columns 3 is the last one taken. The limit of INT32_MAX
    // keeps the cast to int from wrapping.
    if (!ParseUnsigned(column, 10, INT32_MAX, c) || static_cast<int>(c) >= view->header()->count())
        return "no such column";
    QPointer<QHeaderView> header = view->header();
    const int section = static_cast<int>(c);
    Defer([header, section] {
        if (!header) return;
        // Worked out when the click is sent, so earlier scrolling or resizing is accounted for. A
        // section at 120 that is 80 wide is clicked at 160, in the middle and clear of the edges
        // where a drag resizes it.
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        ClickAt(header->viewport(), QPointF(x, header->height() / 2.0));
    });
    return "";
}

std::string CWinCommands::Show(const std::string& what) {
    if (what != "peer") return "usage";
    if (!m_main || m_main->IsDestroying()) return "no main window";
    auto* servers = qobject_cast<CServersWnd*>(m_main->FindPanel("ServersWnd"));
    if (!servers) return "not open";
    const CPeerNetPanelWnd* panel = servers->PeerPanel();
    const QPushButton* connect = panel->Button(CPeerNetPanelWnd::kIdConnect);
    const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    // Stays empty when neither choice is checked, and is then printed as "mode=".
    std::string mode;
    if (panel->Choice(CPeerNetPanelWnd::kIdPrimary)->isChecked()) mode = "primary";
    if (panel->Choice(CPeerNetPanelWnd::kIdSecondary)->isChecked()) mode = "secondary";
    m_parts.shell.Print(
        {"show", "caption=" + panel->CaptionText(), "detail=" + panel->DetailText(),
         "connect=" + ui::ToBytes(connect->text()) + "," + flag(connect->isEnabled()),
         "disconnect=" + flag(panel->Button(CPeerNetPanelWnd::kIdDisconnect)->isEnabled()),
         "mode=" + mode, "strip=" + servers->StatusText(),
         "scroll=" + flag(servers->ScrollBar()->isVisible())});
    return "";
}

std::string CWinCommands::Grab(const std::string& file) {
    QWidget* active = Active();
    if (!active) return "no window";
    // grab renders the widget itself, so windows lying over it do not show in the picture. The
    // format is PNG whatever the file's name ends in.
    if (!active->grab().save(ui::ToQString(file), "PNG")) return "not written";
    m_parts.shell.Print({"grabbed", file});
    return "";
}

std::string CWinCommands::Size(const std::string& width, const std::string& height) {
    if (!m_main || m_main->IsDestroying()) return "no main window";
    uint64_t w = 0;
    uint64_t h = 0;
    if (!ParseUnsigned(width, 10, 10000, w) || !ParseUnsigned(height, 10, 10000, h)) return "usage";
    // A maximized or minimized window is brought back to normal first, so that the size applies to
    // what is shown.
    m_main->showNormal();
    m_main->resize(static_cast<int>(w), static_cast<int>(h));
    m_main->LayoutPanels();
    MakeActive(m_main);
    // The size printed is the one the window really took: resize does not go below the minimum, so
    // asking for 100 with a minimum width of 400 gives 400.
    m_parts.shell.Print({"size", std::to_string(m_main->width()), std::to_string(m_main->height()),
                         "minimum", std::to_string(m_main->minimumWidth()),
                         std::to_string(m_main->minimumHeight())});
    return "";
}

std::string CWinCommands::Columns(const std::string& list) {
    auto* view = qobject_cast<QTreeView*>(FindList(list));
    if (!view) return "no such list";
    const QHeaderView* header = view->header();
    std::vector<std::string> fields = {"columns", list};
    // Widths are listed by logical column, so they keep their places when the user drags columns
    // about.
    for (int c = 0; c < header->count(); ++c)
        fields.push_back(std::to_string(header->sectionSize(c)));
    fields.push_back("order");
    // Here the places run from left to right and each names its logical column: with the third of
    // three columns dragged to the front this prints 2 0 1.
    for (int place = 0; place < header->count(); ++place)
        fields.push_back(std::to_string(header->logicalIndex(place)));
    m_parts.shell.Print(fields);
    return "";
}

std::string CWinCommands::Menu(const std::string& list) {
    auto* view = qobject_cast<QAbstractItemView*>(FindList(list));
    if (!view) return "no such list";
    QPointer<QAbstractItemView> target = view;
    // The menu may run its own loop and wait for an answer as a question, which it can do only
    // outside the command.
    Defer([target] {
        if (!target) return;
        const QModelIndex current = target->currentIndex();
        // The menu is asked for at the middle of the current row, or near the top left corner when
        // there is none.
        const QPoint at = current.isValid() ? target->visualRect(current).center() : QPoint(4, 4);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->viewport()->mapToGlobal(at));
        // Sent to the viewport, whose coordinates visualRect uses and where a scroll area receives
        // its mouse input.
        QApplication::sendEvent(target->viewport(), &event);
    });
    return "";
}

std::string CWinCommands::Resize(const std::string& list, const std::string& column,
                                 const std::string& pixels) {
    // A report list's header, or the header of one of the library's list views.
    QWidget* widget = FindList(list);
    QHeaderView* header = nullptr;
    if (auto* view = qobject_cast<QTreeView*>(widget)) header = view->header();
    if (auto* view = qobject_cast<CStdListView*>(widget)) header = view->Header();
    if (!header) return "no such list";
    uint64_t c = 0;
    uint64_t width = 0;
    if (!ParseUnsigned(column, 10, static_cast<uint64_t>(header->count() - 1), c) ||
        !ParseUnsigned(pixels, 10, 10000, width))
        return "usage";
    // The section is a logical index, so the same number means the same column after columns were
    // moved.
    header->resizeSection(static_cast<int>(c), static_cast<int>(width));
    return "";
}

}  // namespace node
