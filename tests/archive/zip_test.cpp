// The zip reader over archives built here in memory: the entries, a head
// inflated only so far, a whole entry, and each kind of damage refused
// with its reason.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>

#include "archive/zip.h"
#include "test_support.h"

namespace ombrelle::archive {
namespace {

using testing::Written;
using testing::zipOf;

// An archive in memory that counts its reads, so a test can check how often the zip code goes to
// its source.
class BytesReader final : public Reader {
 public:
  explicit BytesReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // Returns the bytes copied, which near the end may be fewer than asked for, and 0 at or past the
  // end.
  int64_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
    ++reads;
    // Has to come before the subtraction below, which would wrap round for an offset past the end.
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<size_t>(count, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return static_cast<int64_t>(n);
  }
  uint64_t size() override { return bytes_.size(); }
  int reads = 0;

 private:
  std::vector<uint8_t> bytes_;
};

// The same size gives the same bytes, so a test can build its expected data anew. i * 7 alone
// repeats after 256 bytes; i / 300 shifts the later stretches, so data from a wrong offset is
// likelier to show. Byte 300 is 2100 + 1, cut to 53.
std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 300);
  return bytes;
}

// Records whose bytes are one entry's are one lump, whatever compressed
// size each claims; entries apart are lumps of their own, found without a read.
TEST(Zip, RecordsOfOneEntrysBytesAreOneLump) {
  BytesReader reader(zipOf({{"A.lmp", pattern(5000), true}, {"B.lmp", pattern(300), false}, {"C.lmp", pattern(70)}}));
  auto records = readDirectory(reader);
  ASSERT_TRUE(records);
  const int readsBefore = reader.reads;
  EXPECT_EQ(sharedLumps(reader, *records), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(reader.reads, readsBefore) << "entries apart: no local header read";
  // More records on A's local header: alike, claiming more compressed bytes, of another size.
  DirectoryRecord alike = (*records)[0], longer = (*records)[0], otherSize = (*records)[0];
  alike.path = "A2.lmp";
  longer.path = "A3.lmp";
  longer.compressedSize += 17;
  otherSize.path = "A4.lmp";
  otherSize.size -= 1;
  records->insert(records->end(), {alike, longer, otherSize});
  (*records)[2].plain = false;
  EXPECT_EQ(sharedLumps(reader, *records), (std::vector<uint64_t>{1, 2, 0, 1, 1, 6}));
}

TEST(Zip, ItsFirstBytesTellAnArchive) {
  // An archive starts with a local header (PK 3 4) or, when it has no entries, with the end record
  // (PK 5 6). The WAD shares the first letter, and the last case is shorter than a signature.
  const std::vector<uint8_t> local{'P', 'K', 3, 4}, empty{'P', 'K', 5, 6}, wad{'P', 'W', 'A', 'D'}, shortOne{'P', 'K'};
  EXPECT_TRUE(looksLikeZip(local));
  EXPECT_TRUE(looksLikeZip(empty));
  EXPECT_FALSE(looksLikeZip(wad));
  EXPECT_FALSE(looksLikeZip(shortOne));
}

TEST(Zip, EntriesHeadsAndWholeEntriesOfStoredAndDeflated) {
  const std::vector<uint8_t> data = pattern(100000);
  BytesReader reader(zipOf({{"sprites/TROOA1.lmp", data, true}, {"flats/F.lmp", pattern(4096), false},
                            {"graphics/", {}, false}}));
  std::string reason;
  const auto zip = ZipArchive::open(reader, reason);
  ASSERT_TRUE(zip) << reason;
  ASSERT_EQ(zip->entries().size(), 3u);
  const Entry& sprite = zip->entries()[0];
  EXPECT_EQ(sprite.path, "sprites/TROOA1.lmp");
  EXPECT_EQ(sprite.size, data.size());
  EXPECT_LT(sprite.compressedSize, sprite.size);
  // 8 is deflate in the zip format.
  EXPECT_EQ(sprite.method, 8);
  EXPECT_EQ(zip->entries()[2].path, "graphics/");
  bool damaged = false;
  // An empty text means the entry is not refused.
  EXPECT_EQ(zip->refusal(sprite, 0xFFFFFF, damaged), "");

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(zip->readHead(sprite, 10, bytes, reason)) << reason;
  EXPECT_EQ(bytes, std::vector<uint8_t>(data.begin(), data.begin() + 10));
  ASSERT_TRUE(zip->readHead(zip->entries()[1], 10000, bytes, reason)) << reason;
  EXPECT_EQ(bytes, pattern(4096));  // a head longer than the entry is the entry
  ASSERT_TRUE(zip->readWhole(sprite, bytes, reason)) << reason;
  EXPECT_EQ(bytes, data);

  // The same heads with zlib alone, from the records read without libzip
  // (one longer than a deflated entry too), as libzip gives them.
  const auto records = readDirectory(reader);
  ASSERT_TRUE(records);
  // Has to hold before the loop below, which pairs records and entries by index.
  ASSERT_EQ(records->size(), zip->entries().size());
  HeadReader heads(reader);
  for (size_t i = 0; i < records->size(); ++i) {
    const Entry& entry = zip->entries()[i];
    EXPECT_TRUE(sameEntry(entry, (*records)[i])) << entry.path;
    // 10 stops inside the two files; 200000 goes past the end of each entry, the largest being
    // 100000 bytes.
    for (const size_t count : {size_t{10}, size_t{200000}}) {
      std::vector<uint8_t> libzips, zlibs;
      ASSERT_TRUE(zip->readHead(entry, count, libzips, reason)) << reason;
      ASSERT_TRUE(heads.read((*records)[i], count, zlibs)) << entry.path << " " << count;
      EXPECT_EQ(zlibs, libzips) << entry.path << " " << count;
    }
  }
}

TEST(Zip, AnEmptyArchiveHasNoEntries) {
  BytesReader reader(zipOf({}));
  std::string reason;
  const auto zip = ZipArchive::open(reader, reason);
  ASSERT_TRUE(zip) << reason;
  EXPECT_TRUE(zip->entries().empty());
}

TEST(Zip, HeadsOfEntriesLyingCloseCostFewReads) {
  std::vector<Written> entries;
  for (int i = 0; i < 200; ++i) entries.emplace_back("P" + std::to_string(i), pattern(200));
  BytesReader reader(zipOf(entries));
  std::string reason;
  const auto zip = ZipArchive::open(reader, reason);
  ASSERT_TRUE(zip) << reason;
  // Taken after opening, so the reads spent on the directory do not count.
  const int before = reader.reads;
  std::vector<uint8_t> bytes;
  for (const Entry& entry : zip->entries()) ASSERT_TRUE(zip->readHead(entry, 10, bytes, reason)) << reason;
  // Two reads for 200 heads can only hold if one read serves many entries; a read for each head
  // would make 200.
  EXPECT_LE(reader.reads - before, 2);
}

TEST(Zip, ACentralDirectoryThatCannotBeReadIsTold) {
  std::vector<uint8_t> bytes = zipOf({{"A.lmp", pattern(5000), true}});
  // The central directory lies at the end of a zip, so the first half of the file is left without
  // it.
  bytes.resize(bytes.size() / 2);
  BytesReader reader(bytes);
  std::string reason;
  EXPECT_FALSE(ZipArchive::open(reader, reason));
  EXPECT_NE(reason.find("its central directory cannot be read"), std::string::npos) << reason;
}

// Damage found from the directory alone (refused, never inflated) or by the whole read.
struct Damage {
  // Also becomes the test's name through the generator at the end of the suite, so it has to be
  // unique and made of letters, digits or underscores.
  const char* what;
  Written entry;
  const char* refused;  // the refusal's words, or null when the read tells
  const char* told;     // the whole read's words
};

class Damaged : public ::testing::TestWithParam<Damage> {};

TEST_P(Damaged, IsToldWithItsReason) {
  const Damage& damage = GetParam();
  // The damaged entry goes first and a good one second; the checks below take them by index.
  BytesReader reader(zipOf({damage.entry, {"GOOD.lmp", pattern(300), true}}));
  std::string reason;
  const auto zip = ZipArchive::open(reader, reason);
  ASSERT_TRUE(zip) << reason;
  const Entry& entry = zip->entries()[0];
  bool damaged = false;
  const std::string refusal = zip->refusal(entry, 0xFFFFFF, damaged);
  std::vector<uint8_t> bytes;
  if (damage.refused != nullptr) {
    EXPECT_NE(refusal.find(damage.refused), std::string::npos) << refusal;
    EXPECT_TRUE(damaged);
  } else {
    // Damage the directory does not show must pass refusal, or the whole read would not be what
    // finds it.
    ASSERT_EQ(refusal, "");
    EXPECT_FALSE(zip->readWhole(entry, bytes, reason));
    EXPECT_NE(reason.find(damage.told), std::string::npos) << reason;
    // Never more than one byte past the claim.
    EXPECT_LE(bytes.size(), entry.size + 1);
  }
  // The archive's other entry reads on.
  ASSERT_TRUE(zip->readWhole(zip->entries()[1], bytes, reason)) << reason;
  EXPECT_EQ(bytes, pattern(300));
}

// After the path, the data and whether it is deflated come the false claims: size, CRC, method and
// flags, where nullopt keeps the true value. A claim of 6000 for 5000 bytes is possible, so just
// the read finds it. 15,000,000 is below the limit of 16,777,215 the test passes, but more than
// deflate can make from 100 packed zeros, so the directory is enough to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Zip, Damaged,
    ::testing::Values(
        Damage{"BadCrc", {"A", pattern(5000), true, std::nullopt, 0x12345678u}, nullptr, "CRC"},
        Damage{"StoredBadCrc", {"A", pattern(5000), false, std::nullopt, 0x12345678u}, nullptr, "CRC"},
        Damage{"ClaimsMoreThanItInflates", {"A", pattern(5000), true, 6000u}, nullptr, "ends early"},
        Damage{"InflatesPastItsClaim", {"A", pattern(50000), true, 20000u}, nullptr, "inflates past the 20000 bytes"},
        Damage{"ClaimsBeyondDeflate", {"A", std::vector<uint8_t>(100, 0), true, 15'000'000u}, "zip bomb", nullptr},
        Damage{"StoredClaimsMoreThanItHolds", {"A", pattern(100), false, 5000u}, "zip bomb", nullptr},
        Damage{"ClaimsMoreThanALump", {"A", pattern(100000), false, 20'000'000u}, "zip bomb", nullptr},
        Damage{"Encrypted", {"A", pattern(100), true, std::nullopt, std::nullopt, 0, 1}, "encrypted", nullptr},
        Damage{"UnknownMethod", {"A", pattern(100), true, std::nullopt, std::nullopt, 77}, "method 77", nullptr}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(Zip, AnEntryOnlyTooLargeIsNoDamage) {
  // A claim deflate can make, above the limit asked for.
  BytesReader reader(zipOf({{"MUSIC.ogg", pattern(300000), false}}));
  std::string reason;
  const auto zip = ZipArchive::open(reader, reason);
  ASSERT_TRUE(zip) << reason;
  // Starts as true so that the check below proves refusal clears it; a value left untouched would
  // fail.
  bool damaged = true;
  // The entry really holds its 300000 bytes and is refused just for exceeding the 100000 passed
  // here.
  EXPECT_NE(zip->refusal(zip->entries()[0], 100000, damaged).find("more than a lump may hold"), std::string::npos);
  EXPECT_FALSE(damaged);
}

// A zip of the entries written by libzip, each compressed by method.
std::vector<uint8_t> libzipsZipOf(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries,
                                  int32_t method) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* writing = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  EXPECT_NE(writing, nullptr);
  zip_source_keep(buffer);
  for (const auto& [path, bytes] : entries) {
    zip_source_t* data = zip_source_buffer(writing, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(writing, path.c_str(), data, 0);
    EXPECT_GE(index, 0);
    EXPECT_EQ(zip_set_file_compression(writing, static_cast<zip_uint64_t>(index), method, 0), 0);
  }
  EXPECT_EQ(zip_close(writing), 0);
  std::vector<uint8_t> out;
  zip_stat_t stat;
  EXPECT_EQ(zip_source_stat(buffer, &stat), 0);
  out.resize(stat.size);
  EXPECT_EQ(zip_source_open(buffer), 0);
  EXPECT_EQ(zip_source_read(buffer, out.data(), out.size()), static_cast<zip_int64_t>(out.size()));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

// Entries compressed by bzip2, LZMA, XZ or zstd are read where libzip
// reads the method, whole and checked as deflated ones are, a screen of one
// colour among them (more than deflate's most for its compressed size);
// where it cannot, each is refused as of a method that cannot be read.
TEST(Zip, EntriesOfOtherMethodsAreReadWhereLibzipCan) {
  const std::vector<uint8_t> screen(64000, 7), data = pattern(30000);
  for (const int32_t method : {ZIP_CM_BZIP2, ZIP_CM_LZMA, ZIP_CM_XZ, int32_t{93} /* zstd */}) {
    const bool reads = zip_compression_method_supported(method, 0) != 0;
    const bool writes = zip_compression_method_supported(method, 1) != 0;
    // Where libzip cannot write it, the method is only claimed by the record.
    BytesReader reader(writes ? libzipsZipOf({{"graphics/SCREEN.raw", screen}, {"sprites/A.lmp", data}}, method)
                              : zipOf({{"graphics/SCREEN.raw", screen, true, {}, {}, static_cast<uint16_t>(method)},
                                       {"sprites/A.lmp", data, true, {}, {}, static_cast<uint16_t>(method)}}));
    std::string reason;
    const auto zip = ZipArchive::open(reader, reason);
    ASSERT_TRUE(zip) << reason;
    ASSERT_EQ(zip->entries().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const Entry& entry = zip->entries()[i];
      EXPECT_EQ(entry.method, method);
      bool damaged = false;
      const std::string refused = zip->refusal(entry, 0xFFFFFF, damaged);
      if (!reads) {
        EXPECT_EQ(refused, "it is compressed by method " + std::to_string(method) + ", which cannot be read here");
        continue;
      }
      ASSERT_EQ(refused, "") << method;
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(zip->readWhole(entry, bytes, reason)) << method << ": " << reason;
      EXPECT_EQ(bytes, i == 0 ? screen : data) << method;
    }
    if (method == ZIP_CM_BZIP2) {
      ASSERT_TRUE(writes && reads);  // Debian's libzip has bzip2 always
      EXPECT_GT(zip->entries()[0].size / zip->entries()[0].compressedSize, kLargestRatio);
    }
  }
}

}  // namespace
}  // namespace ombrelle::archive
