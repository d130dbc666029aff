// Reading images as a 1541 reads the disk: G64 images made by cc1541 and by
// trevok from the fixture builder's damaged archives, the same images with
// every track turned and shifted by bits, hostile images, D64 images; the
// C API over the readers; --verify and a G64 named where an archive stands.
#include "cli/cli.h"
#include "core/core.h"
#include "trevok/trevok.h"

#include "console_text.h"
#include "differential.h"
#include "drive_model.h"
#include "fixture.h"
#include "g64_reader.h"
#include "process.h"
#include "reference_gcr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include <unistd.h>

namespace {

using fixture::bytes;

const std::filesystem::path fixtures = TREVOK_FIXTURES;

constexpr std::size_t first_track_at = 684, block_size = 7930;

std::size_t block_of(int track) { return first_track_at + block_size * static_cast<std::size_t>(track - 1); }

void put_le(bytes& b, std::size_t at, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) {
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

std::array<trevok::core::part, 6> parts_of(const bytes& archive, std::vector<bytes>& files,
                                           std::vector<std::string>& names) {
  std::array<trevok::core::part, 6> parts{};
  files.clear();
  names.clear();
  for (std::size_t p = 0; p < 6; ++p) {
    bytes part = {0x01, 0x08, 0x00};
    part.insert(part.end(), archive.begin() + static_cast<std::ptrdiff_t>(archive.size() * p / 6),
                archive.begin() + static_cast<std::ptrdiff_t>(archive.size() * (p + 1) / 6));
    files.push_back(std::move(part));
    names.push_back(std::to_string(p + 1) + "!!disk.prg");
  }
  for (std::size_t p = 0; p < 6; ++p) {
    parts[p] = {names[p], files[p]};
  }
  return parts;
}

// trevok's image of an archive, and the conversion's result with its contents.
struct written {
  trevok::core::result conversion;
  bytes image;
};
written convert(const bytes& archive) {
  std::vector<bytes> files;
  std::vector<std::string> names;
  trevok::core::request r;
  r.archive_name = "disk";
  r.contents = true;
  r.parts = parts_of(archive, files, names);
  written w;
  w.image.assign(333744, 0);
  w.conversion = trevok::core::convert(r, trevok::core::image(w.image.data(), w.image.size()));
  return w;
}

trevok::core::result read(const bytes& image, const std::string& name = "disk.g64") {
  return trevok::core::read_g64({name, image, true});
}

std::uint8_t error_in(const trevok::core::result& c, int t, int s) {
  return c.report.track[t - 1].sector[s].error;
}
bytes data_in(const bytes& d64, int t, int s) {
  const auto at = static_cast<std::ptrdiff_t>(fixture::d64_offset(t, s));
  return {d64.begin() + at, d64.begin() + at + 256};
}

// What a drive reads from trevok's image of the damaged archive: the error
// byte the builder's damage gives; the data the disk holds, zero where the
// archive does not hold the sector (track 3 from sector 10 on, tracks 4 to
// 35: written formatted and empty, so sound).
struct expected_read {
  std::map<std::pair<int, int>, std::uint8_t> errors = {{{1, 1}, 0x02}, {{1, 2}, 0x09}, {{1, 3}, 0x0B},
                                                        {{2, 1}, 0x04}, {{2, 2}, 0x05}, {{2, 3}, 0x06},
                                                        {{2, 4}, 0x04}};
  std::uint8_t error(int t, int s) const {
    const auto e = errors.find({t, s});
    return e == errors.end() ? 0x01 : e->second;
  }
  bytes data(const fixture::d64& disk, int t, int s) const {
    const bool held = t <= 2 || (t == 3 && s < 10);
    return held && !(t == 1 && s == 1) ? fixture::d64_sector(disk, t, s) : bytes(256, 0);
  }
};

void expect_damaged_read(const trevok::core::result& c, const fixture::d64& disk, const std::string& what) {
  ASSERT_EQ(c.error, TREVOK_OK) << what << c.err;
  const expected_read want;
  ASSERT_EQ(c.d64.size(), 175531u) << what;
  for (int t = 1; t <= 35; ++t) {
    for (int s = 0; s < ref::sectors_on(t); ++s) {
      EXPECT_EQ(error_in(c, t, s), want.error(t, s)) << what << " " << t << "/" << s;
      EXPECT_EQ(c.d64[174848 + fixture::d64_offset(t, s) / 256], want.error(t, s))
          << what << " " << t << "/" << s;
      EXPECT_EQ(c.report.track[t - 1].sector[s].source, TREVOK_READ);
      if (!(t == 2 && s == 3)) { // its invalid code reads as 0x00
        EXPECT_EQ(data_in(c.d64, t, s), want.data(disk, t, s)) << what << " " << t << "/" << s;
      }
    }
  }
}

// Every track of the image turned by `bits` as the disk turns: bit i of the
// new track is bit i + bits of the old, around its end.
bytes turned(const bytes& image, std::size_t bits) {
  bytes out = image;
  for (int t = 1; t <= 42; ++t) {
    const std::size_t at = block_of(t) + 2;
    const std::size_t n = 8 * std::size_t{static_cast<std::size_t>(image[at - 2] | image[at - 1] << 8)};
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t from = (i + bits) % n;
      const unsigned bit = (image[at + from / 8] >> (7 - from % 8)) & 1u;
      auto& byte = out[at + i / 8];
      byte = static_cast<std::uint8_t>((byte & ~(0x80u >> (i % 8))) | bit << (7 - i % 8));
    }
  }
  return out;
}

TEST(ReadG64, Cc1541ImageReadsToItsD64) {
  // tests/fixtures/cc1541.g64 is cc1541 -g's image of cc1541.d64.
  const bytes image = fixture::read_file(fixtures / "cc1541.g64");
  const trevok::core::result c = read(image, "cc1541.g64");
  ASSERT_EQ(c.error, TREVOK_OK) << c.err;
  EXPECT_EQ(c.d64, fixture::read_file(fixtures / "cc1541.d64")); // 35 tracks, no error table
  // The ID its headers carry, as the tests' own drive-like reader finds it.
  const reader::disk independent = reader::read_g64(image);
  ASSERT_EQ(independent.errors, std::vector<std::string>{});
  EXPECT_EQ(c.report.id1, independent.sectors.at({18, 0}).id1);
  EXPECT_EQ(c.report.id2, independent.sectors.at({18, 0}).id2);
  EXPECT_NE(c.listing.find("\"GAME\""), std::string::npos) << c.listing;
  EXPECT_NE(c.out.find("\nTrack: 18 - Sector: 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n"),
            std::string::npos)
      << c.out;
  EXPECT_EQ(c.out.find("Track: 36"), std::string::npos); // the image holds 35 tracks
  EXPECT_NE(c.json.find("\"source\":\"read\""), std::string::npos);

  // Its track 5 pointed past the end of the file: cc1541's D64 but for
  // track 5, zero and error byte 03 in the table.
  bytes spoilt = image;
  put_le(spoilt, 12 + 4 * 8, static_cast<std::uint32_t>(spoilt.size() + 1), 4);
  const trevok::core::result d = read(spoilt, "cc1541.g64");
  ASSERT_EQ(d.error, TREVOK_OK) << d.err;
  bytes want = fixture::read_file(fixtures / "cc1541.d64");
  std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(fixture::d64_offset(5, 0)), 21 * 256, 0);
  want.resize(175531, 0x01);
  std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(174848 + fixture::d64_offset(5, 0) / 256), 21, 0x03);
  EXPECT_TRUE(d.d64 == want);
  EXPECT_NE(d.out.find("\nTrack 5: offset beyond the end of the file in the image's table, not read\n"),
            std::string::npos);
}

