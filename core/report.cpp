// The report's words and what is made of them: each sector's error byte,
// the JSON report, the directory's listing, and the words the C API and the
// page show.
#include "core/core.h"

#include "core/text.h"
#include "g64/g64.h"

#include <array>

namespace trevok::core {

namespace {

static_assert(contents::sound == TREVOK_SECTOR_OK);
// append_entry casts a contents::chain_end to int and looks it up in chain_end_words, so both sets
// of constants must agree number by number. If one of them shifts, the build stops here instead of
// the report naming the wrong end.
static_assert(static_cast<int>(contents::chain_end::last_block) == TREVOK_CHAIN_LAST_BLOCK &&
              static_cast<int>(contents::chain_end::off_disk) == TREVOK_CHAIN_OFF_DISK &&
              static_cast<int>(contents::chain_end::comes_back) == TREVOK_CHAIN_COMES_BACK);

// One list's values with their names and sentences, from its X-list.
struct word_entry {
  // A plain number in most lists, but in the finding and marker lists a bit that is tested with &
  // against a sector's flags.
  int value;
  const char* name;
  const char* sentence;
};
// Takes each list's four arguments and drops the first, the constant's own name. The tables keep
// the order of their lists, and that order is also the order in which findings and markers appear
// in the JSON.
#define TREVOK_WORD_(name, value, word, sentence) {value, word, sentence},
constexpr word_entry failure_words[] = {TREVOK_FAILURE_LIST(TREVOK_WORD_)};
constexpr word_entry source_words[] = {TREVOK_SOURCE_LIST(TREVOK_WORD_)};
constexpr word_entry reason_words[] = {TREVOK_REASON_LIST(TREVOK_WORD_)};
constexpr word_entry marker_words[] = {TREVOK_MARKER_LIST(TREVOK_WORD_)};
constexpr word_entry finding_words[] = {TREVOK_FINDING_LIST(TREVOK_WORD_)};
constexpr word_entry file_type_words[] = {TREVOK_FILE_TYPE_LIST(TREVOK_WORD_)};
constexpr word_entry dos_id_from_words[] = {TREVOK_DOS_ID_FROM_LIST(TREVOK_WORD_)};
constexpr word_entry chain_end_words[] = {TREVOK_CHAIN_END_LIST(TREVOK_WORD_)};
constexpr word_entry merge_words[] = {TREVOK_MERGE_LIST(TREVOK_WORD_)};
#undef TREVOK_WORD_
// An error byte's name is its DOS error number.
#define TREVOK_ERROR_BYTE_(name, value, dos, sentence) {value, #dos, sentence},
constexpr word_entry error_byte_words[] = {TREVOK_ERROR_BYTE_LIST(TREVOK_ERROR_BYTE_)};
#undef TREVOK_ERROR_BYTE_
// The same list read a second time for its DOS number as an integer, since word_entry holds it
// only as text. dos_error searches this table.
struct dos_number {
  int error_byte, dos_error;
};
#define TREVOK_DOS_NUMBER_(name, value, dos, sentence) {value, dos},
constexpr dos_number dos_numbers[] = {TREVOK_ERROR_BYTE_LIST(TREVOK_DOS_NUMBER_)};
#undef TREVOK_DOS_NUMBER_

// Compares the whole value, so a combination of flag bits finds nothing unless the list holds that
// very combination. The first match wins, and the pointer stays valid because the tables are
// static.
const word_entry* find(std::span<const word_entry> list, int value) {
  for (const word_entry& w : list) {
    if (w.value == value) {
      return &w;
    }
  }
  return nullptr;
}

// With no default case, a compiler that checks switches can point out a list that was added
// without a table. A number outside the enumeration, which a C caller can pass, drops to the empty
// span below, where find gives null.
std::span<const word_entry> list_of(trevok_list list) {
  switch (list) {
  case TREVOK_LIST_FAILURE: return failure_words;
  case TREVOK_LIST_SOURCE: return source_words;
  case TREVOK_LIST_REASON: return reason_words;
  case TREVOK_LIST_MARKER: return marker_words;
  case TREVOK_LIST_FINDING: return finding_words;
  case TREVOK_LIST_FILE_TYPE: return file_type_words;
  case TREVOK_LIST_DOS_ID_FROM: return dos_id_from_words;
  case TREVOK_LIST_CHAIN_END: return chain_end_words;
  case TREVOK_LIST_MERGE: return merge_words;
  case TREVOK_LIST_ERROR_BYTE: return error_byte_words;
  }
  return {};
}

// Gives an empty string for an unknown value, not null, because callers append the result straight
// to a std::string, which must not be handed a null pointer.
const char* name_of(std::span<const word_entry> list, int value) {
  const word_entry* w = find(list, value);
  return w == nullptr ? "" : w->name;
}

// These two bits concern the header, not the data block. append_findings keeps them out of the
// "data" array and reports them under "header_checksum".
constexpr int header_findings = TREVOK_HEADER_BAD_CHECKSUM | TREVOK_HEADER_UNCHECKED;

// Writes two members without braces around them, so the caller must be inside an open object and
// must already have written the comma before them.
void append_findings(std::string& out, const trevok_sector& s) {
  out += "\"data\":[";
  bool first = true;
  for (const word_entry& d : finding_words) {
    if ((d.value & header_findings) == 0 && (s.findings & d.value) != 0) {
      out += first ? "\"" : ",\"";
      out += d.name;
      out += '"';
      first = false;
    }
  }
  // "wrong" or "unchecked" by their finding, "right" without either.
  out += "],\"header_checksum\":\"";
  // The lookup matches the masked value as a whole, so it counts on the two header bits not being
  // set together.
  const int header = s.findings & header_findings;
  out += header != 0 ? name_of(finding_words, header) : "right";
  out += '"';
}

// An ID as the JSON report gives it: both bytes, and the text they make (it
// ends at a zero byte).
void append_id(std::string& out, std::uint8_t first, std::uint8_t second) {
  // Only the members are written, without braces, so that a caller can add its own after them, as
  // report_json does with "from".
  out += "\"first\":";
  text::number(out, first);
  out += ",\"second\":";
  text::number(out, second);
  out += ",\"text\":";
  // Bytes 0x41 and 0 give "A"; a zero first byte gives an empty text even if the second is set.
  // The two numbers written above still tell these cases apart.
  std::string id;
  for (const std::uint8_t c : {first, second}) {
    if (c == 0) {
      break;
    }
    id += static_cast<char>(c);
  }
  text::json_string(out, id);
}

void append_where(std::string& out, int track, int sector) {
  out += '[';
  text::number(out, track);
  out += ',';
  text::number(out, sector);
  out += ']';
}

std::string shown(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t c : bytes) {
    text += contents::shown(c);
  }
  return text;
}

// cs is the directory sector that holds the entry and is written as "directory_sector"; the
// entry's own track and sector, written as "first", are where its file begins.
void append_entry(std::string& out, const contents::chain_sector& cs, const contents::entry& e) {
  out += "{\"name\":";
  text::json_string(out, contents::shown_name(e.name));
  out += ",\"listed\":";
  text::json_string(out, contents::listed_name(e.name));
  out += ",\"bytes\":[";
  for (std::size_t i = 0; i < e.name.size(); ++i) {
    out += i == 0 ? "" : ",";
    text::number(out, e.name[i]);
  }
  out += "],\"type\":\"";
  const char* type = name_of(file_type_words, e.type & contents::type_mask);
  out += *type != '\0' ? type : "???";
  out += "\",\"type_byte\":";
  text::number(out, e.type);
  out += ",\"closed\":";
  out += (e.type & contents::type_closed) != 0 ? "true" : "false";
  out += ",\"locked\":";
  out += (e.type & contents::type_locked) != 0 ? "true" : "false";
  out += ",\"blocks\":";
  text::number(out, e.blocks);
  out += ",\"first\":";
  append_where(out, e.track, e.sector);
  out += ",\"directory_sector\":";
  append_where(out, cs.track, cs.sector);
  out += ",\"sectors\":[";
  for (std::size_t i = 0; i < e.file.blocks.size(); ++i) {
    out += i == 0 ? "" : ",";
    append_where(out, e.file.blocks[i].track, e.file.blocks[i].sector);
  }
  out += "],\"chain_end\":\"";
  out += name_of(chain_end_words, static_cast<int>(e.file.end));
  out += '"';
  // A chain that ended at its last block has no "chain_link" member at all, so a reader of the
  // JSON must look at "chain_end" before expecting one.
  if (e.file.end != contents::chain_end::last_block) {
    out += ",\"chain_link\":";
    append_where(out, e.file.link.track, e.file.link.sector);
  }
  out += '}';
}

void append_directory(std::string& out, const contents::directory& dir) {
  out += "{\"name\":";
  text::json_string(out, shown(dir.disk_name));
  out += ",\"id\":";
  text::json_string(out, shown(dir.id_field));
  out += ",\"blocks_free\":";
  text::number(out, dir.blocks_free);
  out += ",\"end\":";
  if (dir.end.empty()) {
    out += "null";
  } else {
    text::json_string(out, dir.end);
  }
  out += ",\"entries\":[";
  // Declared outside both loops because the entries of all directory sectors form one array. Reset
  // for each sector, it would lose the comma between one sector's last entry and the next one's
  // first.
  bool first = true;
  for (const contents::chain_sector& cs : dir.chain) {
    for (const contents::entry& e : cs.entries) {
      out += first ? "\n" : ",\n";
      first = false;
      append_entry(out, cs, e);
    }
  }
  out += "]}";
}

} // namespace

