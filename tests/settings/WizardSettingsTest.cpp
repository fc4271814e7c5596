// What the setup wizard's pages show of the settings and what Finish writes: the whole key table
// on both paths, the port texts, the proxy's name resolution, the user name and the radio groups
// the settings pages share.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "settings/SettingsRadios.h"
#include "settings/StoreFixture.h"
#include "settings/WizardSettings.h"
#include "settings/WizardSteps.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "ui/ColorMaster.h"

namespace {

using Dump = std::map<std::string, std::string>;

// Every entry of the store: "s:" and the text, or "i:" and the number.
Dump DumpOf(const CSettingsStore& settings) {
    Dump dump;
    // The text pointer is null for a number. The prefix keeps the text "0" apart from the number
    // 0, and the sorted map makes the order in which the store lists its entries irrelevant.
    settings.ForEach([&](const std::string& name, const std::string* text, int32_t value) {
        dump[name] = text ? "s:" + *text : "i:" + std::to_string(value);
    });
    return dump;
}

// The tests mostly fill stores of their own. What they need from the base class is the temporary
// data folder, where Finish leaves colors.dat, and the installed language texts.
class WizardSettingsTest : public settingstest::StoreFixture {
  protected:
    CColorMaster colors;
};

// The 18 default launch entries as Finish writes them.
Dump LaunchEntries() {
    // The position in this list is the number in the key, so the order matters: "Play" is
    // LaunchSetting_0, "Enqueue" is LaunchSetting_6 and "View" is LaunchSetting_12.
    const std::vector<std::string> texts = {
        "Play",    ".mp3 .mp2 .avi .mpeg .mpg .asf .mov .wav .aiff .au",
        "play",    "%path%",
        "",        "",
        "Enqueue", ".mp3",
        "enqueue", "%path%",
        "",        "",
        "View",    ".jpg .jpeg .gif .bmp .tiff .txt",
        "open",    "%path%",
        "",        ""};
    Dump dump;
    for (size_t n = 0; n < texts.size(); ++n)
        dump["LaunchSetting_" + std::to_string(n)] = "s:" + texts[n];
    return dump;
}

WizardChoices SomeChoices() {
    WizardChoices c;
    c.userName = "Ann \"Bee\" Cee";
    c.locationRadio = 1071;  // Asia
    c.incomingFolder = "/home/ann/Music/";
    c.connectionTypeRadio = 1076;  // DSL
    c.proxy.useProxy = true;
    c.proxy.socks5 = true;
    c.proxy.resolve = ProxyResolve::AtProxy;
    c.proxy.address = "10.1.2.3:1081";
    c.proxy.login = "ann";
    c.proxy.password = "secret";
    // The ports typed by the user differ from those of the connection test below, so the stored
    // value tells which pair Finish used: TCP 7000 on the manual path, 6699 on the automatic one.
    c.tcp = {true, "7000"};
    c.udp = {false, "6257"};
    c.testTcpPort = 6699;
    c.testUdpPort = 0;
    c.lightOnDark = false;
    return c;
}

TEST_F(WizardSettingsTest, FinishWritesTheWholeKeyTableOnEitherPath) {
    // These entries are the same on both paths. The user name is cleaned once and stored under two
    // keys, the radios become their values (1071 gives 3, 1076 gives 8), and lightOnDark being
    // false selects scheme 0.
    const Dump common = {
        {"ZOLProtocol_ScreenName", "s:Ann_'Bee'_Cee"},
        {"OpenNap_DefaultLogin", "s:Ann_'Bee'_Cee"},
        {"ZOLP_Location", "i:3"},
        {"IncomingFilePath", "s:/home/ann/Music/"},
        {"LocalConnectionType", "i:8"},
        {"ColorMaster_DefaultScheme", "i:0"},
    };
    struct Case {
        const char* name;
        int step;
        bool publicAddress;
        Dump more;
    };
    const Case cases[] = {
        {"manual path, public address",
         wizard::kManualFinished,
         true,
         {{"Proxy_Address", "s:10.1.2.3:1081"},
          {"Proxy_Login", "s:ann"},
          {"Proxy_Password", "s:secret"},
          {"Proxy_Type", "i:2"},
          {"ExternalDNS_Address", "s:10.1.2.3"},
          {"ExternalDNS_Port", "i:53"},
          {"TCPPort", "i:7000"},
          {"UDPPort", "i:0"}}},
        {"automatic path, no public address",
         wizard::kFinished,
         false,
         {{"TCPPort", "i:6699"}, {"UDPPort", "i:0"}, {"ZOLProtocol_SecondaryMode", "i:1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSettingsStore written;
        // Launch entries the user changed are overwritten.
        written.SetString("LaunchSetting_0", "My Player");
        // The default for entry 14 is "open", so "edit" must not survive.
        written.SetString("LaunchSetting_14", "edit");
        CColorMaster schemeColors;
        // A colour set beforehand shows that Finish starts afresh from the scheme instead of
        // adding to what is there.
        schemeColors.SetColor("SearchWnd_Background", 0x123456, true);
        // The callback receives the scheme number that belongs to the choice. The port tests pass
        // nullptr, so Finish has to work without one.
        FinishWizard(
            SomeChoices(), c.step, written,
            [&](int scheme) { schemeColors.StartFromScheme(scheme); }, c.publicAddress);

        Dump expected = common;
        // Inserting into a map skips a key that is already there; the three tables share no key,
        // so nothing is lost.
        expected.insert(c.more.begin(), c.more.end());
        const Dump launch = LaunchEntries();
        expected.insert(launch.begin(), launch.end());
        // Comparing the whole store catches an entry too many as well as one missing or wrong.
        EXPECT_EQ(DumpOf(written), expected);

        // The colours start from the chosen built-in scheme, and colors.dat holds them.
        CColorMaster dark;
        dark.ApplyDefaultScheme(0);
        EXPECT_EQ(schemeColors.Count(), dark.Count());
        // The fallbacks differ, so a colour missing on both sides would not pass as equal.
        EXPECT_EQ(schemeColors.GetColor("SearchWnd_Background", 1),
                  dark.GetColor("SearchWnd_Background", 2));
        CColorMaster saved;
        // This goes through the file, which shows that Finish saved the colours and did not just
        // change them in memory.
        ASSERT_TRUE(saved.Parse(testsupport::TempDir::ReadFile(CColorMaster::StorePath())));
        EXPECT_EQ(saved.Count(), dark.Count());
    }
}

TEST_F(WizardSettingsTest, PortTextsAreReadLikeAtoiAndKeptToThePortRange) {
    // Leading blanks and a sign are accepted, reading stops at the first character that is no
    // digit, and a text without a number counts as 0. The result is then held between 1 and 65535,
    // so "12abc" gives 12 and "letters" gives 1. 4294967297 is 2^32 + 1: cut to 32 bits it would
    // become 1, but it must end at the upper limit.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"7000", 7000},   {"  6346", 6346}, {"12abc", 12},    {"99999", 65535},
        {"65536", 65535}, {"0", 1},         {"-5", 1},        {"letters", 1},
        {"", 1},          {"+80", 80},      {"65535", 65535}, {"4294967297", 65535},
    };
    for (const auto& [text, stored] : cases) {
        SCOPED_TRACE(text);
        CSettingsStore written;
        WizardChoices c = SomeChoices();
        c.tcp = {true, text};
        c.udp = {true, text};
        FinishWizard(c, wizard::kManualFinished, written, nullptr, true);
        EXPECT_EQ(written.GetInt("TCPPort", -1), stored);
        EXPECT_EQ(written.GetInt("UDPPort", -1), stored);
    }
    // "No" stores 0 whatever the text says.
    CSettingsStore written;
    WizardChoices c = SomeChoices();
    // The lower limit of 1 applies to an open port alone; a closed one is stored as 0.
    c.tcp = {false, "7000"};
    FinishWizard(c, wizard::kManualFinished, written, nullptr, true);
    EXPECT_EQ(written.GetInt("TCPPort", -1), 0);
}

TEST_F(WizardSettingsTest, ThePortPagesShowTheStoredPortOrOfferTheDefault) {
    struct Case {
        std::optional<int32_t> stored;
        bool open;
        std::string text;
    };
    // No entry, 0 and a number out of range look the same on the page: closed, with the offered
    // port already in the text field.
    const Case cases[] = {
        {std::nullopt, false, "6699"},
        {0, false, "6699"},
        {7000, true, "7000"},
        // A port outside the range is none, as at the start.
        {70000, false, "6699"},
    };
    for (const Case& c : cases) {
        CSettingsStore s;
        if (c.stored) s.SetInt("TCPPort", *c.stored);
        // The offered 6699 is the last argument; the setting's own default is 0, which means
        // closed.
        const WizardPort port = ReadWizardPort(s, IntSetting{"TCPPort", 0, 0, 65535, 0}, 6699);
        EXPECT_EQ(port.open, c.open);
        EXPECT_EQ(port.text, c.text);
    }
}

// The proxy page's view of stored settings.
struct ProxyView {
    // The address and the login are left out, so a case compares just the choices the page derives
    // from the stored values.
    bool useProxy;
    bool socks5;
    ProxyResolve resolve;
};
bool operator==(const ProxyView& a, const ProxyView& b) {
    return a.useProxy == b.useProxy && a.socks5 == b.socks5 && a.resolve == b.resolve;
}
// GoogleTest prints a failed comparison through this operator. The cast is needed because a scoped
// enum has no output of its own.
std::ostream& operator<<(std::ostream& out, const ProxyView& v) {
    return out << "proxy=" << v.useProxy << " socks5=" << v.socks5
               << " resolve=" << static_cast<int>(v.resolve);
}
ProxyView ViewOf(const WizardProxy& p) {
    return {p.useProxy, p.socks5, p.resolve};
}

TEST_F(WizardSettingsTest, TheProxyPageShowsTheNameResolutionInForce) {
    struct Case {
        const char* name;
        int32_t type;
        const char* address;
        const char* dns;  // nullptr: none stored
        ProxyView shown;
    };
    const Case cases[] = {
        {"no proxy", 0, "10.0.0.1", nullptr, {false, false, ProxyResolve::Local}},
        {"SOCKS4", 1, "10.0.0.1", nullptr, {true, false, ProxyResolve::Local}},
        {"SOCKS5, the system resolves",
         2,
         "10.0.0.1:1080",
         nullptr,
         {true, true, ProxyResolve::Local}},
        {"SOCKS5, the proxy's own name server",
         2,
         "10.0.0.1:1080",
         "10.0.0.1",
         {true, true, ProxyResolve::AtProxy}},
        {"SOCKS5, a name server set elsewhere",
         2,
         "10.0.0.1:1080",
         "192.168.7.7",
         {true, true, ProxyResolve::None}},
        {"SOCKS5, a name server that is no address",
         2,
         "10.0.0.1",
         "dns.invalid",
         {true, true, ProxyResolve::Local}},
        {"SOCKS5, names through the proxy",
         3,
         "10.0.0.1",
         "10.0.0.1",
         {true, true, ProxyResolve::ThroughSocks}},
        // The socket manager takes an unknown type for a proxy, never for none.
        {"unknown type", 9, "10.0.0.1", nullptr, {true, true, ProxyResolve::Local}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSettingsStore s;
        s.SetInt("Proxy_Type", c.type);
        s.SetString("Proxy_Address", c.address);
        // The key is left out altogether when the case has no name server, which is not the same
        // as storing a blank one.
        if (c.dns) s.SetString("ExternalDNS_Address", c.dns);
        EXPECT_EQ(ViewOf(ReadWizardProxy(s)), c.shown);
    }
    // Nothing stored: no proxy, and the example address.
    CSettingsStore empty;
    EXPECT_EQ(ReadWizardProxy(empty).address, "192.168.0.1");
}

TEST_F(WizardSettingsTest, LocalResolutionClearsANameServerAnEarlierChoiceSet) {
    CSettingsStore s;
    // An earlier run chose the proxy's own name server.
    WizardProxy proxy = SomeChoices().proxy;
    ApplyWizardProxy(proxy, s);
    ASSERT_STREQ(s.GetString("ExternalDNS_Address", nullptr), "10.1.2.3");
    // The rest of the test proves something only if the earlier choice was really in force, hence
    // the assertions.
    ASSERT_EQ(ReadWizardProxy(s).resolve, ProxyResolve::AtProxy);

    // Now the local system: the name server goes, and the page shows that choice again.
    proxy.resolve = ProxyResolve::Local;
    // Leaving the old name server alone would not do: it equals the proxy's host, so the page
    // would show AtProxy again after the user chose Local.
    ApplyWizardProxy(proxy, s);
    EXPECT_EQ(s.GetInt("Proxy_Type", -1), 2);
    EXPECT_STREQ(s.GetString("ExternalDNS_Address", nullptr), "");
    EXPECT_EQ(s.GetInt("ExternalDNS_Port", -1), 53);
    EXPECT_EQ(ReadWizardProxy(s).resolve, ProxyResolve::Local);

    // A name server set on the name-resolution page stays while no resolution is chosen.
    s.SetString("ExternalDNS_Address", "192.168.7.7");
    // None means that this page leaves the name server to others, so applying it must not touch
    // the entry.
    proxy.resolve = ProxyResolve::None;
    ApplyWizardProxy(proxy, s);
    EXPECT_STREQ(s.GetString("ExternalDNS_Address", nullptr), "192.168.7.7");

    // No proxy writes the type alone.
    CSettingsStore none;
    // A default WizardProxy uses no proxy. The full dump shows that neither an address nor a login
    // is written along with the type.
    ApplyWizardProxy(WizardProxy{}, none);
    EXPECT_EQ(DumpOf(none), (Dump{{"Proxy_Type", "i:0"}}));
    // SOCKS4 writes no name server.
    CSettingsStore socks4;
    // AtProxy is chosen here to show that the SOCKS version outranks it. The fallback of nullptr
    // tells a missing entry from a blank one.
    proxy.socks5 = false;
    proxy.resolve = ProxyResolve::AtProxy;
    ApplyWizardProxy(proxy, socks4);
    EXPECT_EQ(socks4.GetInt("Proxy_Type", -1), 1);
    EXPECT_EQ(socks4.GetString("ExternalDNS_Address", nullptr), nullptr);
}

TEST_F(WizardSettingsTest, SocksFourCannotPassNamesThroughTheProxy) {
    WizardProxy proxy;
    proxy.useProxy = true;
    // A default WizardProxy is SOCKS4, which cannot carry names, so the choice falls back to the
    // proxy's own name server.
    proxy.resolve = ProxyResolve::ThroughSocks;
    FitProxyToSocksVersion(proxy);
    EXPECT_EQ(proxy.resolve, ProxyResolve::AtProxy);
    proxy.socks5 = true;
    // The first call changed the choice, so it is set again before the SOCKS5 check.
    proxy.resolve = ProxyResolve::ThroughSocks;
    FitProxyToSocksVersion(proxy);
    EXPECT_EQ(proxy.resolve, ProxyResolve::ThroughSocks);
}

TEST_F(WizardSettingsTest, TheUserNameIsStoredWithoutBlanksQuotesAndControlCharacters) {
    // A blank becomes an underscore and a double quote a single one, while a tab is dropped like
    // the other control characters instead of counting as a blank. The result is cut to 62
    // characters.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ann Bee", "Ann_Bee"},
        {"say \"hi\"", "say_'hi'"},
        {"tab\there\x01", "tabhere"},
        {"", ""},
        {std::string(70, 'x'), std::string(62, 'x')},
    };
    for (const auto& [typed, stored] : cases) EXPECT_EQ(CleanUserName(typed), stored) << typed;
    // Characters, not bytes: 62 two-byte letters stay whole.
    std::string umlauts;
    // The 64 letters take 128 bytes and the 62 that remain take 124. A cut at 62 bytes would leave
    // just 31 letters.
    for (int i = 0; i < 64; ++i) umlauts += "\xC3\xA4";
    std::string cut;
    for (int i = 0; i < 62; ++i) cut += "\xC3\xA4";
    EXPECT_EQ(CleanUserName(umlauts), cut);
}

TEST_F(WizardSettingsTest, TheSharedRadioGroupsMapToTheirValues) {
    // The radio numbers have a gap after 1067, so one offset does not fit the whole group: 1067 is
    // 1, but 1070 is 2.
    const std::vector<std::pair<int, int32_t>> connection = {
        {1066, 0}, {1067, 1}, {1070, 2}, {1071, 3}, {1072, 4},  {1073, 5},
        {1074, 6}, {1075, 7}, {1076, 8}, {1077, 9}, {1078, 10},
    };
    for (const auto& [radio, value] : connection) {
        CSettingsStore s;
        SaveConnectionTypeRadios(radio, s);
        EXPECT_EQ(s.GetInt("LocalConnectionType", -1), value) << radio;
        // The way back is checked too, so a saved choice selects the same radio when the page is
        // shown again.
        EXPECT_EQ(ConnectionTypeRadio(value), radio);
    }
    // No radio of the group selected writes nothing; an unknown value shows "Unknown".
    for (std::optional<int> none : {std::optional<int>(), std::optional<int>(1068)}) {
        CSettingsStore s;
        SaveConnectionTypeRadios(none, s);
        EXPECT_TRUE(DumpOf(s).empty());
    }
    EXPECT_EQ(ConnectionTypeRadio(11), 1066);
    EXPECT_EQ(ConnectionTypeRadio(-1), 1066);

    // The location group uses the same radio numbers but ends at 1073, so 1074, a valid connection
    // type, is unknown here. Unlike the connection type, a location is written even when no radio
    // is selected.
    const std::vector<std::pair<std::optional<int>, int32_t>> location = {
        {1066, 0},
        {1067, 1},
        {1070, 2},
        {1071, 3},
        {1072, 4},
        {1073, 5},
        // Anything else is North America.
        {std::nullopt, 0},
        {1074, 0},
    };
    for (const auto& [radio, value] : location) {
        CSettingsStore s;
        SaveLocationRadios(radio, s);
        EXPECT_EQ(s.GetInt("ZOLP_Location", -1), value);
    }
    // The way back has the same limit: 5 is the last known location, and 6 shows the first radio.
    EXPECT_EQ(LocationRadio(5), 1073);
    EXPECT_EQ(LocationRadio(6), 1066);
}

}  // namespace
