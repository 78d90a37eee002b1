// The listing of a folder tree, the source of a mod kept as a folder: on
// the host through the directory calls, in memory from the files' names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/file_system.h"
#include "host/stop_signals.h"

namespace ombrelle::platform {

namespace {

bool byPath(const std::unique_ptr<ListedFile>& a, const std::unique_ptr<ListedFile>& b) { return a->path < b->path; }

bool hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

}  // namespace

std::optional<FolderListing> FileSystem::listFolder(const std::string&, const FolderReading&) {
  lastError_ = std::strerror(ENOTDIR);
  return std::nullopt;
}

namespace {

// A folder tree listed, and the heads of its files read, by a few threads
// taking tasks from one queue: a folder to list, which adds its subfolders
// and its files' heads in slices, or a slice of heads to read. The calling
// thread works too; more start only when there is work waiting for them.
// Each file is made and each folder sorted on the thread that found it, so
// the calling thread has only to put the folders' files one after the other.
class FolderWalk {
 public:
  FolderWalk(std::string inside, const FolderReading& reading) : inside_(std::move(inside)), reading_(reading) {}

  // The files, sorted by path, or nothing with the error of the first
  // folder (by name) that could not be read.
  std::optional<FolderListing> run(std::string& error) {
    folders_.push_back({});
    tasks_.push_back({0, 0, 0});
    work();
    for (std::thread& thread : threads_) thread.join();
    const Folder* failed = nullptr;
    size_t count = 0;
    for (const Folder& folder : folders_) {
      if (!folder.error.empty() && (failed == nullptr || folder.below < failed->below)) failed = &folder;
      count += folder.files.size();
    }
    if (failed != nullptr) {
      error = failed->error;
      return std::nullopt;
    }
    FolderListing files;
    files.reserve(count);
    gather(folders_.front(), files);
    return files;
  }

 private:
  // The files a thread reads the heads of at a time.
  static constexpr size_t kSliceFiles = 32;

  struct Folder {
    std::string below;  // "" for the root, else ending in "/"
    FolderListing files;
    std::vector<size_t> folders;  // its subfolders, sorted by name
    std::string error;
  };
  // A folder to list (last == 0), or the heads of its files [first, last).
  struct Task {
    size_t folder;
    size_t first;
    size_t last;
  };

  // The files of folder's tree in the order of their paths, byte by byte.
  // All paths below a subfolder S/ sort as S/ does against a file of the
  // folder (a file's name holds no "/"), so the folder's sorted files and
  // sorted subfolders are merged, each subfolder standing for its tree.
  void gather(Folder& folder, FolderListing& files) {
    size_t file = 0;
    for (const size_t below : folder.folders) {
      Folder& subfolder = folders_[below];
      while (file < folder.files.size() && folder.files[file]->path < subfolder.below) {
        files.push_back(std::move(folder.files[file++]));
      }
      gather(subfolder, files);
    }
    while (file < folder.files.size()) files.push_back(std::move(folder.files[file++]));
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !tasks_.empty() || busy_ == 0; });
      if (tasks_.empty()) break;
      const Task task = tasks_.front();
      tasks_.pop_front();
      ++busy_;
      Folder& folder = folders_[task.folder];
      lock.unlock();
      if (task.last == 0) list(task.folder, folder);
      else readHeads(folder, task.first, task.last);
      lock.lock();
      --busy_;
    }
    ready_.notify_all();
  }

  // Called unlocked; takes the lock to give its subfolders and slices.
  void list(size_t index, Folder& folder) {
    std::vector<std::string> below;
    listOne(folder, below);
    std::sort(folder.files.begin(), folder.files.end(), byPath);
    std::sort(below.begin(), below.end());
    std::lock_guard lock(mutex_);
    for (std::string& path : below) {
      folder.folders.push_back(folders_.size());
      folders_.push_back({std::move(path), {}, {}, {}});
      tasks_.push_back({folders_.size() - 1, 0, 0});
    }
    found_ += folder.files.size();
    if (reading_.headBytes > 0) {
      for (size_t first = 0; first < folder.files.size(); first += kSliceFiles) {
        tasks_.push_back({index, first, std::min(folder.files.size(), first + kSliceFiles)});
      }
    }
    startThreads();
    ready_.notify_all();
  }

  // With the lock held: threads for the tasks waiting, once the tree is
  // large enough or several folders wait.
  void startThreads() {
    const bool worth = found_ >= reading_.threadedFiles || tasks_.size() > 1;
    while (worth && threads_.size() + 1 < reading_.threads && tasks_.size() > idleThreads()) {
      try {
        threads_.emplace_back([this] {
          keepStopSignalsOut();
          ownFileTable();
          work();
        });
      } catch (const std::system_error&) {
        return;  // those that started do the work
      }
    }
  }

  size_t idleThreads() const { return threads_.size() + 1 - std::min(threads_.size() + 1, busy_); }

  // The thread's opens and closes take no lock shared with the others':
  // its own copy of the file table (the files open now stay shared).
  // ThreadSanitizer knows of one table a process, whose numbers the
  // threads' own tables would give again: under it they share that one.
  static void ownFileTable() {
#if !defined(__SANITIZE_THREAD__)
    ::unshare(CLONE_FILES);
#endif
  }

  // Each file opened from its folder, whose path is walked once a slice; a
  // link the listing let through, at its target.
  void readHeads(Folder& folder, size_t first, size_t last) {
    const int at = ::open((inside_ + folder.below).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    for (size_t i = first; i < last; ++i) {
      ListedFile& file = *folder.files[i];
      if (!file.refused.empty()) continue;
      const bool fromFolder = at >= 0 && file.target.empty();
      const std::string whole = fromFolder ? file.path.substr(folder.below.size())
                                           : inside_ + (file.target.empty() ? file.path : file.target);
      file.headRead = HostFileSystem::readHeadAt(fromFolder ? at : AT_FDCWD, whole.c_str(), reading_.headBytes,
                                                 file.head, file.size, file.unread, file.identity);
      if (reading_.judge) reading_.judge(file);
    }
    if (at >= 0) ::close(at);
  }

  // The files of one folder into it, its subfolders into below. Links to
  // folders are not followed, so the walk never leaves the tree nor loops.
  void listOne(Folder& folder, std::vector<std::string>& below) {
    namespace fs = std::filesystem;
    const std::string where = inside_ + folder.below;
    // Never through a link: a folder swapped for one since its parent was listed is not followed.
    const int fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      const int failure = errno;
      if (fd >= 0) ::close(fd);
      if (folder.below.empty()) {
        folder.error = std::strerror(failure);
        return;
      }
      // A folder below the root that cannot be read (this user may not) is told as a file that cannot be.
      auto refused = std::make_unique<ListedFile>();
      refused->path = folder.below.substr(0, folder.below.size() - 1);
      refused->refused = std::string("a folder that cannot be read: ") + std::strerror(failure);
      folder.files.push_back(std::move(refused));
      return;
    }
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          folder.error = std::strerror(errno);
          ::closedir(dir);
          return;
        }
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : S_ISREG(info.st_mode) ? DT_REG : DT_FIFO;
      }
      if (hidden(name)) continue;
      auto file = std::make_unique<ListedFile>();
      file->path = folder.below + name;
      if (type == DT_DIR) {
        below.push_back(file->path + "/");
        continue;
      }
      if (type == DT_LNK) {
        std::error_code unresolved;
        const fs::path target = fs::canonical(inside_ + file->path, unresolved);
        if (unresolved) file->refused = "a link that leads nowhere";
        else if (!target.string().starts_with(inside_)) file->refused = "a link that leads outside the folder";
        else if (fs::is_directory(target, unresolved)) file->refused = "a link to a folder, not followed";
        else if (!fs::is_regular_file(target, unresolved)) file->refused = "a link to what is not a file";
        else file->target = target.string().substr(inside_.size());
      } else if (type != DT_REG) {
        file->refused = "not a regular file";
      }
      folder.files.push_back(std::move(file));
    }
    const int readFailure = errno;  // readdir's, at the end
    ::closedir(dir);
    if (readFailure != 0) folder.error = std::strerror(readFailure);
  }

  const std::string inside_;  // the root, ending in "/"
  const FolderReading reading_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Folder> folders_;  // where a task's folder stays while others are added
  std::deque<Task> tasks_;
  size_t busy_ = 0;
  size_t found_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace

