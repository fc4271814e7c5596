#include "ui/windows/FloatWnd.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include "core/Globals.h"
#include "platform/Clock.h"
#include "ui/windows/MasterWndHost.h"
#include "ui/windows/QtText.h"
#include "ui/windows/WindowPlacement.h"

namespace {

// Some window managers ignore the frame hints' minimise and maximise bits and give every normal
// window those buttons; a window torn off the main window as a toolbar is gets a caption, its menu
// and a close button only. A window with an owner stays above it, as a question stays above the
// window it is about. Set on the native window before it is mapped.
void MarkAsToolWindow(QWidget* window, const QWidget* owner) {
#if QT_CONFIG(xcb)
    // Other platforms (offscreen among them) may answer for X without a connection of their own.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return result;
    };
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE_TOOLBAR");
    if (type != xcb_atom_t{XCB_ATOM_NONE})
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &type);
    const QWidget* top = owner ? owner->window() : nullptr;
    if (top && top != window && top->testAttribute(Qt::WA_WState_Created)) {
        const auto ownerId = static_cast<xcb_window_t>(top->winId());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &ownerId);
    }
    xcb_flush(connection);
#else
    (void)window;
    (void)owner;
#endif
}

}  // namespace

CFloatWnd::CFloatWnd(std::string windowName, std::string placementName)
    : QWidget(nullptr),
      m_windowName(std::move(windowName)),
      m_placementName(placementName.empty() ? m_windowName : std::move(placementName)),
      m_activationTick(platform::NowMs()) {
    setAttribute(Qt::WA_DeleteOnClose);
}

CFloatWnd::~CFloatWnd() {
    if (g_appClosing) return;
    if (IMasterWndHost* host = services().masterWnd) host->RemoveFloatWnd(this);
}

void CFloatWnd::OnTick() {
    if (!m_moved) return;
    m_moved = false;
    ui::WritePlacement(PlacementKey(), ui::OuterFromClient(ui::NormalClientRect(this)));
}

bool CFloatWnd::IsActive() const {
    return isActiveWindow();
}

bool CFloatWnd::CreateFloat(std::optional<QSize> clientSize, const std::string& title,
                            const QIcon& smallIcon) {
    const std::optional<QRect> stored = ui::ReadPlacement(PlacementKey());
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
    MarkAsToolWindow(this, m_owner);

    if (defaulted) CentreOn(nullptr);
    showNormal();
    // Shown normally is shown active: the keys typed next go to it, not to the main window.
    BringToFront();
    if (host) host->Invalidate(true);
    return true;
}

void CFloatWnd::CentreOn(const QWidget* other) {
    if (!other) {
        IMasterWndHost* host = services().masterWnd;
        other = host ? host->Widget() : nullptr;
    }
    StopFollowing();
    // A window that was never shown (or is shown but not yet on the screen) gets its place
    // from the window system later: follow it until it is painted there.
    const bool beingPlaced =
        other && other->isWindow() &&
        (other->isVisible() ? other->windowHandle() && !other->windowHandle()->isExposed()
                            : !other->testAttribute(Qt::WA_WState_ExplicitShowHide));
    if (beingPlaced) {
        m_centreTarget = const_cast<QWidget*>(other);
        m_centreTarget->installEventFilter(this);
    }
    CentreOnNow(other);
}

void CFloatWnd::CentreOnNow(const QWidget* other) {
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
    m_centredAt = pos();
}

void CFloatWnd::StopFollowing() {
    if (m_centreTarget) m_centreTarget->removeEventFilter(this);
    m_centreTarget = nullptr;
}

bool CFloatWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_centreTarget) {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Move:
            case QEvent::Resize:
                CentreOnNow(m_centreTarget);
                break;
            case QEvent::Paint:
                // Painted on the screen: its place is final.
                CentreOnNow(m_centreTarget);
                StopFollowing();
                break;
            case QEvent::Hide:
                StopFollowing();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CFloatWnd::BringToFront() {
    m_activationTick = platform::NowMs();
    m_activationOrder = ui::NextActivationOrder();
    raise();
    activateWindow();
    if (IMasterWndHost* host = services().masterWnd) host->Invalidate(false);
}

void CFloatWnd::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    m_moved = true;
    // Placed elsewhere by the program: no longer centred on the window being placed. (Moves
    // that come from the window system are its own placing of this window.)
    if (!event->spontaneous() && pos() != m_centredAt) StopFollowing();
}

void CFloatWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_moved = true;
}

void CFloatWnd::keyPressEvent(QKeyEvent* event) {
    // Controls that use Escape themselves (an open cell editor, a drop-down) take it first.
    if (m_closesOnEscape && event->key() == Qt::Key_Escape &&
        event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CFloatWnd::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || g_appClosing) return;
    if (isActiveWindow()) {
        m_activationTick = platform::NowMs();
        m_activationOrder = ui::NextActivationOrder();
    }
    if (IMasterWndHost* host = services().masterWnd) host->Invalidate(false);
}
