#pragma once
#include <string>
#include <string_view>

// A text from another user or a server as a window shows it: CR LF and a lone LF stay line
// breaks, every other byte below 32 becomes a blank.
inline std::string ShownRemoteText(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte >= 32 || byte == '\n') continue;
        if (byte == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
        out[i] = ' ';
    }
    return out;
}
