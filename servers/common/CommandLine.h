#pragma once
// A server's command line: "--name value" options and "--flag"s, read against the table of what
// the program knows, so every mistake is reported in one line before anything starts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CCommandLine {
  public:
    struct Option {
        const char* name;  // with its dashes
        bool takesValue;
        bool repeatable;
    };

    // Reads argv[first..]; false with error set on an unknown option, a missing value or an
    // option given twice that may not be.
    bool Parse(int argc, char** argv, int first, std::span<const Option> known, std::string& error);

    bool Has(const std::string& name) const;
    // The value given (the first when repeated); nullopt when not given.
    std::optional<std::string> Value(const std::string& name) const;
    std::vector<std::string> Values(const std::string& name) const;

  private:
    std::vector<std::pair<std::string, std::string>> m_given;
};

// A port, 0 (a free one) included.
bool ReadPortArgument(const std::string& text, uint16_t& port);
// "IP:PORT" or, with second, "IP:PORT:PORT" (ports 1 to 65535).
bool ReadEndpointArgument(const std::string& text, uint32_t& ipNet, uint16_t& first,
                          uint16_t* second = nullptr);
// A decimal number from low to high.
bool ReadNumberArgument(const std::string& text, uint64_t low, uint64_t high, uint64_t& value);
