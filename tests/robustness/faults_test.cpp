// System calls of the writers that fail, under the real program: each of
// openat, write, linkat, renameat, close, fsync and syncfs made to fail at
// its N-th call (ENOSPC, EIO or EDQUOT) by a preloaded library, for every
// N a clean run reaches, into an empty folder and over older files, with
// unnamed files and with hidden names. After each run every file is the
// older one or the new one, byte for byte, the summary counts what reached
// the disk, and a second run leaves nothing hidden. Also a run whose
// hidden files live through the sweeps of other runs in the same folder,
// and threads that cannot start (refused, or under `ulimit -v` or
// `ulimit -u`): the files are stored all the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "robustness/host_runs.h"
#include "test_support.h"

// Each test lays out a scratch folder and starts the real program through runFaulty, which turns a
// map of fault settings into the child's environment. It then judges the run by its standard
// error, its exit code and the bytes left on disk. The sweep over failing calls first makes a
// clean run, whose files are the expected contents and whose tally bounds the loop over call
// numbers. The other tests use the same helpers for two runs at once, for refused threads and for
// runs under another user. kNames and kOlder are shared by all of this: they say which files
// belong in a folder and what an untouched one holds.
extern char** environ;

namespace ombrelle {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::makePatch;
using testing::WadBuilder;

using Environment = std::map<std::string, std::string>;

// The base makes the folder and removes it in its destructor, so nothing is left even when an
// ASSERT returns early.
struct Folder : robustness::Folder {
  Folder() : robustness::Folder("faults") {}
};

using robustness::Outcome;

// The real program with the fault library preloaded and `faults` in its
// environment, killed after ten seconds; `limit`, when given, is called in
// the child before the program starts.
Outcome runFaulty(const std::vector<std::string>& arguments, const fs::path& cwd, const Environment& faults,
                  const std::function<void()>& limit = {}) {
  // The child gets this list as its whole environment, so the test's own variables have to be
  // copied over. The strings must outlive the start of the child, which takes pointers into them.
  std::vector<std::string> variables;
  // ASAN_OPTIONS is held back here because it is added again below in a changed form; two entries
  // of one name would leave it open which one counts.
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (!std::string_view(*variable).starts_with("ASAN_OPTIONS=")) variables.emplace_back(*variable);
  // Options already set are kept in front: "detect_leaks=0" becomes
  // "detect_leaks=0:verify_asan_link_order=0".
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Preloaded, the library comes before AddressSanitizer's runtime.
  variables.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0");
  // With no settings at all the program runs without the library, as in the tests that use only a
  // limit.
  if (!faults.empty()) variables.push_back(std::string("LD_PRELOAD=") + OMBRELLE_FAULTS);
  for (const auto& [name, value] : faults) variables.push_back(name + "=" + value);
  // awaitRun reads this file and then removes it, so it never shows up in a listing made after the
  // run. The child opens it before calling `limit`, so a run that changes its user can still write
  // to it.
  const fs::path errors = cwd / "stderr.txt";
  const pid_t child = robustness::startOmbrelle(arguments, cwd, errors, &variables, limit);
  return robustness::awaitRun(child, errors, 10);
}

const std::vector<std::string> kNames{"P0.BMP", "P1.BMP", "P2.BMP"};

// Three pictures of three sizes.
Bytes threePicturesWad() {
  WadBuilder wad;
  // The sizes differ so that one picture's file can't pass for another's. P1 also has an empty
  // column and a post that starts below the top.
  wad.add("P0", makePatch(8, 8, std::vector<testing::Column>(8, {{0, Bytes(8, 4)}})));
  wad.add("P1", makePatch(4, 2, {{{0, {1, 2}}}, {{0, {3, 4}}}, {}, {{1, {5}}}}));
  wad.add("P2", makePatch(12, 3, std::vector<testing::Column>(12, {{0, {7, 8, 9}}})));
  return wad.build();
}

// The files of a folder by name, hidden ones apart.
struct Contents {
  // A map compares equal whatever order the folder was listed in. The hidden names stay in listing
  // order, so they are only ever compared with an empty list.
  std::map<std::string, Bytes> files;
  std::vector<std::string> hidden;
};
Contents contents(const fs::path& folder) {
  Contents found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".")) found.hidden.push_back(name);
    else found.files[name] = testing::readHostFile(entry.path().string());
  }
  return found;
}

