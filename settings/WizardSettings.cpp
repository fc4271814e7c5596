/*
 * Fills the setup wizard's choices from the stored settings and writes them back when it finishes.
 * ReadWizardChoices gathers the values for the pages, with the proxy and ports read by helpers of
 * their own; FinishWizard cleans the user name, stores the choices and takes the ports either from
 * the manual pages or from the connection test. The proxy's form is spread over a type number and
 * an external name-server address, so ReadWizardProxy and ApplyWizardProxy have to agree on how
 * the two combine.
 */
#include "settings/WizardSettings.h"

#include <algorithm>

#include "core/Codepage.h"
#include "core/ColorSchemeSetting.h"
#include "core/LanguageTable.h"
#include "core/LaunchList.h"
#include "core/LocalConnectionType.h"
#include "core/PortSettings.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/NetText.h"
#include "net/SocketManager.h"
#include "opennap/OpenNapServer.h"
#include "peernet/HostCache.h"
#include "peernet/PeerNetEngine.h"
#include "settings/SettingsRadios.h"
#include "settings/WizardSteps.h"
#include "transfers/TransferServices.h"

namespace {

// The wizard offers its own example address where none is stored.
constexpr StringSetting kWizardProxyAddress{CSocketManager::kProxyAddress.key, "192.168.0.1"};
// The name field starts empty where the engine would make up a name.
constexpr StringSetting kWizardScreenName{CPeerNetEngine::kScreenName.key, ""};
constexpr IntSetting kSecondaryMode{CPeerNetEngine::kSecondaryModeKey, 0};
constexpr int32_t kDnsPort = 53;
constexpr size_t kMaxUserNameChars = 62;

constexpr int kTextPlay = 5003;
constexpr int kTextEnqueue = 5004;
constexpr int kTextView = 5005;

// These numbers are what the proxy type setting stores, so they must not be renumbered.
enum ProxyType : int32_t { kNoProxy = 0, kSocks4 = 1, kSocks5 = 2, kSocks5Names = 3 };

// What resolves host names while the proxy's address is the given one.
ProxyResolve ResolutionInForce(const CSettingsStore& settings, std::string_view address) {
    const std::string dns = settings.Get(CSocketManager::kExternalDnsAddress);
    uint32_t ip = 0;
    // Text that is no dotted address counts as no external name server, even when it equals the
    // proxy's host.
    if (!ParseDottedIPv4(dns, ip)) return ProxyResolve::Local;
    return dns == ProxyHost(address) ? ProxyResolve::AtProxy : ProxyResolve::None;
}

// The first max characters (UTF-8 sequences; a stray byte counts as one).
std::string FirstChars(std::string_view text, size_t max) {
    size_t at = 0;
    char32_t cp = 0;
    // Counts characters but moves in bytes, so the cut falls between sequences and not inside one.
    // The step of at least one byte keeps the loop moving over malformed text.
    for (size_t n = 0; n < max && at < text.size(); ++n) {
        const size_t len = Utf8SequenceAt(text, at, &cp);
        at += len == 0 ? 1 : len;
    }
    return std::string(text.substr(0, at));
}

}  // namespace

std::string ProxyHost(std::string_view address) {
    // Without a colon find gives npos, and the whole address is the host.
    return std::string(address.substr(0, address.find(':')));
}

WizardProxy ReadWizardProxy(const CSettingsStore& settings) {
    WizardProxy proxy;
    proxy.address = settings.Get(kWizardProxyAddress);
    proxy.login = settings.Get(CSocketManager::kProxyLogin);
    const int32_t type = settings.Get(CSocketManager::kProxyType);
    // A SOCKS4 proxy is shown without the stored password.
    if (type != kSocks4) proxy.password = settings.Get(CSocketManager::kProxyPassword);
    switch (type) {
        case kSocks4:
        case kSocks5:
            proxy.useProxy = true;
            proxy.socks5 = type == kSocks5;
            proxy.resolve = ResolutionInForce(settings, proxy.address);
            break;
        case kSocks5Names:
            proxy.useProxy = true;
            proxy.socks5 = true;
            proxy.resolve = ProxyResolve::ThroughSocks;
            break;
        // Type 0 and unknown numbers leave the structure's own defaults for use, version and
        // resolution; the address and login read above are still offered.
        default:
            break;
    }
    return proxy;
}

// ThroughSocks exists only with SOCKS5, so a change to SOCKS4 moves that choice to AtProxy and
// leaves the others alone.
void FitProxyToSocksVersion(WizardProxy& proxy) {
    if (!proxy.socks5 && proxy.resolve == ProxyResolve::ThroughSocks)
        proxy.resolve = ProxyResolve::AtProxy;
}

void ApplyWizardProxy(const WizardProxy& proxy, CSettingsStore& settings) {
    if (!proxy.useProxy) {
        // Only the type changes, so the stored address, login and password are there when the
        // proxy is turned on again.
        settings.Set(CSocketManager::kProxyType, kNoProxy);
        return;
    }
    settings.Set(CSocketManager::kProxyAddress, proxy.address);
    settings.Set(CSocketManager::kProxyLogin, proxy.login);
    settings.Set(CSocketManager::kProxyPassword, proxy.password);
    if (!proxy.socks5) {
        settings.Set(CSocketManager::kProxyType, kSocks4);
        // Leaves before the resolution is looked at: with SOCKS4 the name-server settings stay as
        // they were.
        return;
    }
    switch (proxy.resolve) {
        case ProxyResolve::AtProxy:
            settings.Set(CSocketManager::kProxyType, kSocks5);
            settings.Set(CSocketManager::kExternalDnsAddress, ProxyHost(proxy.address));
            break;
        case ProxyResolve::ThroughSocks:
            settings.Set(CSocketManager::kProxyType, kSocks5Names);
            break;
        case ProxyResolve::Local:
            settings.Set(CSocketManager::kProxyType, kSocks5);
            settings.Set(CSocketManager::kExternalDnsAddress, "");
            break;
        case ProxyResolve::None:
            // The external name server's address is left as stored, since this choice stands for a
            // server other than the proxy.
            settings.Set(CSocketManager::kProxyType, kSocks5);
            break;
    }
    // Reached by each SOCKS5 choice, including those that leave the name server's address alone.
    settings.Set(CSocketManager::kExternalDnsPort, kDnsPort);
}

