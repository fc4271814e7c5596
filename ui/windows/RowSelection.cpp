/*
 * Converts row numbers to Qt selection ranges and back; both directions sort and drop repeats, so
 * overlapping ranges or repeated rows do no harm.
 */
#include "ui/windows/RowSelection.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <algorithm>

namespace ui {

QItemSelection RowRunsSelection(const QAbstractItemModel& model, std::vector<size_t> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int lastColumn = std::max(0, model.columnCount({}) - 1);
    QItemSelection selection;
    for (size_t i = 0; i < rows.size();) {
        // j runs to the end of the run that starts at i: rows 2, 3, 4 and 7 give the ranges 2 to 4
        // and 7 to 7.
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        selection.append(QItemSelectionRange(model.index(static_cast<int>(rows[i]), 0),
                                             model.index(static_cast<int>(rows[j]), lastColumn)));
        i = j + 1;
    }
    return selection;
}

std::vector<size_t> SelectedRowsBelow(const QItemSelectionModel* selection, size_t count) {
    std::vector<size_t> rows;
    if (!selection) return rows;
    for (const QItemSelectionRange& range : selection->selection()) {
        const size_t top = static_cast<size_t>(std::max(0, range.top()));
        // bottom is inclusive, hence the + 1; a range with bottom -1 ends at 0 and adds nothing.
        const size_t end = std::min(count, static_cast<size_t>(std::max(0, range.bottom() + 1)));
        for (size_t r = top; r < end; ++r) rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace ui
