// Text and PNG snapshots of the emulated screen.
#include "pc/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include "bytes/cp437.h"
#include "bytes/printable.h"
#include "export/export.h"
#include "host/temporary_files.h"
#include "host/write_all.h"

namespace ombrelle::platform {

// Turns the emulated screen into text or an RGB picture and stores it as files. The recorder picks
// PNG in mode 13h and text otherwise, builds all the bytes in memory, and only then hands them to
// the file writer that writePng also uses. Pixels go from the frame through the DAC to RGB and
// then to the PNG encoder. The screen is only read; between calls the recorder keeps the folder's
// descriptor and a running count.
std::string textSnapshot(const EmulatedPc& pc) {
  std::string out;
  // Room for three bytes a cell, the longest UTF-8 form of a code page 437 character; attribute
  // lines may make the string grow.
  out.reserve(kTextRows * (kTextColumns + 1) * 3 + 32);
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) out += cp437ToUtf8(pc.cellChar(row, column));
    out += '\n';
  }
  out += "cursor " + std::to_string(pc.cursorRow()) + " " + std::to_string(pc.cursorColumn()) + "\n";
  bool coloured = false;
  for (int row = 0; row < kTextRows; ++row)
    for (int column = 0; column < kTextColumns; ++column) coloured = coloured || pc.cellAttribute(row, column) != kTextAttribute;
  if (!coloured) return out;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += pc.blinking() ? "attributes blinking\n" : "attributes bright\n";
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const uint8_t attribute = pc.cellAttribute(row, column);
      out += kDigits[attribute >> 4];
      out += kDigits[attribute & 15];
    }
    out += '\n';
  }
  return out;
}

std::string visibleText(const EmulatedPc& pc) {
  std::string out;
  for (int row = 0; row < kTextRows; ++row) {
    std::string line;
    for (int column = 0; column < kTextColumns; ++column) line += cp437ToUtf8(pc.cellChar(row, column));
    // For a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased and then skipped.
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) out += line + "\n";
  }
  return out;
}

std::vector<uint8_t> frameRgb(const EmulatedPc& pc) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
  const auto& dac = pc.dac();
  const auto& frame = pc.frame();
  for (size_t i = 0; i < static_cast<size_t>(kScreenWidth) * kScreenHeight; ++i) {
    // A pixel's byte picks three consecutive DAC bytes: 255 starts at 765 and ends at 767, the
    // last of the 768, so no pixel value runs past the table.
    const size_t colour = frame[i] * 3u;
    for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<uint8_t>(dac[colour + c] * 4);
  }
  return rgb;
}

namespace {

// Writes bytes as the file at path (relative to folder): created afresh,
// never through a symbolic link and never waiting on a FIFO. A name taken
// by a regular file of this user is replaced whole, through a temporary
// renamed over it, locked as the exports' are so that only a sweep of a
// killed run's removes it; anything else of that name is left as it is,
// and so is a file the run reads (isRead).
bool writeNewFile(int folder, const std::string& path, std::string_view bytes, std::string& reason,
                  const std::function<bool(FileIdentity)>& isRead = {}) {
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  static std::atomic<uint64_t> temporaries = 0;
  int fd = ::openat(folder, path.c_str(), kCreate, 0666);
  std::string hidden;
  if (fd < 0 && errno == EEXIST) {
    struct stat info {};
    if (::fstatat(folder, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (const char* taken = takenByNonFile(info.st_mode)) {
      reason = taken;
      return false;
    }
    if (info.st_uid != ::geteuid()) {
      reason = "another user's file has that name";
      return false;
    }
    if (isRead && isRead({info.st_dev, info.st_ino})) {
      reason = kReplacesSourceFile;
      return false;
    }
    const size_t slash = path.rfind('/') + 1;  // 0 without a slash
    for (int attempt = 0; attempt < 100 && fd < 0 && (attempt == 0 || errno == EEXIST); ++attempt) {
      hidden = path.substr(0, slash) + temporaryName(std::string_view(path).substr(slash), ::getpid(), ++temporaries);
      fd = ::openat(folder, hidden.c_str(), kCreate, 0666);
      if (fd >= 0 && !claimTemporary(fd)) {
        ::close(fd);
        fd = -1;
        errno = EEXIST;
      }
    }
  }
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  const int writeError = writeAll(fd, bytes);
  if (writeError != 0) reason = std::strerror(writeError);
  bool written = writeError == 0;
  // A copy keeps the lock until the rename.
  const int lockHolder = hidden.empty() ? -1 : ::dup(fd);
  if (::close(fd) != 0 && written) {
    reason = std::strerror(errno);
    written = false;
  }
  // What was created here and is not whole goes.
  const std::string& created = hidden.empty() ? path : hidden;
  if (written && !hidden.empty() && ::renameat(folder, hidden.c_str(), folder, path.c_str()) != 0) {
    reason = std::strerror(errno);
    written = false;
  }
  if (!written) ::unlinkat(folder, created.c_str(), 0);
  if (lockHolder >= 0) ::close(lockHolder);
  return written;
}

// A snapshot is one small RGB image: zlib alone writes it, and no start
// loads libpng for it.
std::vector<uint8_t> encodePng(const uint8_t* rgb, int width, int height) {
  VectorSink png;
  if (!exporting::writeRgbPng(rgb, static_cast<uint32_t>(width), static_cast<uint32_t>(height), png)) return {};
  return std::move(png.bytes);
}

std::string_view asText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool writePng(const std::string& path, const uint8_t* rgb, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const std::vector<uint8_t> png = encodePng(rgb, width, height);
  std::string reason;
  return !png.empty() && writeNewFile(AT_FDCWD, path, asText(png), reason);
}

SnapshotRecorder::SnapshotRecorder(std::string folder) : folder_(std::move(folder)) {
  folderFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) folderError_ = std::strerror(errno);
  // The temporaries a killed run left here go, as those of an export's folder do.
  else sweepTemporaries(folderFd_, {});
}

SnapshotRecorder::~SnapshotRecorder() {
  if (folderFd_ >= 0) ::close(folderFd_);
}

void SnapshotRecorder::operator()(EmulatedPc& pc) {
  char number[16];
  std::snprintf(number, sizeof number, "%04u", ++count_);
  std::string name = number;
  std::string bytes;
  if (pc.videoMode() == kGraphicsMode) {
    const auto rgb = frameRgb(pc);
    const std::vector<uint8_t> png = encodePng(rgb.data(), kScreenWidth, kScreenHeight);
    bytes.assign(asText(png));
    name += ".png";
  } else {
    bytes = textSnapshot(pc);
    name += ".txt";
  }
  std::string reason = folderError_;
  const auto isRead = [&pc](FileIdentity file) { return pc.hostIsFileRead(file); };
  if (folderFd_ < 0 || bytes.empty() || !writeNewFile(folderFd_, name, bytes, reason, isRead)) {
    if (reason.empty()) reason = "cannot encode it";
    pc.message(MessageKind::error, "cannot write the snapshot " + escapeText(folder_) + "/" + name + ": " + reason);
  }
}

}  // namespace ombrelle::platform
