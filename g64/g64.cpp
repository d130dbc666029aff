#include "g64/g64.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace g64 {

namespace {

void put_le16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

bool fail(const char* message) {
  std::fflush(stdout);
  std::fputs(message, stderr);
  return false;
}

} // namespace

int sectors_on_track(int track) { return sector_map_1541[static_cast<std::size_t>(track)]; }
int track_zone(int track) { return speed_map_1541[static_cast<std::size_t>(track - 1)]; }
int track_length(int track) { return track_length_1541[static_cast<std::size_t>(track_zone(track))]; }
std::size_t track_block_offset(int track) {
  return first_track_at + track_block_size * static_cast<std::size_t>(track - 1);
}

void prepare_track_block(track_block block, int track) {
  put_le16(block.data(), static_cast<std::uint32_t>(track_length(track)));
  std::fill(block.begin() + track_length_size, block.end(), std::uint8_t{0xFF});
}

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
  std::array<std::uint32_t, table_entries> table{};
  for (int t = 1; t <= track_count; ++t) {
    table[2 * static_cast<std::size_t>(t - 1)] = static_cast<std::uint32_t>(track_zone(t));
  }
  return table;
}

int write_dword(image_file image, std::span<const std::uint32_t> values, std::size_t size) {
  const std::size_t count = std::min(size / entry_size, values.size());
  std::vector<std::uint8_t> scratch;
  try {
    scratch.resize(count * entry_size);
  } catch (const std::bad_alloc&) {
    return -1; // no scratch area: nothing written, reported as a failed write
  }
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t b = 0; b < entry_size; ++b) {
      scratch[entry_size * i + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
    }
  }
  return write_piece(image, scratch) ? 0 : -1;
}

bool write_image_start(image_file image) {
  const auto header = build_header();
  if (!write_piece(image, header)) {
    return fail("Cannot write G64 header.\n");
  }
  // Both tables are complete before the first of them is written.
  const auto offsets = build_offset_table();
  const auto speeds = build_speed_table();
  if (write_dword(image, offsets, table_size) != 0) {
    return fail("Cannot write track header.\n");
  }
  if (write_dword(image, speeds, table_size) != 0) {
    return fail("Cannot write speed header.\n");
  }
  return true;
}

bool write_track_block(image_file image, std::span<const std::uint8_t, track_block_size> block) {
  return write_piece(image, block) || fail("Cannot write track data.\n");
}

} // namespace g64