// Unlike name_of, this and describe return null for an unknown list or value, so a caller can tell
// "no such value" from an empty word.
const char* word(trevok_list list, int value) {
  const word_entry* w = find(list_of(list), value);
  return w == nullptr ? nullptr : w->name;
}

const char* describe(trevok_list list, int value) {
  const word_entry* w = find(list_of(list), value);
  return w == nullptr ? nullptr : w->sentence;
}

// The order of the tests decides the result, since a sector can have several faults and only the
// first one found is returned. A wrong header checksum together with a wrong data checksum gives
// TREVOK_HEADER_CHECKSUM. The caller must have settled the disk's ID beforehand, as every decoded
// header is compared with it.
std::uint8_t error_byte(const contents::sector_facts& s, const contents::dos_id& id) {
  if (s.no_sync) {
    return TREVOK_NO_SYNC;
  }
  if (!s.held || !s.header_found) {
    return TREVOK_HEADER_NOT_FOUND;
  }
  // ID bytes that do not decode match no ID: the header is another disk's,
  // whatever its checksum would have said.
  if (s.checksum == contents::header_checksum::wrong ||
      (s.checksum == contents::header_checksum::unchecked && s.id_decoded)) {
    return TREVOK_HEADER_CHECKSUM;
  }
  // An unchecked header whose ID did not decode passes the test above and ends here, without id1
  // and id2 being compared.
  if (!s.id_decoded || s.id1 != id.first || s.id2 != id.second) {
    return TREVOK_ID_MISMATCH;
  }
  // The data block's faults are ranked too: a block with both a bad code and a wrong checksum is
  // reported as TREVOK_DATA_CODE.
  if (s.data_bad_code) {
    return TREVOK_DATA_CODE;
  }
  if (s.data_bad_mark) {
    return TREVOK_DATA_NOT_FOUND;
  }
  if (s.data_bad_checksum) {
    return TREVOK_DATA_CHECKSUM;
  }
  return TREVOK_SECTOR_OK;
}

