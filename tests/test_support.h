// Helpers for the tests: tiny WADs built in memory, and whole runs of the
// program on an emulated PC over an in-memory file system.
//
// A test binary linked with these helpers cannot pass a test that leaves
// something running: the binary is made the subreaper of what it starts
// (orphans come back to it, whatever sessions or groups they made), and at
// each test's end whatever is still alive below it after a grace period is
// named in a failure of that test, with its command line, and killed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/viewer.h"
#include "host/file_system.h"
#include "frontends/headless.h"
#include "pc/keys.h"
#include "pc/pc.h"

namespace ombrelle::testing {

using Bytes = std::vector<uint8_t>;

// A WAD: header, lump data in order, then the directory.
class WadBuilder {
 public:
  // A lump with its data; returns its file position.
  uint32_t add(const std::string& name, const Bytes& data);
  // A directory entry with any position and size, data or not.
  void addEntry(const std::string& name, uint32_t filepos, uint32_t size);
  // Raw bytes in the data area (a lump's data without an entry); returns their position.
  uint32_t addData(const Bytes& data);
  Bytes build(const char* identification = "PWAD") const;

 private:
  struct Entry {
    uint32_t filepos;
    uint32_t size;
    std::string name;
  };
  Bytes data_;
  std::vector<Entry> entries_;
};

// An entry of a zip archive built by zipOf: its bytes, stored or deflated,
// and what its headers claim (its size, its CRC, its method, its flags) where
// a test makes them lie.
struct Written {
  Written(std::string n, std::vector<uint8_t> d, bool compress = true, std::optional<uint32_t> size = {},
          std::optional<uint32_t> crc = {}, uint16_t claimedMethod = 0, uint16_t flagBits = 0)
      : name(std::move(n)), data(std::move(d)), deflate(compress), claimedSize(size), claimedCrc(crc),
        method(claimedMethod), flags(flagBits) {}
  std::string name;
  std::vector<uint8_t> data;
  bool deflate;
  std::optional<uint32_t> claimedSize;
  std::optional<uint32_t> claimedCrc;
  uint16_t method;  // when not 0, the method claimed in place of store or deflate
  uint16_t flags;
};

// A zip archive of the entries: local headers and data, the central
// directory, the end record.
Bytes zipOf(const std::vector<Written>& entries);

// A 7z archive of the files in the order given, written by libarchive (all
// in one solid block), compressed by method ("lzma2", "lzma1", "bzip2",
// "deflate", "store").
Bytes sevenZipOf(const std::vector<std::pair<std::string, Bytes>>& files, const char* method = "lzma2");

// A WAD of the given lumps, in order.
Bytes wadOf(const std::vector<std::pair<std::string, Bytes>>& lumps, const char* identification = "PWAD");
// Sets directory entry `index` of a built WAD.
void setEntry(Bytes& wad, uint32_t index, uint32_t filepos, uint32_t size);
// Puts `tail` at the very end of the file, after the directory, as the data
// of entry `index` with the given size, so that the file ends inside it.
Bytes endingWith(Bytes wad, uint32_t index, const Bytes& tail, uint32_t size);

// One post of a patch column: its topdelta and its pixels.
struct Post {
  uint8_t topdelta;
  Bytes pixels;
};
using Column = std::vector<Post>;

// A patch lump: header, column offsets, columns each after the one before.
Bytes makePatch(uint16_t width, uint16_t height, const std::vector<Column>& columns);
// A patch's pixels as rows of the given size, each column read from its
// columnofs on, and a mask of what a post drew. A post starts at its
// topdelta, or with `tall` by the tall patch rule: at the top of the post
// before it in its column plus its topdelta when that is at or below that top.
struct PatchRows {
  Bytes pixels, covered;
};
PatchRows patchRows(const Bytes& lump, uint32_t width, uint32_t height, bool tall);
// A 2 x 300 tall patch whose posts overwrite, reach past row 254 and past
// the last row under the tall rule, and fall elsewhere under the described one.
Bytes tallPatch();
// A 64 x 64 flat whose pixel (x, y) is f(x, y).
Bytes makeFlat(uint8_t (*pixel)(int x, int y));
// A palette file whose colour i is (i & 63, (i * 7) & 63, (255 - i) & 63).
Bytes makePalette();
// That palette's colours at 8 bits, as the viewer widens them ((v << 2) | (v >> 4)).
std::array<uint8_t, 768> shownPalette();

void put16(Bytes& bytes, size_t at, uint32_t value);
void put32(Bytes& bytes, size_t at, uint32_t value);
uint32_t get16(const Bytes& bytes, size_t at);
uint32_t get32(const Bytes& bytes, size_t at);

// Files of the host, whole.
Bytes readHostFile(const std::string& path);
void writeHostFile(const std::string& path, const Bytes& bytes);
// A whole BMP: the size its header gives, which is also what its width and height make.
bool isWholeBmp(const Bytes& bytes);
// The fields of a BMP's headers, the file checked to start with "BM".
struct BmpHeader {
  uint32_t fileSize, offBits, infoSize, width, height, planes, bitCount, compression, imageSize;
};
BmpHeader readHeader(const Bytes& file);
// Pixel (x, y) of an 8-bit bottom-up BMP.
uint8_t pixelAt(const Bytes& file, uint32_t x, uint32_t y);

// The headless front end, keeping the messages for the user.
struct RecordingFrontEnd final : platform::FrontEnd {
  std::vector<std::string> messages;
  std::vector<std::string> paletteNotices;  // the facts of the start-up (--verbose), apart from the messages
  bool waitForKey(platform::EmulatedPc& /*pc*/) override { return false; }
  void message(const std::string& text) override { messages.push_back(text); }
  void note(const std::string& text) override { paletteNotices.push_back(text); }
};

// What a key wait found on the screen.
struct KeyWait {
  std::string text;       // the text screen, or "graphics"
  uint64_t generation;    // the screen's change count: equal to the last one's when nothing was drawn
  uint32_t frameHash;
  std::string notice;     // the status line's notice then, or ""
  std::string status;     // the status line then
};

// An emulated PC over an in-memory file system, with the headless front end.
struct Machine {
  platform::MemoryFileSystem files;
  platform::EmulatedPc pc{files};
  RecordingFrontEnd frontEnd;
  std::vector<std::string> screens;  // the text screen (or "graphics") at each key wait
  std::vector<KeyWait> waits;

