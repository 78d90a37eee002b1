// TEXTURES read: its words and marks with their lines, comments left out,
// then the definitions; a fault ends its definition, and reading goes on at
// the next word that begins one.
#include "wad/zdoom_textures.h"

#include <charconv>
#include <cmath>

#include "bytes/ascii.h"
#include "wad/script_words.h"

namespace ombrelle::wad {

namespace {

using Token = ScriptWord;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The words and the marks , { } of the text, comments left out.
std::vector<Token> tokensOf(std::string_view text) { return scriptWords(text, ",{}"); }

// Readers and resync both use this to tell where a definition may start. A quoted "texture" does
// not count, so it can serve as a plain name.
std::optional<TexturesBlock> blockOf(const Token& token) {
  if (token.quoted || token.mark) return std::nullopt;
  static constexpr std::pair<std::string_view, TexturesBlock> kBlocks[] = {
      {"walltexture", TexturesBlock::wallTexture}, {"texture", TexturesBlock::texture},
      {"flat", TexturesBlock::flat},               {"sprite", TexturesBlock::sprite},
      {"graphic", TexturesBlock::graphic},         {"define", TexturesBlock::define}};
  const std::string lower = asciiLower(token.text);
  for (const auto& [word, block] : kBlocks)
    if (lower == word) return block;
  return std::nullopt;
}

// The word passed in must be lower case, as just the token's text is lowered before the
// comparison.
bool isWord(const Token& token, std::string_view word) {
  return !token.quoted && !token.mark && asciiLower(token.text) == word;
}

// A fault of the definition being read: it is told and the definition left.
struct Fault {
  // Line within the text being read; readFile adds the file name when it catches the fault.
  uint32_t line;
  std::string what;
};

// Expects a name already in lower case; colourOf lowers it first.
std::optional<Rgb> namedColour(const std::string& lower) {
  static constexpr std::pair<std::string_view, Rgb> kNames[] = {
      {"black", {0, 0, 0}},       {"white", {255, 255, 255}}, {"red", {255, 0, 0}},     {"green", {0, 128, 0}},
      {"lime", {0, 255, 0}},      {"blue", {0, 0, 255}},      {"yellow", {255, 255, 0}}, {"cyan", {0, 255, 255}},
      {"magenta", {255, 0, 255}}, {"gray", {190, 190, 190}},  {"grey", {190, 190, 190}}, {"orange", {255, 165, 0}},
      {"brown", {165, 42, 42}},   {"purple", {160, 32, 240}}, {"gold", {255, 215, 0}}};
  for (const auto& [name, rgb] : kNames)
    if (lower == name) return rgb;
  return std::nullopt;
}

// "#RRGGBB", "RR GG BB" in hexadecimal, or a colour's name.
std::optional<Rgb> colourOf(const std::string& text) {
  std::string digits;
  const std::string lower = asciiLower(text);
  if (const auto named = namedColour(lower)) return named;
  std::string_view rest = lower;
  if (rest.starts_with('#')) rest.remove_prefix(1);
  std::vector<std::string> parts;
  // A space selects the three-part form, where runs of spaces count as one and a part may have a
  // single digit: "ff 0 80" gives 255, 0, 128.
  if (rest.find(' ') != std::string_view::npos) {
    size_t at = 0;
    while (at < rest.size()) {
      while (at < rest.size() && rest[at] == ' ') ++at;
      // find yields npos after the last part; min turns that into the end of the text, so the loop
      // finishes.
      const size_t end = std::min(rest.size(), rest.find(' ', at));
      if (end > at) parts.emplace_back(rest.substr(at, end - at));
      at = end;
    }
  } else if (rest.size() == 6) {
    // Six digits without spaces are cut in pairs: "ff8000" becomes "ff", "80", "00", read as 255,
    // 128, 0.
    for (size_t i = 0; i < 6; i += 2) parts.emplace_back(rest.substr(i, 2));
  }
  // Text of another length without spaces leaves parts empty and is refused here too, such as
  // "#fff".
  if (parts.size() != 3) return std::nullopt;
  Rgb rgb{};
  for (size_t i = 0; i < 3; ++i) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), value, 16);
    // The whole part has to be used up, so "8g" fails although its first digit parses; "100"
    // parses as 256 and fails the range.
    if (error != std::errc() || end != parts[i].data() + parts[i].size() || value > 255) return std::nullopt;
    rgb[i] = static_cast<uint8_t>(value);
  }
  return rgb;
}