// The summary's counts: files written and failed.
std::optional<std::pair<int, int>> summary(const std::string& errors) {
  // The "s?" accepts "1 file written" too. "2 files written, 1 failed" gives {2, 1}; no such line
  // gives nullopt, which a caller must check before using the counts.
  static const std::regex line("(\\d+) files? written, (\\d+) failed");
  std::smatch match;
  if (!std::regex_search(errors, match, line)) return std::nullopt;
  return std::pair{std::stoi(match[1]), std::stoi(match[2])};
}

// A BMP file starts with the letters BM, so these bytes can't be taken for a picture, whole or cut
// short.
const Bytes kOlder(100, 0xAB);

// Deletes the whole folder first, hidden leftovers included, so that a run never meets the files
// of the one before it.
void fillOut(const fs::path& out, bool overOlder) {
  fs::remove_all(out);
  fs::create_directory(out);
  if (overOlder)
    for (const std::string& name : kNames) testing::writeHostFile((out / name).string(), kOlder);
}

// Reads pairs of a call's name and its count, parted by white space. A name the file lacks reads
// as 0 through operator[].
std::map<std::string, long> readTally(const fs::path& path) {
  std::map<std::string, long> tally;
  const Bytes bytes = testing::readHostFile(path.string());
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::string call;
  long count = 0;
  while (lines >> call >> count) tally[call] = count;
  return tally;
}

struct FaultCase {
  const char* call;
  bool overOlder;
  bool unnamed;  // unnamed files, or a file system without them (hidden names)
};

// GoogleTest finds this by argument lookup and uses it to describe the case in a failure, instead
// of dumping the struct's bytes.
void PrintTo(const FaultCase& fault, std::ostream* out) {
  *out << fault.call << (fault.overOlder ? " over older files" : " into an empty folder")
       << (fault.unnamed ? ", unnamed files" : ", hidden names");
}

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, LeaveEveryFileWholeAndTheSummaryTrue) {
  const FaultCase fault = GetParam();
  Folder folder;
  testing::writeHostFile((folder.path / "p.wad").string(), threePicturesWad());
  const fs::path out = folder.path / "out";
  const std::vector<std::string> arguments{"--export-all", "--sync", "--output-dir=out", "p.wad"};
  Environment clean;
  // For unnamed files this map stays empty, so the second runs below go without the library
  // altogether.
  if (!fault.unnamed) clean["OMBRELLE_FAULT_UNNAMED"] = "refused";

  // A clean run: the new files, and how many calls it makes.
  fillOut(out, fault.overOlder);
  // A copy, so that only the reference run writes a tally.
  Environment counted = clean;
  counted["OMBRELLE_FAULT_TALLY"] = (folder.path / "tally").string();
  const Outcome reference = runFaulty(arguments, folder.path, counted);
  ASSERT_EQ(reference.code, 0) << reference.errors;
  const std::map<std::string, Bytes> fresh = contents(out).files;
  ASSERT_EQ(fresh.size(), kNames.size());
  auto tally = readTally(folder.path / "tally");
  // Three files need at least one write each. Without this check, a tally of zeros would skip the
  // loop below and the test would pass having tried nothing.
  ASSERT_GE(tally["write"], 3) << "the library was not preloaded";
  // May be 0 when this way of writing doesn't use the call; the case then ends after the clean
  // run.
  const long calls = tally[fault.call];

  // The two arrays must keep the same order: the name goes to the library, the number to strerror
  // for the message expected back. Call 1 fails with EIO, call 2 with EDQUOT, call 3 with ENOSPC,
  // then round again.
  constexpr int kErrors[] = {ENOSPC, EIO, EDQUOT};
  constexpr const char* kErrorNames[] = {"ENOSPC", "EIO", "EDQUOT"};
  for (long n = 1; n <= calls; ++n) {
    SCOPED_TRACE(std::string(fault.call) + " call " + std::to_string(n) + " fails with " + kErrorNames[n % 3]);
    // Without this, new files from the previous round would be counted as written by this one.
    fillOut(out, fault.overOlder);
    Environment faults = clean;
    faults["OMBRELLE_FAULT_CALL"] = fault.call;
    faults["OMBRELLE_FAULT_AT"] = std::to_string(n);
    faults["OMBRELLE_FAULT_ERRNO"] = kErrorNames[n % 3];
    const Outcome run = runFaulty(arguments, folder.path, faults);
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(run.exited) << run.errors;

    const Contents after = contents(out);
    int written = 0;
    // A missing file is no error in this loop: into an empty folder, a failed write may leave
    // nothing. Over older files, the size check that follows demands all three names.
    for (const auto& [name, bytes] : after.files) {
      ASSERT_TRUE(fresh.contains(name)) << "stray file " << name;
      if (bytes == fresh.at(name)) ++written;
      else EXPECT_TRUE(fault.overOlder && bytes == kOlder) << name << " is neither the older file nor the new one";
    }
    if (fault.overOlder) {
      EXPECT_EQ(after.files.size(), kNames.size()) << "an older file was lost";
    }
    const auto counts = summary(run.errors);
    ASSERT_TRUE(counts) << run.errors;
    EXPECT_EQ(counts->first, written) << "the summary counts the files on disk: " << run.errors;
    EXPECT_EQ(counts->first + counts->second, static_cast<int>(kNames.size())) << run.errors;
    // A failed flush comes after the files are in place: they still count as written, yet the exit
    // code must be 1.
    const bool unflushed = run.errors.find("ombrelle: cannot flush") != std::string::npos;
    EXPECT_EQ(run.code, counts->second > 0 || unflushed ? 1 : 0) << run.errors;
    // A fault the program gets around leaves no failed file and exit code 0, and then no reason is
    // asked for.
    if (counts->second > 0 || unflushed) {
      EXPECT_NE(run.errors.find(std::strerror(kErrors[n % 3])), std::string::npos) << "the reason is told: " << run.errors;
    }

    // A second run, untroubled, leaves every file new and nothing hidden.
    const Outcome again = runFaulty(arguments, folder.path, clean);
    EXPECT_EQ(again.code, 0) << again.errors;
    const Contents last = contents(out);
    EXPECT_EQ(last.files, fresh);
    EXPECT_EQ(last.hidden, std::vector<std::string>{});
  }
}

