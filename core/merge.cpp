// One disk from several reads of it: each sector as the best read holds it,
// matched by what the drive finds (its header, as each read's own report
// says), with where it came from and how it was chosen; the image, the D64
// and the directory of the disk merged.
#include "core/core.h"

#include "core/text.h"
#include "gcr/gcr.h"
#include "words/words.h"

#include <algorithm>
#include <array>
#include <optional>

namespace trevok::core {

namespace {

constexpr std::size_t sector_size = contents::sector_size;
constexpr std::size_t slot_size = g64::sector_slot_size;
constexpr std::size_t data_sectors_max = 768; // of tracks 1 to 40, as d64_sectors(40) gives them

// The error bytes in the order a drive meets their faults (the error
// table's): a fault later in it is a read that came further.
#define TREVOK_ERROR_BYTE_VALUE_(name, value, dos, sentence) value,
constexpr std::uint8_t drive_order[] = {TREVOK_ERROR_BYTE_LIST(TREVOK_ERROR_BYTE_VALUE_)};
#undef TREVOK_ERROR_BYTE_VALUE_

// Its place in that order; -1 for a byte a D64's table may hold that is
// none of the drive's (it ranks below them all).
int rank(std::uint8_t error) {
  const auto* at = std::find(std::begin(drive_order), std::end(drive_order), error);
  return at == std::end(drive_order) ? -1 : static_cast<int>(at - std::begin(drive_order));
}

// What one read holds of a sector.
struct held_sector {
  bool held = false; // an archive's copied sector, a G64's header found, a D64's sector of its tracks
  std::uint8_t error = TREVOK_HEADER_NOT_FOUND;
  std::span<const std::uint8_t> data; // its 256 data bytes
  std::span<const std::uint8_t> slot; // an archive's: the 360 bytes its image lays
  std::span<const std::uint8_t> gcr;  // a G64's: the header's and the data block's GCR as read

