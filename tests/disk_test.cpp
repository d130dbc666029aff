// Whole conversions: real and patterned disks through Sixpack archives and
// trevok, read back as a drive reads them.
#include "console_text.h"
#include "fixture.h"
#include "g64_reader.h"
#include "process.h"
#include "reference_gcr.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using fixture::bytes;

const std::filesystem::path fixtures = TREVOK_FIXTURES;

constexpr std::size_t bam_at = 0x16500; // track 18, sector 0
std::uint8_t d64_id1(const fixture::d64& d) { return d.data[bam_at + 0xA2]; }
std::uint8_t d64_id2(const fixture::d64& d) { return d.data[bam_at + 0xA3]; }

struct conversion {
  proc::result run;
  bytes image;
};

// Writes the archive as parts of "disk" and converts it.
conversion convert(const bytes& archive, std::vector<std::string> extra_args = {}) {
  proc::temp_dir dir;
  fixture::write_parts(dir.path(), "disk", archive);
  extra_args.push_back("disk");
  conversion c{proc::run_trevok(dir.path(), extra_args), {}};
  c.image = fixture::read_file(dir / "disk.g64");
  return c;
}

std::vector<long> part_lengths(const bytes& archive) {
  std::vector<long> lengths;
  for (std::size_t p = 0; p < 6; ++p) {
    lengths.push_back(static_cast<long>(archive.size() * (p + 1) / 6 - archive.size() * p / 6 + 3));
  }
  return lengths;
}

// The text of one track's progress: each sector's number and what follows it.
std::string track_line(int track, const std::vector<std::string>& after_sector) {
  char head[32];
  std::snprintf(head, sizeof head, "\nTrack: %2d - Sector: ", track);
  std::string line = head;
  for (std::size_t s = 0; s < after_sector.size(); ++s) {
    line += std::to_string(s) + after_sector[s];
  }
  return line;
}

// A track whose record holds `count` sectors and `copied` of its sectors pass
// both checks; the rest are generated.
std::string held_line(int track, int count, int copied) {
  char head[8];
  std::snprintf(head, sizeof head, "(%02d) %s", count, copied > 0 ? "." : "");
  std::vector<std::string> after{head};
  for (int s = 1; s < ref::sectors_on(track); ++s) {
    after.emplace_back(s < copied ? "." : "");
  }
  return track_line(track, after);
}

std::string generated_line(int track) {
  return track_line(track, std::vector<std::string>(static_cast<std::size_t>(ref::sectors_on(track))));
}

bytes generated_sector(int track, int sector, std::uint8_t id1, std::uint8_t id2) {
  bytes image(5, 0xFF);
  const bytes header = ref::encode(ref::sector_header(track, sector, id1, id2));
  image.insert(image.end(), header.begin(), header.end());
  image.insert(image.end(), 9, 0x55);
  image.insert(image.end(), 5, 0xFF);
  const bytes block = ref::encode(ref::data_block(bytes(256, 0)));
  image.insert(image.end(), block.begin(), block.end());
  image.insert(image.end(), 6, 0x55);
  return image;
}

bytes slot(const bytes& image, int track, int sector) {
  const std::size_t at =
      686 + 7930 * static_cast<std::size_t>(track - 1) + 360 * static_cast<std::size_t>(sector);
  return bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
               image.begin() + static_cast<std::ptrdiff_t>(at + 360));
}

void expect_reads_back(const bytes& image, const fixture::d64& disk, int tracks) {
  const reader::disk read = reader::read_g64(image);
  EXPECT_TRUE(read.errors.empty()) << read.errors.front();
  std::vector<std::string> errors;
  const fixture::d64 back = reader::to_d64(read, tracks, errors);
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_TRUE(back.data == disk.data) << "the disk read back differs";
}

TEST(Reader, ReadsTheG64ThatCc1541Wrote) {
  const fixture::d64 disk = fixture::read_d64(fixtures / "cc1541.d64");
  const bytes image = fixture::read_file(fixtures / "cc1541.g64");
  expect_reads_back(image, disk, 35);
}

