// The group code against a reference coder, and the sector images.
#include "gcr/gcr.h"
#include "reference_gcr.h"
#include "sector_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using quad = std::array<std::uint8_t, 4>;
using five = std::array<std::uint8_t, 5>;

five encode(const quad& in) {
  five out{};
  trevok::gcr::convert_4bytes_to_GCR(in, out);
  return out;
}

TEST(GcrEncode, KnownGroups) {
  const struct {
    quad in;
    five out;
  } cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, {0x52, 0x94, 0xA5, 0x29, 0x4A}},
      {{0x07, 0x00, 0x00, 0x00}, {0x55, 0xD4, 0xA5, 0x29, 0x4A}},
      {{0xFF, 0xFF, 0xFF, 0xFF}, {0xAD, 0x6B, 0x5A, 0xD6, 0xB5}},
      {{0x01, 0x23, 0x45, 0x67}, {0x52, 0xE5, 0x37, 0x3E, 0xD7}},
      {{0x89, 0xAB, 0xCD, 0xEF}, {0x4E, 0x75, 0xB6, 0xF7, 0xD5}},
      {{0x08, 0x02, 0x00, 0x01}, {0x52, 0x55, 0x25, 0x29, 0x4B}},
      {{0x42, 0x41, 0x0F, 0x0F}, {0x74, 0x9C, 0xB5, 0x55, 0x55}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.in), c.out);
  }
}

TEST(GcrDecode, ValidAndInvalidGroups) {
  constexpr std::uint8_t u = 0xEE; // a destination byte left alone
  const struct {
    five in;
    int result;
    quad out;
  } cases[] = {
      {{0x55, 0x55, 0x55, 0x55, 0x55}, 1, {0x0F, 0x0F, 0x0F, 0x0F}},
      {{0x52, 0x55, 0x25, 0x29, 0x4B}, 1, {0x08, 0x02, 0x00, 0x01}},
      {{0x00, 0x00, 0x00, 0x00, 0x00}, -1, {u, u, u, u}},    // k0 is 0
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1, {u, u, u, u}},    // k0 is 31
      {{0x52, 0x80, 0xA5, 0x29, 0x4A}, -1, {0x00, u, u, u}}, // k2 is 0
      {{0x52, 0x94, 0x00, 0x29, 0x4A}, -1, {0x00, u, u, u}}, // k3 is 0
      {{0x52, 0x94, 0xA5, 0x00, 0x4A}, -1, {0x00, 0x00, u, u}},
      {{0x52, 0x94, 0xA5, 0x29, 0x40}, -1, {0x00, 0x00, 0x00, u}}, // k7 is 0
  };
  for (const auto& c : cases) {
    quad out = {u, u, u, u};
    EXPECT_EQ(trevok::gcr::convert_4bytes_from_GCR(c.in, out), c.result);
    EXPECT_EQ(out, c.out);
  }
}

// Every value at every byte position encodes as the reference coder does and
// decodes back; every group of valid codes survives decode then encode.
TEST(GcrCodec, RoundTripEveryByteAtEveryPosition) {
  for (std::size_t pos = 0; pos < 4; ++pos) {
    for (unsigned v = 0; v < 256; ++v) {
      quad in = {0x3C, 0xA5, 0x5A, 0xC3};
      in[pos] = static_cast<std::uint8_t>(v);
      const five g = encode(in);
      ASSERT_EQ(bytes(g.begin(), g.end()), ref::encode(bytes(in.begin(), in.end())));
      quad back{};
      ASSERT_EQ(trevok::gcr::convert_4bytes_from_GCR(g, back), 1);
      ASSERT_EQ(back, in);
      quad again{};
      ASSERT_EQ(trevok::gcr::convert_4bytes_from_GCR(encode(back), again), 1);
      ASSERT_EQ(encode(again), g);
    }
  }
}

