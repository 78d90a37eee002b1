// The listing of a folder tree, the source of a mod kept as a folder: on
// the host through the directory calls, in memory from the files' names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "host/file_system.h"

namespace ombrelle::platform {

namespace {

void sortByPath(std::vector<ListedFile>& files) {
  std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; });
}

bool hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

}  // namespace

std::optional<std::vector<ListedFile>> FileSystem::listFolder(const std::string&) {
  lastError_ = std::strerror(ENOTDIR);
  return std::nullopt;
}

namespace {

// The files below the folders of inside given (each "" or ending in "/"),
// appended to files; with tops, the folders found directly in the root go
// there instead of being read. False, with the error, when a folder cannot
// be read (one below the root this user may not read is left out).
bool walkFolders(const std::string& inside, std::vector<std::string> folders, std::vector<ListedFile>& files,
                 std::vector<std::string>* tops, std::string& error) {
  namespace fs = std::filesystem;
  // Links to folders are not followed, so the walk never leaves the tree nor loops.
  while (!folders.empty()) {
    const std::string below = std::move(folders.back());
    folders.pop_back();
    const std::string where = inside + below;
    DIR* dir = ::opendir(where.c_str());
    if (dir == nullptr) {
      if (errno == EACCES && !below.empty()) continue;
      error = std::strerror(errno);
      return false;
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
          error = std::strerror(errno);
          ::closedir(dir);
          return false;
        }
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : S_ISREG(info.st_mode) ? DT_REG : DT_FIFO;
      }
      if (hidden(name)) continue;
      ListedFile file{below + name, {}};
      if (type == DT_DIR) {
        (tops != nullptr && below.empty() ? *tops : folders).push_back(file.path + "/");
        continue;
      }
      if (type == DT_LNK) {
        std::error_code unresolved;
        const fs::path target = fs::canonical(inside + file.path, unresolved);
        if (unresolved) file.refused = "a link that leads nowhere";
        else if (!target.string().starts_with(inside)) file.refused = "a link that leads outside the folder";
        else if (fs::is_directory(target, unresolved)) file.refused = "a link to a folder, not followed";
        else if (!fs::is_regular_file(target, unresolved)) file.refused = "a link to what is not a file";
      } else if (type != DT_REG) {
        file.refused = "not a regular file";
      }
      files.push_back(std::move(file));
    }
    const int readFailure = errno;  // readdir's, at the end
    ::closedir(dir);
    if (readFailure != 0) {
      error = std::strerror(readFailure);
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::vector<ListedFile>> HostFileSystem::listFolder(const std::string& path) {
  namespace fs = std::filesystem;
  lastError_.clear();
  std::error_code failure;
  const fs::path root = fs::canonical(path, failure);
  if (failure || !fs::is_directory(root, failure)) {
    lastError_ = failure ? failure.message() : std::strerror(ENOTDIR);
    return std::nullopt;
  }
  const std::string inside = root.string() + "/";
  std::vector<ListedFile> files;
  std::vector<std::string> tops;
  if (!walkFolders(inside, {""}, files, &tops, lastError_)) return std::nullopt;
  // Each folder of the root is walked on a thread of its own (a mod keeps
  // its thousands of files in a few of them); one that cannot start is
  // walked here. Of the folders that fail, the first by name is told.
  std::sort(tops.begin(), tops.end());
  struct Walk {
    std::vector<ListedFile> files;
    std::string error;
    bool ok = true;
  };
  std::vector<Walk> walks(tops.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < tops.size(); ++i) {
    const auto walk = [&, i] { walks[i].ok = walkFolders(inside, {tops[i]}, walks[i].files, nullptr, walks[i].error); };
    if (i + 1 < tops.size()) {
      try {
        threads.emplace_back(walk);
        continue;
      } catch (const std::system_error&) {
      }
    }
    walk();
  }
  for (std::thread& thread : threads) thread.join();
  for (Walk& walk : walks) {
    if (!walk.ok) {
      lastError_ = walk.error;
      return std::nullopt;
    }
    files.insert(files.end(), std::make_move_iterator(walk.files.begin()), std::make_move_iterator(walk.files.end()));
  }
  sortByPath(files);
  return files;
}

std::optional<std::vector<ListedFile>> MemoryFileSystem::listFolder(const std::string& path) {
  lastError_.clear();
  std::string prefix = path;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  prefix += '/';
  std::vector<ListedFile> found;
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
    if (!hide) found.push_back({below, {}});
  }
  if (!isFolder) {
    lastError_ = std::strerror(ENOENT);
    return std::nullopt;
  }
  sortByPath(found);
  return found;
}

}  // namespace ombrelle::platform
