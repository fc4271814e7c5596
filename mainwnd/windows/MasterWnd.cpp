/*
 * Runs the program's top-level window: a painted button bar above the panels, a tray icon, and the
 * ways to close and exit. The bar's buttons are not widgets; ComputeBar derives them anew from the
 * open panels and floating windows, and painting, hit testing and layout each work from such a
 * result. Tray, help and posted commands meet in OnCommand. CreateFrame must follow construction,
 * and it posts the start-up command. Ending goes through DestroyWindow, which unhooks the services
 * and saves the placement before the deferred delete, while m_destroying and g_appClosing hold
 * back late work.
 */
#include "mainwnd/windows/MasterWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <algorithm>
#include <ctime>
#include <limits>
#include <utility>

#include "chat/UserListsService.h"
#include "core/DesktopOpen.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/TulgoApp.h"
#include "mainwnd/MasterRules.h"
#include "mainwnd/windows/BannerStrip.h"
#include "mainwnd/windows/CloseActionDlg.h"
#include "mainwnd/windows/ExitPromptDlg.h"
#include "mainwnd/windows/LicenceDlg.h"
#include "mainwnd/windows/ModalRunner.h"
#include "mainwnd/windows/PowerOff.h"
#include "mainwnd/windows/WindowMakers.h"
#include "net/MasterDelivery.h"
#include "net/NetworkManager.h"
#include "net/SocketManager.h"
#include "peernet/PeerNetControl.h"
#include "transfers/TransferServices.h"
#include "ui/WindowHostRegistry.h"
#include "ui/windows/DockWnd.h"
#include "ui/windows/FloatWnd.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtMenu.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"
#include "ui/windows/WindowPlacement.h"
#include "ui/windows/WindowUtil.h"

using mainwnd::SmallIcon;

namespace {

// Language slots of the main window.
constexpr int kTextNetworks = 1600;
constexpr int kTextLibrary = 1601;
constexpr int kTextChat = 1602;
constexpr int kTextSearch = 1603;
constexpr int kTextHotlist = 1604;
constexpr int kTextTransfers = 1605;
constexpr int kTextBandwidth = 1606;
constexpr int kTextIgnored = 1607;
constexpr int kTextSettings = 1608;
constexpr int kTextHelp = 1609;
constexpr int kTextListChannels = 1610;
constexpr int kTextNewSearch = 1611;
constexpr int kTextShow = 1612;
constexpr int kTextHide = 1613;
constexpr int kTextExitWhenDone = 1614;
constexpr int kTextShutdownWhenDone = 1615;
constexpr int kTextResetWindows = 1616;
constexpr int kTextReceiveMessage = 1617;
constexpr int kTextAutoStartup = 1618;
constexpr int kTextExit = 1619;
constexpr int kTextTrayFailure = 1620;
constexpr int kTextOk = 11100;
// The system menu's entries.
constexpr int kSysResetWindows = 300;
constexpr int kSysAutoStartup = 301;
constexpr int kSysShutdownWhenDone = 302;
constexpr int kSysExitWhenDone = 303;
constexpr int kSysExit = 304;
constexpr int kSysHide = 305;

constexpr int kUnset = ui::kUnsetPosition;

const std::string kPlacement = "MasterWnd_Pos";
// Any show command; unknown ones show the window normally.
constexpr IntSetting kShowState{"MasterWnd_State", kUnset};
// The hot list's width in pixels; the layout keeps it between its own bounds.
constexpr IntSetting kHotlistWidth{"MasterWnd_HLDivPos", 150, 0, 32767};
constexpr size_t kFloatButtonText = 256;
constexpr size_t kSubButtonText = 1000;

// Set by the constructor; the destructor clears it only if it still points at that window.
CMasterWnd* g_mainWnd = nullptr;
// When set, it answers in place of Qt whether a tray exists; an empty function brings Qt's answer
// back.
std::function<bool()> g_trayProbe;

bool TrayAvailable() {
    return g_trayProbe ? g_trayProbe() : QSystemTrayIcon::isSystemTrayAvailable();
}

// A text cut to at most n bytes, where a character begins.
std::string Cut(std::string text, size_t n) {
    // Past this test text[n] exists and is the first byte to be dropped. While it is a UTF-8
    // continuation byte the cut moves back: "aé" is 3 bytes, so a limit of 2 lands inside "é" and
    // leaves "a".
    if (text.size() <= n) return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    return text;
}

QRect ScreenDefaultGeometry() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen an area of 800 by 600 stands in, so a geometry always results.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    return CMasterWnd::DefaultGeometry(area, ui::DialogBaseUnits());
}

void CentreOnDesktop(QWidget* window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect r = window->geometry();
    r.moveCenter(screen->availableGeometry().center());
    window->move(r.topLeft());
}

// Which sub-row a panel's kind selects: 0 none, 1 channels, 2 searches.
int SubRowOf(const CDockWnd* panel) {
    // Null is accepted, so TopPanel's result can be passed on unchecked.
    if (!panel) return 0;
    if (panel->PanelName() == "ChannelListWnd" || panel->PanelName() == "ChannelWnd") return 1;
    if (panel->PanelName() == "SearchWnd") return 2;
    return 0;
}

// The bar's x positions and widths were chosen for a font whose average character is 6 pixels
// wide; they grow and shrink with the program font's, as dialog units do, so the captions fit.
constexpr int kBarDesignCharWidth = 6;

// Scales both edges and takes the width as their difference, so that neighbours keep their spacing
// despite rounding. With 7-pixel characters, x 492 and width 61 give the edges 574 and 645, a
// width of 71. The y position and the height are not scaled.
QRect BarRect(int x, int y, int width) {
    const int unit = ui::DialogBaseUnits().x;
    const auto scaled = [unit](int v) { return v * unit / kBarDesignCharWidth; };
    const int left = scaled(x);
    return QRect(left, y, scaled(x + width) - left, CMasterWnd::kButtonHeight);
}

