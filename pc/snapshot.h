// Pictures of what the emulated screen shows: text pages as UTF-8 text,
// the mode 13h screen as PNG.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace ombrelle::platform {

// 25 lines of exactly 80 characters (code page 437 in UTF-8, NUL as a
// blank), then "cursor ROW COLUMN", each line ending in a newline. A page
// with any attribute other than 07h goes on with "attributes blinking" (or
// "attributes bright", bit 7's meaning) and 25 lines of 80 attributes, two
// hex digits each.
std::string textSnapshot(const EmulatedPc& pc);
// The screen's non-blank rows, trailing blanks cut, each ending in a newline.
std::string visibleText(const EmulatedPc& pc);
// The visible 320 x 200 frame as 8-bit RGB, each 6-bit DAC value times 4.
std::vector<uint8_t> frameRgb(const EmulatedPc& pc);
// Writes an RGB image (3 bytes a pixel, rows top down) as a PNG file, as
// snapshots are written (never through a symbolic link, a name taken by
// anything but a regular file of this user left as it is); false on failure.
bool writePng(const std::string& path, const uint8_t* rgb, int width, int height);

// Writes DIR/NNNN.txt or DIR/NNNN.png at every key wait, counting from
// 0001; one that cannot be written is told as a message, and the count goes on.
class SnapshotRecorder {
 public:
  explicit SnapshotRecorder(std::string folder);
  ~SnapshotRecorder();
  SnapshotRecorder(const SnapshotRecorder&) = delete;
  SnapshotRecorder& operator=(const SnapshotRecorder&) = delete;
  void operator()(EmulatedPc& pc);
  unsigned written() const { return count_; }

 private:
  std::string folder_;
  int folderFd_ = -1;
  std::string folderError_;  // why the folder could not be opened
  unsigned count_ = 0;
};

}  // namespace ombrelle::platform
