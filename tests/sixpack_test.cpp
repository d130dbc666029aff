#include "sixpack/sixpack.h"

#include "fixture.h"
#include "process.h"
#include "reference_gcr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using fixture::bytes;

TEST(StorageOrder, InterleaveTablesAndSectorOrder) {
  for (int count : {1, 2, 5, 8, 17, 18, 19, 21}) {
    const std::vector<int> order = ref::storage_order(count); // sector at each position
    for (int position = 0; position < count; ++position) {
      EXPECT_EQ(sixpack::convert_sixpack_sector(order[static_cast<std::size_t>(position)], count), position)
          << "count " << count;
    }
  }
}

TEST(StorageOrder, EveryCountUpTo24IsAPermutation) {
  for (int count = 1; count <= 24; ++count) {
    std::set<int> positions;
    for (int s = 0; s < count; ++s) {
      const int p = sixpack::convert_sixpack_sector(s, count);
      ASSERT_GE(p, 0);
      ASSERT_LT(p, count);
      positions.insert(p);
    }
    EXPECT_EQ(positions.size(), static_cast<std::size_t>(count));
  }
}

TEST(StorageOrder, OutsideTheTableIsRefused) {
  EXPECT_EQ(sixpack::convert_sixpack_sector(0, 25), -1);
  EXPECT_EQ(sixpack::convert_sixpack_sector(0, 255), -1);
  EXPECT_EQ(sixpack::convert_sixpack_sector(5, 5), -1);
  EXPECT_EQ(sixpack::convert_sixpack_sector(-1, 5), -1);
}

bytes sound_archive(int tracks, std::uint8_t id1 = 'A', std::uint8_t id2 = 'B') {
  fixture::sixpack_options options;
  options.id1 = id1;
  options.id2 = id2;
  return fixture::build_sixpack(fixture::patterned_d64(tracks), options);
}

TEST(DiskId, ReadOrWarned) {
  const bytes sound = sound_archive(1);
  bytes invalid = sound;
  invalid[7] = 0x00; // the second header group of sector 0
  const struct {
    bytes data;
    int result;
    sixpack::disk_id id;
    std::string line;
  } cases[] = {
      {sound_archive(1), 1, {'A', 'B', 0}, "Disk ID: AB (0x41 0x42)\n"},
      {sound_archive(1, 0, 'B'), 1, {0, 'B', 0}, "Disk ID:  (0x00 0x42)\n"},
      {sound_archive(1, 'A', 0), 1, {'A', 0, 0}, "Disk ID: A (0x41 0x00)\n"},
      {invalid, 0, {0, 0, 0}, "WARNING: Couldn't read disk ID!\n"},
      {bytes(sound.begin(), sound.begin() + 9), 0, {0, 0, 0}, "WARNING: Couldn't read disk ID!\n"},
      {{}, 0, {0, 0, 0}, "WARNING: Couldn't read disk ID!\n"},
  };
  for (const auto& c : cases) {
    sixpack::disk_id id = {0x11, 0x22, 0x33};
    testing::internal::CaptureStdout();
    EXPECT_EQ(sixpack::read_sixpack_id(c.data, id), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(id, c.id);
  }
}

struct extraction {
  int result;
  std::string printed;
  std::array<std::uint8_t, 360> image;
};

extraction extract(const bytes& data, int track, int sector, std::uint8_t id1 = 'A', std::uint8_t id2 = 'B') {
  extraction e{};
  e.image.fill(0xC7);
  // An exact-size copy, so that a read past the archive's end is caught.
  const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[data.size() + 1]);
  std::copy(data.begin(), data.end(), exact.get());
  testing::internal::CaptureStdout();
  e.result = sixpack::convert_GCR_sector(sixpack::archive(exact.get(), data.size()), e.image, track, sector,
                                         id1, id2);
  e.printed = testing::internal::GetCapturedStdout();
  return e;
}

// The copied image: sync, raw header, gap, sync, record bytes 70..325 then 0..69, gap.
TEST(SectorExtraction, CopiedImageLayout) {
  const bytes data = sound_archive(1);
  const int sector = 3;
  const extraction e = extract(data, 1, sector);
  ASSERT_EQ(e.result, 1);
  const std::size_t record_at =
      256 + 326 * static_cast<std::size_t>(sixpack::convert_sixpack_sector(sector, 21));
  bytes expected;
  expected.reserve(360);
  expected.insert(expected.end(), 5, 0xFF);
  expected.insert(expected.end(), data.begin() + 30, data.begin() + 40);
  expected.insert(expected.end(), 9, 0x55);
  expected.insert(expected.end(), 5, 0xFF);
  expected.insert(expected.end(), data.begin() + static_cast<std::ptrdiff_t>(record_at + 70),
                  data.begin() + static_cast<std::ptrdiff_t>(record_at + 326));
  expected.insert(expected.end(), data.begin() + static_cast<std::ptrdiff_t>(record_at),
                  data.begin() + static_cast<std::ptrdiff_t>(record_at + 70));
  expected.insert(expected.end(), 5, 0x55);
  EXPECT_EQ(bytes(e.image.begin(), e.image.end()), expected);
  // And it is the sector as a drive would find it: data block, then the gap.
  const bytes on_track(e.image.begin() + 29, e.image.begin() + 354);
  EXPECT_EQ(on_track,
            ref::encode(ref::data_block(fixture::d64_sector(fixture::patterned_d64(1), 1, sector))));
}

