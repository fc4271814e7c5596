/*
 * Keeps the columns of a list and the sort keys that follow from them, and turns both into a
 * layout text and back. AddColumn, ClickColumn and LoadLayout all change m_keys and put the
 * closing key back at the end. Columns must be added before LoadLayout, because their count tells
 * it how many widths and places to read.
 */
#include "ui/ListColumnTable.h"

#include <algorithm>
#include <cstdio>

#include "core/ByteReader.h"
#include "core/PropertyIds.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A field read as the C runtime's unsigned conversion in base 16 reads it: leading blanks,
// a sign and "0x" are taken, the number ends at the first byte that is no digit.
uint32_t ParseHexField(std::string_view field) {
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    // The prefix is skipped only when a digit follows; "0x" alone reads as the digit 0 and stops
    // at the x.
    if (i + 1 < field.size() && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X') &&
        i + 2 < field.size() && HexDigit(field[i + 2]) >= 0) {
        i += 2;
    }
    uint32_t value = 0;
    for (; i < field.size() && HexDigit(field[i]) >= 0; ++i) {
        value = value * 16 + static_cast<uint32_t>(HexDigit(field[i]));
    }
    // Unsigned negation wraps, so "-1" gives 0xFFFFFFFF.
    return negative ? 0u - value : value;
}

// The next fixed-width hex field; false, reading nothing, when fewer bytes are left.
bool ReadField(ByteReader& reader, size_t width, uint32_t* out) {
    if (!reader.Has(width)) return false;
    *out = ParseHexField(reader.Text(width));
    return true;
}

}  // namespace

CListColumnTable::CListColumnTable() : m_keys{{PROP_ORDER, true}, {PROP_ORDER_LAST, false}} {}

const ListColumn* CListColumnTable::Column(int index) const {
    // m_count goes on past kMaxColumns, so the arrays need both limits.
    if (index < 0 || index >= std::min(m_count, kMaxColumns)) return nullptr;
    return &m_columns[index];
}

void CListColumnTable::RemoveUserKeys(uint32_t id) {
    // The range below leaves out the first and the last key; with fewer than two keys its ends
    // would cross.
    if (m_keys.size() < 2) return;
    m_keys.erase(std::remove_if(m_keys.begin() + 1, m_keys.end() - 1,
                                [id](const SortKey& k) { return k.id == id; }),
                 m_keys.end() - 1);
}

int CListColumnTable::AddColumn(const ListColumn& column) {
    // Counted before the limit is tested, so a column past kMaxColumns still gets its own index
    // but no key.
    const int index = m_count++;
    if (index >= kMaxColumns) return index;
    m_columns[index] = column;
    m_displayIds[index] = column.displayId;
    if (m_keys.empty()) m_keys.push_back({PROP_ORDER, true});
    // An older key with the same id goes, and the closing key is lifted off so that the new one
    // can go before it. With user key 5 present, adding sort id 7 gives first key, 5, 7, closing
    // key.
    m_keys.erase(std::remove_if(m_keys.begin() + 1, m_keys.end(),
                                [&](const SortKey& k) {
                                    return k.id == column.sortId || k.id == PROP_ORDER_LAST;
                                }),
                 m_keys.end());
    m_keys.push_back({column.sortId, column.descending});
    m_keys.push_back({PROP_ORDER_LAST, false});
    return index;
}

bool CListColumnTable::ClickColumn(int index) {
    const ListColumn* column = Column(index);
    if (!column) return false;
    const SortKey key{column->sortId, column->descending};
    if (m_keys.empty()) {
        m_keys = {{PROP_ORDER, true}, key};
    } else if (m_keys.size() == 1) {
        m_keys.push_back(key);
    } else if (m_keys[1].id == key.id) {
        // Only the key's direction turns. The column keeps its own, which applies again when the
        // column is clicked after another one.
        m_keys[1].descending = !m_keys[1].descending;
    } else {
        // The old place is cleared before the insert, so the id doesn't stand twice. Clicking 7
        // when the user keys are 5, 7 leaves 7, 5.
        RemoveUserKeys(key.id);
        m_keys.insert(m_keys.begin() + 1, key);
        m_keys.erase(std::remove_if(m_keys.begin() + 1, m_keys.end(),
                                    [](const SortKey& k) { return k.id == PROP_ORDER_LAST; }),
                     m_keys.end());
        m_keys.push_back({PROP_ORDER_LAST, false});
    }
    return true;
}

std::string CListColumnTable::SaveLayout(const std::vector<int>& widths,
                                         const std::vector<int>& order) const {
    std::string text;
    char field[24];
    // Skips the two fixed keys; written as i + 1 so that an empty list can't underflow.
    for (size_t i = 1; i + 1 < m_keys.size(); ++i) {
        std::snprintf(field, sizeof field, "%.2X%.8X", 0x80u + (m_keys[i].descending ? 1u : 0u),
                      m_keys[i].id);
        text += field;
    }
    text += "00";
    for (const std::vector<int>* values : {&widths, &order}) {
        for (int i = 0; i < m_count; ++i) {
            // A missing entry is written as 0. Both groups then have m_count fields, and the
            // places start where LoadLayout looks for them.
            const int v =
                i < static_cast<int>(values->size()) ? (*values)[static_cast<size_t>(i)] : 0;
            std::snprintf(field, sizeof field, "%.8X", static_cast<unsigned>(v));
            text += field;
        }
    }
    return text;
}

bool CListColumnTable::LoadLayout(std::string_view text, Layout* layout) {
    if (text.size() < 12) return false;
    ByteReader reader(text);
    uint32_t code = 0;
    ReadField(reader, 2, &code);
    m_keys.assign(1, SortKey{PROP_ORDER, true});
    // The code before a key says whether one follows. "810000002A00" gives id 0x2A descending,
    // since 0x81 has its low bit set, and then 00 ends the keys.
    while ((code & 0xFF) != 0 && reader.Remaining() > 2) {
        uint32_t id = 0;
        if (!ReadField(reader, 8, &id)) break;
        m_keys.push_back({id, (code & 1) != 0});
        if (!ReadField(reader, 2, &code)) break;
    }
    m_keys.push_back({PROP_ORDER_LAST, false});

    layout->widths.clear();
    layout->order.clear();
    uint32_t v = 0;
    for (int i = 0; i < m_count && ReadField(reader, 8, &v); ++i) {
        // Only the low 16 bits count: 0x00010064 becomes 100.
        layout->widths.push_back(static_cast<int>(v & 0xFFFF));
    }
    // The header takes an order only when it places every column exactly once.
    std::vector<int> order;
    for (int i = 0; i < std::min(m_count, kMaxColumns) && ReadField(reader, 8, &v); ++i) {
        // A place out of range is kept as -1, so the number of entries still matches while the
        // check below turns the order down.
        order.push_back(v < static_cast<uint32_t>(m_count) ? static_cast<int>(v) : -1);
    }
    // With more than kMaxColumns columns the sizes can't match, and the order stays empty. For
    // three columns 2, 0, 1 is taken, while 0, 0, 1 is not.
    if (static_cast<int>(order.size()) == m_count) {
        std::vector<bool> seen(static_cast<size_t>(m_count), false);
        bool whole = true;
        for (int column : order) {
            if (column < 0 || seen[static_cast<size_t>(column)]) whole = false;
            if (column >= 0) seen[static_cast<size_t>(column)] = true;
        }
        if (whole) layout->order = std::move(order);
    }
    return true;
}
