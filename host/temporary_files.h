// The program's temporary files: the names a file is written under before
// it takes its own, the lock its writer holds on one, and the sweep of those
// a killed run left behind. The exports and the snapshots share them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrelle::platform {

// "." NAME ".ombrelle-" PID "-" N: a temporary for the file name, within
// NAME_MAX whatever its length (NAME then cut short: only the mark and
// its numbers tell one temporary from another).
std::string temporaryName(std::string_view name, pid_t pid, uint64_t number);
// Whether an entry's name has that form (any NAME of a byte or more).
bool isTemporaryName(std::string_view name);

// Takes an open-file-description lock on the whole file without waiting:
// false (errno EAGAIN or EACCES) when another open file holds one that
// conflicts. Such a lock belongs to the open file, not to a process, so it
// is seen from every pid namespace.
bool lockWhole(int fd, short type);
// Locks a temporary just created under its name: false when a sweep holds
// it or has removed it since, and another name must be taken. Where the
// file system has no such locks, the file is written unlocked (a sweep
// cannot lock it either, so it keeps it).
bool claimTemporary(int fd);

// Removes the temporaries of the folder whose writer is gone: names of
// that form, each a regular file of this user with one link, none of kept
// (the files being read), on which no lock is held, whatever process (in
// whatever pid namespace) wrote it. Nothing else is touched.
void sweepTemporaries(int folder, const std::vector<std::pair<dev_t, ino_t>>& kept);

// Why a name taken by what is not a regular file is never replaced by a
// new file ("a FIFO has that name"), or nullptr for a regular file.
const char* takenByNonFile(mode_t mode);

}  // namespace ombrelle::platform
