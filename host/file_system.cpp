// The host's files on the program's thread: reads, and the reservation of
// a file to be created; the code both file systems share.
#include "host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bytes/ascii.h"
#include "bytes/printable.h"
#include "host/temporary_files.h"

namespace ombrelle::platform {

std::pair<std::string, std::string> splitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

bool folderTakesFiles(const std::string& path, std::string& reason) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
  reason = std::strerror(errno);
  return false;
}

bool makeFolderWithParents(FileSystem& files, const std::string& path, std::string& reason) {
  const std::string shown = escapeText(path);
  // Each level a slash ends, then the whole; "a//b" and "a/b/" make no level twice.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string level = path.substr(0, end);
    if (!level.empty() && level.back() != '/' && !files.makeFolder(level)) {
      reason = "cannot make the folder " + shown + ": " + files.lastError();
      return false;
    }
    if (end == std::string::npos) break;
  }
  if (files.takesFiles(path, reason)) return true;
  reason = "cannot write into the folder " + shown + ": " + reason;
  return false;
}

bool FileSystem::readHead(const std::string&, const std::string&, size_t, std::vector<uint8_t>& out, uint64_t& size,
                          std::string& reason, FileIdentity&) {
  out.clear();
  size = 0;
  reason = std::strerror(ENOSYS);
  return false;
}

bool FileSystem::insideFolderRead(const std::string&) { return false; }

std::vector<uint8_t> FileSystem::takeBuffer(size_t expectedBytes) {
  std::vector<uint8_t> bytes;
  bytes.reserve(expectedBytes);
  return bytes;
}

namespace {

// The entry of the folder whose name matches the given one but for case;
// the first in sorted order when several do, so that a run is repeatable.
std::optional<std::string> findIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (sameIgnoringAsciiCase(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  closedir(dir);
  return best;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  if (folder == "/") return "/" + name;
  return folder + "/" + name;
}

// What a name that is not a regular file is, for the user.
const char* notRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  return "is not a regular file";
}

}  // namespace

int openRegularFile(const std::string& path, struct stat& info, std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  const bool known = fstat(fd, &info) == 0;
  if (!known || !S_ISREG(info.st_mode)) {
    reason = known ? notRegular(info.st_mode) : std::strerror(errno);
    ::close(fd);
    errno = 0;
    return -1;
  }
  // Reads of the file block as reads of a file do (O_NONBLOCK was only for the open).
  ::fcntl(fd, F_SETFL, 0);
  return fd;
}

bool readSmallFile(const std::string& path, size_t most, std::vector<uint8_t>& out, std::string& reason) {
  out.clear();
  reason.clear();
  struct stat info {};
  const int fd = openRegularFile(path, info, reason);
  if (fd < 0) return false;
  // Read up to one byte past the bound, whatever size it claims (a file may grow as it is read).
  const size_t limit = most + 1;
  out.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(info.st_size) + 1, limit)));
  size_t done = 0;
  for (;;) {
    if (done == out.size()) {
      if (done == limit) break;
      out.resize(std::min(limit, std::max<size_t>(4096, done * 2)));
    }
    const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) reason = std::strerror(errno);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  out.resize(done);
  if (done > most) reason = "larger than " + std::to_string(most) + " bytes";
  if (!reason.empty()) out.clear();
  return reason.empty();
}

// ---- host files: reading ----

HostFileSystem::Folder::~Folder() {
  if (fd >= 0) ::close(fd);
}

std::optional<int> HostFileSystem::openRead(const std::string& path) {
  lastError_.clear();
  if (path.empty()) {
    lastError_ = std::strerror(ENOENT);
    return std::nullopt;
  }
  struct stat info {};
  int fd = openRegularFile(path, info, lastError_);
  if (fd < 0 && errno == ENOENT) {
    const auto [folder, name] = splitPath(path);
    if (const auto match = findIgnoringCase(folder, name)) fd = openRegularFile(joinPath(folder, *match), info, lastError_);
  }
  if (fd < 0) return std::nullopt;
  Reader reader;
  reader.size = info.st_size;
  reader.device = info.st_dev;
  reader.inode = info.st_ino;
  reader.linkedElsewhere = info.st_nlink > 1;
  {
    const std::lock_guard read(readMutex_);
    filesRead_.emplace(info.st_dev, info.st_ino);
  }
  const std::unique_lock shape(readingShape_);
  reading_[fd] = std::move(reader);
  return fd;
}

