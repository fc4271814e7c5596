/*
 * Runs a docked window with two painted tabs above one content area: the peer panel, made in the
 * constructor, and the OpenNap pane, made on first demand. ShowTab, a resize and a move of the
 * scroll bar all end in Layout, which places both children and shifts the peer panel by the bar's
 * position. m_tab decides which child is visible, which tab is painted as active and whose text
 * the status strip shows.
 */
#include "mainwnd/windows/ServersWnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "core/LanguageTable.h"
#include "mainwnd/windows/OpenNapTab.h"
#include "mainwnd/windows/PeerNetPanelWnd.h"
#include "mainwnd/windows/WindowMakers.h"
#include "peernet/PeerNetControl.h"
#include "platform/Clock.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/SystemColors.h"
#include "ui/windows/WindowUtil.h"

namespace {

constexpr int kTextPeerTab = 2680;
constexpr int kTextOpenNapTab = 2681;
constexpr int kTabTop = 2;
constexpr int kTabHeight = 21;
// The tabs above the content and the strip below it.
constexpr int kFrameHeight = CServersWnd::kContentTop + CDockWnd::kStripHeight;

}  // namespace

CServersWnd::CServersWnd() : CDockWnd("ServersWnd") {
    m_peer = new CPeerNetPanelWnd(this);
    ShowTab(Tab::Peer);
}

CServersWnd::~CServersWnd() = default;

void CServersWnd::Register() {
    WindowMakers().serversWnd = []() -> CDockWnd* { return new CServersWnd(); };
}

bool CServersWnd::CreatePanel(const std::string& title, const QIcon& smallIcon) {
    if (!CDockWnd::CreatePanel(title, smallIcon)) return false;
    Layout();
    return true;
}

QScrollBar* CServersWnd::ScrollBar() {
    if (!m_scroll) {
        m_scroll = new QScrollBar(Qt::Vertical, this);
        m_scroll->hide();
        m_scroll->setProperty("controlId", kIdScrollBar);
        m_scroll->setSingleStep(kLinePixels);
        // Scrolling has no code of its own: a new bar value runs Layout again, which moves the
        // panel.
        connect(m_scroll, &QScrollBar::valueChanged, this, [this] { Layout(); });
    }
    return m_scroll;
}

QWidget* CServersWnd::OpenNapWidget() const {
    return m_openNap ? m_openNap->Widget() : nullptr;
}

IOpenNapTab* CServersWnd::OpenNapTab() {
    if (m_openNap) return m_openNap;
    if (const auto& make = WindowMakers().openNapServersPane) m_openNap = make();
    // When Create fails, the pointer goes back to null, so the next call tries again instead of
    // using a half-made tab.
    if (m_openNap && !m_openNap->Create(this)) {
        delete m_openNap->Widget();
        m_openNap = nullptr;
    }
    if (m_openNap) {
        // The pane can be asked for through OpenNapServersPane while the peer tab is showing, so
        // it must start hidden then.
        m_openNap->Widget()->setVisible(m_tab == Tab::OpenNap);
        Layout();
    }
    return m_openNap;
}

COpenNapServersPane* CServersWnd::OpenNapServersPane() {
    IOpenNapTab* tab = OpenNapTab();
    return tab ? tab->Pane() : nullptr;
}

void CServersWnd::ReloadColors() {
    if (m_openNap) m_openNap->LoadColors();
}

void CServersWnd::OnTick() {
    m_peer->OnSecondStep();
    const uint64_t now = platform::NowMs();
    // With the 5001 ms limit, a tick 5000 ms after the last repaint does nothing and one at 5001
    // ms repaints.
    if (now - m_lastStripRefresh >= kStripRefreshMs) {
        m_lastStripRefresh = now;
        InvalidateStatusStrip();
    }
}

void CServersWnd::SaveLayout() {
    m_peer->Refresh();
    CDockWnd::SaveLayout();
}

