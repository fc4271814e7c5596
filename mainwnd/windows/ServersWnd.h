#pragma once
#include <QRect>
#include <cstdint>
#include <string>

#include "mainwnd/roles/WindowRole.h"
#include "ui/windows/DockWnd.h"

class CPeerNetPanelWnd;
class IOpenNapTab;
class QScrollBar;

// The Networks window ("ServersWnd"): two painted tabs over the peer-network panel, which
// scrolls when the window is lower than its content, and the OpenNap server list, made when its
// tab is first shown; the status strip sums up the network of the visible tab.
class CServersWnd : public CDockWnd, public IServersWndRole {
    Q_OBJECT
  public:
    static constexpr int kIdScrollBar = 1500;
    // The content area starts below the tabs.
    static constexpr int kContentTop = 26;
    static constexpr int kLinePixels = 15;
    // The strip is repainted once this long has passed since the last time.
    static constexpr uint64_t kStripRefreshMs = 5001;

    enum class Tab { Peer, OpenNap };

    CServersWnd();
    ~CServersWnd() override;

    // Makes it WindowMakers().serversWnd.
    static void Register();

    bool CreatePanel(const std::string& title, const QIcon& smallIcon) override;
    void ReloadColors() override;
    void OnTick() override;
    void SaveLayout() override;

    // IServersWndRole: 0 repaints the peer panel's caption, 1 refreshes the OpenNap list.
    void RefreshPane(int which) override;
    COpenNapServersPane* OpenNapServersPane() override;

    Tab VisibleTab() const { return m_tab; }
    void ShowTab(Tab tab);
    QRect TabRect(Tab tab) const;
    // What the status strip shows.
    std::string StatusText() const;
    CPeerNetPanelWnd* PeerPanel() const { return m_peer; }
    // The bar beside a panel lower than its content, made when first needed.
    QScrollBar* ScrollBar();
    // The OpenNap tab's widget; null before the tab was first shown or without the OpenNap
    // windows.
    QWidget* OpenNapWidget() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void Layout();
    // The OpenNap tab, made when first asked for; null without the OpenNap windows.
    IOpenNapTab* OpenNapTab();

    QScrollBar* m_scroll = nullptr;
    IOpenNapTab* m_openNap = nullptr;
    CPeerNetPanelWnd* m_peer;
    uint64_t m_lastStripRefresh = 0;
    Tab m_tab = Tab::Peer;
    bool m_laying = false;
};
