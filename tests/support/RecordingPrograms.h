#pragma once
// Programs as the tests see them: stubs of the given names, put first on PATH while the object
// lives, that write down each run: the program's name, its working folder and its arguments,
// byte for byte.
#include <string>
#include <vector>

namespace testsupport {

class RecordingPrograms {
  public:
    struct Run {
        std::string program;
        std::string workDir;
        std::vector<std::string> args;
    };

    // The stubs and their records go into folder; each stub ends with exitStatus once it has
    // written its run down.
    RecordingPrograms(const std::string& folder, const std::vector<std::string>& names,
                      int exitStatus = 0);
    ~RecordingPrograms();
    RecordingPrograms(const RecordingPrograms&) = delete;
    RecordingPrograms& operator=(const RecordingPrograms&) = delete;

    // The folder of the stubs, for the PATH of a child program.
    std::string BinDir() const { return m_folder + "/bin"; }
    // The runs so far, in the order they started writing.
    std::vector<Run> Runs() const;
    // Waits until at least n runs were written down.
    bool WaitForRuns(size_t n, int timeoutMs) const;

  private:
    std::string m_folder;
    std::string m_oldPath;
};

}  // namespace testsupport
