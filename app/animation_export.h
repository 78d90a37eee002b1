// --format=gif: a batch writes each animated flat or texture as one
// animated GIF in place of one file a picture, over the session, drawing
// each frame as its PNG export lays it out (Sheets::pictureRaster) and
// storing the files through the export's batch.
#pragma once

#include "app/exporter.h"
#include "app/file_naming.h"
#include "app/session.h"
#include "app/sheets.h"
#include "wad/animations.h"

namespace ombrelle {

class AnimationExport {
 public:
  AnimationExport(Session& session, Sheets& pictures, Exporter& exporter, FileNaming& naming)
      : session_(session), pictures_(pictures), exporter_(exporter), naming_(naming) {}

  // The animations whose first picture --export-all or --export takes, each
  // as FIRST.GIF where the first picture's file would go (with --sheet, a
  // strip of its frames, FIRST.png beside FIRST.json); then the batch's
  // end. With names, none of which begins an animation: told, the batch
  // fails. The caller tells the summary.
  void writeAll();

 private:
  // The strip of an animation's frames (rasters, one a frame), name.png and name.json.
  void writeStrip(const wad::Animation& animation, uint32_t first, const std::string& name,
                  const std::vector<view::Raster>& rasters);

  Session& session_;
  Sheets& pictures_;
  Exporter& exporter_;
  FileNaming& naming_;
};

}  // namespace ombrelle