std::optional<int64_t> integerOf(std::string_view text) {
  // from_chars takes a leading minus but not a plus, so the plus is dropped by hand.
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, trailing characters ("12px") and values too large for 64 bits all come back as
  // nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A palette index or a colour's component: a whole number that fits a byte, so 256 and -1 are
// refused before the narrowing.
std::optional<uint8_t> indexOf(std::string_view text) {
  const auto value = integerOf(text);
  if (!value || *value < 0 || *value > 255) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

// "[r,g,b]" with each 0..255.
std::optional<Rgb> bracketColourOf(std::string_view text) {
  if (!text.starts_with('[') || !text.ends_with(']')) return std::nullopt;
  text = text.substr(1, text.size() - 2);
  Rgb rgb{};
  for (size_t i = 0; i < 3; ++i) {
    // The first two numbers end at a comma, the third at the end of the text. A fourth number thus
    // stays in the third piece: "[1,2,3,4]" leaves "3,4", which indexOf refuses.
    const size_t comma = i < 2 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const auto value = indexOf(text.substr(0, comma));
    if (!value) return std::nullopt;
    rgb[i] = *value;
    // After the third number there is no comma to skip; min keeps the removal within the text.
    text.remove_prefix(std::min(text.size(), comma + 1));
  }
  return rgb;
}

// "a:b=c:d" or "a:b=[r,g,b]:[r,g,b]".
std::optional<TranslationRange> rangeOf(std::string text) {
  // Blanks go first, so that "112 : 127 = 96 : 111" reads the same as "112:127=96:111". The views
  // taken below point into this local copy, and nothing returned refers to it.
  std::erase_if(text, isBlank);
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const std::string_view from = std::string_view(text).substr(0, equals);
  const std::string_view to = std::string_view(text).substr(equals + 1);
  const size_t colon = from.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Both ends are checked further down. They are not put in order, so a range written 127:112
  // keeps first 127 and last 112.
  const auto first = indexOf(from.substr(0, colon)), last = indexOf(from.substr(colon + 1));
  // The colon between the destination's two ends: the one outside brackets.
  size_t middle = std::string_view::npos;
  // For "[0,0,0]:[255,0,0]" the depth is back at 0 at position 7, which becomes middle. With
  // several colons outside brackets the last one wins, and the piece before it then fails to
  // parse.
  for (size_t i = 0, depth = 0; i < to.size(); ++i) {
    if (to[i] == '[') ++depth;
    else if (to[i] == ']' && depth > 0) --depth;
    else if (to[i] == ':' && depth == 0) middle = i;
  }
  if (!first || !last || middle == std::string_view::npos) return std::nullopt;
  TranslationRange range{.first = *first, .last = *last};
  const std::string_view a = to.substr(0, middle), b = to.substr(middle + 1);
  // The first end decides the form, and the second must match it: "[0,0,0]:5" fails as a colour
  // and "5:[0,0,0]" fails as an index.
  if (a.starts_with('[')) {
    const auto fromColour = bracketColourOf(a), toColour = bracketColourOf(b);
    if (!fromColour || !toColour) return std::nullopt;
    range.toColours = true;
    range.fromColour = *fromColour;
    range.toColour = *toColour;
    return range;
  }
  const auto toFirst = indexOf(a), toLast = indexOf(b);
  if (!toFirst || !toLast) return std::nullopt;
  range.toFirst = *toFirst;
  range.toLast = *toLast;
  return range;
}

class TexturesReader {
 public:
  TexturesReader(const TexturesInclude& include, TexturesText& read) : include_(include), read_(read) {}

  // Calls itself through includeAt, with every level appending to the same read_, so an included
  // file's definitions land where its #include stands. Each level catches its own faults, so one
  // in an included file does not disturb the file that named it.
  void readFile(std::string_view text, const std::string& file, uint32_t depth) {
    const std::vector<Token> tokens = tokensOf(text);
    size_t at = 0;
    while (at < tokens.size()) {
      const Token& token = tokens[at];
      if (isWord(token, "#include")) {
        at = includeAt(tokens, at, file, depth);
        continue;
      }
      // Kept because definitionAt moves at as it reads; after a fault, at may stand anywhere
      // inside the definition, and resync has to count braces from its beginning.
      const size_t start = at;
      try {
        // One fault covers a whole run of stray words, since resync passes over them up to the
        // next word that begins a definition.
        if (!blockOf(token)) throw Fault{token.line, "\"" + token.text + "\" does not begin a definition"};
        // The definition is appended once it has been read to its end, so a fault thrown midway
        // leaves no half-filled entry behind.
        read_.definitions.push_back(definitionAt(tokens, at, file));
        // Its bytes: from the end of what came before it to its own end.
        const uint32_t from = start == 0 ? 0 : tokens[start - 1].end;
        // at now stands just past the definition, so tokens[at - 1] is its last token. If the
        // token before it ends at 40 and its own last one at 100, it gets 60.
        read_.definitions.back().bytes = std::max<uint32_t>(1, tokens[at - 1].end - from);
      } catch (const Fault& fault) {
        read_.faults.push_back({file, fault.line, fault.what + "; the definition is left out"});
        at = resync(tokens, start);
      }
    }
  }

 private:
  // Returns the position where the caller goes on. Faults are recorded here directly rather than
  // thrown, as there is no definition to drop.
  size_t includeAt(const std::vector<Token>& tokens, size_t at, const std::string& file, uint32_t depth) {
    const uint32_t line = tokens[at].line;
    if (at + 1 >= tokens.size() || !tokens[at + 1].quoted || tokens[at + 1].text.empty()) {
      read_.faults.push_back({file, line, "#include names no file"});
      // Steps over the directive alone; the token after it was not a usable name and is read as
      // the possible start of a definition.
      return at + 1;
    }
    const std::string& name = tokens[at + 1].text;
    // A text that includes itself again and again would be read without end.
    if (includes_ >= kMostTexturesIncludes) {
      if (!tooMany_) {
        read_.faults.push_back({file, line, "more than " + std::to_string(kMostTexturesIncludes) +
                                                " files are included; the others are not read"});
      }
      tooMany_ = true;
      return at + 2;
    }
    // The outermost text has depth 0, so included ones reach depth 7 at most, a chain of eight
    // files.
    if (depth + 1 >= kMostTexturesIncludeDepth) {
      read_.faults.push_back({file, line, "#include \"" + name + "\" lies deeper than " +
                                              std::to_string(kMostTexturesIncludeDepth) + " files; not read"});
    } else if (const std::optional<std::string> text = include_ ? include_(name) : std::nullopt) {
      // Counted before the recursion, so nested includes already see it. Names that were refused
      // or not found do not use up the limit.
      ++includes_;
      readFile(*text, name, depth + 1);
    } else {
      read_.faults.push_back({file, line, "#include \"" + name + "\": no such file"});
    }
    return at + 2;
  }

  // Past the definition that began at start: past its braces when it
  // opened them, else to the next word that begins a definition.
  static size_t resync(const std::vector<Token>& tokens, size_t start) {
    size_t at = start + 1;
    uint32_t depth = 0;
    for (; at < tokens.size(); ++at) {
      const Token& token = tokens[at];
      // Inside braces these words are passed over, because "graphic" and "sprite" also name
      // patches there. After a fault in the size of "texture A, 64, x { graphic B, 0, 0 }", the
      // inner graphic must not be taken for a definition of its own.
      if (depth == 0 && (blockOf(token) || isWord(token, "#include"))) return at;
      if (!token.mark) continue;
      if (token.text == "{") ++depth;
      else if (token.text == "}" && depth > 0 && --depth == 0) return at + 1;
    }
    // Braces left open run to the end of the text, which ends the reading of this file.
    return at;
  }

  class Cursor {
   public:
    // Holds a reference to readFile's position, so whatever is taken here moves the outer loop
    // along as well.
    Cursor(const std::vector<Token>& tokens, size_t& at) : tokens_(tokens), at_(at) {}
    bool atEnd() const { return at_ >= tokens_.size(); }
    // At the end of the text the last token's line is given, so a fault about something absent
    // still points near the place.
    uint32_t line() const { return atEnd() ? (tokens_.empty() ? 1 : tokens_.back().line) : tokens_[at_].line; }
    // The reference is to the token list itself and stays valid while later tokens are taken;
    // callers rely on this to name an earlier word in a fault.
    const Token& take(const char* wanted) {
      if (atEnd()) throw Fault{line(), std::string("the text ends where ") + wanted + " is wanted"};
      return tokens_[at_++];
    }
    const Token* peek() const { return atEnd() ? nullptr : &tokens_[at_]; }
    bool takeMark(char mark) {
      // The mark flag is tested as well as the character, so a quoted "{" is not mistaken for a
      // brace.
      if (atEnd() || !tokens_[at_].mark || tokens_[at_].text[0] != mark) return false;
      ++at_;
      return true;
    }
    void expectMark(char mark) {
      if (!takeMark(mark)) {
        throw Fault{line(), std::string("'") + mark + "' is wanted" + (atEnd() ? "" : " before \"" + tokens_[at_].text + "\"")};
      }
    }
    // Takes bare and quoted words alike and refuses just the marks.
    std::string name() {
      const Token& token = take("a name");
      if (token.mark) throw Fault{token.line, "a name is wanted before '" + token.text + "'"};
      return token.text;
    }
    int64_t integer(const char* what) {
      const Token& token = take(what);
      const auto value = integerOf(token.text);
      if (token.mark || !value) throw Fault{token.line, std::string(what) + " is wanted, not \"" + token.text + "\""};
      return *value;
    }
    int32_t coordinate(const char* what) {
      // Noted before integer() moves on, so the fault names the number's own line and not that of
      // the token after it.
      const uint32_t at = line();
      const int64_t value = integer(what);
      // Checked while still 64 bits wide, so 40000 is told as written. Negative values pass
      // because offsets and patch places use this too.
      if (value < -32768 || value > 32767) throw Fault{at, std::string(what) + " " + std::to_string(value) + " is out of range"};
      return static_cast<int32_t>(value);
    }
    double real(const char* what) {
      const Token& token = take(what);
      double value = 0;
      std::string_view text = token.text;
      if (text.starts_with('+')) text.remove_prefix(1);
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      // from_chars accepts "inf" and "nan" as numbers; isfinite keeps them out of scales and
      // alphas.
      if (token.mark || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        throw Fault{token.line, std::string(what) + " is wanted, not \"" + token.text + "\""};
      }
      return value;
    }

   private:
    const std::vector<Token>& tokens_;
    size_t& at_;
  };

  // Throws Fault on the first thing it cannot read, leaving at wherever it stopped; the caller
  // finds the way on.
  static TexturesDefinition definitionAt(const std::vector<Token>& tokens, size_t& at, const std::string& file) {
    Cursor cursor(tokens, at);
    TexturesDefinition definition;
    definition.file = file;
    definition.line = cursor.line();
    // The dereference relies on readFile having checked that this token begins a definition.
    definition.block = *blockOf(cursor.take("a definition"));
    // A bare "optional" here is taken as the flag; a texture of that name has to be quoted.
    if (cursor.peek() != nullptr && isWord(*cursor.peek(), "optional")) {
      cursor.take("optional");
      definition.optional = true;
    }
    definition.name = cursor.name();
    if (definition.block == TexturesBlock::define) {
      // define NAME WIDTH HEIGHT: the graphic of that name, at that size in the world.
      definition.width = cursor.coordinate("a width");
      // Unlike the other blocks, a define has no commas, no check that its size is above zero and
      // no braces, so it returns early.
      definition.height = cursor.coordinate("a height");
      TexturesPatch patch;
      patch.name = definition.name;
      patch.graphic = true;
      definition.patches.push_back(std::move(patch));
      return definition;
    }
    cursor.expectMark(',');
    definition.width = cursor.coordinate("a width");
    cursor.expectMark(',');
    definition.height = cursor.coordinate("a height");
    // coordinate() lets zero and negative numbers through, so a size needs this check of its own.
    if (definition.width <= 0 || definition.height <= 0) {
      throw Fault{definition.line, "the size " + std::to_string(definition.width) + " x " +
                                       std::to_string(definition.height) + " is not a texture's"};
    }
    // The braces may be left out, which gives a definition without patches.
    if (!cursor.takeMark('{')) return definition;
    // At the end of the text takeMark answers false and take then throws, so an unclosed brace is
    // a fault and not an endless loop. A property given twice keeps its last value, while patches
    // add up in their order.
    while (!cursor.takeMark('}')) {
      const Token& word = cursor.take("'}'");
      const std::string lower = asciiLower(word.text);
      if (word.quoted || word.mark) throw Fault{word.line, "\"" + word.text + "\" is not a property"};
      if (lower == "xoffset") definition.xOffset = cursor.coordinate("an offset");
      else if (lower == "yoffset") definition.yOffset = cursor.coordinate("an offset");
      else if (lower == "offset") {
        definition.xOffset = cursor.coordinate("an offset");
        cursor.expectMark(',');
        definition.yOffset = cursor.coordinate("an offset");
      } else if (lower == "xscale") definition.xScale = cursor.real("a scale");
      else if (lower == "yscale") definition.yScale = cursor.real("a scale");
      else if (lower == "worldpanning") definition.worldPanning = true;
      else if (lower == "nodecals") definition.noDecals = true;
      else if (lower == "nulltexture") definition.nullTexture = true;
      else if (lower == "notrim") definition.noTrim = true;
      else if (lower == "patch" || lower == "graphic" || lower == "sprite") {
        // "sprite" is stored like "patch"; just "graphic" sets the flag.
        definition.patches.push_back(patchAt(cursor, lower == "graphic"));
      } else {
        throw Fault{word.line, "\"" + word.text + "\" is not a property of a texture"};
      }
    }
    return definition;
  }

  static TexturesPatch patchAt(Cursor& cursor, bool graphic) {
    TexturesPatch patch;
    patch.graphic = graphic;
    patch.name = cursor.name();
    cursor.expectMark(',');
    patch.x = cursor.coordinate("a place");
    cursor.expectMark(',');
    patch.y = cursor.coordinate("a place");
    // Without braces the patch keeps the defaults of TexturesPatch: copy style, full alpha, no
    // turn.
    if (!cursor.takeMark('{')) return patch;
    while (!cursor.takeMark('}')) {
      const Token& word = cursor.take("'}'");
      const std::string lower = asciiLower(word.text);
      if (word.quoted || word.mark) throw Fault{word.line, "\"" + word.text + "\" is not a patch's property"};
      if (lower == "flipx") patch.flipX = true;
      else if (lower == "flipy") patch.flipY = true;
      else if (lower == "useoffsets") patch.useOffsets = true;
      else if (lower == "rotate") {
        const uint32_t line = cursor.line();
        const int64_t degrees = cursor.integer("an angle");
        if (degrees % 90 != 0) throw Fault{line, "Rotate " + std::to_string(degrees) + " is not a quarter turn"};
        // The remainder keeps the sign in C++, hence the added turn: -90 gives -90 + 360 = 270,
        // and 450 gives 90 + 360 = 450, again 90.
        patch.rotate = static_cast<uint16_t>(((degrees % 360) + 360) % 360);
      } else if (lower == "alpha") {
        patch.alpha = std::clamp(cursor.real("an alpha"), 0.0, 1.0);
      } else if (lower == "style") {
        patch.style = styleOf(cursor.take("a style"));
      } else if (lower == "blend") {
        blendAt(cursor, patch);
      } else if (lower == "translation") {
        translationAt(cursor, patch);
      } else {
        throw Fault{word.line, "\"" + word.text + "\" is not a property of a patch"};
      }
    }
    return patch;
  }

  static PatchStyle styleOf(const Token& token) {
    static constexpr std::pair<std::string_view, PatchStyle> kStyles[] = {
        {"copy", PatchStyle::copy},
        {"translucent", PatchStyle::translucent},
        {"add", PatchStyle::add},
        {"subtract", PatchStyle::subtract},
        {"reversesubtract", PatchStyle::reverseSubtract},
        {"modulate", PatchStyle::modulate},
        {"copyalpha", PatchStyle::copyAlpha},
        {"overlay", PatchStyle::overlay}};
    // An unknown style throws, which drops the whole definition and not just this patch.
    const std::string lower = asciiLower(token.text);
    for (const auto& [word, style] : kStyles)
      if (!token.mark && lower == word) return style;
    throw Fault{token.line, "\"" + token.text + "\" is not a style"};
  }

  // Blend "colour"[, alpha] or Blend r, g, b[, alpha].
  static void blendAt(Cursor& cursor, TexturesPatch& patch) {
    const Token& first = cursor.take("a colour");
    if (first.quoted) {
      patch.blend = colourOf(first.text);
      if (!patch.blend) throw Fault{first.line, "\"" + first.text + "\" is not a colour"};
    } else {
      // Red's own range is checked by indexOf, and the comma after it is required, so a bare
      // colour name such as red is refused; names must be quoted.
      const auto red = indexOf(first.text);
      if (!red || !cursor.takeMark(',')) throw Fault{first.line, "\"" + first.text + "\" is not a colour"};
      // Green is read before blue, as declarators are evaluated in turn, and the comma operator
      // takes the mark between them before blue is read.
      const int64_t green = cursor.integer("a colour's green"), blue = (cursor.expectMark(','), cursor.integer("a colour's blue"));
      if (green < 0 || green > 255 || blue < 0 || blue > 255) throw Fault{first.line, "the colour is out of range"};
      patch.blend = Rgb{*red, static_cast<uint8_t>(green), static_cast<uint8_t>(blue)};
    }
    // blendAlpha stays at -1 when no alpha follows. Clamping keeps a given one at 0 or above, so
    // -0.5 becomes 0 and is not mistaken for none given.
    if (cursor.takeMark(',')) patch.blendAlpha = std::clamp(cursor.real("an alpha"), 0.0, 1.0);
  }

  static void translationAt(Cursor& cursor, TexturesPatch& patch) {
    const Token& first = cursor.take("a translation");
    // The quotes decide the form: a bare word names an effect, a quoted one is the first of a list
    // of ranges.
    if (!first.quoted) {
      static constexpr std::pair<std::string_view, ColourEffect> kEffects[] = {
          {"inverse", ColourEffect::inverse}, {"gold", ColourEffect::gold},   {"red", ColourEffect::red},
          {"blue", ColourEffect::blue},       {"green", ColourEffect::green}, {"ice", ColourEffect::ice}};
      const std::string lower = asciiLower(first.text);
      for (const auto& [word, effect] : kEffects) {
        if (lower == word) {
          patch.effect = effect;
          return;
        }
      }
      if (lower != "desaturate") throw Fault{first.line, "\"" + first.text + "\" is not a translation"};
      cursor.expectMark(',');
      const uint32_t line = cursor.line();
      const int64_t amount = cursor.integer("an amount");
      // Zero is refused too, and the bound lets the amount fit its byte.
      if (amount < 1 || amount > 31) throw Fault{line, "Desaturate " + std::to_string(amount) + " is not within 1..31"};
      patch.effect = ColourEffect::desaturate;
      patch.desaturation = static_cast<uint8_t>(amount);
      return;
    }
    // A pointer, as it has to move from one range to the next. The list ends at the first range
    // without a comma after it; a comma therefore demands another quoted range.
    for (const Token* token = &first;;) {
      const auto range = rangeOf(token->text);
      if (!range) throw Fault{token->line, "\"" + token->text + "\" is not a range of a translation"};
      patch.translation.push_back(*range);
      if (!cursor.takeMark(',')) return;
      token = &cursor.take("a range");
      if (!token->quoted) throw Fault{token->line, "a quoted range is wanted, not \"" + token->text + "\""};
    }
  }

  // Both members refer to the caller's objects, so a reader must not outlive them;
  // readTexturesText uses one within a single statement.
  const TexturesInclude& include_;
  TexturesText& read_;
  uint32_t includes_ = 0;  // the files included so far
  bool tooMany_ = false;   // and more were named, told once
};

}  // namespace

TexturesText readTexturesText(std::string_view text, std::string_view file, const TexturesInclude& include) {
  TexturesText read;
  // Depth 0 marks the outermost text, which does not count among the included files.
  TexturesReader(include, read).readFile(text, std::string(file), 0);
  return read;
}

bool isTexturesName(std::string_view name) {
  const std::string lower = asciiLower(name);
  // "textures." is nine characters long, so something must follow the dot: "TEXTURES.txt" passes,
  // "textures." and "textures2" do not.
  return lower == "textures" || (lower.starts_with("textures.") && lower.size() > 9);
}

}  // namespace ombrelle::wad