  bool sound() const { return held && error == TREVOK_SECTOR_OK; }
  // The drive met its data block: the header was found (with whatever fault after it).
  bool has_block() const {
    return held && error != TREVOK_HEADER_NOT_FOUND && error != TREVOK_NO_SYNC && rank(error) >= 0;
  }
};

std::span<const std::uint8_t> sector_bytes(std::span<const std::uint8_t> data, int track, int sector) {
  return data.subspan(contents::d64_offset(track, sector), sector_size);
}

held_sector view(const merge_input& in, int track, int sector) {
  const result& c = *in.read;
  const trevok_sector& r = c.report.track[track - 1].sector[sector];
  held_sector h;
  h.error = r.error;
  switch (in.kind) {
  case read_kind::archive:
    h.held = r.source == TREVOK_COPIED;
    h.data = sector_bytes(c.sector_data, track, sector);
    h.slot = in.image.subspan(g64::track_block_offset(track) + g64::track_length_size +
                                  slot_size * static_cast<std::size_t>(sector),
                              slot_size);
    break;
  case read_kind::g64:
    h.held = r.error != TREVOK_HEADER_NOT_FOUND && r.error != TREVOK_NO_SYNC; // no sync: no header either
    h.data = sector_bytes(c.sector_data, track, sector);
    h.gcr = std::span(c.sector_gcr)
                .subspan(g64::sector_gcr_size * g64::sector_index(track, sector), g64::sector_gcr_size);
    break;
  case read_kind::d64:
    h.held = track <= c.d64_tracks;
    if (h.held) {
      h.data = sector_bytes(c.d64, track, sector);
    }
    break;
  }
  return h;
}

// Whether a read is what the merge needs of it.
bool usable(const merge_input& in) {
  if (in.read == nullptr || in.read->error != TREVOK_OK || in.read->report.findings == 0) {
    return false;
  }
  const result& c = *in.read;
  const bool all_sectors = c.sector_data.size() >= data_sectors_max * sector_size;
  switch (in.kind) {
  case read_kind::archive: return all_sectors && in.image.size() == image_size;
  case read_kind::g64: return all_sectors && c.sector_gcr.size() == g64::sector_gcr_size * g64::sectors_1541;
  case read_kind::d64:
    return (c.d64_tracks == contents::d64_tracks_standard || c.d64_tracks == contents::d64_tracks_max) &&
           c.d64.size() >= contents::d64_sectors(c.d64_tracks) * sector_size;
  }
  return false;
}

// The disk ID as the DOS reads it: a D64's from its directory's header.
std::array<std::uint8_t, 2> dos_id_of(const merge_input& in) {
  const trevok_report& r = in.read->report;
  return in.kind == read_kind::d64 ? std::array{r.id1, r.id2} : std::array{r.dos_id1, r.dos_id2};
}

void append_id(std::string& out, std::array<std::uint8_t, 2> id) {
  for (const std::uint8_t c : id) {
    if (c == 0) {
      break;
    }
    out += text::terminal_safe(c);
  }
  out += " (0x";
  text::hex(out, id[0]);
  out += " 0x";
  text::hex(out, id[1]);
  out += ')';
}

bool same_data(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Two reads are of one disk where the DOS reads one ID from both and their
// sound sectors in common differ in no more than one in ten (or in one).
std::string refusal(std::span<const merge_input> reads, int tracks) {
  for (std::size_t b = 1; b < reads.size(); ++b) {
    for (std::size_t a = 0; a < b; ++a) {
      if (dos_id_of(reads[a]) != dos_id_of(reads[b])) {
        std::string id_b, id_a;
        append_id(id_b, dos_id_of(reads[b]));
        append_id(id_a, dos_id_of(reads[a]));
        return words::line(words::message::other_disk_id, {reads[b].name, id_b, reads[a].name, id_a});
      }
      long long common = 0, differ = 0;
      for (int t = 1; t <= tracks; ++t) {
        for (int s = 0; s < g64::sectors_on_track(t); ++s) {
          const held_sector x = view(reads[a], t, s);
          const held_sector y = view(reads[b], t, s);
          if (x.sound() && y.sound()) {
            ++common;
            differ += same_data(x.data, y.data) ? 0 : 1;
          }
        }
      }
      if (differ >= 2 && 10 * differ > common) {
        return words::line(words::message::other_disk_data,
                           {reads[b].name, reads[a].name, std::to_string(differ), std::to_string(common)});
      }
    }
  }
  return {};
}

// A read's data block as values, the 256 data bytes and the checksum, -1
// where the read has none: a byte whose codes are not valid, a D64's
// checksum (which it does not keep).
using block_values = std::array<std::int16_t, sector_size + 1>;
block_values values_of(const held_sector& h) {
  block_values v{};
  std::span<const std::uint8_t> raw;
  if (!h.slot.empty()) {
    raw = h.slot.subspan(gcr::image_data_at, gcr::data_block_gcr_size);
  } else if (!h.gcr.empty()) {
    raw = h.gcr.subspan(gcr::header_gcr_size, gcr::data_block_gcr_size);
  }
  if (raw.empty()) {
    std::copy(h.data.begin(), h.data.end(), v.begin());
    v[sector_size] = -1;
    return v;
  }
  std::array<std::int16_t, gcr::data_block_size> block{};
  gcr::decode_groups(raw, block);
  std::copy(block.begin() + gcr::data_block_data_at, block.begin() + gcr::data_block_checksum_at + 1,
            v.begin());
  return v;
}

// Each byte's strict majority of the voters, the checksum's too, where
// every byte has one and the data's checksum is then the one voted.
std::optional<std::array<std::uint8_t, sector_size>> vote(std::span<const block_values> voters) {
  std::array<std::uint8_t, sector_size + 1> won{};
  for (std::size_t p = 0; p < won.size(); ++p) {
    bool found = false;
    for (std::size_t i = 0; i < voters.size() && !found; ++i) {
      const std::int16_t value = voters[i][p];
      if (value < 0) {
        continue;
      }
      const auto agree =
          std::count_if(voters.begin(), voters.end(), [&](const block_values& v) { return v[p] == value; });
      if (2 * static_cast<std::size_t>(agree) > voters.size()) {
        won[p] = static_cast<std::uint8_t>(value);
        found = true;
      }
    }
    if (!found) {
      return std::nullopt;
    }
  }
  std::array<std::uint8_t, sector_size> data{};
  std::copy(won.begin(), won.begin() + sector_size, data.begin());
  if (gcr::data_checksum(data) != won[sector_size]) {
    return std::nullopt;
  }
  return data;
}

// A sector encoded anew with the disk's ID, laid so that a drive finds in
// it the fault its error byte says (a byte that is none of the drive's
// faults is laid sound).
void lay_anew(gcr::sector_image slot, int track, int sector, std::array<std::uint8_t, 2> id,
              std::span<const std::uint8_t> data, std::uint8_t error) {
  auto header = gcr::sector_header(track, sector, id[0], id[1]);
  std::array<std::uint8_t, gcr::data_block_size> block{};
  block[0] = gcr::data_block_mark;
  std::copy(data.begin(), data.end(), block.begin() + gcr::data_block_data_at);
  block[gcr::data_block_checksum_at] =
      gcr::data_checksum(std::span(block).subspan<gcr::data_block_data_at, gcr::sector_data_size>());
  constexpr std::uint8_t flip = 0xFF;
  switch (error) {
  case TREVOK_NO_SYNC: // one sector cannot lack its track's sync: no header, as near as it comes
  case TREVOK_HEADER_NOT_FOUND: header[gcr::header_mark_at] = 0x00; break; // a sync, then no header
  case TREVOK_HEADER_CHECKSUM: header[gcr::header_checksum_at] ^= flip; break;
  case TREVOK_ID_MISMATCH:
    header = gcr::sector_header(track, sector, static_cast<std::uint8_t>(id[0] ^ flip),
                                static_cast<std::uint8_t>(id[1] ^ flip));
    break;
  case TREVOK_DATA_NOT_FOUND: block[0] = 0x00; break;
  case TREVOK_DATA_CHECKSUM: block[gcr::data_block_checksum_at] ^= flip; break;
  default: break;
  }
  gcr::encode_sector(slot, header, block);
  if (error == TREVOK_DATA_CODE) {
    // The checksum's two codes 00000: no code, the data bytes still whole.
    // It is the second byte of the block's last group, codes k2 and k3.
    constexpr std::size_t last_group = gcr::image_data_at + gcr::data_block_gcr_size - gcr::group_size;
    constexpr std::uint64_t codes = std::uint64_t{0x3FF} << 20;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < gcr::group_size; ++i) {
      bits = bits << 8 | slot[last_group + i];
    }
    bits &= ~codes;
    for (std::size_t i = gcr::group_size; i-- > 0;) {
      slot[last_group + i] = static_cast<std::uint8_t>(bits);
      bits >>= 8;
    }
  }
}

struct chosen {
  merge_choice choice;
  std::span<const std::uint8_t> data; // the read's 256 bytes it came from; empty: zero
  std::optional<std::array<std::uint8_t, sector_size>> voted;
  // The merged sector's bytes (the voted block's lie in the choice itself).
  std::span<const std::uint8_t> bytes() const { return voted ? std::span<const std::uint8_t>(*voted) : data; }
};

chosen choose(std::span<const held_sector> v) {
  chosen c;
  const std::size_t n = v.size();
  // Sound reads: the data most of them hold, the earliest read's on a tie.
  std::vector<std::size_t> kinds; // the first read holding each data, in the reads' order
  std::vector<std::size_t> kind_of(n, n);
  std::vector<int> count;
  for (std::size_t i = 0; i < n; ++i) {
    if (!v[i].sound()) {
      continue;
    }
    std::size_t k = 0;
    while (k < kinds.size() && !same_data(v[kinds[k]].data, v[i].data)) {
      ++k;
    }
    if (k == kinds.size()) {
      kinds.push_back(i);
      count.push_back(0);
    }
    ++count[k];
    kind_of[i] = k;
  }
  if (!kinds.empty()) {
    const std::size_t won =
        static_cast<std::size_t>(std::max_element(count.begin(), count.end()) - count.begin());
    c.choice.input = static_cast<int>(kinds[won]);
    c.choice.error = TREVOK_SECTOR_OK;
    c.data = v[kinds[won]].data;
    c.choice.how = kinds.size() > 1 ? TREVOK_MERGE_CONTESTED : TREVOK_MERGE_SOUND;
    if (kinds.size() > 1) {
      c.choice.reads.assign(n, 0);
      for (std::size_t i = 0; i < n; ++i) {
        if (kind_of[i] < n) {
          // The winner's data is 1, the others 2 up in their order.
          const std::size_t k = kind_of[i];
          c.choice.reads[i] = static_cast<std::uint8_t>(k == won ? 1 : (k < won ? k + 2 : k + 1));
        }
      }
    }
    return c;
  }
  // One fault at one place in every read, over the same data, may be on the
  // disk on purpose; where the data differ, the reads are of a worn sector.
  if (std::all_of(v.begin(), v.end(), [&](const held_sector& h) {
        return h.held && h.error == v[0].error && same_data(h.data, v[0].data);
      })) {
    c.choice = {TREVOK_MERGE_ALIKE, v[0].error, 0, {}};
    c.data = v[0].data;
    return c;
  }
  std::vector<block_values> voters;
  std::vector<std::uint8_t> voted(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (v[i].has_block()) {
      voters.push_back(values_of(v[i]));
      voted[i] = 1;
    }
  }
  // A one-byte checksum cannot tell a vote of two.
  if (voters.size() >= 3) {
    c.voted = vote(voters);
    if (c.voted) {
      c.choice = {TREVOK_MERGE_VOTED, TREVOK_SECTOR_OK, -1, std::move(voted)};
      return c;
    }
  }
  int best = -1;
  for (std::size_t i = 0; i < n; ++i) {
    if (v[i].held && (best < 0 || rank(v[i].error) > rank(v[static_cast<std::size_t>(best)].error))) {
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) {
    const held_sector& h = v[static_cast<std::size_t>(best)];
    c.choice = {TREVOK_MERGE_DAMAGED, h.error, best, {}};
    c.data = h.data;
  }
  return c;
}

void count_line(std::string& out, std::size_t input, std::string_view name, int gave, int sound) {
  out += "Input ";
  text::number(out, static_cast<long long>(input) + 1);
  out += ", ";
  out += name;
  out += ": gave ";
  text::number(out, gave);
  out += gave == 1 ? " sector (" : " sectors (";
  text::number(out, sound);
  out += " sound read alone).\n";
}

} // namespace

merge_result merge(std::span<const merge_input> reads, image out, bool json) {
  merge_result m;
  m.disk.report.size = sizeof m.disk.report;
  if (reads.size() < 2 || !std::all_of(reads.begin(), reads.end(), usable)) {
    m.error = TREVOK_E_ARGUMENT;
    m.err = failure_text(m.error);
    return m;
  }
  int tracks = contents::d64_tracks_standard;
  for (const merge_input& r : reads) {
    tracks = std::max(tracks, r.read->d64_tracks);
  }
  m.err = refusal(reads, tracks);
  if (!m.err.empty()) {
    m.error = TREVOK_E_NOT_SAME_DISK;
    return m;
  }

  const std::size_t n = reads.size();
  const auto id = dos_id_of(reads[0]);
  result& d = m.disk;
  d.d64_tracks = tracks;
  d.report.findings = 1;
  d.report.id_read = std::any_of(reads.begin(), reads.end(),
                                 [](const merge_input& r) { return r.read->report.id_read != 0; })
                         ? 1
                         : 0;
  d.report.id1 = d.report.dos_id1 = id[0];
  d.report.id2 = d.report.dos_id2 = id[1];
  d.report.dos_id_from = reads[0].read->report.dos_id_from;
  d.sector_data.assign(data_sectors_max * sector_size, 0);
  m.gave.assign(n, 0);
  m.sound.assign(n, 0);

  g64::build_image_start(out.first<g64::first_track_at>());
  std::vector<held_sector> v(n);
  for (int t = 1; t <= g64::track_count; ++t) {
    const auto block = out.subspan(g64::track_block_offset(t)).first<g64::track_block_size>();
    g64::prepare_track_block(block, t);
    trevok_track& track = d.report.track[t - 1];
    track.sectors = static_cast<std::uint8_t>(g64::sectors_on_track(t));
    track.stored = -1;
    for (int s = 0; s < track.sectors; ++s) {
      const auto slot = g64::sector_slot(block, s);
      trevok_sector& sr = track.sector[s];
      if (t > tracks) {
        gcr::empty_sector_image(slot, t, s, id[0], id[1]);
        sr = {TREVOK_GENERATED,
              static_cast<std::uint8_t>(t > contents::d64_tracks_max ? TREVOK_TRACK_41_42
                                                                     : TREVOK_BEYOND_ARCHIVE),
              0,
              0,
              TREVOK_HEADER_NOT_FOUND,
              {}};
        continue;
      }
      for (std::size_t i = 0; i < n; ++i) {
        v[i] = view(reads[i], t, s);
        m.sound[i] += v[i].sound() ? 1 : 0;
      }
      chosen c = choose(v);
      const merge_choice& choice = c.choice;
      if (choice.input >= 0) {
        const auto i = static_cast<std::size_t>(choice.input);
        ++m.gave[i];
        sr = reads[i].read->report.track[t - 1].sector[s];
        sr.error = choice.error;
        // A slot whose header names no sector here (or another one, which
        // a drive would find in it first) is laid anew, found by none.
        if (!v[i].slot.empty() && choice.error != TREVOK_HEADER_NOT_FOUND) {
          std::copy(v[i].slot.begin(), v[i].slot.end(), slot.begin());
        } else if (!v[i].gcr.empty()) {
          const std::span<const std::uint8_t> pieces[] = {v[i].gcr.subspan(gcr::header_gcr_size)};
          gcr::frame_sector(slot, v[i].gcr.first<gcr::header_gcr_size>(), pieces);
        } else {
          lay_anew(slot, t, s, id, c.bytes(), choice.error);
        }
      } else if (choice.how == TREVOK_MERGE_VOTED) {
        sr = {TREVOK_READ, TREVOK_HELD, TREVOK_MARK_ID, 0, TREVOK_SECTOR_OK, {}};
        lay_anew(slot, t, s, id, c.bytes(), TREVOK_SECTOR_OK);
      } else {
        // Missing: why, as the first archive that does not hold it says.
        sr = {TREVOK_GENERATED, TREVOK_NOT_IN_RECORD, 0, 0, TREVOK_HEADER_NOT_FOUND, {}};
        const auto archive = std::find_if(reads.begin(), reads.end(), [&](const merge_input& r) {
          return r.read->report.track[t - 1].sector[s].source == TREVOK_GENERATED;
        });
        if (archive != reads.end()) {
          sr.reason = archive->read->report.track[t - 1].sector[s].reason;
        }
        gcr::empty_sector_image(slot, t, s, id[0], id[1]);
      }
      if (choice.how != TREVOK_MERGE_MISSING) {
        track.stored = static_cast<std::int16_t>(std::max<int>(track.stored, 0) + 1);
      }
      const std::span<const std::uint8_t> bytes = c.bytes();
      std::copy(bytes.begin(), bytes.end(),
                d.sector_data.begin() + static_cast<std::ptrdiff_t>(contents::d64_offset(t, s)));
      m.sound_sectors += choice.error == TREVOK_SECTOR_OK ? 1 : 0;
      m.contested += choice.how == TREVOK_MERGE_CONTESTED ? 1 : 0;
      m.voted += choice.how == TREVOK_MERGE_VOTED ? 1 : 0;
      m.sector.push_back(std::move(c.choice));
    }
  }
  m.damaged = static_cast<int>(m.sector.size()) - m.sound_sectors;
  m.best_single = *std::max_element(m.sound.begin(), m.sound.end());

  d.d64 = contents::build_d64(d.sector_data, tracks, error_bytes(d.report, tracks));
  d.directory = contents::read_directory(d.d64, tracks);
  d.listing = listing_text(d.directory);
  if (json) {
    d.json = merge_json(m, reads);
  }

  for (std::size_t i = 0; i < n; ++i) {
    count_line(m.out, i, reads[i].name, m.gave[i], m.sound[i]);
  }
  m.out += "Merged: ";
  text::number(m.out, m.sound_sectors);
  m.out += " of ";
  text::number(m.out, static_cast<long long>(m.sector.size()));
  m.out += " sectors sound (the best single input ";
  text::number(m.out, m.best_single);
  m.out += "), ";
  text::number(m.out, m.contested);
  m.out += " contested, ";
  text::number(m.out, m.voted);
  m.out += " voted, ";
  text::number(m.out, m.damaged);
  m.out += " still damaged.\n";
  return m;
}

} // namespace trevok::core
