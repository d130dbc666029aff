#include "fixture.h"
#include "g64/g64.h"
#include "process.h"

#include <gtest/gtest.h>

namespace {

using fixture::bytes;

std::uint32_t le(const bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) {
    v = v << 8 | b.at(at + static_cast<std::size_t>(i));
  }
  return v;
}

// Writes an image without sectors: the header, the tables and 42 prepared
// blocks, as the run does.  Returns false at the first failed piece.
bool write_blank_image(const std::string& name) {
  const g64::image_file image = g64::create_image(name);
  if (image == g64::no_image) {
    return false;
  }
  bool ok = g64::write_image_start(image);
  std::array<std::uint8_t, g64::track_block_size> block{};
  for (int t = 1; ok && t <= g64::track_count; ++t) {
    g64::prepare_track_block(block, t);
    ok = g64::write_track_block(image, block);
  }
  g64::close_image(image);
  return ok;
}

TEST(G64Geometry, Zones) {
  const struct {
    int first, last, sectors, zone, length;
  } zones[] = {{1, 17, 21, 3, 7692}, {18, 24, 19, 2, 7142}, {25, 30, 18, 1, 6666}, {31, 42, 17, 0, 6250}};
  for (const auto& z : zones) {
    for (int t = z.first; t <= z.last; ++t) {
      EXPECT_EQ(g64::sectors_on_track(t), z.sectors) << t;
      EXPECT_EQ(g64::track_zone(t), z.zone) << t;
      EXPECT_EQ(g64::track_length(t), z.length) << t;
    }
  }
}

TEST(G64Image, BlankImageLayout) {
  proc::temp_dir dir;
  ASSERT_TRUE(write_blank_image((dir / "blank.g64").string()));
  const bytes image = fixture::read_file(dir / "blank.g64");
  ASSERT_EQ(image.size(), 333744u);
  EXPECT_EQ(bytes(image.begin(), image.begin() + 12),
            (bytes{0x47, 0x43, 0x52, 0x2D, 0x31, 0x35, 0x34, 0x31, 0x00, 0x54, 0xF8, 0x1E}));
  EXPECT_EQ(bytes(image.begin() + 12, image.begin() + 24),
            (bytes{0xAC, 0x02, 0, 0, 0, 0, 0, 0, 0xA6, 0x21, 0, 0}));
  EXPECT_EQ(le(image, 12 + 4 * 82, 4), 325814u);
  EXPECT_EQ(le(image, 12 + 4 * 83, 4), 0u);
  for (int t = 1; t <= 42; ++t) {
    const std::size_t even = 2 * static_cast<std::size_t>(t - 1);
    const int zone = t <= 17 ? 3 : t <= 24 ? 2 : t <= 30 ? 1 : 0;
    const int sectors = t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
    const std::uint32_t length[] = {0x186A, 0x1A0A, 0x1BE6, 0x1E0C};
    const std::size_t block = 684 + 7930 * static_cast<std::size_t>(t - 1);
    EXPECT_EQ(le(image, 12 + 4 * even, 4), block) << t;
    EXPECT_EQ(le(image, 12 + 4 * (even + 1), 4), 0u) << t;
    EXPECT_EQ(le(image, 348 + 4 * even, 4), static_cast<std::uint32_t>(zone)) << t;
    EXPECT_EQ(le(image, 348 + 4 * (even + 1), 4), 0u) << t;
    EXPECT_EQ(le(image, block, 2), length[zone]) << t;
    const std::size_t fill_from = block + 2 + 360 * static_cast<std::size_t>(sectors);
    for (std::size_t at = fill_from; at < block + 7930; ++at) {
      ASSERT_EQ(image[at], 0xFF) << "track " << t << " at " << at;
    }
  }
}

TEST(G64Image, WriteDwordIsLittleEndianAndBounded) {
  proc::temp_dir dir;
  const g64::image_file image = g64::create_image((dir / "d").string());
  const std::uint32_t values[] = {0x04030201, 0xA0B0C0D0, 0x11111111};
  EXPECT_EQ(g64::write_dword(image, values, 8), 0);
  g64::close_image(image);
  EXPECT_EQ(fixture::read_file(dir / "d"), (bytes{1, 2, 3, 4, 0xD0, 0xC0, 0xB0, 0xA0}));
}

// The writer in a child whose file size is limited: the run stops at the
// piece the limit falls in, says which, and keeps the pieces before it.
TEST(G64Image, WriteFailuresStopAtTheirPiece) {
  const struct {
    long limit;
    const char* message;
    std::size_t kept;
  } cases[] = {
      {5, "Cannot write G64 header.\n", 5},
      {12 + 100, "Cannot write track header.\n", 112},
      {348 + 335, "Cannot write speed header.\n", 683},
      {684 + 7930 * 3 + 1000, "Cannot write track data.\n", 684 + 7930 * 3 + 1000},
  };
  for (const auto& c : cases) {
    proc::temp_dir dir;
    const std::string name = (dir / "x.g64").string();
    const proc::result r = proc::run_in_child(dir.path(), [&] { return write_blank_image(name) ? 0 : 1; },
                                              {c.limit, std::nullopt});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(fixture::read_file(name).size(), c.kept) << c.message;
  }
}

TEST(G64Image, FullMediumFailsAtTheHeader) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(write_blank_image("/dev/full"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot write G64 header.\n");
}

} // namespace
