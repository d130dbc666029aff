// A DAT written as Logiqx XML: the fixdats of what a collection holds and
// lacks.  Every text goes through one escape, so that the file is
// well-formed XML 1.0 whatever the DAT it comes from held.
#include "dat/dat.h"

namespace trevok::dat {

namespace {

// A UTF-8 character's code point and length at `at`; 0 for a byte that
// begins no valid sequence (overlong forms and surrogates are none).
struct code_point {
  std::uint32_t value = 0;
  std::size_t length = 0;
};
code_point decode(std::string_view s, std::size_t at) {
  const auto b = static_cast<std::uint8_t>(s[at]);
  if (b < 0x80) {
    return {b, 1};
  }
  const std::size_t length = b >= 0xC2 && b <= 0xDF   ? 2
                             : b >= 0xE0 && b <= 0xEF ? 3
                             : b >= 0xF0 && b <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || at + length > s.size()) {
    return {};
  }
  std::uint32_t value = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<std::uint8_t>(s[at + k]);
    if ((next & 0xC0) != 0x80) {
      return {};
    }
    value = (value << 6) | (next & 0x3F);
  }
  constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    return {};
  }
  return {value, length};
}

// Text for an attribute's value or an element's content: the five markup
// characters as entities, tab and line ends as character references (so
// that an attribute keeps them), and each character XML 1.0 cannot hold
// (a control character, U+FFFE, U+FFFF) and each byte of no valid UTF-8
// as U+FFFD.
void escaped(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const code_point c = decode(text, at);
    if (c.length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    switch (c.value) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    case '\t': out += "&#9;"; break;
    case '\n': out += "&#10;"; break;
    case '\r': out += "&#13;"; break;
    default:
      if (c.value < 0x20 || c.value == 0xFFFE || c.value == 0xFFFF) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(text.substr(at, c.length));
      }
    }
    at += c.length;
  }
}

void attribute(std::string& out, std::string_view key, std::string_view value) {
  out += ' ';
  out += key;
  out += "=\"";
  escaped(out, value);
  out += '"';
}

} // namespace

std::string logiqx_text(std::span<const catalogue> dats, std::span<const std::vector<bool>> keep,
                        std::string_view name, std::string_view description) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datafile>\n\t<header>\n\t\t<name>";
  escaped(out, name);
  out += "</name>\n\t\t<description>";
  escaped(out, description);
  out += "</description>\n\t</header>\n";
  for (std::size_t k = 0; k < dats.size() && k < keep.size(); ++k) {
    const catalogue& c = dats[k];
    // A catalogue's roms stand game by game, in the games' order.
    for (std::size_t r = 0; r < c.roms.size();) {
      const std::size_t game = c.roms[r].game;
      std::size_t end = r;
      bool any = false;
      for (; end < c.roms.size() && c.roms[end].game == game; ++end) {
        any = any || (end < keep[k].size() && keep[k][end]);
      }
      if (any) {
        out += "\t<game";
        attribute(out, "name", c.games[game].name);
        out += ">\n\t\t<description>";
        escaped(out, c.games[game].name);
        out += "</description>\n";
        for (; r < end; ++r) {
          if (r >= keep[k].size() || !keep[k][r]) {
            continue;
          }
          const rom& m = c.roms[r];
          out += "\t\t<rom";
          attribute(out, "name", m.name);
          if (m.size) {
            attribute(out, "size", std::to_string(*m.size));
          }
          for (const auto& [key, value] : {std::pair{"crc", &m.crc32}, {"md5", &m.md5}, {"sha1", &m.sha1}}) {
            if (!value->empty()) {
              attribute(out, key, *value);
            }
          }
          out += "/>\n";
        }
        out += "\t</game>\n";
      }
      r = end;
    }
  }
  return out + "</datafile>\n";
}

} // namespace trevok::dat