std::optional<FolderListing> HostFileSystem::listFolder(const std::string& path, const FolderReading& reading) {
  namespace fs = std::filesystem;
  lastError_.clear();
  std::error_code failure;
  const fs::path root = fs::canonical(path, failure);
  if (failure || !fs::is_directory(root, failure)) {
    lastError_ = failure ? failure.message() : std::strerror(ENOTDIR);
    return std::nullopt;
  }
  const std::string inside = root.string() == "/" ? "/" : root.string() + "/";
  FolderWalk walk(inside, reading);
  auto files = walk.run(lastError_);
  if (!files) return files;
  // Nothing of it is ever written over, nor anything made inside it.
  const std::lock_guard read(readMutex_);
  foldersRead_.push_back(root.string());
  struct stat folder {};
  if (::stat(root.c_str(), &folder) == 0) foldersReadIds_.insert({folder.st_dev, folder.st_ino});
  for (const std::unique_ptr<ListedFile>& file : *files) {
    if (file->identity != FileIdentity{}) filesRead_.insert(file->identity);
  }
  return files;
}

std::optional<FolderListing> MemoryFileSystem::listFolder(const std::string& path, const FolderReading& reading) {
  lastError_.clear();
  std::string prefix = path;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  prefix += '/';
  FolderListing found;
  bool isFolder = folders.contains(path) || folders.contains(prefix.substr(0, prefix.size() - 1));
  for (const auto& [name, bytes] : files) {
    if (!name.starts_with(prefix)) continue;
    isFolder = true;
    const std::string below = name.substr(prefix.size());
    bool hide = false;
    for (size_t start = 0; start <= below.size();) {
      const size_t end = std::min(below.find('/', start), below.size());
      hide = hide || hidden(below.substr(start, end - start));
      start = end + 1;
    }
    if (hide) continue;
    found.push_back(std::make_unique<ListedFile>());
    found.back()->path = below;
  }
  if (!isFolder) {
    lastError_ = std::strerror(ENOENT);
    return std::nullopt;
  }
  std::sort(found.begin(), found.end(), byPath);
  noteFolderRead(path);
  if (reading.headBytes > 0) {
    for (const std::unique_ptr<ListedFile>& listed : found) {
      ListedFile& file = *listed;
      if (!file.refused.empty()) continue;
      file.headRead = readHead(path, file.path, reading.headBytes, file.head, file.size, file.unread, file.identity);
      if (reading.judge) reading.judge(file);
    }
  }
  return found;
}

}  // namespace ombrelle::platform
