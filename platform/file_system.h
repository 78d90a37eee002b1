// The host side of the emulated PC's DOS file handles.
//
// A FileSystem opens files for reading and creates files whole. Creation
// is atomic: the bytes go to a temporary file in the same folder, which is
// renamed over the final name only once every byte has been stored, so a
// failed create or a full disk never leaves a truncated file and never
// destroys an existing file of that name.
//
// Names match as on DOS, whatever their case: when the exact name is
// missing, a case-insensitive match in the same folder is opened.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace ombrelle::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading; an id, or nothing when it cannot be opened.
  virtual std::optional<int> openRead(const std::string& path) = 0;
  // Bytes delivered from the file position (0 at the end), or -1 on an error.
  virtual int64_t read(int id, uint8_t* buffer, size_t count) = 0;
  virtual bool seek(int id, uint64_t offset) = 0;
  virtual int64_t size(int id) = 0;
  virtual void close(int id) = 0;

  // Reserves a file to be written whole later: nothing when the folder
  // does not take new files, or when the name is that of a file open for
  // reading (the WAD itself), which a create must never replace. The id is
  // given to commitCreate or abortCreate.
  virtual std::optional<int> beginCreate(const std::string& path) = 0;
  // Stores the bytes under the reserved name; false, and nothing left
  // behind, when not every byte could be stored.
  virtual bool commitCreate(int id, std::span<const uint8_t> bytes) = 0;
  virtual void abortCreate(int id) = 0;
};

// Files of the host, through POSIX calls.
class HostFileSystem final : public FileSystem {
 public:
  HostFileSystem() = default;
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;
  ~HostFileSystem() override;

  std::optional<int> openRead(const std::string& path) override;
  int64_t read(int id, uint8_t* buffer, size_t count) override;
  bool seek(int id, uint64_t offset) override;
  int64_t size(int id) override;
  void close(int id) override;
  std::optional<int> beginCreate(const std::string& path) override;
  bool commitCreate(int id, std::span<const uint8_t> bytes) override;
  void abortCreate(int id) override;

 private:
  struct Pending {
    int fd = -1;
    std::string temporaryPath;
    std::string finalPath;
  };
  std::map<int, Pending> pending_;
  uint64_t temporaryCount_ = 0;
  std::set<int> reading_;  // the descriptors openRead gave out
};

// Files held in memory, for tests and fuzzing. A capacity in bytes, when
// set, makes creates fail as a full disk would once the files together
// would pass it.
class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::vector<uint8_t>> files;
  std::optional<uint64_t> capacity;
  // Names that refuse to be created, as a read-only file or a full directory would.
  std::vector<std::string> refusedNames;

  std::optional<int> openRead(const std::string& path) override;
  int64_t read(int id, uint8_t* buffer, size_t count) override;
  bool seek(int id, uint64_t offset) override;
  int64_t size(int id) override;
  void close(int id) override;
  std::optional<int> beginCreate(const std::string& path) override;
  bool commitCreate(int id, std::span<const uint8_t> bytes) override;
  void abortCreate(int id) override;

  uint64_t bytesStored() const;

 private:
  struct Open {
    std::string name;
    uint64_t position = 0;
  };
  std::map<int, Open> open_;
  std::map<int, std::string> pending_;
  int nextId_ = 1;
};

// The last part of a path (after the last slash) and the folder before it ("." when none).
std::pair<std::string, std::string> splitPath(const std::string& path);
// ASCII case-insensitive comparison, as DOS compares names.
bool sameNameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace ombrelle::platform