// Four cells a row: the sub-row of channel or search panels.
QRect CellRect(size_t cell, int top) {
    // Cell 5 is column 1 of row 1: x 174, 24 pixels below top. The fourth column is 2 narrower, so
    // it ends at 518 + 166 = 684, flush with the main row.
    const int column = static_cast<int>(cell % 4);
    const int row = static_cast<int>(cell / 4);
    return BarRect(column * 172 + 2, top + row * 24, column == 3 ? 166 : 168);
}

int RowsFor(size_t cells) {
    // Rounds up: 0 cells need no row, 4 need one and 5 need two.
    return static_cast<int>((cells + 3) / 4);
}

// The floating windows' buttons share the top row left of "Ignored" with the banner, in cells
// of the sub-row's width while they fit, narrower as more windows open (down to about an icon's
// width; windows beyond that many get no button), so that opening one moves nothing below it.
constexpr int kTopRowLeft = 2;
constexpr int kTopRowWidth = 486;
constexpr int kFloatCellWidth = 168;
constexpr int kLeastFloatCellWidth = 24;
constexpr int kCellGap = 4;

// The result may hold fewer cells than count, so callers must loop over the cells and not over the
// windows.
std::vector<QRect> FloatCells(size_t count) {
    const QRect room = BarRect(kTopRowLeft, 2, kTopRowWidth);
    const int gap = BarRect(0, 0, kCellGap).width();
    const int least = BarRect(0, 0, kLeastFloatCellWidth).width();
    int width = BarRect(kTopRowLeft, 2, kFloatCellWidth).width();
    size_t shown = count;
    // One gap is added to the room because n cells have only n - 1 gaps between them. With 6-pixel
    // characters, three windows give 490 / 3 - 4 = 159, while two would give 241 and are held to
    // 168.
    if (count > 0) width = std::min(width, (room.width() + gap) / static_cast<int>(count) - gap);
    if (width < least) {
        width = least;
        // With 6-pixel characters and 18 windows the width would be 23, under the least of 24, so
        // 490 / 28 = 17 cells remain.
        shown = static_cast<size_t>((room.width() + gap) / (least + gap));
    }
    std::vector<QRect> cells;
    for (size_t i = 0; i < shown; ++i)
        cells.emplace_back(room.left() + static_cast<int>(i) * (width + gap), room.top(), width,
                           CMasterWnd::kButtonHeight);
    return cells;
}

}  // namespace

CMasterWnd* GetMainWnd() {
    return g_mainWnd;
}

void CMasterWnd::SetTrayProbe(std::function<bool()> probe) {
    g_trayProbe = std::move(probe);
}

CMasterWnd::CMasterWnd() : QWidget(nullptr) {
    g_mainWnd = this;
    // Without tracking, moves arrive only while a button is down, and the divider's cursor would
    // not change on hovering.
    setMouseTracking(true);
    setWindowTitle(QString::fromLatin1(kProgramTitle));
    setWindowIcon(mainwnd::ProgramIcon());
    for (int i = 0; i < mainwnd::kSmallIconCount; ++i)
        m_icons[static_cast<size_t>(i)] = mainwnd::SmallIconAt(i);
    m_hotlistWidth = ReadSetting(kHotlistWidth);
    if (WindowMakers().banner) m_banner = WindowMakers().banner(this);
    // The plain strip steps in when no maker is registered or the maker returns null, so later
    // code uses m_banner without a test.
    if (!m_banner) m_banner = new CBannerStrip(this);
    m_banner->setGeometry(BannerRect());
    m_banner->show();

    // These pointers lead into this window; OnDestroyWindow takes them back, and any new one set
    // here needs its counterpart there.
    services().masterWnd = this;
    services().mainWindowHost = WindowHost();
    services().masterDelivery = &Router();
    services().transferUserActions = &m_transferActions;
    if (IBandwidthThrottle* throttle = services().bandwidthThrottle)
        throttle->SetSecondTick(&m_secondTick);
}

CMasterWnd::~CMasterWnd() {
    // Covers a window deleted without DestroyWindow. After DestroyWindow the flag is set, so the
    // teardown is not run twice.
    if (!m_destroying) {
        m_destroying = true;
        OnDestroyWindow();
    }
    if (g_mainWnd == this) g_mainWnd = nullptr;
}

bool CMasterWnd::CreateFrame() {
    // The minimum comes before the geometry, so that Qt holds the restored size to it at once.
    UpdateMinimumSize(ComputeBar());
    const std::optional<QRect> stored = ui::ReadPlacement(kPlacement);
    setGeometry(stored ? ui::BringOntoScreen(*stored) : ScreenDefaultGeometry());
    AddTrayIcon();
    // When the program is already closing, the window is neither shown nor sent the start-up
    // command, but creation still counts as done.
    if (g_appClosing) return true;
    // Only the default geometry is centred; a stored position stays where the user left it.
    if (!stored) CentreOnDesktop(this);
    if (g_startMinimised) {
        // Hide needs the tray icon added above: without one it minimises the window instead.
        Hide();
    } else if (ReadSetting(kShowState) == ui::kShowMaximized) {
        showMaximized();
    } else {
        showNormal();
    }
    // Posted rather than called, so start-up work runs from the event loop after the window has
    // been shown.
    PostCommand(kCmdStartup);
    return true;
}

// ---- commands ---------------------------------------------------------------------------

void CMasterWnd::PostCommand(int id) {
    // The queued call is bound to this window, so Qt drops it if the window is deleted first.
    QMetaObject::invokeMethod(
        this, [this, id] { OnCommand(id); }, Qt::QueuedConnection);
}

void CMasterWnd::PostFinishCommand(FinishAction action) {
    // Any other action posts nothing.
    if (action == FinishAction::Exit) PostCommand(kCmdFinishExit);
    if (action == FinishAction::PowerOff) PostCommand(kCmdFinishPowerOff);
}

