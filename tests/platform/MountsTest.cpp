/*
 * Checks which mounted filesystems count as places for the user's data and which folders a drive
 * scan starts from. Two tests feed a fixed mount table to the parser, so their results do not
 * depend on the machine. The last one asks the real machine and can therefore check only general
 * rules, such as home coming first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Mounts.h"

namespace {

// A machine's table: the system's own filesystems, kernel and memory ones, software images,
// and the user's data (removable drives, a network share, a second disk).
const std::string kTable =
    "/dev/vda / ext4 rw,relatime 0 0\n"
    "proc /proc proc rw 0 0\n"
    "sysfs /sys sysfs rw 0 0\n"
    "tmpfs /dev/shm tmpfs rw 0 0\n"
    "tmpfs /tmp tmpfs rw 0 0\n"
    "/dev/vde /tmp/big ext4 rw 0 0\n"
    "/dev/vdf /usr ext4 rw 0 0\n"
    "/dev/vdg /usr/local ext4 rw 0 0\n"
    "/dev/vdh /var ext4 rw 0 0\n"
    "/dev/vda1 /boot ext4 rw 0 0\n"
    "/dev/vda2 /boot/efi vfat rw 0 0\n"
    "/dev/vdi /opt ext4 rw 0 0\n"
    "/dev/vdj /srv/www ext4 rw 0 0\n"
    "/dev/vda /etc/hosts ext4 rw 0 0\n"
    "/dev/vdb /media/My\\040Music vfat rw 0 0\n"
    "/dev/vdk /data ext4 rw 0 0\n"
    "/dev/vdk /data ext4 rw 0 0\n"
    "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
    "server:/export /mnt/nas nfs4 rw 0 0\n"
    "overlay /var/lib/x overlay rw 0 0\n"
    "/dev/vdc /run/media/u/stick ext4 rw 0 0\n"
    "/dev/vdl /run/media ext4 rw 0 0\n"
    "tmpfs /run/user/0 tmpfs rw 0 0\n"
    "/dev/vdd /run/lock ext4 rw 0 0\n"
    "/dev/vdm /home ext4 rw 0 0\n"
    "/dev/vdn /home/u/usb vfat rw 0 0\n"
    "broken line\n"
    "\n";

// The result keeps the table's order. The escape \040 is the octal code of a space and is decoded,
// and /data, listed twice, comes once. A disk type alone is not enough: /usr/local and /tmp/big
// are ext4 but lie in system folders. Under /run only what is below /run/media counts, not
// /run/media itself.
TEST(Mounts, TheDataMountsOutsideTheSystemTreeEachOnce) {
    EXPECT_EQ(platform::ParseMountRoots(kTable),
              (std::vector<std::string>{"/media/My Music", "/data", "/mnt/nas",
                                        "/run/media/u/stick", "/home", "/home/u/usb"}));
}

TEST(Mounts, TheDriveScanWalksHomeAndTheDataMounts) {
    struct Case {
        const char* home;
        std::vector<std::string> roots;
    };
    const std::vector<std::string> data = {"/media/My Music", "/data", "/mnt/nas",
                                           "/run/media/u/stick"};
    // Puts the data mounts between front and back, so with({"/root"}, {"/home", "/home/u/usb"}) is
    // home, then the four shared mounts, then the two at the table's end.
    auto with = [&](std::vector<std::string> front, std::vector<std::string> back = {}) {
        front.insert(front.end(), data.begin(), data.end());
        front.insert(front.end(), back.begin(), back.end());
        return front;
    };
    // A trailing slash on home is dropped. A home that is "/", empty or relative adds no root of
    // its own, and then /home and the stick inside it stay in the list as ordinary mounts.
    const Case cases[] = {
        // The mount that holds home and the one inside it are walked as home.
        {"/home/u", with({"/home/u"})},
        {"/home/u/", with({"/home/u"})},
        {"/root", with({"/root"}, {"/home", "/home/u/usb"})},
        {"/", with({}, {"/home", "/home/u/usb"})},
        {"", with({}, {"/home", "/home/u/usb"})},
        {"relative", with({}, {"/home", "/home/u/usb"})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::DriveRoots(kTable, c.home), c.roots) << "home " << c.home;
}

TEST(Mounts, TheDrivesOfThisMachineBeginWithHome) {
    const std::vector<std::string> roots = platform::LocalDriveRoots();
    // Trailing slashes are cut as in the "/home/u/" case above, but a lone "/" is kept, so the
    // size check below can leave it out.
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home.size() > 1 && home[0] == '/') {
        ASSERT_FALSE(roots.empty());
        EXPECT_EQ(roots.front(), home);
    }
    for (const std::string& root : roots) {
        EXPECT_NE(root, "/");
        EXPECT_NE(root.rfind("/usr", 0), 0u) << root;
        EXPECT_NE(root.rfind("/proc", 0), 0u) << root;
    }
}

}  // namespace