bool cc1541_installed() {
  return proc::run_in_child(std::filesystem::current_path(), [] {
           execlp("cc1541", "cc1541", "-h", nullptr);
           return 127;
         }).status != 127;
}

// cc1541 with these options in `dir`, each of `files` written to the disk
// as a file of its name (4 files of `file_size` bytes, none where 0).
proc::result run_cc1541(const std::filesystem::path& dir, const std::vector<std::string>& options,
                        std::size_t file_size) {
  std::vector<std::string> args = {"cc1541", "-q"};
  args.insert(args.end(), options.begin(), options.end());
  for (int f = 0; file_size != 0 && f < 4; ++f) {
    bytes file(file_size);
    for (std::size_t i = 0; i < file.size(); ++i) {
      file[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(f) * 31 + i / 251);
    }
    const std::string name = "file" + std::to_string(f);
    fixture::write_file(dir / name, file);
    args.insert(args.end(), {"-f", name, "-w", name});
  }
  args.emplace_back("disk.d64");
  return proc::run_in_child(dir, [&] {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    execvp("cc1541", argv.data());
    return 127;
  });
}

// More images of cc1541's own, made here where it is installed: an empty
// disk, a full one with interleave 1, one with another disk name and ID;
// each reads to the D64 cc1541 writes beside it, with the ID its headers
// carry as the tests' own reader finds it.
TEST(ReadG64, Cc1541ImagesMadeHere) {
  if (!cc1541_installed()) {
    GTEST_SKIP() << "cc1541 is not installed";
  }
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::size_t file_size; // of each of the files written, none where 0
  } cases[] = {
      {"empty", {"-n", "empty"}, 0},
      {"full, interleave 1", {"-n", "full", "-i", "fu", "-S", "1"}, 40000},
      {"another name and ID", {"-n", "digits 0123", "-i", "9z"}, 3000},
  };
  for (const auto& c : cases) {
    proc::temp_dir dir;
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-g", "disk.g64"});
    const proc::result made = run_cc1541(dir.path(), options, c.file_size);
    ASSERT_EQ(made.status, 0) << c.what << made.err;
    const bytes image = fixture::read_file(dir / "disk.g64");
    const trevok::core::result r = read(image);
    ASSERT_EQ(r.error, TREVOK_OK) << c.what << r.err;
    EXPECT_TRUE(r.d64 == fixture::read_file(dir / "disk.d64")) << c.what;
    const reader::disk independent = reader::read_g64(image);
    ASSERT_EQ(independent.errors, std::vector<std::string>{}) << c.what;
    EXPECT_EQ(r.report.id1, independent.sectors.at({18, 0}).id1) << c.what;
    EXPECT_EQ(r.report.id2, independent.sectors.at({18, 0}).id2) << c.what;
  }
}

// A 40-track disk whose tracks 36 to 40 are formatted and empty but whose
// BAM covers them, in the layouts of cc1541 -4 (from 0xC0) and -5 (from
// 0xAC), reads to its 40-track D64: cc1541's own, through trevok's image
// of it; with files there, or with none.
TEST(ReadG64, FortyTracksWhereTheBamCoversThem) {
  if (!cc1541_installed()) {
    GTEST_SKIP() << "cc1541 is not installed";
  }
  for (const char* layout : {"-4", "-5"}) {
    for (const std::size_t file_size : {std::size_t{0}, std::size_t{3000}}) {
      proc::temp_dir dir;
      const proc::result made = run_cc1541(dir.path(), {layout, "-n", "forty"}, file_size);
      ASSERT_EQ(made.status, 0) << layout << made.err;
      fixture::d64 disk{40, fixture::read_file(dir / "disk.d64")};
      ASSERT_EQ(disk.data.size(), 196608u) << layout;
      ASSERT_TRUE(std::all_of(disk.data.begin() + static_cast<std::ptrdiff_t>(fixture::d64_offset(36, 0)),
                              disk.data.end(), [](std::uint8_t b) { return b == 0; }))
          << layout;
      const trevok::core::result c = read(convert(fixture::build_sixpack(disk)).image);
      ASSERT_EQ(c.error, TREVOK_OK) << layout;
      EXPECT_TRUE(c.d64 == disk.data) << layout << " " << file_size << ": " << c.d64.size();
    }
  }
}

TEST(ReadG64, TrevoksImageOfDamagedArchiveReadsAsTheDamage) {
  const fixture::d64 disk = fixture::patterned_d64(3);
  const written w = convert(fixture::build_sixpack(disk, fixture::one_damage_a_sector()));
  const trevok::core::result c = read(w.image);
  expect_damaged_read(c, disk, "as written");
  EXPECT_NE(c.out.find("\nTrack: 1 - Sector: 0 1(20) 2(27) 3(29) 4 "), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("\nTrack: 2 - Sector: 0 1(22) 2(23) 3(24) 4(22) 5 "), std::string::npos) << c.out;
  EXPECT_TRUE(trevok::core::verify(w.conversion, trevok::core::read_g64({"disk.g64", w.image})).passed);
}

// Turned by whole bytes and by 1 to 7 bits, the same sectors read; a turn
// that puts sector 0's data block across the track's end, and one that
// splits its sync there, too.
TEST(ReadG64, TurnedAndShiftedTracksReadTheSame) {
  const fixture::d64 disk = fixture::patterned_d64(3);
  const written w = convert(fixture::build_sixpack(disk, fixture::one_damage_a_sector()));
  const std::size_t data_at = std::size_t{8} * 29; // sector 0's data block, in bits from the track's start
  const std::size_t across_the_end =
      data_at + std::size_t{8} * 100 + 3; // it begins 100 bytes and 3 bits before the end
  for (const std::size_t bits :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{6},
        std::size_t{7}, std::size_t{8 * 3 + 5}, std::size_t{8 * 4001 + 1}, across_the_end}) {
    expect_damaged_read(read(turned(w.image, bits)), disk, "turned " + std::to_string(bits));
  }
}

