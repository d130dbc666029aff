// The encoding side of the 1541 group code: groups, headers, the data block,
// and the one framer that lays every sector of an image.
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

constexpr std::array<std::uint8_t, header_size> header_of(int track, int sector, std::uint8_t id1,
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

constexpr std::array<std::uint8_t, header_gcr_size> encode_header(int track, int sector, std::uint8_t id1,
                                                                  std::uint8_t id2) {
  const auto header = header_of(track, sector, id1, id2);
  std::array<std::uint8_t, header_gcr_size> gcr{};
  encode_group(header.data(), gcr.data());
  encode_group(header.data() + group_data_size, gcr.data() + group_size);
  return gcr;
}

// Whole groups only: every source group lies within the block.
constexpr std::array<std::uint8_t, data_block_gcr_size> encode_block(const std::uint8_t* block) {
  std::array<std::uint8_t, data_block_gcr_size> gcr{};
  for (std::size_t i = 0; i < data_block_size / group_data_size; ++i) {
    encode_group(block + group_data_size * i, gcr.data() + group_size * i);
  }
  return gcr;
}

// The empty data block's 325 GCR bytes, the same on every sector of every disk.
constexpr std::array<std::uint8_t, data_block_gcr_size> empty_block_gcr = [] {
  std::array<std::uint8_t, data_block_size> block{};
  block[0] = data_block_mark;
  return encode_block(block.data());
}();

constexpr std::size_t max_data_part = sector_image_size - image_data_at;
// What a Sixpack sector record holds before the bytes that begin its data
// block: it lies on the track behind the rest.
constexpr std::size_t record_tail_size = 70;

} // namespace

void convert_4bytes_to_GCR(group_data in, std::span<std::uint8_t, group_size> out) {
  encode_group(in.data(), out.data());
}

std::array<std::uint8_t, header_size> sector_header(int track, int sector, std::uint8_t id1,
                                                    std::uint8_t id2) {
  return header_of(track, sector, id1, id2);
}

namespace {

// Pieces of the sizes given, back to back from `at`, then the tail gap: each
// copy of a size the compiler knows is laid in a few stores, with no call.
template <std::size_t... sizes>
bool lay_if_sized(std::uint8_t* at, std::span<const std::span<const std::uint8_t>> data) {
  std::size_t k = 0;
  if (data.size() != sizeof...(sizes) || ((data[k++].size() != sizes) || ...)) {
    return false;
  }
  k = 0;
  std::size_t laid = 0;
  ((std::memcpy(at + laid, data[k++].data(), sizes), laid += sizes), ...);
  std::memset(at + laid, gap_byte, max_data_part - laid);
  return true;
}

} // namespace

void frame_sector(sector_image out, std::span<const std::uint8_t, header_gcr_size> header,
                  std::span<const std::span<const std::uint8_t>> data) {
  std::uint8_t* at = out.data();
  std::memset(at, sync_byte, sync_size);
  std::memcpy(at + image_header_at, header.data(), header_gcr_size);
  std::memset(at + image_header_gap_at, gap_byte, header_gap_size);
  std::memset(at + image_data_sync_at, sync_byte, sync_size);
  // The two shapes nearly every sector comes in: an archive's sector record
  // as it lies on the track (its last 256 bytes, then its first 70), and a
  // data block alone.
  if (lay_if_sized<sector_data_size, record_tail_size>(at + image_data_at, data) ||
      lay_if_sized<data_block_gcr_size>(at + image_data_at, data)) {
    return;
  }
  std::size_t laid = 0;
  for (const auto piece : data) {
    const std::size_t size = std::min(piece.size(), max_data_part - laid);
    if (size != 0) { // an empty piece may have no bytes to point at
      std::memcpy(at + image_data_at + laid, piece.data(), size);
    }
    laid += size;
  }
  std::memset(at + image_data_at + laid, gap_byte, max_data_part - laid);
}

void encode_sector(sector_image out, std::span<const std::uint8_t, header_size> header, data_block block) {
  std::array<std::uint8_t, header_gcr_size> header_gcr{};
  encode_group(header.data(), header_gcr.data());
  encode_group(header.data() + group_data_size, header_gcr.data() + group_size);
  const auto block_gcr = encode_block(block.data());
  const std::span<const std::uint8_t> pieces[] = {block_gcr};
  frame_sector(out, header_gcr, pieces);
}

namespace {

// The formatted, empty sector as framed, but for its header: syncs, gaps
// and the empty data block, the same in every generated sector.
const std::array<std::uint8_t, sector_image_size>& empty_sector_frame() {
  static const std::array<std::uint8_t, sector_image_size> frame = [] {
    std::array<std::uint8_t, sector_image_size> f{};
    const std::span<const std::uint8_t> pieces[] = {empty_block_gcr};
    frame_sector(f, std::array<std::uint8_t, header_gcr_size>{}, pieces);
    return f;
  }();
  return frame;
}

} // namespace

void empty_sector_image(sector_image out, int track, int sector, std::uint8_t id1, std::uint8_t id2) {
  // A generated sector for each sector of the disk the archive does not
  // hold: the frame copied whole, then its header.
  std::memcpy(out.data(), empty_sector_frame().data(), sector_image_size);
  const auto header = encode_header(track, sector, id1, id2);
  std::memcpy(out.data() + image_header_at, header.data(), header_gcr_size);
}

} // namespace trevok::gcr
