// The sweep of hidden files under the real program: only the program's own
// temporaries that no writer holds are removed; look-alikes, live ones (in
// this pid namespace or another), links, folders and other users' files stay.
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

// ---- the sweep of hidden files ----

pid_t gonePid() {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  return gone;
}

std::string ourHidden(const std::string& name, const std::string& pid, const std::string& n) {
  return "." + name + ".ombrelle-" + pid + "-" + n;
}

// Holds an open-file-description lock on a file, as a live writer does.
struct Locked {
  int fd = -1;
  explicit Locked(const fs::path& path) {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) ADD_FAILURE() << "cannot lock " << path;
  }
  ~Locked() {
    if (fd >= 0) close(fd);
  }
};

struct SweepRun {
  const char* what;
  std::vector<std::string> arguments;
};

void PrintTo(const SweepRun& run, std::ostream* out) { *out << run.what; }

class Sweeps : public ::testing::TestWithParam<SweepRun> {};

TEST_P(Sweeps, RemoveOnlyOurTemporariesThatNoWriterHolds) {
  Folder folder;
  const std::string gone = std::to_string(gonePid());
  // Ours, left by killed runs: unlocked, whatever process id they name,
  // whatever name the file was to take (an archive's long or lower-case
  // names, a thumbnail's path, an end screen, a snapshot, a name cut short
  // to stay within NAME_MAX).
  const std::vector<std::string> stale{
      ourHidden("DOT.BMP", gone, "3"), ourHidden("DOT.BMP", "1", "7"),
      ourHidden("\u00C7A.PNG", gone, "1"),  // a lump name's byte 80h
      ourHidden("12345678.PNG", "4194303", "18446744073709551615"), ourHidden("LONGNAME9.BMP", gone, "1"),
      ourHidden("title.png", gone, "1"), ourHidden("ENDOOM.ANS", gone, "1"), ourHidden("0001.txt", gone, "2"),
      ourHidden("dot.bmp", gone, "1"), ourHidden("DOT.TXT", gone, "1"), ourHidden("NINECHARS.BMP", gone, "1"),
      ourHidden(".DOT.BMP", gone, "1"), ourHidden("\u20ACA.BMP", gone, "1"), ourHidden("D[T.BMP", gone, "1"),
      ourHidden(std::string(220, 'L'), gone, "1")};
  // Not ours, or not ours to remove: each must survive as it was.
  const std::vector<std::string> plain{
      ".zshrc.2024-01", ".bashrc.2023-12", ".notes.txt.28092-1", ".backup.20240101-1", ".ssh_config.99999-9",
      ".profile", ".DOT.BMP.1-3", ".DOT.BMP.12x-3", ".-1-2", ".DOT.BMP." + gone + "-3",
      ".goutputstream-Q1W2E3", ".#DOT.BMP", ".DOT.BMP.swp", ".~lock.DOT.BMP#",
      ourHidden("", gone, "1"), ourHidden("DOT.BMP", gone, "1x"), ourHidden("DOT.BMP", "", "1"), ourHidden("DOT.BMP", gone, ""),
      ourHidden("DOT.BMP", gone, "1") + ".part", ourHidden("DOT.BMP", "12345678901", "1"),
      "DOT.BMP.ombrelle-" + gone + "-1"};
  for (const std::string& name : stale) writeFile(folder.path / name, {1});
  for (const std::string& name : plain) writeFile(folder.path / name, {2});
  // Our form, but a live writer's, a link, a folder, a FIFO, a file of two names, another user's.
  const std::string locked = ourHidden("DOT.BMP", gone, "4"), link = ourHidden("DOT.BMP", gone, "5"),
                    directory = ourHidden("DOT.BMP", gone, "6"), fifo = ourHidden("DOT.BMP", gone, "7"),
                    twoNames = ourHidden("DOT.BMP", gone, "8"), others = ourHidden("DOT.BMP", gone, "9");
  writeFile(folder.path / locked, {3});
  const Locked holder(folder.path / locked);
  writeFile(folder.path / "target", {4});
  fs::create_symlink("target", folder.path / link);
  fs::create_directory(folder.path / directory);
  ASSERT_EQ(mkfifo((folder.path / fifo).c_str(), 0644), 0);
  writeFile(folder.path / "linked", {5});
  fs::create_hard_link(folder.path / "linked", folder.path / twoNames);
  const bool root = geteuid() == 0;
  if (root) {
    writeFile(folder.path / others, {6});
    ASSERT_EQ(chown((folder.path / others).c_str(), 65534, 65534), 0);
  }
  writeFile(folder.path / "x.wad", smallWad());

  std::vector<std::string> arguments = GetParam().arguments;
  arguments.push_back("x.wad");
  const Outcome run = runOmbrelle(arguments, folder.path, 30);
  ASSERT_FALSE(run.timedOut) << "the sweep waited";
  EXPECT_EQ(run.code, 0) << run.errors;
  EXPECT_TRUE(isWholeBmp(readFile(folder.path / "DOT.BMP")));
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path / name))) << name;
  for (const std::string& name : plain) EXPECT_EQ(readFile(folder.path / name), Bytes{2}) << name;
  EXPECT_EQ(readFile(folder.path / locked), Bytes{3}) << "a live writer's file";
  EXPECT_TRUE(fs::is_symlink(folder.path / link));
  EXPECT_EQ(readFile(folder.path / "target"), Bytes{4});
  EXPECT_TRUE(fs::is_directory(folder.path / directory));
  EXPECT_TRUE(fs::is_fifo(folder.path / fifo));
  EXPECT_EQ(readFile(folder.path / twoNames), Bytes{5});
  if (root) {
    EXPECT_EQ(readFile(folder.path / others), Bytes{6}) << "another user's file";
  } else {
    std::cout << "not root: another user's file is not tried\n";
  }
}

