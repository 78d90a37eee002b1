// The host's folder as the emulated PC's DOS sees it: opens by any case,
// files replaced whole, names taken by other files or by the WAD.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "test_support.h"

namespace ombrelle {
namespace {

using platform::EmulatedPc;

// Each test gets a new folder of its own and leaves nothing behind, so a test can count the
// folder's entries exactly to find a leftover temporary. Most tests store a file by dosCreate,
// dosWrite and dosClose, take the outcome with takeStoredFiles(true), and only then look at the
// disk through std::filesystem, apart from the code under test.
class HostFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the six X's, so this must be a writable array, and
    // folder_ is set only after the call.
    char pattern[] = "/tmp/ombrelle-test-XXXXXX";
    // A fatal failure here makes GoogleTest skip the test's body, so no test runs with an empty
    // folder_, whose paths would start at the root.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

TEST_F(HostFolder, AFolderIsMadeWithItsParentsOrToldWhyNot) {
  platform::HostFileSystem files;
  std::ofstream(folder_ + "/plain") << "x";
  // The link's target does not exist: is_directory() follows the link and says no, yet the name is
  // taken, hence "File exists" below.
  ASSERT_EQ(::symlink("nowhere", (folder_ + "/dangling").c_str()), 0);
  struct Case {
    std::string path;
    std::string told;  // empty: made
  } const cases[] = {
      {folder_ + "/a/b/c", ""},
      {folder_ + "/a/b/c", ""},  // there already
      {folder_ + "//a//d/", ""},
      {"relative/./e", ""},
      {folder_ + "/plain", "cannot make the folder " + folder_ + "/plain: Not a directory"},
      {folder_ + "/plain/sub", "cannot make the folder " + folder_ + "/plain/sub: Not a directory"},
      {folder_ + "/dangling", "cannot make the folder " + folder_ + "/dangling: File exists"},
  };
  // The current folder belongs to the whole process. It is moved so that "relative/./e" lands in
  // the test's folder, and put back before TearDown removes that folder.
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  for (const Case& c : cases) {
    std::string reason;
    // An empty told stands for success, so one field gives the expected result, the expected
    // reason and whether a folder must be there afterwards.
    EXPECT_EQ(platform::makeFolderWithParents(files, c.path, reason), c.told.empty()) << c.path;
    EXPECT_EQ(reason, c.told) << c.path;
    EXPECT_EQ(std::filesystem::is_directory(c.path), c.told.empty()) << c.path;
  }
  std::filesystem::current_path(here);
  if (geteuid() == 0) return;  // root writes into any folder
  // Without write permission there are two failures to tell apart: a new folder that cannot be
  // made, and a folder that is there but cannot be written into.
  ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
  std::string reason;
  EXPECT_FALSE(platform::makeFolderWithParents(files, folder_ + "/new", reason));
  EXPECT_EQ(reason, "cannot make the folder " + folder_ + "/new: Permission denied");
  EXPECT_FALSE(platform::makeFolderWithParents(files, folder_, reason));
  EXPECT_EQ(reason, "cannot write into the folder " + folder_ + ": Permission denied");
  // TearDown could not remove "plain" and the rest from a folder without write permission.
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
}

TEST_F(HostFolder, OpensByCaseInsensitiveMatchAndReplacesFilesAtomically) {
  std::ofstream(folder_ + "/Doom2.WAD") << "IWAD";
  // Its name matches COLOR.PAL but for the case, so the search by any case finds it and must still
  // refuse it.
  std::filesystem::create_directory(folder_ + "/color.pal");
  platform::HostFileSystem host;
  EmulatedPc pc(host);
  const auto wad = pc.dosOpen(folder_ + "/doom2.wad");
  ASSERT_TRUE(wad);
  uint8_t buffer[4] = {};
  // The buffer now holds "IWAD"; the same four bytes are written to PIC.BMP below.
  EXPECT_EQ(pc.dosRead(*wad, 4, buffer), 4u);
  EXPECT_FALSE(pc.dosOpen(folder_ + "/COLOR.PAL")) << "a folder is not a file";

  std::ofstream(folder_ + "/PIC.BMP") << "old";
  const auto bmp = pc.dosCreate(folder_ + "/PIC.BMP");
  ASSERT_TRUE(bmp);
  pc.dosWrite(*bmp, 4, buffer);
  // Until the close the old file stands: "old" is 3 bytes and the new content 4, so the size alone
  // tells which one is there.
  EXPECT_EQ(std::filesystem::file_size(folder_ + "/PIC.BMP"), 3u);
  EXPECT_TRUE(pc.dosClose(*bmp));
  // A StoredFile is the path, whether it was stored, and the reason if not. The new size is looked
  // for only after this call has told the outcome.
  EXPECT_EQ(pc.takeStoredFiles(true), (std::vector<platform::StoredFile>{{folder_ + "/PIC.BMP", true, ""}}));
  EXPECT_EQ(std::filesystem::file_size(folder_ + "/PIC.BMP"), 4u);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++entries;
  // The three are Doom2.WAD, color.pal and PIC.BMP.
  EXPECT_EQ(entries, 3u) << "no temporary file is left";
  EXPECT_FALSE(pc.dosCreate(folder_ + "/no-such-folder/X.BMP"));
  EXPECT_EQ(pc.dosLastError(), "No such file or directory");
}

TEST_F(HostFolder, FilesOfOneNameLandInOrderEitherWay) {
  for (const bool unnamed : {true, false}) {
    platform::HostFileSystem host;
    host.useUnnamedFiles(unnamed);
    EmulatedPc pc(host);
    std::vector<platform::StoredFile> expected;
    // Many files of two names in turn: whichever writer takes one, the last of each name wins.
    for (uint8_t i = 0; i < 40; ++i) {
      // Even numbers go to A.BMP and odd ones to B.BMP, each file holding its number as its one
      // byte.
      const std::string name = folder_ + (i % 2 == 0 ? "/A.BMP" : "/B.BMP");
      const auto handle = pc.dosCreate(name, 1);
      ASSERT_TRUE(handle);
      pc.dosWrite(*handle, 1, &i);
      EXPECT_TRUE(pc.dosClose(*handle));
      expected.push_back({name, true, ""});
    }
    EXPECT_EQ(pc.takeStoredFiles(true), expected) << "every outcome, in the order of the closes";
    std::ifstream a(folder_ + "/A.BMP"), b(folder_ + "/B.BMP");
    // Of 0 to 39 the last even number is 38 and the last odd one 39. An earlier file landing late
    // would leave a smaller byte.
    EXPECT_EQ(a.get(), 38) << unnamed;
    EXPECT_EQ(b.get(), 39) << unnamed;
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++entries;
    EXPECT_EQ(entries, 2u) << "no hidden file is left";
  }
}

TEST_F(HostFolder, AReplacedFileKeepsItsPermissionBitsEitherWay) {
  for (const bool unnamed : {true, false}) {
    platform::HostFileSystem host;
    host.useUnnamedFiles(unnamed);
    EmulatedPc pc(host);
    const std::string path = folder_ + "/PIC.BMP", fresh = folder_ + "/NEW.BMP";
    std::ofstream(path) << "old";
    // Mode 0640 is set outright, whatever the umask. Under the common umask 022 a new file would
    // get 0644, so bits that were kept can be told from default ones.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    for (const std::string& name : {path, fresh}) {
      const auto handle = pc.dosCreate(name, 1);
      ASSERT_TRUE(handle);
      const uint8_t byte = 7;
      pc.dosWrite(*handle, 1, &byte);
      EXPECT_TRUE(pc.dosClose(*handle));
    }
    EXPECT_EQ(pc.takeStoredFiles(true),
              (std::vector<platform::StoredFile>{{path, true, ""}, {fresh, true, ""}}));
    EXPECT_EQ(std::filesystem::file_size(path), 1u) << unnamed;
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640)) << unnamed;
    // The umask can be read only by setting it, so it is put back at once. This comes after
    // takeStoredFiles(true), when both files have been stored, so neither is made under a mask of
    // 0.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(std::filesystem::status(fresh).permissions(), std::filesystem::perms(0666 & ~mask))
        << "a new file takes the usual mode";
    // The next round needs NEW.BMP to be a free name again.
    std::filesystem::remove(path);
    std::filesystem::remove(fresh);
  }
}

