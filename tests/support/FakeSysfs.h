#pragma once
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace testsupport {

// A folder laid out like /sys in which processor 0 reports the given maximum frequency text
// (kilohertz, as the kernel writes it). Path() is the root to pass in place of "/sys".
class FakeSysfs {
  public:
    explicit FakeSysfs(const std::string& maxFreqText) {
        const std::string dir = m_root.Path() + "/devices/system/cpu/cpu0/cpufreq";
        std::filesystem::create_directories(dir);
        TempDir::WriteFile(dir + "/cpuinfo_max_freq", maxFreqText);
    }
    const std::string& Path() const { return m_root.Path(); }

  private:
    TempDir m_root;
};

}  // namespace testsupport