TEST(RoundTrip, RealDiskIsReadBackWhole) {
  const fixture::d64 disk = fixture::read_d64(fixtures / "cc1541.d64");
  ASSERT_EQ(d64_id1(disk), 'T');
  ASSERT_EQ(d64_id2(disk), 'V');
  fixture::sixpack_options o;
  o.id1 = d64_id1(disk);
  o.id2 = d64_id2(disk);
  const conversion c = convert(fixture::build_sixpack(disk, o));
  EXPECT_EQ(c.run.err, "");
  EXPECT_EQ(c.run.status, 255);
  ASSERT_EQ(c.image.size(), 333744u);
  expect_reads_back(c.image, disk, 35);
  // Tracks 36 to 42 are formatted and empty, with the archive's ID.
  const reader::disk read = reader::read_g64(c.image);
  for (int t = 36; t <= 42; ++t) {
    for (int s = 0; s < 17; ++s) {
      const auto& found = read.sectors.at({t, s});
      EXPECT_EQ(found.data, bytes(256, 0));
      EXPECT_EQ(found.id1, 'T');
      EXPECT_EQ(found.id2, 'V');
    }
  }
}

// Every sector holds data of its own, so a sector taken from the wrong
// storage position shows: this proves the orders of 21, 19, 18 and 17.
TEST(RoundTrip, PatternedDiskAndTheWholeProgressText) {
  const fixture::d64 disk = fixture::patterned_d64(35);
  fixture::sixpack_options o;
  o.id1 = 'A';
  o.id2 = 'B';
  const bytes archive = fixture::build_sixpack(disk, o);
  const conversion c = convert(archive);
  std::string expected = banner + size_lines("disk", part_lengths(archive)) + "Disk ID: AB (0x41 0x42)\n";
  for (int t = 1; t <= 35; ++t) {
    expected += held_line(t, ref::sectors_on(t), ref::sectors_on(t));
  }
  for (int t = 36; t <= 42; ++t) {
    expected += generated_line(t);
  }
  EXPECT_EQ(c.run.out, expected);
  EXPECT_EQ(c.run.err, "");
  EXPECT_EQ(c.run.status, 255);
  expect_reads_back(c.image, disk, 35);
  EXPECT_EQ(slot(c.image, 42, 16), generated_sector(42, 16, 'A', 'B'));
  EXPECT_EQ(slot(c.image, 36, 0), generated_sector(36, 0, 'A', 'B'));
}

TEST(RoundTrip, PartialArchiveLeavesTheRestFormattedEmpty) {
  const fixture::d64 disk = fixture::patterned_d64(35);
  fixture::d64 first20{
      20, bytes(disk.data.begin(), disk.data.begin() + static_cast<std::ptrdiff_t>(fixture::d64_size(20)))};
  fixture::sixpack_options o;
  o.id1 = 'P';
  o.id2 = 'Q';
  const conversion c = convert(fixture::build_sixpack(first20, o));
  EXPECT_EQ(c.run.err, "");
  const reader::disk read = reader::read_g64(c.image);
  EXPECT_TRUE(read.errors.empty());
  fixture::d64 expected = first20;
  expected.tracks = 42;
  expected.data.resize(fixture::d64_size(42), 0);
  std::vector<std::string> errors;
  EXPECT_TRUE(reader::to_d64(read, 42, errors).data == expected.data);
  EXPECT_TRUE(errors.empty());
  for (int t = 21; t <= 42; ++t) {
    EXPECT_EQ(slot(c.image, t, 0), generated_sector(t, 0, 'P', 'Q')) << t;
    EXPECT_EQ(read.sectors.at({t, 1}).id1, 'P');
  }
}