void CMasterWnd::OnCommand(int id) {
    // A command posted earlier can still arrive between DestroyWindow and the actual delete.
    if (m_destroying) return;
    switch (id) {
        case kCmdStartup:
            OnStartup();
            break;
        case kCmdShow:
            Show();
            break;
        case kCmdHide:
            Hide();
            break;
        case kCmdExitWhenDone:
            ApplyMenuToggle(MenuToggle::ExitWhenDone);
            break;
        case kCmdShutdownWhenDone:
            ApplyMenuToggle(MenuToggle::ShutdownWhenDone);
            break;
        case kCmdExit:
            OnExit();
            break;
        case kCmdReceiveMessage: {
            std::string network;
            std::string user;
            IUserLists* lists = services().userLists;
            // The lookup fills in network and user, in that order, while the message window takes
            // the user first. Nothing opens when no unread message is found.
            if (lists && lists->FindOldestUnread(network, user))
                ShowIncomingMessageWnd(user, network);
            break;
        }
        case kCmdResetLayout:
            OnResetLayout();
            break;
        case kCmdAutoStartup:
            // By the tray item's check mark as the menu showed it.
            ToggleStartAtLogon(m_trayAutoChecked);
            break;
        case kCmdHelp:
            OpenWebSitePageOrSay(kHelpPagePath, "Online Help");
            break;
        case kCmdPrivacy:
            OpenWebSitePageOrSay(kPrivacyPagePath, "The Privacy Policy");
            break;
        case kCmdLicence:
            // Not accepting ends the program even when the agreement was opened from the help
            // menu. This goes straight to DestroyWindow, so the exit prompt for running transfers
            // is not shown.
            if (!RunLicenceAgreement(this)) DestroyWindow();
            break;
        case kCmdAbout:
            OnAbout();
            break;
        case kCmdFinishExit:
            DestroyWindow();
            break;
        case kCmdFinishPowerOff:
            OnShutdownComputer();
            break;
        default:
            // A network command that arrives here is matched against a newly built menu;
            // PopupNetworkMenu passes the very menu the user chose from.
            if (id >= static_cast<int>(kFirstNetworkCommand) &&
                id <= static_cast<int>(kLastNetworkCommand))
                OnChannelMenuCommand(static_cast<uint32_t>(id), RebuildNetworkMenu());
            break;
    }
}

void CMasterWnd::OnSysCommand(int id) {
    // The switches are tried first; what they don't handle is translated to a main command, where
    // 0 means there is none.
    if (ApplySystemSwitch(id)) return;
    if (const int command = MainCommandOfSystemCommand(id)) OnCommand(command);
}

void CMasterWnd::OnStartup() {
    ShowServersWnd();
    // The closing flag is tested again before the banner, the downloads and the connection, so a
    // program that began to close in an earlier step does not start more work.
    if (!g_appClosing) {
        const std::string page = BannerPageUrl();
        if (!page.empty()) m_banner->Navigate(page);
    }
    // Without a tray closing the window ends the program; the user is told once, in a box
    // opened after the window is shown and has raised itself over its first panel, so that the
    // box comes up on top of it.
    if (!m_tray)
        ShowMessageBox(this, kTrayFailureBox, 0, "Tulgo", LangText(kTextTrayFailure), 235, 1, 1, 1,
                       LangText(kTextOk), nullptr, nullptr);
    if (!g_appClosing) {
        if (IIncomingFolder* folder = services().incomingFolder)
            folder->ReloadIncompleteDownloads(true);
    }
    // A minimised start does not connect by itself, even with the setting on.
    if (!g_appClosing && !g_startMinimised && ReadSetting(kAutoConnect)) {
        if (IPeerNetControl* peer = services().peerNet) peer->Start();
    }
    m_started = true;
}

void CMasterWnd::Show() {
    // Hide recorded this state; showNormal alone would bring a maximised window back at its normal
    // size.
    if (m_wasMaximised) {
        showMaximized();
    } else {
        showNormal();
    }
    raise();
    activateWindow();
}

void CMasterWnd::Hide() {
    // Without a tray icon a hidden window could not be reached again.
    if (!m_tray) {
        showMinimized();
        return;
    }
    // Recorded only while visible, so a second Hide does not overwrite what the first one noted.
    if (isVisible()) m_wasMaximised = isMaximized();
    hide();
}

void CMasterWnd::OnClose() {
    if (m_destroying) return;
    const int32_t stored = ReadSetting(CCloseActionDlg::kCloseAction);
    // The tray matters as well as the stored answer: hiding is only of use when an icon can bring
    // the window back.
    CloseStep step = CloseStepFor(HasTrayIcon(), stored);
    if (step == CloseStep::Ask) {
        CCloseActionDlg prompt(this);
        // Cancelled (Escape or the prompt's close box): no answer, so the close is abandoned.
        if (mainwnd::RunModal(prompt) != QDialog::Accepted || m_destroying) return;
        // The prompt returns no choice of its own; it has written the setting, which is therefore
        // read a second time.
        step = CloseStepAfterPrompt(ReadSetting(CCloseActionDlg::kCloseAction));
    }
    if (step == CloseStep::Exit) {
        OnExit();
    } else {
        Hide();
    }
}

void CMasterWnd::OnExit() {
    if (m_destroying) return;
    ITransferManager* transfers = services().transferManager;
    // Without a transfer manager the counts are taken as zero and the window ends without a
    // question.
    const TransferCounts counts = transfers ? transfers->Counts() : TransferCounts{};
    if (counts.downloads + counts.uploads == 0) {
        DestroyWindow();
        return;
    }
    CExitPromptDlg prompt(this);
    // The prompt runs an event loop in which another command may end the window, so m_destroying
    // is tested again even after OK.
    if (mainwnd::RunModal(prompt) != QDialog::Accepted || m_destroying) return;
    switch (prompt.ChoiceMade()) {
        case CExitPromptDlg::kExitAfterTransfers:
        case CExitPromptDlg::kPowerOffAfterTransfers:
            // Both waiting choices leave the networks first and hand the finish action to the
            // transfer manager. The window is hidden but stays alive, because PostFinishCommand
            // needs it to receive the closing command.
            if (services().networkManager) services().networkManager->Disconnect();
            if (transfers) {
                transfers->SetFinishAction(prompt.ChoiceMade() ==
                                                   CExitPromptDlg::kPowerOffAfterTransfers
                                               ? FinishAction::PowerOff
                                               : FinishAction::Exit);
            }
            Hide();
            break;
        // kExitNow comes here: the window ends without waiting for the transfers.
        default:
            DestroyWindow();
            break;
    }
}

