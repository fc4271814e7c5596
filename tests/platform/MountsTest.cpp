#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Mounts.h"

namespace {

TEST(Mounts, RealFilesystemsOnlyEachOnce) {
    const std::string table =
        "/dev/vda / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "tmpfs /dev/shm tmpfs rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/vdb /media/My\\040Music vfat rw 0 0\n"
        "/dev/vda /work ext4 rw 0 0\n"
        "/dev/vda /work ext4 rw 0 0\n"
        "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
        "server:/export /mnt/nas nfs4 rw 0 0\n"
        "overlay /var/lib/x overlay rw 0 0\n"
        "/dev/vdc /run/media/u/stick ext4 rw 0 0\n"
        "tmpfs /run/user/0 tmpfs rw 0 0\n"
        "/dev/vdd /run/lock ext4 rw 0 0\n"
        "broken line\n"
        "\n";
    EXPECT_EQ(platform::ParseMountRoots(table),
              (std::vector<std::string>{"/", "/media/My Music", "/work", "/mnt/nas", "/var/lib/x",
                                        "/run/media/u/stick"}));
}

TEST(Mounts, TheDrivesOfThisMachineIncludeHome) {
    const std::vector<std::string> roots = platform::LocalDriveRoots();
    ASSERT_FALSE(roots.empty());
    const char* home = getenv("HOME");
    if (home && std::filesystem::is_directory(home)) {
        EXPECT_NE(std::find(roots.begin(), roots.end(), std::string(home)), roots.end());
    }
}

}  // namespace
