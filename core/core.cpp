// The conversion in memory: the six parts' bytes in; the image, the console
// text and the report of every sector out.
#include "core/core.h"

#include "gcr/gcr.h"
#include "sixpack/sixpack.h"

#include "core/text.h"

#include <algorithm>

namespace trevok::core {

namespace {

// The markers' texts as the report's list names them, looked up once.
struct marker_texts {
  std::string_view header, id, no_id;
};
const marker_texts& markers() {
  static const marker_texts texts{word(TREVOK_LIST_MARKER, TREVOK_MARK_HEADER),
                                  word(TREVOK_LIST_MARKER, TREVOK_MARK_ID),
                                  word(TREVOK_LIST_MARKER, TREVOK_MARK_NO_ID)};
  return texts;
}

// A track's progress text, made in place: "\nTrack: %2d - Sector: ", then
// each sector's number and what follows it (the record's count at sector 0,
// "(%02d) ", and a copied sector's markers, at most "!." or "!-").  The
// line holds no more than where it begins and ends, so that both stay in
// registers; its bytes are the caller's `room`.
class track_line {
public:
  static constexpr std::size_t most = 21 + 2 * TREVOK_MAX_SECTORS + 6 + 2 * TREVOK_MAX_SECTORS;
  using room = std::array<char, most>;

  track_line(room& text, int track) : begin_(text.data()), end_(text.data()) {
    put("\nTrack: ");
    put(track < 10 ? ' ' : static_cast<char>('0' + track / 10));
    put(static_cast<char>('0' + track % 10));
    put(" - Sector: ");
  }
  void put(char c) { *end_++ = c; }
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
  std::string_view text() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }

private:
  char* begin_;
  char* end_;
};

// What one track is made of: the archive, the disk's key, the track and
// its record (nothing where the archive holds none), and with the findings
// asked for where what a drive finds of each sector goes (`facts`, the
// track's) and, where it is given, its 256 data bytes (`sector_data`, 40
// tracks of them, as a D64 lays them out).
struct track_plan {
  sixpack::archive data;
  const sixpack::header_key& key;
  int track = 0;
  std::optional<std::size_t> record;
  bool findings = false;
  std::uint8_t* sector_data = nullptr;
  std::span<words::sector_facts> facts;
};

// One track: its progress text, its block, its part of the report.  With
// the findings, each copied sector's data block is decoded and its facts
// kept, for the error bytes, which wait for the disk's ID from track 18;
// without them, no facts are made.  Every call in it is inlined (flatten):
// finding, checking and framing each of a disk's 802 sectors as calls took
// 28,000 instructions more.
[[gnu::flatten]] void build_track(const track_plan& plan, g64::track_block block, std::string& out,
                                  trevok_track& report) {
  const sixpack::archive data = plan.data;
  const sixpack::header_key& key = plan.key;
  const int track = plan.track;
  const std::optional<std::size_t> record = plan.record;
  const bool findings = plan.findings;
  std::uint8_t* const sector_data = plan.sector_data;
  const std::span<words::sector_facts> facts = plan.facts;
  const marker_texts& marks = markers();
  track_line::room room;
  track_line line(room, track);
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
    const sixpack::sector_found c = sixpack::find_sector(data, record, track, s, key);
    trevok_sector& sr = report.sector[s];
    sr.reason = c.reason;
    if (c.reason != TREVOK_HELD) {
      sr.source = TREVOK_GENERATED;
      gcr::empty_sector_image(slot, track, s, key.id1, key.id2);
      continue;
    }
    sr.source = TREVOK_COPIED;
    gcr::frame_sector(slot, c.header.first<gcr::header_gcr_size>(), c.on_track);
    if (!c.facts.header_found) {
      line.put(marks.header);
      sr.markers |= TREVOK_MARK_HEADER;
    }
    sr.markers |= c.id_matches ? TREVOK_MARK_ID : TREVOK_MARK_NO_ID;
    line.put(c.id_matches ? marks.id : marks.no_id);
    sr.findings = words::findings(c.facts);
    if (!findings) {
      continue;
    }
    words::sector_facts& f = facts[static_cast<std::size_t>(s)];
    f = c.facts;
    std::array<std::uint8_t, gcr::sector_data_size> bytes{};
    f.data = gcr::decode_data_block(slot.subspan<gcr::image_data_at, gcr::data_block_gcr_size>(), bytes);
    sr.findings |= f.data;
    if (sector_data != nullptr && track <= contents::d64_tracks_max) {
      std::copy(bytes.begin(), bytes.end(), sector_data + contents::d64_offset(track, s));
    }
  }
  out += line.text();
}

} // namespace

namespace {

// The size lines, appended to `text`, of parts named by strings or views.
template <typename Name>
void append_size_text(std::string& text, std::string_view archive_name, std::span<const Name> names,
                      std::span<const std::uint64_t> lengths) {
  for (std::size_t p = 0; p < lengths.size() && p < names.size(); ++p) {
    text += names[p];
    text += ": ";
    text::padded(text, static_cast<std::uint32_t>(lengths[p]), 5); // "%5u"
    text += " bytes\n";
  }
  if (lengths.size() == part_count) {
    std::array<std::uint64_t, part_count> all{};
    std::copy(lengths.begin(), lengths.end(), all.begin());
    text += archive_name;
    text += ": ";
    text::number(text, sixpack::archive_len_of(all));
    text += " bytes\n";
  }
}

} // namespace

