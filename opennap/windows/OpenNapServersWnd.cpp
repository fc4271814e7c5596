/*
 * Fits one servers pane into a dock window above a status strip of kStripHeight pixels and passes
 * colour and refresh requests on to it. The strip's text is asked of the current network at each
 * paint and not kept here, so a refresh need only invalidate the strip.
 */
#include "opennap/windows/OpenNapServersWnd.h"

#include <QPainter>
#include <QResizeEvent>

#include "opennap/OpenNapNetwork.h"
#include "opennap/windows/OpenNapServersPane.h"

COpenNapServersWnd::COpenNapServersWnd()
    : CDockWnd("ServersWnd"), m_pane(new COpenNapServersPane()) {}

COpenNapServersWnd::~COpenNapServersWnd() = default;

bool COpenNapServersWnd::CreatePanel(const std::string& title, const QIcon& smallIcon) {
    m_pane->Create(this);
    if (!CDockWnd::CreatePanel(title, smallIcon)) return false;
    m_pane->setGeometry(0, 0, width(), std::max(0, height() - kStripHeight));
    return true;
}

void COpenNapServersWnd::ReloadColors() {
    m_pane->LoadColors();
}

void COpenNapServersWnd::RefreshPane(int which) {
    // Any value but 1 leaves both pane and strip as they are.
    if (which != 1) return;
    m_pane->Refresh();
    InvalidateStatusStrip();
}

std::string COpenNapServersWnd::StatusText() const {
    COpenNapNetwork* network = COpenNapNetwork::Current();
    return network ? network->GetPanelStatusText() : std::string();
}

void COpenNapServersWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    EraseStrip(painter);
    PaintStatusStrip(painter, StatusText());
}

void COpenNapServersWnd::resizeEvent(QResizeEvent* event) {
    CDockWnd::resizeEvent(event);
    // A window lower than the strip gives the pane height 0, not a negative one.
    m_pane->setGeometry(0, 0, width(), std::max(0, height() - kStripHeight));
}
