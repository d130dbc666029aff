// A collection's summary: its columns, a row of a conversion, the CSV, and
// names shown safely or written so that they map back to their bytes.
#include "core/core.h"

#include <algorithm>
#include <functional>

namespace trevok::core {

namespace {

// A UTF-8 sequence's length from its first byte, and the range its second
// byte must lie in (which rules out overlong forms, surrogates and code
// points above U+10FFFF); 0 for a byte that begins none.
struct lead {
  std::size_t length;
  std::uint8_t low, high;
};
lead lead_of(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) {
    return {2, 0x80, 0xBF};
  }
  if (b >= 0xE0 && b <= 0xEF) {
    return {3, b == 0xE0 ? std::uint8_t{0xA0} : std::uint8_t{0x80},
            b == 0xED ? std::uint8_t{0x9F} : std::uint8_t{0xBF}};
  }
  if (b >= 0xF0 && b <= 0xF4) {
    return {4, b == 0xF0 ? std::uint8_t{0x90} : std::uint8_t{0x80},
            b == 0xF4 ? std::uint8_t{0x8F} : std::uint8_t{0xBF}};
  }
  return {0, 0, 0};
}

bool continues(std::uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// The character at `at`: its length, and whether it is printable (valid
// UTF-8, no C0, DEL or C1 control); a byte that begins no valid sequence
// is one unprintable character of its own.
struct character {
  std::size_t length;
  bool printable;
};
character character_at(std::string_view bytes, std::size_t at) {
  const auto b = static_cast<std::uint8_t>(bytes[at]);
  if (b < 0x80) {
    return {1, b >= 0x20 && b != 0x7F};
  }
  const lead l = lead_of(b);
  if (l.length == 0 || at + l.length > bytes.size()) {
    return {1, false};
  }
  for (std::size_t k = 1; k < l.length; ++k) {
    const auto next = static_cast<std::uint8_t>(bytes[at + k]);
    if (k == 1 ? (next < l.low || next > l.high) : !continues(next)) {
      return {1, false};
    }
  }
  // U+0080 to U+009F, the C1 controls: C2 80 to C2 9F.
  return {l.length, !(b == 0xC2 && static_cast<std::uint8_t>(bytes[at + 1]) <= 0x9F)};
}

// The characters of a name one by one, with whether each is printable.
void characters(std::string_view bytes, const std::function<void(std::string_view, bool)>& each) {
  for (std::size_t at = 0; at < bytes.size();) {
    const character c = character_at(bytes, at);
    each(bytes.substr(at, c.length), c.printable);
    at += c.length;
  }
}

const char* status_name(row_status s) {
  switch (s) {
  case row_status::converted: return "converted";
  case row_status::unchanged: return "unchanged";
  case row_status::read: return "read";
  case row_status::failed: break;
  }
  return "failed";
}

std::string number(unsigned n) { return std::to_string(n); }

// The columns: each name and how a described row fills it.  A row not
// described has its first three columns and its image alone.
struct column {
  const char* name;
  std::function<std::string(const summary_row&)> value;
  bool always = false;
};
const std::vector<column>& columns() {
  static const std::vector<column> all = [] {
    std::vector<column> c = {
        {"archive", [](const summary_row& r) { return written_name(r.archive); }, true},
        {"status", [](const summary_row& r) { return std::string(status_name(r.state)); }, true},
        {"message", [](const summary_row& r) { return r.message; }, true},
        {"disk_id", [](const summary_row& r) { return r.disk_id; }},
        {"disk_name", [](const summary_row& r) { return r.disk_name; }},
        {"tracks", [](const summary_row& r) { return number(static_cast<unsigned>(r.tracks)); }},
        {"sectors_copied", [](const summary_row& r) { return number(r.copied); }},
        {"sectors_generated", [](const summary_row& r) { return number(r.generated); }},
        {"sectors_damaged", [](const summary_row& r) { return number(r.damaged); }},
    };
    static constexpr const char* error_columns[] = {"error_02", "error_04", "error_05",
                                                    "error_06", "error_09", "error_0b"};
    static_assert(std::size(error_columns) == counted_errors.size());
    for (std::size_t e = 0; e < counted_errors.size(); ++e) {
      c.push_back({error_columns[e], [e](const summary_row& r) { return number(r.errors[e]); }});
    }
    c.push_back({"files", [](const summary_row& r) { return number(r.files); }});
    c.push_back({"blocks_free", [](const summary_row& r) { return number(r.blocks_free); }});
    c.push_back({"image", [](const summary_row& r) { return written_name(r.image); }, true});
    c.push_back({"g64_sha1", [](const summary_row& r) { return r.g64_sha1; }});
    c.push_back({"d64_sha1", [](const summary_row& r) { return r.d64_sha1; }});
    c.push_back({"d64_crc32", [](const summary_row& r) { return r.d64_crc32; }});
    c.push_back({"duplicate_of", [](const summary_row& r) { return written_name(r.duplicate_of); }});
    c.push_back({"verified", [](const summary_row& r) { return r.verified; }});
    c.push_back({"content_sha1", [](const summary_row& r) { return r.content_sha1; }});
    c.push_back(
        {"content_duplicate_of", [](const summary_row& r) { return written_name(r.content_duplicate_of); }});
    c.push_back({"dat", [](const summary_row& r) { return shown(r.dat); }});
    c.push_back({"dat_game", [](const summary_row& r) { return shown(r.dat_game); }});
    c.push_back({"dat_rom", [](const summary_row& r) { return shown(r.dat_rom); }});
    c.push_back({"dat_match", [](const summary_row& r) { return r.dat_match; }});
    return c;
  }();
  return all;
}

std::string line_of(const std::function<std::string(const column&)>& field) {
  const auto& cols = columns();
  std::string out;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    if (c != 0) {
      out += ',';
    }
    out += csv_field(field(cols[c]));
  }
  return out + "\r\n";
}

std::string counted(std::size_t n, std::string_view one, std::string_view more) {
  return std::to_string(n) + ' ' + std::string(n == 1 ? one : more);
}

} // namespace