TEST(ReadG64, WhereTheDataBlockWrapsTheTrackItIsRead) {
  // One sector on a track of its own length: its data block runs past the
  // end of the track's bytes and on at their start.
  fixture::d64 disk = fixture::patterned_d64(35);
  const written w = convert(fixture::build_sixpack(disk));
  bytes image = w.image;
  const std::size_t at = block_of(1) + 2;
  const bytes sector0(image.begin() + static_cast<std::ptrdiff_t>(at),
                      image.begin() + static_cast<std::ptrdiff_t>(at + 360));
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(at),
            image.begin() + static_cast<std::ptrdiff_t>(at + 7692), 0x55);
  // The sector's 360 bytes begin 100 bytes before the end of the 7692.
  for (std::size_t i = 0; i < 360; ++i) {
    image[at + (7692 - 100 + i) % 7692] = sector0[i];
  }
  const trevok::core::result c = read(image);
  ASSERT_EQ(c.error, TREVOK_OK);
  EXPECT_EQ(error_in(c, 1, 0), 0x01);
  EXPECT_EQ(data_in(c.d64, 1, 0), fixture::d64_sector(disk, 1, 0));
  EXPECT_EQ(error_in(c, 1, 1), 0x02); // gone with the rest of the track
}

using differential::image_of;

// Syncs of 10 to 40 bits, each track turned by 0 to 7 bits so that they
// begin at every bit of a byte: every sector reads.
TEST(ReadG64, SyncsOfAnyLengthAtAnyBit) {
  for (const std::size_t sync : {10, 11, 12, 13, 14, 15, 16, 17, 20, 40}) {
    for (std::size_t turn = 0; turn < 8; ++turn) {
      const bytes image = image_of({{1, model::sound_track(1, 'A', 'B', sync, 7692, turn)},
                                    {18, model::sound_track(18, 'A', 'B', sync, 7142, turn)}});
      const trevok::core::result c = trevok::core::read_g64({"s.g64", image});
      ASSERT_EQ(c.error, TREVOK_OK);
      int unread = 0;
      for (const int t : {1, 18}) {
        for (int s = 0; s < ref::sectors_on(t); ++s) {
          const auto want = model::sound_data(t, s);
          unread +=
              error_in(c, t, s) != 0x01 ||
              !std::equal(want.begin(), want.end(),
                          c.sector_data.begin() + static_cast<std::ptrdiff_t>(fixture::d64_offset(t, s)));
        }
      }
      EXPECT_EQ(unread, 0) << "sync " << sync << ", turned " << turn;
    }
  }
}

// The library's reader and the tests' own drive model, which goes bit by
// bit, read the same 10,004 random tracks (41 an image, beside a sound
// track 18 that gives the disk's ID): syncs of 10 to 40 bits at every bit,
// tracks turned by any number of bits, bad codes, short gaps, duplicate
// headers, runs of zeros.  Every sector's error byte and data alike.
TEST(ReadG64, RandomTracksReadAsTheDriveModelReadsThem) {
  std::mt19937_64 random(26);
  const bytes track_18 = model::sound_track(18, 'A', 'B', 40, 7142, 3);
  int differ = 0;
  std::string first;
  for (int i = 0; i < 244; ++i) {
    differential::track_bytes tracks{{18, track_18}};
    for (int t = 1; t <= 42; ++t) {
      if (t != 18) {
        tracks[t] = model::random_track(random, t, 'A', 'B');
      }
    }
    const std::string difference =
        differential::first_difference(trevok::core::read_g64({"r.g64", image_of(tracks)}), tracks, 'A', 'B');
    if (!difference.empty() && differ++ == 0) {
      first = "image " + std::to_string(i) + ", " + difference;
    }
  }
  EXPECT_EQ(differ, 0) << first;
}

// A 40-track disk reads to a 40-track D64; one whose tracks 36 to 40 are
// formatted and empty to a 35-track one.
TEST(ReadG64, FortyTracksWhereTracksAbove35HoldData) {
  for (const bool empty_above_35 : {false, true}) {
    fixture::d64 disk = fixture::patterned_d64(40);
    if (empty_above_35) {
      std::fill(disk.data.begin() + static_cast<std::ptrdiff_t>(fixture::d64_offset(36, 0)), disk.data.end(),
                0);
    }
    const written w = convert(fixture::build_sixpack(disk));
    const trevok::core::result c = read(w.image);
    ASSERT_EQ(c.error, TREVOK_OK);
    EXPECT_EQ(c.d64.size(), fixture::d64_size(empty_above_35 ? 35 : 40)) << empty_above_35;
    EXPECT_TRUE(std::equal(c.d64.begin(), c.d64.end(), disk.data.begin())) << empty_above_35;
    const trevok::core::verification v =
        trevok::core::verify(w.conversion, trevok::core::read_g64({"d.g64", w.image}));
    EXPECT_EQ(v.out, "Verified: all 768 sectors read back as written.\n") << v.err;
  }
}

// Each image that cannot be read as a whole refused with its code and a
// message naming the file; the buffer is exactly the file, so a read past
// it is the address sanitizer's finding.
TEST(ReadG64, HostileImagesAreRefused) {
  const written w = convert(fixture::build_sixpack(fixture::patterned_d64(35)));
  const struct {
    const char* what;
    std::function<void(bytes&)> edit;
    int error;
    const char* message;
  } cases[] = {
      {"signature", [](bytes& b) { b[3] = 'X'; }, TREVOK_E_G64_SIGNATURE, "no G64 signature"},
      {"version", [](bytes& b) { b[8] = 1; }, TREVOK_E_G64_VERSION, "its G64 version is not 0"},
      {"entries", [](bytes& b) { b[9] = 86; }, TREVOK_E_G64_ENTRIES, "more than 84 track entries"},
      {"no entries", [](bytes& b) { b[9] = 0; }, TREVOK_E_G64_NO_ENTRIES, "its table has 0 track entries"},
      {"header cut", [](bytes& b) { b.resize(11); }, TREVOK_E_G64_TRUNCATED,
       "the file ends inside its header or tables"},
      {"tables cut", [](bytes& b) { b.resize(600); }, TREVOK_E_G64_TRUNCATED,
       "the file ends inside its header or tables"},
  };
  for (const auto& c : cases) {
    bytes image = w.image;
    c.edit(image);
    const trevok::core::result r = read(image, "bad.g64");
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.err, std::string("Cannot read G64 image bad.g64: ") + c.message + ".\n") << c.what;
    EXPECT_NE(std::string(trevok_strerror(c.error)), "unknown error") << c.what;
  }
}

