/*
 * Prints a JsonValue as JSON text in one recursive walk that appends to a single string, which the
 * entry functions then move out. Pretty and compact output share that walk and differ only in line
 * breaks, indentation and the space after a colon. Members are written in stored order, so sorted
 * output depends on the object already being sorted.
 */
#include "core/model/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace vq {

namespace {

// 0: written as itself; otherwise the escape letter ('u' for \u00XX).
constexpr auto kEscape = [] {
  struct Table {
    char c[256];
  } t{};
  // The range is filled first so that the short letters below can overwrite it: 0x0A starts as u
  // and ends as n.
  for (int i = 0; i < 0x20; ++i) t.c[i] = 'u';
  const auto set = [&t](char c, char letter) { t.c[static_cast<unsigned char>(c)] = letter; };
  set('\b', 'b');
  set('\t', 't');
  set('\n', 'n');
  set('\f', 'f');
  set('\r', 'r');
  set('"', '"');
  set('\\', '\\');
  return t;
}();

void append_unsigned(std::string& out, uint64_t u) {
  // The longest integer of either kind takes 20 characters, so the conversion fits and its error
  // code needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out.append(buf, r.ptr);
}

void append_signed(std::string& out, int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // -0.0 equals 0 as well, so the sign bit has to be asked to keep it.
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: "-d.ddde+XX".
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  // Digits without the point: 1.5e-5 gives 15 with n = 2 and exp = -5. The shortest form of a
  // double needs at most 17.
  char digits[24];
  std::size_t n = 0;
  const char* e = p;
  while (*e != 'e') {
    if (*e != '.') digits[n++] = *e;
    ++e;
  }
  int exp = 0;
  // from_chars takes a minus sign but not a plus, so a plus is skipped.
  std::from_chars(e[1] == '+' ? e + 2 : e + 1, r.ptr, exp);
  // Value = d1.d2...dn * 10^exp; a magnitude in [1e-5, 1e16) is written plain.
  if (exp >= -5 && exp < 16) {
    // 1.5e-5 gets four zeros after the point, then 15: 0.000015.
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out.append(digits, n);
    } else {
      // Digits before the point. 100.0 has the single digit 1 and whole = 3, so two zeros are
      // padded; the added .0 marks it as a floating number for a reader.
      const std::size_t whole = static_cast<std::size_t>(exp) + 1;
      if (n <= whole) {
        out.append(digits, n);
        out.append(whole - n, '0');
        out += ".0";
      } else {
        out.append(digits, whole);
        out += '.';
        out.append(digits + whole, n - whole);
      }
    }
    return;
  }
  // append_signed drops the plus and leading zeros of the exponent, so 1e-07 becomes 1e-7.
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, n - 1);
  }
  out += 'e';
  append_signed(out, exp);
}

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  void value(const JsonValue& v, std::size_t depth) {
    switch (v.kind()) {
      case JsonValue::Kind::null:
        out += "null";
        break;
      case JsonValue::Kind::boolean:
        out += v.as_bool() ? "true" : "false";
        break;
      case JsonValue::Kind::unsigned_integer:
        append_unsigned(out, v.as_unsigned());
        break;
      case JsonValue::Kind::signed_integer:
        append_signed(out, v.as_signed());
        break;
      case JsonValue::Kind::floating:
        append_double(out, v.as_double());
        break;
      case JsonValue::Kind::string:
        append_json_string(out, v.as_string());
        break;
      case JsonValue::Kind::array: {
        const JsonArray& a = v.as_array();
        if (a.empty()) {
          out += "[]";
          break;
        }
        out += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
          if (i) out += ',';
          newline(depth + 1);
          value(a[i], depth + 1);
        }
        newline(depth);
        out += ']';
        break;
      }
      case JsonValue::Kind::object: {
        const JsonObject& o = v.as_object();
        if (o.empty()) {
          out += "{}";
          break;
        }
        out += '{';
        for (std::size_t i = 0; i < o.size(); ++i) {
          if (i) out += ',';
          newline(depth + 1);
          append_json_string(out, o[i].key);
          out += pretty_ ? ": " : ":";
          value(o[i].value, depth + 1);
        }
        newline(depth);
        out += '}';
        break;
      }
    }
  }

  std::string out;

 private:
  void newline(std::size_t depth) {
    if (!pretty_) return;
    out += '\n';
    out.append(depth * 2, ' ');
  }

  bool pretty_;
};

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const char* data = text.data();
  const std::size_t n = text.size();
  // Start of the bytes not yet copied; plain stretches are appended in one piece, the last one
  // after the loop.
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes; their entries are 0, so
    // UTF-8 passes unchanged.
    const char esc = kEscape.c[static_cast<unsigned char>(data[i])];
    if (esc == 0) continue;
    out.append(data + run, i - run);
    run = i + 1;
    char buf[6] = {'\\', esc, 0, 0, 0, 0};
    if (esc == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(data[i]);
      buf[2] = '0';
      buf[3] = '0';
      buf[4] = kHex[c >> 4];
      buf[5] = kHex[c & 15];
      out.append(buf, 6);
    } else {
      out.append(buf, 2);
    }
  }
  out.append(data + run, n - run);
  out += '"';
}

std::string format_json_double(double d) {
  std::string out;
  append_double(out, d);
  return out;
}

std::string write_json_pretty(const JsonValue& value) {
  Writer w(true);
  w.value(value, 0);
  // A member is not moved implicitly on return, so without std::move the text would be copied.
  return std::move(w.out);
}

std::string write_json_compact(const JsonValue& value) {
  Writer w(false);
  w.value(value, 0);
  return std::move(w.out);
}

}  // namespace vq
