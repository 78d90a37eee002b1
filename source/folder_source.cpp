// A folder's files: their heads as the listing read them, and a file read
// again, only the one the listing read under its name.
#include "source/folder_source.h"

#include <algorithm>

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

}  // namespace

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
