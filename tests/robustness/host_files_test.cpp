// The host's files under the real program: opens that must return at once
// whatever the name is (a FIFO, a device, a folder, a dangling link, a
// socket), deaths and limits in the middle of a 16 MiB write that leave
// only whole files and no hidden ones, a key stop of the writers, and
// running out of memory told in one line. The sweep of hidden files has
// its own file, sweep_test.cpp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "robustness/host_runs.h"
#include "test_support.h"

namespace ombrelle {
namespace {

using namespace robustness;

// ---- opens that return at once ----

enum class Oddity { fifo, device, folder, danglingLink, socket };

void makeOdd(Oddity oddity, const fs::path& path) {
  switch (oddity) {
    case Oddity::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Oddity::device: fs::create_symlink("/dev/zero", path); break;
    case Oddity::folder: fs::create_directory(path); break;
    case Oddity::danglingLink: fs::create_symlink(path.string() + ".gone", path); break;
    case Oddity::socket: {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
      ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
      close(fd);  // the socket's name stays
      break;
    }
  }
}

struct OddOpen {
  const char* what;
  Oddity oddity;
};

class OddNames : public ::testing::TestWithParam<OddOpen> {};

TEST_P(OddNames, TheWadAndTheDefaultNameAreRefusedAtOnce) {
  Folder folder;
  makeOdd(GetParam().oddity, folder.path / "x.wad");
  makeOdd(GetParam().oddity, folder.path / "doom2.wad");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--export-all", "x.wad"}, std::vector<std::string>{"--export-all"}}) {
    const Outcome run = runOmbrelle(arguments, folder.path, 10);
    ASSERT_FALSE(run.timedOut) << "the open waited";
    if (GetParam().oddity == Oddity::folder && arguments.size() == 2) {
      // A folder named is a source of its own, here one holding no picture.
      EXPECT_EQ(run.code, 0) << run.errors;
      EXPECT_NE(run.errors.find("ombrelle: x.wad: no pictures found"), std::string::npos) << run.errors;
      continue;
    }
    EXPECT_EQ(run.code, 1) << run.errors;
    // Named with the system's reason: the WAD, or the default names when none is given.
    EXPECT_NE(run.errors.find(arguments.size() == 2 ? "ombrelle: cannot open x.wad: " : "neither doom2.wad nor doom.wad"),
              std::string::npos)
        << run.errors;
  }
}

TEST_P(OddNames, APaletteFileThatIsNoFileIsPassedOverAtOnce) {
  Folder folder;
  writeFile(folder.path / "x.wad", smallWad());
  makeOdd(GetParam().oddity, folder.path / "COLOR.PAL");
  const Outcome run = runOmbrelle({"--export-all", "--output-dir=out", "x.wad"}, folder.path, 10);
  ASSERT_FALSE(run.timedOut) << "the open waited";
  EXPECT_EQ(run.code, 0) << run.errors;
  EXPECT_TRUE(isWholeBmp(readFile(folder.path / "out/DOT.BMP")));
}

INSTANTIATE_TEST_SUITE_P(Opens, OddNames,
                         ::testing::Values(OddOpen{"Fifo", Oddity::fifo}, OddOpen{"DevZero", Oddity::device},
                                           OddOpen{"Folder", Oddity::folder},
                                           OddOpen{"DanglingLink", Oddity::danglingLink},
                                           OddOpen{"Socket", Oddity::socket}),
                         [](const auto& param) { return std::string(param.param.what); });

// ---- deaths and limits in the middle of large files ----

constexpr int kLargeFiles = 6;
constexpr size_t kLargeFileBytes = 1078 + 4096 * 4096;

// Six pictures of 4096 x 4096, a 16 MiB file each, over two lumps in turn
// so that every entry is written.
Bytes largePicturesWad() {
  WadBuilder wad;
  std::vector<testing::Column> columns(4096);
  columns.back() = {{0, Bytes(200, 5)}};
  const Bytes patch = makePatch(4096, 4096, columns);
  const uint32_t first = wad.addData(patch), second = wad.addData(patch);
  for (int i = 0; i < kLargeFiles; ++i)
    wad.addEntry("BIG" + std::to_string(i), i % 2 == 0 ? first : second, static_cast<uint32_t>(patch.size()));
  return wad.build();
}

enum class Ending { sigkill, sigsegv, sigterm, fileSizeLimit };

struct Death {
  const char* what;
  Ending ending;
  bool overOlderFiles;  // the folder already holds a file of every name
};

class LargeWrites : public ::testing::TestWithParam<Death> {};

TEST_P(LargeWrites, LeaveOnlyWholeFilesAndNoHiddenOnes) {
  const Death death = GetParam();
  Folder folder;
  writeFile(folder.path / "big.wad", largePicturesWad());
  const fs::path out = folder.path / "out";
  const Bytes older(100, 0xAB);
  const auto prepareOut = [&] {
    fs::remove_all(out);
    fs::create_directory(out);
    if (death.overOlderFiles)
      for (int i = 0; i < kLargeFiles; ++i) writeFile(out / ("BIG" + std::to_string(i) + ".BMP"), older);
  };
  prepareOut();
  const std::vector<std::string> arguments{"--export-all", "--output-dir=out", "big.wad"};

  std::optional<rlim_t> limit;
  std::function<void(pid_t)> during;
  if (death.ending == Ending::fileSizeLimit) {
    limit = 8u << 20;
  } else {
    const int signal = death.ending == Ending::sigkill ? SIGKILL : death.ending == Ending::sigsegv ? SIGSEGV : SIGTERM;
    // Once the first file is there, another is being written.
    during = [&, signal](pid_t child) {
      for (int i = 0; i < 20000; ++i) {
        bool started = false;
        // A hidden file may be renamed between the listing and the look at its size.
        std::error_code gone;
        for (const auto& entry : fs::directory_iterator(out))
          started = started || fs::file_size(entry.path(), gone) == kLargeFileBytes;
        if (started) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      kill(child, signal);
    };
  }
  Outcome run = runOmbrelle(arguments, folder.path, 120, limit, {}, during);
  // On a loaded machine the stop may come only once the last file is stored:
  // the batch then ended whole (exit 0), which shows nothing of a stop, so it is run again.
  for (int tries = 1; death.ending == Ending::sigterm && run.exited && run.code == 0 && tries < 4; ++tries) {
    prepareOut();
    run = runOmbrelle(arguments, folder.path, 120, limit, {}, during);
  }
  ASSERT_FALSE(run.timedOut);

  Contents after = contents(out);
  if (!death.overOlderFiles) {
    EXPECT_EQ(after.hidden, std::set<std::string>{});
  }
  for (const std::string& name : after.broken) EXPECT_EQ(readFile(out / name), older) << name << " is broken";
  switch (death.ending) {
    case Ending::sigkill:
      EXPECT_FALSE(run.exited);
      break;
    case Ending::sigsegv:
      // A sanitizer takes the crash and ends the program itself.
      if (!kSanitized) {
        EXPECT_FALSE(run.exited);
      }
      break;
    case Ending::sigterm: {
      // A stop: every file handed to the writers is stored before the summary counts it.
      ASSERT_TRUE(run.exited) << run.errors;
      EXPECT_EQ(run.code, 1);
      // One file is "1 file written": a slow machine may take the signal as the first is stored.
      const size_t whole = after.whole.size();
      const std::string counted = std::to_string(whole) + (whole == 1 ? " file" : " files") + " written, 0 failed";
      EXPECT_NE(run.errors.find(counted), std::string::npos) << run.errors;
      break;
    }
    case Ending::fileSizeLimit:
      // Every file is past the limit: each fails as on a full disk, told by name and reason.
      ASSERT_TRUE(run.exited) << "killed by signal " << run.signal;
      EXPECT_EQ(run.code, 1);
      // The first three by name, the others counted in one line.
      EXPECT_NE(run.errors.find("ombrelle: cannot write out/BIG2.BMP: File too large\n"), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find("ombrelle: ... and 3 more files failed the same way (cannot write in out: File too large)"),
                std::string::npos)
          << run.errors;
      EXPECT_NE(run.errors.find("0 files written, 6 failed"), std::string::npos) << run.errors;
      EXPECT_TRUE(after.whole.empty());
      EXPECT_EQ(after.broken.size(), death.overOlderFiles ? size_t{kLargeFiles} : 0u) << "older files are kept";
      break;
  }

  // The next run removes what a killed one left, and leaves nothing of its own.
  const Outcome again = runOmbrelle(arguments, folder.path, 120);
  EXPECT_EQ(again.code, 0) << again.errors;
  after = contents(out);
  EXPECT_EQ(after.hidden, std::set<std::string>{});
  EXPECT_TRUE(after.broken.empty());
  EXPECT_EQ(after.whole.size(), size_t{kLargeFiles});
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LargeWrites,
    ::testing::Values(Death{"Sigkill", Ending::sigkill, false}, Death{"SigkillOverOlder", Ending::sigkill, true},
                      Death{"Sigsegv", Ending::sigsegv, false}, Death{"SigsegvOverOlder", Ending::sigsegv, true},
                      Death{"Sigterm", Ending::sigterm, false}, Death{"SigtermOverOlder", Ending::sigterm, true},
                      Death{"FileSizeLimit", Ending::fileSizeLimit, false},
                      Death{"FileSizeLimitOverOlder", Ending::fileSizeLimit, true}),
    [](const auto& param) { return std::string(param.param.what); });

// ---- a key stops the writers' batch ----

// Presses a key after a number of looks at the keyboard.
struct KeyAfter final : platform::FrontEnd {
  int polls = 0;
  int pressAt = 5;
  std::vector<std::string> messages;
  bool waitForKey(platform::EmulatedPc&) override { return false; }
  void poll(platform::EmulatedPc& pc) override {
    if (++polls == pressAt) pc.pushKey({0x39, ' '});
  }
  void message(const std::string& text) override { messages.push_back(text); }
};

TEST(HostFiles, AKeyStopsTheBatchAndEveryFileHandedOverIsCountedWhole) {
  Folder folder;
  WadBuilder wad;
  const Bytes patch = makePatch(320, 200, std::vector<testing::Column>(320, {{0, Bytes(200, 3)}}));
  for (int i = 0; i < 60; ++i) wad.add("P" + std::to_string(i), patch);
  writeFile(folder.path / "many.wad", wad.build());
  const fs::path out = folder.path / "out";
  fs::create_directory(out);

  platform::HostFileSystem files;
  platform::EmulatedPc pc(files);
  KeyAfter frontEnd;
  pc.setFrontEnd(&frontEnd);
  pc.pushKey({0x1C, 0x0D});  // past the help screen
  pc.pushKey({0x42, 0});     // F8
  pc.pushKey({0x15, 'y'});
  // Only the batch looks at the keyboard between keys: the tenth look is one of its own.
  frontEnd.pressAt = 10;
  Viewer viewer(pc, ViewerOptions{(folder.path / "many.wad").string(), out.string()});
  EXPECT_EQ(viewer.run(), 0);
  EXPECT_TRUE(viewer.state().graphicsView) << "the batch ran and ended in the graphics view";

  const Contents after = contents(out);
  EXPECT_TRUE(after.hidden.empty());
  EXPECT_TRUE(after.broken.empty());
  EXPECT_GE(after.whole.size(), 10u) << "the files before the key are all there";
  EXPECT_LT(after.whole.size(), 60u) << "the key stopped the batch";
  EXPECT_EQ(viewer.exportCounts().written, after.whole.size());
  ASSERT_FALSE(frontEnd.messages.empty());
  EXPECT_EQ(frontEnd.messages.back(),
            std::to_string(after.whole.size()) + " files written, 0 failed, 0 pictures skipped; stopped before the end");
}

// ---- memory ----

TEST(HostFiles, RunningOutOfMemoryIsToldInOneLine) {
  if (kSanitized) GTEST_SKIP() << "sanitized builds cannot run under an address-space limit";
  Folder folder;
  // A directory claimed to fill a 600 MiB sparse file.
  Bytes header = WadBuilder().build("IWAD");
  testing::put32(header, 4, 0xFFFFFFFF);
  writeFile(folder.path / "vast.wad", header);
  fs::resize_file(folder.path / "vast.wad", 600u << 20);
  // The viewer reads every entry the file holds (a batch refuses such a directory at once).
  const Outcome run = runOmbrelle({"--frontend=headless", "--keys=Enter", "vast.wad"}, folder.path, 60, {}, 256u << 20);
  ASSERT_TRUE(run.exited) << "killed by signal " << run.signal << ": " << run.errors;
  // Either the run needs little memory, or it says it had too little, and nothing else.
  if (run.errors.find("out of memory") != std::string::npos) {
    EXPECT_EQ(run.errors, "ombrelle: out of memory\n");
    EXPECT_EQ(run.code, 1);
  } else {
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_NE(run.errors.find("runs past the end"), std::string::npos) << run.errors;
  }
}

}  // namespace
}  // namespace ombrelle
