/*
 * Locks a folder by chmod for a normal user and by the immutable flag for root, and undoes in the
 * destructor whichever of the two took effect.
 */
#include "support/ReadOnlyFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

ReadOnlyFolder::ReadOnlyFolder(const std::string& folder) : m_folder(folder) {
    // Root bypasses permission bits, so chmod would not stop it.
    if (geteuid() != 0) {
        m_locked = chmod(folder.c_str(), 0555) == 0;
        return;
    }
    SetImmutable(true);
    m_locked = m_immutable;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (m_immutable)
        SetImmutable(false);
    else if (m_locked)
        chmod(m_folder.c_str(), 0755);
}

void ReadOnlyFolder::SetImmutable(bool on) {
    const int fd = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        // Changes one bit of the flags just read, keeping the folder's other attributes.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) m_immutable = on;
    }
    close(fd);
}

}  // namespace testsupport
