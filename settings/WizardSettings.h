#pragma once
// What the setup wizard's pages hold, read from the settings when the pages are made, and
// everything Finish writes. Nothing is written while the user moves between pages; Finish
// writes it all at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Setting.h"

class CSettingsStore;

// How the proxy page has host names resolved.
enum class ProxyResolve {
    None,          // no radio of the three selected
    Local,         // by the local operating system
    AtProxy,       // by a DNS server at the proxy's address
    ThroughSocks,  // passed through the SOCKS5 proxy
};

struct WizardProxy {
    bool useProxy = false;
    bool socks5 = false;  // SOCKS4 otherwise
    ProxyResolve resolve = ProxyResolve::Local;
    std::string address;
    std::string login;
    std::string password;
};

// The proxy page as the settings in force show it. "Proxy_Type" 2 shows the resolution that is
// in force: a DNS server at the proxy's own address, the local system when no external DNS
// server is set, and none of the three when the server is another one.
WizardProxy ReadWizardProxy(const CSettingsStore& settings);
// SOCKS4 cannot pass names through: that choice becomes the DNS server at the proxy's address.
void FitProxyToSocksVersion(WizardProxy& proxy);
// The manual path's proxy writes. SOCKS5 with the local system's resolution clears an external
// DNS server that an earlier choice set, so that the choice is what is in force.
void ApplyWizardProxy(const WizardProxy& proxy, CSettingsStore& settings);
// The host part of a proxy address "host[:port]".
std::string ProxyHost(std::string_view address);

// A port page: "No" (closed) or "Yes" with the port's text.
struct WizardPort {
    bool open = false;
    std::string text;
};
// Open with the stored number when the key holds one other than 0, else closed with offered.
WizardPort ReadWizardPort(const CSettingsStore& settings, const IntSetting& key, uint16_t offered);
// A port text read as the C library's atoi reads it, kept to 1..65535.
uint16_t PortFromText(std::string_view text);
// 0 when closed, else the port of its text.
uint16_t PortOf(const WizardPort& port);

// The user name as stored: double quotes become apostrophes, blanks underscores, at most 62
// characters, no control characters.
std::string CleanUserName(std::string_view typed);
// The same with at most maxChars characters, control characters removed unless kept.
std::string CleanLoginText(std::string_view typed, size_t maxChars, bool keepControls);

// The incoming folder page's path.
struct WizardChoices {
    std::string userName;
    // The name as the page showed it when it was made. A name left as shown is stored as the
    // OpenNap login again and leaves the peer network's name, which that network may have made
    // unique by a suffix, as it is.
    std::string shownUserName;
    std::optional<int> locationRadio;
    std::string incomingFolder;
    std::optional<int> connectionTypeRadio;
    WizardProxy proxy;
    WizardPort tcp;
    WizardPort udp;
    // The ports the connection test tried, 0 where the user gave that part up.
    uint16_t testTcpPort = 6699;
    uint16_t testUdpPort = 6257;
    // Light text on a dark background (scheme 1), else dark on light (0).
    bool lightOnDark = true;
};

// The pages as the settings show them when the wizard is made (the connection test's ports are
// the test's own business and keep their defaults here). The name is the OpenNap login as the
// user last set it, else the peer network's name.
WizardChoices ReadWizardChoices(const CSettingsStore& settings, std::string incomingFolder);

// The texts of the default launch entries, "LaunchSetting_0" to "LaunchSetting_17".
std::vector<std::string> DefaultLaunchTexts();

// Finish: writes every choice in order (the manual pages when the step is a manual one, else the
// test's ports), secondary mode for a computer without a public address, the colour scheme
// (its setting, then applyScheme with it: the colour store starts from that scheme and writes
// colors.dat, no listener told) and the default launch entries.
void FinishWizard(const WizardChoices& choices, int step, CSettingsStore& settings,
                  const std::function<void(int scheme)>& applyScheme, bool hasPublicAddress);
