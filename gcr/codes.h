// The 1541's 4-to-5 code, written once: the 5-bit code of every nibble, and
// the lookups built from it at compile time.  Private to gcr/.
#ifndef TREVOK_GCR_CODES_H
#define TREVOK_GCR_CODES_H

#include <array>
#include <cstdint>

namespace trevok::gcr {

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

// The two codes of each data byte, high nibble's first: 10 bits a byte.
inline constexpr std::array<std::uint16_t, 256> GCR_conv_byte = [] {
  std::array<std::uint16_t, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = static_cast<std::uint16_t>(GCR_conv_data[byte >> 4] << 5 | GCR_conv_data[byte & 0x0F]);
  }
  return table;
}();

// The reverse: the data byte of each pair of codes, -1 where either of the
// two is no code (so a byte is valid exactly when both its codes are).
inline constexpr std::array<std::int16_t, 1024> GCR_decode_byte = [] {
  std::array<std::int16_t, 1024> table{};
  for (std::size_t pair = 0; pair < table.size(); ++pair) {
    const int high = GCR_decode[pair >> 5];
    const int low = GCR_decode[pair & 0x1F];
    table[pair] =
        static_cast<std::int16_t>(high == invalid_code || low == invalid_code ? -1 : high << 4 | low);
  }
  return table;
}();

// The same for a data block's bytes, where a byte that is not two codes is
// stored as 0x00: the byte in the low 8 bits, and bit 15 set where either
// code is no code (so one OR over a block's pairs says whether any is).
inline constexpr std::uint16_t not_two_codes = 0x8000;
inline constexpr std::array<std::uint16_t, 1024> GCR_decode_block_byte = [] {
  std::array<std::uint16_t, 1024> table{};
  for (std::size_t pair = 0; pair < table.size(); ++pair) {
    const int byte = GCR_decode_byte[pair];
    table[pair] = byte < 0 ? not_two_codes : static_cast<std::uint16_t>(byte);
  }
  return table;
}();

} // namespace trevok::gcr

#endif
