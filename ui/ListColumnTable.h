#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Canvas.h"

// One key of a list view's sort order.
struct SortKey {
    uint32_t id = 0;
    bool descending = false;
};

// What a column shows and how it sorts.
struct ListColumn {
    uint32_t displayId = 0;
    uint32_t sortId = 0;
    bool descending = false;
};

// A list view's columns and sort keys. The keys always begin with {PROP_ORDER, descending}
// and end with {PROP_ORDER_LAST, ascending}; the user's keys lie between, most significant
// first. Only the first kMaxColumns columns are remembered; later ones only count.
class CListColumnTable {
  public:
    CListColumnTable();

    // The column's index. A remembered column becomes the least significant user key.
    int AddColumn(const ListColumn& column);
    int ColumnCount() const { return m_count; }
    // Null for a column that is not remembered.
    const ListColumn* Column(int index) const;
    // kMaxColumns display ids; 0 past the remembered columns.
    const uint32_t* DisplayIds() const { return m_displayIds; }

    const std::vector<SortKey>& SortKeys() const { return m_keys; }
    // A click on a column header: the column becomes the most significant user key, or its
    // direction flips when it is that already. False when the column has no sort key.
    bool ClickColumn(int index);

    // The layout text: the user keys ("%.2X%.8X": 0x80 plus 1 when descending, the id),
    // "00", then eight hexadecimal digits per column for its width and for its place in
    // the header's order. widths and order hold one entry per column.
    std::string SaveLayout(const std::vector<int>& widths, const std::vector<int>& order) const;

    struct Layout {
        std::vector<int> widths;  // for the first columns, as many as the text held
        std::vector<int> order;   // a whole header order, or empty
    };
    // Reads a layout text into the keys and *layout. A text shorter than 12 characters
    // changes nothing (false). Every field is read only where the text still holds it.
    bool LoadLayout(std::string_view text, Layout* layout);

  private:
    void RemoveUserKeys(uint32_t id);

    std::vector<SortKey> m_keys;
    ListColumn m_columns[kMaxColumns] = {};
    uint32_t m_displayIds[kMaxColumns] = {};
    int m_count = 0;
};