WizardPort ReadWizardPort(const CSettingsStore& settings, const IntSetting& key, uint16_t offered) {
    const int32_t stored = settings.Get(key);
    // A stored 0 means closed; the field then shows the offered port, which takes effect only if
    // the user opens it.
    if (stored == 0) return WizardPort{false, std::to_string(offered)};
    return WizardPort{true, std::to_string(stored)};
}

uint16_t PortFromText(std::string_view text) {
    // The range starts at 1 because 0 means a closed port, which only PortOf may produce. A typed
    // 70000 becomes 65535.
    return static_cast<uint16_t>(std::clamp<int32_t>(ReadLeadingInt(text), 1, 65535));
}

uint16_t PortOf(const WizardPort& port) {
    return port.open ? PortFromText(port.text) : 0;
}

std::string CleanLoginText(std::string_view typed, size_t maxChars, bool keepControls) {
    std::string name(typed);
    std::replace(name.begin(), name.end(), '"', '\'');
    std::replace(name.begin(), name.end(), ' ', '_');
    // The cut comes before control characters are stripped, so these use up part of the limit and
    // the result can be shorter than maxChars.
    name = FirstChars(name, maxChars);
    if (!keepControls) StripControlChars(false, name);
    return name;
}

std::string CleanUserName(std::string_view typed) {
    return CleanLoginText(typed, kMaxUserNameChars, false);
}

WizardChoices ReadWizardChoices(const CSettingsStore& settings, std::string incomingFolder) {
    WizardChoices c;
    c.userName = settings.Get(kOpenNapDefaultLogin);
    if (c.userName.empty()) c.userName = settings.Get(kWizardScreenName);
    // Kept beside the editable name so that FinishWizard can tell whether the user changed it.
    c.shownUserName = c.userName;
    c.locationRadio = LocationRadio(settings.GetInt(CHostCache::kLocation.key, 0));
    c.incomingFolder = std::move(incomingFolder);
    c.connectionTypeRadio = ConnectionTypeRadio(settings.GetInt(kLocalConnectionType.key, 0));
    c.proxy = ReadWizardProxy(settings);
    c.tcp = ReadWizardPort(settings, kTcpPort, 6699);
    c.udp = ReadWizardPort(settings, kUdpPort, 6257);
    c.lightOnDark = settings.GetInt(kDefaultColorScheme.key, 1) == 1;
    return c;
}

// Each launch entry takes six consecutive texts, and a text's position is the number of the
// setting it is stored under. Adding or dropping one shifts all that follow.
std::vector<std::string> DefaultLaunchTexts() {
    return {LangText(kTextPlay),
            ".mp3 .mp2 .avi .mpeg .mpg .asf .mov .wav .aiff .au",
            "play",
            "%path%",
            "",
            "",
            LangText(kTextEnqueue),
            ".mp3",
            "enqueue",
            "%path%",
            "",
            "",
            LangText(kTextView),
            ".jpg .jpeg .gif .bmp .tiff .txt",
            "open",
            "%path%",
            "",
            ""};
}

void FinishWizard(const WizardChoices& c, int step, CSettingsStore& settings,
                  const std::function<void(int scheme)>& applyScheme, bool hasPublicAddress) {
    const std::string name = CleanUserName(c.userName);
    // An unchanged name is not written over a stored screen name, which may differ because the
    // field is filled from the OpenNap login first. The raw texts are compared, so cleaning alone
    // does not count as a change.
    if (c.userName != c.shownUserName ||
        !settings.GetString(CPeerNetEngine::kScreenName.key, nullptr))
        settings.Set(CPeerNetEngine::kScreenName, name);
    settings.Set(kOpenNapDefaultLogin, name);
    SaveLocationRadios(c.locationRadio, settings);
    settings.Set(kIncomingFilePath, c.incomingFolder);
    SaveConnectionTypeRadios(c.connectionTypeRadio, settings);
    // The proxy is written only on the manual path; otherwise the proxy settings stay and the
    // ports are those of the connection test.
    if (wizard::IsManual(step)) {
        ApplyWizardProxy(c.proxy, settings);
        settings.Set(kTcpPort, PortOf(c.tcp));
        settings.Set(kUdpPort, PortOf(c.udp));
    } else {
        settings.Set(kTcpPort, c.testTcpPort);
        settings.Set(kUdpPort, c.testUdpPort);
    }
    // Only ever turns secondary mode on; with a public address the stored mode is kept.
    if (!hasPublicAddress) settings.Set(kSecondaryMode, 1);

    const int scheme = c.lightOnDark ? 1 : 0;
    settings.Set(kDefaultColorScheme, scheme);
    // The scheme is stored before the callback runs, and an empty callback is allowed.
    if (applyScheme) applyScheme(scheme);

    // Writes the 18 default texts over settings 0 to 17, whatever they held before.
    const std::vector<std::string> launch = DefaultLaunchTexts();
    for (size_t n = 0; n < launch.size(); ++n)
        settings.Set(kLaunchSetting(static_cast<int>(n)), launch[n]);
}