// A table entry the file cannot give spoils its own track alone: it reads
// as a track a drive finds no sync on (every sector DOS 21), has its own
// line, and the rest of the image is read.
TEST(ReadG64, TableEntryFaultsSpoilTheirTrackAlone) {
  const fixture::d64 disk = fixture::patterned_d64(35);
  const written w = convert(fixture::build_sixpack(disk));
  const struct {
    const char* what;
    std::function<void(bytes&)> edit;
    std::vector<std::string> lines; // each entry's, in track order
    int first, last;                // the tracks read as without sync
    std::string message;            // the first entry's, as a refusal words it
  } cases[] = {
      {"offset",
       [](bytes& b) { put_le(b, 12 + 4 * 32, 333743, 4); },
       {"Track 17: offset beyond the end of the file in the image's table, not read"},
       17,
       17,
       "track 17 begins beyond the end of the file"},
      {"half-track offset",
       [](bytes& b) { put_le(b, 12 + 4 * 35, 0xFFFFFFFF, 4); },
       {"Track 18.5: offset beyond the end of the file in the image's table, not read"},
       0,
       -1,
       "track 18.5 begins beyond the end of the file"},
      {"empty track",
       [](bytes& b) { put_le(b, block_of(5), 0, 2); },
       {"Track 5: length 0 in the image's table, not read"},
       5,
       5,
       "track 5 holds 0 bytes"},
      {"track too long",
       [](bytes& b) { put_le(b, block_of(7), 7929, 2); },
       {"Track 7: length above the maximum track size in the image's table, not read"},
       7,
       7,
       "track 7 is longer than the image's maximum track size"},
      {"maximum below zones 2 and 3",
       [](bytes& b) { put_le(b, 10, 7000, 2); },
       {"Track 1: length above the maximum track size in the image's table, not read",
        "Track 24: length above the maximum track size in the image's table, not read"},
       1,
       24,
       "track 1 is longer than the image's maximum track size"},
      {"file cut in a track",
       [](bytes& b) { b.resize(b.size() - 2000); },
       {"Track 42: length past the end of the file in the image's table, not read"},
       42,
       42,
       "track 42 runs past the end of the file"},
      {"half the file",
       [](bytes& b) { b.resize(b.size() / 2); },
       {"Track 22: offset beyond the end of the file in the image's table, not read",
        "Track 42: offset beyond the end of the file in the image's table, not read"},
       22,
       42,
       "track 22 begins beyond the end of the file"},
      {"track past the end",
       [](bytes& b) {
         put_le(b, 12 + 4 * 2, 333744 - 100, 4);
         put_le(b, 333744 - 100, 7000, 2);
       },
       {"Track 2: length past the end of the file in the image's table, not read"},
       2,
       2,
       "track 2 runs past the end of the file"},
      {"speed map beyond the file",
       [](bytes& b) { put_le(b, 348 + 4 * 4, 333744 - 10, 4); },
       {"Track 3: speed entry out of range in the image's table, not read"},
       3,
       3,
       "track 3 has a speed entry out of range"},
      {"speed map inside the header",
       [](bytes& b) { put_le(b, 348 + 4 * 4, 0x13, 4); },
       {"Track 3: speed entry out of range in the image's table, not read"},
       3,
       3,
       "track 3 has a speed entry out of range"},
      {"speed map inside the tables",
       [](bytes& b) { put_le(b, 348 + 4 * 4, 600, 4); },
       {"Track 3: speed entry out of range in the image's table, not read"},
       3,
       3,
       "track 3 has a speed entry out of range"},
  };
  for (const auto& c : cases) {
    bytes image = w.image;
    c.edit(image);
    const trevok::core::result r = read(image, "bad.g64");
    ASSERT_EQ(r.error, TREVOK_OK) << c.what << r.err;
    EXPECT_EQ(r.err, "") << c.what;
    for (const std::string& line : c.lines) {
      EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << c.what << r.out;
    }
    ASSERT_FALSE(r.table_faults.empty()) << c.what;
    EXPECT_EQ(r.table_faults.size(), c.first > 0 ? static_cast<std::size_t>(c.last - c.first + 1) : 1u)
        << c.what;
    EXPECT_EQ(r.table_faults[0].message, "Cannot read G64 image bad.g64: " + c.message + ".\n") << c.what;
    ASSERT_EQ(r.d64.size(), c.first > 0 && c.first <= 35 ? 175531u : 174848u) << c.what;
    for (int t = 1; t <= 42; ++t) {
      const bool spoilt = t >= c.first && t <= c.last;
      if (spoilt) {
        EXPECT_EQ(r.out.find("\nTrack: " + std::to_string(t) + " - "), std::string::npos) << c.what << t;
      }
      for (int s = 0; s < ref::sectors_on(t); ++s) {
        ASSERT_EQ(error_in(r, t, s), spoilt ? 0x03 : 0x01) << c.what << " " << t << "/" << s;
        if (t <= 35) {
          EXPECT_EQ(data_in(r.d64, t, s), spoilt ? bytes(256, 0) : fixture::d64_sector(disk, t, s))
              << c.what << " " << t << "/" << s;
        }
      }
    }
  }
}

// Where a drive finds no sync on a track (none in the image, no 1 bits in
// a row, all 1 bits, all 0 bits) every sector has error byte 03, DOS 21;
// where it finds syncs but no header, 02, DOS 20.  A half track is noted
// and not read.
TEST(ReadG64, TracksWithoutSectors) {
  const fixture::d64 disk = fixture::patterned_d64(35);
  const written w = convert(fixture::build_sixpack(disk));
  bytes image = w.image;
  const auto fill_track = [&](int t, std::uint8_t byte) {
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(block_of(t) + 2), 7692, byte);
  };
  fill_track(5, 0x55);                                                     // no sync
  fill_track(6, 0xFF);                                                     // all sync
  fill_track(7, 0x00);                                                     // no flux
  put_le(image, 12 + 4 * 38, 0, 4);                                        // track 20 not in the image
  put_le(image, 12 + 4 * 35, static_cast<std::uint32_t>(block_of(19)), 4); // a half track 18.5
  for (std::size_t i = 0; i < 7692; i += 8) {                              // track 8: syncs, no header
    image[block_of(8) + 2 + i] = 0xFF;
    image[block_of(8) + 2 + i + 1] = 0xFF;
  }
  const trevok::core::result c = read(image);
  ASSERT_EQ(c.error, TREVOK_OK) << c.err;
  for (const auto& [t, error] : {std::pair{5, 0x03}, std::pair{6, 0x03}, std::pair{7, 0x03},
                                 std::pair{20, 0x03}, std::pair{8, 0x02}}) {
    for (int s = 0; s < ref::sectors_on(t); ++s) {
      EXPECT_EQ(error_in(c, t, s), error) << t << "/" << s;
      EXPECT_EQ(c.d64[174848 + fixture::d64_offset(t, s) / 256], error) << t << "/" << s;
    }
  }
  EXPECT_NE(c.out.find("\nTrack: 5 - Sector: 0(21) 1(21) 2(21) "), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("\nTrack: 8 - Sector: 0(20) 1(20) 2(20) "), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find("Track: 20 "), std::string::npos);
  EXPECT_NE(c.out.find("\nTrack: 18.5 - not read\nTrack: 19 - Sector: 0 1 "), std::string::npos);
  EXPECT_EQ(c.half_tracks, std::vector<std::size_t>{35});
  EXPECT_EQ(error_in(c, 19, 3), 0x01);
  EXPECT_EQ(data_in(c.d64, 19, 3), fixture::d64_sector(disk, 19, 3));
  // A header not found has no checksum or data block findings to report.
  EXPECT_NE(c.json.find(R"({"sector":0,"source":"read","header":"not-found","error":3})"), std::string::npos);
  EXPECT_NE(c.json.find(R"({"sector":0,"source":"read","header":"not-found","error":2})"), std::string::npos);
  EXPECT_NE(
      c.json.find(
          R"({"sector":3,"source":"read","header":"found","data":[],"header_checksum":"right","error":1})"),
      std::string::npos);
}

