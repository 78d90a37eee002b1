// Tiny WADs and whole runs for the tests.
#include "test_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "bytes/bytes.h"

// Every binary linked with these helpers asks for this symbol (see
// tests/CMakeLists.txt), so the watch is set up before its tests, even where
// a binary uses nothing else of this file.
extern "C" {
extern const bool ombrelleNothingLeftRunning;
}

namespace ombrelle::testing {

void put16(Bytes& bytes, size_t at, uint32_t value) { putLe16(bytes, at, value); }
void put32(Bytes& bytes, size_t at, uint32_t value) { putLe32(bytes, at, value); }

// Bounds-checked, so a test that reads past a file fails instead of reading zeros.
uint32_t get16(const Bytes& bytes, size_t at) {
  (void)bytes.at(at + 1);
  return le16(bytes, at);
}
uint32_t get32(const Bytes& bytes, size_t at) {
  (void)bytes.at(at + 3);
  return le32(bytes, at);
}

namespace {

// A file of /proc whole, or "" once its process is gone (a read then fails with ESRCH).
std::string readProcFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  // A read that fails part way drops the text already gathered, so a caller gets the whole file or
  // nothing.
  return got < 0 ? std::string() : text;
}

// Every process below this one, with its state as /proc/PID/stat tells it.
std::vector<std::pair<pid_t, char>> processesBelow() {
  // Each stat file names only the parent, so one pass over /proc gathers the children of every
  // parent, and the walk below then goes down from this process.
  std::map<pid_t, std::vector<std::pair<pid_t, char>>> children;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readProcFile("/proc/" + name + "/stat");
    // The command's name may hold spaces and parentheses: the fields come after its last ')'.
    const size_t close = stat.rfind(')');
    // After the last ')' come a space, the state, a space and the parent's id. In "42 (a b) S 7"
    // the parenthesis is at 7, the state at 9 and the parent at 11, hence the offsets 2 and 4.
    if (close == std::string::npos || close + 4 >= stat.size()) continue;  // gone meanwhile
    const char state = stat[close + 2];
    const pid_t parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
    children[parent].emplace_back(static_cast<pid_t>(std::stol(name)), state);
  }
  std::vector<std::pair<pid_t, char>> below;
  std::vector<pid_t> todo{getpid()};
  while (!todo.empty()) {
    const pid_t top = todo.back();
    todo.pop_back();
    for (const auto& child : children[top]) {
      below.push_back(child);
      todo.push_back(child.first);
    }
  }
  return below;
}

// The waitpid loop takes any ended child of this process, not orphans alone, so a test must have
// collected the exit codes of its own children before this runs.
std::vector<pid_t> aliveBelow() {
  // Orphans that came back here and ended are taken first.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::vector<pid_t> alive;
  // A zombie is still listed in /proc until its parent waits for it, but it runs nothing, so it
  // does not count as left over.
  for (const auto& [pid, state] : processesBelow())
    if (state != 'Z' && state != 'X') alive.push_back(pid);
  return alive;
}

// The kernel ends each argument with a zero byte: the last ones are dropped and those between
// become spaces. "?" stands for a process that is gone or has no command line.
std::string commandLine(pid_t pid) {
  std::string line = readProcFile("/proc/" + std::to_string(pid) + "/cmdline");
  while (!line.empty() && line.back() == '\0') line.pop_back();
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line.empty() ? "?" : line;
}

// Ends, after each test, what it left running, and fails the test naming it.
class NothingLeftRunning final : public ::testing::EmptyTestEventListener {
  // Google Test calls listeners for end events in the reverse of the order they were added, so
  // this one runs before the default printer, and a failure added here still counts for the test
  // that is ending.
  void OnTestEnd(const ::testing::TestInfo& /*test*/) override {
    for (const std::string& left : endWhatIsLeft()) ADD_FAILURE() << "still running at the end of the test: " << left;
  }
};

