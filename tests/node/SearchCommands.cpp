#include "node/SearchCommands.h"

#include <cerrno>
#include <cstdlib>

#include "core/Util.h"
#include "net/NetworkManager.h"

namespace node {
namespace {

// Decimal, or hexadecimal after 0x; the whole text, 32 bits.
bool ParseWord(const std::string& text, uint32_t& value) {
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits[0] == '-' || digits[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    if (errno || *end || v > UINT32_MAX) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

std::optional<std::string> HashSearchText(std::string_view hash) {
    constexpr size_t kDigits = 32;
    std::string text = "HASH>";
    for (size_t i = 0; i < hash.size(); ++i) {
        const char c = hash[i];
        // A ',' only between two words.
        if (c == ',' && i % 9 == 8 && hash.size() == kDigits + 3) continue;
        if (HexDigitValue(c) < 0) return std::nullopt;
        text += AsciiLower(c);
    }
    if (text.size() != 5 + kDigits) return std::nullopt;
    return text;
}

void CSearchCommands::Register() {
    m_shell.Add("search", "find", 3, [this](const auto& args) { return Find(args); });
    m_shell.Add("search", "hash", 2, [this](const auto& args) { return Hash(args); });
    m_shell.Add("search", "cancel", 1, [this](const auto& args) {
        uint32_t id = 0;
        if (!ParseWord(args[0], id)) return std::string("bad id");
        m_networks.CancelSearch(std::nullopt, id);
        return std::string();
    });
    m_shell.Add("search", "browse", 2, [this](const auto& args) {
        m_networks.Browse(args[0], args[1]);
        return std::string();
    });
    m_shell.Add("search", "unbrowse", 2, [this](const auto& args) {
        m_networks.CancelBrowse(args[0], args[1]);
        return std::string();
    });
}

std::string CSearchCommands::Find(const std::vector<std::string>& args) {
    uint32_t id = 0, filter = 0;
    if (!ParseWord(args[0], id)) return "bad id";
    if (!ParseWord(args[1], filter)) return "bad filter";
    // On a tab-split line the last field still holds the tab before TEXT2.
    const std::string& texts = args[2];
    const size_t tab = texts.find('\t');
    const std::string_view text1 = std::string_view(texts).substr(0, tab);
    const std::string_view text2 =
        tab == std::string::npos ? std::string_view() : std::string_view(texts).substr(tab + 1);
    m_networks.Search(std::nullopt, id, filter, text1, text2);
    return "";
}

std::string CSearchCommands::Hash(const std::vector<std::string>& args) {
    uint32_t id = 0;
    if (!ParseWord(args[0], id)) return "bad id";
    const std::optional<std::string> text2 = HashSearchText(args[1]);
    if (!text2) return "bad hash";
    m_networks.Search(std::nullopt, id, 0, "", *text2);
    return "";
}

}  // namespace node