// Only the bytes a drive reads count: an invalid code in a header's two
// padding bytes, or in the two bytes behind a data block's checksum, leaves
// the sector sound; one in its checksum does not.
TEST(ReadG64, InvalidCodesWhereADriveDoesNotLook) {
  const fixture::d64 disk = fixture::patterned_d64(35);
  bytes image = convert(fixture::build_sixpack(disk)).image;
  const auto slot = [&](int s) { return block_of(2) + 2 + std::size_t{360} * static_cast<std::size_t>(s); };
  image[slot(5) + 5 + 9] = 0x00;    // header bytes 6 and 7 (0F 0F)
  image[slot(6) + 29 + 324] = 0x00; // block byte 259
  image[slot(7) + 29 + 321] = 0x00; // block bytes 256 and 257: the last data byte and the checksum
  const trevok::core::result c = read(image);
  ASSERT_EQ(c.error, TREVOK_OK);
  EXPECT_EQ(error_in(c, 2, 5), 0x01);
  EXPECT_EQ(error_in(c, 2, 6), 0x01);
  EXPECT_EQ(error_in(c, 2, 7), 0x06);
  EXPECT_EQ(data_in(c.d64, 2, 5), fixture::d64_sector(disk, 2, 5));
  EXPECT_EQ(data_in(c.d64, 2, 6), fixture::d64_sector(disk, 2, 6));
}

// The ID headers are compared with is track 18's: a disk whose first
// header carries a foreign ID keeps every other sector sound; where the ID
// of 18/0 does not decode, 18/1's is the disk's, and the report says so.
TEST(ReadG64, DiskIdFromTrack18) {
  fixture::sixpack_options o;
  o.id1 = 'O';
  o.id2 = 'K';
  o.edit_header = [&](int t, int s, bytes& h) {
    if (t == 1 && s == 0) {
      h[4] = 0xAA;
      h[5] = 'Z';
      h[1] = static_cast<std::uint8_t>(h[2] ^ h[3] ^ h[4] ^ h[5]);
    }
  };
  bytes image = convert(fixture::build_sixpack(fixture::patterned_d64(35), o)).image;
  for (const bool id_18_0_decodes : {true, false}) {
    if (!id_18_0_decodes) {
      std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(block_of(18) + 2 + 5 + 5), 5, 0x00);
    }
    const trevok::core::result c = read(image);
    EXPECT_EQ(c.report.id1, 'O') << id_18_0_decodes;
    EXPECT_EQ(c.report.dos_id_from, id_18_0_decodes ? 0 : 1);
    EXPECT_EQ(c.report.id2, 'K') << id_18_0_decodes;
    EXPECT_EQ(error_in(c, 1, 0), 0x0B);
    // An ID byte that does not decode matches no ID: 0B.
    EXPECT_EQ(error_in(c, 18, 0), id_18_0_decodes ? 0x01 : 0x0B);
    EXPECT_EQ(error_in(c, 1, 1), 0x01);
    EXPECT_EQ(error_in(c, 35, 16), 0x01);
  }
}

TEST(ReadD64, StatesFromTheErrorTable) {
  const bytes plain = fixture::read_file(fixtures / "cc1541.d64");
  const trevok::core::result g64 = read(fixture::read_file(fixtures / "cc1541.g64"));
  bytes with_table = plain;
  with_table.resize(175531, 0x01);
  with_table[174848 + fixture::d64_offset(18, 1) / 256] = 0x05;
  with_table[174848 + fixture::d64_offset(35, 16) / 256] = 0x02;
  bytes forty = fixture::patterned_d64(40).data;
  for (const auto& [what, d64, tracks] :
       {std::tuple{"35", plain, 35}, std::tuple{"35 with errors", with_table, 35},
        std::tuple{"40", forty, 40}}) {
    const trevok::core::result c = trevok::core::read_d64({"disk.d64", d64, true});
    ASSERT_EQ(c.error, TREVOK_OK) << what;
    EXPECT_EQ(c.d64, d64) << what;
    EXPECT_EQ(c.report.track[tracks - 1].stored, ref::sectors_on(tracks)) << what;
    EXPECT_EQ(c.report.track[tracks].stored, -1) << what;
    for (int t = 1; t <= tracks; ++t) {
      for (int s = 0; s < ref::sectors_on(t); ++s) {
        const std::uint8_t want = d64.size() > fixture::d64_size(tracks)
                                      ? d64[fixture::d64_size(tracks) + fixture::d64_offset(t, s) / 256]
                                      : 0x01;
        EXPECT_EQ(error_in(c, t, s), want) << what << " " << t << "/" << s;
        EXPECT_EQ(c.report.track[t - 1].sector[s].source, TREVOK_READ);
      }
    }
    if (d64 == plain) {
      EXPECT_EQ(c.listing, g64.listing) << what;
    }
  }
  const trevok::core::result damaged = trevok::core::read_d64({"disk.d64", with_table, true});
  EXPECT_NE(damaged.json.find("\"data\":[\"bad-checksum\"]"), std::string::npos);
  EXPECT_NE(damaged.listing.find("SECTOR 18/1 IS DAMAGED (ERROR BYTE 05, DOS ERROR 23)"), std::string::npos);
  const trevok::core::result bad = trevok::core::read_d64({"x.d64", bytes(1000), true});
  EXPECT_EQ(bad.error, TREVOK_E_D64_SIZE);
  EXPECT_EQ(bad.err, "Cannot read D64 image x.d64: no D64 has that size.\n");
}

