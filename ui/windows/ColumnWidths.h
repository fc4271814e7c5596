#pragma once
#include <span>
#include <string_view>

class QFont;
class QHeaderView;
class QString;

// What a list column opens with before the user sizes it: the width its table gives and a text
// its cells typically show. The width is only the least: the column opens wide enough for its
// caption and for that text in the fonts the list has, so that neither is cut.
struct ColumnDefault {
    int width = 0;
    std::string_view typical;  // "" when the cells show nothing worth fitting
    int indent = 0;            // pixels a cell of this column takes before its text (a tree part)
};

// The width a header section needs to show its caption whole: the text in the header's font,
// the style's margins and room for a sort arrow.
int HeaderCaptionWidth(const QHeaderView& header, const QString& caption);

// The column's default width: its table's width, widened to fit the header section's caption
// and the typical text in cellFont with the indent and cellInsets (the pixels a cell of the list
// leaves beside its text, both sides together).
int FittedColumnWidth(const QHeaderView& header, int section, const QFont& cellFont,
                      const ColumnDefault& column, int cellInsets);

// Sizes the header's first columns.size() sections to their default widths.
void SizeColumnsToDefaults(QHeaderView& header, const QFont& cellFont,
                           std::span<const ColumnDefault> columns, int cellInsets);
