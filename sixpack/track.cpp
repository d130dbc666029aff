// Track records in the archive data, the interleave of their sector
// records, the disk ID, and each held sector's raw pieces.
#include "sixpack/sixpack.h"

#include "gcr/gcr.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace trevok::sixpack {

namespace {

using gcr::group_data_size;
using gcr::group_size;

// The interleave walk: storage position of sector s in a record of n
// sectors; -1 unless s < n <= 24.
constexpr int interleave_walk(int sector, int count) {
  if (count > max_sector_count || sector < 0 || sector >= count) {
    return -1;
  }
  std::array<bool, max_sector_count> taken{};
  int x = 0;
  for (int k = 0; k < count; ++k) {
    if (x == sector) {
      return k;
    }
    taken[static_cast<std::size_t>(x)] = true;
    if (count <= interleave) {
      ++x;
    } else {
      x += interleave;
      if (x >= count) {
        x -= count;
      }
      while (x < count && taken[static_cast<std::size_t>(x)]) {
        ++x;
      }
    }
    if (x >= count) {
      return -1; // the walk never runs off the end for a valid count
    }
  }
  return -1;
}

// The walk's result for every count and sector, worked out once, at build time.
constexpr auto storage_positions = [] {
  std::array<std::array<std::int8_t, max_sector_count>, max_sector_count + 1> table{};
  for (int n = 0; n <= max_sector_count; ++n) {
    for (int s = 0; s < max_sector_count; ++s) {
      table[static_cast<std::size_t>(n)][static_cast<std::size_t>(s)] =
          static_cast<std::int8_t>(interleave_walk(s, n));
    }
  }
  return table;
}();

} // namespace

bool read_disk_id(archive data, disk_id& id) {
  // The group holds header bytes 4 to 7: second ID byte, first ID byte, 0F, 0F.
  std::array<std::uint8_t, group_data_size> group{};
  if (data.size() < disk_id_end ||
      gcr::convert_4bytes_from_GCR(gcr::group(data.data() + disk_id_at, group_size), group) != 1) {
    id = {0, 0, 0};
    return false;
  }
  id = {group[1], group[0], 0};
  return true;
}

namespace {

// A group's 40 bits, its first byte's in the highest: k0 to k7 end to end.
std::uint64_t group_bits(const std::uint8_t* in) {
  return std::uint64_t{in[0]} << 32 | std::uint64_t{in[1]} << 24 | std::uint64_t{in[2]} << 16 |
         std::uint64_t{in[3]} << 8 | std::uint64_t{in[4]};
}

// The same from one 8-byte load, where 3 more bytes follow the group: the
// two groups of any header slot of a record's header area do.
std::uint64_t loaded_group_bits(const std::uint8_t* in) {
  std::uint64_t word = 0;
  std::memcpy(&word, in, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    word = __builtin_bswap64(word);
  }
  return word >> (8 * (sizeof word - group_size));
}
static_assert(header_slot_size * (max_sector_count - 1) + group_size + sizeof(std::uint64_t) <=
              header_area_size);

constexpr unsigned pair_bits = 10; // a byte's two codes
constexpr std::uint64_t pair_mask = (1u << pair_bits) - 1;

} // namespace

header_key::header_key(std::uint8_t first, std::uint8_t second) : id1(first), id2(second) {
  // Each byte is written as its own pair of codes, the encoder's four of a
  // group side by side, the first byte's highest.
  for (std::size_t b = 0; b < pairs.size(); b += group_data_size) {
    std::array<std::uint8_t, group_data_size> four{};
    for (std::size_t i = 0; i < four.size(); ++i) {
      four[i] = static_cast<std::uint8_t>(b + i);
    }
    std::array<std::uint8_t, group_size> gcr{};
    gcr::convert_4bytes_to_GCR(four, gcr);
    const std::uint64_t bits = group_bits(gcr.data());
    for (std::size_t i = 0; i < four.size(); ++i) {
      pairs[b + i] = static_cast<std::uint16_t>(bits >> (pair_bits * (group_data_size - 1 - i)) & pair_mask);
    }
  }
  const auto header = gcr::sector_header(0, 0, id1, id2);
  id_group = sound_group(std::span(header).subspan<group_data_size, group_data_size>());
}

std::uint64_t header_key::sound_group(gcr::group_data bytes) const {
  return std::uint64_t{pairs[bytes[0]]} << (3 * pair_bits) |
         std::uint64_t{pairs[bytes[1]]} << (2 * pair_bits) | std::uint64_t{pairs[bytes[2]]} << pair_bits |
         pairs[bytes[3]];
}

int storage_position(int sector, int count) {
  if (count < 0 || count > max_sector_count || sector < 0 || sector >= count) {
    return -1;
  }
  return storage_positions[static_cast<std::size_t>(count)][static_cast<std::size_t>(sector)];
}

