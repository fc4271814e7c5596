#pragma once
#include <cstdint>
#include <string_view>

// Geometry and drawing surface of the data objects that paint list rows. The window layer
// implements ICanvas on its painter; below it nothing knows how pixels are made.

// A colour as the colour store keeps it: red in the low byte, then green, then blue.
using Colour = uint32_t;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

// Edges in pixels; right and bottom are exclusive.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
};

// Horizontal extent of one column of a row. A row passes 20 of them; the first whose left
// edge is kColumnSpanEnd ends the list.
struct ColumnSpan {
    int32_t left = 0;
    int32_t right = 0;
};
constexpr int32_t kColumnSpanEnd = 0x7FFFFFFF;
constexpr int kMaxColumns = 20;

// Entries in the colour table that rows receive with every paint and menu request.
constexpr int kColourTableSize = 256;

// Flags of ICanvas::DrawText and ICanvas::MeasureText.
enum TextFormat : uint32_t {
    kTextLeft = 0,
    kTextCentre = 0x1,
    kTextRight = 0x2,
    kTextAlignMask = 0x3,
    kTextVCentre = 0x4,
    kTextSingleLine = 0x8,
    kTextWordBreak = 0x10,
    kTextNoPrefix = 0x20,
    kTextEndEllipsis = 0x40,
    kTextPathEllipsis = 0x80,
};

class ICanvas {
  public:
    virtual void FillRect(const Rect& rect, Colour colour) = 0;
    virtual void SetPixel(int32_t x, int32_t y, Colour colour) = 0;
    // Draws one run of text inside rect with the given TextFormat flags.
    virtual void DrawText(std::string_view text, const Rect& rect, uint32_t format,
                          Colour colour) = 0;
    // The extent DrawText would cover with the same flags.
    virtual Size MeasureText(std::string_view text, uint32_t format) = 0;
    // One of the program's icon resources, scaled to width x height; false when it cannot
    // be loaded (nothing is drawn then).
    virtual bool DrawIcon(uint32_t iconId, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // The small (16 x 16) file icon of an extension ("mp3", without the dot), as an index
    // that stays valid for the whole run; -1 when there is none. Items look it up once.
    virtual int32_t FileIconIndex(std::string_view extension) = 0;
    virtual void DrawFileIcon(int32_t index, int32_t x, int32_t y) = 0;

  protected:
    ~ICanvas() = default;
};
