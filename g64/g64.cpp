// The G64 layout's pieces: the header, the two tables, the track blocks and
// the 1541 geometry they follow.
#include "g64/g64.h"

#include <algorithm>

namespace trevok::g64 {

namespace {

// The casts keep the low 8 bits of each shift, so 7928 (0x1EF8) is stored as F8 1E; a value above
// 65535 would lose its upper bits.
void put_le16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

int sectors_on_track(int track) { return sector_map_1541[static_cast<std::size_t>(track)]; }
// This table has no entry for track 0, unlike the sector map, hence the minus one; the track is
// not checked, and 0 would wrap to a huge index.
int track_zone(int track) { return speed_map_1541[static_cast<std::size_t>(track - 1)]; }
int track_length(int track) { return track_length_1541[static_cast<std::size_t>(track_zone(track))]; }
// Track 1 lies at 684, track 2 at 8614, and track 42 at 325814, so that its block ends at
// image_size.
std::size_t track_block_offset(int track) {
  return first_track_at + track_block_size * static_cast<std::size_t>(track - 1);
}

void prepare_track_block(track_block block, int track) {
  put_le16(block.data(), static_cast<std::uint32_t>(track_length(track)));
  // On track 1, 21 slots end at 2 + 360 x 21 = 7562. Of the 0xFF bytes from there on, the first
  // 132 still count in the track's length of 7692; the rest only pad the block.
  const std::size_t slots_end =
      std::min(block.size(),
               track_length_size + sector_slot_size * static_cast<std::uint8_t>(sectors_on_track(track)));
  std::fill(block.begin() + static_cast<std::ptrdiff_t>(slots_end), block.end(), fill_byte);
}

// The sector must be below sectors_on_track: slot 21 would still fit in the block, but lie in the
// fill.
std::span<std::uint8_t, sector_slot_size> sector_slot(track_block block, int sector) {
  return block.subspan(track_length_size + sector_slot_size * static_cast<std::size_t>(sector))
      .first<sector_slot_size>();
}

std::array<std::uint8_t, header_size> build_header() {
  std::array<std::uint8_t, header_size> header{};
  std::copy(signature.begin(), signature.end(), header.begin());
  header[signature.size()] = version;
  header[signature.size() + 1] = static_cast<std::uint8_t>(table_entries);
  put_le16(header.data() + signature.size() + 2, max_track_size);
  return header;
}

std::array<std::uint32_t, table_entries> build_offset_table() {
  std::array<std::uint32_t, table_entries> table{};
  for (int t = 1; t <= track_count; ++t) {
    table[2 * static_cast<std::size_t>(t - 1)] = static_cast<std::uint32_t>(track_block_offset(t));
  }
  return table;
}

std::array<std::uint32_t, table_entries> build_speed_table() {
  // The zeros left in odd entries equal zone 0, but read_image skips an entry whose offset is 0
  // before it looks at its speed.
  std::array<std::uint32_t, table_entries> table{};
  for (int t = 1; t <= track_count; ++t) {
    table[2 * static_cast<std::size_t>(t - 1)] = static_cast<std::uint32_t>(track_zone(t));
  }
  return table;
}

void write_dword(std::span<std::uint8_t, table_size> out,
                 const std::array<std::uint32_t, table_entries>& values) {
  for (std::size_t i = 0; i < table_entries; ++i) {
    for (std::size_t b = 0; b < entry_size; ++b) {
      // Shifting gives the same bytes on any host: 684 (0x2AC) becomes AC 02 00 00.
      out[entry_size * i + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
    }
  }
}

void build_image_start(std::span<std::uint8_t, first_track_at> out) {
  const auto header = build_header();
  std::copy(header.begin(), header.end(), out.begin());
  write_dword(out.subspan<offset_table_at, table_size>(), build_offset_table());
  write_dword(out.subspan<speed_table_at, table_size>(), build_speed_table());
}

std::array<piece, piece_count> image_pieces() {
  std::array<piece, piece_count> pieces = {{
      {piece_kind::header, 0, header_size},
      {piece_kind::offset_table, offset_table_at, table_size},
      {piece_kind::speed_table, speed_table_at, table_size},
  }};
  for (int t = 1; t <= track_count; ++t) {
    // Track 1 follows the three fixed pieces at index 3; track 42 takes the last, 44.
    pieces[2 + static_cast<std::size_t>(t)] = {piece_kind::track_block, track_block_offset(t),
                                               track_block_size};
  }
  return pieces;
}

} // namespace trevok::g64
