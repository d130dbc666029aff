#include "core/core.h"

#include "gcr/gcr.h"
#include "sixpack/sixpack.h"

#include <charconv>

namespace trevok::core {

namespace {

static_assert(g64::sector_slot_size == gcr::sector_image_size);
static_assert(TREVOK_MAX_SECTORS == g64::sector_map_1541[1]);
static_assert(static_cast<int>(sixpack::not_held::held) == TREVOK_HELD &&
              static_cast<int>(sixpack::not_held::beyond_archive) == TREVOK_BEYOND_ARCHIVE &&
              static_cast<int>(sixpack::not_held::above_track_40) == TREVOK_TRACK_41_42 &&
              static_cast<int>(sixpack::not_held::not_in_record) == TREVOK_NOT_IN_RECORD &&
              static_cast<int>(sixpack::not_held::record_cut_short) == TREVOK_RECORD_CUT_SHORT &&
              static_cast<int>(sixpack::not_held::count_above_24) == TREVOK_COUNT_ABOVE_24);
static_assert(gcr::data_bad_code == TREVOK_DATA_BAD_CODE && gcr::data_bad_mark == TREVOK_DATA_BAD_MARK &&
              gcr::data_bad_checksum == TREVOK_DATA_BAD_CHECKSUM);

// "%d" of a number, appended.
void append_number(std::string& text, unsigned long long n) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  text.append(digits, static_cast<std::size_t>(end - digits));
}

// "%Nu": right-aligned in at least `width` columns.
void append_padded(std::string& text, unsigned long long n, std::size_t width, char pad) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  const auto size = static_cast<std::size_t>(end - digits);
  if (size < width) {
    text.append(width - size, pad);
  }
  text.append(digits, static_cast<std::size_t>(end - digits));
}

void append_hex_byte(std::string& text, std::uint8_t byte) {
  constexpr char hex[] = "0123456789abcdef";
  text += "0x";
  text += hex[byte >> 4];
  text += hex[byte & 0x0F];
}

// A byte from the archive shown on a terminal: control bytes (C0, DEL and
// C1) as '?', so that no escape sequence reaches it.
char shown(std::uint8_t byte) {
  return (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F)) ? '?' : static_cast<char>(byte);
}

void append_disk_id_line(std::string& out, bool read, const sixpack::disk_id& id) {
  if (!read) {
    out += "WARNING: Couldn't read disk ID!\n";
    return;
  }
  out += "Disk ID: ";
  for (std::size_t i = 0; i < 2 && id[i] != 0; ++i) { // the ID as a string: it ends at a zero byte
    out += shown(id[i]);
  }
  out += " (";
  append_hex_byte(out, id[0]);
  out += ' ';
  append_hex_byte(out, id[1]);
  out += ")\n";
}

// A track's progress text, made in place: "\nTrack: %2d - Sector: ", then
// each sector's number and what follows it (the record's count at sector 0,
// "(%02d) ", and a copied sector's markers, at most "!." or "!-").
class track_line {
public:
  explicit track_line(int track) {
    put("\nTrack: ");
    put(track < 10 ? ' ' : static_cast<char>('0' + track / 10));
    put(static_cast<char>('0' + track % 10));
    put(" - Sector: ");
  }
  void put(char c) { text_[size_++] = c; }
  void put(std::string_view s) {
    for (const char c : s) {
      put(c);
    }
  }
  void number(int n) { // 0 to 255
    if (n >= 100) {
      put(static_cast<char>('0' + n / 100));
    }
    if (n >= 10) {
      put(static_cast<char>('0' + n / 10 % 10));
    }
    put(static_cast<char>('0' + n % 10));
  }
  std::string_view text() const { return {text_.data(), size_}; }

private:
  static constexpr std::size_t most = 21 + 2 * TREVOK_MAX_SECTORS + 6 + 2 * TREVOK_MAX_SECTORS;
  std::array<char, most> text_{};
  std::size_t size_ = 0;
};

