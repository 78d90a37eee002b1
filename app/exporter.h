// The export: the current picture written as a file (X), and the batches
// of every picture or of those named (F8, --export-all, --export), over the
// session, drawing each picture through the picture view and naming its
// file through the file naming the list shares.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/file_naming.h"
#include "app/picture_view.h"
#include "app/session.h"
#include "bytes/bytes.h"
#include "export/export.h"
#include "view/picture.h"

namespace ombrelle {

// Why files are not written into the folder at folder, which is or lies in
// the folder source: one line, for the batch's refusal and the viewer's.
std::string intoSourceRefusal(const std::string& folder, const std::string& source);

// The screens an export passes through, which the viewer shows: the text
// page, the graphics view (its DAC loaded), and export all's question.
class ExportScreens {
 public:
  virtual void enterTextMode() = 0;
  virtual void enterGraphicsMode() = 0;
  virtual void showConfirmScreen() = 0;

 protected:
  ~ExportScreens() = default;
};

class Exporter {
 public:
  Exporter(Session& session, PictureView& picture, FileNaming& naming, ExportScreens& screens)
      : session_(session), picture_(picture), naming_(naming), screens_(screens) {}
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;

  // X: the current picture exported, then what became of it in the status line.
  void exportAndTell();
  // F8: asked on its screen, then every picture in turn until a key, and the summary.
  enum class Outcome { declined, batchDone };
  Outcome exportAllPictures();
  // The batches of the command line: every picture (F8's, stopOnKey) or those named.
  void visitAllPictures(bool stopOnKey);
  void visitNamedPictures();
  // Every file handed over settled, and the failures not told yet told.
  void endBatch();
  // The pictures a batch of names takes, entry for entry: those --export
  // names (each name found or not in found), of the kinds and namespaces
  // asked for; without names, every picture of that selection.
  std::vector<bool> picturesAsked(std::vector<bool>& found) const;
  // Each name of --export that found no picture told, after the batch.
  void tellNamesMissing(const std::vector<bool>& found);
  // A file of a batch that no picture names (a sheet): name (its folders
  // made) below the output folder, bytes stored whole or not at all and
  // counted; false, told and counted as failed, when it is not handed over.
  bool storeBatchFile(const std::string& name, ByteSpan bytes);
  // Whether files would go into the folder being read, or inside it (the
  // next run would read them as entries): told once as an error when so.
  bool writesIntoSource(const std::string& folder);

 private:
  // The export of one picture (exporter.cpp).
  void exportCurrentPicture();
  // The folder files go to, absolute and escaped, and the format's name, for the status line.
  std::string outputFolderShown() const;
  std::string formatShown() const;
  // With --tree, the folder of the file at path, made before its first file.
  bool makeTreeFolder(const std::string& path);
  // The batch's start over the pictures of the table, grouped by the file each writes.
  void startBatch();
  void writePictureFile();
  bool writeBmpFile(const std::string& name, const std::string& path);
  bool writePngFile(const std::string& name, const std::string& path);
  bool storeFile(const std::string& path, ByteSpan bytes);
  // The rows at the light level chosen (a copy of them mapped), or the rows themselves.
  exporting::IndexedRows throughLight(const exporting::IndexedRows& rows);
  std::optional<uint16_t> createFile(const std::string& path, size_t expectedBytes);
  // A file that failed, told unless the batch has told enough of its kind.
  void tellFileFailure(const std::string& verb, const std::string& path, const std::string& reason);
  bool withinExportLimit(const std::string& name, uint32_t width, uint32_t height);
  // Counts (and tells of failures among) the files the emulated DOS has stored since the last call.
  void collectStoredFiles(bool waitForAll);
  // With --sync, flushes the files stored so far to the disk; a failure is told.
  void syncStoredFiles();
  // An archive's entries of small claims read whole on a thread of their
  // own ahead of a batch of all pictures, which the source's read takes.
  void startReadAhead();
  // End screens (exporter_end_screen.cpp), read by the picture view:
  // written as a picture in the console font or as ANSI text.
  bool writeEndScreenFile(const std::string& name, const std::string& path);
  // With --format=ansi, a picture that is no end screen is skipped and told
  // (by a batch once a run).
  void skipForAnsi(const PictureEntry& entry);

  Session& session_;
  PictureView& picture_;
  FileNaming& naming_;
  ExportScreens& screens_;
  bool outputFolderMade_ = false;  // the folder the options make makes, once made
  std::set<std::string> treeFoldersMade_;  // with --tree, the folders made so far
  // Whether this batch told of the pictures naming_ put into their namespace's folders.
  bool namespaceFoldersTold_ = false;
  view::Raster raster_;  // a picture laid out for its file
  std::vector<uint8_t> fileBytes_;  // a PNG encoded before it is stored
  std::vector<uint8_t> mappedRows_;  // a picture's rows at the light level chosen
  bool ansiSkipTold_ = false;
};

}  // namespace ombrelle
