// Host and in-memory file systems behind the emulated DOS file handles.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ombrelle::platform {

// Gives DOS-like file access over two stores, the host's disk and a set of byte arrays in memory.
// Both find a file to read by its exact name first and then without regard to case. Creating takes
// two steps: beginCreate reserves an id, and commitCreate stores all the bytes at once or
// abortCreate drops them, so a file under its final name is replaced only when the new one is
// complete. Each store keeps its own tables of files being read and created, and beginCreate
// consults the first to protect files being read.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  // "a.wad" gives "." and "a.wad", so that the folder part can always be opened as a directory.
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// Folds only the ASCII letters A to Z, whatever the locale; bytes of accented letters must match
// exactly.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

namespace {

// The entry of the folder whose name matches the given one but for case;
// the first in sorted order when several do, so that a run is repeatable.
std::optional<std::string> findIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened counts as having no match.
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (sameNameIgnoringCase(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  closedir(dir);
  return best;
}

// Undoes splitPath: "." is left out again, and the root gets no second slash.
std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  if (folder == "/") return "/" + name;
  return folder + "/" + name;
}

bool isRegularFile(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

int openRegular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!isRegularFile(fd)) {
    ::close(fd);
    // Set after the close, which may change errno. Being other than ENOENT, it also keeps openRead
    // from searching for another spelling.
    errno = EISDIR;
    return -1;
  }
  return fd;
}

}  // namespace

HostFileSystem::~HostFileSystem() {
  // Creations neither committed nor aborted are dropped here, so no temporary file stays behind.
  for (auto& [id, file] : pending_) {
    ::close(file.fd);
    ::unlink(file.temporaryPath.c_str());
  }
}

std::optional<int> HostFileSystem::openRead(const std::string& path) {
  if (path.empty()) return std::nullopt;
  int fd = openRegular(path);
  if (fd < 0 && errno == ENOENT) {
    // Only the last part of the path is matched without case; the folder must be spelled as it is
    // on the disk.
    const auto [folder, name] = splitPath(path);
    if (const auto match = findIgnoringCase(folder, name)) fd = openRegular(joinPath(folder, *match));
  }
  if (fd < 0) return std::nullopt;
  reading_.insert(fd);
  return fd;
}