void CMasterWnd::OnShutdownComputer() {
    // The request is made before the exit is posted, so it already stands when the window ends.
    // The exit itself takes the ordinary path and saves the settings.
    mainwnd::RequestPowerOffAfterExit();
    PostCommand(kCmdFinishExit);
}

void CMasterWnd::OnResetLayout() {
    // A maximised or minimised state is left first, so the default geometry applies to the normal
    // window.
    showNormal();
    setGeometry(ScreenDefaultGeometry());
    CentreOnDesktop(this);
    if (services().settings) {
        // The stored values go too, or the next start would bring the old layout back if this run
        // did not end in an orderly way.
        ui::RemovePlacement(kPlacement);
        services().settings->Remove(kShowState.key);
        services().settings->ResetWindowDims();
    }
    for (CFloatWnd* window : FloatWnds()) window->CentreOn(this);
    for (CDockWnd* panel : DockedPanels()) panel->EnsureDocked();
}

void CMasterWnd::DestroyWindow() {
    // Makes a second call harmless, for instance from a command handled while the teardown runs.
    if (m_destroying) return;
    // Set before the teardown, so that OnClose, OnExit and OnCommand return at once if something
    // in it calls back.
    m_destroying = true;
    OnDestroyWindow();
    // Questions still open end unanswered, so their loops return before the window goes.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog && dialog->isVisible()) dialog->reject();
    }
    hide();
    // The delete is deferred because this is often reached from one of the window's own handlers,
    // which must return first.
    deleteLater();
}

// Runs once, guarded by m_destroying in both callers. The state has to be saved while the window
// is still as the user left it, so DestroyWindow hides it only afterwards.
void CMasterWnd::OnDestroyWindow() {
    // Each pointer is cleared only if it still refers to this window, so that one set by another
    // owner survives.
    if (services().masterDelivery == &Router()) services().masterDelivery = nullptr;
    if (services().transferUserActions == &m_transferActions)
        services().transferUserActions = nullptr;
    if (services().mainWindowHost == WindowHost()) services().mainWindowHost = nullptr;
    // The throttle holds the address of a member, so it must let go before the window is deleted.
    if (IBandwidthThrottle* throttle = services().bandwidthThrottle)
        throttle->SetSecondTick(nullptr);
    if (services().networkManager) {
        for (const auto& network : services().networkManager->Networks()) network->OnShutdown();
    }
    RemoveTrayIcon();
    if (services().settings) {
        services().settings->Set(kShowState, ui::ShowCommandOf(this));
        const QRect normal = ui::NormalClientRect(this);
        // An invalid rectangle is not written, which leaves the earlier placement in the settings.
        if (normal.isValid()) ui::WritePlacement(kPlacement, normal);
        services().settings->Set(kHotlistWidth, m_hotlistWidth);
    }
    // Set after the saving above; from here on LayoutPanels stops before it places anything.
    g_appClosing = true;
    // Panels that go with the window find no main window to call.
    if (services().masterWnd == this) services().masterWnd = nullptr;
}

// ---- tray --------------------------------------------------------------------------------

QMenu* CMasterWnd::TrayMenu() {
    // Built on first use and then kept; the entries that vary are updated each time it is about to
    // show.
    if (!m_trayMenu) BuildTrayMenu();
    return m_trayMenu;
}

void CMasterWnd::BuildTrayMenu() {
    m_trayMenu = new QMenu(this);
    const auto add = [this](int id, int slot, bool checkable) {
        QAction* action = m_trayMenu->addAction(ui::LangQText(slot));
        // The command id travels in the action's data, from which the triggered handler below
        // reads it and RefreshTrayMenu recognises the entry.
        action->setData(id);
        action->setCheckable(checkable);
        return action;
    };
    add(kCmdShow, kTextShow, false);
    add(kCmdHide, kTextHide, false);
    m_trayMenu->addSeparator();
    add(kCmdExitWhenDone, kTextExitWhenDone, true);
    add(kCmdShutdownWhenDone, kTextShutdownWhenDone, true);
    m_trayMenu->addSeparator();
    add(kCmdResetLayout, kTextResetWindows, false);
    m_trayMenu->addSeparator();
    add(kCmdAutoStartup, kTextAutoStartup, true);
    m_trayMenu->addSeparator();
    add(kCmdExit, kTextExit, false);
    connect(m_trayMenu, &QMenu::triggered, this,
            [this](QAction* action) { OnCommand(action->data().toInt()); });
    // Check marks and the default entry depend on the current state, so they are set just before
    // the menu appears.
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] { RefreshTrayMenu(); });
}

