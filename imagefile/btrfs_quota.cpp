#include "imagefile/btrfs_quota.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

namespace replacing_file {

namespace {

// The folder in which sysfs shows the btrfs disk that holds `fd`, named by
// the disk's id; empty where the disk does not tell its id.
std::string SysfsFolder(int fd)
{
    btrfs_ioctl_fs_info_args info{};
    if (::ioctl(fd, BTRFS_IOC_FS_INFO, &info) != 0)
        return {};
    const unsigned char* id = info.fsid;
    char name[37];
    std::snprintf(name, sizeof name, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", id[0],
                  id[1], id[2], id[3], id[4], id[5], id[6], id[7], id[8], id[9], id[10], id[11], id[12], id[13], id[14],
                  id[15]);
    return std::string("/sys/fs/btrfs/") + name;
}

// The id of the subvolume that holds `fd`; 0 where it cannot be told. Any
// user may ask for the subvolume alone (the lookup of the first object),
// also in a subvolume whose folder the user may not read.
unsigned long long SubvolumeId(int fd)
{
    btrfs_ioctl_ino_lookup_args lookup{};
    lookup.objectid = BTRFS_FIRST_FREE_OBJECTID;
    return ::ioctl(fd, BTRFS_IOC_INO_LOOKUP, &lookup) == 0 ? lookup.treeid : 0;
}

// The number that begins `text`, which is to hold one; nullopt where it
// does not.
std::optional<unsigned long long> NumberAtStart(const char* text, const char* end)
{
    unsigned long long value = 0;
    return std::from_chars(text, end, value).ec == std::errc() ? std::optional(value) : std::nullopt;
}

// The number the sysfs file `path` shows; nullopt where it cannot be read.
std::optional<unsigned long long> ReadNumber(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    return n > 0 ? NumberAtStart(text, text + n) : std::nullopt;
}

// What the limits of the quota group that sysfs shows in the folder `group`
// leave: for each limit set (of what the group refers to, of what it holds
// alone), the limit less that use and less what writes under way have
// reserved in the group; the least of them.
std::optional<unsigned long long> GroupRoom(const std::string& group)
{
    const std::optional<unsigned long long> flags = ReadNumber(group + "/limit_flags");
    if (!flags)
        return std::nullopt;
    unsigned long long reserved = 0;
    if ((*flags & (BTRFS_QGROUP_LIMIT_MAX_RFER | BTRFS_QGROUP_LIMIT_MAX_EXCL)) != 0)
        for (const char* kind : {"/rsv_data", "/rsv_meta_pertrans", "/rsv_meta_prealloc"}) {
            const std::optional<unsigned long long> bytes = ReadNumber(group + kind);
            if (!bytes)
                return std::nullopt;
            reserved += *bytes;
        }
    struct Limit {
        unsigned long long flag;
        const char *most, *used;
    };
    unsigned long long room = kNoQuotaLimit;
    for (const Limit& limit : {Limit{BTRFS_QGROUP_LIMIT_MAX_RFER, "/max_referenced", "/referenced"},
                               Limit{BTRFS_QGROUP_LIMIT_MAX_EXCL, "/max_exclusive", "/exclusive"}}) {
        if ((*flags & limit.flag) == 0)
            continue;
        const std::optional<unsigned long long> most = ReadNumber(group + limit.most);
        const std::optional<unsigned long long> used = ReadNumber(group + limit.used);
        if (!most || !used)
            return std::nullopt;
        const unsigned long long taken = *used + reserved;
        room = std::min(room, *most > taken ? *most - taken : 0);
    }
    return room;
}

// Whether the sysfs entry `name` in a disk's quota groups is a group above
// level 0 (named "<level>_<id>"), which may hold any subvolume.
bool IsGroupAboveSubvolumes(const char* name)
{
    const char* end = name + std::char_traits<char>::length(name);
    unsigned long long level = 0;
    const auto [past, error] = std::from_chars(name, end, level);
    return error == std::errc() && past != end && *past == '_' && level > 0;
}

}  // namespace

std::optional<unsigned long long> BtrfsQuotaRoom(int fd)
{
    const std::string disk = SysfsFolder(fd);
    const unsigned long long subvolume = SubvolumeId(fd);
    struct stat shown;
    if (disk.empty() || subvolume == 0 || ::stat(disk.c_str(), &shown) != 0)
        return std::nullopt;  // quotas may be on
    const std::string groups = disk + "/qgroups";
    DIR* folder = ::opendir(groups.c_str());
    if (!folder)  // the groups are shown while quotas are on
        return errno == ENOENT ? std::optional(kNoQuotaLimit) : std::nullopt;
    std::optional<unsigned long long> room = GroupRoom(groups + "/0_" + std::to_string(subvolume));
    while (room) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            if (errno != 0)
                room.reset();
            break;
        }
        if (IsGroupAboveSubvolumes(entry->d_name)) {
            const std::optional<unsigned long long> above = GroupRoom(groups + "/" + entry->d_name);
            room = above ? std::optional(std::min(*room, *above)) : std::nullopt;
        }
    }
    ::closedir(folder);
    return room;
}

}  // namespace replacing_file