// Repeats short reads until count bytes or the end of the file: asked for 100 with 60 left, it
// returns 60. An error after some bytes returns those bytes; -1 means that none came.
int64_t HostFileSystem::read(int id, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(id, buffer + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

bool HostFileSystem::seek(int id, uint64_t offset) {
  return ::lseek(id, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

int64_t HostFileSystem::size(int id) {
  struct stat info {};
  if (fstat(id, &info) != 0) return -1;
  return info.st_size;
}

void HostFileSystem::close(int id) {
  // Forgotten before the close, since the system may give the same number to the next file opened.
  reading_.erase(id);
  ::close(id);
}

std::optional<int> HostFileSystem::beginCreate(const std::string& path) {
  // The rename would put the new file in the place of the one being read:
  // a lump named like its own WAD must not replace it. The name itself is
  // compared (lstat), so a link to the WAD is replaced and the WAD is not.
  struct stat target {};
  // Device and inode together identify a file whatever its path. When lstat fails, there is no
  // existing file to compare.
  if (::lstat(path.c_str(), &target) == 0) {
    for (const int fd : reading_) {
      struct stat reading {};
      if (fstat(fd, &reading) == 0 && reading.st_dev == target.st_dev && reading.st_ino == target.st_ino) {
        return std::nullopt;
      }
    }
  }
  const auto [folder, name] = splitPath(path);
  // A hidden name of our own in the same folder, so the rename stays on one file system.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For "out/a.png" in process 123 the first try is "out/.a.png.123-1"; the count goes up with
    // each try, so a taken name is not tried again.
    const std::string temporary =
        joinPath(folder, "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(++temporaryCount_));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      pending_[fd] = Pending{fd, temporary, path};
      return fd;
    }
    // Another error, such as a missing folder, would not go away with another name.
    if (errno != EEXIST) break;
  }
  return std::nullopt;
}

bool HostFileSystem::commitCreate(int id, std::span<const uint8_t> bytes) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return false;
  const Pending file = found->second;
  // The id is spent whatever the outcome, so a later commit or abort of it finds nothing to close
  // or delete.
  pending_.erase(found);
  bool stored = true;
  size_t done = 0;
  while (stored && done < bytes.size()) {
    const ssize_t put = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // Zero bytes written counts as a failure, or the loop could go on without end.
    if (put <= 0) stored = false;
    else done += static_cast<size_t>(put);
  }
  // Closed even after a failed write, and before the rename, because close can report a late write
  // error.
  if (::close(file.fd) != 0) stored = false;
  if (stored && ::rename(file.temporaryPath.c_str(), file.finalPath.c_str()) != 0) stored = false;
  if (!stored) ::unlink(file.temporaryPath.c_str());
  return stored;
}

void HostFileSystem::abortCreate(int id) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  ::close(found->second.fd);
  ::unlink(found->second.temporaryPath.c_str());
  pending_.erase(found);
}

std::optional<int> MemoryFileSystem::openRead(const std::string& path) {
  std::string name = path;
  if (!files.contains(name)) {
    const auto match = std::find_if(files.begin(), files.end(),
                                    [&](const auto& file) { return sameNameIgnoringCase(file.first, path); });
    if (match == files.end()) return std::nullopt;
    name = match->first;
  }
  // Reads and creations draw from the same counter, so an id in one table cannot also be in the
  // other.
  const int id = nextId_++;
  open_[id] = Open{name, 0};
  return id;
}

int64_t MemoryFileSystem::read(int id, uint8_t* buffer, size_t count) {
  const auto found = open_.find(id);
  if (found == open_.end()) return -1;
  const auto& bytes = files[found->second.name];
  uint64_t& position = found->second.position;
  // seek accepts offsets past the end. This test must come before the subtraction below, which
  // would wrap; with 10 bytes, position 8 and count 5, 2 are delivered.
  if (position >= bytes.size()) return 0;
  const size_t delivered = static_cast<size_t>(std::min<uint64_t>(count, bytes.size() - position));
  std::memcpy(buffer, bytes.data() + position, delivered);
  position += delivered;
  return static_cast<int64_t>(delivered);
}

bool MemoryFileSystem::seek(int id, uint64_t offset) {
  const auto found = open_.find(id);
  if (found == open_.end()) return false;
  found->second.position = offset;
  return true;
}

int64_t MemoryFileSystem::size(int id) {
  const auto found = open_.find(id);
  if (found == open_.end()) return -1;
  return static_cast<int64_t>(files[found->second.name].size());
}

void MemoryFileSystem::close(int id) { open_.erase(id); }

std::optional<int> MemoryFileSystem::beginCreate(const std::string& path) {
  if (std::find(refusedNames.begin(), refusedNames.end(), path) != refusedNames.end()) return std::nullopt;
  // As on the host, a file open for reading is never replaced.
  for (const auto& [id, file] : open_)
    if (file.name == path) return std::nullopt;
  const int id = nextId_++;
  // Only the name is noted; files shows nothing of the new file until the commit.
  pending_[id] = path;
  return id;
}

// As on the host, the id is spent even when the bytes are refused, and the old file then keeps its
// contents.
bool MemoryFileSystem::commitCreate(int id, std::span<const uint8_t> bytes) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return false;
  const std::string name = found->second;
  pending_.erase(found);
  // The old file stays until the new one is complete, so both must fit at once.
  if (capacity && bytesStored() + bytes.size() > *capacity) return false;
  files[name].assign(bytes.begin(), bytes.end());
  return true;
}

void MemoryFileSystem::abortCreate(int id) { pending_.erase(id); }

// Counts committed files only, since a pending creation holds no bytes.
uint64_t MemoryFileSystem::bytesStored() const {
  uint64_t total = 0;
  for (const auto& [name, bytes] : files) total += bytes.size();
  return total;
}

}  // namespace ombrelle::platform