TEST(CApi, ReadsG64AndD64) {
  const bytes g64 = fixture::read_file(fixtures / "cc1541.g64");
  const bytes d64 = fixture::read_file(fixtures / "cc1541.d64");
  trevok_result* result = nullptr;
  ASSERT_EQ(trevok_read_g64("cc1541.g64", g64.data(), g64.size(), TREVOK_CONTENTS, &result), TREVOK_OK);
  std::size_t size = 0;
  const unsigned char* out = trevok_result_d64(result, &size);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(bytes(out, out + size) == d64);
  trevok_report report{};
  report.size = sizeof report;
  ASSERT_EQ(trevok_result_report(result, &report), TREVOK_OK);
  EXPECT_EQ(report.track[17].sector[0].source, TREVOK_READ);
  EXPECT_EQ(trevok_result_entry_count(result), 10u);
  trevok_result_free(result);

  ASSERT_EQ(trevok_read_d64("cc1541.d64", d64.data(), d64.size(), TREVOK_CONTENTS, &result), TREVOK_OK);
  EXPECT_EQ(trevok_result_entry_count(result), 10u);
  trevok_result_free(result);

  EXPECT_EQ(trevok_read_g64("x", g64.data(), 100, 0, &result), TREVOK_E_G64_TRUNCATED);
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(trevok_result_err(result, nullptr),
               "Cannot read G64 image x: the file ends inside its header or tables.\n");
  trevok_result_free(result);
  EXPECT_EQ(trevok_read_g64(nullptr, g64.data(), g64.size(), 0, nullptr), TREVOK_E_ARGUMENT);
  EXPECT_EQ(trevok_read_d64("x", nullptr, 10, 0, nullptr), TREVOK_E_ARGUMENT);
}

// The command line: --verify on trevok's own image; a verification that
// fails when the image on the medium is not what was written (the file seam
// changes it as it is read back).
// Every field of a result, the same as a fresh one's.
void expect_same_result(const trevok::core::result& got, const trevok::core::result& fresh,
                        const std::string& what) {
  EXPECT_EQ(got.error, fresh.error) << what;
  EXPECT_EQ(got.out, fresh.out) << what;
  EXPECT_EQ(got.err, fresh.err) << what;
  EXPECT_EQ(got.track_text_at, fresh.track_text_at) << what;
  EXPECT_EQ(std::memcmp(&got.report, &fresh.report, sizeof got.report), 0) << what;
  EXPECT_EQ(got.d64, fresh.d64) << what;
  EXPECT_EQ(got.directory.disk_name, fresh.directory.disk_name) << what;
  EXPECT_EQ(got.directory.chain.size(), fresh.directory.chain.size()) << what;
  EXPECT_EQ(got.directory.blocks_free, fresh.directory.blocks_free) << what;
  EXPECT_EQ(got.listing, fresh.listing) << what;
  EXPECT_EQ(got.json, fresh.json) << what;
  EXPECT_EQ(got.sector_data, fresh.sector_data) << what;
  EXPECT_EQ(got.d64_tracks, fresh.d64_tracks) << what;
  EXPECT_EQ(got.half_tracks, fresh.half_tracks) << what;
  ASSERT_EQ(got.table_faults.size(), fresh.table_faults.size()) << what;
  for (std::size_t i = 0; i < got.table_faults.size(); ++i) {
    EXPECT_EQ(got.table_faults[i].entry, fresh.table_faults[i].entry) << what;
    EXPECT_EQ(got.table_faults[i].message, fresh.table_faults[i].message) << what;
  }
  EXPECT_EQ(got.headers_met, fresh.headers_met) << what;
  EXPECT_EQ(got.sector_gcr, fresh.sector_gcr) << what;
}

// A result refilled by the next disk holds what converting that disk alone
// gives, whatever disk it held: a damaged disk of 40 tracks, a sound one of
// 35 with another ID, and an archive the conversion refuses, each after
// each, with and without contents.
TEST(Refill, ConversionIntoASpentResultIsAFreshOne) {
  fixture::sixpack_options other;
  other.id1 = 'Q';
  other.id2 = 'Z';
  fixture::sixpack_options damaged = fixture::one_damage_a_sector();
  const std::vector<bytes> archives = {fixture::build_sixpack(fixture::patterned_d64(40), damaged),
                                       fixture::build_sixpack(fixture::patterned_d64(35), other),
                                       bytes(10, 0x00)};
  struct options {
    bool contents, sectors, json;
  };
  for (const options o :
       {options{true, false, true}, options{false, true, false}, options{false, false, false}}) {
    for (std::size_t a = 0; a < archives.size(); ++a) {
      for (std::size_t b = 0; b < archives.size(); ++b) {
        const std::string what = std::to_string(a) + " then " + std::to_string(b) +
                                 (o.contents  ? ", contents"
                                  : o.sectors ? ", sectors"
                                              : "");
        const auto request = [&](std::size_t i, std::vector<bytes>& files, std::vector<std::string>& names) {
          trevok::core::request r;
          r.archive_name = "disk";
          r.contents = o.contents;
          r.sectors = o.sectors;
          r.json = o.json;
          r.parts = parts_of(archives[i], files, names);
          if (i == 2) {
            r.parts[3] = {names[3], {}}; // a part without its prefix
          }
          return r;
        };
        std::vector<bytes> files_a, files_b, files_c;
        std::vector<std::string> names_a, names_b, names_c;
        bytes image_a(333744, 0xA5), image_b(333744, 0x5A), image_fresh(333744, 0x5A);
        trevok::core::result refilled;
        trevok::core::convert(request(a, files_a, names_a),
                              trevok::core::image(image_a.data(), image_a.size()), refilled);
        trevok::core::convert(request(b, files_b, names_b),
                              trevok::core::image(image_b.data(), image_b.size()), refilled);
        const trevok::core::result fresh = trevok::core::convert(
            request(b, files_c, names_c), trevok::core::image(image_fresh.data(), image_fresh.size()));
        expect_same_result(refilled, fresh, what);
        EXPECT_EQ(image_b, image_fresh) << what;
        if (b != 2) {
          ASSERT_EQ(fresh.error, TREVOK_OK) << what << fresh.err;
        } else {
          ASSERT_NE(fresh.error, TREVOK_OK) << what;
        }
      }
    }
  }
}

// The same for a read image: trevok's image of the damaged disk, cc1541's
// image, the same with one track's table entry spoilt and with its
// signature spoilt, each read after each, with contents or with the GCR.
TEST(Refill, ReadIntoASpentResultIsAFreshOne) {
  const bytes cc1541 = fixture::read_file(fixtures / "cc1541.g64");
  bytes spoilt_entry = cc1541, spoilt_signature = cc1541;
  put_le(spoilt_entry, 12 + 4 * 8, 0xFFFFFF, 4); // track 5's offset past the end
  spoilt_signature[0] = 'X';
  const std::vector<bytes> images = {
      convert(fixture::build_sixpack(fixture::patterned_d64(40), fixture::one_damage_a_sector())).image,
      cc1541, spoilt_entry, spoilt_signature};
  for (const bool contents : {true, false}) {
    for (std::size_t a = 0; a < images.size(); ++a) {
      for (std::size_t b = 0; b < images.size(); ++b) {
        const std::string what =
            std::to_string(a) + " then " + std::to_string(b) + (contents ? ", contents" : ", GCR");
        const trevok::core::image_request ra{"a.g64", images[a], contents, true, !contents};
        const trevok::core::image_request rb{"b.g64", images[b], contents, true, !contents};
        trevok::core::result refilled;
        trevok::core::read_g64(ra, refilled);
        trevok::core::read_g64(rb, refilled);
        const trevok::core::result fresh = trevok::core::read_g64(rb);
        expect_same_result(refilled, fresh, what);
        ASSERT_EQ(fresh.error == TREVOK_OK, b != 3) << what << fresh.err;
        ASSERT_EQ(fresh.table_faults.size(), b == 2 ? 1U : 0U) << what;
      }
    }
  }
}

