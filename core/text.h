// Text the core makes: numbers, hex bytes, bytes of a disk shown safely,
// JSON strings.  Inside the core only; core.h gives the terminal-safe byte.
#ifndef TREVOK_CORE_TEXT_H
#define TREVOK_CORE_TEXT_H

#include "words/words.h"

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

// A JSON string of UTF-8 text (a catalogue's names): valid UTF-8 as it is,
// each control character escaped, each byte that is no part of valid UTF-8
// as U+FFFD.
inline void json_utf8_string(std::string& out, std::string_view utf8) {
  out += '"';
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7F) {
        out += "\\u00";
        hex(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The length a lead byte gives, and the least code point of that length.
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    const std::uint32_t least = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0x80;
    std::uint32_t point = c & (0x7F >> length);
    bool valid = length != 0 && c < 0xF5 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      point = point << 6 | (next & 0x3F);
    }
    valid = valid && point >= least && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    if (valid) {
      out.append(utf8.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

// "Disk ID: XY (0x58 0x59)", each control byte of the ID shown as '?' and
// the ID ending at a zero byte, or the warning that it could not be read.
inline void disk_id_line(std::string& out, bool read, std::uint8_t id1, std::uint8_t id2) {
  if (!read) {
    out += words::text_of(words::message::no_disk_id);
    out += '\n';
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
