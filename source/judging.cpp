// The judging the sources of entries share: names and namespaces from
// paths, kinds from heads, the threads that judge.
#include "source/judging.h"

#include <algorithm>
#include <optional>

#include "bytes/ascii.h"

namespace ombrelle {

namespace {

// Whether a name of the path (between separators) begins with a dot, other
// than "." and "..", which are refused.
bool isHidden(std::string_view path, std::string_view separators) {
  for (size_t start = 0; start < path.size();) {
    const size_t end = std::min(path.find_first_of(separators, start), path.size());
    const std::string_view part = path.substr(start, end - start);
    // In "a/.git/x" the second part makes the path hidden. "." and ".." fall through to
    // refusedPath, which gives a reason; "..." counts as hidden.
    if (part.size() > 1 && part.front() == '.' && part != "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// On every false return skipped keeps its initial true and source stays unfilled. Only a refused
// path also sets refused, which lets a caller tell it from one left out silently.
bool placeEntry(JudgedEntry& entry, std::string path, uint64_t index, bool archive) {
  // A folder entry of an archive holds nothing; hidden files and folders
  // are left out, as a folder's are.
  const std::string_view separators = archive ? "/\\" : "/";
  if (path.ends_with("/") || (archive && path.ends_with("\\")) || isHidden(path, separators)) return false;
  // Copied first because refusedPath turns an archive's backslashes into slashes, while
  // entry.given must hold the path as stored.
  std::string given = path;
  if (const auto refused = refusedPath(path, archive)) {
    entry.given = std::move(given);
    entry.refused = "refused: " + *refused;
    return false;
  }
  entry.skipped = false;
  SourceEntry& source = entry.source;
  source.path = std::move(path);
  source.index = index;
  source.name = lumpNameOfPath(source.path);
  const size_t slash = source.path.rfind('/');
  if (slash != std::string::npos) source.folder = source.path.substr(0, slash);
  // Only the outermost folder chooses the namespace: "flats/sub/a.lmp" has folder "flats/sub" but
  // is placed by "flats".
  const std::string first = source.folder.substr(0, source.folder.find('/'));
  entry.place = source.folder.empty() ? Namespace::graphics : namespaceOfFolder(first);
  source.place = entry.place == Namespace::other ? first : std::string(namespaceWord(entry.place));
  return true;
}

// Needs entry.read.size and source.name already set. A short head is padded with zeros to the
// judged length, so the claimed size goes along to tell the entry's real length.
void judgeHead(JudgedEntry& entry, bool anyTextLump) {
  const SourceEntry& source = entry.source;
  const uint32_t claimed = entry.read.size;
  entry.head.resize(wad::kJudgedBytes, 0);
  entry.kind = wad::judgeLumpOfAll(entry.head, claimed);
  // An end screen by its name (ENDOOM.lmp, ENDOOM.bin) and size, or any of 4,000 bytes under --kind=text.
  wad::DirectoryEntry asLump;
  asLump.size = claimed;
  std::copy_n(source.name.begin(), std::min(source.name.size(), asLump.name.size()), asLump.name.begin());
  // A name longer than the directory's field was cut by the copy above, and its beginning could
  // pass for another lump's name, so it is not judged by name.
  if (source.name.size() <= asLump.name.size()) entry.kind = wad::judgeByName(entry.kind, asLump, anyTextLump);
  if (entry.place == Namespace::flats) entry.kind = wad::judgeInFlats(entry.kind, claimed);
}

void takeInPathOrder(std::vector<JudgedEntry>& judged,
                     const std::function<void(std::span<JudgedEntry* const>)>& take) {
  std::vector<JudgedEntry*> inOrder;
  inOrder.reserve(judged.size());
  for (JudgedEntry& entry : judged) inOrder.push_back(&entry);
  // A refused entry has an empty source.path, so it sorts by the path as stored. Only pointers
  // move; they hold as long as judged is not resized.
  std::ranges::stable_sort(inOrder, {}, [](const JudgedEntry* entry) -> const std::string& {
    return entry->refused.empty() ? entry->source.path : entry->given;
  });
  take(inOrder);
}

namespace {

// The namespace a marker's prefix (S of S_START) opens or ends.
std::optional<Namespace> markedBy(std::string_view prefix) {
  if (prefix == "S" || prefix == "SS") return Namespace::sprites;
  if (prefix == "P" || prefix == "PP" || prefix == "P1" || prefix == "P2" || prefix == "P3") {
    return Namespace::patches;
  }
  if (prefix == "F" || prefix == "FF" || prefix == "F1" || prefix == "F2" || prefix == "F3") {
    return Namespace::flats;
  }
  return std::nullopt;
}

}  // namespace

// Must see each directory entry once and in order, since the state carries over. P_START,
// P1_START, P1_END, P_END take depth_ through 1, 2, 1, 0, and the last returns to graphics.
Namespace NamespaceTracker::look(const wad::LumpName& name) {
  std::string text;
  for (const uint8_t byte : name) {
    if (byte == 0) break;
    text += static_cast<char>(asciiUpper(byte));
  }
  const size_t underscore = text.find('_');
  if (underscore == std::string_view::npos) return current_;
  const std::string_view prefix = std::string_view(text).substr(0, underscore);
  const std::string_view rest = std::string_view(text).substr(underscore + 1);
  const auto place = markedBy(prefix);
  if (!place) return current_;
  if (rest == "START") {
    // A start of another namespace replaces the open one at depth 1; the one replaced is not
    // resumed when the new one ends.
    depth_ = current_ == *place ? depth_ + 1 : 1;
    current_ = *place;
    return current_;
  }
  if (rest == "END" && current_ == *place) {
    if (--depth_ == 0) current_ = Namespace::graphics;
    // The end marker itself still belongs to the range it closes, though current_ may already be
    // graphics.
    return *place;
  }
  return current_;
}

unsigned judgeThreadsFor(size_t count, unsigned asked) {
  if (count < kThreadedEntries) return 1;
  // hardware_concurrency may give 0, which the clamp raises to 1. A number asked for is not held
  // to kMostJudgeThreads.
  const unsigned threads = asked != 0 ? asked : std::clamp(std::thread::hardware_concurrency(), 1u, kMostJudgeThreads);
  // Rounds up without adding to count, which would wrap for the SIZE_MAX that folderReading
  // passes. With slices of 32, 70 entries make 3, and no more threads than that are used.
  const size_t slices = count / kSliceEntries + (count % kSliceEntries != 0 ? 1 : 0);
  return static_cast<unsigned>(std::min<size_t>(threads, slices));
}

// Returns only when every thread has finished, as each jthread joins when started is destroyed;
// the reference to work stays valid until then. The same work runs on several threads at once, so
// it must share out its entries itself.
void onThreads(unsigned threads, const std::function<void()>& beside, const std::function<void()>& work) {
  std::vector<std::jthread> started;
  try {
    // The one added counts the calling thread, so threads of 0 or 1 start none.
    while (started.size() + 1 < threads) {
      started.emplace_back([&work] {
        platform::keepStopSignalsOut();
        work();
      });
    }
  } catch (const std::system_error&) {
  }
  beside();
  work();
}

}  // namespace ombrelle