void CMasterWnd::RefreshTrayMenu() {
    QAction* receive = nullptr;
    QAction* show = nullptr;
    QAction* hideAction = nullptr;
    const MenuChecks checks = CurrentMenuChecks();
    // Kept for the auto start-up command: Qt flips a checkable action when it is clicked, so the
    // action's own mark would no longer tell what the user saw.
    m_trayAutoChecked = checks.autoStartup;
    for (QAction* action : TrayMenu()->actions()) {
        switch (action->data().toInt()) {
            case kCmdReceiveMessage:
                receive = action;
                break;
            case kCmdShow:
                show = action;
                break;
            case kCmdHide:
                hideAction = action;
                break;
            case kCmdExitWhenDone:
                action->setChecked(checks.exitWhenDone);
                break;
            case kCmdShutdownWhenDone:
                action->setChecked(checks.shutdownWhenDone);
                break;
            case kCmdAutoStartup:
                action->setChecked(checks.autoStartup);
                break;
            default:
                break;
        }
    }
    // The entry from the last opening is removed first and added again only if messages are still
    // unread, so it can't appear twice.
    if (receive) {
        m_trayMenu->removeAction(receive);
        receive->deleteLater();
    }
    IUserLists* lists = services().userLists;
    if (lists && lists->HasUnreadMessages()) {
        auto* action = new QAction(ui::LangQText(kTextReceiveMessage), m_trayMenu);
        action->setData(kCmdReceiveMessage);
        // Inserted before the current first action, which puts it at the top of the menu.
        m_trayMenu->insertAction(m_trayMenu->actions().value(0), action);
        m_trayMenu->setDefaultAction(action);
    } else {
        // The default is the entry that changes something: "Show" for a hidden or minimised
        // window, "Hide" otherwise.
        m_trayMenu->setDefaultAction(!isVisible() || isMinimized() ? show : hideAction);
    }
}

void CMasterWnd::AddTrayIcon() {
    // Without a tray the start-up command tells the user.
    if (!TrayAvailable()) return;
    m_tray = new QSystemTrayIcon(m_icons[mainwnd::kIconTray], this);
    m_tray->setToolTip(QStringLiteral("Tulgo"));
    // The menu opens where the right click was, as the tray's own context menu would.
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) OnTrayDoubleClick();
                if (reason == QSystemTrayIcon::Trigger) OnTrayClick();
                if (reason == QSystemTrayIcon::Context) TrayMenu()->popup(QCursor::pos());
            });
    m_tray->show();
}

void CMasterWnd::RemoveTrayIcon() {
    if (!m_tray) return;
    m_tray->hide();
    delete m_tray;
    // m_tray also tells the rest of the class whether there is a tray: once it is null, Hide
    // minimises and the icon and tip setters do nothing.
    m_tray = nullptr;
}

void CMasterWnd::OnTrayDoubleClick() {
    if (!m_tray) return;
    IUserLists* lists = services().userLists;
    // Unread messages come first: the double click then opens the oldest one rather than the main
    // window.
    if (lists && lists->HasUnreadMessages()) {
        OnCommand(kCmdReceiveMessage);
        return;
    }
    // A double click begins with a click, which has shown the window: hiding it again would
    // undo what the user asked for. The tray menu's "Hide" hides it.
    OnTrayClick();
}

void CMasterWnd::OnTrayClick() {
    // One click brings the window up, wherever it is: hidden, minimised or behind others.
    if (!m_tray) return;
    if (!isVisible() || isMinimized()) {
        OnCommand(kCmdShow);
    } else {
        raise();
        activateWindow();
    }
}

void CMasterWnd::SetTrayIcon(int index) {
    // An index outside the small icons is ignored and the present icon stays.
    if (m_tray && index >= 0 && index < mainwnd::kSmallIconCount)
        m_tray->setIcon(m_icons[static_cast<size_t>(index)]);
}

void CMasterWnd::SetTrayTip(const std::string& tip) {
    // The limit counts UTF-8 bytes, so the tip is cut before its conversion to a QString.
    if (m_tray) m_tray->setToolTip(ui::ToQString(Cut(tip, kTrayTipMax)));
}

void CMasterWnd::SetTitle(const std::string& title) {
    setWindowTitle(ui::ToQString(title));
}

void CMasterWnd::TickDockedPanels() {
    for (CDockWnd* panel : DockedPanels()) panel->OnTick();
}

// ---- the host side ----------------------------------------------------------------------

void CMasterWnd::BringToTop() {
    raise();
    activateWindow();
}

void CMasterWnd::Invalidate(bool) {
    update();
}

void CMasterWnd::InvalidateHotlistButton() {
    update(m_hotlistButton);
}

// ---- layout -----------------------------------------------------------------------------

CDockWnd* CMasterWnd::TopPanel(bool dockedOnly) const {
    CDockWnd* top = nullptr;
    for (CDockWnd* panel : DockedPanels()) {
        if (panel->PanelName() == "HotlistWnd" || (dockedOnly && !panel->IsDocked())) continue;
        // Pairs compare by tick first and by order on a tie: tick 500 with order 7 beats tick 500
        // with order 3.
        if (!top || std::pair(panel->ActivationTick(), panel->ActivationOrder()) >
                        std::pair(top->ActivationTick(), top->ActivationOrder()))
            top = panel;
    }
    return top;
}

QRect CMasterWnd::DividerRect() const {
    const int w = ClampHotlistWidth(m_hotlistWidth, width());
    // A window 800 wide with a hot list of 150 has its divider at x 646 to 649, just the gap
    // LayoutPanels leaves. The height is held at 0 or more for a very low window.
    return QRect(width() - w - 4, m_panelTop, 4, std::max(0, height() - 19 - m_panelTop));
}

