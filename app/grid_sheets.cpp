// --sheet's grid sheets: each namespace's pictures read in the table's
// order, laid out and composed by view/grid_sheet.h, a page at a time.
//
// The layout needs every picture's size before the first page is drawn, so
// a namespace's pictures are read first; their pixels are kept while they
// take no more than a bound (64 MiB), and those let go are read again for
// their page.
#include "app/grid_sheets.h"

#include <utility>

#include "app/names.h"
#include "bytes/printable.h"
#include "kinds/kinds.h"
#include "view/grid_sheet.h"

namespace ombrelle {

namespace {

void letGo(view::Raster& raster) {
  std::vector<uint8_t>().swap(raster.pixels);
  std::vector<uint8_t>().swap(raster.covered);
}

}  // namespace

void GridSheets::write(const std::vector<bool>& asked) {
  // The namespaces in the order the table first has them, each with its pictures.
  struct Group {
    std::string sheet;  // its file's name
    std::string word;   // its namespace's
    std::vector<uint32_t> indices;
  };
  std::vector<Group> groups;
  for (uint32_t i = 0; i < session_.state.pictureCount; ++i) {
    if (!asked[i] || session_.table.namespaces[i] == Namespace::sprites) continue;
    const PictureEntry& entry = session_.table.pictures[i];
    const kinds::Kind& kind = kinds::of(entry.kind);
    if (!kind.isPicture()) continue;
    // A sheet has the palette's colours alone; an end screen has the text mode's.
    if (kind.reading == kinds::Reading::cells) {
      session_.pc.message(session_.shownName(entry) + ": an end screen is in the text mode's colours, not the "
                                                      "palette's: left out of the sheets (its own export writes it)");
      ++session_.batch.counts.skipped;
      continue;
    }
    const auto unwritten = naming_.unwritten(i, FileNaming::Asking::everyPicture);
    // The same lump under the same name would only stand twice on the sheet.
    if (unwritten == FileNaming::Unwritten::sameLump) {
      ++session_.batch.counts.skipped;
      continue;
    }
    if (unwritten == FileNaming::Unwritten::textureAgain) {
      naming_.skipTextureAgain(entry);
      continue;
    }
    // The colour tables of a namespace stand on a sheet of their own beside
    // its sheet ("graphics-colours"), so its pictures keep their holes.
    const std::string sheet = session_.placeWord(i) + (kind.sheetOfItsOwn ? "-colours" : "");
    auto group = groups.begin();
    while (group != groups.end() && group->sheet != sheet) ++group;
    if (group == groups.end()) group = groups.insert(group, {sheet, session_.placeWord(i), {}});
    group->indices.push_back(i);
  }
  for (const auto& [sheet, word, indices] : groups) {
    if (session_.pc.stopRequested() || session_.batch.stopped) {
      session_.batch.stopped = true;
      return;
    }
    // A folder's own name (an archive's namespace past the known ones) may make no file name.
    if (!fileNameOf(word, "", true, NameBrackets::kept)) {
      session_.pc.message(platform::MessageKind::error, "cannot write the sheet of \"" + printableName(word) +
                                                            "\": it is not a usable file name");
      ++session_.batch.counts.failed;
      continue;
    }
    writeSheet(word, sheets_.sheetFolder(word) + sheet, indices);
  }
}

void GridSheets::writeSheet(const std::string& word, const std::string& name, const std::vector<uint32_t>& indices) {
  std::vector<view::Raster> rasters;
  std::vector<uint32_t> taken;  // the table's index of each raster
  std::vector<bool> kept;
  size_t keptBytes = 0;
  for (const uint32_t index : indices) {
    if (session_.pc.stopRequested()) session_.batch.stopped = true;
    if (session_.batch.stopped) return;
    view::Raster raster;
    int32_t left = 0, top = 0;
    if (!sheets_.pictureRaster(index, raster, left, top)) continue;
    if (raster.width == 0 || raster.height == 0) {
      session_.pc.message(session_.shownName(session_.table.pictures[index]) + ": picture of " +
                          std::to_string(raster.width) + " x " + std::to_string(raster.height) +
                          " has no pixels, left out of its sheet");
      ++session_.batch.counts.skipped;
      continue;
    }
    const size_t bytes = raster.pixels.size() + raster.covered.size();
    kept.push_back(keptBytes + bytes <= session_.options.sheetKeptBytes);
    if (kept.back()) keptBytes += bytes;
    else letGo(raster);
    rasters.push_back(std::move(raster));
    taken.push_back(index);
  }
  if (rasters.empty()) return;

  std::vector<view::GridSheetPicture> pictures;
  for (size_t k = 0; k < rasters.size(); ++k) {
    const PictureEntry& entry = session_.table.pictures[taken[k]];
    const std::string shown = session_.shownName(entry);
    std::vector<std::pair<std::string, std::string>> fields{{"lump", view::jsonString(shown)},
                                                            {"namespace", view::jsonString(word)},
                                                            {"kind", view::jsonString(kindWord(entry.kind))}};
    // An archive's or a folder's entry, by its path.
    if (const SourceEntry* source = session_.sourceOf(entry)) {
      fields.emplace_back("path", view::jsonString(platform::escapeText(source->path)));
    }
    pictures.push_back({&rasters[k], shown, std::move(fields)});
  }
  const view::ConsoleFont* font = sheets_.labelFont();
  const view::GridLayout layout = view::layOutGridSheet(pictures, font);
  const std::vector<std::pair<std::string, std::string>> members{{"namespace", view::jsonString(word)}};
  view::SheetCanvas canvas;
  std::string json;
  for (uint32_t page = 0; page < layout.pages.size(); ++page) {
    // The pictures of the page let go after their first reading, read again.
    std::vector<size_t> readAgain;
    for (size_t k = 0; k < rasters.size(); ++k) {
      if (layout.cells[k].page != page || kept[k]) continue;
      if (session_.pc.stopRequested()) session_.batch.stopped = true;
      if (session_.batch.stopped) return;
      view::Raster raster;
      int32_t left = 0, upper = 0;
      // A source changed under the batch leaves the cell empty, as told.
      if (sheets_.pictureRaster(taken[k], raster, left, upper) && raster.width == rasters[k].width &&
          raster.height == rasters[k].height) {
        rasters[k] = std::move(raster);
      }
      readAgain.push_back(k);
    }
    view::composeGridPage(layout, page, pictures, font, sheets_.inks(), members, canvas, json);
    sheets_.storeSheet(page == 0 ? name : name + "-" + std::to_string(page + 1), canvas, json);
    for (const size_t k : readAgain) letGo(rasters[k]);
  }
}

}  // namespace ombrelle
