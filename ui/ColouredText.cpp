/*
 * Walks a cell text once per job, handing out runs of text with one colour each. PlainCellText
 * strips the alignment byte and joins the runs. DrawColouredText expects that byte to be gone
 * already and takes the alignment in format, so a caller splits the text first.
 */
#include "ui/ColouredText.h"

namespace {

struct Segment {
    std::string_view text;
    Colour colour;
};

// Splits at every colour code; a code byte missing at the very end ends the text.
template <class Fn>
void ForEachSegment(std::string_view text, const Colour* colours, Fn&& fn) {
    // With "ab", 0x05, 0x02, "cd" the callback gets "ab" in entry 16, then start becomes 4 and
    // "cd" comes in entry 2. The index can reach 255, so the table must too.
    Colour colour = colours[kCellTextColour];
    size_t start = 0;
    while (start <= text.size()) {
        size_t code = text.find(kCellColour, start);
        std::string_view piece = text.substr(
            start, code == std::string_view::npos ? std::string_view::npos : code - start);
        if (!piece.empty()) fn(Segment{piece, colour});
        if (code == std::string_view::npos || code + 1 >= text.size()) return;
        auto index = static_cast<uint8_t>(text[code + 1]);
        if (index == 0) return;
        colour = colours[index];
        // A code byte exists at code + 1, so start is at most the size and substr stays in range.
        start = code + 2;
    }
}

}  // namespace

CellAlignment SplitCellAlignment(std::string_view text) {
    if (!text.empty() && text[0] == kCellCentre) return {kTextCentre, text.substr(1)};
    if (!text.empty() && text[0] == kCellRight) return {kTextRight, text.substr(1)};
    return {kTextLeft, text};
}

std::string PlainCellText(std::string_view text) {
    static const Colour kNoColours[kColourTableSize] = {};
    std::string plain;
    ForEachSegment(SplitCellAlignment(text).text, kNoColours,
                   [&](const Segment& s) { plain.append(s.text); });
    return plain;
}

void DrawColouredText(std::string_view text, ICanvas& canvas, const Colour* colours,
                      const Rect& rect, uint32_t format) {
    int32_t left = rect.left;
    const uint32_t align = format & kTextAlignMask;
    // The width of all segments together is needed before the first one is drawn. In a rectangle
    // from 0 to 100, a text 40 wide starts at 30 when centred and at 60 when aligned right. A text
    // that doesn't fit starts at the left edge.
    if (align != kTextLeft) {
        int32_t width = 0;
        ForEachSegment(text, colours, [&](const Segment& s) {
            width += canvas.MeasureText(s.text, kTextSingleLine | kTextVCentre).width;
        });
        const int32_t space = rect.right - rect.left;
        if (width < space)
            left = align == kTextRight ? rect.right - width : rect.left + (space - width) / 2;
        // left holds the alignment now; with the bits kept, every segment would be aligned again
        // in its own rectangle.
        format &= ~kTextAlignMask;
    }
    ForEachSegment(text, colours, [&](const Segment& s) {
        const int32_t width = canvas.MeasureText(s.text, format).width;
        canvas.DrawText(s.text, Rect{left, rect.top, rect.right, rect.bottom}, format, s.colour);
        left += width;
    });
}
