// The program's temporary files: their names, their writers' locks, and
// the sweep of those a killed run left.
#include "host/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ombrelle::platform {

namespace {

constexpr std::string_view kMark = ".ombrelle-";

bool allDigits(std::string_view text, size_t most) {
  return !text.empty() && text.size() <= most &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes a temporary of ours in the folder if its writer is gone: a
// regular file of this user with one link, not one kept, on which no lock
// is held, still under that name once the lock is taken.
void removeIfStale(int folder, const char* name, uid_t user, const std::vector<std::pair<dev_t, ino_t>>& kept) {
  const auto plain = [&](const struct stat& info) {
    const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
    return S_ISREG(info.st_mode) && info.st_uid == user && info.st_nlink == 1 &&
           std::find(kept.begin(), kept.end(), identity) == kept.end();
  };
  // Looked at before the open, so that nothing but a plain file is ever opened.
  struct stat named {};
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !plain(named)) return;
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {}, again {};
  const bool stale = ::fstat(fd, &opened) == 0 && plain(opened) && opened.st_dev == named.st_dev &&
                     opened.st_ino == named.st_ino && lockWhole(fd, F_RDLCK) &&
                     ::fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == opened.st_dev &&
                     again.st_ino == opened.st_ino;
  if (stale) ::unlinkat(folder, name, 0);
  ::close(fd);  // the lock goes with it
}

}  // namespace

std::string temporaryName(std::string_view name, pid_t pid, uint64_t number) {
  const std::string mark = std::string(kMark) + std::to_string(pid) + "-" + std::to_string(number);
  size_t kept = std::min(name.size(), NAME_MAX - 1 - mark.size());
  // Cut between characters, not inside one of UTF-8.
  while (kept > 1 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  return "." + std::string(name.substr(0, kept)) + mark;
}

bool isTemporaryName(std::string_view name) {
  if (!name.starts_with('.')) return false;
  const size_t mark = name.rfind(kMark);
  if (mark == std::string_view::npos || mark < 2) return false;  // "." and a byte of its name at the least
  const std::string_view numbers = name.substr(mark + kMark.size());
  const size_t dash = numbers.find('-');
  return dash != std::string_view::npos && allDigits(numbers.substr(0, dash), 10) &&
         allDigits(numbers.substr(dash + 1), 20);
}

bool lockWhole(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool claimTemporary(int fd) {
  if (!lockWhole(fd, F_WRLCK)) return errno != EAGAIN && errno != EACCES;
  struct stat info {};
  return ::fstat(fd, &info) != 0 || info.st_nlink > 0;
}

void sweepTemporaries(int folder, const std::vector<std::pair<dev_t, ino_t>>& kept) {
  const int copy = ::dup(folder);
  if (copy < 0) return;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return;
  }
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (isTemporaryName(entry->d_name)) removeIfStale(folder, entry->d_name, user, kept);
  }
  ::closedir(dir);
}

const char* takenByNonFile(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISLNK(mode)) return "a symbolic link has that name";
  if (S_ISDIR(mode)) return "a folder has that name";
  if (S_ISFIFO(mode)) return "a FIFO has that name";
  if (S_ISSOCK(mode)) return "a socket has that name";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device has that name";
  return "what is not a regular file has that name";
}

}  // namespace ombrelle::platform
