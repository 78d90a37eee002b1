// ANIMDEFS, the text of Hexen's and ZDoom's animations: words with their
// lines, comments left out, and the flat and texture definitions read from
// them; every other block passed over to the next word that begins one.
#include <algorithm>
#include <charconv>
#include <optional>

#include "bytes/ascii.h"
#include "wad/animations.h"
#include "wad/script_words.h"

namespace ombrelle::wad {

namespace {

using Word = ScriptWord;

// The words of the text, comments left out.
std::vector<Word> wordsOf(std::string_view text) { return scriptWords(text); }

// The words that begin a block of their own.
bool beginsBlock(const std::string& word) {
  static constexpr std::string_view kBlocks[] = {"flat",         "texture",       "switch",     "warp",
                                                 "warp2",        "cameratexture", "animatedoor", "canvastexture",
                                                 "skyoffset",    "noskyoffset"};
  // Lowered here, so callers may pass a word as it was written. These words also stop the skipping
  // after an error, so a block missing from the list would be swallowed by the one before it.
  const std::string lower = asciiLower(word);
  for (const std::string_view block : kBlocks)
    if (lower == block) return true;
  return false;
}

// The whole word must be digits: "12" is a number, while "12A", "-1", an empty word or a value
// past 32 bits gives nothing. This is also how a pic's number is told from its name.
std::optional<uint32_t> numberOf(const std::string& text) {
  uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// Reads the words in one pass, with at_ as the cursor its methods share. They report a failure
// through why and whyLine_, and readDefinition turns that into one error and moves on to the next
// block.
class AnimdefsReader {
 public:
  explicit AnimdefsReader(std::string_view text) : words_(wordsOf(text)) {}

  AnimdefsText read() {
    while (at_ < words_.size()) {
      const std::string word = asciiLower(words_[at_].text);
      if (word == "flat" || word == "texture") {
        readDefinition(word == "texture");
        // readDefinition has already moved the cursor to the next block or the end, so the step
        // and skip below must not run.
        continue;
      }
      // The skip that follows also passes any unknown words after this one, so a run of them gives
      // a single error.
      if (!beginsBlock(word)) fail(words_[at_].line, "unknown word \"" + words_[at_].text + "\"");
      // warp's own flat or texture word is no definition.
      at_ += word == "warp" || word == "warp2" ? 3 : 1;
      // A warp block cut short can leave at_ past the end; skipBlock and the loop both test for
      // that.
      skipBlock();
    }
    // Moves the result out of the reader, so read is good for one call.
    return std::move(read_);
  }

 private:
  void fail(uint32_t line, const std::string& what) { read_.errors.push_back("line " + std::to_string(line) + ": " + what); }
  void skipBlock() {
    while (at_ < words_.size() && !beginsBlock(words_[at_].text)) ++at_;
  }
  bool atWord(std::string_view word) const { return at_ < words_.size() && asciiLower(words_[at_].text) == word; }
  // The line of the last word read.
  uint32_t lineBefore() const { return at_ == 0 ? 1 : words_[std::min(at_, words_.size()) - 1].line; }

  // `tics T` or `rand A B` after a pic or a range.
  bool readTime(FrameTime& time, const std::string& after, std::string& why) {
    // The cursor moves past the time only when it is valid. On failure it stays at the faulty
    // count or word, and skipBlock goes on from there.
    if (atWord("tics")) {
      ++at_;
      const auto tics = at_ < words_.size() ? numberOf(words_[at_].text) : std::nullopt;
      if (!tics || *tics == 0) {
        whyLine_ = lineBefore();
        why = "tics after " + after + " wants a count of at least 1";
        return false;
      }
      ++at_;
      time = {*tics, *tics};
      return true;
    }
    if (atWord("rand")) {
      ++at_;
      const auto least = at_ < words_.size() ? numberOf(words_[at_].text) : std::nullopt;
      const auto most = at_ + 1 < words_.size() ? numberOf(words_[at_ + 1].text) : std::nullopt;
      // Equal counts are accepted and make a fixed time: rand 4 4 is the same as tics 4.
      if (!least || !most || *least == 0 || *least > *most) {
        whyLine_ = lineBefore();
        why = "rand after " + after + " wants two counts, the least (at least 1) first";
        return false;
      }
      at_ += 2;
      time = {*least, *most};
      return true;
    }
    whyLine_ = lineBefore();
    why = after + " wants tics or rand";
    return false;
  }

  // From flat or texture to the next word that begins a block.
  void readDefinition(bool texture) {
    AnimationDefinition definition;
    definition.texture = texture;
    definition.origin = AnimationOrigin::animdefs;
    definition.line = words_[at_].line;
    const std::string kind = texture ? "texture" : "flat";
    ++at_;
    std::string why;
    // Cleared for each definition, or an error with no line of its own would be told with the line
    // of an earlier failure.
    whyLine_ = 0;
    if (at_ >= words_.size() || beginsBlock(words_[at_].text)) {
      why = kind + " wants a name";
    } else {
      definition.first = asciiUpper(words_[at_++].text);
      readBody(definition, why);
    }
    // An empty why means success. A failed definition is dropped whole, even if some of its pics
    // were read well.
    if (!why.empty()) {
      fail(whyLine_ != 0 ? whyLine_ : definition.line, why);
      skipBlock();
      return;
    }
    read_.animations.push_back(std::move(definition));
  }

  void readBody(AnimationDefinition& definition, std::string& why) {
    while (at_ < words_.size() && !beginsBlock(words_[at_].text)) {
      const std::string word = asciiLower(words_[at_].text);
      // Steps past the word first, so that lineBefore gives this word's line in the errors below.
      ++at_;
      if (word == "optional") {
        definition.optional = true;
      } else if (word == "allowdecals") {
        definition.allowDecals = true;
      } else if (word == "oscillate") {
        definition.oscillate = true;
      } else if (word == "pic" || word == "range") {
        if (at_ >= words_.size() || beginsBlock(words_[at_].text)) {
          whyLine_ = lineBefore();
          why = word + " wants a picture";
          return;
        }
        // A definition holds either one range or any number of pics, since a filled last makes
        // framesOf ignore the pics. Pic after pic is the one repeat allowed.
        if ((word == "range" && (!definition.pics.empty() || !definition.last.empty())) ||
            (word == "pic" && !definition.last.empty())) {
          whyLine_ = lineBefore();
          why = definition.first + " has a range and other frames";
          return;
        }
        const std::string picture = words_[at_++].text;
        FrameTime time;
        if (!readTime(time, word + " " + picture, why)) return;
        if (word == "range") {
          definition.last = asciiUpper(picture);
          // The picture of a range is always a name, even if made of digits; it is only for pic
          // that "2" means the second picture from the first.
          definition.time = time;
        } else if (const auto number = numberOf(picture)) {
          definition.pics.push_back({{}, *number, time});
        } else {
          definition.pics.push_back({asciiUpper(picture), 0, time});
        }
      } else {
        whyLine_ = lineBefore();
        why = "unknown word \"" + words_[at_ - 1].text + "\" in the definition of " + definition.first;
        // Gives the unknown word back, so that skipBlock starts from it.
        --at_;
        return;
      }
    }
    // Reached when the next block or the end stops the loop. whyLine_ is still 0 here, so the
    // error is told with the line where the definition begins.
    if (definition.pics.empty() && definition.last.empty()) why = definition.first + " has no pic or range";
  }

  std::vector<Word> words_;
  size_t at_ = 0;
  uint32_t whyLine_ = 0;  // where the definition being read went wrong
  AnimdefsText read_;
};

}  // namespace

AnimdefsText readAnimdefs(std::string_view text) { return AnimdefsReader(text).read(); }

}  // namespace ombrelle::wad