// Places the docked panels below the bar and the hot list at the right. It also does periodic work
// for networks, sockets, panels and floating windows, so those calls have to stay ahead of the
// early return for an unchanged layout.
void CMasterWnd::LayoutPanels() {
    if (services().networkManager) services().networkManager->OnIdle();
    if (services().socketManager) services().socketManager->FlushQueuedCloses();
    // The two calls above are still made while the program closes; only the layout is skipped.
    if (g_appClosing || m_destroying) return;

    CDockWnd* hotlist = nullptr;
    for (CDockWnd* panel : DockedPanels()) {
        panel->SaveLayout();
        if (panel->PanelName() == "HotlistWnd" && panel->IsDocked()) hotlist = panel;
    }
    for (CFloatWnd* window : FloatWnds()) window->OnTick();

    const BarLayout bar = ComputeBar();
    m_panelTop = bar.panelTop;
    UpdateMinimumSize(bar);
    if (const QRect banner = BannerRect(bar); m_banner->geometry() != banner)
        m_banner->setGeometry(banner);
    const QRect client = rect();
    const int w = ClampHotlistWidth(m_hotlistWidth, client.width());
    QRect panelRect(client.left(), m_panelTop, client.width(),
                    std::max(0, client.height() - m_panelTop));
    // With a client 800 wide and a hot list of 150, the shared area is 646 wide, the divider takes
    // 4 and the hot list starts at 650.
    if (hotlist) panelRect.setWidth(std::max(0, panelRect.width() - (w + 4)));
    // The client rectangle is compared as well, since the hot list's own width is worked out from
    // it.
    if (panelRect == m_panelRect && client == m_clientRect) return;
    m_panelRect = panelRect;
    m_clientRect = client;

    const int panelRight = panelRect.x() + panelRect.width();
    for (CDockWnd* panel : DockedPanels()) {
        if (!panel->IsDocked()) continue;
        if (panel == hotlist) {
            panel->setGeometry(panelRight + 4, panelRect.y(), client.width() - panelRight - 4,
                               panelRect.height());
        } else {
            panel->setGeometry(panelRect);
        }
    }
    update();
}

QRect CMasterWnd::DefaultGeometry(const QRect& workArea, FontBaseUnits units) {
    // Grows 800 by 600 with the program font but never shrinks it: units of 7 by 15 give 933 by
    // 692. The result is then limited to the work area.
    const int width = 800 * std::max(units.x, 6) / 6;
    const int height = 600 * std::max(units.y, 13) / 13;
    return QRect(workArea.topLeft(),
                 QSize(std::min(width, workArea.width()), std::min(height, workArea.height())));
}

QRect CMasterWnd::BannerRect() {
    // Scaled across like the bar's buttons; one pixel lower than they are.
    QRect r = BarRect(3, 2, 485);
    r.setHeight(21);
    return r;
}

// Works out the whole bar from the current panels and windows and changes no member. The buttons
// carry raw window pointers, so a result must be used at once and not stored.
CMasterWnd::BarLayout CMasterWnd::ComputeBar() const {
    BarLayout bar;
    const auto button = [&bar](BarAction action, int x, int y, int w, int textSlot, int icon,
                               bool pressed = false) {
        // The x position and width are given in design pixels and scaled by BarRect; y is used as
        // it is.
        BarButton b{action, BarRect(x, y, w), LangText(textSlot), icon, pressed};
        bar.buttons.push_back(std::move(b));
    };
    button(BarAction::Ignored, 492, 2, 61, kTextIgnored, mainwnd::kIconIgnored);
    button(BarAction::Settings, 557, 2, 61, kTextSettings, mainwnd::kIconSettings);
    button(BarAction::Help, 622, 2, 62, kTextHelp, mainwnd::kIconHelp);

    CDockWnd* topPanel = TopPanel(false);
    // Panels that float are in the list too, so the panel used last overall and the docked one
    // used last can differ.
    CDockWnd* topDocked = TopPanel(true);
    const std::string_view topKind =
        topPanel ? std::string_view(topPanel->PanelName()) : std::string_view();
    const CDockWnd* hotlist = FindPanel("HotlistWnd");
    const bool hotlistDocked = hotlist && hotlist->IsDocked();
    int hotlistIcon = mainwnd::kIconHotlist;
    if (m_secondTick.UnreadState())
        hotlistIcon = std::time(nullptr) % 2 == 0 ? mainwnd::kIconHotlistBlinkEven
                                                  : mainwnd::kIconHotlistBlinkOdd;
    // The main row stays where it is whatever is open: the rows that come and go lie below it.
    constexpr int kMainRow = 26;
    button(BarAction::Networks, 2, kMainRow, 94, kTextNetworks, mainwnd::kIconNetworks,
           topKind == "ServersWnd");
    button(BarAction::Library, 100, kMainRow, 94, kTextLibrary, mainwnd::kIconLibrary,
           topKind == "SharedFilesWnd");
    button(BarAction::Chat, 198, kMainRow, 94, kTextChat, mainwnd::kIconChat,
           SubRowOf(topPanel) == 1);
    button(BarAction::Search, 296, kMainRow, 94, kTextSearch, mainwnd::kIconSearch,
           topKind == "SearchWnd");
    button(BarAction::Hotlist, 394, kMainRow, 94, kTextHotlist, hotlistIcon, hotlistDocked);
    button(BarAction::Transfers, 492, kMainRow, 94, kTextTransfers, mainwnd::kIconTransfers,
           topKind == "TransferWnd");
    button(BarAction::Bandwidth, 590, kMainRow, 94, kTextBandwidth, mainwnd::kIconBandwidth,
           topKind == "BandwidthWnd");
    int top = kMainRow + 24;

    // The sub-row follows the panel used last when it is a channel or search panel, else the
    // docked one used last.
    const int kind = SubRowOf(topPanel) ? SubRowOf(topPanel) : SubRowOf(topDocked);
    bar.subRowActive = kind != 0 && SubRowOf(topPanel) == kind;
    if (kind != 0) {
        size_t cell = 0;
        // Cell 0 always goes to the command button, and the panels follow from cell 1.
        BarButton head{kind == 1 ? BarAction::ListChannels : BarAction::NewSearch,
                       CellRect(cell++, top),
                       LangText(kind == 1 ? kTextListChannels : kTextNewSearch),
                       kind == 1 ? mainwnd::kIconListChannels : mainwnd::kIconNewSearch};
        bar.buttons.push_back(std::move(head));
        for (CDockWnd* panel : DockedPanels()) {
            if (SubRowOf(panel) != kind) continue;
            BarButton b{BarAction::SubPanel, CellRect(cell++, top),
                        Cut(ui::ToBytes(panel->windowTitle()), kSubButtonText)};
            // Pressed marks the docked panel in view, even if a floating one was used later.
            b.pressed = panel == topDocked;
            b.window = panel;
            bar.buttons.push_back(std::move(b));
        }
        // The command button and four panels make 5 cells, so two rows push the panels down by 48
        // pixels.
        top += 24 * RowsFor(cell);
    }

    // The floating windows' buttons, last, in the top row: opening one moves nothing else.
    const std::vector<CFloatWnd*> floats = FloatWnds();
    const std::vector<QRect> cells = FloatCells(floats.size());
    // Windows beyond the last cell get no button, so the loop must not run over floats.
    for (size_t i = 0; i < cells.size(); ++i) {
        BarButton b{BarAction::FloatWindow, cells[i],
                    Cut(ui::ToBytes(floats[i]->windowTitle()), kFloatButtonText)};
        b.pressed = floats[i]->IsActive();
        b.listFont = true;
        b.window = floats[i];
        bar.buttons.push_back(std::move(b));
    }
    // Without a sub-row top is already 26 + 24 = 50.
    bar.panelTop = std::max(50, top);
    return bar;
}

