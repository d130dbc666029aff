// The decoding side of the 1541 group code: groups, sector headers and data
// blocks as an archive holds them, whatever it holds.
#include "gcr/codes.h"
#include "gcr/gcr.h"

#include <algorithm>

namespace trevok::gcr {

namespace {

// The four 10-bit code pairs of a group, data byte 0's first.
struct pairs {
  unsigned p[group_data_size];
};

pairs split(const std::uint8_t* in) {
  const std::uint64_t bits = std::uint64_t{in[0]} << 32 | std::uint64_t{in[1]} << 24 |
                             std::uint64_t{in[2]} << 16 | std::uint64_t{in[3]} << 8 | std::uint64_t{in[4]};
  return {{static_cast<unsigned>(bits >> 30) & 0x3FF, static_cast<unsigned>(bits >> 20) & 0x3FF,
           static_cast<unsigned>(bits >> 10) & 0x3FF, static_cast<unsigned>(bits) & 0x3FF}};
}

// Bytes stored in order, each once both its codes are known to be valid, so
// a failure leaves the later ones untouched.
bool decode_group(const std::uint8_t* in, std::uint8_t* out) {
  const pairs k = split(in);
  for (std::size_t i = 0; i < group_data_size; ++i) {
    const int byte = GCR_decode_byte[k.p[i]];
    if (byte < 0) {
      return false;
    }
    out[i] = static_cast<std::uint8_t>(byte);
  }
  return true;
}

} // namespace

int convert_4bytes_from_GCR(group in, std::span<std::uint8_t, group_data_size> out) {
  return decode_group(in.data(), out.data()) ? 1 : -1;
}

void decode_header(std::span<const std::uint8_t, header_gcr_size> raw, header_bytes& h) {
  // Both groups looked up whole, a byte from each pair of codes; a pair
  // that is not two codes reads as -1 and makes its group invalid.
  const pairs first = split(raw.data());
  const pairs second = split(raw.data() + group_size);
  int invalid_first = 0;
  int invalid_second = 0;
  unsigned valid = 0;
  for (std::size_t i = 0; i < group_data_size; ++i) {
    const int a = GCR_decode_byte[first.p[i]];
    const int b = GCR_decode_byte[second.p[i]];
    invalid_first |= a;
    invalid_second |= b;
    valid |= (a >= 0 ? 1u : 0u) << i | (b >= 0 ? 1u : 0u) << (group_data_size + i);
    h.bytes[i] = static_cast<std::uint8_t>(a);
    h.bytes[group_data_size + i] = static_cast<std::uint8_t>(b);
  }
  h.first_valid = invalid_first >= 0;
  h.second_valid = invalid_second >= 0;
  h.valid = static_cast<std::uint8_t>(valid);
}

std::uint8_t decode_data_block(std::span<const std::uint8_t, data_block_gcr_size> raw,
                               std::span<std::uint8_t, sector_data_size> data) {
  // Every pair looked up, none skipped: a byte whose codes are not both
  // valid is -1 in the table and is stored as 0x00; it marks the block
  // where it lies in the bytes a drive reads, up to the checksum.
  std::array<std::uint8_t, data_block_size> block{};
  int invalid = 0;
  for (std::size_t g = 0; g < data_block_size / group_data_size; ++g) {
    const pairs k = split(raw.data() + group_size * g);
    for (std::size_t i = 0; i < group_data_size; ++i) {
      const std::size_t at = group_data_size * g + i;
      const int byte = GCR_decode_byte[k.p[i]];
      invalid |= at <= data_block_checksum_at ? byte : 0;
      block[at] = static_cast<std::uint8_t>(byte < 0 ? 0 : byte);
    }
  }
  std::uint8_t checksum = 0;
  for (std::size_t i = 0; i < sector_data_size; ++i) {
    checksum ^= block[data_block_data_at + i];
  }
  std::copy_n(block.begin() + data_block_data_at, sector_data_size, data.begin());
  std::uint8_t findings = 0;
  if (invalid < 0) {
    findings |= data_bad_code;
  }
  if (block[0] != data_block_mark) {
    findings |= data_bad_mark;
  }
  if (block[data_block_checksum_at] != checksum) {
    findings |= data_bad_checksum;
  }
  return findings;
}

} // namespace trevok::gcr
