// The host's writer threads: created files stored whole, in commit order,
// under their names (unnamed files linked in place, or hidden names renamed
// over the old file), and the sweep of hidden files a killed run left.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>

#include "bytes/cp437.h"
#include "host/file_system.h"
#include "host/stop_signals.h"
#include "host/write_all.h"

namespace ombrelle::platform {

namespace {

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

void HostFileSystem::waitUntilRoom(std::unique_lock<std::mutex>& lock, size_t bytes) {
  const auto room = [&] { return queuedBytes_ == 0 || queuedBytes_ + bytes <= kQueueBytes; };
  if (!room()) {
    ++waiters_;
    workDone_.wait(lock, room);
    --waiters_;
  }
}

void HostFileSystem::waitForRoom(size_t bytes) {
  std::unique_lock lock(mutex_);
  waitUntilRoom(lock, bytes);
  // The spare buffers too leave room: the largest go first.
  size_t held = queuedBytes_ + bytes;
  for (const auto& spare : spareBuffers_) held += spare.capacity();
  std::sort(spareBuffers_.begin(), spareBuffers_.end(),
            [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
  while (!spareBuffers_.empty() && held > kQueueBytes) {
    held -= spareBuffers_.back().capacity();
    spareBuffers_.pop_back();
  }
}

std::vector<uint8_t> HostFileSystem::takeBuffer(size_t expectedBytes) {
  std::vector<uint8_t> bytes;
  {
    std::unique_lock lock(mutex_);
    waitUntilRoom(lock, expectedBytes);
    if (!spareBuffers_.empty()) {
      // The largest spare, so one large file's buffer serves the next.
      auto largest = std::max_element(spareBuffers_.begin(), spareBuffers_.end(),
                                      [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
      bytes = std::move(*largest);
      spareBuffers_.erase(largest);
    }
  }
  // A spare too small is let go before the larger buffer is made, so the
  // two are never held at once.
  if (bytes.capacity() < expectedBytes) bytes = std::vector<uint8_t>();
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
    while (writers_.size() < kWriters) writers_.emplace_back([this] {
      keepStopSignalsOut();
      writerLoop();
    });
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
  // An older file of that name the user may not write is kept; one that is
  // replaced passes its permission bits on to the new file.
  struct stat older {};
  if (::fstatat(folder.fd, job.file.name.c_str(), &older, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(older.st_mode)) {
    if (::faccessat(folder.fd, job.file.name.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
      return {job.file.path, false, kReadOnlyFile};
    job.olderMode = static_cast<int>(older.st_mode & 0777);
  }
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
  if (const int error = writeAll(fd, job.bytes.data(), job.bytes.size()); error != 0) {
    reason = std::strerror(error);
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
      if (job.olderMode >= 0) ::fchmod(fd, static_cast<mode_t>(job.olderMode));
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
  const int writeError = writeAll(fd, job.bytes.data(), job.bytes.size());
  if (writeError != 0) reason = std::strerror(writeError);
  bool stored = writeError == 0;
  if (stored && job.olderMode >= 0) ::fchmod(fd, static_cast<mode_t>(job.olderMode));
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

}  // namespace ombrelle::platform