int64_t HostFileSystem::read(int id, uint8_t* buffer, size_t count) {
  const auto found = reading_.find(id);
  if (found == reading_.end()) return -1;
  const int64_t got = readAt(id, found->second.position, buffer, count);
  if (got > 0) found->second.position += static_cast<uint64_t>(got);
  return got;
}

bool HostFileSystem::seek(int id, uint64_t offset) {
  const auto found = reading_.find(id);
  if (found == reading_.end() || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  found->second.position = offset;
  return true;
}

int64_t HostFileSystem::size(int id) {
  const auto found = reading_.find(id);
  return found == reading_.end() ? -1 : found->second.size;
}

void HostFileSystem::close(int id) {
  const std::unique_lock shape(readingShape_);
  if (reading_.erase(id) > 0) ::close(id);
}

int64_t HostFileSystem::readAt(int id, uint64_t offset, uint8_t* buffer, size_t count) {
  {
    const std::shared_lock shape(readingShape_);
    if (!reading_.contains(id) || offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  }
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(id, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (done == 0) return -1;
      break;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

bool HostFileSystem::readHead(const std::string& folder, const std::string& path, size_t count,
                              std::vector<uint8_t>& out, uint64_t& size, std::string& reason,
                              FileIdentity& identity) {
  return readHeadAt(AT_FDCWD, (folder + "/" + path).c_str(), count, out, size, reason, identity);
}

bool HostFileSystem::readHeadAt(int folder, const char* name, size_t count, std::vector<uint8_t>& out,
                                uint64_t& size, std::string& reason, FileIdentity& identity) {
  out.clear();
  size = 0;
  // Never through a link: a link the listing let through is opened at its
  // target, and a file swapped for a link since is refused (ELOOP).
  const int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    reason = errno == ELOOP ? "it is a symbolic link now" : std::strerror(errno);
    return false;
  }
  struct stat info {};
  const bool known = fstat(fd, &info) == 0;
  if (!known || !S_ISREG(info.st_mode)) {
    reason = known ? notRegular(info.st_mode) : std::strerror(errno);
    ::close(fd);
    return false;
  }
  const FileIdentity found{info.st_dev, info.st_ino};
  if (identity != FileIdentity{} && identity != found) {
    reason = kNotTheListedFile;
    ::close(fd);
    return false;
  }
  identity = found;
  // O_NONBLOCK changes nothing for the reads of a regular file.
  size = static_cast<uint64_t>(info.st_size);
  out.resize(static_cast<size_t>(std::min<uint64_t>(count, size)));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  out.resize(done);
  ::close(fd);
  return true;
}

// ---- host files: creating ----

std::shared_ptr<HostFileSystem::Folder> HostFileSystem::openFolder(const std::string& path) {
  if (const auto found = folders_.find(path); found != folders_.end()) return found->second;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    lastError_ = std::strerror(errno);
    return nullptr;
  }
  auto folder = std::make_shared<Folder>();
  folder->fd = fd;
  // Its real path, whatever links led to it: no file goes into a folder being read.
  if (insideFolderRead(path)) {
    lastError_ = kInsideReadFolder;
    return nullptr;
  }
  {
    const std::lock_guard read(readMutex_);
    folder->readFiles.assign(filesRead_.begin(), filesRead_.end());
  }
  // A folder that takes no new files is told at the create, not later at the store.
  if (!folderTakesFiles(path, lastError_)) return nullptr;
  folders_[path] = folder;
  return folder;
}

bool HostFileSystem::couldReplaceReadFile(const std::string& path, const std::string& name) {
  // Only a name that is that of a file being read (or any name, for a file
  // of several names) is looked at: the name itself, not what it links to,
  // since a link to the WAD (or any file read) may be replaced and the file may not.
  bool look = false;
  for (auto& [fd, reader] : reading_) {
    if (!reader.name) {
      // The file's own name, whatever link led to it: a create under that name would replace it.
      char link[64];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      char target[4096];
      const ssize_t length = ::readlink(link, target, sizeof target);
      // A name that cannot be had is none: every create looks.
      reader.name = length > 0 && static_cast<size_t>(length) < sizeof target
                        ? splitPath(std::string(target, static_cast<size_t>(length))).second
                        : std::string();
      if (reader.name->empty()) reader.linkedElsewhere = true;
    }
    look = look || reader.linkedElsewhere || sameIgnoringAsciiCase(name, *reader.name);
  }
  if (!look) return false;
  struct stat target {};
  if (::lstat(path.c_str(), &target) != 0) return false;
  for (const auto& [fd, reader] : reading_)
    if (reader.device == target.st_dev && reader.inode == target.st_ino) return true;
  return false;
}

std::optional<int> HostFileSystem::beginCreate(const std::string& path) {
  lastError_.clear();
  const auto [folderPath, name] = splitPath(path);
  if (name.empty() || name == "." || name == "..") {
    lastError_ = std::strerror(EISDIR);
    return std::nullopt;
  }
  if (couldReplaceReadFile(path, name)) {
    lastError_ = kReplacesSourceFile;
    return std::nullopt;
  }
  auto folder = openFolder(folderPath);
  if (!folder) return std::nullopt;
  const int id = nextPendingId_++;
  pending_[id] = Pending{std::move(folder), path, name};
  return id;
}

namespace {

bool realPathInside(const std::string& real, const std::string& root) {
  return real == root || root == "/" || real.starts_with(root + "/");
}

// Whether one of the folders from real up to the root is one of folders, by
// device and inode: a folder reached by another path (a bind mount, another
// case of its name on a file system that ignores case) is itself all the same.
bool identityInside(const std::filesystem::path& real, const std::set<FileIdentity>& folders) {
  for (std::filesystem::path at = real;; at = at.parent_path()) {
    struct stat folder {};
    if (::stat(at.c_str(), &folder) == 0 && folders.contains({folder.st_dev, folder.st_ino})) return true;
    if (at == at.parent_path()) return false;
  }
}

}  // namespace

bool folderLiesInside(const std::string& path, const std::string& root) {
  std::error_code unknown;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path.empty() ? "." : path, unknown);
  if (unknown) return false;
  const std::string realRoot = std::filesystem::canonical(root, unknown).string();
  if (unknown) return false;
  if (realPathInside(real.string(), realRoot)) return true;
  struct stat folder {};
  return ::stat(realRoot.c_str(), &folder) == 0 && identityInside(real, {{folder.st_dev, folder.st_ino}});
}

bool HostFileSystem::insideFolderRead(const std::string& path) {
  {
    const std::lock_guard read(readMutex_);
    if (foldersRead_.empty()) return false;
  }
  std::error_code unknown;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, unknown);
  if (unknown) return false;
  const std::lock_guard read(readMutex_);
  if (std::any_of(foldersRead_.begin(), foldersRead_.end(),
                  [&](const std::string& root) { return realPathInside(real.string(), root); })) {
    return true;
  }
  return identityInside(real, foldersReadIds_);
}

