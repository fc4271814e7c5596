#pragma once
// A folder whose entries cannot be renamed or removed while the object lives, even by root:
// the immutable attribute where the filesystem has it (as root), else no write permission.
#include <string>

namespace testsupport {

class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(const std::string& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False when the folder could not be made read-only (the test then has nothing to check).
    bool Locked() const { return m_locked; }

  private:
    void SetImmutable(bool on);

    std::string m_folder;
    bool m_locked = false;
    bool m_immutable = false;
};

}  // namespace testsupport
