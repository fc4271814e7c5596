#pragma once
// The trash the tests move files to: a home folder of the process's own, made at the first call
// and kept for the whole run (the trash library reads HOME and XDG_DATA_HOME once per process),
// read back with the trash tools of trash-cli.
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class TrashHome {
  public:
    // Sets HOME and XDG_DATA_HOME to the home of the run before anything is trashed.
    static TrashHome& Get();

    const std::string& Home() const { return m_home; }
    // A folder below the home for a test's files (on the trash's filesystem), made empty.
    std::string Folder(const std::string& name) const;
    // Whether trash-list and trash-restore are installed.
    static bool ToolsInstalled();
    // trash-list's lines: "date time path" of every trashed file.
    std::string List() const;
    // Whether the trash lists the path.
    bool Lists(const std::string& path) const;
    // trash-restore of the path (its first match); true when the tool ended well.
    bool Restore(const std::string& path) const;

    TrashHome(TrashHome&& other) noexcept : m_home(std::move(other.m_home)) {}
    ~TrashHome();

  private:
    TrashHome();
    std::string Run(const std::vector<std::string>& argv, const std::string& input,
                    int* status) const;

    std::string m_home;
};

}  // namespace testsupport
