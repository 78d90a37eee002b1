// --sheet: the pictures asked for read and laid out, the sheets composed by
// view/sheet.h and stored through the export's batch, each PNG beside its
// JSON. A sprite's lumps are read in the order of its frames and views.
#include "app/sheets.h"

#include <algorithm>
#include <thread>

#include "app/grid_sheets.h"
#include "app/names.h"
#include "export/export.h"
#include "kinds/kinds.h"
#include "wad/sprites.h"

namespace ombrelle {

// Sheets may still be with the encoders when both writers return. `finishSheets()` stores them and
// adds their failures to the batch's counts, so it has to come before `endBatch()`.
void Sheets::writeAll() {
  session_.batch.start(std::span<const PictureEntry>{});
  std::vector<bool> found;
  const std::vector<bool> asked = exporter_.picturesAsked(found);
  writeSpriteSheets(asked);
  GridSheets(session_, naming_, *this).write(asked);
  finishSheets();
  exporter_.endBatch();
  session_.state.currentIndex = 0;
  exporter_.tellNamesMissing(found);
}

// Makes the picture current, has it drawn, and turns what the drawing left in `session_.decoded`
// into a raster. False means the picture has no place on a sheet: it was told and counted as
// skipped or failed, or the batch was stopped. The offsets stay 0 unless the picture has its own.
bool Sheets::pictureRaster(uint32_t index, view::Raster& raster, int32_t& left, int32_t& top) {
  const PictureEntry& entry = session_.table.pictures[index];
  left = 0;
  top = 0;
  // Tested before the drawing, so an empty lump counts as skipped and does not reach the check for
  // a lump that delivered no bytes, which counts as failed.
  if (naming_.unwritten(index, FileNaming::Asking::one) == FileNaming::Unwritten::empty) {
    session_.pc.message(session_.shownName(entry) + ": empty lump, left out of " + std::string(leftOutOf()));
    ++session_.batch.counts.skipped;
    return false;
  }
  session_.state.currentIndex = index;
  picture_.draw();
  const view::Picture& picture = session_.decoded.picture;
  const kinds::Kind& kind = kinds::of(entry.kind);
  // An entry that could not be read was told as it was read.
  if (session_.decoded.entryUnread) {
    ++session_.batch.counts.skipped;
    return false;
  }
  if (session_.decoded.lumpDelivered == 0) {
    session_.pc.message(platform::MessageKind::error, "cannot read " + session_.shownName(entry) + ": the " +
                                                          session_.sourceWord() + " no longer holds its lump (truncated?)");
    ++session_.batch.counts.failed;
    return false;
  }
  if (kind.reading == kinds::Reading::png && !session_.decoded.lumpIsValidPng) {
    session_.pc.message(session_.shownName(entry) + ": cannot read its PNG (" + session_.decoded.pngError +
                        "), left out of " + std::string(leftOutOf()));
    ++session_.batch.counts.skipped;
    return false;
  }
  // The stop and the fault belong to the recipe composed last, so they are heeded only when that
  // recipe is this entry's.
  if (kind.reading == kinds::Reading::composed && session_.textures.canvasRecipe == Table::recipeOf(entry)) {
    if (session_.textures.canvasStopped) {
      // Neither told nor counted here: the flag ends the loop over the sprites at its next turn.
      session_.batch.stopped = true;
      return false;
    }
    if (!session_.textures.canvasFault.empty()) {
      session_.pc.message(platform::MessageKind::error,
                          "cannot compose " + session_.shownName(entry) + ": " + session_.textures.canvasFault);
      ++session_.batch.counts.failed;
      return false;
    }
  }
  // A composed texture is copied as it is, with offsets of 0, and passes by the size check and the
  // rasterizing below.
  if (const view::Raster* canvas = picture_.composedTexture()) {
    raster = *canvas;
    return true;
  }
  // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
  if (uint64_t{picture.width} * picture.height > kLargestExportPixels) {
    session_.pc.message(platform::MessageKind::error, "cannot put " + session_.shownName(entry) + " on a sheet: the picture of " +
                                                          std::to_string(picture.width) + " x " +
                                                          std::to_string(picture.height) + " is too large");
    ++session_.batch.counts.failed;
    return false;
  }
  // As its PNG export lays it out: a patch's posts by the tall patch rule.
  view::rasterize(picture, picture.width, picture.height, raster, true, view::PostRows::tall);
  if (kind.hasOffsets && !picture.isFlat) {
    left = picture.leftOffset;
    top = picture.topOffset;
  }
  return true;
}

// Null when there is no font; the sheets are then written without labels, and `fontTold_` keeps
// the warning to one for all of them.
const view::ConsoleFont* Sheets::labelFont() {
  const view::ConsoleFont* font = picture_.consoleFont();
  if (font == nullptr && !fontTold_) {
    fontTold_ = true;
    session_.pc.message(platform::MessageKind::warning,
                        "no console font for the sheets' labels (" + picture_.fontError() + "): sheets written without labels");
  }
  return font;
}

view::SheetInks Sheets::inks() const {
  return {exporting::nearestIndex(session_.palette.full, 255, 255, 255),
          exporting::nearestIndex(session_.palette.full, 0, 0, 0)};
}

std::string_view Sheets::leftOutOf() const {
  if (session_.options.format != FileFormat::gif) return "its sheet";
  return session_.options.sheets ? "its strip" : "its GIF";
}

// Either empty or ending in a slash, so callers simply put it before the file name: "sprites/" and
// "TROO" give "sprites/TROO".
std::string Sheets::sheetFolder(const std::string& namespaceWord) const {
  return session_.options.tree || session_.source->namesByPath() ? namespaceWord + "/" : "";
}

Sheets::~Sheets() = default;

SheetEncoders& Sheets::encoders() {
  if (!encoders_) {
    // One thread asked for (in comparisons): none beside the program's.
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
    // One processor is left to the program's thread: 4 give at most 3 encoders. An unknown count,
    // reported as 0, is taken as 1 and gives none, so sheets are then encoded as they are handed
    // over.
    const unsigned threads = session_.options.judgeThreads == 1 ? 0 : std::min(kEncoderThreads, machine - 1);
    encoders_ = std::make_unique<SheetEncoders>(session_.palette.full, threads);
  }
  return *encoders_;
}

// Stores the oldest sheets until fewer than `room()` are pending, which bounds the memory held.
// With 3 encoders the room is 4, so handing over a fourth sheet waits for the first. With none the
// room is 1, and each sheet is stored at once.
void Sheets::handSheet(std::unique_ptr<SheetEncoders::Sheet> sheet) {
  sheet->opaque = inks().shade;
  encoders().hand(std::move(sheet));
  while (encoders_->pending() >= encoders_->room()) storeOldest();
}

// For a sheet already laid out: `compose` is empty in a spare, so the encoder goes straight to the
// PNG. The canvas is swapped, not copied, so the caller gets back the spare's old one and must lay
// it out afresh.
void Sheets::storeSheet(const std::string& name, view::SheetCanvas& canvas, const std::string& json) {
  std::unique_ptr<SheetEncoders::Sheet> sheet = encoders().spare();
  std::swap(sheet->canvas, canvas);
  sheet->name = name;
  sheet->json = json;
  handSheet(std::move(sheet));
}

// True when a sheet was taken, even if it failed, so that `finishSheets()` can loop until none is
// left. Messages and files come from here, on the caller's thread, in the order the sheets were
// handed over. The JSON is stored only after its PNG was.
bool Sheets::storeOldest() {
  std::unique_ptr<SheetEncoders::Sheet> sheet = encoders_ ? encoders_->takeOldest() : nullptr;
  if (!sheet) return false;
  if (!sheet->fault.empty()) {
    session_.pc.message(platform::MessageKind::error, sheet->fault);
    ++session_.batch.counts.failed;
  } else if (!sheet->made) {
    session_.pc.message(platform::MessageKind::error, "cannot write " + sheet->name + ".png: " + sheet->error);
    ++session_.batch.counts.failed;
  } else if (exporter_.storeBatchFile(sheet->name + ".png", sheet->png)) {
    const std::string& json = sheet->json;
    exporter_.storeBatchFile(sheet->name + ".json", ByteSpan(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
  }
  encoders_->giveBack(std::move(sheet));
  return true;
}

void Sheets::finishSheets() {
  while (storeOldest()) {
  }
}

// Each sprite goes through three steps: its views are listed, its distinct lumps are read here,
// and the layout is left to the sheet's `compose`. `names` and `indices` run in parallel, and a
// position in them is what `wad::groupSprites()` gets as each lump's entry.
void Sheets::writeSpriteSheets(const std::vector<bool>& asked) {
  // The lumps of the sprites' namespace asked for, by their whole names.
  std::vector<uint32_t> indices;
  std::vector<std::string> names;
  for (uint32_t i = 0; i < session_.state.pictureCount; ++i) {
    if (!asked[i] || session_.table.namespaces[i] != Namespace::sprites) continue;
    if (!kinds::of(session_.table.pictures[i].kind).isPicture()) continue;
    indices.push_back(i);
    names.push_back(session_.nameBytesOf(session_.table.pictures[i]));
  }
  std::vector<wad::SpriteEntry> entries;
  entries.reserve(names.size());
  for (const std::string& name : names) entries.push_back({name, static_cast<uint32_t>(entries.size())});
  const std::vector<wad::Sprite> sprites = wad::groupSprites(entries);
  // Looked up only when there is a sprite to label, so that a run without any gives no warning
  // about the font.
  const view::ConsoleFont* font = sprites.empty() ? nullptr : labelFont();
  const std::string folder = sheetFolder("sprites");
  const view::SheetInks labelInks = inks();
  // One sprite's lumps, each laid out once however many views it gives.
  std::vector<uint32_t> lumps;
  std::vector<std::array<int32_t, 2>> offsets;
  std::vector<bool> drawn;
  for (const wad::Sprite& sprite : sprites) {
    // Leaves only the sprites not begun; sheets already handed over are still stored by
    // `finishSheets()`.
    if (session_.pc.stopRequested() || session_.batch.stopped) {
      session_.batch.stopped = true;
      break;
    }
    const auto fileName = fileNameOf(sprite.name, "", session_.source->namesByPath(), naming_.nameBrackets());
    if (!fileName) {
      session_.pc.message(platform::MessageKind::error,
                          "cannot write the sheet of \"" + printableName(sprite.name) + "\": it is not a usable file name");
      ++session_.batch.counts.failed;
      continue;
    }
    struct Given {
      wad::SpriteLump lump;
      uint8_t frame;
      uint8_t rotation;
    };
    std::vector<Given> given;
    for (const wad::SpriteFrame& frame : sprite.frames) {
      // Rotation 0 stands for the one lump that serves all rotations; the others are numbered from
      // 1, so `rotations[0]` becomes 1.
      if (frame.all) given.push_back({*frame.all, frame.frame, 0});
      for (size_t r = 0; r < frame.rotations.size(); ++r) {
        if (frame.rotations[r]) given.push_back({*frame.rotations[r], frame.frame, static_cast<uint8_t>(r + 1)});
      }
    }
    lumps.clear();
    for (const Given& view : given) {
      // A lump such as TROOA2A8 gives two views, rotation 2 and a flipped 8, but is read once, and
      // a fault in it is told once.
      if (std::find(lumps.begin(), lumps.end(), view.lump.entry) == lumps.end()) lumps.push_back(view.lump.entry);
    }
    // The pictures are read here; the sheet is laid out and encoded on an encoder's thread.
    std::unique_ptr<SheetEncoders::Sheet> sheet = encoders().spare();
    std::vector<view::Raster>& rasters = sheet->rasters;
    // Grown but not shrunk, to keep the buffers of a reused sheet; rasters past `lumps.size()` are
    // leftovers that no view points to. The size must be settled before the views take addresses
    // of the elements.
    rasters.resize(std::max(rasters.size(), lumps.size()));
    offsets.assign(lumps.size(), {0, 0});
    drawn.assign(lumps.size(), false);
    for (size_t k = 0; k < lumps.size(); ++k) drawn[k] = pictureRaster(indices[lumps[k]], rasters[k], offsets[k][0], offsets[k][1]);
    for (const Given& view : given) {
      const auto k = static_cast<size_t>(std::find(lumps.begin(), lumps.end(), view.lump.entry) - lumps.begin());
      if (!drawn[k]) continue;
      // The pointer stays good while the sheet changes hands, because moving its `unique_ptr` does
      // not move the sheet or its rasters.
      sheet->views.push_back({&rasters[k], offsets[k][0], offsets[k][1], printableName(names[view.lump.entry]), view.frame,
                              view.rotation, view.lump.flipped});
    }
    // None of the lumps could be drawn, so there is no sheet to write; `pictureRaster()` has
    // already dealt with each of them.
    if (sheet->views.empty()) {
      encoders_->giveBack(std::move(sheet));
      continue;
    }
    sheet->name = folder + *fileName;
    // Runs later, possibly on an encoder's thread, when this turn of the loop is over, so the
    // title and inks are captured by value. The font is captured as a pointer and must last until
    // the sheet is encoded.
    sheet->compose = [title = printableName(sprite.name), font, labelInks](SheetEncoders::Sheet& laid) {
      if (view::composeSpriteSheet(title, laid.views, font, labelInks, kLargestExportPixels, laid.canvas, laid.json)) return true;
      // Left in the sheet instead of told here, because messages go through the emulated PC on the
      // program's thread; `storeOldest()` tells and counts it.
      laid.fault = "cannot write the sheet of " + title + ": it would be too large";
      return false;
    };
    handSheet(std::move(sheet));
  }
}

}  // namespace ombrelle
