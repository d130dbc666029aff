// Text the core makes: numbers, hex bytes, bytes of a disk shown safely,
// JSON strings.  Inside the core only; core.h gives the terminal-safe byte.
#ifndef TREVOK_CORE_TEXT_H
#define TREVOK_CORE_TEXT_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trevok::core::text {

// "%d" of a number, appended.
inline void number(std::string& out, long long n) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// "%Nu": right-aligned in at least `width` columns.
inline void padded(std::string& out, unsigned long long n, std::size_t width) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  const auto size = static_cast<std::size_t>(end - digits);
  if (size < width) {
    out.append(width - size, ' ');
  }
  out.append(digits, size);
}

// Two hex digits, in the case asked for.
inline void hex(std::string& out, std::uint8_t byte, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

// A byte from a disk shown on a terminal: control bytes (C0, DEL and C1)
// as '?', so that no escape sequence reaches it.
inline char terminal_safe(std::uint8_t byte) {
  return (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F)) ? '?' : static_cast<char>(byte);
}

// A JSON string of the bytes, each above 0x7E and each control byte escaped
// as the code point of the same number.
inline void json_string(std::string& out, std::string_view bytes) {
  out += '"';
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c > 0x7E) {
      out += "\\u00";
      hex(out, c);
    } else {
      out += ch;
    }
  }
  out += '"';
}

// "Disk ID: XY (0x58 0x59)", each control byte of the ID shown as '?' and
// the ID ending at a zero byte, or the warning that it could not be read.
inline void disk_id_line(std::string& out, bool read, std::uint8_t id1, std::uint8_t id2) {
  if (!read) {
    out += "WARNING: Couldn't read disk ID!\n";
    return;
  }
  out += "Disk ID: ";
  for (const std::uint8_t c : {id1, id2}) {
    if (c == 0) {
      break;
    }
    out += terminal_safe(c);
  }
  out += " (0x";
  hex(out, id1);
  out += " 0x";
  hex(out, id2);
  out += ")\n";
}

} // namespace trevok::core::text

#endif
