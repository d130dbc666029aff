// Sectors of any data block, through the library's group code and framer.
#include "sector_image.h"

#include "gcr/gcr.h"

#include <algorithm>
#include <array>

namespace test_gcr {

namespace gcr = trevok::gcr;

// The fill comes first because it also sets the bytes after the checksum, which nothing later
// writes.
void build_empty_data_block(std::span<std::uint8_t, 260> block) {
  std::fill(block.begin(), block.end(), std::uint8_t{0});
  block[0] = gcr::data_block_mark;
  std::uint8_t checksum = 0;
  for (std::size_t i = gcr::data_block_data_at; i < gcr::data_block_checksum_at; ++i) {
    checksum ^= block[i];
  }
  block[gcr::data_block_checksum_at] = checksum;
}

// The block is encoded as given, its mark and checksum neither tested nor corrected, so a
// deliberately damaged block keeps its damage in the image.
void convert_sector_to_GCR(std::span<const std::uint8_t, 260> block, std::span<std::uint8_t, 360> out,
                           int track, int sector, std::uint8_t id1, std::uint8_t id2) {
  const auto header = gcr::sector_header(track, sector, id1, id2);
  std::array<std::uint8_t, gcr::header_gcr_size> header_gcr{};
  gcr::convert_4bytes_to_GCR(std::span(header).first<4>(), std::span(header_gcr).first<5>());
  gcr::convert_4bytes_to_GCR(std::span(header).last<4>(), std::span(header_gcr).last<5>());
  std::array<std::uint8_t, gcr::data_block_gcr_size> data{};
  // Four bytes become five, so group g is read at 4g and written at 5g: a 260-byte block makes 65
  // groups, the last read at 256 and written at 320.
  for (std::size_t g = 0; g < gcr::data_block_size / 4; ++g) {
    gcr::convert_4bytes_to_GCR(gcr::group_data(block.data() + 4 * g, 4),
                               std::span<std::uint8_t, 5>(data.data() + 5 * g, 5));
  }
  // The framer takes the data as a list of pieces; here the whole encoded block is one.
  const std::span<const std::uint8_t> pieces[] = {data};
  gcr::frame_sector(out, header_gcr, pieces);
}

} // namespace test_gcr