std::string shown(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  characters(bytes, [&](std::string_view c, bool printable) {
    if (printable) {
      out.append(c);
    } else {
      out += '?';
    }
  });
  return out;
}

std::string written_name(std::string_view bytes) {
  bool as_it_is = bytes.find('\\') == std::string_view::npos;
  characters(bytes, [&](std::string_view, bool printable) { as_it_is = as_it_is && printable; });
  if (as_it_is) {
    return std::string(bytes);
  }
  std::string out;
  characters(bytes, [&](std::string_view c, bool printable) {
    if (c == "\\") {
      out += "\\\\";
    } else if (printable) {
      out.append(c);
    } else {
      static constexpr char digits[] = "0123456789abcdef";
      for (const char byte : c) {
        const auto b = static_cast<std::uint8_t>(byte);
        out += "\\x";
        out += digits[b >> 4];
        out += digits[b & 0x0F];
      }
    }
  });
  return out;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(text);
  }
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  return out + '"';
}

void describe(summary_row& r, const conversion& c) {
  const trevok_report& report = c.report;
  // The disk's own ID, as the DOS reads it from track 18 (else the
  // archive's), in PETSCII as the listing shows it.
  r.disk_id.clear();
  for (const std::uint8_t b : {report.dos_id1, report.dos_id2}) {
    if (b == 0) {
      break;
    }
    r.disk_id += contents::shown(b);
  }
  r.disk_name = contents::shown_name(c.directory.disk_name);
  // As the D64 has: 35 tracks, or 40 (with or without its error table).
  r.tracks = c.d64.size() >= contents::d64_sectors(contents::d64_tracks_max) * contents::sector_size
                 ? contents::d64_tracks_max
                 : contents::d64_tracks_standard;
  for (int t = 1; t <= r.tracks; ++t) {
    const trevok_track& track = report.track[t - 1];
    for (int s = 0; s < track.sectors; ++s) {
      const trevok_sector& sector = track.sector[s];
      // A read image's sectors are the disk's own, as a copied one is.
      const bool copied = sector.source == TREVOK_COPIED || sector.source == TREVOK_READ;
      ++(copied ? r.copied : r.generated);
      if (copied && sector.error != TREVOK_SECTOR_OK) {
        ++r.damaged;
        r.damaged_sectors.push_back({t, s});
      }
      const auto e = std::find(counted_errors.begin(), counted_errors.end(), sector.error);
      if (e != counted_errors.end()) {
        ++r.errors[static_cast<std::size_t>(e - counted_errors.begin())];
      }
    }
  }
  r.files = 0;
  for (const contents::chain_sector& cs : c.directory.chain) {
    r.files += static_cast<unsigned>(cs.entries.size());
  }
  r.blocks_free = c.directory.blocks_free;
  r.described = true;
}

std::string summary_header() {
  return line_of([](const column& c) { return std::string(c.name); });
}

std::string summary_line(const summary_row& r) {
  return line_of([&](const column& c) { return (c.always || r.described) ? c.value(r) : std::string(); });
}

std::string archive_line(const summary_row& r) {
  std::string line = shown(r.archive) + ": " + status_name(r.state);
  if (r.state == row_status::failed) {
    return line + '\n';
  }
  line += ", disk ID \"" + r.disk_id + "\", disk name \"" + r.disk_name + "\", ";
  line += counted(r.generated, "generated sector", "generated sectors") + ", ";
  line += counted(r.damaged, "damaged sector", "damaged sectors");
  for (std::size_t k = 0; k < r.damaged_sectors.size(); ++k) {
    line += k == 0 ? ": " : " ";
    line += std::to_string(r.damaged_sectors[k][0]) + '/' + std::to_string(r.damaged_sectors[k][1]);
  }
  return line + '\n';
}

} // namespace trevok::core
