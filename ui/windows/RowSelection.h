#pragma once
// Selections of whole rows in the owner-data lists. Qt's selection model compares its ranges
// pairwise, so a large choice is kept as one range per run of neighbouring rows and read back
// from the ranges, never row by row.
#include <QItemSelection>
#include <cstddef>
#include <vector>

class QAbstractItemModel;
class QItemSelectionModel;

namespace ui {

// The rows (in any order, repeats allowed) as one whole-row range per run of neighbours.
QItemSelection RowRunsSelection(const QAbstractItemModel& model, std::vector<size_t> rows);

// The selected rows below count, ascending, each once.
std::vector<size_t> SelectedRowsBelow(const QItemSelectionModel* selection, size_t count);

}  // namespace ui
