// Host and in-memory file systems behind the emulated DOS file handles.
#include "host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>

#include "bytes/cp437.h"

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

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::vector<uint8_t> FileSystem::takeBuffer(size_t expectedBytes) {
  std::vector<uint8_t> bytes;
  bytes.reserve(expectedBytes);
  return bytes;
}

namespace {

constexpr const char* kReplacesReadFile = "would replace the WAD being read";

// The entry of the folder whose name matches the given one but for case;
// the first in sorted order when several do, so that a run is repeatable.
std::optional<std::string> findIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (sameNameIgnoringCase(candidate, name) && (!best || candidate < *best)) best = candidate;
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

// Opens a regular file without ever waiting: O_NONBLOCK keeps a FIFO's
// open from blocking for a writer, and anything but a regular file is
// refused before a read could block on it. -1 with errno (0 and a reason
// for a name that is not a file).
int openRegular(const std::string& path, struct stat& info, std::string& reason) {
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

bool writeAll(int fd, const std::vector<uint8_t>& bytes, std::string& reason) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (put == 0) {
      reason = std::strerror(ENOSPC);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// Takes an open-file-description lock on the whole file without waiting:
// false (errno EAGAIN or EACCES) when another open file holds one that
// conflicts. Such a lock belongs to the open file, not to a process, so it
// is seen from every pid namespace.
bool lockWhole(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

constexpr std::string_view kHiddenMark = ".ombrelle-";

// Whether name starts with a character a picture's file name may hold (a
// lump name's byte as fileNameByte makes it, the upper half as UTF-8):
// its length in bytes, or 0.
size_t pictureNameCharacter(std::string_view name) {
  const auto c = static_cast<unsigned char>(name[0]);
  if (c < 0x80) {
    const bool refused = c < 0x20 || c == 0x7F || c == '/' || c == '[' || c == '\\' || c == ']' ||
                         (c >= 'a' && c <= 'z');
    return refused ? 0 : 1;
  }
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string utf8 = cp437ToUtf8(static_cast<uint8_t>(byte));
    if (name.starts_with(utf8)) return utf8.size();
  }
  return 0;
}

bool allDigits(std::string_view text, size_t most) {
  return !text.empty() && text.size() <= most &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether an entry's name is one of our hidden names: "." NAME ".ombrelle-"
// PID "-" N, NAME a picture file's name (one to eight characters, not
// starting with a dot, then .BMP or .PNG).
bool isHiddenName(std::string_view name) {
  if (!name.starts_with('.')) return false;
  const size_t mark = name.rfind(kHiddenMark);
  if (mark == std::string_view::npos || mark < 6) return false;  // ".X.BMP" at the least
  const std::string_view numbers = name.substr(mark + kHiddenMark.size());
  const size_t dash = numbers.find('-');
  if (dash == std::string_view::npos || !allDigits(numbers.substr(0, dash), 10) ||
      !allDigits(numbers.substr(dash + 1), 20))
    return false;
  std::string_view file = name.substr(1, mark - 1);
  if (file.size() < 5 || !(file.ends_with(".BMP") || file.ends_with(".PNG"))) return false;
  std::string_view stem = file.substr(0, file.size() - 4);
  if (stem.starts_with('.')) return false;
  int characters = 0;
  while (!stem.empty()) {
    const size_t length = pictureNameCharacter(stem);
    if (length == 0 || ++characters > 8) return false;
    stem.remove_prefix(length);
  }
  return characters > 0;
}

// Removes a hidden file of ours in the folder if its writer is gone: a
// regular file of this user with one link, not one being read, on which
// no lock is held, still under that name once the lock is taken.
void removeIfStale(int folder, const char* name, uid_t user, const std::vector<std::pair<dev_t, ino_t>>& readFiles) {
  const auto plain = [&](const struct stat& info) {
    const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
    return S_ISREG(info.st_mode) && info.st_uid == user && info.st_nlink == 1 &&
           std::find(readFiles.begin(), readFiles.end(), identity) == readFiles.end();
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

// ---- host files: reading ----

HostFileSystem::HostFileSystem() : pid_(getpid()) {}

HostFileSystem::~HostFileSystem() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  workQueued_.notify_all();
  for (auto& writer : writers_) writer.join();
  for (const auto& [fd, reader] : reading_) ::close(fd);
}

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
  int fd = openRegular(path, info, lastError_);
  if (fd < 0 && errno == ENOENT) {
    const auto [folder, name] = splitPath(path);
    if (const auto match = findIgnoringCase(folder, name)) fd = openRegular(joinPath(folder, *match), info, lastError_);
  }
  if (fd < 0) return std::nullopt;
  Reader reader;
  reader.size = info.st_size;
  reader.device = info.st_dev;
  reader.inode = info.st_ino;
  reader.linkedElsewhere = info.st_nlink > 1;
  // The file's own name, whatever link led to it: a create under that name would replace it.
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof target);
  if (length > 0 && static_cast<size_t>(length) < sizeof target) {
    reader.name = splitPath(std::string(target, static_cast<size_t>(length))).second;
  } else {
    reader.linkedElsewhere = true;  // its name is unknown: every create looks
  }
  reading_[fd] = std::move(reader);
  return fd;
}

int64_t HostFileSystem::read(int id, uint8_t* buffer, size_t count) {
  const auto found = reading_.find(id);
  if (found == reading_.end()) return -1;
  uint64_t& position = found->second.position;
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(id, buffer + done, count - done, static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (done == 0) return -1;
      break;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  position += done;
  return static_cast<int64_t>(done);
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
  if (reading_.erase(id) > 0) ::close(id);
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
  for (const auto& [readFd, reader] : reading_) folder->readFiles.emplace_back(reader.device, reader.inode);
  // A folder that takes no new files is told at the create, not later at the store.
  if (!folderTakesFiles(path, lastError_)) return nullptr;
  folders_[path] = folder;
  return folder;
}

bool HostFileSystem::couldReplaceReadFile(const std::string& path, const std::string& name) const {
  // Only a name that is that of a file being read (or any name, for a file
  // of several names) is looked at: the name itself, not what it links to,
  // since a link to the WAD may be replaced and the WAD may not.
  bool look = false;
  for (const auto& [fd, reader] : reading_) look = look || reader.linkedElsewhere || sameNameIgnoringCase(name, reader.name);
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
    lastError_ = kReplacesReadFile;
    return std::nullopt;
  }
  auto folder = openFolder(folderPath);
  if (!folder) return std::nullopt;
  const int id = nextPendingId_++;
  pending_[id] = Pending{std::move(folder), path, name};
  return id;
}

void HostFileSystem::commitCreate(int id, std::vector<uint8_t>&& bytes) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  Job job{0, std::move(found->second), std::move(bytes)};
  pending_.erase(found);
  const size_t size = job.bytes.size();
  std::unique_lock lock(mutex_);
  if (!writersStarted_) startWriters();
  if (writers_.empty()) {
    // No writer could start: the file is stored here and now, in its turn.
    job.sequence = nextSequence_++;
    ++unfinished_;
    lock.unlock();
    StoredFile outcome = storeCatching(job);
    lock.lock();
    giveBack(std::move(job.bytes));
    finished_.emplace(job.sequence, std::move(outcome));
    --unfinished_;
    return;
  }
  const auto room = [&] {
    return queue_.empty() || (queue_.size() < kQueueFiles && queuedBytes_ + size <= kQueueBytes);
  };
  if (!room()) {
    ++waiters_;
    workDone_.wait(lock, room);
    --waiters_;
  }
  queuedBytes_ += size;
  ++unfinished_;
  job.sequence = nextSequence_++;
  queue_.push_back(std::move(job));
  const bool wake = idleWriters_ > 0;
  lock.unlock();
  if (wake) workQueued_.notify_one();
}

void HostFileSystem::abortCreate(int id) { pending_.erase(id); }

std::vector<StoredFile> HostFileSystem::takeStored(bool waitForAll) {
  std::unique_lock lock(mutex_);
  if (waitForAll && unfinished_ > 0) {
    ++waiters_;
    workDone_.wait(lock, [&] { return unfinished_ == 0; });
    --waiters_;
  }
  std::vector<StoredFile> told;
  for (auto next = finished_.begin(); next != finished_.end() && next->first == nextToTell_;
       next = finished_.erase(next), ++nextToTell_) {
    told.push_back(std::move(next->second));
  }
  return told;
}

std::vector<uint8_t> HostFileSystem::takeBuffer(size_t expectedBytes) {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard lock(mutex_);
    if (!spareBuffers_.empty()) {
      // The largest spare, so one large file's buffer serves the next.
      auto largest = std::max_element(spareBuffers_.begin(), spareBuffers_.end(),
                                      [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
      bytes = std::move(*largest);
      spareBuffers_.erase(largest);
    }
  }
  bytes.clear();
  bytes.reserve(expectedBytes);
  return bytes;
}

void HostFileSystem::giveBack(std::vector<uint8_t>&& bytes) {
  // Called with the lock held. Spares and the files waiting together hold
  // no more than the queue may, so large files are not kept twice over.
  size_t spareBytes = queuedBytes_ + bytes.capacity();
  for (const auto& spare : spareBuffers_) spareBytes += spare.capacity();
  if (spareBuffers_.size() <= kQueueFiles && spareBytes <= kQueueBytes) spareBuffers_.push_back(std::move(bytes));
}

void HostFileSystem::startWriters() {
  // Called with the lock held, once. A thread the system refuses (no
  // memory for its stack, too many processes) leaves fewer writers, or none.
  writersStarted_ = true;
  try {
    while (writers_.size() < kWriters) writers_.emplace_back([this] { writerLoop(); });
  } catch (const std::system_error&) {
  }
}

void HostFileSystem::writerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The first file waiting, unless another writer is storing a file of
    // that name: the later one must land after it, so it waits its turn.
    const auto ready = [&] { return queue_.empty() ? ending_ : !inFlight_.contains(queue_.front().file.path); };
    if (!ready()) {
      ++idleWriters_;
      workQueued_.wait(lock, ready);
      --idleWriters_;
    }
    if (queue_.empty()) return;  // ending, and every committed file is stored
    Job job = std::move(queue_.front());
    queue_.pop_front();
    inFlight_.insert(job.file.path);
    lock.unlock();
    StoredFile outcome = storeCatching(job);
    lock.lock();
    queuedBytes_ -= job.bytes.size();
    giveBack(std::move(job.bytes));
    inFlight_.erase(job.file.path);
    finished_.emplace(job.sequence, std::move(outcome));
    --unfinished_;
    if (waiters_ > 0) workDone_.notify_all();
    // A writer may be waiting for this name to be done.
    if (idleWriters_ > 0 && !queue_.empty()) workQueued_.notify_one();
  }
}

StoredFile HostFileSystem::storeCatching(Job& job) {
  try {
    return store(job);
  } catch (const std::bad_alloc&) {
    return {job.file.path, false, std::strerror(ENOMEM)};
  }
}

StoredFile HostFileSystem::store(Job& job) {
  Folder& folder = *job.file.folder;
  std::call_once(folder.swept, [&] { sweep(folder); });
  std::string reason;
  bool stored = false;
  bool tried = false;
  if (unnamedFiles_ && !folder.unnamedRefused) {
    bool unsupported = false;
    stored = storeUnnamed(job, reason, unsupported);
    tried = stored || !unsupported;
    if (unsupported) folder.unnamedRefused = true;  // this file system has no unnamed files: hidden names from now on
  }
  if (!tried) stored = storeHidden(job, reason);
  if (stored) folder.unsynced = true;
  return {job.file.path, stored, stored ? std::string() : reason};
}

std::string HostFileSystem::hiddenName(const std::string& name) {
  return "." + name + std::string(kHiddenMark) + std::to_string(pid_) + "-" + std::to_string(++hiddenCount_);
}

namespace {

// The file a rename is about to replace, held open (as a path only) until
// the rename is done: the rename then only drops a name, and freeing the
// older file's blocks happens at the close, outside the folder's lock that
// every writer's rename and link must take in turn.
class OlderFile {
 public:
  OlderFile() = default;
  OlderFile(const OlderFile&) = delete;
  OlderFile& operator=(const OlderFile&) = delete;
  ~OlderFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  void hold(int folder, const std::string& name) {
    fd_ = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Locks a hidden file just created under its name: false when a sweep
// holds it or has removed it since, and another name must be taken. Where
// the file system has no such locks, the file is written unlocked (a sweep
// cannot lock it either, so it keeps it).
bool claimHidden(int fd) {
  if (!lockWhole(fd, F_WRLCK)) return errno != EAGAIN && errno != EACCES;
  struct stat info {};
  return ::fstat(fd, &info) != 0 || info.st_nlink > 0;
}

// Links an unnamed file to a name of the folder: 0, or the errno; -1 when
// no way of linking unnamed files is open to this process.
int linkUnnamed(int fd, int folder, const std::string& name, std::atomic<bool>& emptyPathRefused) {
  bool emptyPathFailed = false;
  if (!emptyPathRefused) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return errno;
    emptyPathFailed = true;  // no privilege for it, or the folder is gone: the other way tells
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, link, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    if (emptyPathFailed) emptyPathRefused = true;
    return 0;
  }
  const int error = errno;
  if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return -1;
  return error;
}

}  // namespace

bool HostFileSystem::storeUnnamed(Job& job, std::string& reason, bool& unsupported) {
  const int folder = job.file.folder->fd;
  const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) unsupported = true;
    else reason = std::strerror(errno);
    return false;
  }
  if (!writeAll(fd, job.bytes, reason)) {
    ::close(fd);  // the unnamed file goes with its descriptor
    return false;
  }
  // Where the last file replaced an older one, this one likely does too:
  // a look at the name (which takes no lock on the folder) spares a link
  // bound to fail.
  OlderFile older;
  if (job.file.folder->namesTaken) older.hold(folder, job.file.name);
  int linked = older.held() ? EEXIST : linkUnnamed(fd, folder, job.file.name, emptyPathRefused_);
  if (linked == 0) {
    job.file.folder->namesTaken = false;
    ::close(fd);
    return true;
  }
  if (linked == EEXIST) {
    // The name is taken: the new file gets a hidden name, and the rename
    // puts it in the old file's place at once; the old file stays whole until then.
    job.file.folder->namesTaken = true;
    if (!older.held()) older.hold(folder, job.file.name);
    // Locked before it has a name, and until the rename: no sweep takes it
    // for a killed run's. Where the file system has no such locks, no sweep
    // can take one either, and it keeps the file.
    lockWhole(fd, F_WRLCK);
    std::string hidden;
    for (int attempt = 0; attempt < 100 && (attempt == 0 || linked == EEXIST); ++attempt) {
      hidden = hiddenName(job.file.name);
      linked = linkUnnamed(fd, folder, hidden, emptyPathRefused_);
    }
    if (linked == 0) {
      const bool renamed = ::renameat(folder, hidden.c_str(), folder, job.file.name.c_str()) == 0;
      if (!renamed) {
        reason = std::strerror(errno);
        ::unlinkat(folder, hidden.c_str(), 0);
      }
      ::close(fd);
      return renamed;
    }
    ::close(fd);
  } else {
    ::close(fd);
  }
  if (linked < 0) unsupported = true;
  else reason = std::strerror(linked);
  return false;
}