QRect CMasterWnd::BannerRect(const BarLayout& bar) {
    QRect r = BannerRect();
    // The banner gives way to the floating windows' buttons. With 6-pixel characters and two
    // windows the second button ends at 341, so the banner starts at 346 and keeps its right edge
    // at 487.
    for (const BarButton& b : bar.buttons)
        if (b.action == BarAction::FloatWindow)
            r.setLeft(std::max(r.left(), b.rect.right() + 1 + BarRect(0, 0, kCellGap).width()));
    // With three such buttons the left edge would be 491, past the right edge, and the width -3
    // becomes 0.
    if (r.width() < 0) r.setWidth(0);
    return r;
}

QSize CMasterWnd::MinimumClientSize(const BarLayout& bar) {
    // ComputeBar always adds its ten fixed buttons, so this start value is replaced and can't
    // overflow the sum below. With 6-pixel characters the edges 2 and 684 give a width of 686.
    int left = std::numeric_limits<int>::max();
    int right = 0;
    for (const BarButton& b : bar.buttons) {
        left = std::min(left, b.rect.x());
        right = std::max(right, b.rect.x() + b.rect.width());
    }
    // As much room right of the bar as left of it; below it a docked panel's status strip, which
    // holds the panel's Float glyph.
    return QSize(right + left, bar.panelTop + CDockWnd::kStripHeight);
}

void CMasterWnd::UpdateMinimumSize(const BarLayout& bar) {
    // The minimum follows the bar's height, so it grows and shrinks as sub-rows come and go.
    QSize minimum = MinimumClientSize(bar);
    // Never more than the screen holds, or the frame would leave it.
    if (const QScreen* s = screen())
        minimum =
            minimum.boundedTo(s->availableGeometry().size() -
                              QSize(std::max(0, g_frameExtraCx), std::max(0, g_frameExtraCy)));
    if (minimumSize() != minimum) setMinimumSize(minimum);
}

// ---- painting and the mouse -------------------------------------------------------------

void CMasterWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    const BarLayout bar = ComputeBar();
    // Stored so that the mouse handlers judge positions by the bar as it was last painted.
    m_panelTop = bar.panelTop;
    for (const BarButton& b : bar.buttons) {
        painter.setFont(b.listFont ? ui::ProgramDynFont() : ui::ProgramNormalFont());
        // A button without an icon number, as those of panels and floating windows are, shows its
        // window's own icon.
        QIcon icon = b.icon >= 0 ? m_icons[static_cast<size_t>(b.icon)]
                                 : (b.window ? b.window->windowIcon() : QIcon());
        DrawTabButton(painter, b.rect.x(), b.rect.y(), b.rect.width(), b.rect.height(), b.text,
                      &icon, b.pressed ? 1 : 0, false);
        // The floating window is told where its button lies; one without a cell gets no new
        // rectangle here.
        if (b.action == BarAction::FloatWindow)
            static_cast<CFloatWnd*>(b.window)->SetButtonRect(b.rect);
        // Kept so that InvalidateHotlistButton can repaint this button alone.
        if (b.action == BarAction::Hotlist) m_hotlistButton = b.rect;
    }
}

void CMasterWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    update(0, 0, width(), m_panelTop);
    const QPoint pos = event->position().toPoint();
    const CDockWnd* hotlist = FindPanel("HotlistWnd");
    // The divider is tested before the bar and only starts the drag; the new width is taken on
    // release.
    if (hotlist && hotlist->IsDocked() && DividerRect().contains(pos)) {
        m_dividerDrag = true;
        return;
    }
    const BarLayout bar = ComputeBar();
    for (const BarButton& b : bar.buttons) {
        if (!b.rect.contains(pos)) continue;
        const bool subRow = b.action == BarAction::ListChannels ||
                            b.action == BarAction::NewSearch || b.action == BarAction::SubPanel;
        // Leaving the loop here treats the click like one on empty space: the main window comes to
        // the front and no command runs.
        if (subRow && !bar.subRowActive) break;
        OnBarClick(b);
        return;
    }
    BringToTop();
}

void CMasterWnd::OnBarClick(const BarButton& b) {
    switch (b.action) {
        case BarAction::FloatWindow:
            // The cast relies on ComputeBar having stored a CFloatWnd for this action; SubPanel
            // below relies on a CDockWnd in the same way.
            static_cast<CFloatWnd*>(b.window)->BringToFront();
            break;
        case BarAction::Networks:
            ShowServersWnd();
            break;
        case BarAction::Library:
            ShowSharedFilesWnd();
            break;
        case BarAction::Chat:
            ShowChannelsWnd();
            break;
        case BarAction::Search:
            ShowSearchWnd();
            break;
        case BarAction::Hotlist: {
            const CDockWnd* hotlist = FindPanel("HotlistWnd");
            // This button is a switch: it closes a docked hot list and otherwise opens it, even if
            // the list is floating.
            if (hotlist && hotlist->IsDocked()) {
                CloseHotlistWnd();
            } else {
                ShowHotlistWnd();
            }
            break;
        }
        case BarAction::Transfers:
            ShowTransferWnd();
            break;
        case BarAction::Bandwidth:
            ShowBandwidthWnd();
            break;
        case BarAction::Ignored:
            ShowIgnoreWnd();
            break;
        case BarAction::Settings:
            ShowSettings(std::nullopt);
            break;
        case BarAction::Help:
            PopupHelpMenu(b.rect);
            break;
        case BarAction::ListChannels:
            PopupNetworkMenu(b.rect);
            break;
        case BarAction::NewSearch:
            NewSearchWnd(nullptr);
            break;
        case BarAction::SubPanel:
            static_cast<CDockWnd*>(b.window)->BringToFront();
            break;
    }
}

