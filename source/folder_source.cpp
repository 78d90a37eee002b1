// A folder's files: their heads as the listing read them, and a file read
// again, only the one the listing read under its name.
#include "source/folder_source.h"

#include <algorithm>

#include "source/judging.h"
#include "source/table.h"

namespace ombrelle {

namespace {

// A size as DOS gives it (its first 4 GiB), checked against a lump's most.
EntryRead checkedFileSize(uint64_t length) {
  EntryRead result;
  length = std::min<uint64_t>(length, 0xFFFFFFFF);
  if (length > kLargestEntry) {
    result.reason = "it is " + std::to_string(length) + " bytes long, more than a lump may hold";
    result.kind = platform::MessageKind::info;
    return result;
  }
  result.read = true;
  result.size = static_cast<uint32_t>(length);
  return result;
}

// A folder's file judged from the head its listing read.
std::unique_ptr<JudgedEntry> judgeListedFile(platform::ListedFile& file, bool anyTextLump) {
  auto entry = std::make_unique<JudgedEntry>();
  if (!placeEntry(*entry, file.path, 0, false)) return entry;
  entry->source.target = std::move(file.target);
  entry->source.identity = file.identity;
  entry->head = std::move(file.head);
  entry->read = folderHeadRead(file.headRead, file.size, file.unread, entry->head);
  if (entry->read.read) judgeHead(*entry, anyTextLump);
  return entry;
}


}  // namespace

platform::FolderReading folderReading(unsigned threads, bool anyTextLump) {
  platform::FolderReading reading;
  reading.headBytes = wad::kJudgedBytes;
  reading.threads = judgeThreadsFor(SIZE_MAX, threads);
  reading.threadedFiles = kThreadedEntries;
  reading.judge = [anyTextLump](platform::ListedFile& file) { file.made = judgeListedFile(file, anyTextLump); };
  return reading;
}

bool FolderSource::judgeEntries(const EntryJudging& judging,
                                const std::function<void(std::span<JudgedEntry* const>)>& take, std::string& fault) {
  static_cast<void>(fault);
  judging.searching();
  std::vector<JudgedEntry*> inOrder;
  inOrder.reserve(listing.size());
  for (const std::unique_ptr<platform::ListedFile>& listed : listing) {
    platform::ListedFile& file = *listed;
    if (!file.refused.empty()) {
      tellSkipped(pc_, *this, file.path, file.refused, platform::MessageKind::warning);
      continue;
    }
    // The listing (folderReading) judged every file it did not refuse.
    if (file.made == nullptr) continue;
    inOrder.push_back(static_cast<JudgedEntry*>(file.made.get()));
  }
  take(inOrder);
  freeBeside(std::move(listing));
  return true;
}

EntryRead folderHeadRead(bool read, uint64_t length, const std::string& reason, std::vector<uint8_t>& out) {
  if (!read) {
    EntryRead result;
    result.reason = "cannot open it: " + reason;
    return result;
  }
  EntryRead result = checkedFileSize(length);
  if (!result.read) out.clear();
  return result;
}

EntryRead FolderSource::read(const SourceEntry& entry, uint32_t count, std::vector<uint8_t>& out) {
  uint64_t length = 0;
  std::string reason;
  platform::FileIdentity identity = entry.identity;
  // One byte past a lump's most tells a file grown too large since.
  const size_t wanted = count == 0 ? kLargestEntry + 1 : count;
  const bool read = pc_.hostReadHead(path(), entry.target.empty() ? entry.path : entry.target, wanted, out, length,
                                     reason, identity);
  return folderHeadRead(read, length, reason, out);
}

}  // namespace ombrelle
