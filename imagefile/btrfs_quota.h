// The room a btrfs quota leaves for new data. With quotas on, btrfs counts
// in a quota group what each subvolume refers to and what it holds alone,
// and may limit either, also in groups set above a subvolume's own; a write
// that would take a group past a limit fails. Any user may read the groups'
// limits and use (through sysfs), but not which groups are above which.
#pragma once

#include <optional>

namespace replacing_file {

inline constexpr unsigned long long kNoQuotaLimit = ~0ull;

// The bytes that the quota groups over the file open as `fd`, on btrfs, can
// still take in: the least that any of their limits leaves, counting what
// writes under way have reserved. kNoQuotaLimit with quotas off or without
// a limit; nullopt where that cannot be told (the disk or the subvolume
// does not tell its id, sysfs does not show the disk, a group's numbers
// cannot be read). A limit on a group above a subvolume's counts for every
// subvolume, since a user cannot tell which ones it holds.
std::optional<unsigned long long> BtrfsQuotaRoom(int fd);

}  // namespace replacing_file
