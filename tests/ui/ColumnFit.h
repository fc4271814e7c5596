#pragma once
// Whether a list's columns show their captions and typical cell texts whole at the widths they
// have, measured with the fonts' metrics against the header sections the way the header and the
// cells paint them: a caption between the style's two margins, a cell's text within the room
// the list's cells leave beside it.
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <string>
#include <vector>

#include "ui/windows/QtText.h"

namespace uitest {

// What a column's cells typically show and the pixels a cell leaves beside that text (the
// list's insets and any tree part or icon before it).
struct CellText {
    std::string text;
    int room = 0;
};

// One line for each caption and each typical text the header's present widths would cut.
inline std::vector<std::string> CutColumns(const QHeaderView& header, const QFont& cellFont,
                                           const std::vector<CellText>& cells) {
    std::vector<std::string> cut;
    const QFontMetrics captions(header.font());
    const QFontMetrics texts(cellFont);
    const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    for (int c = 0; c < header.count(); ++c) {
        const int width = header.sectionSize(c);
        const std::string where =
            "column " + std::to_string(c) + " (" + std::to_string(width) + " px): ";
        const QString caption = header.model()->headerData(c, Qt::Horizontal).toString();
        if (captions.elidedText(caption, Qt::ElideRight, width - 2 * margin) != caption)
            cut.push_back(where + "caption \"" + ui::ToBytes(caption) + "\"");
        if (static_cast<size_t>(c) >= cells.size() || cells[static_cast<size_t>(c)].text.empty())
            continue;
        const CellText& cell = cells[static_cast<size_t>(c)];
        const QString text = ui::ToQString(cell.text);
        if (texts.elidedText(text, Qt::ElideRight, width - cell.room) != text)
            cut.push_back(where + "text \"" + cell.text + "\"");
    }
    return cut;
}

}  // namespace uitest
