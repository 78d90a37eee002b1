// A zip archive read beside DOS: by the threads that judge its entries and
// the one that reads ahead of a batch as by the program's.
#include "source/zip_source.h"

#include <algorithm>
#include <deque>
#include <system_error>

#include "bytes/printable.h"
#include "source/read_ahead.h"

namespace ombrelle {

namespace {

// Positioned reads of the host's file under its DOS handle, safe from
// several threads at once whatever DOS does meanwhile.
class HostReader final : public archive::Reader {
 public:
  HostReader(platform::EmulatedPc& pc, uint16_t handle, uint32_t size)
      : pc_(pc), file_(pc.hostFileOf(handle).value_or(-1)), size_(size) {}
  int64_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
    if (offset >= size_) return 0;
    return pc_.hostReadAt(file_, offset, static_cast<size_t>(std::min<uint64_t>(count, size_ - offset)), buffer);
  }
  uint64_t size() override { return size_; }

 private:
  platform::EmulatedPc& pc_;
  int file_;
  uint32_t size_;
};

}  // namespace

ZipSource::ZipSource(platform::EmulatedPc& pc, std::string path, uint16_t handle, uint32_t size)
    : Source(std::move(path), handle),
      pc_(pc),
      size_(size),
      reader_(std::make_unique<HostReader>(pc, handle, size)) {}

std::unique_ptr<archive::Reader> ZipSource::newReader() const {
  return std::make_unique<HostReader>(pc_, handle(), size_);
}

ZipSource::~ZipSource() = default;

void ZipSource::startReadAhead(uint32_t count,
                               const std::function<std::optional<ReadAheadEntry>(uint32_t)>& planned) {
  readAhead_.reset();
  std::deque<EntryReadAhead::Item> items;
  size_t toRead = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const std::optional<ReadAheadEntry> picture = planned(i);
    if (!picture) continue;
    EntryReadAhead::Item item;
    item.position = i;
    std::string reason;
    const archive::Entry* stored = picture->entry != nullptr ? libzipEntryOf(*picture->entry, reason) : nullptr;
    if (stored != nullptr && picture->size <= EntryReadAhead::kMostBytes) {
      item.index = picture->entry->index;
      item.read = [this, stored](std::vector<uint8_t>& bytes) { return readWhole(*stored, bytes); };
      ++toRead;
    }
    items.push_back(std::move(item));
  }
  if (toRead < kThreadedEntries) return;  // too few to pay for a thread
  try {
    readAhead_ = std::make_unique<EntryReadAhead>(std::move(items));
  } catch (const std::system_error&) {
    // Read as they are drawn.
  }
}

void ZipSource::readAheadReached(uint32_t position) {
  if (readAhead_) readAhead_->reached(position);
}

void ZipSource::endReadAhead() { readAhead_.reset(); }

EntryRead ZipSource::read(const SourceEntry& entry, uint32_t count, std::vector<uint8_t>& out) {
  EntryRead result;
  // Read ahead of the batch.
  if (count == 0 && readAhead_ && readAhead_->take(entry.index, out, result)) return result;
  if (count > 0 && lateHeads && entry.index < records.size() && lateHeads->read(records[entry.index], count, out)) {
    result.read = true;
    result.size = static_cast<uint32_t>(records[entry.index].size);
  } else if (const archive::Entry* stored = libzipEntryOf(entry, result.reason)) {
    const std::lock_guard lock(archiveMutex_);
    result = readArchiveEntry(*archive, *stored, count, out);
  }
  return result;
}

EntryRead ZipSource::readWhole(const archive::Entry& stored, std::vector<uint8_t>& out) {
  const std::lock_guard lock(archiveMutex_);
  return readArchiveEntry(*archive, stored, 0, out);
}

const archive::Entry* ZipSource::libzipEntryOf(const SourceEntry& entry, std::string& reason) {
  // libzip made the table.
  if (records.empty()) return &archive->entries()[entry.index];
  if (!archive && archiveFault_.empty()) {
    archive = archive::ZipArchive::open(*reader_, archiveFault_);
    if (!archive) {
      pc_.message("cannot read " + platform::escapeText(path()) + ": " + archiveFault_);
      if (archiveFault_.empty()) archiveFault_ = "it cannot be read";
    }
  }
  if (!archive) {
    reason = "the archive cannot be read";
    return nullptr;
  }
  const std::vector<archive::Entry>& entries = archive->entries();
  if (entry.index < entries.size() && entries[entry.index].index == entry.index &&
      archive::sameEntry(entries[entry.index], records[entry.index])) {
    return &entries[entry.index];
  }
  reason = "libzip reads its record of the central directory otherwise";
  return nullptr;
}

EntryRead readArchiveEntry(archive::ZipArchive& zip, const archive::Entry& stored, uint32_t count,
                           std::vector<uint8_t>& out) {
  EntryRead result;
  out.clear();
  bool damaged = true;
  result.reason = zip.refusal(stored, kLargestEntry, damaged);
  if (!result.reason.empty()) {
    // Too large for a picture is no damage: said only with --verbose.
    if (!damaged) result.kind = platform::MessageKind::info;
    return result;
  }
  result.size = static_cast<uint32_t>(stored.size);
  result.read = count == 0 ? zip.readWhole(stored, out, result.reason) : zip.readHead(stored, count, out, result.reason);
  return result;
}

}  // namespace ombrelle
