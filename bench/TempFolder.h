#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

// A scratch folder for a benchmark, removed at the end. On /dev/shm when memory is wanted
// (the figures then show the code, not the disk), else under the system's temporary folder.
class BenchFolder {
  public:
    explicit BenchFolder(bool inMemory) {
        std::filesystem::path base = inMemory && std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tulgo-bench-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) m_path = buf.data();
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    // With a trailing "/"; empty when the folder could not be made.
    std::string Path() const { return m_path.empty() ? m_path : m_path + "/"; }

  private:
    std::string m_path;
};
