// A folder source: its listing, made as it was opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source/source.h"

namespace ombrelle {

// A folder tree, listed (each file's head read and judged) as it was opened.
class FolderSource final : public Source {
 public:
  FolderSource(platform::EmulatedPc& pc, std::string path, platform::FolderListing listed)
      : Source(std::move(path), 0), listing(std::move(listed)), pc_(pc) {}
  std::string_view word() const override { return "folder"; }
  // The folder read, or any folder or file inside it.
  bool holds(const std::string& path) const override { return pc_.hostInsideFolderRead(path); }
  // From the file its listing read and no other.
  EntryRead read(const SourceEntry& entry, uint32_t count, std::vector<uint8_t>& out) override;
  // Its files as the listing judged them (folderReading), in the listing's order.
  bool judgeEntries(const EntryJudging& judging, const std::function<void(std::span<JudgedEntry* const>)>& take,
                    std::string& fault) override;
  platform::FolderListing listing;

 private:
  platform::EmulatedPc& pc_;
};

// How a folder source is listed: with each file's head, judged on the
// threads asked for (0: as the machine gives).
platform::FolderReading folderReading(unsigned threads, bool anyTextLump);

// A folder file's head as read: its size checked, or why it was not read.
EntryRead folderHeadRead(bool read, uint64_t length, const std::string& reason, std::vector<uint8_t>& out);

}  // namespace ombrelle
