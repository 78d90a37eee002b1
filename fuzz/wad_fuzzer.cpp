// libFuzzer target: arbitrary bytes as the WAD (or a zip or 7z archive,
// when they begin as one), and a whole headless run of the viewer over them on an
// in-memory disk, then their thumbnail, their animations' report and their
// animations as GIF files; and the same bytes as an ANIMATED, a SWITCHES
// and an ANIMDEFS lump, their animations resolved. Besides the sanitizers' own checks,
// a run must end normally, close every file, leave the WAD's bytes as they
// were, and leave only complete BMP files behind; the thumbnail is written
// at its size or not at all.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/names.h"
#include "app/viewer.h"
#include "archive/seven_zip.h"
#include "archive/zip.h"
#include "bytes/ascii.h"
#include "bytes/bytes.h"
#include "host/file_system.h"
#include "pc/keys.h"
#include "pc/pc.h"
#include "wad/animations.h"
#include "wad/colormap.h"

namespace {

using namespace ombrelle;

// The headless front end, without the messages: a run tells the user of
// every refused file, which would drown the fuzzer's own output.
struct QuietFrontEnd final : platform::FrontEnd {
  bool waitForKey(platform::EmulatedPc& /*pc*/) override { return false; }
  void message(const std::string& /*text*/) override {}
};

// Every navigation key from both views, T and X on several entries (the
// first, the second, the last, one page on), the light level's and the
// palette's steps (with --all) and X between them, help, a declined F8, a batch
// stopped at once by the key behind it, and last a batch that runs through
// the whole table because no key waits behind it.
constexpr const char* kKeys =
    "Enter x Down x Up PgDn x PgUp End x Home Left Right "
    "Space x t x Down t x End t x Home PgDn x PgUp Up Down ] ] = x [ - - ? Esc "
    "Space Space Tab F8 Esc N F8 y Enter Down Space F8 Y";

std::vector<platform::Key> keys() {
  std::string unknown;
  auto parsed = platform::parseKeyList(kKeys, unknown);
  if (!parsed) {
    std::fprintf(stderr, "unknown key %s\n", unknown.c_str());
    std::abort();
  }
  return *parsed;
}


// The texture counts of the TEXTURE1 and TEXTURE2 lumps the directory
// names cut to most: 64 KiB of recipes make thousands of textures of up to
// 16 Mi pixels each.
void cutTextureCounts(std::vector<uint8_t>& wad, uint32_t most) {
  if (wad.size() < 12) return;
  const uint32_t count = ombrelle::le32(wad, 4), directory = ombrelle::le32(wad, 8);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = uint64_t{directory} + 16 * uint64_t{i};
    if (at + 16 > wad.size()) break;
    std::string name;
    for (size_t k = 0; k < 8 && wad[at + 8 + k] != 0; ++k) name += static_cast<char>(ombrelle::asciiUpper(wad[at + 8 + k]));
    if (name != "TEXTURE1" && name != "TEXTURE2") continue;
    const uint32_t position = ombrelle::le32(wad, at);
    if (position + uint64_t{4} <= wad.size() && ombrelle::le32(wad, position) > most) {
      ombrelle::putLe32(wad, position, most);
    }
  }
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

// The bytes as the animations' lumps, each definition resolved over names
// that the definitions themselves give (and names none gives), so that
// ranges, pics and their failures are all reached.
void readAsAnimationLumps(ombrelle::ByteSpan bytes) {
  using namespace ombrelle::wad;
  std::vector<AnimationDefinition> definitions = readAnimated(bytes).animations;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const AnimdefsText animdefs = readAnimdefs(text);
  definitions.insert(definitions.end(), animdefs.animations.begin(), animdefs.animations.end());
  for (const std::string& error : animdefs.errors)
    if (!error.starts_with("line ")) fail("an ANIMDEFS error without its line: " + error);
  static_cast<void>(readSwitches(bytes));
  std::vector<std::string> names{"NUKAGE1", "NUKAGE2", "NUKAGE3"};
  for (const AnimationDefinition& definition : definitions) {
    names.push_back(definition.last);
    names.push_back(definition.first);
    if (names.size() > 256) break;
  }
  const PictureOrder flats(names, true), textures(names, false);
  for (const Animation& animation : resolveAnimations(definitions, flats, textures).animations) {
    if (animation.frames.empty()) fail("an animation of no frame");
    for (const AnimationFrame& frame : animation.frames)
      if (frame.picture >= names.size()) fail("a frame past the pictures");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<platform::Key> script = keys();
  std::vector<uint8_t> wad(data, data + size);
  // A batch writes every picture at the size its header claims, up to 16 Mi
  // pixels each, and any number of entries may name the same lump: 64 KiB
  // can ask for thousands of such files, minutes of work asked for rather
  // than a hang. The count is cut so that one run stays short; directories
  // of any count are tested in tests/robustness.
  constexpr uint32_t kMostEntries = 64;
  // A zip or 7z archive (told by its first bytes) is left whole.
  const bool zip = archive::looksLikeZip(wad) || archive::looksLike7z(wad);
  if (!zip && wad.size() >= 8 && ombrelle::le32(wad, 4) > kMostEntries) {
    wad[4] = kMostEntries;
    wad[5] = wad[6] = wad[7] = 0;
  }
  cutTextureCounts(wad, kMostEntries);

  platform::MemoryFileSystem files;
  // No COLOR.PAL, so the search for the WAD's PLAYPAL is fuzzed as well.
  files.files["doom2.wad"] = wad;
  // A small disk, so that the full-disk path is taken by large pictures.
  files.capacity = 8u * 1024 * 1024;
  platform::EmulatedPc pc(files);
  QuietFrontEnd frontEnd;
  pc.setFrontEnd(&frontEnd);
  for (const platform::Key key : script) pc.pushKey(key);

  // The input's last bit picks the files' format, so both writers are
  // fuzzed; the bit before it --all, so that PNG lumps and raw screens are
  // too; the one before that --tree, the folders by namespace.
  ViewerOptions options;
  const bool png = size > 0 && (data[size - 1] & 1) != 0;
  options.format = png ? FileFormat::png : FileFormat::bmp;
  options.allPictures = size > 0 && (data[size - 1] & 2) != 0;
  options.tree = size > 0 && (data[size - 1] & 4) != 0;
  // Bits 3 to 5 a light level, a palette of PLAYPAL and a Boom colormap by
  // name, their numbers from the byte before (a level or a palette the
  // tables do not hold included).
  const uint8_t number = size > 1 ? data[size - 2] : 0;
  if (size > 0 && (data[size - 1] & 8) != 0) options.lightLevel = number % (wad::kInvulnerabilityRow + 1);
  if (size > 0 && (data[size - 1] & 16) != 0) options.playpalIndex = number % wad::kPlaypalCount;
  if (size > 0 && (data[size - 1] & 32) != 0) options.colormapName = "WATERMAP";
  // End screens are drawn with a font of one glyph pattern.
  options.loadFont = [](std::string& error) {
    std::vector<uint8_t> psf(4 + 256 * 16, 0x5A);
    psf[0] = 0x36, psf[1] = 0x04, psf[2] = 0, psf[3] = 16;
    return view::parseConsoleFont(psf, error);
  };
  Viewer viewer(pc, options);
  const int exitCode = viewer.run();

  if (exitCode != 0) fail("exit code " + std::to_string(exitCode));
  if (pc.openFileCount() != 0) fail("files left open");
  if (files.files.at("doom2.wad") != wad) fail("the WAD was changed");
  // An archive's pictures go into their entries' folders, never outside the
  // current one. A WAD's go into the output folder itself, or with --tree
  // into their namespaces' folders; with --all, a picture whose file name
  // another namespace's picture takes goes into its namespace's folder too.
  const bool namesByPath = viewer.source() != nullptr && viewer.source()->namesByPath();
  const bool folders = options.tree || options.allPictures || namesByPath;
  for (const auto& [name, bytes] : files.files) {
    if (name == "doom2.wad") continue;
    const auto slash = name.rfind('/');
    const bool inFolder = slash != std::string::npos;
    const bool namespaceFolder =
        inFolder && std::find(std::begin(kNamespaceWords), std::end(kNamespaceWords), name.substr(0, slash)) !=
                        std::end(kNamespaceWords);
    if (!namesByPath &&
        (options.tree ? !namespaceFolder : inFolder && !(options.allPictures && namespaceFolder))) {
      fail("file " + name + " in the wrong folder");
    }
    if (folders && slash != std::string::npos && !files.folders.contains(name.substr(0, slash))) {
      fail("file " + name + " in no folder made");
    }
    if (name.starts_with("/") || name.starts_with("../") || name.find("/../") != std::string::npos) {
      fail("file " + name + " outside the folder");
    }
    if (name.size() < 4 || name.compare(name.size() - 4, 4, png ? ".PNG" : ".BMP") != 0) fail("unexpected file " + name);
    if (png) {
      // A whole PNG: its signature first, its IEND chunk last.
      static constexpr uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
      // A PNG lump is written as it is, with whatever follows its IEND.
      const bool ends = options.allPictures ? std::search(bytes.begin(), bytes.end(), kEnd, kEnd + 12) != bytes.end()
                                            : bytes.size() >= 12 && std::equal(kEnd, kEnd + 12, bytes.end() - 12);
      const auto& signature = exporting::kPngSignature;
      if (bytes.size() < 8 + 12 || !std::equal(signature.begin(), signature.end(), bytes.begin()) || !ends) {
        fail(name + " is not a whole PNG");
      }
      continue;
    }
    if (bytes.size() < 1078 || bytes[0] != 'B' || bytes[1] != 'M') fail(name + " has no BMP header");
    const uint64_t width = ombrelle::le32(bytes, 18), height = ombrelle::le32(bytes, 22);
    if (ombrelle::le32(bytes, 2) != bytes.size() || 1078 + width * height != bytes.size()) fail(name + " is incomplete");
  }

  // And its thumbnail, on a machine of its own: written whole and no larger
  // than asked, or (exit code 1) not at all.
  platform::EmulatedPc thumbnailPc(files);
  thumbnailPc.setFrontEnd(&frontEnd);
  Viewer thumbnailer(thumbnailPc, options);
  constexpr uint32_t kThumbnailSide = 48;
  const int thumbnailCode = thumbnailer.thumbnail(kThumbnailSide, "thumbnail.png");
  if (thumbnailPc.openFileCount() != 0) fail("files left open by the thumbnail");
  if (files.files.at("doom2.wad") != wad) fail("the WAD was changed by the thumbnail");
  const auto thumbnail = files.files.find("thumbnail.png");
  if ((thumbnailCode == 0) != (thumbnail != files.files.end())) fail("thumbnail exit code " + std::to_string(thumbnailCode));
  if (thumbnail != files.files.end()) {
    const std::vector<uint8_t>& bytes = thumbnail->second;
    const uint32_t width = ombrelle::be32(bytes, 16), height = ombrelle::be32(bytes, 20);
    if (bytes.size() < 33 || width == 0 || width > kThumbnailSide || height == 0 || height > kThumbnailSide) {
      fail("the thumbnail is not of the size asked");
    }
  }
  // The animations' report, then every animation as a GIF: each file whole.
  {
    ViewerOptions animated = options;
    animated.allPictures = true;
    platform::EmulatedPc reportPc(files);
    reportPc.setFrontEnd(&frontEnd);
    // Opened once: a report per input would run out of descriptors.
    static std::FILE* const nowhere = std::fopen("/dev/null", "w");
    if (nowhere == nullptr) fail("no /dev/null");
    Viewer(reportPc, animated).reportAnimations(nowhere);
    if (reportPc.openFileCount() != 0) fail("files left open by the animations' report");

    animated.format = FileFormat::gif;
    animated.outputDirectory = "gifs";
    animated.makeOutputFolder = true;
    platform::EmulatedPc gifPc(files);
    gifPc.setFrontEnd(&frontEnd);
    Viewer(gifPc, animated).exportAll();
    if (gifPc.openFileCount() != 0) fail("files left open by the GIF batch");
    if (files.files.at("doom2.wad") != wad) fail("the WAD was changed by the GIF batch");
    for (const auto& [name, bytes] : files.files) {
      if (!name.starts_with("gifs/")) continue;
      if (bytes.size() < 14 || !std::equal(bytes.begin(), bytes.begin() + 6, "GIF89a") || bytes.back() != 0x3B) {
        fail(name + " is not a whole GIF");
      }
    }
  }
  readAsAnimationLumps({data, size});
  return 0;
}
