// A 7z archive read beside DOS, on the program's thread alone: judged in
// one pass, read whole through one cursor.
#include "source/seven_zip_source.h"

#include <algorithm>

#include "kinds/kinds.h"
#include "source/judging.h"
#include "source/table.h"

namespace ombrelle {

SevenZipSource::SevenZipSource(platform::EmulatedPc& pc, std::string path, uint16_t handle, uint64_t size,
                               std::unique_ptr<archive::Reader> reader,
                               std::unique_ptr<archive::SevenZipArchive> archive)
    : Source(std::move(path), handle),
      pc_(pc),
      size_(size),
      reader_(std::move(reader)),
      archive_(std::move(archive)) {
  // A bomb: entries whose claims, with those before them in the archive,
  // are more than its bytes can decode to at deflate's most. Refused from
  // the first that passes the bound, so the decoding of the whole archive
  // is bounded by its size.
  const std::vector<archive::SevenZipEntry>& entries = archive_->entries();
  bombs_.resize(entries.size());
  const uint64_t most = std::max<uint64_t>(size_, 1) * archive::kLargestRatio;
  uint64_t claimed = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].regular || entries[i].size > kLargestEntry) continue;
    if (claimed + entries[i].size > most) {
      bombs_[i] = "it claims " + std::to_string(entries[i].size) + " bytes, which with the " +
                  std::to_string(claimed) + " before it is more than the archive's " + std::to_string(size_) +
                  " bytes can hold (a bomb?)";
      continue;
    }
    claimed += entries[i].size;
  }
}

SevenZipSource::~SevenZipSource() = default;

EntryRead SevenZipSource::refusal(uint64_t index) const {
  const archive::SevenZipEntry& stored = archive_->entries()[index];
  EntryRead result;
  if (stored.encrypted) {
    result.reason = "it is encrypted";
  } else if (stored.size > kLargestEntry) {
    // Too large for a picture is no damage: said only with --verbose.
    result.reason = "it claims " + std::to_string(stored.size) + " bytes, more than a lump may hold (" +
                    std::to_string(kLargestEntry) + ")";
    result.kind = platform::MessageKind::info;
  } else if (!bombs_[index].empty()) {
    result.reason = bombs_[index];
  } else {
    result.read = true;
    result.size = static_cast<uint32_t>(stored.size);
  }
  return result;
}

bool SevenZipSource::judgeEntries(const EntryJudging& judging,
                                  const std::function<void(std::span<JudgedEntry* const>)>& take, std::string& fault) {
  static_cast<void>(fault);
  judging.searching();
  const std::vector<archive::SevenZipEntry>& entries = archive_->entries();
  std::vector<JudgedEntry> judged(entries.size());
  std::vector<uint8_t> bytes;
  // In the archive's order, each entry decoded once: read whole while the
  // bound allows (a solid block decodes it all the same), else its first bytes.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (pc_.stopRequested()) throw platform::ProgramEnd{0};
    JudgedEntry& entry = judged[i];
    if (!entries[i].regular || !placeEntry(entry, entries[i].path, i, true)) continue;
    entry.read = refusal(i);
    if (!entry.read.read) continue;
    std::string reason;
    const bool whole = heldBytes_ + entries[i].size <= mostHeld_;
    if (!archive_->moveTo(i, reason) || !archive_->read(whole ? entries[i].size : kPngHeadBytes, whole, bytes, reason)) {
      entry.read = EntryRead{};
      entry.read.reason = std::move(reason);
      continue;
    }
    entry.head.assign(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), kPngHeadBytes));
    judgeHead(entry, judging.anyTextLump);
    // The pictures, and the lumps of definitions and colours beside them, are held.
    if (whole && (kinds::of(entry.kind).isPicture() || bytes.size() <= kSmallEntryBytes)) {
      heldBytes_ += bytes.size();
      held_[i] = std::move(bytes);
      continue;
    }
    if (entry.kind != wad::PictureKind::png) entry.head.resize(std::min<size_t>(entry.head.size(), kHeadBytes));
    heads_[i] = entry.head;
  }
  takeInPathOrder(judged, take);
  freeBeside(std::move(judged));
  return true;
}

void SevenZipSource::startReadAhead(uint32_t count,
                                    const std::function<std::optional<ReadAheadEntry>(uint32_t)>& planned) {
  endReadAhead();
  for (uint32_t i = 0; i < count; ++i) {
    const std::optional<ReadAheadEntry> picture = planned(i);
    if (picture && picture->entry != nullptr) wanted_.insert(picture->entry->index);
  }
}

void SevenZipSource::endReadAhead() { wanted_.clear(); }

EntryRead SevenZipSource::read(const SourceEntry& entry, uint32_t count, std::vector<uint8_t>& out) {
  const uint64_t index = entry.index;
  EntryRead result = index < archive_->entries().size() ? refusal(index) : EntryRead{};
  if (!result.read) {
    if (result.reason.empty()) result.reason = "it is not in the archive";
    return result;
  }
  // Held whole, a head judged, or one of the viewer's last.
  const auto from = [&](const std::vector<uint8_t>& bytes) {
    if ((count == 0 || count > bytes.size()) && bytes.size() != result.size) return false;
    out.assign(bytes.begin(), bytes.begin() + std::min<size_t>(count == 0 ? SIZE_MAX : count, bytes.size()));
    return true;
  };
  if (const auto held = held_.find(index); held != held_.end() && from(held->second)) return result;
  if (const auto head = heads_.find(index); head != heads_.end() && from(head->second)) return result;
  for (const auto& [keptIndex, bytes] : kept_) {
    if (keptIndex == index && from(bytes)) return result;
  }
  return readThrough(index, count, out);
}

EntryRead SevenZipSource::readThrough(uint64_t index, uint32_t count, std::vector<uint8_t>& out) {
  EntryRead result = refusal(index);
  const archive::SevenZipEntry& stored = archive_->entries()[index];
  std::string reason;
  // The batch's pictures the cursor passes over are kept for it, within a bound.
  if (!wanted_.empty()) {
    const uint64_t from = archive_->ahead(index) ? archive_->position() : 0;
    for (uint64_t passed = from; passed < index && heldBytes_ < mostHeld_; ++passed) {
      const uint64_t claim = archive_->entries()[passed].size;
      if (!wanted_.contains(passed) || held_.contains(passed) || !refusal(passed).read ||
          heldBytes_ + claim > mostHeld_) {
        continue;
      }
      std::vector<uint8_t> bytes;
      if (!archive_->moveTo(passed, reason) || !archive_->read(claim, true, bytes, reason)) break;
      heldBytes_ += bytes.size();
      held_[passed] = std::move(bytes);
    }
  }
  const bool whole = count == 0;
  if (!archive_->moveTo(index, reason) || !archive_->read(whole ? stored.size : count, whole, out, reason)) {
    result = EntryRead{};
    result.reason = std::move(reason);
    return result;
  }
  // The viewer's last pictures, kept for its next look at them.
  if (whole && wanted_.empty() && out.size() <= kMostKeptBytes) {
    kept_.emplace_back(index, out);
    keptBytes_ += out.size();
    while (keptBytes_ > kMostKeptBytes) {
      keptBytes_ -= kept_.front().second.size();
      kept_.pop_front();
    }
  }
  return result;
}

}  // namespace ombrelle
