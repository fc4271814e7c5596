// The "OpenNap", "TulgoPeerNet" and "Channel" pages in the Settings window offscreen: what each
// control writes and calls, what the pages show when they open, the cache-host field, and
// a grab of each page.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include "opennap/OpenNapServer.h"
#include "peernet/PeerNetEngine.h"
#include "settings/windows/ChannelPage.h"
#include "settings/windows/OpenNapPage.h"
#include "settings/windows/PageFixture.h"
#include "settings/windows/PeerNetPage.h"
#include "support/NoNiceRight.h"
#include "ui/windows/NumberEdit.h"

namespace {

using pagetest::Keys;

using NetworkPagesTest = pagetest::PageFixture;

// Each step of Run builds on the one before: it snapshots the store, acts, and wants exactly the
// listed keys and calls. A step put in between must therefore allow for the values the earlier
// ones left behind.
TEST_F(NetworkPagesTest, TheOpenNapPageStoresEachFieldAsItIsLeft) {
    // Both numbers are outside their ranges on purpose: 5 is below the least time-out of 15, and
    // 99 above the limit of 50.
    settings.SetInt("OpenNap_LoginTimeout", 5);
    settings.SetInt("OpenNap_ConnectingLimit", 99);
    settings.SetString("OpenNap_DefaultLogin", "ann");
    settings.SetString("OpenNap_DefaultPassword", "pw");
    // Open takes its first snapshot before it creates the window, so the keys set above do not
    // count as changes made by the page.
    Open<COpenNapPage>("OpenNap");
    // Shown kept to the ranges the servers read them with; nothing is written.
    EXPECT_EQ(opened, Keys{});
    // ReadSetting brings the number into its range as it reads, while the store still holds 5 and
    // 99.
    EXPECT_EQ(ReadSetting(kOpenNapLoginTimeout), 15);
    EXPECT_EQ(ReadSetting(kOpenNapConnectingLimit), 50);
    auto* login = Find<QLineEdit>("login");
    auto* password = Find<QLineEdit>("password");
    auto* timeout = Find<CNumberEdit>("loginTimeout");
    auto* connecting = Find<CNumberEdit>("connectingLimit");
    auto* noRawIps = Find<QCheckBox>("noRawIps");
    EXPECT_EQ(timeout->text(), QStringLiteral("15"));
    EXPECT_EQ(connecting->text(), QStringLiteral("50"));
    EXPECT_EQ(login->text(), QStringLiteral("ann"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The box means the reverse of its key: it is ticked while no OpenNap_ImportIPs is stored, and
    // unticking it below stores 1.
    EXPECT_TRUE(noRawIps->isChecked());
    Grab("OpenNap");

    // Text is cleaned before it is stored: a space becomes an underscore, a double quote a single
    // one, and 40 characters are cut to 32. The two text fields differ when emptied: the password
    // stores an empty string, the login stores nothing. The arrow step turns the stored 99 into
    // 49, because it counts down from the 50 on show.
    Run({
        {"a login of two words",
         [&] { TypeAndLeave(login, "two words"); },
         {{"OpenNap_DefaultLogin", "s:two_words"}},
         {}},
        {"a password with quotes",
         [&] { TypeAndLeave(password, "a \"q\""); },
         {{"OpenNap_DefaultPassword", "s:a_'q'"}},
         {}},
        {"an emptied password: random again",
         [&] { TypeAndLeave(password, ""); },
         {{"OpenNap_DefaultPassword", "s:"}},
         {}},
        {"an emptied login keeps the stored one", [&] { TypeAndLeave(login, ""); }, {}, {}},
        {"40 characters",
         [&] { TypeAndLeave(login, QString(40, QLatin1Char('x'))); },
         {{"OpenNap_DefaultLogin", "s:" + std::string(32, 'x')}},
         {}},
        // The third digit would leave the range: the field refuses it.
        {"a time-out too long",
         [&] { TypeAndLeave(timeout, "500"); },
         {{"OpenNap_LoginTimeout", "i:50"}},
         {}},
        {"the down arrow stores the value it shows",
         [&] { connecting->DownButton()->click(); },
         {{"OpenNap_ConnectingLimit", "i:49"}},
         {}},
        {"raw addresses imported", [&] { noRawIps->click(); }, {{"OpenNap_ImportIPs", "i:1"}}, {}},
        {"the logins reset",
         [&] { Find<QPushButton>("resetLogins")->click(); },
         {},
         {"opennap reset logins"}},
    });
    // The fields end up showing the stored form and not the typed one: 32 of the 40 characters,
    // and 50 for the typed 500.
    EXPECT_EQ(login->text(), QString(32, QLatin1Char('x')));
    EXPECT_EQ(password->text(), QString());
    EXPECT_EQ(timeout->text(), QStringLiteral("50"));
    EXPECT_EQ(connecting->text(), QStringLiteral("49"));
}

// The boxes show the defaults until a click on any of them stores the state of all three.
TEST_F(NetworkPagesTest, TheChannelPageStoresAllThreeBoxesOnAnyClick) {
    // No key of the page is stored beforehand, so the states checked below are the defaults: fetch
    // on, the other two off.
    Open<CChannelPage>("Channel");
    EXPECT_TRUE(opened.empty());
    auto* fetch = Find<QCheckBox>("initialFetch");
    auto* topic = Find<QCheckBox>("filterTopic");
    auto* backscroll = Find<QCheckBox>("largeBackscroll");
    EXPECT_TRUE(fetch->isChecked());
    EXPECT_FALSE(topic->isChecked());
    EXPECT_FALSE(backscroll->isChecked());
    Grab("Channel");
    // Only the first step lists three keys, since none of them was in the store before it. Changes
    // leaves out a key whose value stays the same, so each later step lists just the box that was
    // clicked.
    Run({
        {"the topic filter on",
         [&] { topic->click(); },
         {{"ChannelList_InitialFetch", "i:1"},
          {"ChannelList_FilterTopic", "i:1"},
          {"ChannelWnd_AllowLargeBackscroll", "i:0"}},
         {}},
        {"the fetch off", [&] { fetch->click(); }, {{"ChannelList_InitialFetch", "i:0"}}, {}},
        {"the backscroll on",
         [&] { backscroll->click(); },
         {{"ChannelWnd_AllowLargeBackscroll", "i:1"}},
         {}},
    });
}

TEST_F(NetworkPagesTest, ThePeerNetworkPageStoresItsChoicesAndTellsTheEngine) {
    // The lists have no item for a duty cycle of 55 or a priority of 7. They show 50% and IDLE
    // instead, and the stored numbers stay until the user chooses.
    settings.SetInt("TulgoPeerNetworkingProtocol_SearchEngineDutyCycle", 55);
    settings.SetInt("TulgoPeerNetworkingProtocol_SearchEnginePriority", 7);
    settings.SetInt("ZOLP_Location", 3);
    settings.SetInt("ZOLP_OverrideCPURule", 1);
    settings.SetInt("BandwidthThrottle_IncomingLimit", 15000);
    // The mode is set before the page opens, so the page and the throttle find a primary from the
    // start.
    peer.primary = true;
    CPeerNetPage& page = Open<CPeerNetPage>("TulgoPeerNet");
    // The lists show the items of the stored values; nothing is written or told.
    EXPECT_EQ(opened, Keys{});
    // TakeCalls also empties the log, so a call made on opening would be reported here and not in
    // a later step.
    EXPECT_EQ(TakeCalls(), maintest::Log{});
    auto* duty = Find<QComboBox>("dutyCycle");
    auto* priority = Find<QComboBox>("searchPriority");
    auto* bandwidth = Find<QComboBox>("bandwidth");
    auto* slowCpu = Find<QCheckBox>("slowCpu");
    auto* autoConnect = Find<QPushButton>("autoConnect");
    auto* hosts = Find<QPlainTextEdit>("cacheHosts");
    auto* problem = Find<QLabel>("cacheHostProblem");
    EXPECT_EQ(duty->currentText(), QStringLiteral("50%"));
    EXPECT_EQ(priority->currentText(), QStringLiteral("IDLE (Recommended)"));
    EXPECT_EQ(bandwidth->currentIndex(), 0) << "7168 bytes a second";
    // The radios are found by control number: 1071 goes with the stored location 3, and 1070,
    // clicked below, stores 2.
    EXPECT_TRUE(page.Radio(1071)->isChecked()) << "Asia";
    EXPECT_TRUE(slowCpu->isChecked());
    EXPECT_TRUE(autoConnect->isChecked());
    EXPECT_TRUE(hosts->toPlainText().isEmpty());
    Grab("TulgoPeerNet");
    page.Tabs()->setCurrentIndex(1);
    Settle();
    Grab("TulgoPeerNet-primary");
    page.Tabs()->setCurrentIndex(0);

    // A list's item number is not always what is stored: item 3 of the duty cycle stores 60, and
    // item 3 of the bandwidth gives the engine 10000 and the throttle 18000 in and 15000 out. The
    // fake peer only logs the bandwidth, so no key for it appears here; the test with the real
    // engine checks that key. Reset Defaults returns the engine to 7000 but leaves both throttle
    // limits as they were, which is why its log still shows 18000 and 15000.
    Run({
        {"Europe", [&] { page.Radio(1070)->click(); }, {{"ZOLP_Location", "i:2"}}, {}},
        {"no connecting at start",
         [&] { autoConnect->click(); },
         {{"ZOLP_AutoConnect", "i:0"}},
         {}},
        {"no primary on a slow processor",
         [&] { slowCpu->click(); },
         {{"ZOLP_OverrideCPURule", "i:0"}},
         {}},
        {"LOWEST",
         [&] { Choose(priority, 1); },
         {{"TulgoPeerNetworkingProtocol_SearchEnginePriority", "i:1"}},
         {"peer search settings"}},
        {"60%",
         [&] { Choose(duty, 3); },
         {{"TulgoPeerNetworkingProtocol_SearchEngineDutyCycle", "i:60"}},
         {"peer search settings"}},
        {"10 KB/s as a primary",
         [&] { Choose(bandwidth, 3); },
         {{"BandwidthThrottle_IncomingLimit", "i:18000"},
          {"BandwidthThrottle_OutgoingLimit", "i:15000"}},
         {"peer bandwidth 10000", "throttle in 18000 off, out 15000 off, every 4"}},
        {"Reset Defaults",
         [&] { Find<QPushButton>("resetDefaults")->click(); },
         {{"TulgoPeerNetworkingProtocol_SearchEngineDutyCycle", "i:80"},
          {"TulgoPeerNetworkingProtocol_SearchEnginePriority", "i:0"}},
         {"peer bandwidth 7000", "peer search settings", "peer bandwidth 7000",
          "throttle in 18000 off, out 15000 off, every 4"}},
        {"two cache hosts and a blank line",
         [&] {
             // The spaces at the ends and the blank line are dropped, and the hosts are stored on
             // one line with a single space between them.
             hosts->setPlainText(QStringLiteral(" cache.test:7940:7950\n\nother.test:1:2 "));
             // The text is taken over when the field loses the focus, so Leave first gives it the
             // focus and then moves on to the tree.
             Leave(hosts);
         },
         {{"ZOLP_CacheHosts", "s:cache.test:7940:7950 other.test:1:2"}},
         {"peer cache hosts"}},
        {"a line without its TCP port",
         [&] {
             // One bad line holds back the whole field: the good first line is not stored either,
             // the engine is not told, and the two hosts of the step before stay in the store.
             hosts->setPlainText(QStringLiteral("cache.test:7940:7950\nx.test:7940"));
             Leave(hosts);
         },
         {},
         {}},
    });
    // The message counts lines from 1 and quotes the line as it was typed.
    EXPECT_EQ(problem->text(),
              QStringLiteral("Line 2, \"x.test:7940\": write it as host:UDP port:TCP port"));
    EXPECT_EQ(hosts->toPlainText(), QStringLiteral("cache.test:7940:7950\nx.test:7940"))
        << "the user's text stays to be mended";
    Grab("TulgoPeerNet-bad-cache-host");
    hosts->setPlainText(QStringLiteral("cache.test:7940:7950"));
    Leave(hosts);
    EXPECT_TRUE(problem->text().isEmpty());
    // TakeChanges compares with the snapshot of the last step. The key shows up because the store
    // still held two hosts and now holds one.
    EXPECT_EQ(TakeChanges(), (Keys{{"ZOLP_CacheHosts", "s:cache.test:7940:7950"}}));
    // Reset Defaults must also move the lists: the duty cycle from 60% to 80%, the priority from
    // item 1 to 0 and the bandwidth from item 3 to 0.
    EXPECT_EQ(duty->currentText(), QStringLiteral("80%"));
    EXPECT_EQ(priority->currentIndex(), 0);
    EXPECT_EQ(bandwidth->currentIndex(), 0);
    EXPECT_TRUE(prompts.messages.empty());
}

// The connection test's servers have a field of their own, checked as the cache hosts' is; a
// loopback host in either is refused with the reason, unless the test setting lets loopback be
// dialled.
TEST_F(NetworkPagesTest, TestServersAndLoopbackHostsAreCheckedWhenTheirFieldIsLeft) {
    // The fixture's SetUp allows loopback for all page tests, so the refusals checked here need it
    // switched off first.
    settings.SetInt("!AllowLoopbackTargets", 0);
    // The stored servers are parted by a tab here, yet the field shows one a line; when the page
    // stores them itself it puts a space between them.
    settings.SetString("ConnectionTestHosts", "one.test\ttwo.test");
    CPeerNetPage& page = Open<CPeerNetPage>("TulgoPeerNet");
    auto* cacheHosts = Find<QPlainTextEdit>("cacheHosts");
    auto* cacheProblem = Find<QLabel>("cacheHostProblem");
    auto* testHosts = Find<QPlainTextEdit>("testHosts");
    auto* testProblem = Find<QLabel>("testHostProblem");
    EXPECT_EQ(testHosts->toPlainText(), QStringLiteral("one.test\ntwo.test"));
    EXPECT_EQ(Find<QLabel>(1019)->text(),
              QStringLiteral("Cache hosts (host:UDP port:TCP port, one a line); for a secondary "
                             "connection a primary's address serves as well"));
    // This only builds the action; Run calls it later, inside its step. The field and text are
    // captured by value because the parameters of set are gone by then.
    const auto set = [&](QPlainTextEdit* field, const char* text) {
        return [this, field, text] {
            field->setPlainText(QString::fromUtf8(text));
            Leave(field);
        };
    };
    // Both fields give the same reason, each after its own line number and quoted text.
    const QString loopback = QStringLiteral(
        "loopback addresses are refused: other programs on this machine cannot be reached as "
        "network peers; use the machine's network address");
    // Storing test servers calls no service, whereas storing cache hosts tells the engine. In the
    // last step a.test is a good name, but the localhost below it keeps both from being stored.
    Run({
        {"two servers and a blank line",
         set(testHosts, " test.example.net\n\n198.18.0.7 "),
         {{"ConnectionTestHosts", "s:test.example.net 198.18.0.7"}},
         {}},
        {"a loopback cache host", set(cacheHosts, "127.0.0.1:7940:7950"), {}, {}},
        {"a loopback test server", set(testHosts, "a.test\nlocalhost"), {}, {}},
    });
    // Each field has a label of its own, so the two messages stand side by side and neither
    // replaces the other.
    EXPECT_EQ(cacheProblem->text(), "Line 1, \"127.0.0.1:7940:7950\": " + loopback);
    EXPECT_EQ(testProblem->text(), "Line 2, \"localhost\": " + loopback);
    Grab("TulgoPeerNet-loopback");
    page.Tabs()->setCurrentIndex(2);
    Settle();
    Grab("TulgoPeerNet-test-servers-loopback");
    // Both fields still hold refused text, and a new mistake must replace the old message with the
    // one that fits it.
    Run({
        {"a server with a port", set(testHosts, "a.test:5690"), {}, {}},
        {"a multicast cache host", set(cacheHosts, "224.0.0.1:1:2"), {}, {}},
    });
    EXPECT_EQ(testProblem->text(),
              QStringLiteral("Line 1, \"a.test:5690\": write the server's name or address "
                             "alone; the test uses TCP port 5690 and UDP port 5691"));
    EXPECT_EQ(cacheProblem->text(),
              QStringLiteral("Line 1, \"224.0.0.1:1:2\": it names no single host (0.x.x.x, "
                             "multicast or broadcast); use the host's own address"));
    Grab("TulgoPeerNet-test-server-port");
    page.Tabs()->setCurrentIndex(0);
    Settle();
    Grab("TulgoPeerNet-multicast");

    // Nodes of a test on one machine are dialled at loopback addresses.
    settings.SetInt("!AllowLoopbackTargets", 1);
    Run({
        {"loopback, allowed",
         set(cacheHosts, "127.0.1.5:7940:7950"),
         {{"ZOLP_CacheHosts", "s:127.0.1.5:7940:7950"}},
         {"peer cache hosts"}},
        {"a server emptied", set(testHosts, ""), {{"ConnectionTestHosts", "s:"}}, {}},
    });
    // An accepted text clears the message left by the refusal before it.
    EXPECT_TRUE(cacheProblem->text().isEmpty());
    EXPECT_TRUE(testProblem->text().isEmpty());
}

TEST_F(NetworkPagesTest, TheBandwidthChoiceReachesTheEngineAndTheThrottleAtOnce) {
    // The fake peer is taken out before the engine is made, so the pointers the asserts find below
    // can only have been put there by the engine's constructor. Clearing them afterwards would cut
    // the engine off.
    m_services->peerNet = nullptr;
    m_services->peerBandwidth = nullptr;
    CPeerNetEngine engine(nullptr, false);
    ASSERT_EQ(services().peerNet, &engine);
    ASSERT_EQ(services().peerBandwidth, &engine.Context());
    ASSERT_TRUE(engine.IsPrimary());
    Open<CPeerNetPage>("TulgoPeerNet");
    // Whatever opening the page logged is thrown away, so that the last check sees only the calls
    // of the choice.
    TakeCalls();
    Choose(Find<QComboBox>("bandwidth"), 3);
    EXPECT_EQ(engine.PrimaryLimit(), 10000u);
    // The tier has to follow the new limit at once, without the engine being made again.
    EXPECT_EQ(engine.Tier().byteRate, PrimaryTierFor(10000).byteRate);
    const Keys changed = TakeChanges();
    // Only these three keys are looked up, so others may change too; at() throws if one is
    // missing, which fails the test.
    EXPECT_EQ(changed.at("ZOLProtocol_PrimaryBWLimit"), "i:10000");
    EXPECT_EQ(changed.at("BandwidthThrottle_IncomingLimit"), "i:18000");
    EXPECT_EQ(changed.at("BandwidthThrottle_OutgoingLimit"), "i:15000");
    // The real engine does not write to the fixture's log, so only the throttle's reload is left
    // in it.
    EXPECT_EQ(TakeCalls(), maintest::Log{"throttle in 18000 off, out 15000 off, every 4"});
}

TEST_F(NetworkPagesTest, ASearchPriorityTheSystemWillNotRaiseIsSaidSo) {
    Open<CPeerNetPage>("TulgoPeerNet");
    auto* priority = Find<QComboBox>("searchPriority");
    {
        // The right is missing only while this object lives; the closing brace ends that, and the
        // choice after it is made with the right.
        testsupport::NoNiceRight without;
        Choose(priority, 1);
        // This is an ASSERT because the next line reads the first message, which must exist.
        ASSERT_EQ(prompts.messages.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the message begins with these words.
        EXPECT_EQ(prompts.messages[0].rfind("The system does not let this program raise", 0), 0u)
            << prompts.messages[0];
        // The count stays at 1 because the messages are never cleared: a second one would make it
        // 2.
        Choose(priority, 0);
        EXPECT_EQ(prompts.messages.size(), 1u) << "lowering needs no right";
    }
    Choose(priority, 3);
    EXPECT_EQ(prompts.messages.size(), 1u) << "with the right, nothing to say";
    // The fallback of -1 keeps a key that was never stored from passing as the chosen 3.
    EXPECT_EQ(settings.GetInt("TulgoPeerNetworkingProtocol_SearchEnginePriority", -1), 3);
}

}  // namespace
