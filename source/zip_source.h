// A zip archive source: the file read beside DOS, its central directory.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "source/source.h"

namespace ombrelle {

// A zip archive (pk3): the host's file under its DOS handle, its central
// directory as read without libzip (none when it could not be), and
// libzip's archive when it had to be opened to tell the file an archive.
class ZipSource final : public Source {
 public:
  ZipSource(platform::EmulatedPc& pc, std::string path, uint16_t handle, uint32_t size);
  std::string_view word() const override { return "archive"; }
  // Positioned reads of the file, safe from several threads at once
  // whatever DOS does meanwhile; a reader of its own for each thread.
  std::unique_ptr<archive::Reader> newReader() const;
  archive::Reader& reader() { return *reader_; }
  std::optional<std::vector<archive::DirectoryRecord>> directory;
  std::unique_ptr<archive::ZipArchive> libzipArchive;

 private:
  platform::EmulatedPc& pc_;
  uint32_t size_;
  std::unique_ptr<archive::Reader> reader_;
};

}  // namespace ombrelle