std::string size_text(std::string_view archive_name, std::span<const std::string> names,
                      std::span<const std::uint64_t> lengths) {
  std::string text;
  append_size_text(text, archive_name, names, lengths);
  return text;
}

std::string part_file_name(int part, const std::string& archive_name) {
  return sixpack::part_file_name(part, archive_name);
}

std::uint64_t content_size(const std::array<std::uint64_t, part_count>& lengths) {
  return sixpack::content_size(lengths);
}

char terminal_safe(std::uint8_t byte) { return text::terminal_safe(byte); }

std::string failure_text(int error) {
  const char* message = word(TREVOK_LIST_FAILURE, error);
  return std::string(message != nullptr ? message : "unknown error") + "\n";
}

namespace {

result failed(std::string out, int error) {
  result c;
  c.report.size = sizeof c.report;
  c.out = std::move(out);
  c.error = error;
  c.err = failure_text(error);
  c.track_text_at.fill(c.out.size());
  return c;
}

} // namespace

result convert(const request& r, image out) {
  result c;
  convert(r, out, c);
  return c;
}

void convert(const request& r, image out, result& into) {
  joined_request j;
  j.archive_name = r.archive_name;
  j.findings = r.findings;
  j.contents = r.contents;
  j.sectors = r.sectors;
  j.json = r.json;
  sixpack::part_contents contents;
  for (std::size_t p = 0; p < part_count; ++p) {
    j.names[p] = r.parts[p].name;
    j.lengths[p] = r.parts[p].bytes.size();
    contents[p] = r.parts[p].bytes;
  }
  const sixpack::joined joined = sixpack::join_parts(contents);
  if (joined.error != TREVOK_OK) {
    std::string out;
    append_size_text(out, r.archive_name, std::span<const std::string_view>(j.names), j.lengths);
    into = failed(std::move(out), joined.error);
    return;
  }
  j.archive = joined.data;
  convert(j, out, into);
}

struct track_by_track::state {
  state(const joined_request& r, result&& spent);
  result c;
  // The spent result's D64 buffer, refilled by finish.
  std::vector<std::uint8_t> d64;
  sixpack::archive data;
  sixpack::disk_id id{};
  bool keep_sectors = false;
  bool findings = false;
  bool contents = false;
  bool json = false;
  int tracks_made = 0;
  // A generated sector holds the empty block: its data bytes stay zero.
  std::vector<std::uint8_t> sector_data;
  std::optional<std::size_t> record;
  static constexpr auto per_track = static_cast<std::size_t>(TREVOK_MAX_SECTORS);
  // What a drive finds of each sector, made with the findings alone.
  std::vector<words::sector_facts> facts;
  std::span<words::sector_facts> facts_of(int t) {
    return facts.empty() ? std::span<words::sector_facts>{}
                         : std::span(facts).subspan(per_track * static_cast<std::size_t>(t - 1), per_track);
  }
  std::optional<sixpack::header_key> key;
};

track_by_track::state::state(const joined_request& r, result&& spent)
    : d64(std::move(spent.d64)), sector_data(std::move(spent.sector_data)) {
  c.report.size = sizeof c.report;
  c.out.reserve(8192);
  append_size_text(c.out, r.archive_name, std::span<const std::string_view>(r.names), r.lengths);
  const int error = sixpack::join_outcome(r.lengths);
  if (error != TREVOK_OK || r.archive.size() != sixpack::content_size(r.lengths)) {
    c = failed(std::move(c.out), error != TREVOK_OK ? error : TREVOK_E_ARGUMENT);
    return;
  }
  data = r.archive;
  const bool id_read = sixpack::read_disk_id(data, id);
  text::disk_id_line(c.out, id_read, id[0], id[1]);
  c.report.id_read = id_read ? 1 : 0;
  c.report.id1 = id[0];
  c.report.id2 = id[1];
  keep_sectors = r.contents || r.sectors;
  findings = r.findings || keep_sectors;
  contents = r.contents;
  json = r.json;
  c.report.findings = findings ? 1 : 0;
  c.track_text_at[0] = c.out.size();
  facts.resize(findings ? per_track * g64::track_count : 0);
  sector_data.assign(
      keep_sectors ? contents::d64_sectors(contents::d64_tracks_max) * contents::sector_size : 0, 0);
  record = sixpack::find_track_record(data, 1);
  key.emplace(id[0], id[1]);
}

track_by_track::track_by_track(const joined_request& r) : track_by_track(r, result{}) {}
track_by_track::track_by_track(const joined_request& r, result&& spent)
    : s_(std::make_unique<state>(r, std::move(spent))) {}
track_by_track::~track_by_track() = default;

const result& track_by_track::so_far() const { return s_->c; }

