// 7z archives (pk7): their entries and their bytes through libarchive,
// loaded at run time the first time such an archive is opened. A 7z
// archive is read in its own order, entry after entry (a solid one
// decodes every entry of a block before the next), so this reader is a
// cursor: it goes forward, and goes back only by reading the archive again
// from its start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip.h"

namespace ombrelle::archive {

// Whether the first bytes of a file are a 7z archive's signature.
bool looksLike7z(ByteSpan firstBytes);

// One entry as the archive's headers give it, in the archive's order.
struct SevenZipEntry {
  std::string path;
  uint64_t size = 0;  // as claimed
  bool regular = false;    // a file (not a folder, a link)
  bool encrypted = false;
};

class SevenZipArchive {
 public:
  // The archive read through reader (which must outlive it): its entries'
  // headers, none of their bytes decoded. Nothing with the reason when
  // libarchive is missing or the headers cannot be read.
  static std::unique_ptr<SevenZipArchive> open(Reader& reader, std::string& reason);
  ~SevenZipArchive();
  SevenZipArchive(const SevenZipArchive&) = delete;
  SevenZipArchive& operator=(const SevenZipArchive&) = delete;

  const std::vector<SevenZipEntry>& entries() const { return entries_; }
  // How many times the archive was read from its start (1 once opened).
  unsigned passes() const { return passes_; }

  // The index of the entry the cursor stands at (whose bytes read reads);
  // entries().size() past the last.
  uint64_t position() const { return position_; }
  // Whether moveTo reaches the entry at index going forward, without
  // reading the archive again from its start.
  bool ahead(uint64_t index) const;
  // Moves the cursor to the entry at index: forward, passing over the
  // entries between (which a solid archive decodes), or from the archive's
  // start when index lies behind. False with the reason when it cannot.
  bool moveTo(uint64_t index, std::string& reason);
  // The current entry's first count bytes (fewer when it is shorter), or
  // with whole all of it, checked: at most one byte past its claim is
  // decoded, data past it or ending early is refused. False with the
  // reason; out then holds nothing to be used. The cursor stays at the
  // entry, whose bytes are read only once: read it again after moveTo.
  bool read(uint64_t count, bool whole, std::vector<uint8_t>& out, std::string& reason);

 private:
  struct State;
  explicit SevenZipArchive(std::unique_ptr<State> state);
  bool restart(std::string& reason);
  bool next(std::string& reason);

  std::unique_ptr<State> state_;
  std::vector<SevenZipEntry> entries_;
  uint64_t position_ = 0;
  bool consumed_ = false;  // the current entry's bytes were read
  unsigned passes_ = 0;
};

}  // namespace ombrelle::archive
