// Nothing lost: whatever ends a batch (a key, SIGINT or SIGTERM, a full
// disk), the folder holds only complete BMP files and no temporary ones, an
// older file that could not be replaced is kept as it was, and the WAD's
// bytes are unchanged. The full disk is tried in memory and, when the test
// may mount one, on a real tmpfs; the signals go to the real program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "robustness/host_runs.h"
#include "test_support.h"

namespace ombrelle {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::get32;
using testing::isWholeBmp;
using testing::makePatch;
using testing::WadBuilder;

Bytes readFile(const fs::path& path) { return testing::readHostFile(path.string()); }
void writeFile(const fs::path& path, const Bytes& bytes) { testing::writeHostFile(path.string(), bytes); }

// Fails the test on any file that is neither a whole BMP nor one of `kept`;
// returns the names of the whole BMP files.
std::set<std::string> checkFolder(const std::map<std::string, Bytes>& files, const std::set<std::string>& kept = {}) {
  std::set<std::string> whole;
  for (const auto& [name, bytes] : files) {
    if (kept.contains(name)) continue;
    EXPECT_TRUE(name.ends_with(".BMP") && !name.starts_with(".")) << "stray file " << name;
    EXPECT_TRUE(isWholeBmp(bytes)) << name << " is not a whole BMP (" << bytes.size() << " bytes)";
    whole.insert(name);
  }
  return whole;
}

std::map<std::string, Bytes> folderFiles(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename()] = readFile(entry.path());
  return files;
}

// `count` pictures of `width` x `height`, named P000, P001 ...
Bytes picturesWad(int count, uint16_t width, uint16_t height) {
  WadBuilder wad;
  std::vector<testing::Column> columns(width);
  for (auto& column : columns) column = {{0, Bytes(std::min<uint16_t>(height, 255), 9)}};
  const Bytes patch = makePatch(width, height, columns);
  for (int i = 0; i < count; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "P%03d", i);
    wad.add(name, patch);
  }
  return wad.build();
}

struct TemporaryFolder : robustness::Folder {
  TemporaryFolder() : robustness::Folder("lost") {}
};

TEST(NothingLost, AKeyStopsTheBatchWithTheFileBeingWrittenWhole) {
  const Bytes wad = picturesWad(20, 64, 64);
  auto run = testing::runProgram(testing::wadFiles(wad), "Enter F8 y Down");
  auto files = run.machine->files.files;
  EXPECT_EQ(files.at("doom2.wad"), wad);
  files.erase("doom2.wad");
  files.erase("COLOR.PAL");
  EXPECT_EQ(checkFolder(files), std::set<std::string>{"P000.BMP"});
}

TEST(NothingLost, AFullDiskKeepsOlderFilesAndLeavesOnlyWholeOnes) {
  const Bytes wad = picturesWad(10, 320, 200);  // 65,078 bytes a file
  testing::Machine machine;
  machine.files.files = testing::wadFiles(wad);
  const Bytes older(100, 0xAB);
  machine.files.files["P001.BMP"] = older;
  machine.files.files["P007.BMP"] = older;
  // Room for four new files beside what is there; a replacement needs room for both at once.
  machine.files.capacity = machine.files.bytesStored() + 4 * 65078 + 1000;
  Viewer viewer(machine.pc, {});
  EXPECT_EQ(viewer.exportAll(), 1);

  auto files = machine.files.files;
  EXPECT_EQ(files.at("doom2.wad"), wad);
  files.erase("doom2.wad");
  files.erase("COLOR.PAL");
  EXPECT_EQ(files.at("P007.BMP"), older) << "a failed export keeps the file it would have replaced";
  const auto whole = checkFolder(files, {"P007.BMP"});
  EXPECT_EQ(whole, (std::set<std::string>{"P000.BMP", "P001.BMP", "P002.BMP", "P003.BMP"}));
  EXPECT_EQ(viewer.exportCounts().written, 4u);
  EXPECT_EQ(viewer.exportCounts().failed, 6u);
  const auto& messages = machine.frontEnd.messages;
  // The first failures by name, the others of the same kind counted.
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("more files failed the same way") != std::string::npos; }));
}

// A WAD whose own name is that of a picture's file, in the folder the files go to.
Bytes selfNamedWad() {
  WadBuilder wad;
  wad.add("PIC", makePatch(1, 1, {{{0, {1}}}}));
  wad.add("OTHER", makePatch(1, 1, {{{0, {2}}}}));
  return wad.build();
}

TEST(NothingLost, ALumpNamedLikeItsWadNeverReplacesIt) {
  const Bytes wad = selfNamedWad();
  testing::Machine machine;
  machine.files.files = {{"PIC.BMP", wad}};
  Viewer viewer(machine.pc, ViewerOptions{"PIC.BMP", ""});
  EXPECT_EQ(viewer.exportAll(), 1);
  EXPECT_EQ(machine.files.files.at("PIC.BMP"), wad);
  EXPECT_TRUE(machine.files.files.contains("OTHER.BMP"));
  const auto& messages = machine.frontEnd.messages;
  EXPECT_NE(std::find(messages.begin(), messages.end(), "cannot create PIC.BMP: would replace a file being read"), messages.end());

  TemporaryFolder folder;
  writeFile(folder.path / "PIC.BMP", wad);
  platform::HostFileSystem host;
  platform::EmulatedPc pc(host);
  testing::RecordingFrontEnd frontEnd;
  pc.setFrontEnd(&frontEnd);
  Viewer onHost(pc, ViewerOptions{(folder.path / "PIC.BMP").string(), folder.path.string()});
  EXPECT_EQ(onHost.exportAll(), 1);
  EXPECT_EQ(readFile(folder.path / "PIC.BMP"), wad);
  EXPECT_TRUE(isWholeBmp(readFile(folder.path / "OTHER.BMP")));
}

