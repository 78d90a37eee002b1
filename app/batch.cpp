/*
 * Keeps a batch's tally and knows which picture last wrote each file name. Starting a batch
 * numbers the groups of equal file keys; a file handed over is queued and makes its picture the
 * name's latest writer; settling takes the oldest queued file, counts it and, if it failed, gives
 * the name back to the picture before. Outcomes must therefore arrive in the order the files were
 * handed over. Failures are counted by verb, folder and reason, so the first few are told and the
 * rest summed up.
 */
#include "app/batch.h"

#include <algorithm>

#include "app/names.h"

namespace ombrelle {

void Batch::start(std::span<const PictureEntry> pictures, NameBrackets brackets, std::span<const uint8_t> folders) {
  // The files' keys (folder, then name), sorted once: equal keys make one group.
  group(static_cast<uint32_t>(pictures.size()), [&](uint32_t i) {
    return std::pair(folders.empty() ? uint8_t{0} : folders[i], fileNameKey(pictures[i].name, brackets));
  });
}

void Batch::start(std::span<const std::string> files) {
  group(static_cast<uint32_t>(files.size()), [&](uint32_t i) -> const std::string& { return files[i]; });
}

template <typename Key>
void Batch::group(uint32_t count, const Key& key) {
  counts = {};
  active_ = true;
  stopped = false;
  failures_.clear();
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
  nameGroup_.assign(count, 0);
  uint32_t groups = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Keys B, A, B sort to A, B, B, so nameGroup_ becomes 1, 0, 1.
    if (i > 0 && key(order[i]) != key(order[i - 1])) ++groups;
    nameGroup_[order[i]] = groups;
  }
  // The order's room serves the groups' writers: no more than a picture each.
  groupWriter_.swap(order);
  // groups is the last number given, so there is one more group than that, except with no
  // pictures.
  groupWriter_.assign(count == 0 ? 0 : groups + 1, kNoPicture);
}

uint32_t Batch::lastWriterOf(uint32_t picture) const {
  return active_ ? groupWriter_[nameGroup_[picture]] : kNoPicture;
}

void Batch::handed(uint32_t picture, uint32_t previous, bool replaces) {
  handedFiles_.push_back({picture, previous, replaces});
  // A file that no picture names (a sheet) belongs to no group.
  if (active_ && picture != kNoPicture) groupWriter_[nameGroup_[picture]] = picture;
}

void Batch::settle(bool stored) {
  HandedFile handed;
  if (!handedFiles_.empty()) {
    handed = handedFiles_.front();
    handedFiles_.pop_front();
  }
  if (stored) {
    ++counts.written;
    if (handed.replaces) ++counts.replaced;
    return;
  }
  ++counts.failed;
  // Not on disk after all: the file of the name is the one before, if any.
  if (active_ && handed.picture != kNoPicture) {
    uint32_t& writer = groupWriter_[nameGroup_[handed.picture]];
    // Given back only if no later picture took the name: with 4 then 9 on one name, 9 failing
    // restores 4, but 4 failing after 9 was handed over changes nothing.
    if (writer == handed.picture) writer = handed.previous;
  }
}

bool Batch::tellFailure(const std::string& verb, const std::string& folder, const std::string& reason) {
  if (!active_) return true;
  // Counted even when untold: the fourth of a kind returns false, and untoldFailures reports the
  // excess.
  return ++failures_[{verb, folder, reason}] <= kToldFailures;
}

std::vector<std::string> Batch::untoldFailures() const {
  std::vector<std::string> lines;
  for (const auto& [kind, count] : failures_) {
    if (count <= kToldFailures) continue;
    lines.push_back("... and " + countOf(count - kToldFailures, "more file", "more files") +
                    " failed the same way (" + kind[0] + " in " + kind[1] + ": " + kind[2] + ")");
  }
  return lines;
}

std::string Batch::summary() const {
  std::string line = countOf(counts.written - counts.replaced, "file", "files") + " written";
  if (counts.replaced > 0) line += " (" + formatCount(counts.replaced) + " replaced an earlier one of this batch)";
  line += ", " + formatCount(counts.failed) + " failed, " + countOf(counts.skipped, "picture", "pictures") + " skipped";
  if (stopped) line += "; stopped before the end";
  return line;
}

}  // namespace ombrelle