// Seven calls, two kinds of folder and two ways of writing make 28 cases.
std::vector<FaultCase> faultCases() {
  std::vector<FaultCase> cases;
  for (const char* call : {"openat", "write", "linkat", "renameat", "close", "fsync", "syncfs"})
    for (const bool overOlder : {false, true})
      for (const bool unnamed : {true, false}) cases.push_back({call, overOlder, unnamed});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, Faults, ::testing::ValuesIn(faultCases()), [](const auto& param) {
  // Builds names such as "openatOverOlderHidden"; GoogleTest needs each one to be unique within
  // the suite.
  std::string name = param.param.call;
  name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
  return name + (param.param.overOlder ? "OverOlder" : "IntoEmpty") + (param.param.unnamed ? "Unnamed" : "Hidden");
});

// ---- two runs in one folder ----

TEST(HostFiles, ALiveRunsHiddenFilesOutlastTheSweepsOfOthers) {
  Folder folder;
  // Large files over older ones, each written under a hidden name for a while.
  WadBuilder large;
  const Bytes patch = makePatch(2048, 2048, std::vector<testing::Column>(2048, {{0, Bytes(100, 6)}}));
  const uint32_t first = large.addData(patch), second = large.addData(patch);
  constexpr int kFiles = 12;
  for (int i = 0; i < kFiles; ++i)
    large.addEntry("BIG" + std::to_string(i), i % 2 == 0 ? first : second, static_cast<uint32_t>(patch.size()));
  testing::writeHostFile((folder.path / "large.wad").string(), large.build());
  testing::writeHostFile((folder.path / "p.wad").string(), threePicturesWad());
  const fs::path out = folder.path / "out";
  fillOut(out, true);
  // Has to come after fillOut, which empties the folder.
  for (int i = 0; i < kFiles; ++i) testing::writeHostFile((out / ("BIG" + std::to_string(i) + ".BMP")).string(), kOlder);
  const Environment hiddenNames{{"OMBRELLE_FAULT_UNNAMED", "refused"}};
  // Each run needs a working folder of its own, since runFaulty puts stderr.txt there and two runs
  // would overwrite each other's. That is also why the paths passed below are absolute.
  const fs::path busy = folder.path / "busy", sweeping = folder.path / "sweeping";
  fs::create_directory(busy);
  fs::create_directory(sweeping);

  std::atomic<bool> done = false;
  Outcome writer;
  std::thread run([&] {
    writer = runFaulty({"--export-all", "--output-dir=" + out.string(), (folder.path / "large.wad").string()}, busy,
                       hiddenNames);
    // Set once the run has ended, even if it was killed for taking too long, so the loop below
    // always comes to an end.
    done = true;
  });
  // Meanwhile other runs write into the same folder, each sweeping it first.
  int sweeps = 0;
  while (!done) {
    const Outcome other =
        runFaulty({"--export-all", "--output-dir=" + out.string(), (folder.path / "p.wad").string()}, sweeping, hiddenNames);
    EXPECT_EQ(other.code, 0) << other.errors;
    ++sweeps;
  }
  // `writer` is filled by the other thread and may be read only after this join.
  run.join();
  EXPECT_EQ(writer.code, 0) << writer.errors;
  // A hidden file swept away while still in use could not be given its final name, and the count
  // would fall short of 12.
  EXPECT_NE(writer.errors.find(std::to_string(kFiles) + " files written, 0 failed"), std::string::npos)
      << writer.errors << " (" << sweeps << " sweeps meanwhile)";
  const Contents after = contents(out);
  EXPECT_EQ(after.hidden, std::vector<std::string>{});
  for (const auto& [name, bytes] : after.files) EXPECT_TRUE(testing::isWholeBmp(bytes)) << name;
}

