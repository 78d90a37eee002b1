// What the export keeps count of: the files handed to DOS and what became
// of them, and during a batch the file name each picture writes, so that a
// name taken twice is told and an identical rewrite is left out.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "app/table.h"

namespace ombrelle {

// What an export did, for the batch's summary.
struct ExportCounts {
  uint32_t written = 0;   // files stored, each replacing of an earlier file of this batch included
  uint32_t replaced = 0;  // of these, the files that replaced one this batch wrote from another lump
  uint32_t failed = 0;
  uint32_t skipped = 0;
};

class Batch {
 public:
  static constexpr uint32_t kNoPicture = UINT32_MAX;

  // A batch over the pictures begins: the counts start again and the
  // pictures are grouped by the file name their lump names make.
  void start(std::span<const PictureEntry> pictures);
  // Every file handed over is settled: the batch ends.
  void finish() { active_ = false; }
  bool active() const { return active_; }

  // The picture of this batch whose file of picture's file name was handed
  // over last, or kNoPicture (always outside a batch).
  uint32_t lastWriterOf(uint32_t picture) const;
  // A file of picture is handed to DOS; it replaces previous's file (of
  // another lump when replaces).
  void handed(uint32_t picture, uint32_t previous, bool replaces);
  // The oldest file handed over and not yet settled was stored, or not:
  // counted, and a file that failed in a batch leaves its name to the one before.
  void settle(bool stored);

  // "3,016 files written (2 replaced an earlier one of this batch), 0
  // failed, 4 pictures skipped": the files written are those on disk.
  std::string summary() const;

  ExportCounts counts;
  bool stopped = false;       // a key or a signal ended the batch before its last picture
  bool namesMissing = false;  // a name asked for by --export matched no picture
  bool syncFailed = false;    // --sync could not flush a folder

 private:
  // The files handed to DOS whose outcome is not known yet, in order.
  struct HandedFile {
    uint32_t picture = kNoPicture;
    uint32_t previous = kNoPicture;
    bool replaces = false;
  };

  bool active_ = false;
  // The pictures of one file name make a group, numbered when the batch
  // starts; per group, the picture whose file of that name is the latest
  // handed over. Eight bytes a picture, whatever the names.
  std::vector<uint32_t> nameGroup_;
  std::vector<uint32_t> groupWriter_;
  std::deque<HandedFile> handedFiles_;
};

}  // namespace ombrelle
