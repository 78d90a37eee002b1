// Which kind of source a path is, told in this one place: a folder by
// being one, an archive by its first bytes (a zip's and a central
// directory, a 7z's and its headers), any other file a WAD.
#include <array>

#include "source/folder_source.h"
#include "source/seven_zip_source.h"
#include "source/wad_source.h"
#include "source/zip_source.h"
#include "wad/wad.h"

namespace ombrelle {

namespace {

// A 7z archive (pk7) whose headers libarchive reads; else read as a WAD, as any file is.
std::unique_ptr<Source> open7z(platform::EmulatedPc& pc, const std::string& name, uint16_t handle) {
  const uint32_t size = pc.dosSeekEnd(handle);
  std::unique_ptr<archive::Reader> reader = hostReaderOf(pc, handle, size);
  std::string reason;
  auto sevenZip = archive::SevenZipArchive::open(*reader, reason);
  if (!sevenZip) return std::make_unique<WadSource>(name, handle, std::move(reason));
  return std::make_unique<SevenZipSource>(pc, name, handle, size, std::move(reader), std::move(sevenZip));
}

// The file opened as handle: an archive is told by its first bytes,
// whatever its name (read beside DOS, so the WAD's reads stay as they are);
// one that opens as no archive is read as a WAD, as any file is.
std::unique_ptr<Source> openFile(platform::EmulatedPc& pc, const std::string& name, uint16_t handle) {
  std::array<uint8_t, wad::kHeaderBytes> first{};
  if (const auto file = pc.hostFileOf(handle)) pc.hostReadAt(*file, 0, first.size(), first.data());
  if (!wad::readHeader(first).isWad() && archive::looksLike7z(first)) return open7z(pc, name, handle);
  if (wad::readHeader(first).isWad() || !archive::looksLikeZip(first)) {
    return std::make_unique<WadSource>(name, handle, std::string());
  }
  const uint32_t size = pc.dosSeekEnd(handle);
  auto zip = std::make_unique<ZipSource>(pc, name, handle, size);
  // The directory read without libzip, so that the heads are read beside libzip, or without it.
  zip->directory = archive::readDirectory(zip->reader());
  if (zip->directory) return zip;
  // No central directory at all, neither here nor for libzip: the file is read as any other, as a WAD.
  std::string notZip;
  zip->archive = archive::ZipArchive::open(zip->reader(), notZip);
  if (zip->archive) return zip;
  return std::make_unique<WadSource>(name, handle, std::move(notZip));
}

}  // namespace

std::unique_ptr<Source> openSource(platform::EmulatedPc& pc, const std::vector<std::string>& names,
                                   const platform::FolderReading& reading, std::string& reason) {
  for (const std::string& name : names) {
    if (const auto handle = pc.dosOpen(name)) return openFile(pc, name, *handle);
    reason = pc.dosLastError();
    // A folder given is the source itself: a mod as it is developed.
    if (names.size() == 1) {
      if (auto listing = pc.dosListFolder(name, reading)) {
        return std::make_unique<FolderSource>(pc, name, std::move(*listing));
      }
    }
  }
  return nullptr;
}

}  // namespace ombrelle
