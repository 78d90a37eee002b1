// A WAD's table: its directory scanned once, each lump judged by its
// directory entry and the first 256 bytes of its data alone. Lump names and
// marker ranges are not looked at, so a picture is found wherever it lies.
#include <algorithm>
#include <memory>
#include <span>

#include "bytes/ascii.h"
#include "bytes/printable.h"
#include "source/judging.h"
#include "source/table_builder.h"
#include "source/wad_source.h"

namespace ombrelle {

namespace {

// Of the 256 bytes probed at a lump, the ones the judging reads: the scan
// copies no more, so a probe that ran on past them would judge alike.
using Probe = std::array<uint8_t, wad::kJudgedBytes>;

// Judges the lumps a piece of the directory names by their first bytes.
// The lumps are read in the file's order, those lying close together in one
// read of at most 64 KiB, so a scan costs far fewer reads than one per
// lump. A lump whose first bytes were read lately is
// not read again, so a million names over a few lumps cost no reads at all.
class LumpJudge {
 public:
  LumpJudge(platform::EmulatedPc& pc, uint16_t handle, uint32_t fileSize, bool all)
      : pc_(pc),
        handle_(handle),
        fileSize_(fileSize),
        // Filled by the reads alone: a read cut short by the end of the file is
        // never looked at past what it delivered.
        window_(std::make_unique_for_overwrite<uint8_t[]>(std::min<uint64_t>(kWindowBytes, fileSize))),
        recent_(kRecentSlots),
        judgeLump_(all ? wad::judgeLumpOfAll : wad::judgeLump) {}

  // kinds[i] becomes the kind of chunk[i]'s lump.
  void judge(std::span<const wad::DirectoryEntry> chunk, std::vector<PictureKind>& kinds) {
    kinds.assign(chunk.size(), PictureKind::none);
    order_.clear();
    for (uint32_t i = 0; i < chunk.size(); ++i) {
      if (!wad::mayHoldPicture(chunk[i], fileSize_)) continue;
      const Recent& recent = recentOf(chunk[i].filepos);
      if (recent.position == chunk[i].filepos) kinds[i] = judgeLump_(recent.probe, chunk[i].size);
      else order_.emplace_back(chunk[i].filepos, i);
    }
    // The others are read in the file's order.
    std::sort(order_.begin(), order_.end());
    for (size_t k = 0; k < order_.size();) {
      const uint32_t position = order_[k].first;
      const Probe& probe = probeAt(k);
      for (; k < order_.size() && order_[k].first == position; ++k) {
        kinds[order_[k].second] = judgeLump_(probe, chunk[order_[k].second].size);
      }
    }
  }

 private:
  static constexpr uint64_t kWindowBytes = 64 * 1024;
  // Reading the bytes between two lumps costs less than a second read
  // while they are fewer than this.
  static constexpr uint64_t kGapBytes = 16 * 1024;
  static constexpr size_t kRecentSlots = 256;
  // A slot of position 0 is empty: no lump is probed there (it is the header).
  struct Recent {
    uint32_t position = 0;
    Probe probe{};
  };

  Recent& recentOf(uint32_t position) { return recent_[(position / 4) % kRecentSlots]; }

  // The first bytes of the lump at order_[k], kept among the recent ones.
  const Probe& probeAt(size_t k) {
    const uint32_t position = order_[k].first;
    if (position < windowStart_ || position + uint64_t{wad::kJudgedBytes} > windowEnd_) readWindow(k);
    Recent& recent = recentOf(position);
    recent.position = position;
    // A probe cut short by the end of the file reads the missing bytes as
    // zero, never as the bytes of another lump.
    recent.probe.fill(0);
    const uint64_t offset = position - windowStart_;
    if (offset < windowGot_) {
      std::copy_n(window_.get() + offset, std::min<uint64_t>(recent.probe.size(), windowGot_ - offset),
                  recent.probe.begin());
    }
    return recent.probe;
  }

  // One read from the lump at order_[k] to the last that lies close after it.
  void readWindow(size_t k) {
    const uint64_t start = order_[k].first;
    uint64_t end = start + wad::kJudgedBytes;
    for (size_t next = k + 1; next < order_.size(); ++next) {
      const uint64_t position = order_[next].first;
      if (position > end + kGapBytes || position + wad::kJudgedBytes - start > kWindowBytes) break;
      end = std::max(end, position + wad::kJudgedBytes);
    }
    pc_.dosSeek(handle_, static_cast<uint32_t>(start));
    windowStart_ = start;
    windowEnd_ = end;
    windowGot_ = pc_.dosRead(handle_, static_cast<uint32_t>(std::min(end, fileSize_) - start), window_.get());
  }

