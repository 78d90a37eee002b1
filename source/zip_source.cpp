// A zip archive read beside DOS: by the threads that judge its entries and
// the one that reads ahead of a batch as by the program's.
#include "source/zip_source.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <system_error>

#include "bytes/printable.h"
#include "source/judging.h"
#include "source/read_ahead.h"
#include "source/table.h"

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

std::unique_ptr<archive::Reader> hostReaderOf(platform::EmulatedPc& pc, uint16_t handle, uint32_t size) {
  return std::make_unique<HostReader>(pc, handle, size);
}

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

bool ZipSource::judgeEntries(const EntryJudging& judging,
                             const std::function<void(std::span<JudgedEntry* const>)>& take, std::string& fault) {
  std::vector<JudgedEntry> judged;
  std::vector<archive::DirectoryRecord> recordsRead;
  bool opened = true;
  // The directory as openSource read it without libzip, so that the heads
  // are read beside libzip, or without it; else libzip's, opened there.
  const bool directoryRead = directory.has_value();
  if (directoryRead) recordsRead = std::move(*directory);
  directory.reset();
  // libzip reads the directory with the table where the table needs it:
  // for a batch, whose every fault is told before a file is written, and
  // for recordsRead read otherwise; else at the first whole read.
  bool withLibzip = judging.strict || !directoryRead ||
                    !std::all_of(recordsRead.begin(), recordsRead.end(), [](const auto& record) { return record.plain; });
  // libzip's central directory; false when it cannot be read under --strict.
  const auto openArchive = [&] {
    if (archive) return true;
    std::string reason;
    archive = archive::ZipArchive::open(reader(), reason);
    if (archive) return true;
    const std::string told = "cannot read " + platform::escapeText(path()) + ": " + reason;
    if (judging.strict) {
      pc_.message(platform::MessageKind::error, told);
      return false;
    }
    pc_.message(told);
    fault = told;
    return true;
  };
  // Records whose bytes are one entry's are one lump.
  const std::vector<uint64_t> lumps = archive::sharedLumps(reader(), recordsRead);
  const auto laterOfLump = [&](uint64_t index) { return lumps[index] != 0 && lumps[index] != index + 1; };
  const auto takeHead = [&](JudgedEntry& entry, uint64_t index, archive::HeadReader* heads) {
    entry.unread = heads == nullptr || !heads->read(recordsRead[index], wad::kJudgedBytes, entry.head);
    if (!entry.unread) {
      entry.read.read = true;
      entry.read.size = static_cast<uint32_t>(recordsRead[index].size);
      judgeHead(entry, judging.anyTextLump);
    }
  };
  // An entry from its record when there is one (left to libzip otherwise);
  // a later record of a lump waits for the first's bytes (taken below).
  const auto judgeEntry = [&](JudgedEntry& entry, std::string path, uint64_t index, archive::HeadReader* heads) {
    if (!placeEntry(entry, std::move(path), index, true)) return;
    if (heads != nullptr && laterOfLump(index)) return;
    takeHead(entry, index, heads);
  };
  judged.resize(recordsRead.size());
  readHeads(
      judging.threads, judged.size(),
      [&](archive::HeadReader* heads, size_t i) { judgeEntry(judged[i], recordsRead[i].path, i, heads); },
      [&] {
        if (withLibzip) opened = openArchive();
        if (opened) judging.searching();
      });
  // Each lump is judged by its bytes once: its later recordsRead take the
  // first bytes read for the first of it in the table (read here for a
  // later one when every record before it is left out).
  std::vector<size_t> judgedOf(recordsRead.size() + 1, SIZE_MAX);  // by lump
  std::unique_ptr<archive::HeadReader> ownHeads;
  for (size_t i = 0; i < judged.size() && opened; ++i) {
    JudgedEntry& entry = judged[i];
    if (entry.skipped || lumps[i] == 0) continue;
    size_t& from = judgedOf[lumps[i]];
    if (from == SIZE_MAX) {
      from = i;
      if (!laterOfLump(i)) continue;
      if (!ownHeads) ownHeads = std::make_unique<archive::HeadReader>(reader());
      takeHead(entry, i, ownHeads.get());
      continue;
    }
    const JudgedEntry& first = judged[from];
    entry.unread = first.unread;
    if (entry.unread) continue;
    entry.head = first.head;
    entry.read.read = true;
    entry.read.size = static_cast<uint32_t>(recordsRead[i].size);
    judgeHead(entry, judging.anyTextLump);
  }
  // What the threads left (another method, encryption, data in doubt) is read by libzip, which tells why.
  if (!withLibzip && std::any_of(judged.begin(), judged.end(), [](const auto& e) { return !e.skipped && e.unread; })) {
    withLibzip = true;
    opened = openArchive();
  }
  if (!opened) return false;
  // An entry not read at all, judged from its directory entry; false for none.
  const auto refused = [](JudgedEntry& entry, std::string reason, bool damaged) {
    if (reason.empty()) return false;
    entry.read = EntryRead{};
    entry.read.reason = std::move(reason);
    // Too large for a picture is no damage: said only with --verbose.
    if (!damaged) entry.read.kind = platform::MessageKind::info;
    return true;
  };
  if (!withLibzip) {
    // Each entry as libzip will make it of its record, stored or deflated;
    // the recordsRead are kept to be checked against libzip's when it reads.
    for (size_t i = 0; i < judged.size(); ++i) {
      bool damaged = true;
      if (!judged[i].skipped) {
        std::string reason = archive::claimRefusal(archive::entryOf(recordsRead[i], i), kLargestEntry, damaged);
        refused(judged[i], std::move(reason), damaged);
      }
    }
    for (size_t i = 0; i < judged.size(); ++i) judged[i].source.lump = lumps[i];
    records = std::move(recordsRead);
    lateHeads = std::make_unique<archive::HeadReader>(reader());
  } else {
    const std::vector<archive::Entry> none;
    const std::vector<archive::Entry>& entries = archive ? archive->entries() : none;
    // The entries as libzip read them: where the recordsRead were read otherwise, judged again from libzip's.
    if (entries.size() != recordsRead.size()) judged.assign(entries.size(), JudgedEntry{});
    for (size_t i = 0; i < entries.size(); ++i) {
      JudgedEntry& entry = judged[i];
      if (pc_.stopRequested()) break;
      if (entries.size() != recordsRead.size() || entries[i].index != i || !archive::sameEntry(entries[i], recordsRead[i])) {
        entry = JudgedEntry{};
        judgeEntry(entry, entries[i].path, i, nullptr);
      }
      if (entry.skipped) continue;
      const archive::Entry& stored = entries[i];
      if (entries.size() == recordsRead.size() && archive::sameEntry(stored, recordsRead[i])) entry.source.lump = lumps[i];
      bool damaged = true;
      std::string reason = archive->refusal(stored, kLargestEntry, damaged);
      if (refused(entry, std::move(reason), damaged)) continue;
      // What the threads left, read by libzip here, which tells why it fails.
      if (entry.unread) {
        entry.read = readArchiveEntry(*archive, stored, wad::kJudgedBytes, entry.head);
        if (entry.read.read) judgeHead(entry, judging.anyTextLump);
      }
    }
  }
  takeInPathOrder(judged, take);
  freeBeside(std::move(judged));
  return true;
}

void ZipSource::readHeads(unsigned asked, size_t count,
                          const std::function<void(archive::HeadReader* heads, size_t index)>& read,
                          const std::function<void()>& beside) {
  const unsigned threads = judgeThreadsFor(count, asked);
  std::atomic<size_t> next = 0;
  onThreads(threads, beside, [&] {
    // Each thread reads an archive through a reader and a window of its own.
    const std::unique_ptr<archive::Reader> reader = newReader();
    const auto heads = std::make_unique<archive::HeadReader>(*reader);
    for (;;) {
      const size_t first = next.fetch_add(kSliceEntries);
      if (first >= count || pc_.stopRequested()) return;
      for (size_t i = first; i < std::min(count, first + kSliceEntries); ++i) read(heads.get(), i);
    }
  });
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
