// The records of ignore.dat as a damaged or foreign file may hold them: the reader keeps what
// comes before the damage, at most 512 entries, and what it kept is saved and read back in order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chat/UserLists.h"
#include "fuzz/UserListsFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseFuzzDataFolder();
    CUserLists lists;
    lists.LoadIgnoreImage(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto& kept = lists.IgnoreList();
    Check(kept.size() <= CUserLists::kMaxIgnoreEntries);
    for (const IgnoreEntry& e : kept) {
        Check(!e.network.empty() && !e.user.empty());
        Check(e.network.size() <= CUserLists::kMaxFileText);
        Check(e.user.size() <= CUserLists::kMaxStoredUser);
    }
    lists.SaveIgnore();
    CUserLists loaded;
    loaded.LoadIgnore();
    Check(!loaded.IgnoreDamaged());
    // Each record goes in front as it is read, so a second save and load restores the order;
    // a name that a later one now covers (bob after bob_12345) is not taken twice.
    loaded.SaveIgnore();
    CUserLists again;
    again.LoadIgnore();
    const auto& back = again.IgnoreList();
    Check(back.size() <= kept.size());
    size_t at = 0;
    for (const IgnoreEntry& e : back) {
        while (at < kept.size() && (kept[at].network != e.network || kept[at].user != e.user)) ++at;
        Check(at < kept.size());
        ++at;
    }
    return 0;
}
