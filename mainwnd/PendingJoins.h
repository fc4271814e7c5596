#pragma once
// The channel joins the main window sent that wait for the network's acknowledgement; the
// acknowledgement of a pending join opens its channel window.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CPendingJoins {
  public:
    static constexpr size_t kMaxJoins = 1024;
    static constexpr size_t kMaxNetwork = 126;
    static constexpr size_t kMaxChannel = 120;

    // Records a join unless one with exactly that channel and a matching network waits. False
    // when the names are too long or the list is full.
    bool Add(std::string_view network, std::string_view channel);
    // Takes off the first join whose network matches and whose channel equals the joined one,
    // exactly or apart from one leading character on either side ("#name" and "name").
    bool Take(std::string_view network, std::string_view joinedChannel);
    bool Contains(std::string_view network, std::string_view channel) const;
    size_t Count() const { return m_joins.size(); }

  private:
    struct Join {
        std::string network;
        std::string channel;
    };
    std::vector<Join> m_joins;
};
