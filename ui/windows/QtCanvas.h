#pragma once
#include <QFont>
#include <QIcon>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/Canvas.h"

class QPainter;

namespace ui {

// The canvas of painting data objects, on a QPainter. Texts are bytes (ToQString).
class QtCanvas final : public ICanvas {
  public:
    QtCanvas(QPainter& painter, const QFont& font);

    void FillRect(const Rect& rect, Colour colour) override;
    void SetPixel(int32_t x, int32_t y, Colour colour) override;
    void DrawText(std::string_view text, const Rect& rect, uint32_t format, Colour colour) override;
    Size MeasureText(std::string_view text, uint32_t format) override;
    bool DrawIcon(uint32_t iconId, int32_t x, int32_t y, int32_t width, int32_t height) override;
    int32_t FileIconIndex(std::string_view extension) override;
    void DrawFileIcon(int32_t index, int32_t x, int32_t y) override;

  private:
    QPainter& m_painter;
    QFont m_font;
};

// The file icon of a kind of media ("audio", "video", "image", "text"; "" for any other file),
// shown for extensions the desktop's icon theme has no icon for. Registered at start-up, made
// when it is first shown (decoding one loads Qt's image readers).
void SetFallbackFileIcon(const std::string& kind, std::function<QIcon()> make);

// The program's icon resources by number, registered once at start-up; a null icon when the
// number has none.
void SetProgramIcon(uint32_t iconId, const QIcon& icon);
// The same with an icon made when it is first asked for: the style's icons load image readers
// that a window never showing them does not need.
void SetProgramIcon(uint32_t iconId, std::function<QIcon()> make);
QIcon ProgramIcon(uint32_t iconId);

}  // namespace ui
