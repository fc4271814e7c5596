#pragma once
// The user's browser as the tests see it: an xdg-open, put first on PATH while the object lives,
// that writes down each address it is asked to open.
#include <string>
#include <vector>

#include "support/RecordingPrograms.h"

namespace testsupport {

class RecordingBrowser {
  public:
    // The stub and its record go into folder.
    explicit RecordingBrowser(const std::string& folder) : m_programs(folder, {"xdg-open"}) {}

    // The folder of the stub, for the PATH of a child program.
    std::string BinDir() const { return m_programs.BinDir(); }
    // What was opened so far, in order (the arguments of each run joined by blanks).
    std::vector<std::string> Opened() const;
    // Waits until at least n addresses were opened.
    bool WaitForOpened(size_t n, int timeoutMs) const {
        return m_programs.WaitForRuns(n, timeoutMs);
    }

  private:
    RecordingPrograms m_programs;
};

}  // namespace testsupport
