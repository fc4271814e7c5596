#pragma once
// The user's browser as the tests see it: an xdg-open, put first on PATH while the object lives,
// that writes down each address it is asked to open, one line each.
#include <string>
#include <vector>

namespace testsupport {

class RecordingBrowser {
  public:
    // The stub and its record go into folder.
    explicit RecordingBrowser(const std::string& folder);
    ~RecordingBrowser();
    RecordingBrowser(const RecordingBrowser&) = delete;
    RecordingBrowser& operator=(const RecordingBrowser&) = delete;

    // The folder of the stub, for the PATH of a child program.
    std::string BinDir() const { return m_folder + "/bin"; }
    // What was opened so far, in order.
    std::vector<std::string> Opened() const;
    // Waits until at least n addresses were opened.
    bool WaitForOpened(size_t n, int timeoutMs) const;

  private:
    std::string Record() const { return m_folder + "/opened"; }

    std::string m_folder;
    std::string m_oldPath;
};

}  // namespace testsupport
