#pragma once
// The names a text tells its reader to click: every double-quoted phrase right after "click " or
// "clicking ", in the order the text gives them.
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

inline std::vector<std::string> ClickedNames(std::string_view text) {
    std::vector<std::string> names;
    for (size_t at = 0; (at = text.find("click", at)) != std::string_view::npos;) {
        at += 5;
        if (text.substr(at).starts_with("ing")) at += 3;
        if (!text.substr(at).starts_with(" \"")) continue;
        const size_t start = at + 2;
        const size_t end = text.find('"', start);
        if (end == std::string_view::npos) break;
        names.emplace_back(text.substr(start, end - start));
        at = end + 1;
    }
    return names;
}

}  // namespace testsupport
