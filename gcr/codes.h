// The 1541's 4-to-5 code, written once: the 5-bit code of every nibble, and
// the reverse lookup built from it at compile time.  Private to gcr/.
#ifndef TREVOK_GCR_CODES_H
#define TREVOK_GCR_CODES_H

#include <array>
#include <cstdint>

namespace gcr {

inline constexpr std::array<std::uint8_t, 16> GCR_conv_data = {
    0x0A, 0x0B, 0x12, 0x13, // nibbles 0x0 to 0x3
    0x0E, 0x0F, 0x16, 0x17, // nibbles 0x4 to 0x7
    0x09, 0x19, 0x1A, 0x1B, // nibbles 0x8 to 0xB
    0x0D, 0x1D, 0x1E, 0x15, // nibbles 0xC to 0xF
};

inline constexpr int invalid_code = -1;

// Nibble of each 5-bit code, -1 where the value is no code.
inline constexpr std::array<std::int32_t, 32> GCR_decode = [] {
  std::array<std::int32_t, 32> table{};
  table.fill(invalid_code);
  for (std::size_t nibble = 0; nibble < GCR_conv_data.size(); ++nibble) {
    table[GCR_conv_data[nibble]] = static_cast<std::int32_t>(nibble);
  }
  return table;
}();

// The two codes of each data byte, high nibble's first: 10 bits a byte, so
// that a group is four lookups and shifts.
inline constexpr std::array<std::uint16_t, 256> GCR_conv_byte = [] {
  std::array<std::uint16_t, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = static_cast<std::uint16_t>(GCR_conv_data[byte >> 4] << 5 | GCR_conv_data[byte & 0x0F]);
  }
  return table;
}();

// One group: k0..k7 end to end, k0 in the most significant of the 40 bits.
inline void encode_group(const std::uint8_t* in, std::uint8_t* out) {
  const std::uint64_t bits = std::uint64_t{GCR_conv_byte[in[0]]} << 30 |
                             std::uint64_t{GCR_conv_byte[in[1]]} << 20 |
                             std::uint64_t{GCR_conv_byte[in[2]]} << 10 | std::uint64_t{GCR_conv_byte[in[3]]};
  out[0] = static_cast<std::uint8_t>(bits >> 32);
  out[1] = static_cast<std::uint8_t>(bits >> 24);
  out[2] = static_cast<std::uint8_t>(bits >> 16);
  out[3] = static_cast<std::uint8_t>(bits >> 8);
  out[4] = static_cast<std::uint8_t>(bits);
}

} // namespace gcr

#endif