std::optional<std::size_t> find_track_record(archive data, int track) {
  if (track > archive_tracks) {
    return std::nullopt;
  }
  // The records before it are walked by their sector counts; each must have
  // its whole header area in the archive for its count to be read.
  std::size_t at = 0;
  for (int t = 1; t < track; ++t) {
    if (at + header_area_size > data.size()) {
      return std::nullopt;
    }
    at += header_area_size + sector_record_size * data[at + sector_count_at];
    if (at >= data.size()) {
      return std::nullopt;
    }
  }
  if (at + header_area_size > data.size()) {
    return std::nullopt;
  }
  return at;
}

std::optional<std::size_t> next_track_record(archive data, std::size_t record, int track) {
  if (track + 1 > archive_tracks) {
    return std::nullopt;
  }
  const std::size_t at = record + header_area_size + sector_record_size * data[record + sector_count_at];
  if (at >= data.size() || at + header_area_size > data.size()) {
    return std::nullopt;
  }
  return at;
}

int record_sector_count(archive data, std::size_t record) { return data[record + sector_count_at]; }

sector_found find_sector(archive data, std::optional<std::size_t> record, int track, int sector,
                         const header_key& key) {
  const std::uint8_t id1 = key.id1;
  const std::uint8_t id2 = key.id2;
  sector_found c;
  if (!record || *record > data.size() || data.size() - *record < header_area_size) {
    c.reason = track > archive_tracks ? TREVOK_TRACK_41_42 : TREVOK_BEYOND_ARCHIVE;
    return c;
  }
  const int count = record_sector_count(data, *record);
  if (sector >= count) {
    c.reason = TREVOK_NOT_IN_RECORD;
    return c;
  }
  // A record of more sectors than the walk's table is damaged beyond use;
  // so is a sector whose record runs past the end of the archive.
  const int position = storage_position(sector, count);
  if (position < 0) {
    c.reason = TREVOK_COUNT_ABOVE_24;
    return c;
  }
  const std::size_t sector_at =
      *record + header_area_size + sector_record_size * static_cast<std::size_t>(position);
  if (sector_at + sector_record_size > data.size()) {
    c.reason = TREVOK_RECORD_CUT_SHORT;
    return c;
  }

  const std::size_t header_at = *record + header_slot_size * static_cast<std::size_t>(sector);
  const auto raw = data.subspan(sector_at, sector_record_size);
  c.facts.held = true;
  c.header = data.subspan(header_at, header_slot_size);
  c.on_track = {raw.subspan(record_tail_size), raw.first(record_tail_size)};
  const std::span<const std::uint8_t, gcr::header_gcr_size> header(data.data() + header_at,
                                                                   gcr::header_gcr_size);

  // A header exactly as the drive writes it for this sector of this disk
  // reads back as written (each byte has one pair of codes): the sector and
  // track right, both ID bytes the disk's, the checksum right.
  const auto sound = gcr::sector_header(track, sector, id1, id2);
  if (loaded_group_bits(header.data() + group_size) == key.id_group &&
      loaded_group_bits(header.data()) == key.sound_group(std::span(sound).first<group_data_size>())) {
    c.id_matches = true;
    c.facts.header_found = true;
    c.facts.id_decoded = true;
    c.facts.id1 = id1;
    c.facts.id2 = id2;
    return c;
  }

  // Any other is read byte by byte.  A group with an invalid code matches nothing.
  gcr::header_bytes h;
  gcr::decode_header(header, h);
  const auto& b = h.bytes;
  const bool header_wrong = !h.first_valid || b[gcr::header_mark_at] != gcr::header_mark ||
                            b[gcr::header_sector_at] != sector || b[gcr::header_track_at] != track;
  const bool id_matches = h.second_valid && (b[gcr::header_id1_at] == id1 || b[gcr::header_id2_at] == id2);
  const auto decoded = [&](std::size_t at) { return (h.valid >> at & 1u) != 0; };
  const bool id_decoded = decoded(gcr::header_id1_at) && decoded(gcr::header_id2_at);
  const bool checksum_checked = id_decoded && decoded(gcr::header_checksum_at) &&
                                decoded(gcr::header_sector_at) && decoded(gcr::header_track_at);
  const bool checksum_wrong =
      checksum_checked && b[gcr::header_checksum_at] != (b[gcr::header_sector_at] ^ b[gcr::header_track_at] ^
                                                         b[gcr::header_id2_at] ^ b[gcr::header_id1_at]);

  c.id_matches = id_matches;
  c.facts.header_found = !header_wrong;
  c.facts.checksum = !checksum_checked ? words::header_checksum::unchecked
                     : checksum_wrong  ? words::header_checksum::wrong
                                       : words::header_checksum::right;
  c.facts.id_decoded = id_decoded;
  c.facts.id1 = id_decoded ? b[gcr::header_id1_at] : std::uint8_t{0};
  c.facts.id2 = id_decoded ? b[gcr::header_id2_at] : std::uint8_t{0};
  return c;
}

} // namespace trevok::sixpack