std::string_view track_by_track::next_track(track_block block) {
  state& s = *s_;
  const int t = ++s.tracks_made;
  result& c = s.c;
  const std::size_t from = c.out.size();
  const track_plan plan{.data = s.data,
                        .key = *s.key,
                        .track = t,
                        .record = s.record,
                        .findings = s.findings,
                        .sector_data = s.keep_sectors ? s.sector_data.data() : nullptr,
                        .facts = s.facts_of(t)};
  build_track(plan, block, c.out, c.report.track[t - 1]);
  c.track_text_at[static_cast<std::size_t>(t)] = c.out.size();
  s.record = s.record ? sixpack::next_track_record(s.data, *s.record, t) : std::nullopt;
  return std::string_view(c.out).substr(from);
}

result track_by_track::finish() {
  state& s = *s_;
  result& c = s.c;
  if (c.error != TREVOK_OK) {
    return std::move(c);
  }
  const std::uint8_t id1 = s.id[0];
  const std::uint8_t id2 = s.id[1];
  constexpr std::size_t per_track = state::per_track;
  if (s.findings) {
    // Every header is compared with the ID the DOS reads from track 18.
    const words::dos_id dos = words::read_dos_id(
        s.facts_of(contents::directory_track)
            .first(static_cast<std::size_t>(g64::sectors_on_track(contents::directory_track))),
        id1, id2);
    c.report.dos_id1 = dos.first;
    c.report.dos_id2 = dos.second;
    c.report.dos_id_from =
        static_cast<std::uint8_t>(dos.from == words::dos_id_given ? TREVOK_DOS_ID_FROM_ARCHIVE : dos.from);
    for (int t = 1; t <= g64::track_count; ++t) {
      trevok_track& track = c.report.track[t - 1];
      for (int sector = 0; sector < track.sectors; ++sector) {
        track.sector[sector].error = words::error_byte(s.facts_of(t)[static_cast<std::size_t>(sector)], dos);
      }
    }
  }
  if (!s.findings) { // the D64's tracks from which sectors are held alone
    s.facts.resize(per_track * g64::track_count);
    for (int t = 1; t <= g64::track_count; ++t) {
      const trevok_track& track = c.report.track[t - 1];
      for (int sector = 0; sector < track.sectors; ++sector) {
        s.facts_of(t)[static_cast<std::size_t>(sector)].held = track.sector[sector].source == TREVOK_COPIED;
      }
    }
  }
  c.d64_tracks = contents::d64_tracks(s.facts, per_track);
  if (s.contents) {
    const int tracks = c.d64_tracks;
    // As contents::build_d64 makes it, into the spent buffer.
    c.d64 = std::move(s.d64);
    c.d64.assign(s.sector_data.begin(),
                 s.sector_data.begin() +
                     static_cast<std::ptrdiff_t>(std::min(
                         contents::d64_sectors(tracks) * contents::sector_size, s.sector_data.size())));
    contents::finish_d64(c.d64, tracks, error_bytes(c.report, tracks));
    c.directory = contents::read_directory(c.d64, tracks);
    c.listing = listing_text(c.directory);
    if (s.json) {
      c.json = report_json(c.report, tracks, &c.directory);
    }
  }
  c.sector_data = std::move(s.sector_data);
  return std::move(c);
}

std::optional<disk_label> label_of(const joined_request& r) {
  joined_request with_sectors = r;
  with_sectors.sectors = true;
  with_sectors.contents = false;
  track_by_track::state s(with_sectors, result{});
  if (s.c.error != TREVOK_OK) {
    return std::nullopt;
  }
  // Track 18 laid alone, as the conversion lays it in turn: its record is
  // the one the records before it lead to.
  constexpr int t = contents::directory_track;
  std::vector<std::uint8_t> block(track_block_size);
  const track_plan plan{.data = s.data,
                        .key = *s.key,
                        .track = t,
                        .record = sixpack::find_track_record(s.data, t),
                        .findings = true,
                        .sector_data = s.sector_data.data(),
                        .facts = s.facts_of(t)};
  build_track(plan, track_block(block.data(), track_block_size), s.c.out, s.c.report.track[t - 1]);
  const words::dos_id dos = words::read_dos_id(
      s.facts_of(t).first(static_cast<std::size_t>(g64::sectors_on_track(t))), s.id[0], s.id[1]);
  disk_label l;
  l.dos_id = {dos.first, dos.second};
  const auto header =
      s.sector_data.begin() +
      static_cast<std::ptrdiff_t>(contents::d64_offset(t, contents::bam_sector) + contents::disk_name_at);
  std::copy_n(header, l.name.size(), l.name.begin());
  return l;
}

void image_start(std::span<std::uint8_t, image_start_size> out) { g64::build_image_start(out); }

result convert(const joined_request& r, image out) {
  result c;
  convert(r, out, c);
  return c;
}

void convert(const joined_request& r, image out, result& into) {
  track_by_track steps(r, std::move(into));
  if (steps.so_far().error == TREVOK_OK) {
    image_start(out.first<image_start_size>());
    for (int t = 1; t <= g64::track_count; ++t) {
      steps.next_track(out.subspan(g64::track_block_offset(t)).first<track_block_size>());
    }
  }
  into = steps.finish();
}

} // namespace trevok::core
