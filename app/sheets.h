// --sheet: contact sheets in place of one file a picture, over the session,
// drawing each picture through the picture view and storing the sheets
// through the export's batch. The layouts and the JSON are view/sheet.h's;
// this only reads the pictures and writes the files.
//
// For a sheet of any layout, what a part needs is public here:
// pictureRaster (a picture at its true size, as its PNG export lays it out),
// labelFont and inks (the labels' font and colours), sheetFolder (where
// sheets go) and storeSheet (NAME.png and NAME.json, counted in the batch).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/exporter.h"
#include "app/file_naming.h"
#include "app/picture_view.h"
#include "app/session.h"
#include "app/sheet_encoders.h"
#include "view/sheet.h"

namespace ombrelle {

class Sheets {
 public:
  Sheets(Session& session, PictureView& picture, FileNaming& naming, Exporter& exporter)
      : session_(session), picture_(picture), naming_(naming), exporter_(exporter) {}
  ~Sheets();
  Sheets(const Sheets&) = delete;
  Sheets& operator=(const Sheets&) = delete;

  // The batch of --sheet over the pictures --export-all or --export takes:
  // one sheet a sprite of the sprites' namespace, then the batch's end
  // (every file settled); the caller tells the summary.
  void writeAll();

  // The picture at index drawn and laid out at its true size (pixels and
  // mask, a patch's posts by the tall patch rule), with its offsets (0 for a
  // kind without); false when it has no picture to give (told, counted as
  // skipped or failed as its single export would be).
  bool pictureRaster(uint32_t index, view::Raster& raster, int32_t& left, int32_t& top);
  // The console font of the labels, loaded once; null without one, told
  // once (sheets are then written without labels).
  const view::ConsoleFont* labelFont();
  // The labels' colours: the palette's nearest to white, over its nearest to black.
  view::SheetInks inks() const;
  // What a picture that cannot be drawn is left out of: its sheet, or
  // under --format=gif its GIF (its strip with --sheet).
  std::string_view leftOutOf() const;
  // The folder sheets of a namespace go to below the output folder: its
  // word ("sprites/") with --tree and for an archive's or a folder's
  // pictures, else none ("").
  std::string sheetFolder(const std::string& namespaceWord) const;
  // name.png (the canvas as an indexed PNG of the palette's own bytes, the
  // background transparent) and name.json, name holding its folders below
  // the output folder; each file whole or not at all, counted in the batch.
  // The canvas's background is settled first (view::settleBackground) and
  // its pixels taken: it comes back holding another sheet's buffers, to be
  // reset. The PNG is encoded on a thread of its own and the files stored
  // in the order the sheets were handed over, at the latest by finishSheets.
  void storeSheet(const std::string& name, view::SheetCanvas& canvas, const std::string& json);
  // Every sheet handed over stored (or told as failed).
  void finishSheets();

 private:
  // The sheets of the sprites among the pictures asked (entry for entry).
  void writeSpriteSheets(const std::vector<bool>& asked);
  // The encoders, started with the first sheet.
  SheetEncoders& encoders();
  // A sheet handed to the encoders; the oldest stored while they hold as many as they take.
  void handSheet(std::unique_ptr<SheetEncoders::Sheet> sheet);
  // The oldest sheet handed over stored, once encoded; false when none waits.
  bool storeOldest();

  // The most threads that encode sheets beside the program's.
  static constexpr unsigned kEncoderThreads = 4;

  Session& session_;
  PictureView& picture_;
  FileNaming& naming_;
  Exporter& exporter_;
  bool fontTold_ = false;
  std::unique_ptr<SheetEncoders> encoders_;  // made with the first sheet
};

}  // namespace ombrelle
