// Files held in memory, for tests and fuzzing.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "bytes/ascii.h"
#include "host/file_system.h"

namespace ombrelle::platform {

// An exact match wins; otherwise the first name in files that is equal but for ASCII case. The
// name comes back as stored, so callers can use it as a key, and an empty string means no match.
// It takes no lock: openRead and readHead already hold readMutex_.
std::string MemoryFileSystem::findRead(const std::string& path) const {
  if (files.contains(path)) return path;
  const auto match =
      std::find_if(files.begin(), files.end(), [&](const auto& file) { return sameIgnoringAsciiCase(file.first, path); });
  return match == files.end() ? std::string() : match->first;
}

std::optional<int> MemoryFileSystem::openRead(const std::string& path) {
  const std::lock_guard lock(readMutex_);
  lastError_.clear();
  const std::string name = findRead(path);
  if (name.empty()) {
    lastError_ = std::strerror(ENOENT);
    return std::nullopt;
  }
  // beginCreate draws from the same counter, so a reader's id is not also a pending file's.
  const int id = nextId_++;
  open_[id] = Open{name, 0};
  return id;
}

int64_t MemoryFileSystem::read(int id, uint8_t* buffer, size_t count) {
  const std::lock_guard lock(readMutex_);
  const auto found = open_.find(id);
  if (found == open_.end()) return -1;
  const auto& bytes = files[found->second.name];
  uint64_t& position = found->second.position;
  // Nothing to give: the buffer may be null then.
  if (position >= bytes.size() || count == 0) return 0;
  // With 10 bytes, position 8 and a count of 4, this delivers 2 and the next read returns 0. The
  // test above keeps the subtraction from wrapping.
  const size_t delivered = static_cast<size_t>(std::min<uint64_t>(count, bytes.size() - position));
  std::memcpy(buffer, bytes.data() + position, delivered);
  position += delivered;
  return static_cast<int64_t>(delivered);
}

// Works from the caller's offset and leaves the position that read and seek use unmoved.
int64_t MemoryFileSystem::readAt(int id, uint64_t offset, uint8_t* buffer, size_t count) {
  const std::lock_guard lock(readMutex_);
  const auto found = open_.find(id);
  if (found == open_.end()) return -1;
  // Looked up with find, so a name no longer in files reads as an end of file and adds no entry.
  const auto file = files.find(found->second.name);
  if (file == files.end() || offset >= file->second.size() || count == 0) return 0;
  const size_t delivered = static_cast<size_t>(std::min<uint64_t>(count, file->second.size() - offset));
  std::memcpy(buffer, file->second.data() + offset, delivered);
  return static_cast<int64_t>(delivered);
}

bool MemoryFileSystem::readHead(const std::string& folder, const std::string& path, size_t count,
                                std::vector<uint8_t>& out, uint64_t& size, std::string& reason, FileIdentity&) {
  const std::lock_guard lock(readMutex_);
  out.clear();
  size = 0;
  const std::string name = findRead(folder + "/" + path);
  if (name.empty()) {
    reason = std::strerror(ENOENT);
    return false;
  }
  const std::vector<uint8_t>& bytes = files.at(name);
  // The size is the whole file's, while out gets the head alone: 100 bytes with a count of 16 give
  // size 100 and 16 bytes.
  size = bytes.size();
  out.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
  return true;
}

bool MemoryFileSystem::seek(int id, uint64_t offset) {
  const std::lock_guard lock(readMutex_);
  const auto found = open_.find(id);
  if (found == open_.end()) return false;
  // An offset past the end is accepted; read then returns 0.
  found->second.position = offset;
  return true;
}

int64_t MemoryFileSystem::size(int id) {
  const std::lock_guard lock(readMutex_);
  const auto found = open_.find(id);
  if (found == open_.end()) return -1;
  return static_cast<int64_t>(files[found->second.name].size());
}

void MemoryFileSystem::close(int id) {
  const std::lock_guard lock(readMutex_);
  open_.erase(id);
}

// Only reserves the name: files is unchanged until commitCreate. The first check that refuses sets
// lastError_.
std::optional<int> MemoryFileSystem::beginCreate(const std::string& path) {
  lastError_.clear();
  if (std::find(refusedNames.begin(), refusedNames.end(), path) != refusedNames.end()) {
    lastError_ = std::strerror(EACCES);
    return std::nullopt;
  }
  if (insideFolderRead(splitPath(path).first)) {
    lastError_ = kInsideReadFolder;
    return std::nullopt;
  }
  // As on the host, a file open for reading is never replaced.
  for (const auto& [id, file] : open_) {
    if (file.name == path) {
      lastError_ = kReplacesSourceFile;
      return std::nullopt;
    }
  }
  const int id = nextId_++;
  pending_[id] = path;
  return id;
}

void MemoryFileSystem::commitCreate(int id, std::vector<uint8_t>&& bytes) {
  // The files read from other threads (readAt) change only under the lock.
  const std::lock_guard lock(readMutex_);
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  // Copied because the erase below invalidates found. The id is spent even if the capacity check
  // then fails.
  const std::string name = found->second;
  pending_.erase(found);
  // The old file stays until the new one is complete, so both must fit at once.
  if (capacity && bytesStored() + bytes.size() > *capacity) {
    // With a capacity of 100, 60 bytes stored and 50 new ones, 110 is refused, even if replacing
    // an old file of 30 would have left 80.
    outcomes_.push_back({name, false, std::strerror(ENOSPC)});
    return;
  }
  files[name] = std::move(bytes);
  outcomes_.push_back({name, true, {}});
}

// Leaves no outcome for takeStored; an unknown id does nothing.
void MemoryFileSystem::abortCreate(int id) { pending_.erase(id); }

bool MemoryFileSystem::makeFolder(const std::string& path) {
  lastError_.clear();
  // As on the host: a folder already there is refused its files instead.
  if (insideFolderRead(path) && !folders.contains(path)) {
    lastError_ = kInsideReadFolder;
    return false;
  }
  if (std::find(refusedNames.begin(), refusedNames.end(), path) != refusedNames.end()) {
    lastError_ = std::strerror(EACCES);
    return false;
  }
  if (files.contains(path)) {
    lastError_ = std::strerror(EEXIST);
    return false;
  }
  // Making a folder again succeeds and changes nothing. Its parents are neither checked nor added.
  folders.insert(path);
  return true;
}

namespace {

// A path as a folder listed is kept: lexically normal, no trailing slash.
std::string normalFolder(const std::string& path) {
  // Works on the text alone: "a/b/../c/" becomes "a/c/", and the loop below leaves "a/c". A lone
  // "/" keeps its slash.
  std::string normal = std::filesystem::path(path.empty() ? "." : path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace

void MemoryFileSystem::noteFolderRead(const std::string& path) { foldersRead_.push_back(normalFolder(path)); }

bool MemoryFileSystem::insideFolderRead(const std::string& path) {
  const std::string folder = normalFolder(path);
  return std::any_of(foldersRead_.begin(), foldersRead_.end(), [&](const std::string& root) {
    // Root "." holds relative paths that do not climb out: "sub/x" is inside, "../x" and "/x" are
    // not.
    if (root == ".") return !folder.starts_with("/") && folder != ".." && !folder.starts_with("../");
    // The added slash keeps "maps2" out of "maps".
    return folder == root || folder.starts_with(root + "/");
  });
}

std::vector<StoredFile> MemoryFileSystem::takeStored(bool /*waitForAll*/) {
  std::vector<StoredFile> told;
  // The swap empties outcomes_, so each outcome is told once. There is nothing to wait for, since
  // commitCreate records its outcome before it returns.
  told.swap(outcomes_);
  return told;
}

// Pending files do not count, as their bytes arrive only with commitCreate.
uint64_t MemoryFileSystem::bytesStored() const {
  uint64_t total = 0;
  for (const auto& [name, bytes] : files) total += bytes.size();
  return total;
}

}  // namespace ombrelle::platform
