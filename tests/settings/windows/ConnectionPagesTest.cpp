// The connection pages of the Settings window offscreen: each control's action and the keys it
// writes, what the socket manager and the listener take over at once, the line type's radios,
// the proxy fields a proxy kind uses, the ports, the listener moving to a new port (or staying,
// with the reason said, where the port is in use), the datagram socket moving likewise, and a DNS
// server address that is none refused with a text that says so.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLabel>

#include "peernet/PeerDatagramSocket.h"
#include "settings/WizardReload.h"
#include "settings/windows/ConnectionDnsPage.h"
#include "settings/windows/ConnectionPage.h"
#include "settings/windows/ConnectionPortPage.h"
#include "settings/windows/ConnectionTcpOutPage.h"
#include "settings/windows/PageFixture.h"
#include "support/ChildProcess.h"
#include "support/Loopback.h"

namespace {

using pagetest::Keys;
using pagetest::PageFixture;

class ConnectionPagesTest : public PageFixture {};

// A plain connect to 127.0.0.1:port.
bool Accepts(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

TEST_F(ConnectionPagesTest, TheLineTypeRadiosAndTheSubPageButtons) {
    settings.SetInt("LocalConnectionType", 12);
    Open("Connection");
    EXPECT_TRUE(Find<QRadioButton>(1066)->isChecked()) << "a value outside 0-10 shows Unknown";
    Run({
        {"Cable", [&] { Click(1075); }, {{"LocalConnectionType", "i:7"}}, {}},
        {"T3 or faster", [&] { Click(1078); }, {{"LocalConnectionType", "i:10"}}, {}},
        {"Unknown", [&] { Click(1066); }, {{"LocalConnectionType", "i:0"}}, {}},
        // The button switches the window to the DNS page, which writes nothing as it opens.
        {"the DNS button",
         [&] { Click(CConnectionPage::kDnsButton); },
         {{"SettingsWnd_LastOpenDlg", "s:Connection_DNS"}},
         {}},
    });
    EXPECT_EQ(window->SelectedPage(), "Connection_DNS");
    EXPECT_NE(qobject_cast<CConnectionDnsPage*>(window->CurrentPage()), nullptr);
    ExpectSurvivesRestart();
}

TEST_F(ConnectionPagesTest, TheProxyPageStoresEachChangeAndTheSocketManagerTakesItOver) {
    using P = CConnectionTcpOutPage;
    const auto enabled = [&](int id) { return Page().Control(id)->isEnabled(); };
    Run({
        // The defaults show; none is written.
        {"opening without proxy keys",
         [&] { Open("Connection_TCPOut"); },
         {{"SettingsWnd_LastOpenDlg", "s:Connection_TCPOut"}},
         {}},
    });
    EXPECT_EQ(Number(P::kTimeout)->text(), QStringLiteral("25"));
    EXPECT_TRUE(Find<QRadioButton>(P::kDirect)->isChecked());
    EXPECT_FALSE(enabled(P::kAddress) || enabled(P::kLogin) || enabled(P::kPassword) ||
                 enabled(P::kPushNames));
    Run({
        {"a time-out of 5",
         [&] { TypeAndLeave(P::kTimeout, "5"); },
         {{"Connect_Timeout", "i:12"}},
         {}},
        // The field refuses the digit that would leave the range, and letters.
        {"a time-out of 500",
         [&] { TypeAndLeave(P::kTimeout, "500"); },
         {{"Connect_Timeout", "i:50"}},
         {}},
        {"letters", [&] { TypeAndLeave(P::kTimeout, "abc"); }, {}, {}},
        // The arrow's step is stored as it shows, not at a later focus loss.
        {"an arrow up", [&] { ClickArrow(P::kTimeout, true); }, {{"Connect_Timeout", "i:51"}}, {}},
        {"SOCKS5",
         [&] { Click(P::kSocks5); },
         {{"Proxy_Type", "i:2"}},
         {"sockets proxy 2  , dns system:53 in 25 s"}},
        {"its address",
         [&] { TypeAndLeave(P::kAddress, "10.9.8.7:1090"); },
         {{"Proxy_Address", "s:10.9.8.7:1090"}},
         {"sockets proxy 2 10.9.8.7:1090 , dns system:53 in 25 s"}},
        {"a login",
         [&] { TypeAndLeave(P::kLogin, "ann"); },
         {{"Proxy_Login", "s:ann"}},
         {"sockets proxy 2 10.9.8.7:1090 ann, dns system:53 in 25 s"}},
        {"a password",
         [&] { TypeAndLeave(P::kPassword, "s3cret"); },
         {{"Proxy_Password", "s:s3cret"}},
         {}},
        {"host names through the proxy",
         [&] { Click(P::kPushNames); },
         {{"Proxy_Type", "i:3"}},
         {"sockets proxy 3 10.9.8.7:1090 ann, dns system:53 in 25 s"}},
        {"and back",
         [&] { Click(P::kPushNames); },
         {{"Proxy_Type", "i:2"}},
         {"sockets proxy 2 10.9.8.7:1090 ann, dns system:53 in 25 s"}},
    });
    EXPECT_TRUE(enabled(P::kPassword) && enabled(P::kPushNames));
    EXPECT_EQ(sockets.ProxyPassword(), "s3cret");
    EXPECT_EQ(Find<QLineEdit>(P::kPassword)->echoMode(), QLineEdit::Password);
    Run({
        {"SOCKS4",
         [&] { Click(P::kSocks4); },
         {{"Proxy_Type", "i:1"}},
         {"sockets proxy 1 10.9.8.7:1090 ann, dns system:53 in 25 s"}},
    });
    EXPECT_TRUE(enabled(P::kAddress) && enabled(P::kLogin));
    EXPECT_FALSE(enabled(P::kPassword) || enabled(P::kPushNames));
    Run({
        {"directly",
         [&] { Click(P::kDirect); },
         {{"Proxy_Type", "i:0"}},
         {"sockets proxy 0 10.9.8.7:1090 ann, dns system:53 in 25 s"}},
    });
    EXPECT_FALSE(enabled(P::kAddress) || enabled(P::kLogin));
    ExpectSurvivesRestart();
}

TEST_F(ConnectionPagesTest, ThePortPagesProposeAPortAndKeepItInRange) {
    // The listener's own move is tested below on free ports.
    m_services->incomingConnections = nullptr;
    using P = CConnectionPortPage;
    struct Kind {
        const char* page;
        const char* key;
        const char* proposed;
    };
    for (const Kind& kind :
         {Kind{"Connection_TCPIn", "TCPPort", "6699"}, Kind{"Connection_UDP", "UDPPort", "6257"}}) {
        SCOPED_TRACE(kind.page);
        settings.Remove(kind.key);
        Run({
            {"opening without a port",
             [&] { Open(kind.page); },
             {{"SettingsWnd_LastOpenDlg", std::string("s:") + kind.page}},
             {}},
        });
        EXPECT_TRUE(Find<QRadioButton>(P::kOff)->isChecked());
        EXPECT_EQ(Number(P::kPort)->text().toStdString(), kind.proposed);
        EXPECT_FALSE(Number(P::kPort)->isEnabled());
        const std::string key = kind.key;
        Run({
            {"on", [&] { Click(P::kOn); }, {{key, std::string("i:") + kind.proposed}}, {}},
            // The last digit would leave the range: the field refuses it, as it refuses a port
            // of 0.
            {"70000", [&] { TypeAndLeave(P::kPort, "70000"); }, {{key, "i:7000"}}, {}},
            {"0", [&] { TypeAndLeave(P::kPort, "0"); }, {}, {}},
            {"an arrow up", [&] { ClickArrow(P::kPort, true); }, {{key, "i:7001"}}, {}},
            {"off", [&] { Click(P::kOff); }, {{key, "i:0"}}, {}},
        });
        EXPECT_FALSE(Number(P::kPort)->isEnabled());
        delete window.data();
        // A stored port opens the page on it.
        settings.SetInt(kind.key, 4321);
        Open(kind.page);
        EXPECT_TRUE(Find<QRadioButton>(P::kOn)->isChecked());
        EXPECT_EQ(Number(P::kPort)->text(), QStringLiteral("4321"));
        EXPECT_TRUE(Number(P::kPort)->isEnabled());
        delete window.data();
    }
    ExpectSurvivesRestart();
}

TEST_F(ConnectionPagesTest, TheListenerMovesToTheNewPortAtOnce) {
    // Opening the page is no change of the user's: a listener the key does not name stays.
    const uint16_t other = testsupport::FreePort();
    incoming.SetListenPort(other);
    Run({
        {"opening without a stored port",
         [&] { Open("Connection_TCPIn"); },
         {{"SettingsWnd_LastOpenDlg", "s:Connection_TCPIn"}},
         {}},
    });
    EXPECT_EQ(incoming.ListeningPort(), other);
    delete window.data();

    const uint16_t first = testsupport::FreePort();
    settings.SetInt("TCPPort", first);
    incoming.SetListenPort(first);  // as the start-up does
    ASSERT_EQ(incoming.ListeningPort(), first);
    Open("Connection_TCPIn");
    uint16_t second = testsupport::FreePort();
    while (second == first) second = testsupport::FreePort();

    Run({
        {"a new port",
         [&] { TypeAndLeave(CConnectionPortPage::kPort, QString::number(second)); },
         {{"TCPPort", "i:" + std::to_string(second)}},
         {"listen " + std::to_string(second)}},
    });
    EXPECT_TRUE(Accepts(second));
    EXPECT_FALSE(Accepts(first)) << "the old port is closed";

    // A port another program holds: nothing is stored, the listener stays, the notice names the
    // port and the reason, and the field shows the port in force again.
    testsupport::HeldLoopbackPort blocker;
    const uint16_t taken = blocker.Port();
    const std::string why = "notice Could not open a TCP/IP port for listening.\r\nPort " +
                            std::to_string(taken) + ": Address in use\r\n";
    Run({
        {"a port in use",
         [&] { TypeAndLeave(CConnectionPortPage::kPort, QString::number(taken)); },
         {},
         {why + "Tulgo keeps listening on port " + std::to_string(second) + "."}},
    });
    EXPECT_EQ(Number(CConnectionPortPage::kPort)->text(), QString::number(second));
    EXPECT_TRUE(Accepts(second));
    Run({
        {"no incoming connections",
         [&] { Click(CConnectionPortPage::kOff); },
         {{"TCPPort", "i:0"}},
         {"listen 0"}},
    });
    EXPECT_FALSE(Accepts(second));
    // Switched on where the port is in use, the page stays off.
    Run({
        {"on, on a port in use",
         [&] {
             Number(CConnectionPortPage::kPort)->SetValue(taken);
             Click(CConnectionPortPage::kOn);
         },
         {},
         {why + "(Tulgo is now in passive firewalled mode.)"}},
    });
    EXPECT_TRUE(Find<QRadioButton>(CConnectionPortPage::kOff)->isChecked());
    EXPECT_FALSE(Number(CConnectionPortPage::kPort)->isEnabled());
    blocker.Release();
    Number(CConnectionPortPage::kPort)->SetValue(second);
    Run({
        {"listening again",
         [&] { Click(CConnectionPortPage::kOn); },
         {{"TCPPort", "i:" + std::to_string(second)}},
         {"listen " + std::to_string(second)}},
    });
    EXPECT_TRUE(Accepts(second));
    // Leaving the field unchanged keeps the listener as it is.
    Run({
        {"the same port",
         [&] { TypeAndLeave(CConnectionPortPage::kPort, QString::number(second)); },
         {},
         {}},
    });
}

// The UDP page moves the peer network's datagram socket at once, as its text says; a port another
// program holds leaves it, and the stored port, where they were.
TEST_F(ConnectionPagesTest, TheDatagramSocketMovesToTheNewPortAtOnce) {
    CPeerDatagramSocket datagrams;
    const uint16_t first = testsupport::FreePort(true);
    ASSERT_TRUE(datagrams.Open(first));
    m_services->peerDatagramSocket = &datagrams;
    settings.SetInt("UDPPort", first);
    Open("Connection_UDP");
    EXPECT_EQ(Find<QLabel>(1018)->text().toStdString(),
              "A change here takes effect at once: Tulgo sends and receives datagrams on the new "
              "port as soon as you choose an option or leave the port field.");
    Grab("Connection_UDP-at-once");
    uint16_t second = testsupport::FreePort(true);
    while (second == first) second = testsupport::FreePort(true);
    const std::string key = "UDPPort";
    Run({
        {"a new port",
         [&] { TypeAndLeave(CConnectionPortPage::kPort, QString::number(second)); },
         {{key, "i:" + std::to_string(second)}},
         {}},
    });
    EXPECT_EQ(datagrams.BoundPort(), second);
    EXPECT_EQ(datagrams.LocalPort(), second);

    testsupport::HeldLoopbackPort taken(SOCK_DGRAM);
    Run({
        {"a port in use",
         [&] { TypeAndLeave(CConnectionPortPage::kPort, QString::number(taken.Port())); },
         {},
         {"notice Could not open a UDP port for the peer network.\r\nPort " +
          std::to_string(taken.Port()) +
          ": Address in use\r\nTulgo keeps sending and receiving datagrams on port " +
          std::to_string(second) + "."}},
    });
    EXPECT_EQ(Number(CConnectionPortPage::kPort)->text(), QString::number(second));
    EXPECT_EQ(datagrams.LocalPort(), second);

    // No port of the user's: the socket takes one the system picks, and announces none.
    Run({
        {"unable to use UDP", [&] { Click(CConnectionPortPage::kOff); }, {{key, "i:0"}}, {}},
    });
    EXPECT_TRUE(datagrams.IsOpen());
    EXPECT_EQ(datagrams.BoundPort(), 0);
    m_services->peerDatagramSocket = nullptr;
}

// The wizard run again stores its ports; the listener and the datagram socket move there at
// once, and a port another program holds leaves both the socket and the setting as they were.
TEST_F(ConnectionPagesTest, TheWizardsPortsTakeEffectAtOnceOrStayAsTheyWere) {
    CPeerDatagramSocket datagrams;
    m_services->peerDatagramSocket = &datagrams;
    const uint16_t tcp1 = testsupport::FreePort();
    const uint16_t udp1 = testsupport::FreePort(true);
    ASSERT_TRUE(incoming.SetListenPort(tcp1));
    ASSERT_TRUE(datagrams.Open(udp1));
    uint16_t tcp2 = testsupport::FreePort();
    while (tcp2 == tcp1) tcp2 = testsupport::FreePort();
    uint16_t udp2 = testsupport::FreePort(true);
    while (udp2 == udp1) udp2 = testsupport::FreePort(true);

    settings.SetInt("TCPPort", tcp2);
    settings.SetInt("UDPPort", udp2);
    ReloadAfterSetupWizard();
    EXPECT_EQ(incoming.ListeningPort(), tcp2);
    EXPECT_TRUE(Accepts(tcp2));
    EXPECT_FALSE(Accepts(tcp1)) << "the old port is closed";
    EXPECT_EQ(datagrams.LocalPort(), udp2);

    testsupport::HeldLoopbackPort heldTcp;
    testsupport::HeldLoopbackPort heldUdp(SOCK_DGRAM);
    settings.SetInt("TCPPort", heldTcp.Port());
    settings.SetInt("UDPPort", heldUdp.Port());
    log.clear();
    ReloadAfterSetupWizard();
    size_t notices = 0;
    for (const std::string& line : log) notices += line.rfind("notice ", 0) == 0;
    EXPECT_EQ(notices, 2u) << "each port that cannot be had is told";
    EXPECT_EQ(incoming.ListeningPort(), tcp2);
    EXPECT_TRUE(Accepts(tcp2));
    EXPECT_EQ(datagrams.LocalPort(), udp2);
    EXPECT_EQ(settings.GetInt("TCPPort", 0), tcp2) << "the setting names the port in force";
    EXPECT_EQ(settings.GetInt("UDPPort", 0), udp2);
    m_services->peerDatagramSocket = nullptr;
}

TEST_F(ConnectionPagesTest, TheDnsPageRefusesAnAddressThatIsNoneAndSaysWhy) {
    using P = CConnectionDnsPage;
    const auto refusal = [&] { return Find<QLabel>(P::kRefusal)->text().toStdString(); };
    Run({
        // The time-out the socket manager holds shows; nothing is written.
        {"opening without a server",
         [&] { Open("Connection_DNS"); },
         {{"SettingsWnd_LastOpenDlg", "s:Connection_DNS"}},
         {}},
    });
    EXPECT_TRUE(Find<QRadioButton>(P::kSystem)->isChecked());
    EXPECT_FALSE(Find<QLineEdit>(P::kAddress)->isEnabled());
    EXPECT_EQ(Number(P::kTimeout)->text(), QStringLiteral("25"));
    EXPECT_EQ(refusal(), "");
    Run({
        // The port shown is stored with the choice; the address waits to be typed.
        {"an external server, not yet typed",
         [&] { Click(P::kExternal); },
         {{"ExternalDNS_Port", "i:53"}},
         {}},
    });
    EXPECT_NE(refusal().find("Enter the DNS server's address"), std::string::npos) << refusal();
    EXPECT_NE(refusal().find("operating system resolves"), std::string::npos) << refusal();
    Run({
        {"an address",
         [&] { TypeAndLeave(P::kAddress, " 10.0.0.1"); },
         {{"ExternalDNS_Address", "s:10.0.0.1"}},
         {"sockets proxy 0  , dns 10.0.0.1:53 in 25 s"}},
    });
    EXPECT_EQ(refusal(), "");
    EXPECT_EQ(Find<QLineEdit>(P::kAddress)->text(), QStringLiteral("10.0.0.1"));
    // What is no address is neither stored nor turned into one; the server in force stays.
    Run({
        {"a name", [&] { TypeAndLeave(P::kAddress, "dns.example"); }, {}, {}},
    });
    EXPECT_NE(refusal().find("\"dns.example\" is not an IPv4 address"), std::string::npos)
        << refusal();
    EXPECT_NE(refusal().find("still resolved by the DNS server at 10.0.0.1."), std::string::npos)
        << refusal();
    EXPECT_EQ(Find<QLineEdit>(P::kAddress)->text(), QStringLiteral("dns.example"))
        << "the typed text stays to be mended";
    EXPECT_EQ(sockets.DnsServer(), testsupport::Ip("10.0.0.1"));
    Run({
        {"a port",
         [&] { TypeAndLeave(P::kPort, "5353"); },
         {{"ExternalDNS_Port", "i:5353"}},
         {"sockets proxy 0  , dns 10.0.0.1:5353 in 25 s"}},
        {"a time-out of 10",
         [&] { TypeAndLeave(P::kTimeout, "10"); },
         {{"Resolve_Timeout", "i:25"}},
         {}},
        {"an arrow up",
         [&] { ClickArrow(P::kTimeout, true); },
         {{"Resolve_Timeout", "i:26"}},
         {"sockets proxy 0  , dns 10.0.0.1:5353 in 26 s"}},
        {"the address mended",
         [&] { TypeAndLeave(P::kAddress, "10.0.0.2"); },
         {{"ExternalDNS_Address", "s:10.0.0.2"}},
         {"sockets proxy 0  , dns 10.0.0.2:5353 in 26 s"}},
        {"the operating system again",
         [&] { Click(P::kSystem); },
         {{"ExternalDNS_Address", "s:"}, {"ExternalDNS_Port", "i:53"}},
         {"sockets proxy 0  , dns system:53 in 26 s"}},
    });
    EXPECT_EQ(refusal(), "");
    ExpectSurvivesRestart();

    // A server the setup wizard stored shows with its option and stays; opening the page hands
    // nothing on.
    delete window.data();
    settings.SetString("ExternalDNS_Address", "192.168.0.1");
    Run({
        {"opening on a stored server", [&] { Open("Connection_DNS"); }, {}, {}},
    });
    EXPECT_TRUE(Find<QRadioButton>(P::kExternal)->isChecked());
    EXPECT_EQ(Find<QLineEdit>(P::kAddress)->text(), QStringLiteral("192.168.0.1"));
}

}  // namespace
