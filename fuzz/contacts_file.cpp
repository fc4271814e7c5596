// The records of contacts.dat as a damaged or foreign file may hold them: the reader keeps what
// comes before the damage, and what it kept is saved and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chat/UserLists.h"
#include "fuzz/UserListsFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseFuzzDataFolder();
    CUserLists lists;
    lists.LoadContactsImage(std::string_view(reinterpret_cast<const char*>(data), size));
    Check(lists.GetRowCount() <= size);
    for (HotlistGroup g : {HotlistGroup::Temporary, HotlistGroup::Online, HotlistGroup::Offline})
        for (const auto& e : lists.Group(g)) {
            Check(!e->network.empty() && !e->user.empty());
            Check(e->network.size() <= CUserLists::kMaxFileText);
            Check(e->user.size() <= CUserLists::kMaxStoredUser);
        }
    // Only the permanent entries are saved, and they come back offline in reverse order.
    lists.SaveContacts();
    CUserLists loaded;
    loaded.LoadContacts();
    Check(!loaded.ContactsDamaged());
    const auto& before = lists.Group(HotlistGroup::Offline);
    const auto& after = loaded.Group(HotlistGroup::Offline);
    Check(after.size() == before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        const HotlistEntry& a = *after[i];
        const HotlistEntry& b = *before[before.size() - 1 - i];
        Check(a.network == b.network && a.user == b.user);
    }
    return 0;
}