bool watch() {
  // As subreaper this process becomes the parent of descendants whose own parent ended. Without it
  // they would go to init, drop out of the tree that processesBelow walks, and be missed. A
  // refusal is only printed; the tests still run.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) std::perror("cannot become the tests' subreaper");
  ::testing::UnitTest::GetInstance()->listeners().Append(new NothingLeftRunning);
  return true;
}

}  // namespace

// Waits for the processes below this one to end by themselves, then kills those that did not and
// collects them. The result names the processes that outlived the grace, so an empty one means
// that nothing had to be killed.
std::vector<std::string> endWhatIsLeft(std::optional<double> graceSeconds) {
  using Clock = std::chrono::steady_clock;
  const char* given = std::getenv("OMBRELLE_TEST_GRACE");
  // The argument wins over the environment, and that over ten seconds. Text that is no number
  // gives 0 from atof, so what is alive is then killed almost at once.
  const double grace = graceSeconds ? *graceSeconds : given != nullptr ? std::atof(given) : 10.0;
  const auto end = Clock::now() + std::chrono::duration<double>(grace);
  // Nothing is left once two looks find nothing: a process born after the
  // first look's listing of /proc, to a parent that then ended, is missed by it.
  std::vector<pid_t> alive;
  for (int emptyLooks = 0;;) {
    alive = aliveBelow();
    emptyLooks = alive.empty() ? emptyLooks + 1 : 0;
    // The time limit counts only while something is alive: an empty first look is always followed
    // by a second one, 10 ms later. Looks that find one process, none, one, none, none stop at the
    // fifth, as a live process sets the count back to 0.
    if (emptyLooks == 2 || (!alive.empty() && Clock::now() > end)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(emptyLooks != 0 ? 10 : 50));
  }
  // Named before the kill, since a killed process no longer has a command line to read.
  std::vector<std::string> left;
  for (const pid_t pid : alive) left.push_back(commandLine(pid) + " (pid " + std::to_string(pid) + ")");
  for (const pid_t pid : alive) {
    // Killing the group also takes members started since the last look. The tests' own group is
    // spared, or this process would kill itself. getpgid gives -1 for a process already gone, and
    // negating that would aim the signal at process 1.
    const pid_t group = getpgid(pid);
    if (group > 0 && group != getpgrp()) kill(-group, SIGKILL);
    kill(pid, SIGKILL);
  }
  // What was killed comes back here, at the latest once its parents are gone.
  const auto killed = Clock::now() + std::chrono::seconds(10);
  while (!aliveBelow().empty() && Clock::now() < killed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return left;
}

// A file that is missing or cannot be opened gives empty bytes, the same as an empty file.
Bytes readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeHostFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 1078 is 14 bytes of file header, 40 of picture header and 256 palette entries of 4. A 320 by 200
// picture must thus be 1078 + 64000 = 65078 bytes long. Rows are counted without padding, which
// holds for widths that are a multiple of four. The size is tested first because get32 throws past
// the end, and the 64-bit product cannot wrap round.
bool isWholeBmp(const Bytes& bytes) {
  return bytes.size() >= 1078 && bytes[0] == 'B' && bytes[1] == 'M' && get32(bytes, 2) == bytes.size() &&
         1078 + uint64_t{get32(bytes, 18)} * get32(bytes, 22) == bytes.size();
}

BmpHeader readHeader(const Bytes& file) {
  EXPECT_GE(file.size(), 54u);
  // Filled by position: the order of these reads must match the order of BmpHeader's fields.
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  return {get32(file, 2),  get32(file, 10), get32(file, 14), get32(file, 18), get32(file, 22),
          get16(file, 26), get16(file, 28), get32(file, 30), get32(file, 34)};
}

// A BMP stores its bottom row first, while y counts from the top. In a picture 4 wide and 3 high,
// (1, 0) is at 1078 + 2 * 4 + 1 = 1087. x must be below the width, or the index falls into another
// row.
uint8_t pixelAt(const Bytes& file, uint32_t x, uint32_t y) {
  const uint32_t width = get32(file, 18), height = get32(file, 22);
  return file.at(1078 + (height - 1 - y) * width + x);
}

uint32_t WadBuilder::add(const std::string& name, const Bytes& data) {
  const uint32_t position = addData(data);
  addEntry(name, position, static_cast<uint32_t>(data.size()));
  return position;
}

// Position and size are taken as given, so an entry can share another's data or point outside the
// file.
void WadBuilder::addEntry(const std::string& name, uint32_t filepos, uint32_t size) {
  entries_.push_back({filepos, size, name});
}

// The returned offset counts from the start of the file and relies on build putting the data
// straight after the 12-byte header: a first lump of 5 bytes is at 12, the next at 17.
uint32_t WadBuilder::addData(const Bytes& data) {
  const uint32_t position = static_cast<uint32_t>(12 + data_.size());
  data_.insert(data_.end(), data.begin(), data.end());
  return position;
}

Bytes WadBuilder::build(const char* identification) const {
  Bytes wad(12);
  std::memcpy(wad.data(), identification, 4);
  wad.insert(wad.end(), data_.begin(), data_.end());
  put32(wad, 4, static_cast<uint32_t>(entries_.size()));
  // The directory starts where the data ends, so the size must be taken before the first entry is
  // appended.
  put32(wad, 8, static_cast<uint32_t>(wad.size()));
  for (const Entry& entry : entries_) {
    Bytes raw(16);
    put32(raw, 0, entry.filepos);
    put32(raw, 4, entry.size);
    // raw starts as zeros, so a name shorter than eight bytes is padded with them; a longer one is
    // cut.
    std::memcpy(raw.data() + 8, entry.name.data(), std::min<size_t>(8, entry.name.size()));
    wad.insert(wad.end(), raw.begin(), raw.end());
  }
  return wad;
}

namespace {

std::vector<uint8_t> deflated(const std::vector<uint8_t>& data) {
  z_stream stream{};
  // Negative window bits give a raw deflate stream without zlib's header and checksum, which is
  // the form a zip entry holds.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound leaves room for the worst case, so the single call with Z_FINISH can end the
  // stream.
  std::vector<uint8_t> out(deflateBound(&stream, data.size()));
  stream.next_in = const_cast<uint8_t*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

namespace {

// libarchive's write callback. It returns the full size, as a smaller count would mean that only
// part of the block was taken.
la_ssize_t appendTo(struct archive*, void* out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), bytes, bytes + size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

Bytes sevenZipOf(const std::vector<std::pair<std::string, Bytes>>& files, const char* method) {
  Bytes out;
  struct archive* writing = archive_write_new();
  EXPECT_EQ(archive_write_set_format_7zip(writing), ARCHIVE_OK);
  EXPECT_EQ(archive_write_set_format_option(writing, "7zip", "compression", method), ARCHIVE_OK);
  EXPECT_EQ(archive_write_set_bytes_in_last_block(writing, 1), ARCHIVE_OK);  // no padding
  EXPECT_EQ(archive_write_open(writing, &out, nullptr, appendTo, nullptr), ARCHIVE_OK);
  for (const auto& [path, bytes] : files) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    EXPECT_EQ(archive_write_header(writing, entry), ARCHIVE_OK);
    // An empty file is complete with its header.
    if (!bytes.empty()) {
      EXPECT_EQ(archive_write_data(writing, bytes.data(), bytes.size()), la_ssize_t(bytes.size()));
    }
    archive_entry_free(entry);
  }
  // Closing sends what is still pending, the 7z headers included, through appendTo. Before it, out
  // is not a whole archive.
  EXPECT_EQ(archive_write_close(writing), ARCHIVE_OK);
  archive_write_free(writing);
  return out;
}

// Writes local headers with their data to one buffer and the central directory to another, then
// joins them and adds the end record. The claimed values go into both headers in place of the true
// ones, so a test can make an entry lie about its size or its CRC.
Bytes zipOf(const std::vector<Written>& entries) {
  std::vector<uint8_t> out, directory;
  for (const Written& entry : entries) {
    const std::vector<uint8_t> stored = entry.deflate ? deflated(entry.data) : entry.data;
    const uint32_t crc = entry.claimedCrc.value_or(
        static_cast<uint32_t>(crc32(0, entry.data.data(), static_cast<uInt>(entry.data.size()))));
    const uint32_t size = entry.claimedSize.value_or(static_cast<uint32_t>(entry.data.size()));
    // A method that is set changes only the number in the headers, not the bytes: they are
    // deflated or stored as entry.deflate says.
    const uint16_t method = entry.method != 0 ? entry.method : entry.deflate ? 8 : 0;
    // Taken before the local header is appended, as the central directory must point to that
    // header's first byte.
    const auto offset = static_cast<uint32_t>(out.size());
    // Both headers hold these fields in the same order; the central one only adds some, so one
    // loop keeps the two in step.
    for (std::vector<uint8_t>* header : {&out, &directory}) {
      const bool central = header == &directory;
      appendLe32(*header, central ? 0x02014b50 : 0x04034b50);
      if (central) appendLe16(*header, 20);
      appendLe16(*header, 20);
      appendLe16(*header, entry.flags);
      appendLe16(*header, method);
      appendLe32(*header, 0);  // time and date
      appendLe32(*header, crc);
      appendLe32(*header, static_cast<uint32_t>(stored.size()));
      appendLe32(*header, size);
      appendLe16(*header, static_cast<uint32_t>(entry.name.size()));
      appendLe16(*header, 0);
      if (central) {
        appendLe32(*header, 0);  // comment, disk
        appendLe16(*header, 0);
        appendLe32(*header, 0);  // attributes
        appendLe32(*header, offset);
      }
      header->insert(header->end(), entry.name.begin(), entry.name.end());
      if (!central) header->insert(header->end(), stored.begin(), stored.end());
    }
  }
  // For one stored entry of 5 bytes named "A" this is 30 + 1 + 5 = 36.
  const auto directoryAt = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  appendLe32(out, 0x06054b50);
  appendLe32(out, 0);
  // The entries on this disk, then in all. Both fields have 16 bits, so the record can count 65535
  // entries at most.
  appendLe16(out, static_cast<uint32_t>(entries.size()));
  appendLe16(out, static_cast<uint32_t>(entries.size()));
  appendLe32(out, static_cast<uint32_t>(directory.size()));
  appendLe32(out, directoryAt);
  appendLe16(out, 0);
  return out;
}


Bytes wadOf(const std::vector<std::pair<std::string, Bytes>>& lumps, const char* identification) {
  WadBuilder wad;
  for (const auto& [name, data] : lumps) wad.add(name, data);
  return wad.build(identification);
}

// Finds the directory through the offset at byte 8 of the header. Entries are 16 bytes long, so
// entry 2 starts 32 bytes into it; its name, in the last eight, is left alone.
void setEntry(Bytes& wad, uint32_t index, uint32_t filepos, uint32_t size) {
  const uint32_t at = get32(wad, 8) + 16 * index;
  put32(wad, at, filepos);
  put32(wad, at + 4, size);
}

// The tail goes after the directory, and the entry then points to the old end of the file. A size
// greater than the tail's makes a lump that runs past the end.
Bytes endingWith(Bytes wad, uint32_t index, const Bytes& tail, uint32_t size) {
  const uint32_t position = static_cast<uint32_t>(wad.size());
  wad.insert(wad.end(), tail.begin(), tail.end());
  setEntry(wad, index, position, size);
  return wad;
}

// A width, a height and two zero offsets make 8 bytes, then follow one offset for each column and
// the columns themselves. Columns missing from the list become empty ones. A post holds at most
// 255 pixels, as its length is one byte.
Bytes makePatch(uint16_t width, uint16_t height, const std::vector<Column>& columns) {
  Bytes lump(8 + 4 * static_cast<size_t>(width));
  put16(lump, 0, width);
  put16(lump, 2, height);
  for (uint16_t x = 0; x < width; ++x) {
    // The lump's end is where this column will start. With a width of 2 the first is at 16; if it
    // has one post of one pixel, it takes 5 bytes and the closing 255, so the second is at 22.
    put32(lump, 8 + 4 * static_cast<size_t>(x), static_cast<uint32_t>(lump.size()));
    if (x < columns.size()) {
      for (const Post& post : columns[x]) {
        lump.push_back(post.topdelta);
        lump.push_back(static_cast<uint8_t>(post.pixels.size()));
        lump.push_back(0);
        lump.insert(lump.end(), post.pixels.begin(), post.pixels.end());
        lump.push_back(0);
      }
    }
    lump.push_back(255);
  }
  return lump;
}

// Decodes a patch into the rows a test expects. covered tells a pixel of colour 0 from a hole, and
// where posts overlap the later one wins.
PatchRows patchRows(const Bytes& lump, uint32_t width, uint32_t height, bool tall) {
  PatchRows rows{Bytes(size_t{width} * height, 0), Bytes(size_t{width} * height, 0)};
  const uint32_t columns = get16(lump, 0);
  for (uint32_t x = 0; x < columns && x < width; ++x) {
    size_t at = get32(lump, 8 + 4 * size_t{x});
    long lastTop = -1;
    while (lump.at(at) != 255) {
      const uint32_t topdelta = lump.at(at), length = lump.at(at + 1);
      // In a tall patch a top not below the last one is added to it: 250, 4, 20 become 250, 254,
      // 274. lastTop starts at -1, so a column's first top is always taken as it stands.
      const long top = tall && topdelta <= lastTop ? lastTop + topdelta : topdelta;
      lastTop = top;
      for (uint32_t j = 0; j < length; ++j) {
        const size_t y = static_cast<size_t>(top) + j;
        if (y >= height) continue;
        rows.pixels[y * width + x] = lump.at(at + 3 + j);
        rows.covered[y * width + x] = 1;
      }
      // Over the top, the length, the pixels and the unused byte on either side of them.
      at += 4 + length;
    }
  }
  return rows;
}

// Each post counts up from its own first value, so a wrong row or the wrong post on top shows in
// the pixels. In column 1 the top 50 is greater than the 40 before it but is still relative, as it
// is compared with the reached row 240.
Bytes tallPatch() {
  auto run = [](size_t length, uint8_t first) {
    Bytes pixels(length);
    for (size_t i = 0; i < length; ++i) pixels[i] = static_cast<uint8_t>(first + i);
    return pixels;
  };
  // Tall tops, column 0: 250, 254, 274 (over the post before). Column 1:
  // 10, 200, 240, 290, then 300 (past the last row).
  return makePatch(2, 300,
                   {{{250, run(5, 1)}, {4, run(30, 10)}, {20, run(16, 60)}},
                    {{10, run(20, 80)}, {200, run(10, 110)}, {40, run(6, 130)}, {50, run(8, 140)}, {10, run(5, 150)}}});
}

// Row by row, 64 by 64. The parameter is a plain function pointer, so a lambda passed here cannot
// capture.
Bytes makeFlat(uint8_t (*pixel)(int x, int y)) {
  Bytes flat(4096);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) flat[static_cast<size_t>(y * 64 + x)] = pixel(x, y);
  return flat;
}

// Components are six-bit, 0 to 63: entry 10 is 10, 6, 53. The colours repeat after 64 entries, so
// 3 and 67 look the same and only their index tells them apart.
Bytes makePalette() {
  Bytes palette(768);
  for (size_t i = 0; i < 256; ++i) {
    palette[i * 3] = static_cast<uint8_t>(i & 63);
    palette[i * 3 + 1] = static_cast<uint8_t>((i * 7) & 63);
    palette[i * 3 + 2] = static_cast<uint8_t>((255 - i) & 63);
  }
  return palette;
}

std::array<uint8_t, 768> shownPalette() {
  const Bytes six = makePalette();
  std::array<uint8_t, 768> full{};
  // Widens six bits to eight by repeating the top two at the bottom, so 0 stays 0, 32 becomes 130
  // and 63 becomes 255.
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(six[i] << 2 | six[i] >> 4);
  return full;
}

std::string screenText(const platform::EmulatedPc& pc) {
  std::string text;
  for (int row = 0; row < platform::kTextRows; ++row) text += pc.textRow(row) + "\n";
  return text;
}

uint32_t frameHash(const platform::EmulatedPc& pc) {
  // The 32-bit FNV-1a hash; the product is meant to wrap round.
  uint32_t hash = 2166136261u;
  for (const uint8_t byte : pc.frame()) hash = (hash ^ byte) * 16777619u;
  return hash;
}

std::map<std::string, Bytes> wadFiles(const Bytes& wad, const std::string& wadName) {
  return {{wadName, wad}, {"COLOR.PAL", makePalette()}};
}

std::vector<uint64_t> readCounts(const platform::EmulatedPc& pc, uint16_t handle) {
  std::vector<uint64_t> counts;
  for (const auto& event : pc.ioLog())
    if (event.kind == platform::IoEvent::Kind::read && event.handle == handle) counts.push_back(event.value);
  return counts;
}

// pc keeps a pointer to frontEnd and a callback that holds this, so a Machine must stay at its
// address once made.
Machine::Machine() {
  pc.setFrontEnd(&frontEnd);
  pc.setVerbosity(platform::Verbosity::verbose);  // the facts of the start-up kept apart, for the tests that look
  pc.onKeyWait = [this](platform::EmulatedPc& machine) {
    const bool text = machine.videoMode() == platform::kTextMode;
    // A graphics screen is recorded as one word; the frame hash in waits is what tells two of them
    // apart. Each key wait adds one element to both lists.
    screens.push_back(text ? screenText(machine) : "graphics");
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    waits.push_back({screens.back(), machine.screenGeneration(), frameHash(machine), std::string(machine.notice(now)),
                     machine.status()});
  };
}

void Machine::keys(const std::string& names) {
  std::string unknown;
  // The whole list is parsed before a key is pushed, so one unknown name fails the test and pushes
  // none.
  const auto parsed = platform::parseKeyList(names, unknown);
  if (!parsed) ADD_FAILURE() << "unknown key " << unknown;
  else
    for (const platform::Key key : *parsed) pc.pushKey(key);
}

std::string listText(std::map<std::string, Bytes> files, ViewerOptions options, bool json) {
  Machine machine;
  machine.files.files = std::move(files);
  Viewer viewer(machine.pc, std::move(options));
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(viewer.listPictures(out, json), 0);
  // The position after writing is the length of the text, so it must be read before the rewind.
  std::string text(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
  std::fclose(out);
  return text;
}

// Logging and keys are set before the viewer runs, so the log covers the whole run and the keys
// are waiting. The machine is on the heap, which keeps pc at its address when the Run is returned.
Run runProgram(std::map<std::string, Bytes> files, const std::string& keys, ViewerOptions options) {
  Run run;
  run.machine = std::make_unique<Machine>();
  run.machine->files.files = std::move(files);
  run.machine->pc.setIoLogging(true);
  run.machine->keys(keys);
  run.viewer = std::make_unique<Viewer>(run.machine->pc, std::move(options));
  run.exitCode = run.viewer->run();
  return run;
}

}  // namespace ombrelle::testing

// Initialised before main, which is when the listener gets added. A const is local to its file by
// default; the extern declaration above makes this one visible to the linker under its plain name.
const bool ombrelleNothingLeftRunning = ombrelle::testing::watch();
