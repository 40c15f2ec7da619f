// JSON text output: the pretty form of command results and value files, and
// the compact one-line form of progress lines.
#pragma once

#include <string>
#include <string_view>

#include "core/model/json_value.h"

namespace vq {

// Two spaces per level; "{" or "[" ends its line, one member or entry per
// line ("key": value), "," at the line end, the closing bracket on its own
// line at the parent's indentation; empty containers print as {} and [].
// No final line feed: the caller adds it.
std::string write_json_pretty(const JsonValue& value);

// No spaces and no line breaks between tokens.
std::string write_json_compact(const JsonValue& value);

// Appends `text` as a quoted JSON string: `"` and `\` escaped with a
// backslash; U+0008, U+0009, U+000A, U+000C, U+000D as \b \t \n \f \r; other
// bytes below 0x20 as \u00XX (lower-case hex); everything else as itself.
void append_json_string(std::string& out, std::string_view text);

// A double in its shortest round-trip form: plain decimal with at least one
// digit after the point when 1e-5 <= |d| < 1e16 ("5.0", "0.25"), otherwise
// digits with "e" and the exponent without a plus sign ("1e16",
// "1.8446744073709552e19", "1e-7"). Zero is "0.0" or "-0.0". Non-finite
// values (never produced by the reader) are written as "null".
std::string format_json_double(double d);

}  // namespace vq