// ---- threads that cannot start ----

struct ThreadCase {
  const char* what;
  Environment faults;
  std::vector<std::string> arguments;
  // Names from kNames; those not listed must still hold kOlder after the run.
  std::vector<std::string> names;  // the files written
};

void PrintTo(const ThreadCase& refusal, std::ostream* out) { *out << refusal.what; }

class ThreadsRefused : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadsRefused, StoreEveryFileAllTheSame) {
  const ThreadCase& refusal = GetParam();
  Folder folder;
  testing::writeHostFile((folder.path / "p.wad").string(), threePicturesWad());
  const fs::path out = folder.path / "out";
  fillOut(out, true);
  std::vector<std::string> arguments = refusal.arguments;
  // The program runs inside `out`, where it stores its files by default, so the WAD needs its full
  // path.
  arguments.push_back((folder.path / "p.wad").string());
  const Outcome run = runFaulty(arguments, out, refusal.faults);
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(run.exited) << "killed: " << run.errors;
  EXPECT_EQ(run.code, 0) << run.errors;
  // The C++ runtime prints "terminate called" when an exception goes uncaught, as std::thread's
  // would if its refusal were not handled.
  EXPECT_EQ(run.errors.find("terminate"), std::string::npos) << run.errors;
  for (const std::string& name : kNames) {
    const Bytes bytes = testing::readHostFile((out / name).string());
    const bool written = std::find(refusal.names.begin(), refusal.names.end(), name) != refusal.names.end();
    EXPECT_EQ(testing::isWholeBmp(bytes), written) << name;
    if (!written) {
      EXPECT_EQ(bytes, kOlder) << name;
    }
  }
  if (refusal.names.size() == kNames.size()) {
    EXPECT_NE(run.errors.find("3 files written, 0 failed"), std::string::npos) << run.errors;
  }
}

// EAGAIN is what pthread_create returns when the system lacks the resources for another thread.
// Here the refusals begin with the first thread; in kOneThread the first one starts and the second
// is refused.
const Environment kNoThread{{"OMBRELLE_FAULT_CALL", "pthread_create"},
                            {"OMBRELLE_FAULT_AT", "1"},
                            {"OMBRELLE_FAULT_ALL", "1"},
                            {"OMBRELLE_FAULT_ERRNO", "EAGAIN"}};
const Environment kOneThread{
    {"OMBRELLE_FAULT_CALL", "pthread_create"}, {"OMBRELLE_FAULT_AT", "2"}, {"OMBRELLE_FAULT_ERRNO", "EAGAIN"}};

