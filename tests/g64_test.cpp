// The G64 layout: header, tables, track blocks and the 1541 geometry.
#include "fixture.h"
#include "g64/g64.h"

#include <gtest/gtest.h>

namespace {

using fixture::bytes;

// Works from the highest address down, so the byte at `at` ends up least significant: AC 02 00 00
// gives 0x02AC, or 684. The checked `at()` throws if the field runs past the image.
std::uint32_t le(const bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) {
    v = v << 8 | b.at(at + static_cast<std::size_t>(i));
  }
  return v;
}

// An image without sectors: the header, the tables and 42 prepared blocks.
bytes blank_image() {
  // The 0xA5 filler stays wherever the builders write nothing, so a zero or 0xFF that a test
  // expects must really have been written.
  bytes image(trevok::g64::image_size, 0xA5);
  trevok::g64::build_image_start(
      std::span<std::uint8_t, trevok::g64::first_track_at>(image.data(), trevok::g64::first_track_at));
  for (int t = 1; t <= trevok::g64::track_count; ++t) {
    trevok::g64::prepare_track_block(
        trevok::g64::track_block(image.data() + trevok::g64::track_block_offset(t),
                                 trevok::g64::track_block_size),
        t);
  }
  return image;
}

TEST(G64Geometry, Zones) {
  const struct {
    int first, last, sectors, zone, length;
  } zones[] = {{1, 17, 21, 3, 7692}, {18, 24, 19, 2, 7142}, {25, 30, 18, 1, 6666}, {31, 42, 17, 0, 6250}};
  for (const auto& z : zones) {
    for (int t = z.first; t <= z.last; ++t) {
      EXPECT_EQ(trevok::g64::sectors_on_track(t), z.sectors) << t;
      EXPECT_EQ(trevok::g64::track_zone(t), z.zone) << t;
      EXPECT_EQ(trevok::g64::track_length(t), z.length) << t;
    }
  }
}

TEST(G64Image, BlankImageLayout) {
  const bytes image = blank_image();
  // The last two bytes are 0x1EF8, low byte first: 7928, a track block's 7930 bytes less its two
  // length bytes.
  EXPECT_EQ(bytes(image.begin(), image.begin() + 12),
            (bytes{0x47, 0x43, 0x52, 0x2D, 0x31, 0x35, 0x34, 0x31, 0x00, 0x54, 0xF8, 0x1E}));
  EXPECT_EQ(bytes(image.begin() + 12, image.begin() + 24),
            (bytes{0xAC, 0x02, 0, 0, 0, 0, 0, 0, 0xA6, 0x21, 0, 0}));
  // Track 42 has entry 2 * 41 = 82, and its block starts at 684 + 41 * 7930 = 325814.
  EXPECT_EQ(le(image, 12 + 4 * 82, 4), 325814u);
  EXPECT_EQ(le(image, 12 + 4 * 83, 4), 0u);
  for (int t = 1; t <= 42; ++t) {
    // Both tables hold two entries per track; the odd one stays zero.
    const std::size_t even = 2 * static_cast<std::size_t>(t - 1);
    const int zone = t <= 17 ? 3 : t <= 24 ? 2 : t <= 30 ? 1 : 0;
    const int sectors = t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
    // Indexed by zone, so the shortest track length comes first.
    const std::uint32_t length[] = {0x186A, 0x1A0A, 0x1BE6, 0x1E0C};
    // The header's 12 bytes and two tables of 84 four-byte entries end at 12 + 336 + 336 = 684.
    const std::size_t block = 684 + 7930 * static_cast<std::size_t>(t - 1);
    EXPECT_EQ(le(image, 12 + 4 * even, 4), block) << t;
    EXPECT_EQ(le(image, 12 + 4 * (even + 1), 4), 0u) << t;
    EXPECT_EQ(le(image, 348 + 4 * even, 4), static_cast<std::uint32_t>(zone)) << t;
    EXPECT_EQ(le(image, 348 + 4 * (even + 1), 4), 0u) << t;
    EXPECT_EQ(le(image, block, 2), length[zone]) << t;
    // Sector space, 360 bytes each, follows the length word and isn't checked here. On track 1
    // that leaves 7930 - 2 - 7560 = 368 bytes of 0xFF.
    const std::size_t fill_from = block + 2 + 360 * static_cast<std::size_t>(sectors);
    for (std::size_t at = fill_from; at < block + 7930; ++at) {
      ASSERT_EQ(image[at], 0xFF) << "track " << t << " at " << at;
    }
  }
}

TEST(G64Image, WriteDwordIsLittleEndian) {
  std::array<std::uint8_t, 336> out{};
  std::array<std::uint32_t, 84> values{};
  values[0] = 0x04030201;
  values[1] = 0xA0B0C0D0;
  values[83] = 0x11223344;
  trevok::g64::write_dword(out, values);
  // The ninth byte belongs to the third value, which is zero.
  EXPECT_EQ(bytes(out.begin(), out.begin() + 9), (bytes{1, 2, 3, 4, 0xD0, 0xC0, 0xB0, 0xA0, 0}));
  EXPECT_EQ(bytes(out.end() - 4, out.end()), (bytes{0x44, 0x33, 0x22, 0x11}));
}

// The pieces the image is written in cover it from its first byte to its
// last, in order, without a gap.
TEST(G64Image, PiecesCoverTheFileInOrder) {
  // Where the next piece must start; a gap, an overlap or a swap of unequal pieces breaks the
  // match.
  std::size_t at = 0;
  for (const trevok::g64::piece& p : trevok::g64::image_pieces()) {
    EXPECT_EQ(p.at, at);
    at += p.size;
  }
  EXPECT_EQ(at, trevok::g64::image_size);
  EXPECT_EQ(trevok::g64::image_pieces()[3].at, 684u);
  EXPECT_EQ(trevok::g64::image_pieces()[44].kind, trevok::g64::piece_kind::track_block);
}

} // namespace