  Machine();
  void keys(const std::string& names);
};

// The processes still alive below this one after up to `graceSeconds` (10 s,
// or OMBRELLE_TEST_GRACE) for them to end: each one's command line and pid,
// once it and its process group have been killed and reaped.
std::vector<std::string> endWhatIsLeft(std::optional<double> graceSeconds = {});

// Runs the whole program with the given keys; the machine keeps every effect.
struct Run {
  std::unique_ptr<Machine> machine;
  std::unique_ptr<Viewer> viewer;
  int exitCode = -1;

  platform::EmulatedPc& pc() { return machine->pc; }
  const ViewerState& state() const { return viewer->state(); }
  const std::vector<std::string>& screens() const { return machine->screens; }
  const std::vector<KeyWait>& waits() const { return machine->waits; }
  const std::vector<std::string>& messages() const { return machine->frontEnd.messages; }
  const Bytes& file(const std::string& name) const { return machine->files.files.at(name); }
  bool hasFile(const std::string& name) const { return machine->files.files.contains(name); }
};

Run runProgram(std::map<std::string, Bytes> files, const std::string& keys, ViewerOptions options = {});
// What --list prints over the files (its exit code checked to be 0).
std::string listText(std::map<std::string, Bytes> files, ViewerOptions options, bool json = false);

// The 25 rows of a text screen, as the machine shows them now.
std::string screenText(const platform::EmulatedPc& pc);
uint32_t frameHash(const platform::EmulatedPc& pc);
// A WAD and a palette file as a file set for runProgram.
std::map<std::string, Bytes> wadFiles(const Bytes& wad, const std::string& wadName = "doom2.wad");
// The reads of the given handle, in order: the counts asked for.
std::vector<uint64_t> readCounts(const platform::EmulatedPc& pc, uint16_t handle);

}  // namespace ombrelle::testing
