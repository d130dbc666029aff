// A reference coder of the 1541 group code, written apart from the library's.
#include "reference_gcr.h"

#include <utility>

namespace ref {

namespace {

// The 1541 code, nibble 0 to F.
constexpr unsigned code_of[16] = {0b01010, 0b01011, 0b10010, 0b10011, 0b01110, 0b01111, 0b10110, 0b10111,
                                  0b01001, 0b11001, 0b11010, 0b11011, 0b01101, 0b11101, 0b11110, 0b10101};

// Bits in, most significant first; each byte out once its 8 bits are in,
// the last one filled with 0 bits.
struct bit_writer {
  std::vector<std::uint8_t> bytes;
  std::uint32_t pending = 0; // the bits not yet out, `count` of them
  int count = 0;
  void put(unsigned value, int bits) {
    // At most 7 bits wait between calls, so a 5-bit code brings pending to 12 bits and the shift
    // loses none.
    pending = pending << bits | (value & ((1u << bits) - 1));
    count += bits;
    while (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(pending >> count));
    }
    pending &= (1u << count) - 1;
  }
  std::vector<std::uint8_t> finish() {
    // One data byte makes 10 bits: 8 are out already, and the last 2 move to the top of a second
    // byte.
    if (count > 0) {
      bytes.push_back(static_cast<std::uint8_t>(pending << (8 - count)));
    }
    return std::move(bytes);
  }
};

} // namespace

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& data) {
  bit_writer out;
  out.bytes.reserve(data.size() * 10 / 8 + 1);
  for (std::uint8_t byte : data) {
    out.put(code_of[byte >> 4], 5);
    out.put(code_of[byte & 15], 5);
  }
  return out.finish();
}

std::optional<std::vector<std::uint8_t>> decode(const std::vector<std::uint8_t>& gcr) {
  std::vector<std::uint8_t> out;
  // Only whole pairs of codes are decoded: 326 bytes hold 521 codes and 3 bits, which give 260
  // bytes; the odd code and the spare bits go unchecked.
  const std::size_t codes = gcr.size() * 8 / 5;
  auto bit = [&](std::size_t i) { return (gcr[i / 8] >> (7 - i % 8)) & 1u; };
  for (std::size_t c = 0; c + 1 < codes; c += 2) {
    int nibble[2];
    for (int half = 0; half < 2; ++half) {
      unsigned value = 0;
      for (int b = 0; b < 5; ++b) {
        value = value << 1 | bit((c + half) * 5 + b);
      }
      nibble[half] = -1;
      // Half of the 32 five-bit values match no entry; the nibble then stays -1 and the whole
      // decode gives nothing.
      for (int n = 0; n < 16; ++n) {
        if (code_of[n] == value) {
          nibble[half] = n;
        }
      }
      if (nibble[half] < 0) {
        return std::nullopt;
      }
    }
    out.push_back(static_cast<std::uint8_t>(nibble[0] << 4 | nibble[1]));
  }
  return out;
}

std::vector<std::uint8_t> sector_header(int track, int sector, std::uint8_t id1, std::uint8_t id2) {
  const auto t = static_cast<std::uint8_t>(track), s = static_cast<std::uint8_t>(sector);
  // The checksum is the XOR of the next four bytes: track 18, sector 1, ID 41 42 give 12 ^ 01 ^ 41
  // ^ 42 = 10 in hex.
  return {0x08, static_cast<std::uint8_t>(t ^ s ^ id1 ^ id2), s, t, id2, id1, 0x0F, 0x0F};
}

std::vector<std::uint8_t> data_block(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> block{0x07};
  std::uint8_t sum = 0;
  for (std::uint8_t b : data) {
    block.push_back(b);
    sum ^= b;
  }
  // The sum leaves out the 07. 256 data bytes make a block of 260, a multiple of 4, which encodes
  // to exactly 325 bytes.
  block.insert(block.end(), {sum, 0, 0});
  return block;
}

int sectors_on(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

std::vector<int> storage_order(int stored) {
  // These four lists equal what the loop below would give for the same counts.
  switch (stored) {
  case 21: return {0, 8, 16, 3, 11, 19, 6, 14, 1, 9, 17, 4, 12, 20, 7, 15, 2, 10, 18, 5, 13};
  case 19: return {0, 8, 16, 5, 13, 2, 10, 18, 7, 15, 4, 12, 1, 9, 17, 6, 14, 3, 11};
  case 18: return {0, 8, 16, 6, 14, 4, 12, 2, 10, 1, 9, 17, 7, 15, 5, 13, 3, 11};
  case 17: return {0, 8, 16, 7, 15, 6, 14, 5, 13, 4, 12, 3, 11, 2, 10, 1, 9};
  default: break;
  }
  std::vector<int> order;
  // The loop would shuffle small counts, 5 giving 0 3 1 4 2; a count of 0 leaves here with an
  // empty order.
  if (stored <= 8) {
    for (int s = 0; s < stored; ++s) {
      order.push_back(s);
    }
    return order;
  }
  // Other counts: every 8th sector, moving past sectors already placed.
  std::vector<bool> placed(static_cast<std::size_t>(stored));
  int x = 0;
  while (static_cast<int>(order.size()) < stored) {
    order.push_back(x);
    placed[static_cast<std::size_t>(x)] = true;
    // With every sector placed, the search below for a free one would never end.
    if (static_cast<int>(order.size()) == stored) {
      break;
    }
    x = (x + 8) % stored;
    // For 12 sectors, 0 8 4 leads back to 0, which is taken, so 1 comes next, then 9 5 2 10 6 3 11
    // 7.
    while (placed[static_cast<std::size_t>(x)]) {
      x = (x + 1) % stored;
    }
  }
  return order;
}

} // namespace ref
