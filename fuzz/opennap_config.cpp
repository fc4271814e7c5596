// The records of opennapconfig.dat as a damaged or foreign file may hold them: the reader
// takes what comes before the damage, and what it took is saved and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// Every record of the network, in order.
std::string Records(const COpenNapNetwork& network) {
    std::string out;
    for (size_t g = 0; g < network.GroupCount(); ++g) {
        const COpenNapGroup& group = network.Group(g);
        Check(group.ServerCount() > 0);
        for (size_t i = 0; i < group.ServerCount(); ++i) {
            const std::vector<uint8_t> bytes = group.Server(i).Record().Bytes();
            Check(bytes.size() <= OpenNapServerRecord::kMaxBytes);
            out.append(bytes.begin(), bytes.end());
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    (void)world;
    COpenNapNetwork network;
    const size_t added =
        network.LoadConfigImage(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string records = Records(network);
    Check(records.size() + 4 <= size || added == 0);
    Check(network.SaveConfig());
    COpenNapNetwork loaded;
    loaded.LoadConfig();
    Check(Records(loaded) == records);
    return 0;
}
