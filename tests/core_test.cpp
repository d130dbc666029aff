// The conversion core in memory and the C API over it: the report of
// damaged archives against what the fixture builder put in, the console
// text, and the same bytes and text as the command line.
#include "core/core.h"
#include "trevok/trevok.h"

#include "console_text.h"
#include "fixture.h"
#include "process.h"
#include "reference_gcr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

namespace {

using fixture::bytes;

struct archive_parts {
  std::vector<bytes> files; // the six part files, prefix included
  std::vector<std::string> names;
};

archive_parts as_parts(const bytes& data, const std::string& name = "disk") {
  archive_parts a;
  for (std::size_t p = 0; p < 6; ++p) {
    bytes part = {0x01, 0x08, static_cast<std::uint8_t>(p)};
    part.insert(part.end(), data.begin() + static_cast<std::ptrdiff_t>(data.size() * p / 6),
                data.begin() + static_cast<std::ptrdiff_t>(data.size() * (p + 1) / 6));
    a.files.push_back(part);
    a.names.push_back(std::to_string(p + 1) + "!!" + name + ".prg");
  }
  return a;
}

trevok::core::result convert(const archive_parts& a, bytes& image, bool findings = true,
                             bool contents = false) {
  trevok::core::request r;
  r.archive_name = "disk";
  r.findings = findings;
  r.contents = contents;
  for (std::size_t p = 0; p < 6; ++p) {
    r.parts[p] = {a.names[p], a.files[p]};
  }
  image.assign(333744, 0);
  return trevok::core::convert(r, trevok::core::image(image.data(), image.size()));
}

// A disk with one kind of damage per place, each put in by the builder.
struct damage {
  int stored(int t) const {
    switch (t) {
    case 2: return 17; // sectors 17 to 20 not in the record
    case 3: return 0;
    case 4: return 30; // more than a record holds
    default: return ref::sectors_on(t);
    }
  }
};

TEST(Report, DamagedArchiveSectorBySector) {
  const fixture::d64 disk = fixture::patterned_d64(7);
  fixture::sixpack_options o;
  o.id1 = 'D';
  o.id2 = 'M';
  o.stored = [](int t) { return damage{}.stored(t); };
  o.edit_header = [](int t, int s, bytes& h) {
    if (t == 5 && s == 1) {
      h[3] = 9; // wrong track: '!'
    }
    if (t == 5 && s == 2) {
      h[4] = 'X';
      h[5] = 'Y'; // no ID byte matches: '-'
    }
    if (t == 5 && s == 3) {
      h[1] ^= 0xFF; // the checksum alone
    }
    if (t == 5 && s == 4) {
      h[0] = 0x09; // wrong mark, and nothing matches
      h[4] = h[5] = 0;
    }
  };
  o.edit_block = [](int t, int s, bytes& b) {
    if (t == 6 && (s == 2 || s == 4)) {
      b[0] = 0x08; // wrong mark
    }
    if (t == 6 && (s == 3 || s == 4)) {
      b[257] ^= 0x01; // wrong checksum
    }
  };
  o.edit_gcr = [](int t, int s, bytes& line) {
    if (t == 6 && (s == 1 || s == 4)) {
      line[100] = 0x00; // no code
    }
  };
  bytes data = fixture::build_sixpack(disk, o);
  data.erase(data.end() - 10, data.end()); // track 7's last stored record (sector 13) cut short

  bytes image;
  const trevok::core::result c = convert(as_parts(data), image);
  ASSERT_EQ(c.error, TREVOK_OK) << c.err;
  const trevok_report& r = c.report;
  EXPECT_EQ(r.size, sizeof(trevok_report));
  EXPECT_EQ(r.id_read, 1);
  EXPECT_EQ(r.id1, 'D');
  EXPECT_EQ(r.id2, 'M');
  EXPECT_EQ(r.findings, 1);

  const std::map<std::pair<int, int>, std::pair<int, int>> copied_damage = {
      // (track, sector): (markers, findings)
      {{5, 1}, {TREVOK_MARK_HEADER | TREVOK_MARK_ID, TREVOK_HEADER_BAD_CHECKSUM}},
      {{5, 2}, {TREVOK_MARK_NO_ID, TREVOK_HEADER_BAD_CHECKSUM}},
      {{5, 3}, {TREVOK_MARK_ID, TREVOK_HEADER_BAD_CHECKSUM}},
      {{5, 4}, {TREVOK_MARK_HEADER | TREVOK_MARK_NO_ID, TREVOK_HEADER_BAD_CHECKSUM}},
      {{6, 1}, {TREVOK_MARK_ID, TREVOK_DATA_BAD_CODE | TREVOK_DATA_BAD_CHECKSUM}},
      {{6, 2}, {TREVOK_MARK_ID, TREVOK_DATA_BAD_MARK}},
      {{6, 3}, {TREVOK_MARK_ID, TREVOK_DATA_BAD_CHECKSUM}},
      {{6, 4}, {TREVOK_MARK_ID, TREVOK_DATA_BAD_CODE | TREVOK_DATA_BAD_MARK | TREVOK_DATA_BAD_CHECKSUM}},
  };
  for (int t = 1; t <= 42; ++t) {
    const trevok_track& track = r.track[t - 1];
    EXPECT_EQ(track.sectors, ref::sectors_on(t)) << t;
    EXPECT_EQ(track.stored, t <= 7 ? damage{}.stored(t) : -1) << t;
    for (int s = 0; s < track.sectors; ++s) {
      int reason = TREVOK_HELD;
      if (t >= 41) {
        reason = TREVOK_TRACK_41_42;
      } else if (t > 7) {
        reason = TREVOK_BEYOND_ARCHIVE;
      } else if (t == 4) {
        reason = TREVOK_COUNT_ABOVE_24;
      } else if (s >= damage{}.stored(t)) {
        reason = TREVOK_NOT_IN_RECORD;
      } else if (t == 7 && s == 13) { // stored last of 17
        reason = TREVOK_RECORD_CUT_SHORT;
      }
      const trevok_sector& got = r.track[t - 1].sector[s];
      const std::string where = std::to_string(t) + "/" + std::to_string(s);
      EXPECT_EQ(got.reason, reason) << where;
      EXPECT_EQ(got.source, reason == TREVOK_HELD ? TREVOK_COPIED : TREVOK_GENERATED) << where;
      const auto d = copied_damage.find({t, s});
      const int markers = reason != TREVOK_HELD      ? 0
                          : d != copied_damage.end() ? d->second.first
                                                     : TREVOK_MARK_ID;
      const int findings = d != copied_damage.end() ? d->second.second : 0;
      EXPECT_EQ(got.markers, markers) << where;
      EXPECT_EQ(got.findings, findings) << where;
    }
  }
  // The progress text says the same as the report.
  EXPECT_NE(c.out.find("\nTrack:  5 - Sector: 0(21) .1!.2-3.4!-5."), std::string::npos);
  EXPECT_NE(c.out.find("\nTrack:  4 - Sector: 0(30) 12345"), std::string::npos);
}

// The data block's findings and the error bytes only when asked for; a
// header's markers and its checksum's finding either way.
TEST(Report, FindingsOnlyWhenAskedFor) {
  fixture::sixpack_options o;
  o.edit_block = [](int, int s, bytes& b) {
    if (s == 0) {
      b[0] = 0;
    }
  };
  o.edit_header = [](int, int s, bytes& h) {
    if (s == 1) {
      h[1] ^= 0xFF; // the checksum alone
    }
  };
  bytes image, image_with;
  const archive_parts parts = as_parts(fixture::build_sixpack(fixture::patterned_d64(1), o));
  const trevok::core::result without = convert(parts, image, false);
  const trevok::core::result with = convert(parts, image_with, true);
  EXPECT_EQ(without.report.findings, 0);
  EXPECT_EQ(without.report.track[0].sector[0].findings, 0);
  EXPECT_EQ(with.report.track[0].sector[0].findings, TREVOK_DATA_BAD_MARK);
  EXPECT_EQ(without.report.track[0].sector[0].error, 0);
  EXPECT_EQ(with.report.track[0].sector[0].error, TREVOK_DATA_NOT_FOUND);
  for (const trevok::core::result* c : {&without, &with}) {
    EXPECT_EQ(c->report.track[0].sector[1].markers, TREVOK_MARK_ID);
    EXPECT_EQ(c->report.track[0].sector[1].findings, TREVOK_HEADER_BAD_CHECKSUM);
  }
  EXPECT_EQ(without.report.track[0].sector[1].error, 0);
  EXPECT_EQ(with.report.track[0].sector[1].error, TREVOK_HEADER_CHECKSUM);
  EXPECT_EQ(without.out, with.out);
  EXPECT_EQ(image, image_with);
  EXPECT_EQ(without.d64_tracks, 35);
  EXPECT_EQ(with.d64_tracks, 35);
}

// A track at a time into one block, whatever it held before, makes what the
// whole conversion makes: each track's block and text, then the report, the
// findings and the contents; a failure ends it before track 1 as it ends
// the whole one.
TEST(TrackByTrack, OneBlockMakesTheWholeConversion) {
  bytes archive = fixture::build_sixpack(fixture::patterned_d64(40), fixture::one_damage_a_sector());
  archive.erase(archive.end() - 100, archive.end()); // track 40's last record cut short
  bytes image;
  const archive_parts parts = as_parts(archive);
  for (const bool contents : {false, true}) {
    const trevok::core::result whole = convert(parts, image, false, contents);
    trevok::core::joined_request j;
    j.archive_name = "disk";
    j.contents = contents;
    for (std::size_t p = 0; p < 6; ++p) {
      j.names[p] = parts.names[p];
      j.lengths[p] = parts.files[p].size();
    }
    j.archive = archive;
    trevok::core::track_by_track steps(j);
    ASSERT_EQ(steps.so_far().error, TREVOK_OK);
    EXPECT_EQ(steps.so_far().out, whole.out.substr(0, whole.track_text_at[0]));
    std::array<std::uint8_t, trevok::core::image_start_size> start;
    start.fill(0xC7);
    trevok::core::image_start(start);
    EXPECT_TRUE(std::equal(start.begin(), start.end(), image.begin()));
    std::array<std::uint8_t, trevok::core::track_block_size> block;
    for (int t = 1; t <= 42; ++t) {
      block.fill(static_cast<std::uint8_t>(0xC7 + t));
      const std::string_view text = steps.next_track(block);
      EXPECT_EQ(text, std::string_view(whole.out).substr(whole.track_text_at[t - 1],
                                                         whole.track_text_at[t] - whole.track_text_at[t - 1]))
          << t;
      EXPECT_TRUE(
          std::equal(block.begin(), block.end(), image.begin() + 684 + std::ptrdiff_t{7930} * (t - 1)))
          << t;
    }
    const trevok::core::result c = steps.finish();
    EXPECT_EQ(c.out, whole.out);
    EXPECT_EQ(c.track_text_at, whole.track_text_at);
    EXPECT_EQ(std::memcmp(&c.report, &whole.report, sizeof c.report), 0);
    EXPECT_EQ(c.d64_tracks, 40); // tracks 36 to 40 are held, with findings or without
    EXPECT_EQ(c.d64, whole.d64);
    EXPECT_EQ(c.json, whole.json);
    EXPECT_EQ(c.listing, whole.listing);
    EXPECT_EQ(c.d64.empty(), !contents);
  }

  trevok::core::joined_request cut;
  cut.archive_name = "disk";
  cut.names = {"1!!disk.prg", "2!!disk.prg", "3!!disk.prg", "4!!disk.prg", "5!!disk.prg", "6!!disk.prg"};
  cut.lengths = {10, 3, 10, 10, 10, 10}; // part 2 holds its prefix alone
  const bytes content(35);
  cut.archive = content;
  trevok::core::track_by_track steps(cut);
  EXPECT_EQ(steps.so_far().error, TREVOK_E_PART_TOO_SHORT);
  EXPECT_EQ(steps.so_far().err, trevok::core::failure_text(TREVOK_E_PART_TOO_SHORT));
  const trevok::core::result c = steps.finish();
  EXPECT_EQ(c.error, TREVOK_E_PART_TOO_SHORT);
  EXPECT_EQ(c.out, trevok::core::size_text(
                       "disk", std::vector<std::string>(cut.names.begin(), cut.names.end()), cut.lengths));
}

// The console text: size lines, the disk ID line, one stretch per track.
TEST(ConsoleText, DiskIdLineShowsNoControlBytes) {
  const struct {
    std::uint8_t id1, id2;
    std::string line;
  } cases[] = {
      {'A', 'B', "Disk ID: AB (0x41 0x42)\n"},
      {0x1B, 'c', "Disk ID: ?c (0x1b 0x63)\n"},
      {'x', 0x07, "Disk ID: x? (0x78 0x07)\n"},
      {0x7F, 0x9B, "Disk ID: ?? (0x7f 0x9b)\n"},
      {0xA0, 0xFF, "Disk ID: \xA0\xFF (0xa0 0xff)\n"},
      {0, 0x1B, "Disk ID:  (0x00 0x1b)\n"}, // the string ends at the zero byte
      {'Z', 0, "Disk ID: Z (0x5a 0x00)\n"},
  };
  for (const auto& c : cases) {
    fixture::sixpack_options o;
    o.id1 = c.id1;
    o.id2 = c.id2;
    bytes image;
    const trevok::core::result conv =
        convert(as_parts(fixture::build_sixpack(fixture::patterned_d64(1), o)), image);
    const std::string head = conv.out.substr(0, conv.track_text_at[0]);
    EXPECT_EQ(head.substr(head.rfind("bytes\n") + 6), c.line) << int{c.id1} << " " << int{c.id2};
  }
}

TEST(ConsoleText, TrackStretchesAndFailures) {
  bytes image;
  const trevok::core::result c = convert(as_parts(fixture::build_sixpack(fixture::patterned_d64(2))), image);
  std::string joined = c.out.substr(0, c.track_text_at[0]);
  for (int t = 1; t <= 42; ++t) {
    const std::string stretch =
        c.out.substr(c.track_text_at[t - 1], c.track_text_at[t] - c.track_text_at[t - 1]);
    char head[32];
    std::snprintf(head, sizeof head, "\nTrack: %2d - Sector: ", t);
    EXPECT_EQ(stretch.find(head), 0u) << t;
    joined += stretch;
  }
  EXPECT_EQ(joined, c.out);
  EXPECT_EQ(c.err, "");

  // A failure of the parts: the size lines, the message, the image untouched.
  archive_parts short_parts = as_parts(bytes(600, 1));
  short_parts.files[4].resize(3);
  bytes untouched;
  const trevok::core::result f = convert(short_parts, untouched);
  EXPECT_EQ(f.error, TREVOK_E_PART_TOO_SHORT);
  EXPECT_EQ(f.out, size_lines("disk", {103, 103, 103, 103, 3, 103}));
  EXPECT_EQ(f.err, "Error: File too short!\n");
  EXPECT_EQ(untouched, bytes(333744, 0));
}

// The C API converts the sample to the bytes and the text of the command line.
TEST(CApi, SampleAsTheCommandLineConvertsIt) {
  const std::filesystem::path examples = TREVOK_EXAMPLES;
  proc::temp_dir dir;
  std::vector<bytes> files;
  std::vector<std::string> names;
  for (int p = 1; p <= 6; ++p) {
    const std::string part = std::to_string(p) + "!!sample.prg";
    std::filesystem::copy_file(examples / part, dir / part);
    files.push_back(fixture::read_file(examples / part));
    names.push_back(part);
  }
  const proc::result cli = proc::run_trevok(dir.path(), {"sample"});
  const bytes cli_image = fixture::read_file(dir / "sample.g64");

  trevok_part parts[6];
  for (std::size_t p = 0; p < 6; ++p) {
    parts[p] = {names[p].c_str(), files[p].data(), files[p].size()};
  }
  bytes image(TREVOK_IMAGE_SIZE);
  trevok_result* result = nullptr;
  ASSERT_EQ(trevok_convert("sample", parts, image.data(), image.size(), TREVOK_FINDINGS, &result), TREVOK_OK);
  size_t out_size = 0;
  const char* out = trevok_result_out(result, &out_size);
  EXPECT_EQ(banner + std::string(out, out_size), cli.out);
  EXPECT_STREQ(trevok_result_err(result, nullptr), "");
  EXPECT_EQ(trevok_result_error(result), TREVOK_OK);
  EXPECT_TRUE(image == cli_image);

  // The report struct grows at its end: a caller's larger struct is filled
  // as far as this version knows it, the first version's as far as it goes,
  // a smaller one is refused.
  struct {
    trevok_report report;
    unsigned char later[16];
  } bigger{};
  bigger.report.size = sizeof bigger;
  ASSERT_EQ(trevok_result_report(result, &bigger.report), TREVOK_OK);
  EXPECT_EQ(bigger.report.size, sizeof(trevok_report));
  EXPECT_EQ(bigger.report.id1, 'S');
  EXPECT_EQ(bigger.report.track[0].stored, 21);
  EXPECT_EQ(bigger.report.dos_id1, 'S');
  EXPECT_EQ(bigger.report.dos_id_from, 0);
  trevok_report first{};
  first.size = TREVOK_REPORT_SIZE_FIRST;
  first.dos_id1 = 0xEE; // beyond what the first version's caller has
  ASSERT_EQ(trevok_result_report(result, &first), TREVOK_OK);
  EXPECT_EQ(first.size, unsigned{TREVOK_REPORT_SIZE_FIRST});
  EXPECT_EQ(first.track[41].sectors, 17);
  EXPECT_EQ(first.dos_id1, 0xEE);
  trevok_report small{};
  small.size = TREVOK_REPORT_SIZE_FIRST - 1;
  EXPECT_EQ(trevok_result_report(result, &small), TREVOK_E_ARGUMENT);
  trevok_result_free(result);

  EXPECT_EQ(trevok_convert("sample", parts, image.data(), image.size() - 1, 0, nullptr), TREVOK_E_ARGUMENT);
  EXPECT_EQ(trevok_version(), unsigned{TREVOK_VERSION});
  EXPECT_STREQ(trevok_strerror(TREVOK_E_PART_ENDED), "Error: File ended too soon!");
  EXPECT_STREQ(trevok_strerror(-99), "unknown error");
}

// One rule for every accessor of what was not made: NULL and a length of 0,
// whether it was not asked for or the conversion failed; unknown flags and
// an entry struct too small for this version are refused.
TEST(CApi, WhatWasNotMadeAndWhatIsRefused) {
  const bytes sound = fixture::build_sixpack(fixture::patterned_d64(35));
  const bytes empty;
  const auto convert = [](const bytes& archive, unsigned flags, trevok_result** result) {
    const std::array<std::string, 6> names = {"1!!d.prg", "2!!d.prg", "3!!d.prg",
                                              "4!!d.prg", "5!!d.prg", "6!!d.prg"};
    std::array<bytes, 6> files;
    const std::size_t share = archive.size() / 6;
    for (std::size_t p = 0; p < 6; ++p) {
      files[p] = {0, 0, 0};
      const auto from = archive.begin() + static_cast<std::ptrdiff_t>(share * p);
      files[p].insert(files[p].end(), from,
                      p == 5 ? archive.end() : from + static_cast<std::ptrdiff_t>(share));
    }
    trevok_part parts[6];
    for (std::size_t p = 0; p < 6; ++p) {
      parts[p] = {names[p].c_str(), files[p].data(), files[p].size()};
    }
    static bytes image(TREVOK_IMAGE_SIZE);
    return trevok_convert("d", parts, image.data(), image.size(), flags, result);
  };
  trevok_result* result = nullptr;
  EXPECT_EQ(convert(sound, 0x04, &result), TREVOK_E_ARGUMENT);
  EXPECT_EQ(result, nullptr);

  const struct {
    const char* what;
    const bytes& archive;
    unsigned flags;
    int rc;
  } cases[] = {
      {"not asked for", sound, TREVOK_FINDINGS, TREVOK_OK},
      {"asked for, conversion failed", empty, TREVOK_CONTENTS, TREVOK_E_PART_TOO_SHORT},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(convert(c.archive, c.flags, &result), c.rc) << c.what;
    size_t size = 99;
    EXPECT_EQ(trevok_result_d64(result, &size), nullptr) << c.what;
    EXPECT_EQ(size, 0u) << c.what;
    size = 99;
    EXPECT_EQ(trevok_result_listing(result, &size), nullptr) << c.what;
    EXPECT_EQ(size, 0u) << c.what;
    size = 99;
    EXPECT_EQ(trevok_result_json(result, &size), nullptr) << c.what;
    EXPECT_EQ(size, 0u) << c.what;
    EXPECT_NE(trevok_result_out(result, nullptr), nullptr) << c.what;
    trevok_result_free(result);
  }

  ASSERT_EQ(convert(sound, TREVOK_CONTENTS, &result), TREVOK_OK);
  size_t size = 0;
  EXPECT_NE(trevok_result_d64(result, &size), nullptr);
  EXPECT_EQ(size, 174848u);
  ASSERT_GE(trevok_result_entry_count(result), 0u);
  trevok_entry small{};
  small.size = sizeof small - 1;
  EXPECT_EQ(trevok_result_entry(result, 0, &small), TREVOK_E_ARGUMENT);
  trevok_result_free(result);
}

// The JSON report made after the run (TREVOK_JSON_LATER) is the one the
// run makes, byte for byte: of a damaged 40-track archive, of its image read
// back and of its 40-track D64 with an error table; until it is made the
// accessor gives nothing, and a failed run has none to make.
TEST(CApi, JsonReportMadeLater) {
  const archive_parts a =
      as_parts(fixture::build_sixpack(fixture::patterned_d64(40), fixture::one_damage_a_sector()));
  trevok_part parts[6];
  for (std::size_t p = 0; p < 6; ++p) {
    parts[p] = {a.names[p].c_str(), a.files[p].data(), a.files[p].size()};
  }
  bytes image(TREVOK_IMAGE_SIZE);
  trevok_result* converted = nullptr;
  ASSERT_EQ(trevok_convert("disk", parts, image.data(), image.size(), TREVOK_CONTENTS, &converted),
            TREVOK_OK);
  size_t size = 0;
  const unsigned char* d64_data = trevok_result_d64(converted, &size);
  const bytes d64(d64_data, d64_data + size);
  ASSERT_EQ(d64.size(), 768u * 257); // 40 tracks, with the error table
  trevok_result_free(converted);

  const struct {
    const char* what;
    std::function<int(unsigned flags, trevok_result** result)> make;
  } cases[] = {
      {"archive",
       [&](unsigned flags, trevok_result** result) {
         bytes out(TREVOK_IMAGE_SIZE);
         return trevok_convert("disk", parts, out.data(), out.size(), flags, result);
       }},
      {"G64 read",
       [&](unsigned flags, trevok_result** result) {
         return trevok_read_g64("disk.g64", image.data(), image.size(), flags, result);
       }},
      {"D64 read",
       [&](unsigned flags, trevok_result** result) {
         return trevok_read_d64("disk.d64", d64.data(), d64.size(), flags, result);
       }},
  };
  for (const auto& c : cases) {
    trevok_result* now = nullptr;
    ASSERT_EQ(c.make(TREVOK_CONTENTS, &now), TREVOK_OK) << c.what;
    const std::string json = trevok_result_json(now, nullptr);
    EXPECT_EQ(trevok_result_make_json(now), TREVOK_OK) << c.what; // made already: left as it is
    EXPECT_EQ(trevok_result_json(now, nullptr), json) << c.what;
    trevok_result_free(now);

    trevok_result* later = nullptr;
    ASSERT_EQ(c.make(TREVOK_CONTENTS | TREVOK_JSON_LATER, &later), TREVOK_OK) << c.what;
    size = 99;
    EXPECT_EQ(trevok_result_json(later, &size), nullptr) << c.what;
    EXPECT_EQ(size, 0u) << c.what;
    EXPECT_NE(trevok_result_d64(later, nullptr), nullptr) << c.what;
    ASSERT_EQ(trevok_result_make_json(later), TREVOK_OK) << c.what;
    const char* made = trevok_result_json(later, &size);
    ASSERT_NE(made, nullptr) << c.what;
    EXPECT_EQ(std::string(made, size), json) << c.what;
    EXPECT_EQ(trevok_result_make_json(later), TREVOK_OK) << c.what;
    EXPECT_EQ(trevok_result_json(later, nullptr), made) << c.what;
    trevok_result_free(later);
  }

  trevok_result* failed = nullptr;
  const bytes short_d64(1000);
  EXPECT_EQ(trevok_read_d64("short.d64", short_d64.data(), short_d64.size(),
                            TREVOK_CONTENTS | TREVOK_JSON_LATER, &failed),
            TREVOK_E_D64_SIZE);
  EXPECT_EQ(trevok_result_make_json(failed), TREVOK_OK);
  EXPECT_EQ(trevok_result_json(failed, nullptr), nullptr);
  trevok_result_free(failed);
  EXPECT_EQ(trevok_result_make_json(nullptr), TREVOK_E_ARGUMENT);
}

// The words the page and other callers show are the report's own: the same
// names as the JSON report, the same DOS numbers as the listing.
TEST(CApi, WordsOfTheReport) {
  const struct {
    int list, value;
    const char* word;
  } cases[] = {
      {TREVOK_LIST_SOURCE, TREVOK_GENERATED, "generated"},
      {TREVOK_LIST_REASON, TREVOK_COUNT_ABOVE_24, "count-above-24"},
      {TREVOK_LIST_MARKER, TREVOK_MARK_NO_ID, "-"},
      {TREVOK_LIST_FINDING, TREVOK_DATA_BAD_CHECKSUM, "bad-checksum"},
      {TREVOK_LIST_ERROR_BYTE, TREVOK_ID_MISMATCH, "29"},
      {TREVOK_LIST_FILE_TYPE, TREVOK_FILE_REL, "REL"},
      {TREVOK_LIST_FAILURE, TREVOK_E_NO_MEMORY, "Cannot allocate memory."},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(trevok_word(c.list, c.value), c.word) << c.list << ' ' << c.value;
    EXPECT_NE(trevok_describe(c.list, c.value), nullptr) << c.list << ' ' << c.value;
  }
  EXPECT_EQ(trevok_word(TREVOK_LIST_FILE_TYPE, 5), nullptr);
  EXPECT_EQ(trevok_word(0, 0), nullptr);
  EXPECT_EQ(trevok_describe(TREVOK_LIST_REASON, 6), nullptr);
  EXPECT_EQ(trevok_sectors_on_track(18), 19);
  EXPECT_EQ(trevok_sectors_on_track(0), 0);
  EXPECT_EQ(trevok_sectors_on_track(43), 0);
}

// The part names through the C API: the command line's rule both ways
// (the page reads dropped files by it), NAME's place in bytes, the buffer
// filled as snprintf fills it.
TEST(CApi, PartNamesBothWays) {
  std::array<char, 32> buffer{};
  EXPECT_EQ(trevok_part_name(4, "games/disk", buffer.data(), buffer.size()), 17u);
  EXPECT_STREQ(buffer.data(), "games/4!!disk.prg");
  EXPECT_EQ(trevok_part_name(1, "games/disk", buffer.data(), 6), 17u);
  EXPECT_STREQ(buffer.data(), "games");
  EXPECT_EQ(trevok_part_name(1, "x", nullptr, 0), 8u);
  for (const int wrong : {0, 7}) {
    EXPECT_EQ(trevok_part_name(wrong, "x", buffer.data(), buffer.size()), 0u) << wrong;
  }
  EXPECT_EQ(trevok_part_name(1, nullptr, buffer.data(), buffer.size()), 0u);

  std::size_t at = 99, size = 99;
  EXPECT_EQ(trevok_part_of("6!!Zak \xc3\xa9.PRG", &at, &size), 6);
  EXPECT_EQ(at, 3u);
  EXPECT_EQ(size, 6u); // "Zak " and two bytes of U+00E9
  EXPECT_EQ(trevok_part_of("2!!a.prg", nullptr, nullptr), 2);
  for (const char* no : {"1!!.prg", "7!!a.prg", "1!a.prg", "1!!a.seq", "games/1!!a.prg.bak", ""}) {
    EXPECT_EQ(trevok_part_of(no, &at, &size), 0) << no;
  }
  EXPECT_EQ(trevok_part_of(nullptr, &at, &size), 0);
}

// trevok_strerror's sentence for every failure: the console's message
// with no name or track left to fill in, the command line's own where it
// names neither.
TEST(CApi, EveryFailureHasASentenceWithoutPlaceholders) {
  const int codes[] = {
#define TREVOK_CODE_(name, value, ...) value,
      TREVOK_FAILURE_LIST(TREVOK_CODE_)
#undef TREVOK_CODE_
  };
  for (const int code : codes) {
    const std::string text = trevok_strerror(code);
    EXPECT_EQ(text.find("NAME"), std::string::npos) << text;
    EXPECT_EQ(text.find(" T "), std::string::npos) << text;
    EXPECT_EQ(text.find("  "), std::string::npos) << text;
    EXPECT_NE(text, "unknown error") << code;
    EXPECT_EQ(text.back(), text.back() == '!' ? '!' : '.') << text;
  }
  EXPECT_STREQ(trevok_strerror(TREVOK_E_PART_ENDED), "Error: File ended too soon!");
  EXPECT_STREQ(trevok_strerror(TREVOK_E_G64_OFFSET),
               "Cannot read G64 image: a track begins beyond the end of the file.");
  EXPECT_STREQ(trevok_strerror(TREVOK_E_G64_SIGNATURE), "Cannot read G64 image: no G64 signature.");
  EXPECT_STREQ(trevok_strerror(TREVOK_E_D64_SIZE), "Cannot read D64 image: no D64 has that size.");
  EXPECT_STREQ(trevok_strerror(TREVOK_OK - 99), "unknown error");
}

TEST(CApi, FailureKeepsItsText) {
  bytes part(2, 0);
  trevok_part parts[6];
  const char* names[6] = {"1!!x.prg", "2!!x.prg", "3!!x.prg", "4!!x.prg", "5!!x.prg", "6!!x.prg"};
  for (std::size_t p = 0; p < 6; ++p) {
    parts[p] = {names[p], part.data(), part.size()};
  }
  bytes image(TREVOK_IMAGE_SIZE);
  trevok_result* result = nullptr;
  EXPECT_EQ(trevok_convert("x", parts, image.data(), image.size(), 0, &result), TREVOK_E_PART_ENDED);
  EXPECT_STREQ(trevok_result_err(result, nullptr), "Error: File ended too soon!\n");
  EXPECT_EQ(std::string(trevok_result_out(result, nullptr)), size_lines("x", {2, 2, 2, 2, 2, 2}));
  trevok_result_free(result);
}

} // namespace