CMenuModel CMasterWnd::HelpMenu() const {
    CMenuModel menu;
    menu.Append(kCmdHelp, "Online Help");
    menu.AppendSeparator();
    menu.Append(kCmdPrivacy, "Privacy Policy");
    menu.Append(kCmdLicence, "License Agreement");
    menu.AppendSeparator();
    menu.Append(kCmdAbout, "About...");
    return menu;
}

CMenuModel CMasterWnd::SystemMenu() const {
    const MenuChecks checks = CurrentMenuChecks();
    CMenuModel menu;
    // Two sets of similar names meet here: kSysCmd names are the command ids OnSysCommand
    // receives, kSys names are the language slots of the captions.
    menu.Append(kSysCmdHide, LangText(kSysHide));
    menu.Append(kSysCmdExit, LangText(kSysExit));
    menu.AppendSeparator();
    menu.Append(kSysCmdExitWhenDone, LangText(kSysExitWhenDone),
                checks.exitWhenDone ? CMenuModel::kChecked : 0u);
    menu.Append(kSysCmdShutdownWhenDone, LangText(kSysShutdownWhenDone),
                checks.shutdownWhenDone ? CMenuModel::kChecked : 0u);
    menu.AppendSeparator();
    menu.Append(kSysCmdAutoStartup, LangText(kSysAutoStartup),
                checks.autoStartup ? CMenuModel::kChecked : 0u);
    menu.AppendSeparator();
    menu.Append(kSysCmdResetWindows, LangText(kSysResetWindows));
    return menu;
}

void CMasterWnd::PopupHelpMenu(const QRect& button) {
    const CMenuModel menu = HelpMenu();
    // Right-aligned below the button, its right edge within the client area.
    const int menuWidth = ui::BuildMenu(menu, this)->sizeHint().width();
    const int right = std::min(button.x() + button.width(), width());
    // For a button ending at 684 and a menu 150 wide, the menu starts at client x 534.
    const QPoint at = mapToGlobal(QPoint(right - menuWidth, button.y() + button.height()));
    const uint32_t id = mainwnd::RunPopupMenu(menu, at, this);
    // An id of 0 means the menu was closed without a choice.
    if (id != 0) OnCommand(static_cast<int>(id));
}

void CMasterWnd::PopupNetworkMenu(const QRect& button) {
    const CMenuModel menu = RebuildNetworkMenu();
    const uint32_t id = mainwnd::RunPopupMenu(
        menu, mapToGlobal(QPoint(button.x(), button.y() + button.height())), this);
    // The same menu object is passed on, so the id is looked up in what the user saw, even if the
    // networks changed meanwhile.
    if (id != 0) OnChannelMenuCommand(id, menu);
}

void CMasterWnd::mouseMoveEvent(QMouseEvent* event) {
    for (CDockWnd* panel : DockedPanels()) panel->SaveLayout();
    const CDockWnd* hotlist = FindPanel("HotlistWnd");
    if (hotlist && hotlist->IsDocked() &&
        (m_dividerDrag || DividerRect().contains(event->position().toPoint()))) {
        setCursor(Qt::SplitHCursor);
    } else {
        unsetCursor();
    }
    QWidget::mouseMoveEvent(event);
}

void CMasterWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dividerDrag || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dividerDrag = false;
    // Released at x 600 in a window 800 wide, this gives 800 - 600 - 3 = 197 before the clamp; the
    // divider then covers 599 to 602, under the pointer.
    m_hotlistWidth = ClampHotlistWidth(width() - event->position().toPoint().x() - 3, width());
    if (services().settings) services().settings->Set(kHotlistWidth, m_hotlistWidth);
    // An empty rectangle matches no computed one, so LayoutPanels can't take its early return.
    m_panelRect = QRect();
    LayoutPanels();
}

void CMasterWnd::contextMenuEvent(QContextMenuEvent* event) {
    // The bar carries the system menu's commands.
    if (event->pos().y() >= m_panelTop) return;
    const uint32_t id = mainwnd::RunPopupMenu(SystemMenu(), event->globalPos(), this);
    if (id != 0) OnSysCommand(static_cast<int>(id));
}

void CMasterWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The frame's extra size is noted for UpdateMinimumSize, which LayoutPanels calls below.
    g_frameExtraCx = frameGeometry().width() - width();
    g_frameExtraCy = frameGeometry().height() - height();
    m_banner->setGeometry(BannerRect(ComputeBar()));
    LayoutPanels();
}

void CMasterWnd::closeEvent(QCloseEvent* event) {
    // The close logic decides; the window only ever goes through DestroyWindow.
    event->ignore();
    if (GetAppFrame()) {
        // With an application frame present the close goes through it; OnClose is called directly
        // only without one.
        GetAppFrame()->OnClose();
    } else {
        OnClose();
    }
}

void CMasterWnd::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Goes on only when the window has just become active and is not ending.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || g_appClosing ||
        m_destroying)
        return;
    const QObjectList children = this->children();
    // Qt keeps child widgets in stacking order with the topmost last, so the search from the end
    // finds the panel in view. Floating panels and the hot list are passed over.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* panel = qobject_cast<CDockWnd*>(*it);
        if (!panel || panel->isWindow() || panel->PanelName() == "HotlistWnd") continue;
        panel->BringToFront();
        break;
    }
    update();
}
