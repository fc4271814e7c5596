/*
 * Keeps a menu as a tree: a vector of entries in display order, where an entry may own a nested
 * menu. Find walks that tree and answers the menu holding the entry plus its position there, and
 * the delete, check, grey and default operations reach the entry through that pair. MarkPath and
 * ClearMarks recurse on their own instead, because they also touch the popup entries on the way. A
 * Found holds a plain index, so inserting or deleting entries makes it stale.
 */
#include "core/MenuModel.h"

#include <algorithm>

void CMenuModel::Insert(size_t position, uint32_t id, std::string text, uint32_t flags) {
    Entry e;
    e.id = id;
    e.text = std::move(text);
    e.flags = flags;
    // The clamp keeps the iterator in range: with 3 entries, position 10 becomes begin() + 3.
    m_entries.insert(m_entries.begin() + std::min(position, m_entries.size()), std::move(e));
}

void CMenuModel::InsertSeparator(size_t position) {
    Entry e;
    e.separator = true;
    m_entries.insert(m_entries.begin() + std::min(position, m_entries.size()), std::move(e));
}

CMenuModel* CMenuModel::InsertPopup(size_t position, std::string text,
                                    std::unique_ptr<CMenuModel> popup, uint32_t flags) {
    Entry e;
    e.text = std::move(text);
    e.flags = flags;
    e.popup = popup ? std::move(popup) : std::make_unique<CMenuModel>();
    // Taken before the entry is moved into the vector. The menu itself lives on the heap, so the
    // pointer stays good when the vector reallocates, until the entry is deleted or its popup
    // removed.
    CMenuModel* raw = e.popup.get();
    m_entries.insert(m_entries.begin() + std::min(position, m_entries.size()), std::move(e));
    return raw;
}

bool CMenuModel::IsSeparatorAt(size_t position) const {
    return position < m_entries.size() && m_entries[position].separator;
}

CMenuModel* CMenuModel::PopupAt(size_t position) const {
    return position < m_entries.size() ? m_entries[position].popup.get() : nullptr;
}

uint32_t CMenuModel::IdAt(size_t position) const {
    return position < m_entries.size() ? m_entries[position].id : 0;
}

bool CMenuModel::DeleteAt(size_t position) {
    if (position >= m_entries.size()) return false;
    m_entries.erase(m_entries.begin() + position);
    return true;
}

std::unique_ptr<CMenuModel> CMenuModel::RemovePopupAt(size_t position) {
    if (!PopupAt(position)) return nullptr;
    // Ownership has to leave the entry first, as erase would destroy the popup along with it.
    std::unique_ptr<CMenuModel> popup = std::move(m_entries[position].popup);
    m_entries.erase(m_entries.begin() + position);
    return popup;
}

int CMenuModel::IndexOf(uint32_t id) const {
    // Separators and popups carry id 0, so 0 can never name a command.
    if (id == 0) return -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].popup && !m_entries[i].separator && m_entries[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

CMenuModel::Found CMenuModel::Find(uint32_t id) {
    if (id == 0) return {};
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (e.popup) {
            Found inner = e.popup->Find(id);
            if (inner.menu) return inner;
        } else if (!e.separator && e.id == id) {
            return {this, i};
        }
    }
    return {};
}

bool CMenuModel::Delete(uint32_t id) {
    Found f = Find(id);
    return f.menu && f.menu->DeleteAt(f.position);
}

bool CMenuModel::SetChecked(uint32_t id, bool checked) {
    Found f = Find(id);
    if (!f.menu) return false;
    uint32_t& flags = f.menu->m_entries[f.position].flags;
    // Unchecking drops the radio bit too, so no radio mark is left without its check; checking
    // leaves the radio bit as it was.
    flags = checked ? (flags | kChecked) : (flags & ~(kChecked | kRadio));
    return true;
}

bool CMenuModel::IsChecked(uint32_t id) {
    Found f = Find(id);
    return f.menu && (f.menu->m_entries[f.position].flags & kChecked);
}

bool CMenuModel::SetGrey(uint32_t id, bool grey) {
    Found f = Find(id);
    if (!f.menu) return false;
    uint32_t& flags = f.menu->m_entries[f.position].flags;
    flags = grey ? (flags | kGrey) : (flags & ~kGrey);
    return true;
}

bool CMenuModel::SetDefault(uint32_t id) {
    Found f = Find(id);
    if (!f.menu) return false;
    // Only the menu that holds the entry is cleared; a default entry in a parent or nested menu
    // keeps its mark.
    for (Entry& e : f.menu->m_entries) e.flags &= ~kDefault;
    f.menu->m_entries[f.position].flags |= kDefault;
    return true;
}

void CMenuModel::ClearMarks() {
    for (Entry& e : m_entries) {
        e.flags &= ~(kChecked | kRadio);
        if (e.popup) e.popup->ClearMarks();
    }
}

bool CMenuModel::MarkPath(uint32_t id) {
    if (id == 0) return false;
    for (Entry& e : m_entries) {
        const bool found = e.popup ? e.popup->MarkPath(id) : !e.separator && e.id == id;
        if (found) {
            // Marks are set as the recursion returns, innermost entry first. Earlier marks
            // elsewhere stay, so a caller wanting a single marked path calls ClearMarks before.
            e.flags |= kChecked | kRadio;
            return true;
        }
    }
    return false;
}

void CMenuModel::CheckRadio(size_t first, size_t last, size_t checked) {
    // Both ends are inclusive, and the size test stops a range that runs past the menu. With first
    // 2, last 4 and checked 3, entry 3 is marked while 2 and 4 are cleared; a checked outside the
    // range only clears.
    for (size_t i = first; i <= last && i < m_entries.size(); ++i) {
        uint32_t& flags = m_entries[i].flags;
        if (i == checked) {
            flags |= kChecked | kRadio;
        } else {
            flags &= ~(kChecked | kRadio);
        }
    }
}
