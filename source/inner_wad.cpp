// The lumps of a WAD that is an entry of an archive or a folder: its
// directory read from the entry's bytes, each lump judged as a WAD's.
#include "source/inner_wad.h"

#include <algorithm>

#include "source/table.h"
#include "wad/wad.h"

namespace ombrelle {

namespace {

// A lump's name as the directory stores it, up to its first NUL.
std::string nameOf(const wad::LumpName& name) {
  const auto end = std::find(name.begin(), name.end(), uint8_t{0});
  return std::string(name.begin(), end);
}

// The lump of entry as its own entry of the table: its path below the
// container's, its files in the folder of its namespace there.
JudgedEntry lumpEntry(const std::shared_ptr<const SourceEntry>& container, const wad::DirectoryEntry& entry,
                      Namespace place) {
  JudgedEntry lump;
  lump.skipped = false;
  SourceEntry& source = lump.source;
  source.name = nameOf(entry.name);
  source.path = container->path + "/" + source.name;
  source.folder = container->path + "/" + std::string(namespaceWord(place));
  source.place = std::string(namespaceWord(place));
  source.index = container->index;
  source.container = container;
  source.offset = entry.filepos;
  source.size = entry.size;
  lump.place = place;
  lump.read.read = true;
  lump.read.size = entry.size;
  return lump;
}

}  // namespace

bool beginsAsWad(std::span<const uint8_t> head) {
  // The judged head holds the identification, if not the whole header.
  wad::Header header;
  if (head.size() < header.identification.size()) return false;
  std::copy_n(head.begin(), header.identification.size(), header.identification.begin());
  return header.isWad();
}

void judgeInnerWad(platform::EmulatedPc& pc, Source& source, const JudgedEntry& container, bool anyTextLump,
                   const std::function<void(JudgedEntry&)>& take) {
  std::vector<uint8_t> bytes;
  if (!readSourceEntry(pc, source, container.source, 0, bytes)) return;
  const wad::Header header = wad::readHeader(bytes);
  const uint64_t directoryEnd = uint64_t{header.infotableofs} + uint64_t{header.numlumps} * wad::kDirectoryEntryBytes;
  if (directoryEnd > bytes.size()) {
    tellSkipped(pc, source, container.source.path,
                "a WAD whose directory runs past its end (" + std::to_string(header.numlumps) + " entries at " +
                    std::to_string(header.infotableofs) + " in " + std::to_string(bytes.size()) + " bytes)",
                platform::MessageKind::warning);
    return;
  }
  auto held = std::make_shared<const SourceEntry>(container.source);
  NamespaceTracker namespaces;
  for (uint32_t i = 0; i < header.numlumps; ++i) {
    if (pc.stopRequested()) throw platform::ProgramEnd{0};
    const wad::DirectoryEntry entry =
        wad::readDirectoryEntry(std::span(bytes).subspan(header.infotableofs + size_t{i} * wad::kDirectoryEntryBytes));
    JudgedEntry lump = lumpEntry(held, entry, namespaces.look(entry.name));
    if (wad::mayHoldPicture(entry, bytes.size())) {
      lump.head.assign(wad::kJudgedBytes, 0);
      const size_t available = std::min<uint64_t>(entry.size, bytes.size() - entry.filepos);
      std::copy_n(bytes.begin() + entry.filepos, std::min<size_t>(available, wad::kJudgedBytes), lump.head.begin());
      if (beginsAsWad(std::span(lump.head).first(std::min<size_t>(available, lump.head.size())))) {
        tellSkipped(pc, source, lump.source.path,
                    "a WAD inside a WAD: only a WAD that is an entry of the " + std::string(source.word()) + " is read",
                    platform::MessageKind::warning);
        continue;
      }
      lump.kind = wad::judgeByName(wad::judgeLumpOfAll(lump.head, entry.size), entry, anyTextLump);
    }
    take(lump);
  }
  // Kept for the lumps drawn or exported next.
  source.innerWad.of = std::move(held);
  source.innerWad.bytes = std::move(bytes);
}

EntryRead readInnerLump(Source& source, const SourceEntry& lump, uint32_t count, std::vector<uint8_t>& out) {
  EntryRead result;
  out.clear();
  InnerWadBytes& held = source.innerWad;
  if (held.of != lump.container) {
    held.of.reset();
    const EntryRead whole = source.read(*lump.container, 0, held.bytes);
    if (!whole.read) {
      held.bytes.clear();
      result.reason = "the WAD that holds it cannot be read: " + whole.reason;
      result.kind = whole.kind;
      return result;
    }
    held.of = lump.container;
  }
  result.read = true;
  result.size = lump.size;
  if (lump.offset >= held.bytes.size()) return result;
  uint64_t wanted = std::min<uint64_t>(lump.size, held.bytes.size() - lump.offset);
  if (count != 0) wanted = std::min<uint64_t>(wanted, count);
  out.assign(held.bytes.begin() + lump.offset, held.bytes.begin() + lump.offset + static_cast<ptrdiff_t>(wanted));
  return result;
}

}  // namespace ombrelle
