#pragma once
// The visible main window: its own button bar along the top, the docked panels below it with the
// hotlist in a column at the right, the tray icon and its menu, the help menu, the close and
// exit logic and start at logon. It owns the panel manager (its base), the event router and the
// once-a-second job.
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "mainwnd/AppFrame.h"
#include "mainwnd/SecondTick.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/PanelManager.h"
#include "mainwnd/windows/PanelTransferActions.h"
#include "ui/MessageBoxListener.h"
#include "ui/windows/ProgramFonts.h"

class CBannerStrip;
class QMenu;
class QSystemTrayIcon;

class CMasterWnd final : public QWidget,
                         public CPanelManager,
                         public CMessageBoxListener,
                         public ISecondTickWindow,
                         public IMainWindow {
    Q_OBJECT
  public:
    // Commands.
    static constexpr int kCmdStartup = 2200;
    static constexpr int kCmdShow = 2300;
    static constexpr int kCmdHide = 2301;
    static constexpr int kCmdExitWhenDone = 2302;
    static constexpr int kCmdShutdownWhenDone = 2303;
    static constexpr int kCmdExit = 2304;
    static constexpr int kCmdReceiveMessage = 2305;
    static constexpr int kCmdResetLayout = 1960;
    static constexpr int kCmdAutoStartup = 1961;
    static constexpr int kCmdHelp = 2400;
    static constexpr int kCmdPrivacy = 2401;
    static constexpr int kCmdLicence = 2402;
    static constexpr int kCmdAbout = 2403;
    static constexpr int kCmdFinishExit = 2450;
    static constexpr int kCmdFinishPowerOff = 2451;
    // The box that reports a tray icon that could not be added.
    static constexpr uint32_t kTrayFailureBox = 137;
    static constexpr int kButtonHeight = 21;

    // What a button of the bar does.
    enum class BarAction {
        FloatWindow,
        Networks,
        Library,
        Chat,
        Search,
        Hotlist,
        Transfers,
        Bandwidth,
        Ignored,
        Settings,
        Help,
        ListChannels,
        NewSearch,
        SubPanel,
    };
    struct BarButton {
        BarAction action;
        QRect rect;
        std::string text;
        int icon = -1;  // -1: the window's own icon
        bool pressed = false;
        bool listFont = false;      // the floating-window buttons use the list font
        QWidget* window = nullptr;  // FloatWindow and SubPanel
    };
    struct BarLayout {
        std::vector<BarButton> buttons;
        int panelTop = 50;
        // The sub-row answers clicks only while the panel used last is of its kind.
        bool subRowActive = false;
    };

    CMasterWnd();
    ~CMasterWnd() override;

    // Creates and shows the window (hidden for a "-m" start) and posts the start-up command;
    // false when the window could not be made.
    bool CreateFrame();
    void OnCommand(int id);
    // The system-menu commands, here in the bar's context menu.
    void OnSysCommand(int id);

    // The frame's side.
    void PostCommand(int id) override;
    void OnClose() override;
    void LayoutPanels() override;
    void BroadcastColorsChanged() override { CPanelManager::BroadcastColorsChanged(); }
    void DestroyWindow() override;

    // The window bases' side.
    QWidget* Widget() override { return this; }
    void BringToTop() override;
    void Invalidate(bool erase) override;

    // The once-a-second job's side.
    bool IsStarted() const override { return m_started; }
    void InvalidateHotlistButton() override;
    bool HasTrayIcon() const override { return m_tray != nullptr; }
    void SetTrayIcon(int index) override;
    void SetTrayTip(const std::string& tip) override;
    void SetTitle(const std::string& title) override;
    void TickDockedPanels() override;
    void OpenLibraryPanel() override { ShowSharedFilesWnd(true); }

    void PostFinishCommand(FinishAction action) override;
    int OnResult(uint32_t boxId, int button) override { return OnMessageBoxResult(boxId, button); }

    // The exit logic: the exit prompt while transfers run, else the window goes.
    void OnExit();
    void OnResetLayout();
    void OnShutdownComputer();

    BarLayout ComputeBar() const;
    // The smallest client area that shows every button of the bar and, below it, a docked
    // panel's status strip; the window's minimum size follows it (within the screen).
    static QSize MinimumClientSize(const BarLayout& bar);
    int HotlistWidth() const { return m_hotlistWidth; }
    QRect PanelRect() const { return m_panelRect; }
    QRect DividerRect() const;
    QSystemTrayIcon* Tray() const { return m_tray; }
    // The banner strip in the bar's top row; a plain one without a banner maker.
    CBannerStrip* Banner() const { return m_banner; }
    // Where the banner strip lies: right of it the top row's buttons begin. With the bar: the
    // part the floating windows' buttons, at the row's left, leave it.
    static QRect BannerRect();
    static QRect BannerRect(const BarLayout& bar);
    // A first start's place: the work area's top-left corner, 800 x 600 for dialog base units of
    // 6 x 13 and proportionally more for a larger program font (the panels are laid out in dialog
    // units), at most the work area.
    static QRect DefaultGeometry(const QRect& workArea, FontBaseUnits units);
    // The tray icon's menu, made when first asked for: a menu object costs a fifth of a
    // megabyte of Qt's code brought in at start, for a menu most runs never open.
    QMenu* TrayMenu();
    // Brings the tray menu up to date, as when it opens.
    void RefreshTrayMenu();
    // The tray icon's clicks: either shows the window and brings it up (a double click opens
    // the oldest unread message instead, when one waits).
    void OnTrayDoubleClick();
    void OnTrayClick();
    CMenuModel HelpMenu() const;
    CMenuModel SystemMenu() const;
    CSecondTick& SecondTick() { return m_secondTick; }
    bool IsDestroying() const { return m_destroying; }

    // Whether a tray exists on this desktop (tests replace the probe; empty restores it).
    static void SetTrayProbe(std::function<bool()> probe);

  protected:
    QRect LastPanelRect() const override { return m_panelRect; }
    QRect LastClientRect() const override { return m_clientRect; }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void UpdateMinimumSize(const BarLayout& bar);
    void AddTrayIcon();
    void RemoveTrayIcon();
    void BuildTrayMenu();
    void OnStartup();
    void Show();
    void Hide();
    void OnBarClick(const BarButton& button);
    void PopupHelpMenu(const QRect& button);
    void PopupNetworkMenu(const QRect& button);
    // The window is going: the networks are told, the tray icon goes, the placement is saved
    // and the program starts closing.
    void OnDestroyWindow();
    // The docked-list panel used last (other than the hotlist), and the docked one among them.
    CDockWnd* TopPanel(bool dockedOnly) const;

    std::array<QIcon, mainwnd::kSmallIconCount> m_icons;
    CSecondTick m_secondTick{*this};
    CPanelTransferActions m_transferActions{*this};
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    CBannerStrip* m_banner = nullptr;
    QRect m_panelRect;
    QRect m_clientRect;
    QRect m_hotlistButton;
    int m_panelTop = 50;
    int m_hotlistWidth = 150;
    bool m_dividerDrag = false;
    bool m_started = false;
    bool m_wasMaximised = false;
    bool m_destroying = false;
    bool m_trayAutoChecked = false;
};

// The main window while it exists.
CMasterWnd* GetMainWnd();
