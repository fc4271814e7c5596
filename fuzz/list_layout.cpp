// The layout text of a list view, as it comes back from the settings. Whatever is read must
// keep the fixed keys at both ends and, saved and read again, give the same keys.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/PropertyIds.h"
#include "ui/ListColumnTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses how many columns the view has.
    if (size == 0) return 0;
    const int columns = data[0] % 24;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    CListColumnTable table;
    for (int i = 0; i < columns; ++i) table.AddColumn({0xA000u + i, 0xA000u + i, (i & 1) != 0});
    CListColumnTable::Layout layout;
    table.LoadLayout(text, &layout);
    const auto& keys = table.SortKeys();
    if (keys.size() < 2 || keys.front().id != PROP_ORDER || keys.back().id != PROP_ORDER_LAST)
        abort();
    if (layout.widths.size() > static_cast<size_t>(columns)) abort();
    if (!layout.order.empty() && layout.order.size() != static_cast<size_t>(columns)) abort();

    std::vector<int> widths(static_cast<size_t>(columns), 10);
    std::vector<int> order;
    for (int i = 0; i < columns; ++i) order.push_back(i);
    CListColumnTable again;
    for (int i = 0; i < columns; ++i) again.AddColumn({0xA000u + i, 0xA000u + i, false});
    CListColumnTable::Layout back;
    if (!again.LoadLayout(table.SaveLayout(widths, order), &back)) return 0;
    if (again.SortKeys().size() != keys.size()) abort();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (again.SortKeys()[i].id != keys[i].id ||
            again.SortKeys()[i].descending != keys[i].descending)
            abort();
    }
    return 0;
}