void CServersWnd::RefreshPane(int which) {
    if (which == 0) {
        m_peer->RepaintCaption();
    } else if (which == 1 && m_openNap) {
        m_openNap->Refresh();
    }
}

void CServersWnd::ShowTab(Tab tab) {
    m_tab = tab;
    // m_tab is already set here because OpenNapTab reads it to decide whether a new pane is
    // visible.
    if (tab == Tab::OpenNap) OpenNapTab();
    m_peer->setVisible(tab == Tab::Peer);
    if (QWidget* pane = OpenNapWidget()) pane->setVisible(tab == Tab::OpenNap);
    Layout();
    update();
}

QRect CServersWnd::TabRect(Tab tab) const {
    // The 6 pixels are a left margin of 2 and a gap of 4. A width of 400 gives tabs of 197, at x 2
    // and x 203, the second ending at the right edge.
    const int w = (width() - 6) / 2;
    return QRect(tab == Tab::Peer ? 2 : w + 6, kTabTop, std::max(0, w), kTabHeight);
}

std::string CServersWnd::StatusText() const {
    if (m_tab == Tab::Peer) {
        IPeerNetControl* engine = services().peerNet;
        return engine ? engine->GetPanelStatusText() : std::string();
    }
    return m_openNap ? m_openNap->StatusText() : std::string();
}

void CServersWnd::Layout() {
    // Setting the range may move the position, which lays out again.
    if (m_laying) return;
    // A nested call through valueChanged returns at once. Nothing is lost, because this call reads
    // the bar's value only after the range is set.
    m_laying = true;
    const int w = width();
    const int h = height();
    const int page = std::max(0, h - kFrameHeight);
    const int range = ui::DialogUnitsY(CPeerNetPanelWnd::kContentHeightUnits);
    const bool scrolls = m_tab == Tab::Peer && page < range;
    // The bar is made the first time the content does not fit.
    QScrollBar* bar = scrolls ? ScrollBar() : m_scroll;
    if (scrolls) {
        bar->setRange(0, range - page);
        // A page step is cut to whole lines: a page of 200 pixels steps by 195, which is 13 lines
        // of 15.
        bar->setPageStep(page / kLinePixels * kLinePixels);
    }
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    if (bar) {
        bar->setVisible(scrolls);
        bar->setGeometry(w - barWidth, kContentTop, barWidth, page);
    }
    const int position = scrolls ? bar->value() : 0;

    if (QWidget* pane = OpenNapWidget()) pane->setGeometry(0, kContentTop, w, page);
    // At position 40 with a page of 200, the panel starts at y -14 and is 240 high; the mask then
    // hides its first 40 rows, so it never covers the tabs.
    m_peer->setGeometry(0, kContentTop - position, scrolls ? w - barWidth : w, page + position);
    // Only the part inside the content area shows.
    m_peer->setMask(QRegion(0, position, w, page));
    m_laying = false;
}

void CServersWnd::resizeEvent(QResizeEvent* event) {
    CDockWnd::resizeEvent(event);
    Layout();
}

void CServersWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(0, 0, width(), kContentTop, ui::SystemColor(ui::SysColor::BtnFace));
    painter.setFont(ui::ProgramNormalFont());
    for (const auto& [tab, slot] :
         {std::pair{Tab::Peer, kTextPeerTab}, std::pair{Tab::OpenNap, kTextOpenNapTab}}) {
        const QRect r = TabRect(tab);
        DrawTabButton(painter, r.x(), r.y(), r.width(), r.height(), LangText(slot), nullptr,
                      m_tab == tab ? 1 : 0, true);
    }
    EraseStrip(painter);
    PaintStatusStrip(painter, StatusText());
}

void CServersWnd::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        for (Tab tab : {Tab::Peer, Tab::OpenNap}) {
            if (!TabRect(tab).contains(at)) continue;
            ShowTab(tab);
            return;
        }
    }
    // Clicks outside both tabs, the gap included, and other buttons go to the base class.
    CDockWnd::mousePressEvent(event);
}