// Each of the 16 invalid code values in each of the 8 code positions fails,
// storing exactly the bytes before the one it belongs to.
TEST(GcrDecode, EveryInvalidCodeInEveryPosition) {
  const unsigned valid = 0b01010; // nibble 0
  std::vector<unsigned> invalid;
  for (unsigned v = 0; v < 32; ++v) {
    bool is_code = false;
    for (unsigned n = 0; n < 16; ++n) {
      const auto g = ref::encode({static_cast<std::uint8_t>(n << 4), 0, 0, 0});
      is_code = is_code || (g[0] >> 3) == v;
    }
    if (!is_code) {
      invalid.push_back(v);
    }
  }
  ASSERT_EQ(invalid.size(), 16u);
  for (std::size_t k = 0; k < 8; ++k) {
    for (unsigned bad : invalid) {
      unsigned long long bits = 0;
      for (std::size_t i = 0; i < 8; ++i) {
        bits = bits << 5 | (i == k ? bad : valid);
      }
      five in{};
      for (std::size_t b = 0; b < 5; ++b) {
        in[b] = static_cast<std::uint8_t>(bits >> (8 * (4 - b)));
      }
      quad out = {0xEE, 0xEE, 0xEE, 0xEE};
      ASSERT_EQ(trevok::gcr::convert_4bytes_from_GCR(in, out), -1) << k << " " << bad;
      for (std::size_t b = 0; b < 4; ++b) {
        EXPECT_EQ(out[b], b < k / 2 ? 0x00 : 0xEE) << "code " << k << " byte " << b;
      }
    }
  }
}

// Whole data blocks as the reference coder writes them, some with invalid
// codes put in at random places (a group's every position, the block's
// last groups included): each byte decodes to what was written, a byte
// that holds an invalid code to 0x00, and the first of those is named.
TEST(GcrDecode, DataBlocksAsTheReferenceWroteThem) {
  std::mt19937 random(1541);
  std::vector<unsigned> invalid_codes;
  for (unsigned v = 0; v < 32; ++v) {
    bytes g = ref::encode({0, 0, 0, 0});
    g[0] = static_cast<std::uint8_t>((g[0] & 0x07) | v << 3); // the first code
    if (!ref::decode(g)) {
      invalid_codes.push_back(v);
    }
  }
  ASSERT_EQ(invalid_codes.size(), 16u);
  for (int round = 0; round < 4000; ++round) {
    bytes plain(trevok::gcr::data_block_size);
    for (auto& b : plain) {
      b = static_cast<std::uint8_t>(random());
    }
    bytes gcr = ref::encode(plain);
    ASSERT_EQ(gcr.size(), trevok::gcr::data_block_gcr_size);
    bytes want = plain;
    std::size_t first = trevok::gcr::data_block_size;
    for (int n = round % 3 == 0 ? static_cast<int>(random() % 4) : 0; n > 0; --n) {
      // Code c (0 to 519) of the block: bits 5c to 5c + 4, the first bit
      // the most significant.
      const std::size_t c = random() % (2 * trevok::gcr::data_block_size);
      const unsigned value = invalid_codes[random() % invalid_codes.size()];
      for (std::size_t bit = 0; bit < 5; ++bit) {
        const std::size_t at = 5 * c + bit;
        const auto mask = static_cast<std::uint8_t>(0x80 >> (at % 8));
        gcr[at / 8] = static_cast<std::uint8_t>((value >> (4 - bit) & 1) != 0 ? gcr[at / 8] | mask
                                                                              : gcr[at / 8] & ~mask);
      }
      want[c / 2] = 0x00;
      first = std::min(first, c / 2);
    }
    std::array<std::uint8_t, trevok::gcr::data_block_size> got{};
    got.fill(0xEE);
    const auto at = trevok::gcr::decode_block_bytes(
        std::span<const std::uint8_t, trevok::gcr::data_block_gcr_size>(gcr.data(), gcr.size()), got);
    ASSERT_EQ(at, first) << "round " << round;
    ASSERT_EQ(bytes(got.begin(), got.end()), want) << "round " << round;
  }
}