  platform::EmulatedPc& pc_;
  uint16_t handle_;
  uint64_t fileSize_;
  std::unique_ptr<uint8_t[]> window_;
  uint64_t windowStart_ = 0;
  uint64_t windowEnd_ = 0;
  uint64_t windowGot_ = 0;
  std::vector<Recent> recent_;
  std::vector<std::pair<uint32_t, uint32_t>> order_;  // lump position, entry in the piece
  PictureKind (*judgeLump_)(ByteSpan, uint32_t);
};

}  // namespace

void TableBuilder::buildOfWad() {
  const uint16_t wad = source_.handle();
  // Why a file that begins as a zip archive opens as none, when it does.
  const std::string& notZip = static_cast<const WadSource&>(source_).notZip();
  std::array<uint8_t, wad::kHeaderBytes> headerBytes{};
  // The first word is read too, only to tell the user of a file that is not a WAD.
  pc_.dosSeek(wad, 0);
  pc_.dosRead(wad, wad::kHeaderBytes, headerBytes.data());
  const wad::Header header = wad::readHeader(headerBytes);

  // The whole count is used, but never more entries than the file holds.
  const uint32_t fileSize = pc_.dosSeekEnd(wad);
  const uint32_t entries = wad::entriesHeld(header, fileSize);
  const std::string wadName = sourceName();
  std::string fault;
  if (fileSize < header.identification.size()) {
    // Too short to hold a first word: the zeros read in its place are not shown as one.
    fault = "cannot read " + wadName + ": not a WAD (it is " + std::to_string(fileSize) +
            (fileSize == 1 ? " byte" : " bytes") + " long)";
  } else if (!header.isWad()) {
    const std::string word = platform::escapeAsciiText(
        std::string_view(reinterpret_cast<const char*>(header.identification.data()), header.identification.size()));
    const std::string notWad = "(it begins with \"" + word + "\", not IWAD or PWAD)";
    if (notZip.empty()) {
      fault = "cannot read " + wadName + ": not a WAD " + notWad;
    } else if (options_.strict) {
      fault = "cannot read " + wadName + ": " + notZip + "; nor is it a WAD " + notWad;
    } else {
      pc_.message("cannot read " + wadName + ": " + notZip + "; read as a WAD");
      fault = "cannot read " + wadName + ": not a WAD " + notWad;
    }
  } else if (entries < header.numlumps) {
    fault = "cannot read the directory of " + wadName + ": it runs past the end of the file (truncated?): " +
            std::to_string(entries) + " of " + std::to_string(header.numlumps) + " entries read";
  }
  if (!fault.empty() && options_.strict) {
    // A batch or the listing reads nothing of a file that is not a whole WAD.
    pc_.message(platform::MessageKind::error, fault);
    built_.failed = true;
    return;
  }
  // The viewer shows whatever pictures it finds.
  if (!fault.empty()) {
    pc_.message(fault);
    built_.fault = fault;
  }

  showSearching();

  wad::PlaypalFinder playpal(fileSize);
  LumpJudge judge(pc_, wad, fileSize, options_.allPictures);
  NamespaceTracker namespaces;
  std::vector<PictureKind> kinds;
  table_.pictures.clear();
  table_.namespaces.clear();
  scanDirectory(pc_, wad, header.infotableofs, entries, [&](std::span<const wad::DirectoryEntry> chunk) {
    for (const wad::DirectoryEntry& entry : chunk) playpal.look(entry);
    judge.judge(chunk, kinds);
    for (size_t i = 0; i < chunk.size(); ++i) {
      const Namespace place = namespaces.look(chunk[i].name);
      if (options_.allPictures && wad::mayHoldPicture(chunk[i], fileSize)) {
        kinds[i] = wad::judgeByName(kinds[i], chunk[i], options_.anyTextLump);
        kinds[i] = wad::judgeColourTable(kinds[i], chunk[i]);
      }
      if (options_.allPictures && options_.composeTextures) textures_.look(chunk[i], place);
      if (!kinds::of(kinds[i]).isPicture()) continue;
      table_.namespaces.push_back(place);
      PictureEntry picture;
      picture.ref = chunk[i].filepos;
      picture.size = chunk[i].size & 0xFFFFFF;
      picture.kind = kinds[i];
      picture.name = chunk[i].name;
      table_.pictures.push_back(picture);
    }
  });
  if (options_.allPictures && options_.composeTextures) addWadTextures(pc_, source_, header.infotableofs, entries, table_, textures_);
  built_.playpal = playpal.position();
}

}  // namespace ombrelle
