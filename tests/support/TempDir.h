#pragma once
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
// It also points XDG_DATA_HOME, XDG_RUNTIME_DIR and XDG_CONFIG_HOME into itself while it lives.
// In memory (/dev/shm where there is one) when a benchmark wants figures of the code, not the disk.
class TempDir {
  public:
    explicit TempDir(bool inMemory = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, without a trailing "/".
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

    static void WriteFile(const std::string& path, const std::string& bytes);
    static std::string ReadFile(const std::string& path);

  private:
    std::string m_path;
};

}  // namespace testsupport