TEST(Verify, WrittenImageReadsBack) {
  for (const auto& [tracks, count] : {std::pair{35, "683"}, std::pair{40, "768"}}) {
    proc::temp_dir dir;
    fixture::write_parts(dir.path(), "disk", fixture::build_sixpack(fixture::patterned_d64(tracks)));
    const proc::result r = proc::run_trevok(dir.path(), {"--verify", "disk"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 255);
    const std::string tail = std::string("\nVerified: all ") + count + " sectors read back as written.\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  }
}

// Reads files as they are, but for the image, which `edit` changes as it
// is read back, as a medium that did not keep it would.
class altering_reader : public trevok::files::reader {
public:
  altering_reader(std::string image, std::function<void(std::span<std::uint8_t>)> edit)
      : image_(std::move(image)), edit_(std::move(edit)) {}
  trevok::files::opened open(const std::string& name, trevok::files::handle& h,
                             std::uint64_t& length) override {
    reading_image_ = name == image_;
    return trevok::files::reader::open(name, h, length);
  }
  bool read(trevok::files::handle h, std::span<std::uint8_t> head, std::span<std::uint8_t> rest) override {
    const bool read = trevok::files::reader::read(h, head, rest);
    if (reading_image_) {
      edit_(rest);
    }
    return read;
  }

private:
  std::string image_;
  std::function<void(std::span<std::uint8_t>)> edit_;
  bool reading_image_ = false;
};

std::string verify_altered(const fixture::d64& disk, std::function<void(std::span<std::uint8_t>)> edit) {
  proc::temp_dir dir;
  fixture::write_parts(dir.path(), "disk", fixture::build_sixpack(disk));
  const proc::result r = proc::run_in_child(dir.path(), [&] {
    altering_reader reader("disk.g64", edit);
    trevok::cli::extras also;
    also.verify = true;
    trevok::cli::run_archive("disk", "disk.g64", reader, also);
    return 0;
  });
  EXPECT_EQ(r.out.find("Verified"), std::string::npos);
  return r.err;
}

// The image read back as the medium holds it: each sector that differs
// named, or what the read found where it could not read the image or a
// track of it.
TEST(Verify, ImageThatDiffersFails) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "runs in this process";
  }
  const fixture::d64 disk = fixture::patterned_d64(35);
  const struct {
    const char* what;
    std::function<void(std::span<std::uint8_t>)> edit;
    std::string err;
  } cases[] = {
      {"sectors",
       [](std::span<std::uint8_t> rest) {
         rest[block_of(18) + 2 + 29 + 40] ^= 0x10;                    // 18/0's data block
         rest[block_of(3) + 2 + std::size_t{360} * 2 + 5 + 3] = 0x00; // 3/2's header: not found
       },
       "Track 3 sector 2: reads back with DOS error 20, written with 0.\n"
       "Track 18 sector 0: reads back with DOS error 24, written with 0.\n"},
      {"a track's length",
       [](std::span<std::uint8_t> rest) {
         rest[block_of(5)] = 0xF9; // 7929
         rest[block_of(5) + 1] = 0x1E;
       },
       "Cannot read G64 image disk.g64: track 5 is longer than the image's maximum track size.\n"},
      {"the signature", [](std::span<std::uint8_t> rest) { rest[0] = 'X'; },
       "Cannot read G64 image disk.g64: no G64 signature.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify_altered(disk, c.edit), c.err + "Verification failed.\n") << c.what;
  }
}

// What --verify says of what the conversion did: the sectors it generated
// counted as such; a sector whose header the archive holds twice (a drive
// meets the other first) said to be that.
TEST(Verify, GeneratedAndTwiceHeldSectorsAreSaid) {
  const written partial = convert(fixture::build_sixpack(fixture::patterned_d64(3)));
  const trevok::core::verification v =
      trevok::core::verify(partial.conversion, trevok::core::read_g64({"d.g64", partial.image}));
  EXPECT_EQ(v.out,
            "Verified: all 683 sectors read back as written (620 of them generated: formatted and empty).\n");
  EXPECT_EQ(v.err, "");

  fixture::sixpack_options o;
  o.edit_header = [](int t, int s, bytes& h) {
    if (t == 1 && s == 1) { // 1/1's header says sector 2
      h[2] = 2;
      h[1] = static_cast<std::uint8_t>(h[2] ^ h[3] ^ h[4] ^ h[5]);
    }
  };
  const written twice = convert(fixture::build_sixpack(fixture::patterned_d64(35), o));
  const trevok::core::verification w =
      trevok::core::verify(twice.conversion, trevok::core::read_g64({"d.g64", twice.image}));
  EXPECT_FALSE(w.passed);
  EXPECT_EQ(w.err,
            "Track 1 sector 2: the archive holds the sector twice, and a drive reads the other one.\n");
}

// A G64 named where an archive stands is read: a line per track, the
// extras as for an archive, no image written.
TEST(G64Input, ReadInsteadOfConverted) {
  proc::temp_dir dir;
  const fixture::d64 disk = fixture::patterned_d64(3);
  fixture::write_file(dir / "damaged.g64",
                      convert(fixture::build_sixpack(disk, fixture::one_damage_a_sector())).image);
  const proc::result r =
      proc::run_trevok(dir.path(), {"--list", "--d64", "--report=damaged.json", "damaged.g64"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out.substr(0, banner.size()), banner);
  EXPECT_NE(
      r.out.find(
          "damaged.g64: 333744 bytes\nDisk ID: ER (0x45 0x52)\n\nTrack: 1 - Sector: 0 1(20) 2(27) 3(29) 4 "),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nTrack: 42 - Sector: 0 1 2 "), std::string::npos);
  const bytes d64 = fixture::read_file(dir / "damaged.d64");
  ASSERT_EQ(d64.size(), 175531u);
  EXPECT_EQ(d64[174848 + fixture::d64_offset(2, 2) / 256], 0x05);
  EXPECT_TRUE(std::filesystem::exists(dir / "damaged.json"));
  EXPECT_EQ(dir.files().size(), 3u); // the image, the D64, the report

  // A track the table gives wrong has its own line and the rest reads; a
  // name ending in .g64 without the signature is refused as an image; an
  // archive of the same name is converted.
  bytes bad = fixture::read_file(dir / "damaged.g64");
  put_le(bad, block_of(9), 9000, 2);
  fixture::write_file(dir / "bad.g64", bad);
  const proc::result spoilt = proc::run_trevok(dir.path(), {"bad.g64"});
  EXPECT_EQ(spoilt.err, "");
  EXPECT_NE(spoilt.out.find("\nTrack: 8 - Sector: 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n"
                            "Track 9: length above the maximum track size in the image's table, not read\n"
                            "Track: 10 - Sector: 0 1 "),
            std::string::npos)
      << spoilt.out;
  EXPECT_EQ(spoilt.status, 255);
  bad[0] = 'X';
  fixture::write_file(dir / "bad.g64", bad);
  fixture::write_file(dir / "Bad2.G64", bytes(5, 0));
  for (const std::string name : {"bad.g64", "Bad2.G64"}) {
    const proc::result refused = proc::run_trevok(dir.path(), {name});
    EXPECT_EQ(refused.err, "Cannot read G64 image " + name + ": no G64 signature.\n");
    EXPECT_EQ(refused.status, 255);
  }
  fixture::write_parts(dir.path(), "bad.g64", fixture::build_sixpack(disk));
  const proc::result converted = proc::run_trevok(dir.path(), {"bad.g64"});
  EXPECT_EQ(converted.err, "");
  EXPECT_NE(converted.out.find("1!!bad.g64.prg"), std::string::npos);
}

// A D64 named where an archive stands is read as its error table says, as
// a G64 is: its lines, listing and fingerprint those of the G64 of the same
// disk; its D64 written as trevok writes one, the error bytes kept, a sound
// table left out; no image written.
TEST(D64Input, ReadAsAG64Is) {
  proc::temp_dir dir;
  const bytes plain = fixture::read_file(fixtures / "cc1541.d64");
  std::filesystem::copy(fixtures / "cc1541.g64", dir / "cc.g64");
  const proc::result g64 = proc::run_trevok(dir.path(), {"--list", "cc.g64"});
  ASSERT_EQ(g64.err, "");
  // What a read prints below its disk ID line.
  const auto below_id = [](const std::string& out) { return out.substr(out.find("\n\nTrack: 1 - ")); };

  bytes errors(683, 0x01);
  errors[3] = 0x05;  // 1/3: its data block's checksum (23)
  errors[21] = 0x02; // 2/0: no header (20)
  errors[43] = 0x0C; // 3/1: a byte no drive gives
  bytes with_table = plain;
  with_table.insert(with_table.end(), errors.begin(), errors.end());
  bytes sound_table = plain;
  sound_table.insert(sound_table.end(), 683, 0x01);
  const struct {
    const char* name;
    bytes in;
    bytes d64; // as --d64 writes it
    std::string lines;
  } cases[] = {
      {"plain.d64", plain, plain, ""},
      {"Upper.D64", plain, plain, ""},
      {"table.d64", with_table, with_table,
       "Track: 1 - Sector: 0 1 2 3(23) 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n"
       "Track: 2 - Sector: 0(20) 1 2 "},
      {"sound.d64", sound_table, plain, ""},
  };
  for (const auto& c : cases) {
    fixture::write_file(dir / c.name, c.in);
    const proc::result r =
        proc::run_trevok(dir.path(), {"--list", "--d64=out.d64", "--report=r.json", c.name});
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find(banner + c.name + ": " + std::to_string(c.in.size()) +
                         " bytes\nDisk ID: TV (0x54 0x56)\n\nTrack: 1 - Sector: 0 1 2 3"),
              std::string::npos)
        << r.out;
    if (c.lines.empty()) {
      EXPECT_EQ(below_id(r.out), below_id(g64.out)) << c.name;
    } else {
      EXPECT_NE(r.out.find("\n" + c.lines), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\nTrack: 3 - Sector: 0 1(byte 0C) 2 "), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("Track: 36"), std::string::npos);
    EXPECT_TRUE(fixture::read_file(dir / "out.d64") == c.d64) << c.name;
    const bytes json = fixture::read_file(dir / "r.json");
    EXPECT_NE(std::string(json.begin(), json.end()).find("\"source\":\"read\""), std::string::npos);
    EXPECT_EQ(dir.files().size(), 4u) << c.name; // the G64, the D64 read, out.d64, r.json
    std::filesystem::remove(dir / c.name);
  }

  // 40 tracks: a line each, the D64 whole.
  std::filesystem::copy(fixtures / "forty.d64", dir / "forty.d64");
  const proc::result forty = proc::run_trevok(dir.path(), {"--d64=out.d64", "forty.d64"});
  EXPECT_EQ(forty.err, "");
  EXPECT_TRUE(forty.out.ends_with("\nTrack: 40 - Sector: 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"));
  EXPECT_TRUE(fixture::read_file(dir / "out.d64") == fixture::read_file(fixtures / "forty.d64"));
}

// What a D64 read refuses: a file of no D64's size; an output that would
// land on the image read, the rest written; --verify, which reads back a
// G64 written.  With a second name, as with a G64, the first is an
// archive's; an archive named like a D64 is converted.
TEST(D64Input, Refusals) {
  proc::temp_dir dir;
  const bytes plain = fixture::read_file(fixtures / "cc1541.d64");
  fixture::write_file(dir / "cc.d64", plain);
  fixture::write_file(dir / "bad.d64", bytes(174849, 0));
  const struct {
    std::vector<std::string> args;
    std::string err;
    std::string out; // the end of standard output
  } cases[] = {
      {{"bad.d64"}, "Cannot read D64 image bad.d64: no D64 has that size.\n", "\nbad.d64: 174849 bytes\n"},
      {{"--d64", "cc.d64"},
       "Cannot write D64 image cc.d64.\n",
       "\nTrack: 35 - Sector: 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"},
      {{"--report=./cc.d64", "--list", "cc.d64"},
       "Cannot write report ./cc.d64.\n",
       " BLOCKS FREE.\nContent SHA-1: 1997c1e3920bdd57732b3f9d848b85fba1eeba18\n"},
      {{"--verify", "cc.d64"},
       "Option --verify reads back a G64 image written, and reading D64 image cc.d64 writes none.\n"
       "Usage: trevok Sixpack [g64image]\n\n",
       banner},
      {{"cc.d64", "out.g64"}, "Cannot open Sixpack file 1!!cc.d64.prg.\n", ""},
  };
  for (const auto& c : cases) {
    const proc::result r = proc::run_trevok(dir.path(), c.args);
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(r.out.ends_with(c.out)) << r.out;
    EXPECT_TRUE(fixture::read_file(dir / "cc.d64") == plain) << c.args[0];
    EXPECT_EQ(dir.files().size(), 2u) << c.args[0];
  }
  fixture::write_parts(dir.path(), "cc.d64",
                       fixture::build_sixpack(fixture::read_d64(fixtures / "cc1541.d64")));
  const proc::result converted = proc::run_trevok(dir.path(), {"cc.d64"});
  EXPECT_EQ(converted.err, "");
  EXPECT_NE(converted.out.find("1!!cc.d64.prg"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "cc.g64"));
}

} // namespace
