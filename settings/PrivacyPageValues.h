#pragma once
// The privacy page's name of the incoming-message sound ("IMAWavFilePath").
#include <string>
#include <string_view>

// "1".."6" the system sounds, "0" nothing, an empty text "nothing"; any other text is a sound
// file's path and names itself.
inline std::string SoundChoiceName(std::string_view value, const char* (*lang)(int slot)) {
    if (value.empty()) return lang(7519);
    if (value.size() == 1 && value[0] >= '1' && value[0] <= '6') return lang(7512 + value[0] - '1');
    if (value == "0") return lang(7518);
    return std::string(value);
}
