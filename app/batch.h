// What the export keeps count of: the files handed to DOS and what became
// of them, and during a batch the file name each picture writes, so that a
// name taken twice is told and an identical rewrite is left out.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "app/names.h"
#include "app/options.h"
#include "source/table.h"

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
  // pictures are grouped by the file name their lump names make (brackets
  // as the files take them), within each folder when folders (entry for
  // entry, a number a folder) says where each file goes.
  void start(std::span<const PictureEntry> pictures, NameBrackets brackets = NameBrackets::digits,
             std::span<const uint8_t> folders = {});
  // The same, grouped by the whole path of the file each picture writes
  // (an archive's or a folder's pictures, whose names may be long).
  void start(std::span<const std::string> files);
  // Every file handed over is settled: the batch ends.
  void finish() {
    active_ = false;
    failures_.clear();
  }
  bool active() const { return active_; }

  // The picture of this batch whose file of picture's file name was handed
  // over last, or kNoPicture (always outside a batch).
  uint32_t lastWriterOf(uint32_t picture) const;
  // A file of picture is handed to DOS; it replaces previous's file (of
  // another lump when replaces). kNoPicture: a file no picture names (a sheet).
  void handed(uint32_t picture, uint32_t previous, bool replaces);
  // The oldest file handed over and not yet settled was stored, or not:
  // counted, and a file that failed in a batch leaves its name to the one before.
  void settle(bool stored);

  // "3,016 files written (2 replaced an earlier one of this batch), 0
  // failed, 4 pictures skipped": the files written are those on disk.
  std::string summary() const;

  // A file failed (verb: "cannot create") in folder for reason: whether
  // to tell it. Of one verb, folder and reason, only the first few files of
  // a batch are told; outside a batch every one is.
  bool tellFailure(const std::string& verb, const std::string& folder, const std::string& reason);
  // "... and 3,013 more files failed the same way (cannot create in imm:
  // Operation not permitted)", for each kind of failure told only in part.
  std::vector<std::string> untoldFailures() const;
  static constexpr uint32_t kToldFailures = 3;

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

  // Numbers the groups of equal keys of count pictures.
  template <typename Key>
  void group(uint32_t count, const Key& key);

  bool active_ = false;
  // The pictures of one file name make a group, numbered when the batch
  // starts; per group, the picture whose file of that name is the latest
  // handed over. Eight bytes a picture, whatever the names.
  std::vector<uint32_t> nameGroup_;
  std::vector<uint32_t> groupWriter_;
  std::deque<HandedFile> handedFiles_;
  // Per verb, folder and reason, the files of this batch that failed so.
  std::map<std::array<std::string, 3>, uint32_t> failures_;
};

}  // namespace ombrelle
