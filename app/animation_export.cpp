// The animations as GIF files: each frame drawn at its true size, placed
// at the top left of a canvas as large as the largest, the holes and the
// canvas around a smaller frame transparent.
#include "app/animation_export.h"

#include <algorithm>

#include "app/animations.h"
#include "export/gif.h"
#include "view/grid_sheet.h"
#include "wad/colormap.h"

namespace ombrelle {

// Each animation taken is drawn, fitted to the largest width and height of its frames, copied onto
// that canvas, encoded and stored. A failure at one of these steps goes on to the next animation,
// so it does not end the batch.
void AnimationExport::writeAll() {
  // Started over no pictures: counts and failures are reset and the batch is active, but no name
  // groups exist. A picture number would index an empty list, so a file of this batch may only be
  // handed over as kNoPicture.
  session_.batch.start(std::span<const PictureEntry>{});
  std::vector<bool> found;
  const std::vector<bool> asked = exporter_.picturesAsked(found);
  const SourceAnimations animations = readAnimations(session_);
  const exporting::GifFrame none;
  std::vector<view::Raster> rasters;
  std::vector<exporting::GifFrame> frames;
  std::vector<uint32_t> halfTics;
  VectorSink encoded;
  uint32_t begun = 0;
  for (const wad::Animation& animation : animations.set.animations) {
    if (session_.pc.stopRequested()) break;
    // The first frame alone decides: naming a later frame of an animation selects nothing. Needs
    // at least one frame.
    const uint32_t first = animations.pictureOf(animation, animation.frames.front());
    if (!asked[first]) continue;
    // Counted before the name is checked, so an animation skipped below still counts as begun and
    // the message at the end stays away.
    ++begun;
    const auto path = naming_.filePathFor(first);
    if (!path) {
      session_.pc.message(session_.shownName(session_.table.pictures[first]) + ": its name makes no file name, no GIF written");
      ++session_.batch.counts.skipped;
      continue;
    }
    // Each picture drawn once, however often it is a frame.
    rasters.assign(animation.frames.size(), {});
    uint32_t width = 0, height = 0;
    bool drawn = true;
    for (size_t i = 0; i < animation.frames.size() && drawn; ++i) {
      int32_t left = 0, top = 0;
      const uint32_t picture = animations.pictureOf(animation, animation.frames[i]);
      // Only the frames before i are searched, and the end of that range means none found. With
      // pictures 5, 6, 5 the third frame finds the first and copies its raster.
      const auto earlier = std::find_if(animation.frames.begin(), animation.frames.begin() + static_cast<ptrdiff_t>(i),
                                        [&](const wad::AnimationFrame& frame) { return frame.picture == animation.frames[i].picture; });
      if (earlier != animation.frames.begin() + static_cast<ptrdiff_t>(i)) rasters[i] = rasters[static_cast<size_t>(earlier - animation.frames.begin())];
      else drawn = pictures_.pictureRaster(picture, rasters[i], left, top);
      width = std::max(width, rasters[i].width);
      height = std::max(height, rasters[i].height);
    }
    // A frame that cannot be drawn was told and counted as its picture's export would be.
    if (!drawn) continue;
    // Widened to 64 bits first, as two 32-bit sides could wrap in 32 bits and pass the limit. Four
    // frames on a 64 x 128 canvas count as 32,768 pixels.
    if (uint64_t{width} * height * animation.frames.size() > kLargestExportPixels) {
      session_.pc.message(platform::MessageKind::error, "cannot write " + *path + ": its frames would be too large");
      ++session_.batch.counts.failed;
      continue;
    }
    if (session_.options.sheets) {
      writeStrip(animation, first, path->substr(0, path->rfind('.')), rasters);
      continue;
    }
    frames.assign(animation.frames.size(), none);
    halfTics.clear();
    for (size_t i = 0; i < frames.size(); ++i) {
      const view::Raster& raster = rasters[i];
      exporting::GifFrame& frame = frames[i];
      // Zero in covered leaves a place transparent, so whatever a smaller raster does not
      // overwrite stays clear.
      frame.pixels.assign(size_t{width} * height, 0);
      frame.covered.assign(size_t{width} * height, 0);
      for (uint32_t y = 0; y < raster.height; ++y) {
        // Source and canvas have their own row lengths: for a raster 32 wide on a canvas 64 wide,
        // row 2 goes from 64 to 128.
        const size_t from = size_t{y} * raster.width, to = size_t{y} * width;
        // The light level chosen maps the indices, as it does a PNG's.
        if (session_.light.mapsIndices()) wad::mapIndices(&raster.pixels[from], raster.width, session_.light.row, &frame.pixels[to]);
        else std::copy_n(&raster.pixels[from], raster.width, &frame.pixels[to]);
        std::copy_n(&raster.covered[from], raster.width, &frame.covered[to]);
      }
      // Twice the middle of the time, kept whole: a fixed 8 gives 16, a random 4-9 gives 13, that
      // is 6.5 tics.
      halfTics.push_back(animation.frames[i].time.minTics + animation.frames[i].time.maxTics);
    }
    const std::vector<uint16_t> hundredths = exporting::gifHundredths(halfTics);
    for (size_t i = 0; i < frames.size(); ++i) frames[i].hundredths = hundredths[i];
    encoded.bytes.clear();
    std::string error;
    if (!exporting::writeGif(width, height, frames, session_.light.shown(session_.palette).full, encoded, error)) {
      session_.pc.message(platform::MessageKind::error, "cannot write " + *path + ": " + error);
      ++session_.batch.counts.failed;
      continue;
    }
    exporter_.storeBatchFile(*path, encoded.bytes);
  }
  // These run after a stop too, since it only breaks the loop.
  pictures_.finishSheets();
  exporter_.endBatch();
  session_.state.currentIndex = 0;
  exporter_.tellNamesMissing(found);
  // Told only when some name did match a picture; names that matched nothing are left to
  // tellNamesMissing.
  if (!session_.options.onlyNames.empty() && begun == 0 && std::find(found.begin(), found.end(), true) != found.end()) {
    session_.pc.message(platform::MessageKind::error, "no animation begins with the pictures named");
    session_.batch.namesMissing = true;
  }
}

void AnimationExport::writeStrip(const wad::Animation& animation, uint32_t first, const std::string& name,
                                 const std::vector<view::Raster>& rasters) {
  // Each frame at its true size, left to right in the animation's order,
  // labelled with its picture and its tics.
  std::vector<view::GridSheetPicture> pictures;
  for (size_t i = 0; i < animation.frames.size(); ++i) {
    const wad::AnimationFrame& frame = animation.frames[i];
    const std::string tics = ticsWords(frame.time);
    // Only the raster's address is kept, so rasters must stay in place until the last page is
    // composed.
    pictures.push_back({&rasters[i], frame.name + " " + tics,
                        {{"lump", view::jsonString(frame.name)},
                         {"frame", view::jsonNumber(static_cast<int64_t>(i))},
                         {"tics", view::jsonString(tics)}}});
  }
  const view::ConsoleFont* font = pictures_.labelFont();
  const view::GridLayout layout = view::layOutGridSheet(pictures, font, true);
  const std::vector<std::pair<std::string, std::string>> members{
      {"animation", view::jsonString(session_.shownName(session_.table.pictures[first]))},
      {"kind", view::jsonString(animation.definition.texture ? "texture" : "flat")},
      {"frames", view::jsonNumber(static_cast<int64_t>(animation.frames.size()))}};
  view::SheetCanvas canvas;
  std::string json;
  for (uint32_t page = 0; page < layout.pages.size(); ++page) {
    view::composeGridPage(layout, page, pictures, font, pictures_.inks(), members, canvas, json);
    // The first page takes the bare name, the next NAME-2, then NAME-3.
    pictures_.storeSheet(page == 0 ? name : name + "-" + std::to_string(page + 1), canvas, json);
  }
}

}  // namespace ombrelle
