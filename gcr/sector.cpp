/*
 * Builds one sector as it lies on a track: the plain data block and a header made from track,
 * sector and disk ID are turned into GCR, four bytes into five, between raw sync and gap runs.
 */
#include "gcr/codes.h"
#include "gcr/gcr.h"

#include <algorithm>
#include <array>

namespace gcr {

void build_empty_data_block(std::span<std::uint8_t, data_block_size> block) {
  std::fill(block.begin(), block.end(), std::uint8_t{0});
  block[0] = data_block_mark;
  // The checksum is an XOR of the data bytes alone, so the mark stays out of it; for this zero
  // block it is 0.
  std::uint8_t checksum = block[data_block_data_at];
  for (std::size_t i = data_block_data_at + 1; i < data_block_checksum_at; ++i) {
    checksum ^= block[i];
  }
  block[data_block_checksum_at] = checksum;
}

void convert_sector_to_GCR(data_block block, sector_image out, int track, int sector, std::uint8_t id1,
                           std::uint8_t id2) {
  const auto track_byte = static_cast<std::uint8_t>(track);
  const auto sector_byte = static_cast<std::uint8_t>(sector);
  // Byte 1 is the XOR of the next four: track 18, sector 5, ID 41 42 hex gives 14 hex. The second
  // ID byte precedes the first.
  const std::array<std::uint8_t, header_size> header = {
      header_mark, static_cast<std::uint8_t>(sector_byte ^ track_byte ^ id2 ^ id1),
      sector_byte, track_byte,
      id2,         id1,
      header_fill, header_fill,
  };

  const auto run = [&](std::size_t at, std::size_t size, std::uint8_t value) {
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), size, value);
  };
  // Whole groups only: every source group lies within header or block, and
  // every destination group within the 360 bytes of out.
  const auto encode = [&](const std::uint8_t* from, std::size_t at) { encode_group(from, out.data() + at); };

  run(0, sync_size, sync_byte);
  encode(header.data(), image_header_at);
  encode(header.data() + group_data_size, image_header_at + group_size);
  run(image_header_gap_at, header_gap_size, gap_byte);
  run(image_data_sync_at, sync_size, sync_byte);
  // 260 bytes make 65 groups, 325 GCR bytes; the last group starts at block byte 256.
  for (std::size_t i = 0; i < data_block_size / group_data_size; ++i) {
    encode(block.data() + group_data_size * i, image_data_at + group_size * i);
  }
  run(image_tail_gap_at, tail_gap_size, gap_byte);
}

} // namespace gcr
