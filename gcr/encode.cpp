#include "gcr/codes.h"
#include "gcr/gcr.h"

#include <algorithm>
#include <cstring>

namespace trevok::gcr {

namespace {

// One group: k0..k7 end to end, k0 in the most significant of the 40 bits.
constexpr void encode_group(const std::uint8_t* in, std::uint8_t* out) {
  const std::uint64_t bits = std::uint64_t{GCR_conv_byte[in[0]]} << 30 |
                             std::uint64_t{GCR_conv_byte[in[1]]} << 20 |
                             std::uint64_t{GCR_conv_byte[in[2]]} << 10 | std::uint64_t{GCR_conv_byte[in[3]]};
  out[0] = static_cast<std::uint8_t>(bits >> 32);
  out[1] = static_cast<std::uint8_t>(bits >> 24);
  out[2] = static_cast<std::uint8_t>(bits >> 16);
  out[3] = static_cast<std::uint8_t>(bits >> 8);
  out[4] = static_cast<std::uint8_t>(bits);
}

constexpr std::array<std::uint8_t, header_size> sector_header(int track, int sector, std::uint8_t id1,
                                                              std::uint8_t id2) {
  const auto track_byte = static_cast<std::uint8_t>(track);
  const auto sector_byte = static_cast<std::uint8_t>(sector);
  return {
      header_mark, static_cast<std::uint8_t>(sector_byte ^ track_byte ^ id2 ^ id1),
      sector_byte, track_byte,
      id2,         id1,
      header_fill, header_fill,
  };
}

constexpr void encode_header(std::uint8_t* image, int track, int sector, std::uint8_t id1, std::uint8_t id2) {
  const auto header = sector_header(track, sector, id1, id2);
  encode_group(header.data(), image + image_header_at);
  encode_group(header.data() + group_data_size, image + image_header_at + group_size);
}

// The sector image's frame around the data block: syncs and gaps.
constexpr void frame(std::uint8_t* image) {
  std::fill_n(image, sync_size, sync_byte);
  std::fill_n(image + image_header_gap_at, header_gap_size, gap_byte);
  std::fill_n(image + image_data_sync_at, sync_size, sync_byte);
  std::fill_n(image + image_tail_gap_at, tail_gap_size, gap_byte);
}

// Whole groups only: every source group lies within the block, and every
// destination group within the 360 bytes of the image.
constexpr void encode_block(const std::uint8_t* block, std::uint8_t* image) {
  for (std::size_t i = 0; i < data_block_size / group_data_size; ++i) {
    encode_group(block + group_data_size * i, image + image_data_at + group_size * i);
  }
}

// The generated image of the empty data block, without its header.
constexpr std::array<std::uint8_t, sector_image_size> empty_sector_frame = [] {
  std::array<std::uint8_t, sector_image_size> image{};
  std::array<std::uint8_t, data_block_size> block{};
  block[0] = data_block_mark;
  frame(image.data());
  encode_block(block.data(), image.data());
  return image;
}();

} // namespace

void convert_4bytes_to_GCR(group_data in, std::span<std::uint8_t, group_size> out) {
  encode_group(in.data(), out.data());
}

void build_empty_data_block(std::span<std::uint8_t, data_block_size> block) {
  std::fill(block.begin(), block.end(), std::uint8_t{0});
  block[0] = data_block_mark;
  std::uint8_t checksum = block[data_block_data_at];
  for (std::size_t i = data_block_data_at + 1; i < data_block_checksum_at; ++i) {
    checksum ^= block[i];
  }
  block[data_block_checksum_at] = checksum;
}

void convert_sector_to_GCR(data_block block, sector_image out, int track, int sector, std::uint8_t id1,
                           std::uint8_t id2) {
  frame(out.data());
  encode_header(out.data(), track, sector, id1, id2);
  encode_block(block.data(), out.data());
}

void empty_sector_image(sector_image out, int track, int sector, std::uint8_t id1, std::uint8_t id2) {
  std::memcpy(out.data(), empty_sector_frame.data(), sector_image_size);
  encode_header(out.data(), track, sector, id1, id2);
}

} // namespace trevok::gcr
