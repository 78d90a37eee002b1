// A 7z archive source (pk7): the file read beside DOS through libarchive,
// in the archive's own order.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/seven_zip.h"
#include "source/source.h"

namespace ombrelle {

// A 7z archive: its entries judged in one pass in the archive's order,
// its pictures (and its small entries: palettes, colour maps, definitions)
// held whole from that pass within a bound, the first bytes of the others
// kept for the reads of heads that follow (the sizes --list prints). Any
// other read goes through one cursor: a batch's pictures decoded as the
// cursor passes over them (within the same bound), a few of the viewer's
// last kept, any other read by reading the archive again from its start.
class SevenZipSource final : public Source {
 public:
  SevenZipSource(platform::EmulatedPc& pc, std::string path, uint16_t handle, uint64_t size,
                 std::unique_ptr<archive::Reader> reader, std::unique_ptr<archive::SevenZipArchive> archive);
  std::string_view word() const override { return "archive"; }
  EntryRead read(const SourceEntry& entry, uint32_t count, std::vector<uint8_t>& out) override;
  bool judgeEntries(const EntryJudging& judging, const std::function<void(std::span<JudgedEntry* const>)>& take,
                    std::string& fault) override;
  bool entriesOpened() const override { return true; }
  // The batch's pictures not held are decoded as the cursor passes over them, and held.
  void startReadAhead(uint32_t count, const std::function<std::optional<ReadAheadEntry>(uint32_t)>& planned) override;
  void endReadAhead() override;
  ~SevenZipSource() override;

  // The most the entries held whole hold, and the viewer's last ones; an
  // entry no larger than kSmallEntryBytes is held whatever it is.
  static constexpr uint64_t kMostHeldBytes = 64 * 1024 * 1024;
  static constexpr uint64_t kSmallEntryBytes = 64 * 1024;
  static constexpr uint64_t kMostKeptBytes = 8 * 1024 * 1024;
  // The first bytes kept of each entry: a PNG's facts, or fewer for any other.
  static constexpr uint32_t kPngHeadBytes = 4096;
  static constexpr uint32_t kHeadBytes = 64;

  const archive::SevenZipArchive& archive() const { return *archive_; }
  // Another bound for what is held (a test's, smaller), set before the table is made.
  void holdAtMost(uint64_t bytes) { mostHeld_ = bytes; }

 private:
  // Why the entry at index is not read at all, from its headers alone: encrypted, too large, a bomb.
  EntryRead refusal(uint64_t index) const;
  // The entry at index read through the cursor, the batch's pictures passed over kept.
  EntryRead readThrough(uint64_t index, uint32_t count, std::vector<uint8_t>& out);

  platform::EmulatedPc& pc_;
  uint64_t size_;
  std::unique_ptr<archive::Reader> reader_;
  std::unique_ptr<archive::SevenZipArchive> archive_;
  std::vector<std::string> bombs_;  // by index: why it is refused as a bomb, else empty
  std::unordered_map<uint64_t, std::vector<uint8_t>> heads_;
  std::unordered_set<uint64_t> wanted_;  // the batch's pictures
  std::unordered_map<uint64_t, std::vector<uint8_t>> held_;
  uint64_t heldBytes_ = 0;
  uint64_t mostHeld_ = kMostHeldBytes;
  std::deque<std::pair<uint64_t, std::vector<uint8_t>>> kept_;
  uint64_t keptBytes_ = 0;
};

}  // namespace ombrelle
