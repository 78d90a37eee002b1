// The names a lump or an entry goes by outside its source: in messages and
// the list, and as the name of the file it is exported to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/options.h"
#include "bytes/text_lines.h"
#include "kinds/kinds.h"
#include "wad/wad.h"

namespace ombrelle {

using platform::plural;

using wad::lumpNameText;

// A lump name for a message and the list: printable ASCII as it is, a
// backslash as \\, other bytes as \xNN, so that no two names print alike.
std::string printableName(const wad::LumpName& name);
// The same of a name's bytes, however long (an archive's or a folder's entry).
std::string printableName(std::string_view nameBytes);

// How a file name takes "[", "\\" and "]": as the digits 1, 2 and 3 (the
// files of a WAD without --tree), or "[" and "]" as themselves and "\\" as
// "^", as an archive names them (--tree, and every export of an archive or
// a folder), so a tree of files read back as an archive has every name again.
enum class NameBrackets : uint8_t { digits, kept };

// The file name of a lump: its name up to its first zero byte, "[", "\\"
// and "]" as brackets says, in upper case as DOS names are, then the
// extension (".BMP", ".PNG"). Nothing for a name that would not be one
// plain, visible file in the output folder (a slash, control bytes, or a
// leading dot: "." and ".." are folders, ".X" a hidden file, and DOS makes
// none of them).
std::optional<std::string> fileNameOf(const wad::LumpName& name, std::string_view extension,
                                      NameBrackets brackets = NameBrackets::digits);
// The same of a name's bytes, however long; with utf8 (an archive's or a
// folder's name, which is UTF-8 already) bytes of the upper half are kept as they are.
std::optional<std::string> fileNameOf(std::string_view nameBytes, std::string_view extension, bool utf8 = false,
                                      NameBrackets brackets = NameBrackets::digits);

// A number for the file name a lump name makes: equal for two names that
// make one file name, and ordered as those names are.
uint64_t fileNameKey(const wad::LumpName& name, NameBrackets brackets = NameBrackets::digits);

// The words --list prints and --kind takes (a kind's, its row's).
inline std::string_view kindWord(wad::PictureKind kind) { return kinds::of(kind).word; }

// Whether text holds "*", "?" or "[", which make it a shell pattern.
bool isPattern(std::string_view text);

// Whether name matches the shell pattern, ASCII letters compared without
// case: "*" any run of characters, "?" one, "[AB]", "[A-Z]" and "[!AB]"
// (or "[^AB]") one of a set; a "[" with no "]" after it is itself, and a
// backslash is a character as any other, so a name as --list prints it
// ("A\\B", "X\x01") is matched as printed.
bool matchesPattern(std::string_view pattern, std::string_view name);

// 3016 as "3,016"; with its noun, "1 file", "3,016 files".
std::string formatCount(uint64_t count);
std::string countOf(uint64_t count, const char* one, const char* many);

}  // namespace ombrelle
