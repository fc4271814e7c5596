#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/ItemInterfaces.h"
#include "ui/ListColumnTable.h"

class CChildLink;
class CStdListRow;

// The sort comparison of a list view. Compare(a, b) is true when a is placed after b: for
// each key both objects are asked for a value, else for a text; an object without one comes
// last, numbers compare unsigned and texts without regard to ASCII case; a descending key
// puts larger values first. Equal objects are ordered by their row number (the order their
// rows were made in), so the comparison is a strict order and a sort never swaps equals.
//
// Between BeginSort and EndSort the keys of the view's own rows are read once per row and
// kept, so a sort of many rows asks each row only once. The kept keys outlive the sort while
// the keys stay the same: a sort that places only changed rows reads those again
// (ReadAgain) and compares them with the rest by the keys kept from before.
class CListSortComparer {
  public:
    bool Compare(IObject* a, IObject* b, const std::vector<SortKey>& keys);

    void BeginSort(const std::vector<SortKey>& keys);
    void EndSort();
    bool Sorting() const { return m_sorting; }

    // Changes with the keys: members sorted under one version stay sorted under it until one
    // of them changes. Never 0 once a sort began.
    uint32_t KeysVersion() const { return m_keysVersion; }
    // True when the keys of the last sort read the id.
    bool HasKey(uint32_t id) const;
    // True when a key reads a word the rows keep or count themselves (selection, marks,
    // counts, the watch list): those change without the data object telling, so only a full
    // sort sees them.
    bool KeysReadRowState() const;
    // Compare for two of the view's own rows during a sort, by the keys kept for them.
    bool RowAfter(CStdListRow* a, CStdListRow* b) { return After(SlotOf(a), SlotOf(b), a, b); }
    // The row's keys are read again when next compared, once in this sort.
    void ReadAgain(CStdListRow* row) { FreshSlotOf(row); }

    // One member of a container being sorted.
    struct SortItem {
        IObject* object = nullptr;
        CChildLink* link = nullptr;
        CStdListRow* row = nullptr;  // filled by SortMembers
        uint32_t slot = 0;
        // The item's cell of the first key that tells the members apart, kept in the item so
        // that most comparisons touch nothing else.
        uint64_t lead = 0;
        uint8_t leadRank = 0;
    };
    // Puts the members in the order they are shown, first first, during a sort, their keys
    // read in this sort. Items whose row is given are taken as that row.
    void SortMembers(std::vector<SortItem>& items);

  private:
    enum class Kind : uint8_t { Unread, None, Value, Text };
    struct Cell {
        Kind kind = Kind::Unread;  // keys are read when a comparison first needs them
        uint32_t value = 0;        // the value, or the text's offset in m_texts
        uint32_t length = 0;       // the text's length
        uint64_t prefix = 0;  // the first eight bytes of the folded text, most significant first
    };

    static int Rank(Kind kind) { return kind == Kind::Value ? 0 : (kind == Kind::Text ? 1 : 2); }
    static bool TieBreak(IObject* a, IObject* b, CStdListRow* ra, CStdListRow* rb);
    // The row's place among the kept cells, made the first time.
    size_t SlotOf(CStdListRow* row);
    // The same, with cells read in this sort.
    size_t FreshSlotOf(CStdListRow* row);
    const Cell& CellOf(size_t slot, size_t key, CStdListRow* row);
    // Compare for two rows with a place among the kept cells.
    bool After(size_t slotA, size_t slotB, CStdListRow* ra, CStdListRow* rb);
    // <0, 0, >0 as the first cell orders before, like, or after the second (ascending).
    int CompareCells(const Cell& x, const Cell& y) const;

    bool m_sorting = false;
    uint32_t m_epoch = 0;  // the kept cells' generation
    uint32_t m_pass = 0;   // the running sort
    // The cells and texts after the first sort of the generation: rows that went leave their
    // cells behind and texts read again are added, so the generation ends once both doubled.
    size_t m_baseCells = 0;
    size_t m_baseTexts = 0;
    bool m_first = false;
    uint32_t m_keysVersion = 0;
    std::vector<SortKey> m_keys;  // the keys of the running sort
    std::vector<Cell> m_cells;    // m_keys.size() cells per row
    std::string m_texts;          // folded texts of the cells
    std::string m_text;           // a text being read
};
