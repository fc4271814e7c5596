/*
 * Checks the arguments against a table of known options and turns their text into numbers and
 * addresses. Parse must run first: it fills m_given in command-line order, and Has, Value and
 * Values search that list. The free functions below share no state with the class; they report
 * failure by returning false and leave the wording to the caller.
 */
#include "servers/common/CommandLine.h"

#include <algorithm>
#include <charconv>

#include "net/NetText.h"

bool CCommandLine::Parse(int argc, char** argv, int first, std::span<const Option> known,
                         std::string& error) {
    m_given.clear();
    for (int i = first; i < argc; ++i) {
        const std::string name = argv[i];
        auto option = std::find_if(known.begin(), known.end(),
                                   [&](const Option& o) { return name == o.name; });
        if (option == known.end()) {
            error = name.starts_with("--") ? "unknown option " + name
                                           : "unexpected argument \"" + name + "\"";
            return false;
        }
        // Has sees only what was read before this argument, so the second occurrence is the one
        // refused.
        if (!option->repeatable && Has(name)) {
            error = name + " is given twice";
            return false;
        }
        std::string value;
        if (option->takesValue) {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            // The next argument is taken as it is, even with leading dashes: "--bind --udp" gives
            // --bind the value "--udp".
            value = argv[++i];
        }
        m_given.emplace_back(name, value);
    }
    return true;
}

bool CCommandLine::Has(const std::string& name) const {
    return std::any_of(m_given.begin(), m_given.end(),
                       [&](const auto& given) { return given.first == name; });
}

std::optional<std::string> CCommandLine::Value(const std::string& name) const {
    for (const auto& [n, v] : m_given)
        if (n == name) return v;
    return std::nullopt;
}

std::vector<std::string> CCommandLine::Values(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : m_given)
        if (n == name) out.push_back(v);
    return out;
}

bool ReadPortArgument(const std::string& text, uint16_t& port) {
    if (text == "0") {
        port = 0;
        return true;
    }
    return ParsePort(text, port);
}

// The outputs are filled from left to right, so on false ipNet or first may already be changed.
bool ReadEndpointArgument(const std::string& text, uint32_t& ipNet, uint16_t& first,
                          uint16_t* second) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !ParseDottedIPv4(text.substr(0, colon), ipNet)) return false;
    const std::string rest = text.substr(colon + 1);
    if (!second) return ParsePort(rest, first);
    const size_t next = rest.find(':');
    return next != std::string::npos && ParsePort(rest.substr(0, next), first) &&
           ParsePort(rest.substr(next + 1), *second);
}

bool ReadNumberArgument(const std::string& text, uint64_t low, uint64_t high, uint64_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be digits: "500ms" stops before the end and fails. The range is checked
    // after value is written, so 12 with a low of 1801 returns false but leaves 12 in value.
    return !text.empty() && ec == std::errc() && ptr == end && value >= low && value <= high;
}
