#pragma once
#include <QRect>
#include <cstdint>
#include <optional>
#include <string>

class QWidget;

namespace ui {

// The value every placement key reads as when unset.
constexpr int32_t kUnsetPosition = -60000;

// Show commands kept with a placement.
constexpr int32_t kShowNormal = 1;
constexpr int32_t kShowMinimized = 2;
constexpr int32_t kShowMaximized = 3;
constexpr int32_t kShow = 5;

// Stored rectangles are outer rectangles: the client area's screen position, and its size
// plus the main window's frame allowance (g_frameExtraCx, g_frameExtraCy). So they round-trip
// whatever frame the window manager draws.
QRect OuterFromClient(const QRect& client);
QRect ClientFromOuter(const QRect& outer);

// prefix + "XA", "YA", "XB", "YB" (left, top, right, bottom); none when any of them is unset.
std::optional<QRect> ReadPlacement(const std::string& prefix);
void WritePlacement(const std::string& prefix, const QRect& outer);
void RemovePlacement(const std::string& prefix);

// A rectangle that would leave a window out of reach on every screen is moved (and if need be
// shrunk) onto the screen nearest to it; a reachable one comes back unchanged.
QRect BringOntoScreen(const QRect& outer);

// The normal-position client rectangle of a top-level window (its rectangle when it is
// neither maximised nor minimised), in screen coordinates.
QRect NormalClientRect(const QWidget* window);
int32_t ShowCommandOf(const QWidget* window);
// Shows a top-level window by a stored show command; unknown commands show it normally.
void ApplyShowCommand(QWidget* window, int32_t command);

}  // namespace ui
