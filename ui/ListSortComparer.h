#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/ItemInterfaces.h"
#include "ui/ListColumnTable.h"

class CStdListRow;

// The sort comparison of a list view. Compare(a, b) is true when a is placed after b: for
// each key both objects are asked for a value, else for a text; an object without one comes
// last, numbers compare unsigned and texts without regard to ASCII case; a descending key
// puts larger values first. Equal objects are ordered by their row number (the order their
// rows were made in), so the comparison is a strict order and a sort never swaps equals.
//
// Between BeginSort and EndSort the keys of the view's own rows are read once per row and
// kept, so a sort of many rows asks each row only once.
class CListSortComparer {
public:
    bool Compare(IObject* a, IObject* b, const std::vector<SortKey>& keys);

    void BeginSort(const std::vector<SortKey>& keys);
    void EndSort();

private:
    enum class Kind : uint8_t { None, Value, Text };
    struct Cell {
        Kind kind = Kind::None;
        uint32_t value = 0;      // the value, or the text's offset in m_texts
        uint32_t length = 0;     // the text's length
    };

    static int Rank(Kind kind) { return kind == Kind::Value ? 0 : (kind == Kind::Text ? 1 : 2); }
    static bool TieBreak(IObject* a, IObject* b, CStdListRow* ra, CStdListRow* rb);
    // The row's place among the kept cells, reading its keys the first time.
    size_t SlotOf(CStdListRow* row);

    bool m_sorting = false;
    uint32_t m_epoch = 0;
    std::vector<SortKey> m_keys;  // the keys of the running sort
    std::vector<Cell> m_cells;    // m_keys.size() cells per row
    std::string m_texts;          // folded texts of the cells
};
