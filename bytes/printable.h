// Names and paths made safe to print: nothing a terminal would act on
// reaches it. A byte is written \xHH (two upper-case hex digits) when it is
// a C0 control, DEL, a C1 control (the raw byte 0x80-0x9F, or U+0080-U+009F
// in UTF-8), a character that turns the text's direction (U+202E and its
// kin, in UTF-8) or not part of valid UTF-8; the backslash itself is written \\,
// so that the escaped form is lossless and unescapeText gives the bytes back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrelle::platform {

// Paths, option values, anything else from the user: valid printable UTF-8 is kept.
std::string escapeText(std::string_view bytes);
// Lump names, which are bytes rather than UTF-8: only printable ASCII is kept.
std::string escapeAsciiText(std::string_view bytes);
// The bytes an escaped text stands for; nothing when the text is not one
// (a backslash not followed by a backslash or by x and two hex digits).
std::optional<std::string> unescapeText(std::string_view text);
// The last guard where text leaves the program: controls and invalid UTF-8
// as \xHH, but a backslash kept, so that text whose names were escaped
// already passes unchanged.
std::string safeText(std::string_view text);

}  // namespace ombrelle::platform
