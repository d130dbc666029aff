// The report's words and what is made of them: each sector's error byte,
// the JSON report, the directory's listing, and the words the C API and the
// page show.
#include "core/core.h"

#include "core/text.h"
#include "g64/g64.h"

#include <array>

namespace trevok::core {

namespace {

// One list's values with their names and sentences, from its X-list.
struct word_entry {
  int value;
  const char* name;
  const char* sentence;
};
#define TREVOK_WORD_(name, value, word, sentence) {value, word, sentence},
constexpr word_entry failure_words[] = {TREVOK_FAILURE_LIST(TREVOK_WORD_)};
constexpr word_entry source_words[] = {TREVOK_SOURCE_LIST(TREVOK_WORD_)};
constexpr word_entry reason_words[] = {TREVOK_REASON_LIST(TREVOK_WORD_)};
constexpr word_entry marker_words[] = {TREVOK_MARKER_LIST(TREVOK_WORD_)};
constexpr word_entry finding_words[] = {TREVOK_FINDING_LIST(TREVOK_WORD_)};
constexpr word_entry file_type_words[] = {TREVOK_FILE_TYPE_LIST(TREVOK_WORD_)};
#undef TREVOK_WORD_
// An error byte's name is its DOS error number.
#define TREVOK_ERROR_BYTE_(name, value, dos, sentence) {value, #dos, sentence},
constexpr word_entry error_byte_words[] = {TREVOK_ERROR_BYTE_LIST(TREVOK_ERROR_BYTE_)};
#undef TREVOK_ERROR_BYTE_
struct dos_number {
  int error_byte, dos_error;
};
#define TREVOK_DOS_NUMBER_(name, value, dos, sentence) {value, dos},
constexpr dos_number dos_numbers[] = {TREVOK_ERROR_BYTE_LIST(TREVOK_DOS_NUMBER_)};
#undef TREVOK_DOS_NUMBER_

const word_entry* find(std::span<const word_entry> list, int value) {
  for (const word_entry& w : list) {
    if (w.value == value) {
      return &w;
    }
  }
  return nullptr;
}

std::span<const word_entry> list_of(trevok_list list) {
  switch (list) {
  case TREVOK_LIST_FAILURE: return failure_words;
  case TREVOK_LIST_SOURCE: return source_words;
  case TREVOK_LIST_REASON: return reason_words;
  case TREVOK_LIST_MARKER: return marker_words;
  case TREVOK_LIST_FINDING: return finding_words;
  case TREVOK_LIST_FILE_TYPE: return file_type_words;
  case TREVOK_LIST_ERROR_BYTE: return error_byte_words;
  }
  return {};
}

const char* name_of(std::span<const word_entry> list, int value) {
  const word_entry* w = find(list, value);
  return w == nullptr ? "" : w->name;
}

void append_findings(std::string& out, const trevok_sector& s) {
  out += "\"data\":[";
  bool first = true;
  for (const word_entry& d : finding_words) {
    if (d.value != TREVOK_HEADER_BAD_CHECKSUM && (s.findings & d.value) != 0) {
      out += first ? "\"" : ",\"";
      out += d.name;
      out += '"';
      first = false;
    }
  }
  out += "],\"header_checksum\":";
  out += (s.findings & TREVOK_HEADER_BAD_CHECKSUM) != 0 ? "\"wrong\"" : "\"right\"";
}

} // namespace

const char* word(trevok_list list, int value) {
  const word_entry* w = find(list_of(list), value);
  return w == nullptr ? nullptr : w->name;
}

const char* describe(trevok_list list, int value) {
  const word_entry* w = find(list_of(list), value);
  return w == nullptr ? nullptr : w->sentence;
}

int dos_error(std::uint8_t error_byte) {
  for (const dos_number& d : dos_numbers) {
    if (d.error_byte == error_byte) {
      return d.dos_error;
    }
  }
  return -1;
}

int d64_tracks(const trevok_report& report) {
  for (int t = contents::d64_tracks_standard + 1; t <= contents::d64_tracks_max; ++t) {
    if (report.track[t - 1].stored >= 0) {
      return contents::d64_tracks_max;
    }
  }
  return contents::d64_tracks_standard;
}

std::uint8_t error_byte(const trevok_sector& s) {
  if (s.source != TREVOK_COPIED || (s.markers & TREVOK_MARK_HEADER) != 0) {
    return TREVOK_HEADER_NOT_FOUND;
  }
  if ((s.findings & TREVOK_HEADER_BAD_CHECKSUM) != 0) {
    return TREVOK_HEADER_CHECKSUM;
  }
  if ((s.markers & TREVOK_MARK_NO_ID) != 0) {
    return TREVOK_ID_MISMATCH;
  }
  if ((s.findings & TREVOK_DATA_BAD_CODE) != 0) {
    return TREVOK_DATA_CODE;
  }
  if ((s.findings & TREVOK_DATA_BAD_MARK) != 0) {
    return TREVOK_DATA_NOT_FOUND;
  }
  if ((s.findings & TREVOK_DATA_BAD_CHECKSUM) != 0) {
    return TREVOK_DATA_CHECKSUM;
  }
  return TREVOK_SECTOR_OK;
}

std::vector<std::uint8_t> error_bytes(const trevok_report& report) {
  std::vector<std::uint8_t> errors;
  const int tracks = d64_tracks(report);
  errors.reserve(contents::d64_sectors(tracks));
  for (int t = 1; t <= tracks; ++t) {
    for (int s = 0; s < g64::sectors_on_track(t); ++s) {
      errors.push_back(report.track[t - 1].sector[s].error);
    }
  }
  return errors;
}

std::string report_json(const trevok_report& r) {
  std::string out;
  out.reserve(std::size_t{96} * 768); // about a sector's worth of text for each of a disk's sectors
  out += "{\"format\":\"trevok-report/1\",\"disk_id\":{\"read\":";
  out += r.id_read != 0 ? "true" : "false";
  out += ",\"first\":";
  text::number(out, r.id1);
  out += ",\"second\":";
  text::number(out, r.id2);
  out += ",\"text\":";
  std::string id;
  for (const std::uint8_t c : {r.id1, r.id2}) {
    if (c == 0) {
      break;
    }
    id += static_cast<char>(c);
  }
  text::json_string(out, id);
  out += "},\"findings\":";
  out += r.findings != 0 ? "true" : "false";
  out += ",\"d64_tracks\":";
  text::number(out, d64_tracks(r));
  out += ",\"tracks\":[";
  for (int t = 1; t <= TREVOK_TRACKS; ++t) {
    const trevok_track& track = r.track[t - 1];
    out += t == 1 ? "\n{" : ",\n{";
    out += "\"track\":";
    text::number(out, t);
    out += ",\"stored\":";
    if (track.stored < 0) {
      out += "null";
    } else {
      text::number(out, track.stored);
    }
    out += ",\"sectors\":[";
    for (int s = 0; s < track.sectors; ++s) {
      const trevok_sector& sector = track.sector[s];
      out += s == 0 ? "{" : ",{";
      out += "\"sector\":";
      text::number(out, s);
      out += ",\"source\":";
      if (sector.source == TREVOK_COPIED) {
        out += '"';
        out += name_of(source_words, sector.source);
        out += "\",\"markers\":\"";
        for (const word_entry& m : marker_words) {
          if ((sector.markers & m.value) != 0) {
            out += m.name;
          }
        }
        out += "\",";
        append_findings(out, sector);
      } else {
        out += '"';
        out += name_of(source_words, sector.source);
        out += "\",\"reason\":\"";
        out += name_of(reason_words, sector.reason);
        out += '"';
      }
      out += ",\"error\":";
      text::number(out, sector.error);
      out += '}';
    }
    out += "]}";
  }
  out += "\n]}\n";
  return out;
}

} // namespace trevok::core