void HostFileSystem::keepUnwritten(FileIdentity file) {
  const std::lock_guard read(readMutex_);
  filesRead_.insert(file);
}

bool HostFileSystem::isFileRead(FileIdentity file) {
  const std::lock_guard read(readMutex_);
  return filesRead_.contains(file);
}

const char* HostFileSystem::olderRefusal(const struct stat& older) {
  // A link is replaced itself, never what it leads to.
  if (S_ISLNK(older.st_mode)) return nullptr;
  if (const char* taken = takenByNonFile(older.st_mode)) return taken;
  return isFileRead({older.st_dev, older.st_ino}) ? kReplacesSourceFile : nullptr;
}

bool HostFileSystem::takesFiles(const std::string& path, std::string& reason) {
  return folderTakesFiles(path, reason);
}

bool HostFileSystem::makeFolder(const std::string& path) {
  lastError_.clear();
  // Not even an empty folder is made in a folder being read (an entry's
  // folders may lead back into it); one already there is refused its files.
  struct stat made {};
  if (insideFolderRead(path) && !(::stat(path.c_str(), &made) == 0 && S_ISDIR(made.st_mode))) {
    lastError_ = kInsideReadFolder;
    return false;
  }
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  const int failure = errno;
  const bool found = failure == EEXIST && ::stat(path.c_str(), &made) == 0;
  if (found && S_ISDIR(made.st_mode)) return true;
  // A file of the name is no folder; a link that leads nowhere is a name taken.
  lastError_ = std::strerror(found ? ENOTDIR : failure);
  return false;
}

}  // namespace ombrelle::platform
