/*
 * Looks windows up by identity, activation or user, always through IWindowLists. Results are
 * positions in the list, so they hold only while the list is unchanged.
 */
#include "mainwnd/WindowLists.h"

#include <algorithm>
#include <utility>

#include "net/Network.h"

std::optional<size_t> FindWindow(const IWindowLists& lists, WindowList list,
                                 std::string_view identity) {
    const size_t count = lists.Count(list);
    for (size_t i = 0; i < count; ++i) {
        if (lists.At(list, i).identity == identity) return i;
    }
    return std::nullopt;
}

std::optional<size_t> LatestActivated(const IWindowLists& lists, WindowList list,
                                      std::initializer_list<std::string_view> identities,
                                      size_t limit) {
    std::optional<size_t> best;
    std::pair<uint64_t, uint64_t> bestStamp;
    size_t considered = 0;
    const size_t count = lists.Count(list);
    for (size_t i = 0; i < count && considered < limit; ++i) {
        const ListedWindow w = lists.At(list, i);
        if (std::find(identities.begin(), identities.end(), w.identity) == identities.end())
            continue;
        // Only windows of a wanted identity use up the limit; others are passed over for free.
        ++considered;
        const std::pair stamp{w.activationTick, w.activationOrder};
        // Pairs compare the tick first, then the order: {50, 2} beats {50, 1} but loses to {51,
        // 0}. The strict comparison keeps the earlier window when both are equal.
        if (!best || stamp > bestStamp) {
            best = i;
            bestStamp = stamp;
        }
    }
    return best;
}

bool ShowsUser(const IUserWndRole& window, std::string_view network, std::string_view user) {
    const std::string windowNetwork = window.NetworkName();
    const std::string windowUser = window.UserName();
    return SameUser(network, windowNetwork, windowUser, user);
}

// With the same user on both sides, only the networks can make a difference.
bool SameNetwork(std::string_view a, std::string_view b) {
    return SameUser(a, b, "user", "user");
}