// A name as long as a name may be is replaced again, either way: the
// temporary's name stays within NAME_MAX, and no temporary is left.
TEST_F(HostFolder, ALongestNameIsReplacedAgainEitherWay) {
  for (const bool unnamed : {true, false}) {
    // 255 bytes is Linux's NAME_MAX, which leaves no room to add anything to the name; 240 leaves
    // 15 bytes.
    for (const size_t length : {240u, 255u}) {
      platform::HostFileSystem host;
      host.useUnnamedFiles(unnamed);
      EmulatedPc pc(host);
      // The 4 is for ".BMP": a length of 255 gives 251 times L and the ending.
      const std::string path = folder_ + "/" + std::string(length - 4, 'L') + ".BMP";
      // The first store finds the name free and the second finds it taken, so the byte 2 must be
      // what remains.
      for (const uint8_t byte : {uint8_t{1}, uint8_t{2}}) {
        const auto handle = pc.dosCreate(path, 1);
        ASSERT_TRUE(handle);
        pc.dosWrite(*handle, 1, &byte);
        EXPECT_TRUE(pc.dosClose(*handle));
        EXPECT_EQ(pc.takeStoredFiles(true), (std::vector<platform::StoredFile>{{path, true, ""}}))
            << length << (unnamed ? " unnamed" : " hidden");
      }
      EXPECT_EQ(testing::readHostFile(path), testing::Bytes{2});
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1);
      std::filesystem::remove(path);
    }
  }
}

