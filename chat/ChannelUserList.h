#pragma once
// The members of one joined channel as its window lists them: the rows in display order and the
// members who left recently, so that a name clicked in the text still finds its member.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ChannelMember {
    std::string name;
    uint16_t connectionClass = 0;
    uint32_t sharedFiles = 0;
    uint32_t address = 0;  // the peer network's own address of the member, 0 on OpenNap
    uint16_t port = 0;
    uint32_t shownIp = 0;  // what the channel revealed with the entry; 0 = not shown
    bool op = false;
    bool voice = false;
};

class CChannelUserList {
  public:
    // A member is listed only while this many or fewer are.
    static constexpr size_t kListLimit = 1000;
    // The departed list is cut to this many before a departure goes in front.
    static constexpr size_t kDepartedKept = 250;
    // Sort modes: the column (0 name, 1 files, 2 class); plus 100 the other direction.
    static constexpr int kReversed = 100;

    // False when the list was full and the member got no row.
    bool Add(ChannelMember member);
    // Moves the first row with exactly that name, address and port to the front of the departed
    // list; false when there is none.
    bool Remove(std::string_view name, uint32_t address, uint16_t port);
    // Rows and departed members alike.
    void Clear();

    int SortMode() const { return m_sortMode; }
    // An unknown mode reads as 0.
    void SetSortMode(int mode);
    // A click on a column header: the same column again turns its direction.
    void ClickColumn(int column);
    void Sort();

    size_t Count() const { return m_rows.size(); }
    const ChannelMember& Row(size_t i) const { return *m_rows[i]; }
    size_t DepartedCount() const { return m_departed.size(); }
    const ChannelMember& Departed(size_t i) const { return *m_departed[i]; }
    // The row of that name, or -1.
    int RowOfName(std::string_view name) const;

    // The member a clicked name stands for: rows first, then the departed; each by the name and
    // by the name with the five-digit suffix a peer-network name may be shown without.
    const ChannelMember* FindClicked(std::string_view network, std::string_view name) const;
    // A row names the user of that network text (SameUser).
    bool HasUser(std::string_view windowNetwork, std::string_view network,
                 std::string_view user) const;

    // The User column: "@" operators, "+" voiced, "_" before a name that itself begins with
    // either, so it cannot pass for one.
    static std::string ShownName(const ChannelMember& m);
    // "Tulgo %.8x%.4x" of the member on a peer-network window, else the window's network.
    static std::string NetworkText(const ChannelMember& m, std::string_view windowNetwork);

  private:
    std::vector<std::unique_ptr<ChannelMember>> m_rows;
    std::vector<std::unique_ptr<ChannelMember>> m_departed;  // most recent first
    int m_sortMode = 0;
};
