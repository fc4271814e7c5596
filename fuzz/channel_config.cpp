// A saved channel configuration as a damaged or foreign file may hold it, loaded by the host's
// own user: whatever the lines do, the channel stays within its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat/ChannelCommands.h"
#include "chat/ChannelManager.h"
#include "chat/HostedMemberConnection.h"
#include "fuzz/FuzzNet.h"
#include "platform/AtomicFile.h"
#include "tests/support/FakeChannelEngine.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

struct Engine : testsupport::FakeChannelEngine {
    Engine() { port = 6699; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzNet net;
    Engine engine;
    CChannelManager channel(engine);
    channel.HostChannel("1");
    CHostedMemberConnection host(channel);
    host.MakeOwnUser();
    const std::string file(reinterpret_cast<const char*>(data), size);
    Check(platform::WriteWholeFile(chancfg::FilePath(1), file));
    channel.ExecuteCommand(host, "/loadcfg 1");
    Check(channel.ConfigLoadMember() == nullptr);
    Check(channel.Name().size() <= CChannelManager::kMaxNameText);
    for (char c : channel.Name()) Check(static_cast<unsigned char>(c) >= 32);
    Check(channel.Topic().size() <= CChannelManager::kMaxTopic);
    Check(channel.RawMotd().size() <= CChannelManager::kMaxMotd);
    Check(channel.UserLimit() == 40 || (channel.UserLimit() >= 5 && channel.UserLimit() <= 600));
    Check(channel.Logins().size() <= 250);
    for (const ChannelLogin& login : channel.Logins())
        Check(login.level >= 5 && login.level <= 230 && login.text.size() >= 2 &&
              login.text.size() <= 120);
    for (const ChannelBan& ban : channel.Bans())
        for (const ChannelBan::Address& a : ban.addresses)
            Check(a.maskBits >= 16 && a.maskBits <= 32 && a.ipNet != 0);
    // What it restored saves as lines the loader reads again.
    const std::string saved = chancfg::Render(channel);
    for (std::string_view line : chancfg::CommandLines(saved)) Check(line.starts_with('/'));
    net.Settle(-1);
    return 0;
}
