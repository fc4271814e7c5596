#pragma once
// The main window's two lists of windows as the lookup rules see them: the docked list (every
// panel of the docked kind, docked or floating at the moment) and the floating list, each in
// order of creation. Windows are matched by their identity (the panel or window name, compared
// exactly) and by the keys their roles answer.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "mainwnd/roles/WindowRole.h"

enum class WindowList { Docked, Floating };

struct ListedWindow {
    std::string_view identity;
    uint64_t activationTick = 0;
    uint64_t activationOrder = 0;  // breaks ties of activationTick: the larger came later
    bool docked = false;           // lies in the main window now
    IWindowRole* role = nullptr;

    template <class Role>
    Role* As() const {
        return role ? dynamic_cast<Role*>(role) : nullptr;
    }
};

class IWindowLists {
  public:
    virtual size_t Count(WindowList list) const = 0;
    virtual ListedWindow At(WindowList list, size_t index) const = 0;

  protected:
    ~IWindowLists() = default;
};

// The first window of that identity whose role answers true.
template <class Role, class Pred>
std::optional<size_t> FindWindow(const IWindowLists& lists, WindowList list,
                                 std::string_view identity, Pred&& pred) {
    const size_t count = lists.Count(list);
    for (size_t i = 0; i < count; ++i) {
        const ListedWindow w = lists.At(list, i);
        if (w.identity != identity) continue;
        Role* role = w.As<Role>();
        if (role && pred(*role)) return i;
    }
    return std::nullopt;
}

// The first window of that identity.
std::optional<size_t> FindWindow(const IWindowLists& lists, WindowList list,
                                 std::string_view identity);

// Of the first `limit` windows whose identity is one of those given, the one activated last
// (the earlier one on a tie).
std::optional<size_t> LatestActivated(const IWindowLists& lists, WindowList list,
                                      std::initializer_list<std::string_view> identities,
                                      size_t limit);

// The user-reference rule of the lists: the caller's network against the window's, then the
// window's user against the caller's.
bool ShowsUser(const IUserWndRole& window, std::string_view network, std::string_view user);
// A network alone: compared as a user reference with the same dummy user on both sides.
bool SameNetwork(std::string_view a, std::string_view b);
