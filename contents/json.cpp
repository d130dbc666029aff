/*
 * Writes a trevok_report as one JSON document, appending to a single string. report_json walks
 * tracks and sectors in order and sets the braces and the commas between them; the helpers append
 * a bare value or a run of members and rely on it for what surrounds them. Only the disk ID, whose
 * bytes can have any value, needs escaping; the other strings are fixed words.
 */
#include "contents/contents.h"

namespace trevok::contents {

namespace {

const char* reason_name(std::uint8_t reason) {
  switch (reason) {
  case TREVOK_BEYOND_ARCHIVE: return "beyond-archive";
  case TREVOK_TRACK_41_42: return "track-41-42";
  case TREVOK_NOT_IN_RECORD: return "not-in-record";
  case TREVOK_RECORD_CUT_SHORT: return "record-cut-short";
  case TREVOK_COUNT_ABOVE_24: return "count-above-24";
  default: return "held";
  }
}

// Several bits can be set at once: bad code with bad checksum lists both, in the table's order.
// The conversion decodes data blocks only when findings are asked for, so an empty list means
// something only if the report's own findings member is true.
void append_findings(std::string& out, const trevok_sector& s) {
  static constexpr struct {
    std::uint8_t bit;
    const char* name;
  } data[] = {{TREVOK_DATA_BAD_CODE, "bad-code"},
              {TREVOK_DATA_BAD_MARK, "bad-mark"},
              {TREVOK_DATA_BAD_CHECKSUM, "bad-checksum"}};
  out += "\"data\":[";
  bool first = true;
  for (const auto& d : data) {
    if ((s.findings & d.bit) != 0) {
      out += first ? "\"" : ",\"";
      out += d.name;
      out += '"';
      first = false;
    }
  }
  out += "],\"header_checksum\":";
  out += (s.findings & TREVOK_HEADER_BAD_CHECKSUM) != 0 ? "\"wrong\"" : "\"right\"";
}

// Digits come lowest first, so 305 is stored as 5, 0, 3 and written from the back. The magnitude
// is taken in unsigned arithmetic, since negating the lowest int would overflow.
void append_number(std::string& out, int n) {
  char digits[12];
  int size = 0;
  unsigned v = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    digits[size++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (n < 0) {
    out += '-';
  }
  while (size > 0) {
    out += digits[--size];
  }
}

} // namespace

void append_json_string(std::string& out, std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c > 0x7E) { // a byte as the code point of the same number
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  out += '"';
}

std::string report_json(const trevok_report& r) {
  std::string out;
  out.reserve(std::size_t{96} * 768); // about a sector's worth of text for each of a disk's sectors
  out += "{\"format\":\"trevok-report/1\",\"disk_id\":{\"read\":";
  out += r.id_read != 0 ? "true" : "false";
  out += ",\"first\":";
  append_number(out, r.id1);
  out += ",\"second\":";
  append_number(out, r.id2);
  out += ",\"text\":";
  std::string id;
  // A zero byte ends the text, so a zero first byte leaves it empty whatever the second is; the
  // two numbers above still show both.
  for (const std::uint8_t c : {r.id1, r.id2}) {
    if (c == 0) {
      break;
    }
    id += static_cast<char>(c);
  }
  append_json_string(out, id);
  out += "},\"findings\":";
  out += r.findings != 0 ? "true" : "false";
  out += ",\"d64_tracks\":";
  append_number(out, d64_tracks(r));
  out += ",\"tracks\":[";
  for (int t = 1; t <= TREVOK_TRACKS; ++t) {
    const trevok_track& track = r.track[t - 1];
    out += t == 1 ? "\n{" : ",\n{";
    out += "\"track\":";
    append_number(out, t);
    out += ",\"stored\":";
    // The conversion stores -1 for a track without a record, which differs from a record that
    // counts 0 sectors.
    if (track.stored < 0) {
      out += "null";
    } else {
      append_number(out, track.stored);
    }
    out += ",\"sectors\":[";
    for (int s = 0; s < track.sectors; ++s) {
      const trevok_sector& sector = track.sector[s];
      out += s == 0 ? "{" : ",{";
      out += "\"sector\":";
      append_number(out, s);
      out += ",\"source\":";
      if (sector.source == TREVOK_COPIED) {
        out += "\"copied\",\"markers\":\"";
        out += (sector.markers & TREVOK_MARK_HEADER) != 0 ? "!" : "";
        out += (sector.markers & TREVOK_MARK_ID) != 0 ? "." : "-";
        out += "\",";
        append_findings(out, sector);
      } else {
        out += "\"generated\",\"reason\":\"";
        out += reason_name(sector.reason);
        out += '"';
      }
      out += ",\"error\":";
      append_number(out, sector.error);
      out += '}';
    }
    out += "]}";
  }
  out += "\n]}\n";
  return out;
}

} // namespace trevok::contents