bool HostFileSystem::storeHidden(Job& job, std::string& reason) {
  const int folder = job.file.folder->fd;
  std::string hidden;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    hidden = hiddenName(job.file.name);
    fd = ::openat(folder, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
    if (fd >= 0 && !claimHidden(fd)) {
      // Another run's sweep took it for a killed run's between the create and the lock.
      ::close(fd);
      fd = -1;
      errno = EEXIST;
    }
  }
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  bool stored = writeAll(fd, job.bytes, reason);
  // A copy keeps the lock until the rename; the close of the file itself tells of a failed write-back.
  const int lockHolder = ::dup(fd);
  if (::close(fd) != 0 && stored) {
    reason = std::strerror(errno);
    stored = false;
  }
  OlderFile older;
  if (stored) older.hold(folder, job.file.name);
  if (stored && ::renameat(folder, hidden.c_str(), folder, job.file.name.c_str()) != 0) {
    reason = std::strerror(errno);
    stored = false;
  }
  if (!stored) ::unlinkat(folder, hidden.c_str(), 0);
  if (lockHolder >= 0) ::close(lockHolder);
  return stored;
}

void HostFileSystem::sweep(Folder& folder) {
  // Hidden files of ours whose writer was killed before it could rename or
  // remove them. A live writer holds a lock on its file; another run may
  // be writing into the same folder, from any pid namespace.
  const int copy = ::dup(folder.fd);
  if (copy < 0) return;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return;
  }
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (isHiddenName(entry->d_name)) removeIfStale(folder.fd, entry->d_name, user, folder.readFiles);
  }
  ::closedir(dir);
}