// Damaged and unusual records, each on a track of its own.
TEST(RoundTrip, DamagedRecordsAndTheirMarkers) {
  const fixture::d64 disk = fixture::patterned_d64(7);
  fixture::sixpack_options o;
  o.id1 = 'A';
  o.id2 = 'B';
  o.stored = [](int t) {
    switch (t) {
    case 2: return 17; // fewer than the 21 of the track
    case 3: return 0;
    case 4: return 23; // more than the track has
    case 6: return 8;  // stored in sector order
    case 7: return 5;
    default: return ref::sectors_on(t);
    }
  };
  o.edit_header = [](int t, int s, bytes& h) {
    if (t == 5 && s == 2) {
      h[3] = 9; // wrong track, ID right
    }
    if (t == 5 && s == 3) {
      h[4] = 'X'; // one ID byte right
    }
    if (t == 5 && s == 4) {
      h[4] = 'X';
      h[5] = 'Y'; // no ID byte right
    }
    h[1] = static_cast<std::uint8_t>(h[2] ^ h[3] ^ h[4] ^ h[5]); // a header a drive accepts
  };
  const bytes archive = fixture::build_sixpack(disk, o);
  const conversion c = convert(archive, {"-i", "0x31", "0x32"});

  std::vector<std::string> t5(21, ".");
  t5[0] = "(21) .";
  t5[2] = "!.";
  t5[4] = "-";
  std::string expected = banner + "ID: 12\n" + size_lines("disk", part_lengths(archive)) +
                         "Disk ID: AB (0x41 0x42)\n" + held_line(1, 21, 21) + held_line(2, 17, 17) +
                         held_line(3, 0, 0) + held_line(4, 23, 21) + track_line(5, t5) + held_line(6, 8, 8) +
                         held_line(7, 5, 5);
  for (int t = 8; t <= 42; ++t) {
    expected += generated_line(t);
  }
  EXPECT_EQ(c.run.out, expected);
  EXPECT_EQ(c.run.err, "");

  // What the drive finds: copied sectors hold the disk's data, the others are
  // formatted empty with the archive's ID (never the one given with -i).
  const reader::disk read = reader::read_g64(c.image);
  ASSERT_EQ(read.errors.size(), 1u) << ::testing::PrintToString(read.errors);
  EXPECT_EQ(read.errors[0], "track 5 sector 2: header says track 9");
  const auto held = [&](int t, int s) {
    return t == 1 || t == 4 || t == 5 || (t == 2 && s < 17) || (t == 6 && s < 8) || (t == 7 && s < 5);
  };
  for (int t = 1; t <= 7; ++t) {
    for (int s = 0; s < ref::sectors_on(t); ++s) {
      if (t == 5 && s == 2) {
        continue;
      }
      const auto& found = read.sectors.at({t, s});
      EXPECT_EQ(found.data, held(t, s) ? fixture::d64_sector(disk, t, s) : bytes(256, 0)) << t << "/" << s;
      if (!held(t, s)) {
        EXPECT_EQ(found.id1, 'A');
        EXPECT_EQ(found.id2, 'B');
      }
    }
  }
  EXPECT_EQ(read.sectors.at({5, 4}).id1, 'Y'); // the header is copied as it is
}

TEST(RoundTrip, UnreadableDiskIdGivesZeroIds) {
  const fixture::d64 disk = fixture::patterned_d64(1);
  fixture::sixpack_options o;
  o.id1 = 'A';
  o.id2 = 'B';
  bytes archive = fixture::build_sixpack(disk, o);
  archive[9] = 0xFF; // sector 0's second header group: no longer a code
  const conversion c = convert(archive, {"-i", "0x41", "0x42"});
  EXPECT_NE(c.run.out.find("ID: AB\n"), std::string::npos);
  EXPECT_NE(c.run.out.find("\nWARNING: Couldn't read disk ID!\n\nTrack:  1 - Sector: 0(21) -1-2-"),
            std::string::npos);
  EXPECT_EQ(slot(c.image, 2, 0), generated_sector(2, 0, 0, 0));
  EXPECT_EQ(c.image.size(), 333744u);
}

TEST(Sample, ConvertsToTheDiskItWasMadeFrom) {
  const std::filesystem::path examples = TREVOK_EXAMPLES;
  proc::temp_dir dir;
  for (int p = 1; p <= 6; ++p) {
    const std::string part = std::to_string(p) + "!!sample.prg";
    std::filesystem::copy_file(examples / part, dir / part);
  }
  const proc::result r = proc::run_trevok(dir.path(), {"sample"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Disk ID: SX (0x53 0x58)\n"), std::string::npos);
  const bytes image = fixture::read_file(dir / "sample.g64");
  expect_reads_back(image, fixture::read_d64(fixtures / "sample.d64"), 35);
  // The same archive gives the same bytes, run after run.
  const proc::result again = proc::run_trevok(dir.path(), {"sample", "again.g64"});
  EXPECT_EQ(again.out, r.out);
  EXPECT_TRUE(fixture::read_file(dir / "again.g64") == image);
}

} // namespace
