/*
 * Turns what the connection pages show into what is stored, and back, without touching the
 * settings or the controls. The proxy functions map between the stored number, the radio choice
 * and the fields that apply. The DNS check returns both the text to store and the message to show,
 * and leaves acting on them to its caller.
 */
#include "settings/ConnectionPages.h"

#include "core/LanguageTable.h"
#include "net/NetText.h"

namespace {

constexpr int kTextEnterAddress = 7109;
constexpr int kTextNotAnAddress = 7110;
constexpr int kTextSystemResolves = 7111;
constexpr int kTextServerResolves = 7112;

// The result is a view into the text passed in. "\t ab " gives "ab"; text of blanks alone gives an
// empty view.
std::string_view TrimmedBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Any unknown number reads as direct, so a stored 7 becomes 0 once written back through
// ProxyTypeOf.
ProxyChoice ProxyChoiceOf(int32_t proxyType) {
    switch (proxyType) {
        case 1:
            return {ProxyRadio::Socks4, false};
        case 2:
            return {ProxyRadio::Socks5, false};
        case 3:
            return {ProxyRadio::Socks5, true};
        default:
            return {};
    }
}

int32_t ProxyTypeOf(const ProxyChoice& choice) {
    switch (choice.radio) {
        case ProxyRadio::Socks4:
            return 1;
        case ProxyRadio::Socks5:
            return choice.pushNames ? 3 : 2;
        case ProxyRadio::Direct:
            break;
    }
    return 0;
}

ProxyFields ProxyFieldsFor(ProxyRadio radio) {
    switch (radio) {
        case ProxyRadio::Socks4:
            return {true, true, false, false};
        case ProxyRadio::Socks5:
            return {true, true, true, true};
        case ProxyRadio::Direct:
            break;
    }
    return {};
}

// A good address is formatted anew from its parsed value, not copied as typed.
DnsAddressCheck CheckDnsServerAddress(std::string_view typed, std::string_view stored) {
    const std::string_view text = TrimmedBlanks(typed);
    uint32_t ip = 0;
    if (ParseDottedIPv4(text, ip)) return {FormatDottedIPv4(ip), ""};
    std::string message =
        text.empty()
            ? std::string(LangText(kTextEnterAddress))
            : std::string("\"").append(text).append("\" ").append(LangText(kTextNotAnAddress));
    // Only a stored text that parses counts as a server in force.
    uint32_t inForce = 0;
    if (ParseDottedIPv4(stored, inForce))
        message +=
            std::string(" ") + LangText(kTextServerResolves) + " " + std::string(stored) + ".";
    else
        message += std::string(" ") + LangText(kTextSystemResolves);
    return {std::nullopt, std::move(message)};
}
