#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A context menu as data objects build it: entries with a command id and text, separators
// and popups (submenus), each entry with its marks. The window layer turns it into a real
// menu when it is shown. Lookups and deletes by command id search popups too, depth first
// in menu order, as menus built by several rows in turn expect.
class CMenuModel {
  public:
    enum Flags : uint32_t {
        kChecked = 0x1,
        kRadio = 0x2,    // the check is drawn as a radio mark
        kDefault = 0x4,  // the bold entry run by a double click
        kGrey = 0x8,     // shown but not selectable
    };

    struct Entry {
        uint32_t id = 0;  // 0 for separators and popups
        std::string text;
        uint32_t flags = 0;
        bool separator = false;
        std::unique_ptr<CMenuModel> popup;
    };

    // Where a command was found.
    struct Found {
        CMenuModel* menu = nullptr;
        size_t position = 0;
    };

    size_t Count() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    const Entry& At(size_t position) const { return m_entries.at(position); }

    // Position past the end appends.
    void Insert(size_t position, uint32_t id, std::string text, uint32_t flags = 0);
    void InsertSeparator(size_t position);
    CMenuModel* InsertPopup(size_t position, std::string text,
                            std::unique_ptr<CMenuModel> popup = nullptr, uint32_t flags = 0);
    void Append(uint32_t id, std::string text, uint32_t flags = 0) {
        Insert(Count(), id, std::move(text), flags);
    }
    void AppendSeparator() { InsertSeparator(Count()); }
    CMenuModel* AppendPopup(std::string text, std::unique_ptr<CMenuModel> popup = nullptr,
                            uint32_t flags = 0) {
        return InsertPopup(Count(), std::move(text), std::move(popup), flags);
    }

    bool IsSeparatorAt(size_t position) const;
    // The popup at a position, null when there is none or the entry is no popup.
    CMenuModel* PopupAt(size_t position) const;
    // The entry's command id; 0 past the end, for separators and popups.
    uint32_t IdAt(size_t position) const;

    // Deletes an entry, a popup with everything in it.
    bool DeleteAt(size_t position);
    // Takes a popup out of the menu and hands it over; null when the entry is no popup.
    std::unique_ptr<CMenuModel> RemovePopupAt(size_t position);
    void Clear() { m_entries.clear(); }

    // Position of a command among this menu's own entries; -1 when absent.
    int IndexOf(uint32_t id) const;
    // The first entry with this command id here or in any popup.
    Found Find(uint32_t id);
    bool Has(uint32_t id) { return Find(id).menu != nullptr; }
    bool Delete(uint32_t id);
    // Marks by command id; false when no entry has it.
    bool SetChecked(uint32_t id, bool checked);
    bool IsChecked(uint32_t id);
    bool SetGrey(uint32_t id, bool grey);
    // Makes the entry the menu's one default entry (the mark leaves the others of its menu).
    bool SetDefault(uint32_t id);
    // Radio marks by position: the entry at `checked` gets one, the others of first..last
    // lose their check.
    void CheckRadio(size_t first, size_t last, size_t checked);
    // Clears every check and radio mark here and in every popup.
    void ClearMarks();
    // Radio-marks the first entry with this command id and every popup entry on the way to it,
    // so that a choice deep in the menu shows on the entries that lead there; false when no
    // entry has it.
    bool MarkPath(uint32_t id);

  private:
    std::vector<Entry> m_entries;
};
