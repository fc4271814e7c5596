// Opening a page of the Settings window writes no setting, whatever is stored: values the page
// shows otherwise (a proxy type its radios do not name, numbers beyond a field's range, list
// items that do not exist) and keys not stored at all stay as they are, in the store and in
// settings.dat; each is shown as its page shows such a value.
#include <QComboBox>
#include <QRadioButton>

#include "settings/SettingsTree.h"
#include "settings/windows/ConnectionTcpOutPage.h"
#include "settings/windows/PageFixture.h"

namespace {

using pagetest::PageFixture;
using pagetest::Snapshot;

class OpeningPagesTest : public PageFixture {};

// What settings.dat holds, as the next start reads it.
pagetest::Keys FileKeys() {
    CSettingsStore file;
    EXPECT_TRUE(file.Load());
    return Snapshot(file);
}

TEST_F(OpeningPagesTest, OpeningAPageWritesNoSetting) {
    // Nothing stored, then values that no page shows as they are.
    const std::vector<std::pair<const char*, int32_t>> odd = {
        {"Proxy_Type", 5},
        {"Connect_Timeout", 5},
        {"Resolve_Timeout", 10},
        {"ExternalDNS_Port", 0},
        {"LocalConnectionType", 12},
        {"OpenNap_LoginTimeout", 5},
        {"OpenNap_ConnectingLimit", 99},
        {"OpenNap_ConnTypeKickdownThreshold", 500},
        {"OpenNap_ConnTypeKickdownSpec", 12},
        {"TransferQueue_DownloadTotal", 500},
        {"Transfer_AutoPurgeInactiveUserSeconds", 1},
        {"Transfer_PendingDownloadTimeout", 1000},
        {"BandwidthThrottle_IncomingLimit", 5},
        {"BandwidthThrottle_OutgoingLimit", 5},
        {"BandwidthThrottle_CounterLimit", 99},
        {"BandwidthMonitor_AvgDuration", 99},
        {"TulgoPeerNetworkingProtocol_SearchEngineDutyCycle", 55},
        {"TulgoPeerNetworkingProtocol_SearchEnginePriority", 7},
        {"ZOLP_Location", 9},
        {"CloseAction", 55},
        {"MainThreadPriority", 9},
        {"ChannelList_InitialFetch", 7},
    };
    for (bool stored : {false, true}) {
        for (const SettingsPageRow& row : kSettingsPages) {
            const std::string key(row.key);
            SCOPED_TRACE(key + (stored ? ", odd values stored" : ", nothing stored"));
            settings.Clear();
            settings.SetInt("!AllowLoopbackTargets", 1);
            if (stored) {
                for (const auto& [name, value] : odd) settings.SetInt(name, value);
                settings.SetString("ExternalDNS_Address", "not an address");
            }
            settings.SetString("SettingsWnd_LastOpenDlg", key);
            ASSERT_TRUE(settings.Save());
            const pagetest::Keys file = FileKeys();
            const pagetest::Keys before = Snapshot(settings);
            window = new CSettingsWnd();
            ASSERT_TRUE(window->Create(key));
            window->show();
            Settle();
            EXPECT_EQ(pagetest::Changes(before, Snapshot(settings)), pagetest::Keys{});
            ASSERT_TRUE(settings.Save());
            EXPECT_EQ(pagetest::Changes(file, FileKeys()), pagetest::Keys{});
            delete window.data();
            Settle();
        }
    }
}

// A stored proxy type the radios do not name shows as a direct connection, with the proxy's
// fields greyed; it is stored only when the user chooses.
TEST_F(OpeningPagesTest, AnUnknownProxyTypeShowsAsDirectUntilTheUserChooses) {
    using P = CConnectionTcpOutPage;
    settings.SetInt("Proxy_Type", 5);
    settings.SetString("Proxy_Login", "ann");
    Open("Connection_TCPOut");
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(Find<QRadioButton>(P::kDirect)->isChecked());
    EXPECT_FALSE(Find<QWidget>(P::kLogin)->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(P::kLogin)->text(), QStringLiteral("ann"));
    // The time-out is its own setting: changing it leaves the type alone.
    Run({
        {"a time-out", [&] { TypeAndLeave(P::kTimeout, "40"); }, {{"Connect_Timeout", "i:40"}}, {}},
        {"SOCKS4",
         [&] { Click(P::kSocks4); },
         {{"Proxy_Type", "i:1"}},
         {"sockets proxy 1  ann, dns system:53 in 25 s"}},
    });
    EXPECT_EQ(Saved("Proxy_Type"), "1");
}

}  // namespace
