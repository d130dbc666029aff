// Reading an image instead of converting an archive: a G64 as a drive finds
// its sectors, or a D64 as its error table says; both give the result a
// conversion gives, every sector's source "read".  And the check that an
// image read back holds what a conversion wrote.
#include "core/core.h"

#include "core/text.h"
#include "gcr/gcr.h"
#include "words/words.h"

#include <algorithm>
#include <optional>

namespace trevok::core {

namespace {

// Gives a view into data, not a copy, so the buffer must outlive it. Nothing here checks the
// range: data must reach to the end of that sector in the D64 layout.
std::span<const std::uint8_t> sector_of(std::span<const std::uint8_t> data, int track, int sector) {
  return data.subspan(contents::d64_offset(track, sector), contents::sector_size);
}

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Where track 18 gives no ID: the first header of the disk whose ID decodes.
std::optional<std::array<std::uint8_t, 2>> first_id(std::span<const g64::track_facts> tracks) {
  for (const g64::track_facts& t : tracks) {
    for (const words::sector_facts& f : t.sector) {
      if (f.held && f.id_decoded) {
        return std::array<std::uint8_t, 2>{f.id1, f.id2};
      }
    }
  }
  return std::nullopt;
}

// A sector's report: what the drive met, and its error byte.
void report_sector(const words::sector_facts& f, const words::dos_id& id, trevok_sector& s) {
  s.source = TREVOK_READ;
  s.error = words::error_byte(f, id);
  if (!f.header_found) {
    s.markers = TREVOK_MARK_HEADER;
    return;
  }
  const bool id_matches = f.id_decoded && f.id1 == id.first && f.id2 == id.second;
  s.markers = id_matches ? TREVOK_MARK_ID : TREVOK_MARK_NO_ID;
  s.findings = words::findings(f);
}

// A table entry's fault (the failure that words it where the image must be
// whole, a read-back's verification), and what the track's own line says.
struct entry_fault_line {
  int error;
  const char* line; // "Track 5: length 0 in the image's table, not read"
};
constexpr entry_fault_line entry_faults[] = {
    {TREVOK_E_G64_OFFSET, "offset beyond the end of the file"},
    {TREVOK_E_G64_EMPTY_TRACK, "length 0"},
    {TREVOK_E_G64_TRACK_SIZE, "length above the maximum track size"},
    {TREVOK_E_G64_TRACK_CUT, "length past the end of the file"},
    {TREVOK_E_G64_SPEED, "speed entry out of range"},
};
const entry_fault_line* line_of(int error) {
  for (const entry_fault_line& w : entry_faults) {
    if (w.error == error) {
      return &w;
    }
  }
  return nullptr;
}

// "18" for entry 34, "18.5" for entry 35.
std::string track_name(std::size_t entry) {
  std::string name;
  text::number(name, static_cast<long long>(entry / 2) + 1);
  if (entry % 2 != 0) {
    name += ".5";
  }
  return name;
}

// The fault's message as the list of failures words it, with the file's
// name and the track: "Cannot read G64 image NAME: track 18 runs past the
// end of the file."
std::string fault_text(int error, std::size_t entry, std::string_view name) {
  std::string text = failure_text(error);
  // The track goes in before the file name. The other way round, a name that itself holds "track T
  // " could be taken for the placeholder. A message without the placeholder is left as it is.
  const std::size_t track = text.find("track T ");
  if (track != std::string::npos) {
    text.replace(track, 8, "track " + track_name(entry) + " ");
  }
  const std::size_t at = text.find("NAME");
  if (at != std::string::npos) {
    text.replace(at, 4, name);
  }
  return text;
}

void append_size_line(std::string& out, std::string_view name, std::size_t size) {
  out += name;
  out += ": ";
  text::number(out, static_cast<long long>(size));
  out += " bytes\n";
}

// What every read gives once its report and data are made.
// What every read gives with its contents, the D64 made of the sectors'
// own buffer.
void make_contents(result& c, int tracks, bool json, bool keep_sectors = false) {
  if (keep_sectors) {
    c.d64 = c.sector_data;
  } else {
    c.d64 = std::move(c.sector_data);
    c.sector_data = {};
  }
  contents::finish_d64(c.d64, tracks, error_bytes(c.report, tracks));
  c.directory = contents::read_directory(c.d64, tracks);
  c.listing = listing_text(c.directory);
  if (json) {
    c.json = report_json(c.report, tracks, &c.directory);
  }
}

result read_failed(std::string out, int error, std::string err) {
  result c;
  c.report.size = sizeof c.report;
  c.error = error;
  c.out = std::move(out);
  c.err = std::move(err);
  c.track_text_at.fill(c.out.size());
  return c;
}

} // namespace

namespace {

// Every sector's report as the drive met it, each header compared with
// the disk's ID; the entries of the table the image cannot give and its
// half tracks that hold data.  Returns the D64's tracks: 40 where a sector
// of tracks 36 to 40 holds data (a formatted, empty track is no track of
// the disk) or the BAM covers them, else 35.
int fill_read_report(result& c, const g64::image_facts& facts, const words::dos_id& id,
                     std::string_view name) {
  int tracks = contents::d64_tracks_standard;
  for (int t = 1; t <= g64::track_count; ++t) {
    const g64::track_facts& tf = facts.track[static_cast<std::size_t>(t - 1)];
    trevok_track& report = c.report.track[t - 1];
    report.sectors = static_cast<std::uint8_t>(g64::sectors_on_track(t));
    std::int16_t found = 0;
    for (int s = 0; s < report.sectors; ++s) {
      const words::sector_facts& f = tf.sector[static_cast<std::size_t>(s)];
      report_sector(f, id, report.sector[s]);
      if (t <= contents::d64_tracks_max) {
        c.headers_met.push_back(tf.headers_met[static_cast<std::size_t>(s)]);
      }
      found = static_cast<std::int16_t>(found + (f.header_found ? 1 : 0));
      if (f.header_found && t > contents::d64_tracks_standard && t <= contents::d64_tracks_max &&
          !all_zero(sector_of(c.sector_data, t, s))) {
        tracks = contents::d64_tracks_max;
      }
    }
    report.stored = tf.present ? found : std::int16_t{-1}; // the sectors found on the track
  }
  for (std::size_t entry = 0; entry < facts.entry_fault.size(); ++entry) {
    if (facts.entry_fault[entry] != TREVOK_OK) {
      c.table_faults.push_back({entry, fault_text(facts.entry_fault[entry], entry, name)});
    }
  }
  c.half_tracks = facts.half_tracks;
  // Tracks 36 to 40 formatted and empty are the disk's where its BAM
  // covers them.
  const bool bam_found = facts.track[contents::directory_track - 1].sector[contents::bam_sector].header_found;
  if (bam_found && contents::bam_covers_40_tracks(
                       sector_of(c.sector_data, contents::directory_track, contents::bam_sector))) {
    tracks = contents::d64_tracks_max;
  }
  return tracks;
}

// A track's line, from its report: "Track: 18 - Sector: " and its
// sectors, each that is not sound followed by its DOS error number
// ("2(23)"), or by the byte itself where a D64's error table holds one
// that has none ("2(byte 0C)").
void append_track_line(std::string& out, int t, const trevok_track& report) {
  out += "Track: ";
  text::number(out, t);
  out += " - Sector: ";
  for (int s = 0; s < report.sectors; ++s) {
    if (s > 0) {
      out += ' ';
    }
    text::number(out, s);
    const std::uint8_t error = report.sector[s].error;
    if (error != TREVOK_SECTOR_OK) {
      const int number = dos_error(error);
      out += '(';
      if (number < 0) {
        out += "byte ";
        text::hex(out, error, true);
      } else {
        text::number(out, number);
      }
      out += ')';
    }
  }
  out += '\n';
}

// The console text of the tracks, from the report: a line for each track
// the image holds, each sector's number and, where it is not sound, its
// DOS error number; in its place a line for each entry of the table the
// image cannot give, and one for each half track that holds data.
void append_read_text(result& c, const g64::image_facts& facts) {
  const auto entry_line = [&](std::size_t entry) {
    const entry_fault_line* w = line_of(facts.entry_fault[entry]);
    if (w != nullptr) {
      c.out += "Track " + track_name(entry) + ": " + w->line + " in the image's table, not read\n";
    }
  };
  auto half = c.half_tracks.begin();
  for (int t = 1; t <= g64::track_count; ++t) {
    entry_line(2 * static_cast<std::size_t>(t - 1));
    const trevok_track& report = c.report.track[t - 1];
    if (facts.track[static_cast<std::size_t>(t - 1)].present) {
      append_track_line(c.out, t, report);
    }
    for (; half != c.half_tracks.end() && *half / 2 + 1 == static_cast<std::size_t>(t); ++half) {
      c.out += "Track: " + track_name(*half) + " - not read\n";
    }
    entry_line(2 * static_cast<std::size_t>(t - 1) + 1);
    c.track_text_at[static_cast<std::size_t>(t)] = c.out.size();
  }
}

} // namespace

result read_g64(const image_request& r) {
  result c;
  read_g64(r, c);
  return c;
}

void read_g64(const image_request& r, result& c) {
  // The last result's sector buffers (its D64 is made of them) refilled;
  // all else of it made anew.
  g64::image_facts facts;
  facts.data = std::move(c.d64.capacity() > c.sector_data.capacity() ? c.d64 : c.sector_data);
  facts.gcr = std::move(c.sector_gcr);
  std::string out;
  append_size_line(out, r.name, r.bytes.size());
  g64::read_image(r.bytes, r.gcr, facts);
  if (facts.error != TREVOK_OK) {
    c = read_failed(std::move(out), facts.error, fault_text(facts.error, 0, r.name));
    // Empty, their capacity kept for the next read.
    c.sector_data = std::move(facts.data);
    c.sector_gcr = std::move(facts.gcr);
    return;
  }
  c = result{};
  c.report.size = sizeof c.report;
  c.out = std::move(out);
  // Every header compared with the ID the DOS reads from track 18, else
  // with the first one of the disk whose ID decodes.
  const auto fallback = first_id(facts.track);
  const auto& track_18 = facts.track[contents::directory_track - 1].sector;
  const words::dos_id id = words::read_dos_id(
      std::span(track_18).first(static_cast<std::size_t>(g64::sectors_on_track(contents::directory_track))),
      fallback ? (*fallback)[0] : 0, fallback ? (*fallback)[1] : 0);
  const bool id_read = fallback.has_value();
  c.report.id_read = id_read ? 1 : 0;
  c.report.id1 = c.report.dos_id1 = id.first;
  c.report.id2 = c.report.dos_id2 = id.second;
  c.report.dos_id_from =
      static_cast<std::uint8_t>(id.from == words::dos_id_given ? TREVOK_DOS_ID_FROM_FIRST_HEADER : id.from);
  c.report.findings = 1;
  text::disk_id_line(c.out, id_read, id.first, id.second);
  c.out += '\n';
  c.track_text_at[0] = c.out.size();

  // The sectors of tracks 1 to 40 lie first, as a D64 lays them out.
  c.sector_data = std::move(facts.data);
  c.sector_data.resize(contents::d64_sectors(contents::d64_tracks_max) * contents::sector_size);
  c.d64_tracks = fill_read_report(c, facts, id, r.name);
  append_read_text(c, facts);
  c.sector_gcr = std::move(facts.gcr);
  if (r.contents) {
    // A read with its GCR is one to be merged: its sectors are kept too.
    make_contents(c, c.d64_tracks, r.json, r.gcr);
  }
}

result read_d64(const image_request& r) {
  std::string out;
  append_size_line(out, r.name, r.bytes.size());
  const contents::d64_image d64 = contents::read_d64(r.bytes);
  const int tracks = d64.tracks;
  if (tracks == 0) {
    return read_failed(std::move(out), TREVOK_E_D64_SIZE, fault_text(TREVOK_E_D64_SIZE, 0, r.name));
  }
  result c;
  c.report.size = sizeof c.report;
  c.out = std::move(out);
  const std::size_t data_size = contents::d64_sectors(tracks) * contents::sector_size;
  c.report.id_read = 1;
  c.report.id1 = d64.id1;
  c.report.id2 = d64.id2;
  c.report.findings = 1;
  text::disk_id_line(c.out, true, c.report.id1, c.report.id2);
  c.track_text_at[0] = c.out.size();
  // Then, as a G64 read shows them, an empty line and a line for each of
  // the D64's tracks.
  c.out += '\n';
  std::size_t index = 0;
  for (int t = 1; t <= g64::track_count; ++t) {
    trevok_track& report = c.report.track[t - 1];
    report.sectors = static_cast<std::uint8_t>(g64::sectors_on_track(t));
    report.stored = static_cast<std::int16_t>(t <= tracks ? report.sectors : -1);
    for (int s = 0; s < report.sectors; ++s) {
      trevok_sector& sr = report.sector[s];
      sr.source = TREVOK_READ;
      if (t > tracks) {
        sr.error = TREVOK_HEADER_NOT_FOUND;
        sr.markers = TREVOK_MARK_HEADER;
        continue;
      }
      sr.error = d64.errors[index++];
      sr.markers = static_cast<std::uint8_t>(
          sr.error == TREVOK_HEADER_NOT_FOUND
              ? TREVOK_MARK_HEADER
              : (sr.error == TREVOK_ID_MISMATCH ? TREVOK_MARK_NO_ID : TREVOK_MARK_ID));
      sr.findings = static_cast<std::uint8_t>(sr.error == TREVOK_HEADER_CHECKSUM  ? TREVOK_HEADER_BAD_CHECKSUM
                                              : sr.error == TREVOK_DATA_CODE      ? TREVOK_DATA_BAD_CODE
                                              : sr.error == TREVOK_DATA_NOT_FOUND ? TREVOK_DATA_BAD_MARK
                                              : sr.error == TREVOK_DATA_CHECKSUM  ? TREVOK_DATA_BAD_CHECKSUM
                                                                                  : 0);
    }
    if (t <= tracks) {
      append_track_line(c.out, t, report);
    }
    c.track_text_at[static_cast<std::size_t>(t)] = c.out.size();
  }
  c.d64_tracks = tracks;
  if (r.contents) {
    c.sector_data.assign(r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(data_size));
    make_contents(c, tracks, r.json);
  }
  return c;
}

verification verify(const result& written, const result& read) {
  verification v;
  if (read.error != TREVOK_OK) {
    v.err = read.err; // what the read found
    return v;
  }
  const int tracks = written.d64_tracks;
  const std::span<const std::uint8_t> data = written.sector_data;
  const std::size_t needed = contents::d64_sectors(tracks) * contents::sector_size;
  if (data.size() < needed || read.sector_data.size() < needed) {
    v.err = "The sectors to compare are not at hand.\n"; // a caller's fault: asked without them
    return v;
  }
  // An entry the read could not give: its message says it for its track.
  std::array<bool, g64::track_count + 1> spoilt{};
  for (const result::table_fault& f : read.table_faults) {
    v.err += f.message;
    spoilt[f.entry / 2 + 1] = spoilt[f.entry / 2 + 1] || f.entry % 2 == 0;
  }
  const std::array<std::uint8_t, gcr::sector_data_size> empty{};
  std::size_t sectors = 0, generated = 0;
  for (int t = 1; t <= tracks; ++t) {
    for (int s = 0; s < g64::sectors_on_track(t); ++s) {
      const std::size_t index = sectors++;
      const trevok_sector& w = written.report.track[t - 1].sector[s];
      const trevok_sector& got = read.report.track[t - 1].sector[s];
      const auto got_data = sector_of(read.sector_data, t, s);
      std::uint8_t want_error = w.error;
      std::span<const std::uint8_t> want_data = sector_of(data, t, s);
      if (w.source == TREVOK_GENERATED) {
        const bool same_id = written.report.id1 == read.report.id1 && written.report.id2 == read.report.id2;
        want_error = same_id ? TREVOK_SECTOR_OK : TREVOK_ID_MISMATCH;
        want_data = empty;
        ++generated;
      }
      const bool data_counts = want_error != TREVOK_HEADER_NOT_FOUND;
      if (spoilt[static_cast<std::size_t>(t)] ||
          (got.error == want_error &&
           (!data_counts || std::equal(want_data.begin(), want_data.end(), got_data.begin())))) {
        continue;
      }
      const std::string track = std::to_string(t), sector = std::to_string(s);
      if (got.error == TREVOK_SECTOR_OK && index < read.headers_met.size() && read.headers_met[index] > 1) {
        // Written as the archive holds it: a drive reads the first copy
        // that reads, the D64 has the sector's own slot.
        v.err += words::line(words::message::held_twice, {track, sector});
      } else if (got.error != want_error) {
        v.err +=
            words::line(words::message::back_with_error, {track, sector, std::to_string(dos_error(got.error)),
                                                          std::to_string(dos_error(want_error))});
      } else {
        v.err += words::line(words::message::back_with_data, {track, sector});
      }
    }
  }
  v.passed = v.err.empty();
  if (v.passed) {
    v.out = words::line(generated != 0 ? words::message::verified_generated : words::message::verified,
                        {std::to_string(sectors), std::to_string(generated)});
  }
  return v;
}

} // namespace trevok::core