// A tmpfs of `bytes` mounted on a fresh folder, when this process may mount one.
struct SmallDisk {
  TemporaryFolder folder;
  bool mounted = false;
  std::string why;
  explicit SmallDisk(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted = ::mount("ombrelle-test", folder.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted) why = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted) ::umount2(folder.path.c_str(), MNT_DETACH);
  }
};

// Unnamed files linked into place, or (where a file system has none) hidden names renamed into place.
class RealFullDisk : public ::testing::TestWithParam<bool> {};

TEST_P(RealFullDisk, KeepsOlderFilesAndLeavesNoTemporaryOnes) {
  SmallDisk disk(256 * 1024);
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs to fill (" << disk.why << "); needs root";
  TemporaryFolder wadFolder;
  const fs::path wadPath = wadFolder.path / "many.wad";
  const Bytes wad = picturesWad(10, 320, 200);
  writeFile(wadPath, wad);
  const Bytes older(100, 0xAB);
  writeFile(disk.folder.path / "P007.BMP", older);

  platform::HostFileSystem host;
  host.useUnnamedFiles(GetParam());
  platform::EmulatedPc pc(host);
  testing::RecordingFrontEnd frontEnd;
  pc.setFrontEnd(&frontEnd);
  Viewer viewer(pc, ViewerOptions{wadPath.string(), disk.folder.path.string()});
  EXPECT_EQ(viewer.exportAll(), 1);

  EXPECT_EQ(readFile(wadPath), wad);
  const auto files = folderFiles(disk.folder.path);
  EXPECT_EQ(files.at("P007.BMP"), older) << "a failed export keeps the file it would have replaced";
  const auto whole = checkFolder(files, {"P007.BMP"});
  EXPECT_GE(viewer.exportCounts().written, 1u);
  EXPECT_GE(viewer.exportCounts().failed, 1u);
  EXPECT_EQ(whole.size(), viewer.exportCounts().written);
  const auto& messages = frontEnd.messages;
  EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                         [](const std::string& m) {
                           return m.find("P007.BMP: No space left on device") != std::string::npos ||
                                  (m.find("failed the same way (cannot write in ") != std::string::npos &&
                                   m.find(": No space left on device)") != std::string::npos);
                         }),
            messages.end());
}

INSTANTIATE_TEST_SUITE_P(Ways, RealFullDisk, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& unnamed) {
                           return std::string(unnamed.param ? "UnnamedFiles" : "HiddenNames");
                         });

// The real program, exporting in a batch that would take long, stopped by a
// signal once its first file is there.
class Signalled : public ::testing::TestWithParam<int> {};

TEST_P(Signalled, StopsBetweenFilesLeavingOnlyWholeOnes) {
  TemporaryFolder folder;
  const fs::path wadPath = folder.path / "long.wad";
  const fs::path output = folder.path / "out";
  const fs::path errors = folder.path / "stderr.txt";
  // Two small lumps in turn under 400,000 entries and 500 names: no entry
  // shares its lump with the next, so every one is exported.
  WadBuilder builder;
  const Bytes patch = makePatch(4, 4, {{{0, {1, 2, 3, 4}}}});
  const uint32_t first = builder.addData(patch), second = builder.addData(patch);
  constexpr int kEntries = 400000;
  for (int i = 0; i < kEntries; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "S%03d", i % 500);
    builder.addEntry(name, i % 2 == 0 ? first : second, static_cast<uint32_t>(patch.size()));
  }
  const Bytes wad = builder.build();
  writeFile(wadPath, wad);

  const pid_t child = robustness::startOmbrelle({"--export-all", "--output-dir=" + output.string(), wadPath.string()},
                                                folder.path, errors);
  ASSERT_GT(child, 0);

  // Waits for the batch to be under way; a child that ends first fails below.
  auto started = [&] {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(output, ignored))
      if (entry.path().extension() == ".BMP") return true;
    return false;
  };
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 60000 && !started(); ++i) {
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(ended) << "the program ended before its batch began";
  ASSERT_EQ(kill(child, GetParam()), 0);
  // The signal ends it within seconds, or the test fails saying so.
  bool gone = false;
  for (int i = 0; i < 10000 && !gone; ++i) {
    gone = waitpid(child, &status, WNOHANG) == child;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!gone) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(gone) << "still running 10 s after the signal";

  ASSERT_TRUE(WIFEXITED(status)) << "the signal ends the program through its own way out";
  EXPECT_EQ(WEXITSTATUS(status), 1) << "a stopped batch is not a whole one";
  const Bytes told = readFile(errors);
  const std::string text(told.begin(), told.end());
  // "1 file written" when the signal came as the first file was stored (a slow machine, a sanitizer).
  std::smatch summary;
  ASSERT_TRUE(std::regex_search(text, summary, std::regex("([0-9,]+) files? written, 0 failed"))) << text;
  std::string written = summary[1].str();
  std::erase(written, ',');
  EXPECT_LT(std::stoul(written), static_cast<unsigned long>(kEntries)) << "the batch stopped early: " << text;
  EXPECT_FALSE(checkFolder(folderFiles(output)).empty());
  EXPECT_EQ(readFile(wadPath), wad);
}

INSTANTIATE_TEST_SUITE_P(Signals, Signalled, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(signal.param == SIGINT ? "Sigint" : "Sigterm");
                         });

}  // namespace
}  // namespace ombrelle
