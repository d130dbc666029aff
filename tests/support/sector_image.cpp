// Sectors of any data block, through the library's group code and framer.
#include "sector_image.h"

#include "gcr/gcr.h"

#include <algorithm>
#include <array>

namespace test_gcr {

namespace gcr = trevok::gcr;

void build_empty_data_block(std::span<std::uint8_t, 260> block) {
  std::fill(block.begin(), block.end(), std::uint8_t{0});
  block[0] = gcr::data_block_mark;
  std::uint8_t checksum = 0;
  // The XOR covers the data bytes only, not the mark; over zeros it comes to 0.
  for (std::size_t i = gcr::data_block_data_at; i < gcr::data_block_checksum_at; ++i) {
    checksum ^= block[i];
  }
  block[gcr::data_block_checksum_at] = checksum;
}

void convert_sector_to_GCR(std::span<const std::uint8_t, 260> block, std::span<std::uint8_t, 360> out,
                           int track, int sector, std::uint8_t id1, std::uint8_t id2) {
  // The header is made anew from track, sector and ID, while the block goes in as the caller gave
  // it: its checksum is not computed here.
  gcr::encode_sector(out, gcr::sector_header(track, sector, id1, id2), block);
}

} // namespace test_gcr