// Inside this function error_byte is the argument, which hides the function of the same name. A
// byte that is not in the list gives -1.
int dos_error(std::uint8_t error_byte) {
  for (const dos_number& d : dos_numbers) {
    if (d.error_byte == error_byte) {
      return d.dos_error;
    }
  }
  return -1;
}

// One byte for each sector in the D64's order, tracks from 1 and sectors from 0. Track 1 has 21
// sectors, so track 2 sector 0 is at index 21. tracks must not exceed the tracks the report holds,
// since it is used as an index.
std::vector<std::uint8_t> error_bytes(const trevok_report& report, int tracks) {
  std::vector<std::uint8_t> errors;
  errors.reserve(contents::d64_sectors(tracks));
  for (int t = 1; t <= tracks; ++t) {
    // The count comes from the disk's geometry, not from the report's own track.sectors, so the
    // table's length depends on tracks alone.
    for (int s = 0; s < g64::sectors_on_track(t); ++s) {
      errors.push_back(report.track[t - 1].sector[s].error);
    }
  }
  return errors;
}

// Builds the JSON by appending text in a fixed order, so each piece has to supply its own commas.
// dir and more may be null, and their members are then left out, not written as null.
std::string report_json(const trevok_report& r, int d64_tracks, const contents::directory* dir,
                        const report_more* more) {
  std::string out;
  out.reserve(std::size_t{96} * 768); // about a sector's worth of text for each of a disk's sectors
  out += "{\"format\":\"trevok-report/2\",\"disk_id\":{\"read\":";
  out += r.id_read != 0 ? "true" : "false";
  out += ',';
  append_id(out, r.id1, r.id2);
  out += "},\"dos_id\":{";
  append_id(out, r.dos_id1, r.dos_id2);
  out += ",\"from\":\"";
  // dos_id_from is either one of the listed values or a sector number on the directory track. With
  // track 18 an unlisted 0 is written as "18/0", so a listed value must never equal a sector
  // number that can occur here.
  if (find(dos_id_from_words, r.dos_id_from) != nullptr) {
    out += name_of(dos_id_from_words, r.dos_id_from);
  } else {
    text::number(out, contents::directory_track);
    out += '/';
    text::number(out, r.dos_id_from);
  }
  out += "\"},\"findings\":";
  out += r.findings != 0 ? "true" : "false";
  out += ",\"d64_tracks\":";
  text::number(out, d64_tracks);
  if (dir != nullptr) {
    out += ",\"directory\":";
    append_directory(out, *dir);
  }
  if (more != nullptr) {
    out += ",\"content_sha1\":";
    text::json_string(out, more->content_sha1);
    out += ",\"dat_matches\":[";
    for (std::size_t m = 0; m < more->dat_matches.size(); ++m) {
      const report_more::match& match = more->dat_matches[m];
      out += m == 0 ? "{\"dat\":" : ",{\"dat\":";
      text::json_utf8_string(out, match.dat);
      out += ",\"game\":";
      text::json_utf8_string(out, match.game);
      out += ",\"rom\":";
      text::json_utf8_string(out, match.rom);
      out += ",\"match\":";
      text::json_string(out, match.word);
      out += '}';
    }
    out += ']';
  }
  out += ",\"tracks\":[";
  // Runs over all TREVOK_TRACKS whatever d64_tracks says, so tracks that the D64 leaves out are
  // still reported.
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
      // The source decides which members a sector has: markers and findings when copied, the
      // header's state and perhaps findings when read, and otherwise only a reason. "error"
      // follows in all three cases.
      if (sector.source == TREVOK_COPIED) {
        out += '"';
        out += name_of(source_words, sector.source);
        out += "\",\"markers\":\"";
        // The names of the set markers are joined into one string with no separator, in the list's
        // order.
        for (const word_entry& m : marker_words) {
          if ((sector.markers & m.value) != 0) {
            out += m.name;
          }
        }
        out += "\",";
        append_findings(out, sector);
      } else if (sector.source == TREVOK_READ) {
        out += '"';
        out += name_of(source_words, sector.source);
        out += "\",\"header\":";
        // A header not found has no checksum and no data block to speak of.
        if ((sector.markers & TREVOK_MARK_HEADER) != 0) {
          out += "\"not-found\"";
        } else {
          out += "\"found\",";
          append_findings(out, sector);
        }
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

namespace {

// Indexed by the number of a merge_input's kind, so the order must follow that enumeration, and a
// new kind needs a name here or the lookup runs past the end.
constexpr const char* kind_names[] = {"archive", "g64", "d64"};

// A list of reads by number: [1,3].
void append_reads(std::string& out, const std::vector<std::uint8_t>& reads) {
  // Only whether a byte is nonzero counts, not its value: {1,0,2} gives [1,3].
  out += '[';
  bool first = true;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (reads[i] != 0) {
      out += first ? "" : ",";
      first = false;
      text::number(out, static_cast<long long>(i) + 1);
    }
  }
  out += ']';
}

} // namespace

// Inputs are numbered from 1 in the order of reads, and every "input" further down refers to those
// numbers. reads must therefore be in the same order as the inputs that m was made from.
std::string merge_json(const merge_result& m, std::span<const merge_input> reads) {
  const conversion& d = m.disk;
  std::string out;
  out.reserve(std::size_t{64} * 768);
  out += "{\"format\":\"trevok-merge/1\",\"inputs\":[";
  for (std::size_t i = 0; i < reads.size(); ++i) {
    out += i == 0 ? "\n{" : ",\n{";
    out += "\"input\":";
    text::number(out, static_cast<long long>(i) + 1);
    out += ",\"name\":";
    text::json_string(out, reads[i].name);
    out += ",\"kind\":\"";
    out += kind_names[static_cast<std::size_t>(reads[i].kind)];
    out += "\",\"sound\":";
    // An input beyond the end of these counts is written as 0, so a result with fewer counts than
    // reads still gives complete JSON.
    text::number(out, i < m.sound.size() ? m.sound[i] : 0);
    out += ",\"gave\":";
    text::number(out, i < m.gave.size() ? m.gave[i] : 0);
    out += '}';
  }
  out += "\n],\"dos_id\":{";
  append_id(out, d.report.dos_id1, d.report.dos_id2);
  out += "},\"d64_tracks\":";
  text::number(out, d.d64_tracks);
  out += ",\"sectors\":{\"total\":";
  text::number(out, static_cast<long long>(m.sector.size()));
  out += ",\"sound\":";
  text::number(out, m.sound_sectors);
  out += ",\"best_single_input\":";
  text::number(out, m.best_single);
  out += ",\"contested\":";
  text::number(out, m.contested);
  out += ",\"voted\":";
  text::number(out, m.voted);
  out += ",\"damaged\":";
  text::number(out, m.damaged);
  out += "},\"directory\":";
  append_directory(out, d.directory);
  out += ",\"tracks\":[";
  // m.sector is one flat list over all tracks, so k runs on from track to track and must not be
  // reset. Should the list end early, the remaining tracks are written with empty sector arrays.
  std::size_t k = 0;
  for (int t = 1; t <= d.d64_tracks; ++t) {
    out += t == 1 ? "\n{" : ",\n{";
    out += "\"track\":";
    text::number(out, t);
    out += ",\"sectors\":[";
    for (int s = 0; s < g64::sectors_on_track(t) && k < m.sector.size(); ++s, ++k) {
      const merge_choice& c = m.sector[k];
      out += s == 0 ? "{" : ",{";
      out += "\"sector\":";
      text::number(out, s);
      out += ",\"input\":";
      // A negative index means that no input was chosen and becomes null; index 0 is written as
      // input 1.
      if (c.input >= 0) {
        text::number(out, c.input + 1);
      } else {
        out += "null";
      }
      out += ",\"chosen\":\"";
      out += name_of(merge_words, c.how);
      out += "\",\"error\":";
      text::number(out, c.error);
      // Here the values in c.reads matter: {1,2,0} lists input 1 with data 1 and input 2 with data
      // 2, and leaves input 3 out. For a voted sector, append_reads uses the same field merely as
      // a yes or no for each input.
      if (c.how == TREVOK_MERGE_CONTESTED) {
        out += ",\"held\":[";
        bool first = true;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
          if (c.reads[i] != 0) {
            out += first ? "{\"input\":" : ",{\"input\":";
            first = false;
            text::number(out, static_cast<long long>(i) + 1);
            out += ",\"data\":";
            text::number(out, c.reads[i]);
            out += '}';
          }
        }
        out += ']';
      } else if (c.how == TREVOK_MERGE_VOTED) {
        out += ",\"voters\":";
        append_reads(out, c.reads);
      }
      out += '}';
    }
    out += "]}";
  }
  out += "\n]}\n";
  return out;
}

} // namespace trevok::core