INSTANTIATE_TEST_SUITE_P(HostFiles, Sweeps,
                         ::testing::Values(SweepRun{"ExportAll", {"--export-all"}},
                                           SweepRun{"OneExport", {"--frontend=headless", "--keys=Enter x"}}),
                         [](const auto& param) { return std::string(param.param.what); });

TEST(HostFiles, ATemporaryLockedFromAnotherPidNamespaceIsKept) {
  Folder folder;
  // A name whose process id is no process here, as a writer's in a container would be.
  const fs::path hidden = folder.path / ourHidden("DOT.BMP", std::to_string(gonePid()), "1");
  writeFile(hidden, {3});
  writeFile(folder.path / "x.wad", smallWad());
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(done[1]);
    if (unshare(CLONE_NEWPID) != 0) {
      const char refused = 'E';
      (void)!write(ready[1], &refused, 1);
      _exit(0);
    }
    // The first process of the new namespace holds the lock until the test is done.
    const pid_t holder = fork();
    if (holder == 0) {
      const Locked lock(hidden);
      const char locked = getpid() == 1 ? 'L' : 'P';
      (void)!write(ready[1], &locked, 1);
      char ignored;
      (void)!read(done[0], &ignored, 1);
      _exit(0);
    }
    waitpid(holder, nullptr, 0);
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  char told = 0;
  (void)!read(ready[0], &told, 1);
  close(ready[0]);
  if (told != 'L') {
    close(done[1]);
    waitpid(child, nullptr, 0);
    GTEST_SKIP() << "cannot make a pid namespace here (unshare: needs root or user namespaces)";
  }
  const Outcome run = runOmbrelle({"--export-all", "x.wad"}, folder.path, 30);
  close(done[1]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(run.code, 0) << run.errors;
  EXPECT_EQ(readFile(hidden), Bytes{3}) << "its writer is alive, out of sight";
  // Once that writer is gone, the next run removes its file.
  const Outcome again = runOmbrelle({"--export-all", "x.wad"}, folder.path, 30);
  EXPECT_EQ(again.code, 0) << again.errors;
  EXPECT_FALSE(fs::exists(hidden));
}

}  // namespace
}  // namespace ombrelle
