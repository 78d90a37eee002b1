// The listing of a folder tree, the source of a mod kept as a folder: on
// the host through the directory calls, in memory from the files' names.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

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
  // Links to folders are not followed, so the walk never leaves the tree nor loops.
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, failure);
  if (failure) {
    lastError_ = failure.message();
    return std::nullopt;
  }
  for (; walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
    if (failure) break;
    const fs::directory_entry& entry = *walk;
    const std::string name = entry.path().filename().string();
    if (hidden(name)) {
      if (entry.is_directory(failure) && !entry.is_symlink(failure)) walk.disable_recursion_pending();
      continue;
    }
    // The walk's paths begin with the root's.
    ListedFile file{entry.path().string().substr(inside.size()), {}};
    if (entry.is_symlink(failure)) {
      std::error_code unresolved;
      const fs::path target = fs::canonical(entry.path(), unresolved);
      if (unresolved) file.refused = "a link that leads nowhere";
      else if (!target.string().starts_with(inside)) file.refused = "a link that leads outside the folder";
      else if (fs::is_directory(target, unresolved)) file.refused = "a link to a folder, not followed";
      else if (!fs::is_regular_file(target, unresolved)) file.refused = "a link to what is not a file";
      files.push_back(std::move(file));
      continue;
    }
    if (entry.is_directory(failure)) continue;
    if (!entry.is_regular_file(failure)) file.refused = "not a regular file";
    files.push_back(std::move(file));
  }
  if (failure) {
    lastError_ = failure.message();
    return std::nullopt;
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