INSTANTIATE_TEST_SUITE_P(
    HostFiles, ThreadsRefused,
    ::testing::Values(ThreadCase{"NoWriterBatch", kNoThread, {"--export-all"}, kNames},
                      ThreadCase{"OneWriterBatch", kOneThread, {"--export-all"}, kNames},
                      ThreadCase{"NoWriterOneExport", kNoThread, {"--frontend=headless", "--keys=Enter x"}, {"P0.BMP"}}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(HostFiles, AnAddressSpaceTooSmallForAThreadStillStoresEveryFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory cannot live under an address-space limit";
#endif
  Folder folder;
  testing::writeHostFile((folder.path / "p.wad").string(), threePicturesWad());
  // As `ulimit -v 20000`: room for the program, none for a writer's stack.
  const Outcome run = runFaulty({"--export-all", "p.wad"}, folder.path, {}, [] {
    // `ulimit -v` counts in KiB, hence the factor: 20,480,000 bytes. The limit is set in the child
    // and outlasts exec, so the test's own process keeps its address space.
    const rlimit limit{20000u * 1024, 20000u * 1024};
    setrlimit(RLIMIT_AS, &limit);
  });
  ASSERT_TRUE(run.exited) << run.errors;
  EXPECT_EQ(run.code, 0) << run.errors;
  EXPECT_NE(run.errors.find("3 files written, 0 failed"), std::string::npos) << run.errors;
  for (const std::string& name : kNames)
    EXPECT_TRUE(testing::isWholeBmp(testing::readHostFile((folder.path / name).string()))) << name;
}

TEST(HostFiles, AUserAllowedOneProcessStillStoresEveryFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "LeakSanitizer's check at the end needs a thread of its own";
#endif
  Folder folder;
  testing::writeHostFile((folder.path / "p.wad").string(), threePicturesWad());
  // The program runs as another user and must be able to create its files in here.
  fs::permissions(folder.path, fs::perms::all);
  // As `ulimit -u 1` for an ordinary user: the program is that one process.
  const Outcome run = runFaulty({"--export-all", "p.wad"}, folder.path, {}, [] {
    // The kernel does not hold root to this limit, so it means something only together with the
    // change of user.
    const rlimit limit{1, 1};
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Code 125 stays apart from the 126 and 127 that startOmbrelle uses for a failed chdir or
    // exec.
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(125);
  });
  ASSERT_NE(run.code, 125) << "cannot become user 65534";
  ASSERT_TRUE(run.exited) << run.errors;
  EXPECT_EQ(run.code, 0) << run.errors;
  EXPECT_NE(run.errors.find("3 files written, 0 failed"), std::string::npos) << run.errors;
  for (const std::string& name : kNames)
    EXPECT_TRUE(testing::isWholeBmp(testing::readHostFile((folder.path / name).string()))) << name;
}

TEST(HostFiles, AsAnOrdinaryUserAReadOnlyFileStaysAndAReplacedOneKeepsItsMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  Folder folder;
  testing::writeHostFile((folder.path / "p.wad").string(), threePicturesWad());
  // In a folder open to everyone, a rename could replace even a read-only file, as it needs rights
  // on the folder and not on the file. The refusals expected below must therefore come from the
  // program heeding the file's own mode.
  fs::permissions(folder.path, fs::perms::all);
  // P0: the user's own, read-only; P1: another's, writable by its group only; P2: the user's, 0640.
  const std::vector<std::pair<std::string, mode_t>> older{{"P0.BMP", 0444}, {"P1.BMP", 0664}, {"P2.BMP", 0640}};
  for (const auto& [name, mode] : older) {
    testing::writeHostFile((folder.path / name).string(), {1, 2, 3});
    ASSERT_EQ(chmod((folder.path / name).c_str(), mode), 0);
    // P1 belongs to root and group 0 with mode 0664, so user 65534 has only the right to read it.
    ASSERT_EQ(chown((folder.path / name).c_str(), name == "P1.BMP" ? 0 : 65534, 0), 0);
  }
  const Outcome run = runFaulty({"--export-all", "p.wad"}, folder.path, {}, [] {
    // Root's extra groups are dropped too: if group 0 were among them, P1 would be writable after
    // all. Both group calls need root's rights, so setuid comes last.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
  });
  ASSERT_NE(run.code, 125) << "cannot become user 65534";
  ASSERT_TRUE(run.exited) << run.errors;
  EXPECT_EQ(run.code, 1) << run.errors;
  EXPECT_NE(run.errors.find("1 file written, 2 failed"), std::string::npos) << run.errors;
  for (const std::string name : {"P0.BMP", "P1.BMP"}) {
    EXPECT_EQ(testing::readHostFile((folder.path / name).string()), (Bytes{1, 2, 3})) << name;
    std::istringstream lines(run.errors);
    bool told = false;
    // The name and the reason must stand in the same line, so one file's message can't vouch for
    // the other.
    for (std::string line; std::getline(lines, line);)
      told = told || (line.find(name) != std::string::npos && line.find("Permission denied (the file is read-only)") != std::string::npos);
    EXPECT_TRUE(told) << name << ": " << run.errors;
  }
  EXPECT_TRUE(testing::isWholeBmp(testing::readHostFile((folder.path / "P2.BMP").string())));
  struct stat info {};
  ASSERT_EQ(stat((folder.path / "P2.BMP").c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions. 0640 differs from the 0644 a new
  // file commonly gets, so it shows that the old mode was carried over.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, 65534u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path)) left.push_back(entry.path().filename().string());
  // The WAD and the three pictures; hidden names would be listed here as well, and stderr.txt is
  // already removed.
  EXPECT_EQ(left.size(), 4u) << "no temporary is left";
}

}  // namespace
}  // namespace ombrelle