// Runs of 1 bits put anywhere into valid group code: no sync (ten 1 bits)
// may begin in the bytes the search says it need not look at.
TEST(GcrSync, NoSyncBeginsBeforeTheFirstLongRun) {
  std::mt19937 random(1571);
  const auto bit = [](const bytes& b, std::size_t at) { return (b[at / 8] >> (7 - at % 8) & 1) != 0; };
  for (int round = 0; round < 3000; ++round) {
    bytes plain(8 + 4 * (random() % 160));
    for (auto& b : plain) {
      b = static_cast<std::uint8_t>(random());
    }
    bytes track = ref::encode(plain);
    for (int n = static_cast<int>(random() % 4); n > 0; --n) {
      // A run of 8 to 11 ones (or a whole sync's 40) between two 0 bits.
      constexpr std::array<std::size_t, 5> lengths{8, 9, 10, 11, 40};
      const std::size_t length = lengths[random() % lengths.size()];
      const std::size_t at = 1 + random() % (8 * track.size() - length - 2);
      for (std::size_t k = at - 1; k <= at + length; ++k) {
        const auto mask = static_cast<std::uint8_t>(0x80 >> (k % 8));
        const bool one = k >= at && k < at + length;
        track[k / 8] = static_cast<std::uint8_t>(one ? track[k / 8] | mask : track[k / 8] & ~mask);
      }
    }
    for (std::size_t from = 0; from < track.size(); from += 1 + random() % 40) {
      const std::size_t first = trevok::gcr::first_long_run(track, from);
      ASSERT_GE(first, from);
      ASSERT_LT(first, track.size());
      for (std::size_t q = 8 * from; q < 8 * first && q + 10 <= 8 * track.size(); ++q) {
        std::size_t ones = 0;
        while (ones < 10 && bit(track, q + ones)) {
          ++ones;
        }
        ASSERT_LT(ones, 10u) << "round " << round << ": a sync at bit " << q << ", the search from byte "
                             << from << " went on to byte " << first;
      }
    }
  }
}

using image = std::array<std::uint8_t, 360>;

image generated(int track, int sector, std::uint8_t id1, std::uint8_t id2,
                const std::array<std::uint8_t, 260>* block = nullptr) {
  std::array<std::uint8_t, 260> empty{};
  test_gcr::build_empty_data_block(empty);
  image out{};
  test_gcr::convert_sector_to_GCR(block != nullptr ? *block : empty, out, track, sector, id1, id2);
  return out;
}