TEST(SectorExtraction, Markers) {
  const auto edited = [](auto edit) {
    fixture::sixpack_options o;
    o.id1 = 'A';
    o.id2 = 'B';
    o.edit_header = [edit](int, int s, bytes& h) {
      if (s == 1) {
        edit(h);
      }
    };
    return fixture::build_sixpack(fixture::patterned_d64(2), o);
  };
  const auto zeroed = [](std::initializer_list<std::size_t> at) {
    bytes data = sound_archive(2);
    for (std::size_t a : at) {
      data[10 + a] = 0x00; // in sector 1's header slot: no valid code
    }
    return data;
  };
  const struct {
    const char* what;
    bytes data;
    std::uint8_t id1, id2;
    std::string printed;
  } cases[] = {
      {"sound", sound_archive(2), 'A', 'B', "."},
      {"wrong track, ID matches", edited([](bytes& h) { h[3] = 9; }), 'A', 'B', "!."},
      {"wrong sector", edited([](bytes& h) { h[2] = 0; }), 'A', 'B', "!."},
      {"wrong mark", edited([](bytes& h) { h[0] = 0x09; }), 'A', 'B', "!."},
      {"checksum and fill bytes unchecked", edited([](bytes& h) {
         h[1] = 0;
         h[6] = h[7] = 0;
       }),
       'A', 'B', "."},
      {"first ID byte matches", edited([](bytes& h) { h[4] = 'X'; }), 'A', 'B', "."},
      {"second ID byte matches", edited([](bytes& h) { h[5] = 'X'; }), 'A', 'B', "."},
      {"no ID byte matches", edited([](bytes& h) {
         h[4] = 'X';
         h[5] = 'Y';
       }),
       'A', 'B', "-"},
      {"unreadable disk ID, header ID nonzero", sound_archive(2), 0, 0, "-"},
      {"invalid code in the first group", zeroed({2}), 'A', 'B', "!."},
      {"invalid code in the second group", zeroed({7}), 'A', 'B', "-"},
      // Zero ID bytes must not match header bytes that were never decoded.
      {"invalid codes in both groups", zeroed({0, 5}), 0, 0, "!-"},
  };
  for (const auto& c : cases) {
    const extraction e = extract(c.data, 1, 1, c.id1, c.id2);
    EXPECT_EQ(e.result, 1) << c.what;
    EXPECT_EQ(e.printed, c.printed) << c.what;
  }
}

// What the archive does not hold soundly is left to be generated: result 0.
TEST(SectorExtraction, NotHeld) {
  const bytes two = sound_archive(2);
  const std::size_t track1_end = 256 + 326 * 21;
  fixture::sixpack_options count0;
  count0.stored = [](int t) { return t == 1 ? 0 : 21; };
  fixture::sixpack_options count30;
  count30.stored = [](int t) { return t == 1 ? 30 : 21; };
  const struct {
    const char* what;
    bytes data;
    int track, sector;
    std::string printed;
  } cases[] = {
      {"track 41", two, 41, 0, ""},
      {"track 42", two, 42, 3, ""},
      {"record at the archive's end", two, 3, 0, ""},
      {"record past the archive's end", two, 20, 0, ""},
      {"count 00", fixture::build_sixpack(fixture::patterned_d64(1), count0), 1, 0, "(00) "},
      {"count above 24", fixture::build_sixpack(fixture::patterned_d64(1), count30), 1, 0, "(30) "},
      {"archive shorter than a header area", bytes(two.begin(), two.begin() + 255), 1, 0, ""},
      {"next header area cut short", bytes(two.begin(), two.begin() + track1_end + 255), 2, 0, ""},
      {"sector record cut short", bytes(two.begin(), two.end() - 1), 2, 13, ""}, // stored last
  };
  for (const auto& c : cases) {
    const extraction e = extract(c.data, c.track, c.sector);
    EXPECT_EQ(e.result, 0) << c.what;
    EXPECT_EQ(e.printed, c.printed) << c.what;
  }
  // The record of more than 24 sectors still says where the next one begins.
  const bytes after30 = fixture::build_sixpack(fixture::patterned_d64(2), count30);
  EXPECT_EQ(extract(after30, 2, 0, 0, 0).printed, "(21) .");
  // In a cut-short record the sectors that are whole are still copied.
  const bytes cut(two.begin(), two.end() - 1);
  EXPECT_EQ(extract(cut, 2, 5).result, 1);
  EXPECT_EQ(extract(cut, 2, 0).printed, "(21) .");
}

// The load's own failures between its passes: a part that grows or shrinks
// after it was measured ends the load before anything is stored past the
// buffer or left unread in it.
std::filesystem::path changing_part;
void grow_part() { fixture::write_file(changing_part, bytes(5000, 0x11)); }
void shrink_part() { fixture::write_file(changing_part, bytes(10, 0x11)); }

TEST(LoadDeathTest, PartChangesBetweenPasses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto cwd = std::filesystem::current_path();
  for (auto change : {grow_part, shrink_part}) {
    proc::temp_dir dir;
    fixture::write_parts(dir.path(), "disk", bytes(600, 0x22));
    changing_part = dir / "3!!disk.prg";
    std::filesystem::current_path(dir.path());
    EXPECT_EXIT(sixpack::load_sixpack("disk", change), testing::ExitedWithCode(255),
                "^Error: File ended too soon!\n$");
    std::filesystem::current_path(cwd);
  }
}

} // namespace
