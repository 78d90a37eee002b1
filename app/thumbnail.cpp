// --thumbnail: one picture of the table, made no larger than a size on its
// longer side, written as a PNG to the path a file manager gives.
//
// The picture is the last TITLEPIC of the table; without one (or when it
// cannot be decoded), the picture of most pixels, of equals the first in
// the table. Only pictures of the kinds whose row says a thumbnail may show
// them are taken (today patches, flats, PNG lumps and raw screens: a lump's
// or an entry's, never a texture composed), of a size the export takes. The file is stored whole
// or not at all, as every file the program writes.
#include "app/thumbnail.h"

#include <algorithm>
#include <array>

#include "app/names.h"
#include "bytes/ascii.h"
#include "bytes/printable.h"
#include "export/thumbnail.h"

namespace ombrelle {

namespace {

// Pictures tried, best first, before the run gives up: a picture fails only
// when its lump is not what its kind says (a damaged PNG) or is gone.
constexpr size_t kThumbnailTries = 8;
// The first bytes that give the size of a picture of any kind (a patch's
// header, a PNG's signature and IHDR chunk): one read serves them all.
constexpr uint32_t kSizeBytes = kinds::kLargestSizeBytes;
// The reads of those bytes, as the table's scan groups its own: from one
// lump on to the last lying close after it, in at most 64 KiB.
constexpr uint64_t kSizeWindowBytes = 64 * 1024;
constexpr uint64_t kSizeGapBytes = 16 * 1024;

bool isTitlePicture(std::string_view text) { return sameIgnoringAsciiCase(text, "TITLEPIC"); }

}  // namespace

bool Thumbnail::write(uint32_t longestSide, const std::string& path) {
  const std::string sourceName = platform::escapeText(session_.sourcePath());
  // Its name compared where it stands, none copied: a table may hold a million.
  const auto isTitle = [this](const PictureEntry& entry) {
    if (const SourceEntry* source = session_.sourceOf(entry)) return isTitlePicture(source->name);
    const auto* bytes = reinterpret_cast<const char*>(entry.name.data());
    return isTitlePicture(std::string_view(bytes, std::find(bytes, bytes + entry.name.size(), '\0') - bytes));
  };
  std::optional<uint32_t> title;
  for (uint32_t i = 0; i < session_.state.pictureCount; ++i) {
    const PictureEntry& entry = session_.table.pictures[i];
    if (kinds::of(entry.kind).thumbnail && entry.size != 0 && isTitle(entry)) title = i;
  }
  bool decoded = title && decode(*title);
  if (!decoded) {
    const std::vector<uint32_t> others = picturesBySize(title);
    if (others.empty() && !title) {
      session_.pc.message(platform::MessageKind::error, sourceName + ": no picture to make a thumbnail of, nothing written");
      return false;
    }
    for (size_t i = 0; i < others.size() && !decoded; ++i) decoded = decode(others[i]);
  }
  if (!decoded) {
    session_.pc.message(platform::MessageKind::error,
                sourceName + ": none of the pictures tried could be decoded for a thumbnail, nothing written");
    return false;
  }

  // The picture as the PNG export lays it out: posts by the tall patch rule, holes transparent.
  exporting::IndexedRows rows{session_.decoded.picture.width, session_.decoded.picture.height, session_.decoded.picture.width, nullptr};
  const uint8_t* covered = nullptr;
  if (session_.decoded.picture.isFlat) {
    rows.pixels = session_.decoded.picture.flatPixels.data();
  } else {
    view::rasterize(session_.decoded.picture, session_.decoded.picture.width, session_.decoded.picture.height, raster_, true, view::PostRows::tall);
    rows.pixels = raster_.pixels.data();
    covered = raster_.covered.data();
  }
  const auto [width, height] = exporting::fittedSize(rows.width, rows.height, longestSide);
  exporting::RgbaImage image;
  // At the light level and in the palette chosen: each index shows the colour its row maps it to.
  const auto colours = session_.light.through(session_.light.shown(session_.palette).full);
  exporting::scaleByArea(rows, covered, colours, width, height, image);
  VectorSink encoded;
  const std::string shown = platform::escapeText(path);
  if (!exporting::writeThumbnailPng(image, encoded)) {
    session_.pc.message(platform::MessageKind::error, "cannot write " + shown + ": the PNG could not be compressed");
    return false;
  }
  if (session_.pc.stopRequested()) return false;

  const auto handle = session_.pc.dosCreate(path, encoded.bytes.size());
  if (!handle) {
    session_.pc.message(platform::MessageKind::error, "cannot create " + shown + ": " + session_.pc.dosLastError());
    return false;
  }
  session_.pc.dosWrite(*handle, static_cast<uint32_t>(encoded.bytes.size()), encoded.bytes.data());
  session_.pc.dosClose(*handle);
  bool stored = false;
  for (const platform::StoredFile& file : session_.pc.takeStoredFiles(true)) {
    if (!file.stored) session_.pc.message(platform::MessageKind::error, "cannot write " + shown + ": " + file.reason);
    stored = file.stored;
  }
  return stored;
}

bool Thumbnail::decode(uint32_t index) {
  session_.state.currentIndex = index;
  session_.decoded.lumpDelivered = 0;
  picture_.draw();
  const PictureEntry& entry = session_.table.pictures[index];
  if (session_.decoded.lumpDelivered == 0 || (kinds::of(entry.kind).reading == kinds::Reading::png && !session_.decoded.lumpIsValidPng)) return false;
  const uint64_t pixels = uint64_t{session_.decoded.picture.width} * session_.decoded.picture.height;
  return pixels != 0 && pixels <= kLargestExportPixels;
}

std::vector<uint32_t> Thumbnail::picturesBySize(std::optional<uint32_t> except) {
  // The best found so far, most pixels first; of equals the earlier, as the
  // table is gone through in order.
  std::vector<std::pair<uint64_t, uint32_t>> best;
  const auto consider = [&](uint64_t pixels, uint32_t index) {
    if (pixels == 0 || pixels > kLargestExportPixels) return;
    if (best.size() == kThumbnailTries && pixels <= best.back().first) return;
    auto place = std::find_if(best.begin(), best.end(), [&](const auto& held) { return held.first < pixels; });
    best.insert(place, {pixels, index});
    if (best.size() > kThumbnailTries) best.pop_back();
  };
  // Its row reads the size from its first bytes; bytes past the lump read as zero.
  const auto considerHead = [&](const kinds::Kind& kind, const PictureEntry& entry, ByteSpan head, uint32_t index) {
    const kinds::Facts facts = kind.facts(head, entry.size);
    consider(uint64_t{facts.width} * facts.height, index);
  };
  // A patch's and a PNG's sizes are in their first bytes. Lumps mostly lie
  // in the table's order: one read takes the first bytes of the lumps that
  // follow close after, as long as they go on forward.
  const uint64_t fileSize = session_.pc.dosSeekEnd(session_.sourceHandle());
  std::vector<uint8_t> window;
  uint64_t windowStart = 0, windowEnd = 0, windowGot = 0;
  std::array<uint8_t, kSizeBytes> head{};
  for (uint32_t i = 0; i < session_.state.pictureCount; ++i) {
    const PictureEntry& entry = session_.table.pictures[i];
    const kinds::Kind& kind = kinds::of(entry.kind);
    if (!kind.thumbnail || entry.size == 0 || i == except) continue;
    if (kind.sizeBytes == 0) {
      // Its size is its kind's (a flat) or its lump size's (a raw screen).
      considerHead(kind, entry, {}, i);
      continue;
    }
    if (session_.source->hasEntries()) {
      // An entry of an archive or a folder: its own first bytes, inflated that far.
      std::vector<uint8_t> bytes;
      if (!session_.readHead(entry, kSizeBytes, bytes)) continue;
      considerHead(kind, entry, ByteSpan(bytes), i);
      continue;
    }
    const uint64_t position = Table::lumpOffsetOf(entry);
    if (position < windowStart || position + kSizeBytes > windowEnd) {
      uint64_t end = position + kSizeBytes;
      for (uint32_t next = i + 1; next < session_.state.pictureCount; ++next) {
        const uint64_t later = Table::lumpOffsetOf(session_.table.pictures[next]);
        if (later < position || later > end + kSizeGapBytes || later + kSizeBytes - position > kSizeWindowBytes) break;
        end = std::max(end, later + kSizeBytes);
      }
      // Read into what the last window left (none past the end of the file):
      // of a million small lumps, clearing each window anew would cost more than the reads.
      window.resize(std::min(end, std::max(fileSize, position)) - position);
      session_.pc.dosSeek(session_.sourceHandle(), static_cast<uint32_t>(position));
      windowGot = session_.pc.dosRead(session_.sourceHandle(), static_cast<uint32_t>(window.size()), window.data());
      windowStart = position;
      windowEnd = end;
    }
    // Bytes past the lump or the file read as zero.
    head.fill(0);
    const uint64_t offset = position - windowStart;
    const uint64_t available = std::min<uint64_t>({kSizeBytes, entry.size, windowGot > offset ? windowGot - offset : 0});
    if (available != 0) std::copy_n(window.begin() + static_cast<ptrdiff_t>(offset), available, head.begin());
    considerHead(kind, entry, ByteSpan(head.data(), available), i);
  }
  std::vector<uint32_t> order;
  for (const auto& [pixels, index] : best) order.push_back(index);
  return order;
}

}  // namespace ombrelle
