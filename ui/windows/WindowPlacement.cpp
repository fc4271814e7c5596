/*
 * Saves a window's outer rectangle as four corner settings under a prefix, reads it back, and
 * moves it where the user can reach it on the screens present now. Widget geometry is a client
 * rectangle, while the stored one includes the frame, so callers convert between the two with the
 * frame extras. The show state is handled apart from the rectangle, as a number.
 */
#include "ui/windows/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "core/SettingsStore.h"
#include "ui/windows/MasterWndHost.h"

namespace ui {
namespace {

// How much of a window must lie on a screen for it to count as reachable.
constexpr int kReachableWidth = 64;
constexpr int kReachableHeight = 32;

// Screen coordinates; a stored one far beyond any screen is cut back, so the corner arithmetic
// cannot overflow.
constexpr int32_t kMaxCoordinate = 1'000'000;
constexpr IntSetting Corner(std::string_view pattern) {
    return IntSetting{pattern, kUnsetPosition, -kMaxCoordinate, kMaxCoordinate};
}
constexpr SettingFamily<IntSetting> kLeft{Corner("%sXA")};
constexpr SettingFamily<IntSetting> kTop{Corner("%sYA")};
constexpr SettingFamily<IntSetting> kRight{Corner("%sXB")};
constexpr SettingFamily<IntSetting> kBottom{Corner("%sYB")};

}  // namespace

// Only the size grows; the top left corner is kept, so it stands for the frame's corner in one
// rectangle and the client's in the other.
QRect OuterFromClient(const QRect& client) {
    return QRect(client.topLeft(),
                 QSize(client.width() + g_frameExtraCx, client.height() + g_frameExtraCy));
}

// Sizes stop at 1, so an outer rectangle smaller than the frame extras does not convert back to
// itself.
QRect ClientFromOuter(const QRect& outer) {
    return QRect(outer.topLeft(), QSize(std::max(1, outer.width() - g_frameExtraCx),
                                        std::max(1, outer.height() - g_frameExtraCy)));
}

std::optional<QRect> ReadPlacement(const std::string& prefix) {
    if (!services().settings) return std::nullopt;
    const int32_t xa = services().settings->Get(kLeft(prefix));
    const int32_t ya = services().settings->Get(kTop(prefix));
    const int32_t xb = services().settings->Get(kRight(prefix));
    const int32_t yb = services().settings->Get(kBottom(prefix));
    // One unset corner discards the whole placement, so a partly written set is never mixed with
    // defaults.
    if (xa == kUnsetPosition || ya == kUnsetPosition || xb == kUnsetPosition ||
        yb == kUnsetPosition) {
        return std::nullopt;
    }
    // The stored right and bottom lie one past the last pixel, but QRect's corner is inclusive:
    // left 100 and right 400 give a last column of 399 and a width of 300.
    return QRect(QPoint(xa, ya), QPoint(xb - 1, yb - 1));
}

void WritePlacement(const std::string& prefix, const QRect& outer) {
    if (!services().settings) return;
    services().settings->Set(kLeft(prefix), outer.left());
    services().settings->Set(kTop(prefix), outer.top());
    // Left plus width rather than right(), which is one less in QRect; ReadPlacement takes the 1
    // off again.
    services().settings->Set(kRight(prefix), outer.left() + outer.width());
    services().settings->Set(kBottom(prefix), outer.top() + outer.height());
}

void RemovePlacement(const std::string& prefix) {
    if (!services().settings) return;
    for (const SettingFamily<IntSetting>* corner : {&kLeft, &kTop, &kRight, &kBottom})
        services().settings->Remove((*corner)(prefix).Key());
}

QRect BringOntoScreen(const QRect& outer) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return outer;
    // Stored corners may be in the wrong order, and the tests below need a positive size.
    QRect r = outer.normalized();
    if (r.width() < 1 || r.height() < 1)
        r.setSize(QSize(std::max(1, r.width()), std::max(1, r.height())));
    for (QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        const QRect seen = r.intersected(area);
        // The top edge must be on the screen too, or the caption cannot be grabbed.
        if (seen.width() >= std::min(r.width(), kReachableWidth) &&
            seen.height() >= std::min(r.height(), kReachableHeight) && r.top() >= area.top() &&
            r.top() <= area.bottom()) {
            return r;
        }
    }
    QScreen* nearest = screens.front();
    long long best = -1;
    for (QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        // Distance from the window's centre to the screen area along one axis, 0 when the centre
        // lies within it. It is held in 64 bits because the square of a large coordinate overflows
        // an int.
        const long long dx =
            std::max({0, area.left() - r.center().x(), r.center().x() - area.right()});
        const long long dy =
            std::max({0, area.top() - r.center().y(), r.center().y() - area.bottom()});
        const long long d = dx * dx + dy * dy;
        // Strictly less, so the earlier screen wins a tie.
        if (best < 0 || d < best) {
            best = d;
            nearest = screen;
        }
    }
    const QRect area = nearest->availableGeometry();
    // Cutting the size to the area first keeps the upper bound of each clamp from falling below
    // the lower one, which std::clamp requires. An 800 wide window at 1900 on an area from 0 to
    // 1920 moves to 1120.
    const int w = std::min(r.width(), area.width());
    const int h = std::min(r.height(), area.height());
    const int x = std::clamp(r.left(), area.left(), area.left() + area.width() - w);
    const int y = std::clamp(r.top(), area.top(), area.top() + area.height() - h);
    return QRect(x, y, w, h);
}

QRect NormalClientRect(const QWidget* window) {
    if (window->windowState() &
        (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        const QRect normal = window->normalGeometry();
        if (normal.isValid()) return normal;
    }
    return window->geometry();
}

int32_t ShowCommandOf(const QWidget* window) {
    const Qt::WindowStates state = window->windowState();
    // Minimised is tested first because a window can carry both flags; a maximised window that was
    // then minimised reports minimised. Full screen counts as normal.
    if (state & Qt::WindowMinimized) return kShowMinimized;
    if (state & Qt::WindowMaximized) return kShowMaximized;
    return kShowNormal;
}

void ApplyShowCommand(QWidget* window, int32_t command) {
    switch (command) {
        case kShowMinimized:
        case 6:  // minimise
        case 7:  // minimised, not active
            window->showMinimized();
            break;
        case kShowMaximized:
            window->showMaximized();
            break;
        default:
            // Includes "hide": a stored hidden state would leave the window out of reach.
            window->showNormal();
            break;
    }
}

}  // namespace ui