// One track: its progress text, its block, its part of the report.
// With findings asked for, each copied sector's data block is decoded; its
// 256 data bytes go to `sector_data` (40 tracks of them, as a D64 lays them
// out) where that is given.
void build_track(bool findings, std::uint8_t* sector_data, sixpack::archive data, int track,
                 const std::optional<std::size_t>& record, const sixpack::disk_id& id, g64::track_block block,
                 std::string& out, trevok_track& report) {
  track_line line(track);
  g64::prepare_track_block(block, track);
  const int sectors = g64::sectors_on_track(track);
  report.stored = static_cast<std::int16_t>(record ? sixpack::record_sector_count(data, *record) : -1);
  report.sectors = static_cast<std::uint8_t>(sectors);
  for (int s = 0; s < sectors; ++s) {
    line.number(s);
    if (s == 0 && record) {
      line.put('(');
      if (report.stored < 10) {
        line.put('0');
      }
      line.number(report.stored);
      line.put(") ");
    }
    const auto slot = g64::sector_slot(block, s);
    const sixpack::sector_copy c = sixpack::convert_GCR_sector(data, record, slot, track, s, id[0], id[1]);
    trevok_sector& sr = report.sector[s];
    sr.reason = static_cast<std::uint8_t>(c.reason);
    if (c.reason != sixpack::not_held::held) {
      sr.source = TREVOK_GENERATED;
      gcr::empty_sector_image(slot, track, s, id[0], id[1]);
      continue;
    }
    sr.source = TREVOK_COPIED;
    if (c.header_wrong) {
      line.put('!');
      sr.markers |= TREVOK_MARK_HEADER;
    }
    line.put(c.id_matches ? '.' : '-');
    sr.markers |= c.id_matches ? TREVOK_MARK_ID : TREVOK_MARK_NO_ID;
    if (c.checksum_wrong) {
      sr.findings |= TREVOK_HEADER_BAD_CHECKSUM;
    }
    if (findings) {
      std::array<std::uint8_t, gcr::sector_data_size> bytes{};
      sr.findings |=
          gcr::decode_data_block(slot.subspan<gcr::image_data_at, gcr::data_block_gcr_size>(), bytes);
      if (sector_data != nullptr && track <= contents::d64_tracks_max) {
        std::copy(bytes.begin(), bytes.end(), sector_data + contents::d64_offset(track, s));
      }
    }
  }
  if (findings) {
    for (int s = 0; s < sectors; ++s) {
      report.sector[s].error = contents::error_byte(report.sector[s]);
    }
  }
  out += line.text();
}

} // namespace

std::string size_text(std::string_view archive_name, std::span<const std::string> names,
                      std::span<const std::uint64_t> lengths) {
  std::string text;
  for (std::size_t p = 0; p < lengths.size() && p < names.size(); ++p) {
    text += names[p];
    text += ": ";
    append_padded(text, static_cast<std::uint32_t>(lengths[p]), 5, ' '); // "%5u"
    text += " bytes\n";
  }
  if (lengths.size() == part_count) {
    std::array<std::uint64_t, part_count> all{};
    std::copy(lengths.begin(), lengths.end(), all.begin());
    text += archive_name;
    text += ": ";
    append_number(text, sixpack::archive_len_of(all));
    text += " bytes\n";
  }
  return text;
}

const char* error_name(int error) {
  switch (error) {
  case TREVOK_OK: return "no error";
  case TREVOK_E_ARGUMENT: return "invalid argument";
  case TREVOK_E_OPEN_PART: return "cannot open a Sixpack part file";
  case TREVOK_E_NO_MEMORY: return "cannot allocate memory";
  case TREVOK_E_PART_TOO_SHORT: return "a Sixpack part holds nothing behind its prefix";
  case TREVOK_E_PART_ENDED: return "a Sixpack part ended too soon";
  case TREVOK_E_OPEN_IMAGE: return "cannot open the G64 image";
  case TREVOK_E_WRITE_HEADER: return "cannot write the G64 header";
  case TREVOK_E_WRITE_OFFSETS: return "cannot write the track-offset table";
  case TREVOK_E_WRITE_SPEEDS: return "cannot write the speed table";
  case TREVOK_E_WRITE_TRACK: return "cannot write track data";
  case TREVOK_E_WRITE_D64: return "cannot write the D64 image";
  case TREVOK_E_WRITE_REPORT: return "cannot write the report";
  case TREVOK_E_USAGE: return "wrong number of arguments";
  default: return "unknown error";
  }
}