std::vector<UnsyncedFolder> HostFileSystem::syncStored() {
  std::vector<UnsyncedFolder> failed;
  for (const auto& [path, folder] : folders_) {
    if (!folder->unsynced.exchange(false)) continue;
    if (::syncfs(folder->fd) != 0) failed.push_back({path, std::strerror(errno)});
  }
  return failed;
}

// ---- files in memory ----

std::optional<int> MemoryFileSystem::openRead(const std::string& path) {
  lastError_.clear();
  std::string name = path;
  if (!files.contains(name)) {
    const auto match = std::find_if(files.begin(), files.end(),
                                    [&](const auto& file) { return sameNameIgnoringCase(file.first, path); });
    if (match == files.end()) {
      lastError_ = std::strerror(ENOENT);
      return std::nullopt;
    }
    name = match->first;
  }
  const int id = nextId_++;
  open_[id] = Open{name, 0};
  return id;
}

int64_t MemoryFileSystem::read(int id, uint8_t* buffer, size_t count) {
  const auto found = open_.find(id);
  if (found == open_.end()) return -1;
  const auto& bytes = files[found->second.name];
  uint64_t& position = found->second.position;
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
  lastError_.clear();
  if (std::find(refusedNames.begin(), refusedNames.end(), path) != refusedNames.end()) {
    lastError_ = std::strerror(EACCES);
    return std::nullopt;
  }
  // As on the host, a file open for reading is never replaced.
  for (const auto& [id, file] : open_) {
    if (file.name == path) {
      lastError_ = kReplacesReadFile;
      return std::nullopt;
    }
  }
  const int id = nextId_++;
  pending_[id] = path;
  return id;
}

void MemoryFileSystem::commitCreate(int id, std::vector<uint8_t>&& bytes) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  const std::string name = found->second;
  pending_.erase(found);
  // The old file stays until the new one is complete, so both must fit at once.
  if (capacity && bytesStored() + bytes.size() > *capacity) {
    outcomes_.push_back({name, false, std::strerror(ENOSPC)});
    return;
  }
  files[name] = std::move(bytes);
  outcomes_.push_back({name, true, {}});
}

void MemoryFileSystem::abortCreate(int id) { pending_.erase(id); }

std::vector<StoredFile> MemoryFileSystem::takeStored(bool /*waitForAll*/) {
  std::vector<StoredFile> told;
  told.swap(outcomes_);
  return told;
}

uint64_t MemoryFileSystem::bytesStored() const {
  uint64_t total = 0;
  for (const auto& [name, bytes] : files) total += bytes.size();
  return total;
}

}  // namespace ombrelle::platform
