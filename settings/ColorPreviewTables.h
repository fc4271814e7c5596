#pragma once
// The colour pages below "Appearance" in the Settings window, one per window kind whose colours
// the user can change: each is a table of colour cells and headings in drawing order, which is
// also the order clicks are tested in. A cell shows a label and a swatch in the colour of one
// key of the colour store; a click on any part of it picks that key's colour.
#include <string>
#include <string_view>
#include <vector>

// Left, top, right and bottom in dialog units; right and bottom lie just outside.
struct DialogRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const DialogRect&) const = default;
};

struct ColorPageEntry {
    DialogRect rect;
    int swatchWidth = 0;  // pixels; 0 for a heading
    int textSlot = 0;     // the label's language slot; 0 for a fixed label
    std::string text;     // the fixed label (the grids' numbers and connection types)
    std::string key;      // the colour key; empty for a heading
    bool IsHeading() const { return key.empty(); }
};

// How a page's cells are drawn: the shared colour row, or the framed rows of the OpenNap network
// window's page, whose label ends and swatch begins at one x of the page.
enum class ColorPageLook { Rows, FramedRows };

struct ColorPreviewPage {
    std::string_view pageKey;  // the Settings window's key of the page
    ColorPageLook look = ColorPageLook::Rows;
    int framedSplitX = 0;  // FramedRows: where the label ends and the swatch begins (dialog units)
    std::vector<ColorPageEntry> entries;
};

// The twelve pages' Settings keys, in the order of the Settings window's tree, known without
// making the pages.
std::vector<std::string_view> ColorPreviewPageKeys();
// The twelve pages, in the same order; made when first asked for.
const std::vector<ColorPreviewPage>& ColorPreviewPages();
// The page of a Settings key; none for any other key.
const ColorPreviewPage* FindColorPreviewPage(std::string_view pageKey);
// The entry's label: its language text, or its fixed text.
std::string ColorEntryLabel(const ColorPageEntry& entry);
