#include "ui/windows/FloatWnd.h"

#include <QEvent>
#include <QIcon>
#include <QScreen>

#include "core/Globals.h"
#include "platform/Clock.h"
#include "ui/windows/MasterWndHost.h"
#include "ui/windows/QtText.h"
#include "ui/windows/WindowPlacement.h"

CFloatWnd::CFloatWnd(std::string windowName)
    : QWidget(nullptr), m_windowName(std::move(windowName)), m_activationTick(platform::NowMs()) {
    setAttribute(Qt::WA_DeleteOnClose);
}

CFloatWnd::~CFloatWnd() {
    if (g_appClosing) return;
    if (IMasterWndHost* host = services().masterWnd) host->RemoveFloatWnd(this);
}

void CFloatWnd::OnTick() {
    if (!m_moved) return;
    m_moved = false;
    ui::WritePlacement("FLTWNDDIM_" + m_windowName,
                       ui::OuterFromClient(ui::NormalClientRect(this)));
}

bool CFloatWnd::IsActive() const {
    return isActiveWindow();
}

bool CFloatWnd::CreateFloat(std::optional<QSize> clientSize, const std::string& title,
                            const QIcon& smallIcon) {
    const std::optional<QRect> stored = ui::ReadPlacement("FLTWNDDIM_" + m_windowName);
    const bool defaulted = !stored;
    QRect outer =
        stored ? ui::BringOntoScreen(*stored) : QRect(0, 0, m_defaultWidth, m_defaultHeight);
    QRect client = ui::ClientFromOuter(outer);
    if (clientSize) client.setSize(*clientSize);

    IMasterWndHost* host = services().masterWnd;
    // A caption with its system menu and a close button; no minimise or maximise buttons.
    setParent(host ? host->Widget() : nullptr, Qt::Window | Qt::CustomizeWindowHint |
                                                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                   Qt::WindowCloseButtonHint);
    setWindowTitle(ui::ToQString(title));
    if (!smallIcon.isNull()) setWindowIcon(smallIcon);
    setGeometry(client);
    if (clientSize) setFixedSize(*clientSize);

    if (defaulted) CentreOn(nullptr);
    showNormal();
    if (host) host->Invalidate(true);
    return true;
}

void CFloatWnd::CentreOn(const QWidget* other) {
    if (!other) {
        IMasterWndHost* host = services().masterWnd;
        other = host ? host->Widget() : nullptr;
    }
    QRect around;
    if (other && other->isVisible()) {
        around = other->isWindow() ? other->geometry()
                                   : QRect(other->mapToGlobal(QPoint(0, 0)), other->size());
    } else if (QScreen* s = screen()) {
        around = s->availableGeometry();
    } else {
        return;
    }
    QRect r = geometry();
    r.moveCenter(around.center());
    setGeometry(r);
}

void CFloatWnd::BringToFront() {
    m_activationTick = platform::NowMs();
    raise();
    activateWindow();
    if (IMasterWndHost* host = services().masterWnd) host->Invalidate(false);
}

void CFloatWnd::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    m_moved = true;
}

void CFloatWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_moved = true;
}

void CFloatWnd::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || g_appClosing) return;
    if (isActiveWindow()) m_activationTick = platform::NowMs();
    if (IMasterWndHost* host = services().masterWnd) host->Invalidate(false);
}
