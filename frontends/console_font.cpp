// PSF console fonts read from their files, gzip-compressed or not.
#include "frontends/console_font.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "host/file_system.h"

namespace ombrelle::platform {

std::optional<ConsoleFont> loadConsoleFont(const std::string& path, std::string& error) {
  // Opened as the WAD is: never waiting on a FIFO or a device, and only a
  // regular file is read. zlib reads a file that is not compressed as it is.
  struct stat info {};
  std::string why;
  const int fd = openRegularFile(path, info, why);
  gzFile file = fd >= 0 ? gzdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    if (fd >= 0) {
      why = "out of memory";
      ::close(fd);
    }
    error = "cannot open the font " + path + ": " + why;
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[16384];
  int got = 0;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0 && bytes.size() < (64u << 20)) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  gzclose(file);
  if (got < 0) {
    error = "cannot read the font " + path;
    return std::nullopt;
  }
  auto font = parseConsoleFont(bytes, error);
  if (!font) error = path + ": " + error;
  return font;
}

std::optional<ConsoleFont> loadDefaultConsoleFont(std::string& error) {
  // Debian's console-setup-linux: the VGA fonts first, for the PC's look.
  for (const char* name : {"Uni2-VGA16", "Lat15-VGA16", "Uni1-VGA16", "Uni2-Fixed16", "Lat15-Fixed16"}) {
    std::string ignored;
    auto font = loadConsoleFont(std::string("/usr/share/consolefonts/") + name + ".psf.gz", ignored);
    if (font && font->width == 8 && font->height == 16) return font;
  }
  error = "no 8 x 16 console font in /usr/share/consolefonts (install console-setup-linux, or name one with --font=FILE)";
  return std::nullopt;
}

}  // namespace ombrelle::platform