// The older file of a name is judged only once the name is found taken,
// after the new bytes are written: a file the user may not write still
// stays whole, whichever way the new one was stored.
TEST_F(HostFolder, AReadOnlyFileStaysEitherWay) {
  const std::string path = folder_ + "/PIC.BMP";
  // Gives true only if the create succeeds and the store is then refused with exactly this reason.
  // It returns a bool because a failed expectation in the forked child would not reach the parent.
  // The host is built inside, so the child makes its own after the fork, which carries over no
  // other threads.
  const auto storeOverIt = [&](bool unnamed) {
    platform::HostFileSystem host;
    host.useUnnamedFiles(unnamed);
    EmulatedPc pc(host);
    const auto handle = pc.dosCreate(path, 1);
    if (!handle) return false;
    const uint8_t byte = 7;
    pc.dosWrite(*handle, 1, &byte);
    pc.dosClose(*handle);
    return pc.takeStoredFiles(true) ==
           std::vector<platform::StoredFile>{{path, false, "Permission denied (the file is read-only)"}};
  };
  for (const bool unnamed : {true, false}) {
    std::ofstream(path) << "old";
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    if (geteuid() == 0) {
      // Root may write any file: the store is made as another user.
      ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
      // The other user owns the file but has no write permission on it, while the folder is open
      // to everyone: only the file's own mode can be the reason for a refusal.
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The order matters: once setuid has given up root, the groups could no longer be changed.
        // Status 125 keeps a failure here apart from the 0 and 1 of the store.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        // _exit ends the child at once, so it does not run on into the rest of the test or remove
        // the folder that the parent still uses.
        _exit(storeOverIt(unnamed) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_NE(WEXITSTATUS(status), 125) << "cannot become user 65534";
      EXPECT_EQ(WEXITSTATUS(status), 0) << unnamed;
    } else {
      EXPECT_TRUE(storeOverIt(unnamed)) << unnamed;
    }
    std::ifstream file(path);
    std::string text;
    file >> text;
    EXPECT_EQ(text, "old") << unnamed;
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary is left";
    // Removing a file needs write permission on the folder, not on the file. Left in place, the
    // read-only file could not be rewritten by an ordinary user in the next round.
    std::filesystem::remove(path);
  }
}

TEST_F(HostFolder, NamesTakenAndFreeInTurnAllLandWhole) {
  // After a replacement the writers look at each name first: a free name,
  // a folder in the way and a link to replace must all come out as before.
  for (const bool unnamed : {true, false}) {
    // The links, folders and stored files of the round before would make the free names taken and
    // the count of entries wrong.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    std::ofstream(folder_ + "/TAKEN1.BMP") << "old";
    std::ofstream(folder_ + "/TAKEN2.BMP") << "old";
    std::ofstream(folder_ + "/TARGET") << "kept";
    std::filesystem::create_symlink("TARGET", folder_ + "/LINK.BMP");
    std::filesystem::create_directory(folder_ + "/DIR.BMP");
    platform::HostFileSystem host;
    host.useUnnamedFiles(unnamed);
    EmulatedPc pc(host);
    std::vector<platform::StoredFile> expected;
    for (const char* name : {"TAKEN1.BMP", "FREE1.BMP", "TAKEN2.BMP", "DIR.BMP", "FREE2.BMP", "LINK.BMP"}) {
      const auto handle = pc.dosCreate(folder_ + "/" + name, 2);
      if (std::string(name) == "DIR.BMP") {
        // A folder of that name is refused at the create or at the store.
        if (handle) {
          pc.dosWrite(*handle, 2, reinterpret_cast<const uint8_t*>("nw"));
          pc.dosClose(*handle);
          // This also takes the outcomes of the files before it: TAKEN1, FREE1 and TAKEN2 make
          // three, and the folder's own refusal is the fourth and last.
          const auto told = pc.takeStoredFiles(true);
          ASSERT_EQ(told.size(), expected.size() + 1);
          EXPECT_FALSE(told.back().stored);
          // Those outcomes have been taken and are not told again, so the final comparison then
          // covers only FREE2 and LINK. If the create itself was refused, it covers all five.
          expected.clear();
        }
        continue;
      }
      ASSERT_TRUE(handle) << name;
      pc.dosWrite(*handle, 2, reinterpret_cast<const uint8_t*>("nw"));
      EXPECT_TRUE(pc.dosClose(*handle));
      expected.push_back({folder_ + "/" + name, true, ""});
    }
    EXPECT_EQ(pc.takeStoredFiles(true), expected) << unnamed;
    for (const char* name : {"TAKEN1.BMP", "FREE1.BMP", "TAKEN2.BMP", "FREE2.BMP", "LINK.BMP"}) {
      std::ifstream file(folder_ + "/" + name);
      std::string text;
      file >> text;
      EXPECT_EQ(text, "nw") << name << " " << unnamed;
    }
    EXPECT_FALSE(std::filesystem::is_symlink(folder_ + "/LINK.BMP"));
    std::ifstream target(folder_ + "/TARGET");
    std::string kept;
    target >> kept;
    EXPECT_EQ(kept, "kept") << "a link is replaced, not written through";
    EXPECT_TRUE(std::filesystem::is_directory(folder_ + "/DIR.BMP"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++entries;
    // The seven are the five stored names, TARGET and DIR.BMP.
    EXPECT_EQ(entries, 7u) << "no hidden file is left";
  }
}

TEST_F(HostFolder, NoNameOfTheWadIsReplacedButALinkToItIs) {
  std::ofstream(folder_ + "/PIC.BMP") << "IWAD";
  std::filesystem::create_symlink("PIC.BMP", folder_ + "/link.wad");
  // A hard link is a second name of the same file, so comparing paths would not show that SAME.BMP
  // is the WAD.
  std::filesystem::create_hard_link(folder_ + "/PIC.BMP", folder_ + "/SAME.BMP");
  platform::HostFileSystem host;
  EmulatedPc pc(host);
  // The WAD is opened through the link and not closed, so PIC.BMP is still being read when the
  // creates below ask for its names.
  ASSERT_TRUE(pc.dosOpen(folder_ + "/link.wad"));
  for (const char* name : {"/PIC.BMP", "/SAME.BMP"}) {
    EXPECT_FALSE(pc.dosCreate(folder_ + name)) << name;
    EXPECT_EQ(pc.dosLastError(), "would replace a file being read");
  }
  // The symbolic link is a directory entry of its own: replacing it leaves PIC.BMP and its four
  // bytes as they were.
  const auto link = pc.dosCreate(folder_ + "/link.wad");
  ASSERT_TRUE(link);
  pc.dosClose(*link);
  EXPECT_EQ(pc.takeStoredFiles(true).at(0).stored, true);
  EXPECT_FALSE(std::filesystem::is_symlink(folder_ + "/link.wad"));
  EXPECT_EQ(std::filesystem::file_size(folder_ + "/PIC.BMP"), 4u);
}

// A tree whose paths sort otherwise than folder by folder ("a.lmp" and
// "a-b" before "a/", "a0" after it), large enough for several threads.
TEST_F(HostFolder, AListingIsInPathOrderWithEachHeadOnAnyNumberOfThreads) {
  // In ASCII "-", ".", "/" and "0" follow one another, so the order is a-b, a.lmp, a/..., a0, and
  // the capital Z comes before them all.
  std::vector<std::string> paths{"a.lmp", "a-b", "a/x", "a/b/deep.lmp", "a/b-c", "a0", "Z"};
  // 7919 shares no factor with 1000, so the 300 numbers are all different, and they come out of
  // order: 0, 919, 838 and so on.
  for (int i = 0; i < 300; ++i) paths.push_back((i % 2 == 0 ? "big/" : "other/") + std::to_string(i * 7919 % 1000));
  for (const std::string& path : paths) {
    std::filesystem::create_directories(std::filesystem::path(folder_ + "/" + path).parent_path());
    // The content is the path and 0 to 4 exclamation marks, so sizes and heads tell the files
    // apart. "Z" becomes "Z!", 2 bytes, shorter than the head of 4 asked for.
    std::ofstream(folder_ + "/" + path) << path << std::string(path.size() % 5, '!');
  }
  std::filesystem::create_symlink("../a.lmp", folder_ + "/a/to-a");  // out of a/, in the tree
  // Opening a FIFO for reading can wait for ever for a writer, so the listing must refuse it by
  // its type.
  ASSERT_EQ(mkfifo((folder_ + "/fifo").c_str(), 0600), 0);
  paths.push_back("a/to-a");
  paths.push_back("fifo");
  std::sort(paths.begin(), paths.end());
  for (const unsigned threads : {1u, 3u, 8u}) {
    platform::HostFileSystem host;
    // Atomic because judge may be called from several reading threads at once.
    std::atomic<int> judged = 0;
    platform::FolderReading reading;
    reading.headBytes = 4;
    reading.threads = threads;
    reading.judge = [&judged](platform::ListedFile& file) {
      ++judged;
      // Appending shows more than setting would: a file judged twice would end with "!!", and a
      // reading error would stand before the mark.
      file.unread += "!";  // marks the file as judged once, on its thread
    };
    const auto listing = host.listFolder(folder_, reading);
    ASSERT_TRUE(listing) << host.lastError();
    std::vector<std::string> listed;
    for (const auto& file : *listing) listed.push_back(file->path);
    EXPECT_EQ(listed, paths) << threads;
    // All but the FIFO, which is refused before it is judged: 308 of the 309 paths.
    EXPECT_EQ(judged, static_cast<int>(paths.size()) - 1) << threads;
    for (const auto& file : *listing) {
      if (file->path == "fifo") {
        EXPECT_EQ(file->refused, "not a regular file");
        EXPECT_EQ(file->unread, "") << "a refused file is not read";
        continue;
      }
      // The link's head and size are those of the file it points to.
      const std::string target = file->path == "a/to-a" ? "a.lmp" : file->path;
      const std::string bytes = target + std::string(target.size() % 5, '!');
      ASSERT_TRUE(file->headRead) << file->path << ": " << file->unread;
      EXPECT_EQ(file->size, bytes.size()) << file->path;
      EXPECT_EQ(std::string(file->head.begin(), file->head.end()), bytes.substr(0, 4)) << file->path;
      EXPECT_EQ(file->unread, "!") << file->path;
    }
  }
}

// A listed file is read again only as the file listed: one swapped since
// for a link (to a file out of the folder), for another file, or reached
// through a subfolder swapped for a link, is refused; a link the listing
// let through is read at its target.
TEST_F(HostFolder, AListedFileIsReadOnlyAsTheFileListed) {
  // The listed folder is one level down, so that "secret" and "elsewhere" lie outside it but can
  // still be reached by "../".
  const std::string root = folder_ + "/mod";
  for (const char* path : {"a.lmp", "b.lmp", "c.lmp", "sub/d.lmp", "elsewhere/d.lmp"}) {
    const std::string where = (path[0] == 'e' ? folder_ : root) + "/" + path;
    std::filesystem::create_directories(std::filesystem::path(where).parent_path());
    std::ofstream(where) << path;
  }
  std::ofstream(folder_ + "/secret") << "secret";
  std::filesystem::create_symlink("a.lmp", root + "/link");
  platform::HostFileSystem host;
  platform::FolderReading reading;
  reading.headBytes = 2;
  const auto listing = host.listFolder(root, reading);
  ASSERT_TRUE(listing) << host.lastError();
  // These pointers lead into the listing, which must outlive the map.
  std::map<std::string, const platform::ListedFile*> listed;
  for (const auto& file : *listing) listed[file->path] = file.get();
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed["link"]->target, "a.lmp");
  EXPECT_EQ(listed["link"]->identity, listed["a.lmp"]->identity);
  const auto readWhole = [&](const std::string& path, std::string& bytes, std::string& reason) {
    const platform::ListedFile& file = *listed.at(path);
    // A copy is handed over, so the call cannot change the identity kept from the listing.
    platform::FileIdentity identity = file.identity;
    std::vector<uint8_t> out;
    uint64_t size = 0;
    // 100 bytes is more than any file here holds, so the head is the whole file. A link is read by
    // the target the listing found, not by its own name.
    const bool read = host.readHead(root, file.target.empty() ? file.path : file.target, 100, out, size, reason, identity);
    bytes.assign(out.begin(), out.end());
    return read;
  };
  std::string bytes, reason;
  ASSERT_TRUE(readWhole("link", bytes, reason)) << reason;
  EXPECT_EQ(bytes, "a.lmp");
  std::filesystem::remove(root + "/b.lmp");
  std::filesystem::create_symlink("../secret", root + "/b.lmp");
  std::ofstream(root + "/c.new") << "another";  // made while the listed one stands: another inode
  std::filesystem::rename(root + "/c.new", root + "/c.lmp");
  // Afterwards sub/d.lmp is again a regular file, but the one in elsewhere: its last name is no
  // link, so only the identity gives the swap away.
  std::filesystem::rename(root + "/sub", folder_ + "/gone");
  std::filesystem::create_symlink("../elsewhere", root + "/sub");
  for (const auto& [path, why] : std::vector<std::pair<std::string, std::string>>{
           {"b.lmp", "it is a symbolic link now"}, {"c.lmp", platform::kNotTheListedFile},
           {"sub/d.lmp", platform::kNotTheListedFile}}) {
    bytes.clear();
    EXPECT_FALSE(readWhole(path, bytes, reason)) << path;
    EXPECT_EQ(reason, why) << path;
    EXPECT_EQ(bytes, "") << path;
  }
}

// A buffer the writers give back serves the next file, unless a large
// picture is about to be filled: then it goes, so the two are not held at once.
TEST_F(HostFolder, ASpareBufferServesTheNextFileButGoesBeforeALargePicture) {
  platform::HostFileSystem host;
  constexpr size_t kLarge = 12u << 20;
  // One whole store of 12 MiB. The buffer is moved into the commit, and takeStored(true) tells the
  // outcome before the lambda returns, so the host may then keep the buffer as its spare.
  const auto store = [&] {
    const auto id = host.beginCreate(folder_ + "/BIG.BMP");
    ASSERT_TRUE(id);
    std::vector<uint8_t> bytes = host.takeBuffer(kLarge);
    bytes.resize(kLarge, 1);
    host.commitCreate(*id, std::move(bytes));
    ASSERT_EQ(host.takeStored(true).size(), 1u);
  };
  store();
  // Only 10 bytes are asked for, so a capacity of 12 MiB shows a reused buffer. The vector is gone
  // at the end of this statement, so the next store has to leave a new spare.
  EXPECT_GE(host.takeBuffer(10).capacity(), kLarge) << "the large spare is taken again";
  store();
  // Room is asked for all but 1 MiB of the queue's limit. A 12 MiB spare would not fit beside
  // that, so it must be let go.
  host.waitForRoom(platform::HostFileSystem::kQueueBytes - (1u << 20));
  EXPECT_LT(host.takeBuffer(10).capacity(), kLarge) << "the spare went before the picture";
}

}  // namespace
}  // namespace ombrelle
