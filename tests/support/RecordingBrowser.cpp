/*
 * Turns each recorded xdg-open run into one line; a run without arguments gives an empty line.
 */
#include "support/RecordingBrowser.h"

namespace testsupport {

std::vector<std::string> RecordingBrowser::Opened() const {
    std::vector<std::string> lines;
    for (const auto& run : m_programs.Runs()) {
        std::string line;
        for (const auto& a : run.args) line += (line.empty() ? "" : " ") + a;
        lines.push_back(line);
    }
    return lines;
}

}  // namespace testsupport