bytes run(std::size_t n, std::uint8_t v) { return bytes(n, v); }
bytes cat(std::initializer_list<bytes> parts) {
  bytes all;
  for (const auto& p : parts) {
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

TEST(SectorImage, EmptyDataBlock) {
  std::array<std::uint8_t, 260> block;
  block.fill(0xAA);
  test_gcr::build_empty_data_block(block);
  bytes expected(260, 0x00);
  expected[0] = 0x07;
  EXPECT_EQ(bytes(block.begin(), block.end()), expected);
}

TEST(SectorImage, Track1Sector0WholeImage) {
  bytes data_part = {0x55, 0xD4, 0xA5, 0x29, 0x4A};
  for (int i = 0; i < 64; ++i) {
    data_part.insert(data_part.end(), {0x52, 0x94, 0xA5, 0x29, 0x4A});
  }
  const bytes expected = cat({run(5, 0xFF),
                              {0x52, 0x55, 0x25, 0x29, 0x4B, 0x74, 0x9C, 0xB5, 0x55, 0x55},
                              run(9, 0x55),
                              run(5, 0xFF),
                              data_part,
                              run(6, 0x55)});
  const image got = generated(1, 0, 0x41, 0x42);
  EXPECT_EQ(bytes(got.begin(), got.end()), expected);
}

TEST(SectorImage, HeaderGroups) {
  const struct {
    int track, sector;
    std::uint8_t id1, id2;
    std::array<std::uint8_t, 10> header;
  } cases[] = {
      {18, 0, 0x30, 0x31, {0x52, 0x57, 0x35, 0x29, 0x72, 0x9A, 0xE6, 0xA5, 0x55, 0x55}},
      {18, 0, 0x31, 0x30, {0x52, 0x57, 0x35, 0x29, 0x72, 0x9A, 0xA6, 0xB5, 0x55, 0x55}},
      {42, 16, 0x00, 0x00, {0x52, 0x67, 0xA5, 0xAA, 0x5A, 0x52, 0x94, 0xA5, 0x55, 0x55}},
      {256 + 3, 256 + 5, 0x00, 0x00, {}}, // only the low 8 bits count
  };
  for (const auto& c : cases) {
    const image got = generated(c.track, c.sector, c.id1, c.id2);
    const bytes header(got.begin() + 5, got.begin() + 15);
    if (c.track > 255) {
      const image low = generated(c.track & 0xFF, c.sector & 0xFF, 0, 0);
      EXPECT_EQ(header, bytes(low.begin() + 5, low.begin() + 15));
    } else {
      EXPECT_EQ(header, bytes(c.header.begin(), c.header.end())) << c.track << "/" << c.sector;
    }
  }
}

// A data block is encoded as given, checksum and all; nothing is recomputed,
// and nothing around the 360 bytes is touched.
TEST(SectorImage, EncodesGivenBlockUnchangedWithinItsBytes) {
  std::array<std::uint8_t, 260> block{};
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<std::uint8_t>(i * 13 + 1);
  }
  std::array<std::uint8_t, 364> area;
  area.fill(0xC7);
  test_gcr::convert_sector_to_GCR(block, std::span<std::uint8_t, 360>(area.data() + 2, 360), 7, 3, 1, 2);
  EXPECT_EQ(area[0], 0xC7);
  EXPECT_EQ(area[1], 0xC7);
  EXPECT_EQ(area[362], 0xC7);
  EXPECT_EQ(area[363], 0xC7);
  const bytes data_part(area.begin() + 2 + 29, area.begin() + 2 + 354);
  EXPECT_EQ(data_part, ref::encode(bytes(block.begin(), block.end())));
  EXPECT_EQ(bytes(area.begin() + 2 + 5, area.begin() + 2 + 15), ref::encode(ref::sector_header(7, 3, 1, 2)));
}

// The framer lays the data part's pieces back to back whatever their shape
// (the record's two pieces and a lone block, which it copies at their fixed
// sizes, and any other), cut at 331 bytes, the tail gap behind them.
TEST(SectorImage, FramerLaysPiecesOfAnyShape) {
  const bytes source = [] {
    bytes b(400);
    for (std::size_t i = 0; i < b.size(); ++i) {
      b[i] = static_cast<std::uint8_t>(i * 29 + 3);
    }
    return b;
  }();
  const std::array<std::uint8_t, 10> header = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<std::vector<std::size_t>> shapes = {
      {256, 70}, {325}, {70, 256}, {256, 69}, {256, 70, 1}, {326}, {331}, {400}, {0, 325}, {100, 0, 200}, {},
  };
  for (const auto& shape : shapes) {
    std::vector<std::span<const std::uint8_t>> pieces;
    bytes data;
    std::size_t from = 0;
    for (const std::size_t size : shape) {
      pieces.emplace_back(source.data() + from, size);
      data.insert(data.end(), source.begin() + static_cast<std::ptrdiff_t>(from),
                  source.begin() + static_cast<std::ptrdiff_t>(from + size));
      from = (from + size) % 64;
    }
    data.resize(std::min<std::size_t>(data.size(), 331));
    const bytes expected = cat({run(5, 0xFF), bytes(header.begin(), header.end()), run(9, 0x55), run(5, 0xFF),
                                data, run(331 - data.size(), 0x55)});
    std::array<std::uint8_t, 364> area;
    area.fill(0xC7);
    trevok::gcr::frame_sector(std::span<std::uint8_t, 360>(area.data() + 2, 360), header, pieces);
    const std::string shown = ::testing::PrintToString(shape);
    EXPECT_EQ(bytes(area.begin() + 2, area.begin() + 362), expected) << shown;
    EXPECT_EQ(cat({bytes(area.begin(), area.begin() + 2), bytes(area.begin() + 362, area.end())}),
              run(4, 0xC7))
        << shown;
  }
}

} // namespace