std::string failure_text(int error, std::string_view name) {
  const auto named = [&](std::string_view head) {
    std::string text(head);
    text += name;
    text += ".\n";
    return text;
  };
  switch (error) {
  case TREVOK_E_OPEN_PART: return named("Cannot open Sixpack file ");
  case TREVOK_E_NO_MEMORY: return "Cannot allocate memory.\n";
  case TREVOK_E_PART_TOO_SHORT: return "Error: File too short!\n";
  case TREVOK_E_PART_ENDED: return "Error: File ended too soon!\n";
  case TREVOK_E_OPEN_IMAGE: return named("Cannot open G64 image ");
  case TREVOK_E_WRITE_HEADER: return "Cannot write G64 header.\n";
  case TREVOK_E_WRITE_OFFSETS: return "Cannot write track header.\n";
  case TREVOK_E_WRITE_SPEEDS: return "Cannot write speed header.\n";
  case TREVOK_E_WRITE_TRACK: return "Cannot write track data.\n";
  case TREVOK_E_WRITE_D64: return named("Cannot write D64 image ");
  case TREVOK_E_WRITE_REPORT: return named("Cannot write report ");
  case TREVOK_E_USAGE: return "Wrong number of arguments.\nUsage: trevok Sixpack [g64image]\n\n";
  default: return std::string(error_name(error)) + "\n";
  }
}

namespace {

int join_failure(sixpack::join_error e) {
  switch (e) {
  case sixpack::join_error::none: break;
  case sixpack::join_error::no_memory: return TREVOK_E_NO_MEMORY;
  case sixpack::join_error::too_short: return TREVOK_E_PART_TOO_SHORT;
  case sixpack::join_error::ended_too_soon: return TREVOK_E_PART_ENDED;
  }
  return TREVOK_OK;
}

conversion failed(std::string out, int error) {
  conversion c;
  c.report.size = sizeof c.report;
  c.out = std::move(out);
  c.error = error;
  c.err = failure_text(error);
  c.track_text_at.fill(c.out.size());
  return c;
}

} // namespace

conversion convert(const request& r, image out) {
  joined_request j;
  j.archive_name = r.archive_name;
  j.findings = r.findings;
  j.contents = r.contents;
  sixpack::part_contents contents;
  for (std::size_t p = 0; p < part_count; ++p) {
    j.names[p] = r.parts[p].name;
    j.lengths[p] = r.parts[p].bytes.size();
    contents[p] = r.parts[p].bytes;
  }
  const sixpack::joined joined = sixpack::join_parts(contents);
  if (joined.error != sixpack::join_error::none) {
    std::array<std::string, part_count> names;
    std::copy(j.names.begin(), j.names.end(), names.begin());
    return failed(size_text(r.archive_name, names, j.lengths), join_failure(joined.error));
  }
  j.archive = joined.data;
  return convert(j, out);
}

conversion convert(const joined_request& r, image out) {
  conversion c;
  c.report.size = sizeof c.report;
  c.out.reserve(8192);
  std::array<std::string, part_count> names;
  std::copy(r.names.begin(), r.names.end(), names.begin());
  c.out += size_text(r.archive_name, names, r.lengths);
  const int error = join_failure(sixpack::join_outcome(r.lengths));
  if (error != TREVOK_OK || r.archive.size() != sixpack::content_size(r.lengths)) {
    return failed(std::move(c.out), error != TREVOK_OK ? error : TREVOK_E_ARGUMENT);
  }
  const sixpack::archive data = r.archive;

  sixpack::disk_id id{};
  const bool id_read = sixpack::read_sixpack_id(data, id) == 1;
  append_disk_id_line(c.out, id_read, id);
  c.report.id_read = id_read ? 1 : 0;
  c.report.id1 = id[0];
  c.report.id2 = id[1];
  const bool findings = r.findings || r.contents;
  c.report.findings = findings ? 1 : 0;
  c.track_text_at[0] = c.out.size();

  // A generated sector holds the empty block: its data bytes stay zero.
  std::vector<std::uint8_t> sector_data(
      r.contents ? contents::d64_sectors(contents::d64_tracks_max) * contents::sector_size : 0);
  g64::build_image_start(out.first<g64::first_track_at>());
  std::optional<std::size_t> record = sixpack::find_track_record(data, 1);
  for (int t = 1; t <= g64::track_count; ++t) {
    const auto block = out.subspan(g64::track_block_offset(t)).first<g64::track_block_size>();
    build_track(findings, r.contents ? sector_data.data() : nullptr, data, t, record, id, block, c.out,
                c.report.track[t - 1]);
    c.track_text_at[static_cast<std::size_t>(t)] = c.out.size();
    record = record ? sixpack::next_track_record(data, *record, t) : std::nullopt;
  }
  if (r.contents) {
    c.d64 = contents::build_d64(sector_data, c.report);
    c.directory = contents::read_directory(c.d64, contents::d64_tracks(c.report));
    c.listing = contents::listing_text(c.directory);
    c.json = contents::report_json(c.report);
  }
  return c;
}

} // namespace trevok::core
