#include "ui/windows/ColumnWidths.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>
#include <cmath>

#include "ui/windows/QtText.h"

namespace {

// A text's width in whole pixels, rounded up: what the eliding of a painted text compares with.
int TextWidth(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

}  // namespace

int HeaderCaptionWidth(const QHeaderView& header, const QString& caption) {
    QStyleOptionHeader option;
    option.initFrom(&header);
    option.orientation = Qt::Horizontal;
    option.text = caption;
    option.fontMetrics = header.fontMetrics();
    // The arrow of a sorted column takes room beside the caption.
    option.sortIndicator = QStyleOptionHeader::SortDown;
    const QSize size =
        header.style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &header);
    // The style's own measure, but never less than the text between two margins.
    const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, &option, &header);
    return std::max(size.width(), TextWidth(header.font(), caption) + 2 * margin);
}

int FittedColumnWidth(const QHeaderView& header, int section, const QFont& cellFont,
                      const ColumnDefault& column, int cellInsets) {
    int width = column.width;
    const QAbstractItemModel* model = header.model();
    if (model && section < model->columnCount()) {
        const QString caption = model->headerData(section, Qt::Horizontal).toString();
        if (!caption.isEmpty()) width = std::max(width, HeaderCaptionWidth(header, caption));
    }
    if (!column.typical.empty()) {
        const int text = TextWidth(cellFont, ui::ToQString(column.typical));
        width = std::max(width, text + column.indent + cellInsets);
    }
    return width;
}

void SizeColumnsToDefaults(QHeaderView& header, const QFont& cellFont,
                           std::span<const ColumnDefault> columns, int cellInsets) {
    const int count = std::min(header.count(), static_cast<int>(columns.size()));
    for (int c = 0; c < count; ++c)
        header.resizeSection(
            c, FittedColumnWidth(header, c, cellFont, columns[static_cast<size_t>(c)], cellInsets));
}
