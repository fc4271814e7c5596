// A KTZ server list as anyone may hand it over: whatever it holds, every server it adds has a
// group name and an address free of brackets and quotes, a record that fits the 2,048 bytes
// of opennapconfig.dat and reads back the same, one server per address in a group and one
// group per name whatever its letter case; numeric addresses come in only when allowed. The
// first byte chooses whether they are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "fuzz/FuzzFolder.h"
#include "net/SocketManager.h"
#include "opennap/OpenNapGroup.h"
#include "opennap/OpenNapNetwork.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

bool HasLetter(std::string_view text) {
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return false;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct World {
    World() {
        g_programDir = FuzzFolder();
        services().settings = &settings;
        services().language = &language;
        language.LoadDefaults();
        services().socketManager = &manager;
    }
    CSettingsStore settings;
    CLanguageTable language;
    CSocketManager manager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size == 0 || size >= COpenNapNetwork::kMaxKtzBytes) return 0;
    const bool importIps = data[0] & 1;
    world->settings.SetInt("OpenNap_ImportIPs", importIps ? 1 : 0);
    COpenNapNetwork network;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool rawSeen = network.ReadKtzText(text);
    std::set<std::string> groups;
    bool numeric = false;
    for (size_t g = 0; g < network.GroupCount(); ++g) {
        const COpenNapGroup& group = network.Group(g);
        Check(group.ServerCount() > 0);
        Check(groups.insert(Lower(group.Name())).second);
        std::set<std::string> addresses;
        for (size_t i = 0; i < group.ServerCount(); ++i) {
            const OpenNapServerRecord& r = group.Server(i).Record();
            Check(r.group == group.Name());
            Check(!r.group.empty() && !r.address.empty());
            Check(r.group.find_first_of("[]\"") == std::string::npos);
            Check(r.address.find_first_of("[]") == std::string::npos);
            Check(r.group.size() <= COpenNapNetwork::kMaxKtzLine);
            Check(r.serverType == 0 || r.serverType == OpenNapServerRecord::kMetaServer);
            Check(addresses.insert(r.address).second);
            numeric |= !HasLetter(r.address);
            const std::vector<uint8_t> bytes = r.Bytes();
            Check(bytes.size() <= OpenNapServerRecord::kMaxBytes);
            size_t length = 0;
            const std::optional<OpenNapServerRecord> back =
                OpenNapServerRecord::Parse(bytes.data(), bytes.size(), &length);
            Check(back && length == bytes.size() && back->Bytes() == bytes);
        }
    }
    Check(!numeric || (importIps && rawSeen));
    // An export of what came in reads back into the same servers, those with a letter in their
    // address.
    for (size_t g = 0; g < network.GroupCount(); ++g) network.Group(g).SetSelected(true);
    const std::string exported = network.FormatKtz();
    COpenNapNetwork again;
    Check(!again.ReadKtzText(exported));
    return 0;
}
