// The host's writer threads: created files stored whole, in commit order,
// under their names (unnamed files linked in place, or hidden names renamed
// over the old file), and the sweep of hidden files a killed run left.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "host/file_system.h"
#include "host/stop_signals.h"
#include "host/temporary_files.h"
#include "host/write_all.h"

namespace ombrelle::platform {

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
  // Once it waits, it waits until half the queue's files are stored.
  awaitWriters(lock, kQueueFiles / 2, roomLeft(size), room);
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
  if (waitForAll) awaitWriters(lock, 0, 0, [&] { return unfinished_ == 0; });
  std::vector<StoredFile> told;
  for (auto next = finished_.begin(); next != finished_.end() && next->first == nextToTell_;
       next = finished_.erase(next), ++nextToTell_) {
    told.push_back(std::move(next->second));
  }
  return told;
}

template <typename Ready>
void HostFileSystem::awaitWriters(std::unique_lock<std::mutex>& lock, size_t files, size_t bytes, Ready ready) {
  if (ready()) return;
  ++waiters_;
  wakeFiles_ = std::max(wakeFiles_, files);
  wakeBytes_ = std::max(wakeBytes_, bytes);
  workDone_.wait(lock, ready);
  if (--waiters_ == 0) wakeFiles_ = wakeBytes_ = 0;
}

void HostFileSystem::waitUntilRoom(std::unique_lock<std::mutex>& lock, size_t bytes) {
  awaitWriters(lock, kQueueFiles, roomLeft(bytes),
               [&] { return queuedBytes_ == 0 || queuedBytes_ + bytes <= kQueueBytes; });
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
  if (spareBuffers_.size() <= kSpareBuffers && spareBytes <= kQueueBytes) spareBuffers_.push_back(std::move(bytes));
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
    // A side waiting is woken only once the queue is down to what it
    // asked for (or every file is stored), not at every file: a commit
    // then fills half the queue at once, and one wake-up serves many files.
    const bool wakeWaiters =
        waiters_ > 0 && ((queue_.size() <= wakeFiles_ && queuedBytes_ <= wakeBytes_) || unfinished_ == 0);
    // A writer may be waiting for this name to be done.
    const bool wakeWriter = idleWriters_ > 0 && !queue_.empty();
    if (wakeWaiters || wakeWriter) {
      lock.unlock();  // so that the side woken does not wait at once for this lock
      if (wakeWaiters) workDone_.notify_all();
      if (wakeWriter) workQueued_.notify_one();
      lock.lock();
    }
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
  // The name is not looked at first: a new name costs only the calls that
  // store the file, and an older file is judged (judgeOlder) once its name
  // is found taken.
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

std::string HostFileSystem::hiddenName(const std::string& name) { return temporaryName(name, pid_, ++hiddenCount_); }

bool HostFileSystem::judgeOlder(Job& job, int held, std::string& reason) {
  const int folder = job.file.folder->fd;
  const char* name = job.file.name.c_str();
  struct stat older {};
  if (held >= 0 ? ::fstat(held, &older) != 0 : ::fstatat(folder, name, &older, AT_SYMLINK_NOFOLLOW) != 0)
    return true;  // the name is gone meanwhile: no older file
  // Only a regular file (or a link itself) is replaced, and never one the run reads.
  if (const char* refusal = olderRefusal(older)) {
    reason = refusal;
    return false;
  }
  if (!S_ISREG(older.st_mode)) return true;
  // An older file of that name the user may not write is kept; one that is
  // replaced passes its permission bits on to the new file.
  if (::faccessat(folder, name, W_OK, AT_EACCESS) != 0 && errno == EACCES) {
    reason = kReadOnlyFile;
    return false;
  }
  job.olderMode = static_cast<int>(older.st_mode & 0777);
  return true;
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
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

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
    if (!judgeOlder(job, older.fd(), reason)) {
      ::close(fd);
      return false;
    }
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
    if (fd >= 0 && !claimTemporary(fd)) {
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
  // A copy keeps the lock until the rename; the close of the file itself tells of a failed write-back.
  const int lockHolder = ::dup(fd);
  if (::close(fd) != 0 && stored) {
    reason = std::strerror(errno);
    stored = false;
  }
  // A new name is taken by a rename that replaces nothing; a name found
  // taken (or a file system without such renames) has its file judged first.
  bool placed = false;
  if (stored) {
    placed = ::renameat2(folder, hidden.c_str(), folder, job.file.name.c_str(), RENAME_NOREPLACE) == 0;
    if (!placed && errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
      reason = std::strerror(errno);
      stored = false;
    }
  }
  OlderFile older;
  if (stored && !placed) {
    older.hold(folder, job.file.name);
    stored = judgeOlder(job, older.fd(), reason);
    if (stored && job.olderMode >= 0) ::fchmod(lockHolder, static_cast<mode_t>(job.olderMode));
  }
  if (stored && !placed && ::renameat(folder, hidden.c_str(), folder, job.file.name.c_str()) != 0) {
    reason = std::strerror(errno);
    stored = false;
  }
  if (!stored) ::unlinkat(folder, hidden.c_str(), 0);
  if (lockHolder >= 0) ::close(lockHolder);
  return stored;
}

void HostFileSystem::sweep(Folder& folder) {
  // Temporaries of ours whose writer was killed before it could rename or
  // remove them. A live writer holds a lock on its file; another run may
  // be writing into the same folder, from any pid namespace.
  sweepTemporaries(folder.fd, folder.readFiles);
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
