// The archive: joining parts, the interleave, the disk ID, finding sectors.
#include "sixpack/sixpack.h"

#include "fixture.h"
#include "reference_gcr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

namespace {

using fixture::bytes;

// The reference order maps position to sector and storage_position maps sector to position, so
// feeding one into the other must give back the position for each count listed.
TEST(StorageOrder, InterleaveTablesAndSectorOrder) {
  for (int count : {1, 2, 5, 8, 17, 18, 19, 21}) {
    const std::vector<int> order = ref::storage_order(count); // sector at each position
    for (int position = 0; position < count; ++position) {
      EXPECT_EQ(trevok::sixpack::storage_position(order[static_cast<std::size_t>(position)], count), position)
          << "count " << count;
    }
  }
}

// A set of positions that all lie in 0..count-1 and number exactly count means no two sectors
// share a place and no place is left empty.
TEST(StorageOrder, EveryCountUpTo24IsAPermutation) {
  for (int count = 1; count <= 24; ++count) {
    std::set<int> positions;
    for (int s = 0; s < count; ++s) {
      const int p = trevok::sixpack::storage_position(s, count);
      ASSERT_GE(p, 0);
      ASSERT_LT(p, count);
      positions.insert(p);
    }
    EXPECT_EQ(positions.size(), static_cast<std::size_t>(count));
  }
}

// Both arguments are checked: a count above 24 is refused even for sector 0, and a sector must lie
// in 0..count-1, so sector 5 of 5 gives -1 just as sector -1 does.
TEST(StorageOrder, OutsideTheTableIsRefused) {
  EXPECT_EQ(trevok::sixpack::storage_position(0, 25), -1);
  EXPECT_EQ(trevok::sixpack::storage_position(0, 255), -1);
  EXPECT_EQ(trevok::sixpack::storage_position(5, 5), -1);
  EXPECT_EQ(trevok::sixpack::storage_position(-1, 5), -1);
}

// Builds a well-formed archive of the given number of tracks with the two ID bytes in its headers;
// tests that need damage alter their own copy of the result.
bytes sound_archive(int tracks, std::uint8_t id1 = 'A', std::uint8_t id2 = 'B') {
  fixture::sixpack_options options;
  options.id1 = id1;
  options.id2 = id2;
  return fixture::build_sixpack(fixture::patterned_d64(tracks), options);
}

TEST(DiskId, ReadOrZero) {
  const bytes sound = sound_archive(1);
  bytes invalid = sound;
  invalid[7] = 0x00; // the second header group of sector 0
  // The result column separates a disk whose ID byte really is zero, which reads successfully,
  // from an ID that could not be read. Nine bytes are one short of sector 0's ten-byte header, so
  // that case fails like the empty archive.
  const struct {
    bytes data;
    int result;
    trevok::sixpack::disk_id id;
  } cases[] = {
      {sound_archive(1), 1, {'A', 'B', 0}},
      {sound_archive(1, 0, 'B'), 1, {0, 'B', 0}},
      {sound_archive(1, 'A', 0), 1, {'A', 0, 0}},
      {invalid, 0, {0, 0, 0}},
      {bytes(sound.begin(), sound.begin() + 9), 0, {0, 0, 0}},
      {{}, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    // The ID starts out nonzero so that a failed read has to clear it. Leaving the caller's bytes
    // untouched would fail the comparison, and the third byte must become 0 on success as well.
    trevok::sixpack::disk_id id = {0x11, 0x22, 0x33};
    EXPECT_EQ(trevok::sixpack::read_disk_id(c.data, id), c.result == 1);
    EXPECT_EQ(id, c.id);
  }
}

// What one lookup produced. Anything in result that still views the archive is stale once extract
// returns, because the buffer is freed there; the tests rely on the reason, the facts and the
// copied image instead.
struct extraction {
  trevok::sixpack::sector_found result;
  std::string markers; // as the progress text shows them
  std::array<std::uint8_t, 360> image;
};

// Runs the whole path for one sector: find the track's record, find the sector in it, then frame
// the image if the sector is held. The two ID bytes are what the header is compared with, so they
// may differ from those in the archive.
extraction extract(const bytes& data, int track, int sector, std::uint8_t id1 = 'A', std::uint8_t id2 = 'B') {
  extraction e{};
  // The filler is neither the FF of a sync nor the 55 of a gap, so such a byte left unwritten by
  // the framing shows up when the full 360 bytes are compared.
  e.image.fill(0xC7);
  // An exact-size copy, so that a read past the archive's end is caught.
  const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[data.size()]);
  std::copy(data.begin(), data.end(), exact.get());
  const trevok::sixpack::archive archive(exact.get(), data.size());
  e.result = trevok::sixpack::find_sector(archive, trevok::sixpack::find_track_record(archive, track), track,
                                          sector, trevok::sixpack::header_key(id1, id2));
  // There is a header and a record to frame only when the sector is held. For any other reason the
  // image keeps its filler and markers stays empty.
  if (e.result.reason == TREVOK_HELD) {
    trevok::gcr::frame_sector(e.image, e.result.header.first<trevok::gcr::header_gcr_size>(),
                              e.result.on_track);
    // The header mark comes first and is left out when the header was found; the ID mark is always
    // added. A bad header with a matching ID gives "!.", and a good one with a foreign ID gives
    // "-".
    e.markers = std::string(!e.result.facts.header_found ? "!" : "") + (e.result.id_matches ? "." : "-");
  }
  return e;
}

// The copied image: sync, raw header, gap, sync, record bytes 70..325 then 0..69, gap.
TEST(SectorExtraction, CopiedImageLayout) {
  const bytes data = sound_archive(1);
  const int sector = 3;
  const extraction e = extract(data, 1, sector);
  ASSERT_EQ(e.result.reason, TREVOK_HELD);
  // A track record is a 256-byte header area followed by 326 bytes per sector in storage order,
  // not sector order. A sector at position 2 would start at 256 + 652 = 908.
  const std::size_t record_at =
      256 + 326 * static_cast<std::size_t>(trevok::sixpack::storage_position(sector, 21));
  bytes expected;
  expected.reserve(360);
  expected.insert(expected.end(), 5, 0xFF);
  // Header slots, unlike the sector records, are in sector order at ten bytes each, so sector 3
  // occupies bytes 30 to 39.
  expected.insert(expected.end(), data.begin() + 30, data.begin() + 40);
  expected.insert(expected.end(), 9, 0x55);
  expected.insert(expected.end(), 5, 0xFF);
  // The stored record is rotated: its last 256 bytes come first on the track and its first 70
  // follow. The lengths add up to the image: 5 + 10 + 9 + 5 + 256 + 70 + 5 = 360.
  expected.insert(expected.end(), data.begin() + static_cast<std::ptrdiff_t>(record_at + 70),
                  data.begin() + static_cast<std::ptrdiff_t>(record_at + 326));
  expected.insert(expected.end(), data.begin() + static_cast<std::ptrdiff_t>(record_at),
                  data.begin() + static_cast<std::ptrdiff_t>(record_at + 70));
  expected.insert(expected.end(), 5, 0x55);
  EXPECT_EQ(bytes(e.image.begin(), e.image.end()), expected);
  // And it is the sector as a drive would find it: data block, then the gap.
  const bytes on_track(e.image.begin() + 29, e.image.begin() + 354);
  // The block starts at 5 + 10 + 9 + 5 = 29 and is 325 bytes long, that is 65 groups of five raw
  // bytes for 260 decoded ones. The record's 326th byte therefore falls outside this comparison.
  EXPECT_EQ(on_track,
            ref::encode(ref::data_block(fixture::d64_sector(fixture::patterned_d64(1), 1, sector))));
}

TEST(SectorExtraction, Markers) {
  // Applies the edit to sector 1's header on both tracks while the archive is being built, so the
  // changed bytes are still validly coded. The stored checksum is not recomputed, which is why
  // most edits make it wrong.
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
  // Damages the raw coded bytes instead, after the archive is built. Offsets 0 to 4 are the first
  // group of the slot and 5 to 9 the second, so each group can be spoiled on its own.
  const auto zeroed = [](std::initializer_list<std::size_t> at) {
    bytes data = sound_archive(2);
    for (std::size_t a : at) {
      data[10 + a] = 0x00; // in sector 1's header slot: no valid code
    }
    return data;
  };
  // The checksum covers sector, track and ID. For track 1, sector 1, 'A', 'B' it is 03; with the
  // track changed to 9 the bytes give 0B, hence wrong. The mark is not covered, so changing it
  // leaves the checksum right, and an undecodable header counts as unchecked, not wrong.
  const struct { // NOLINT(clang-analyzer-optin.performance.Padding): a table in reading order
    const char* what;
    bytes data;
    std::uint8_t id1, id2;
    std::string printed;
    bool checksum_wrong = false;
  } cases[] = {
      {"sound", sound_archive(2), 'A', 'B', "."},
      {"wrong track, ID matches", edited([](bytes& h) { h[3] = 9; }), 'A', 'B', "!.", true},
      {"wrong sector", edited([](bytes& h) { h[2] = 0; }), 'A', 'B', "!.", true},
      {"wrong mark", edited([](bytes& h) { h[0] = 0x09; }), 'A', 'B', "!."},
      {"checksum and fill bytes unchecked", edited([](bytes& h) {
         // A zero here differs from the correct 03, yet the header is still found and the ID still
         // matches: a wrong checksum is reported separately and does not disqualify the header.
         h[1] = 0;
         h[6] = h[7] = 0;
       }),
       'A', 'B', ".", true},
      {"first ID byte matches", edited([](bytes& h) { h[4] = 'X'; }), 'A', 'B', ".", true},
      {"second ID byte matches", edited([](bytes& h) { h[5] = 'X'; }), 'A', 'B', ".", true},
      {"no ID byte matches", edited([](bytes& h) {
         // The header holds the second ID byte at index 4 and the first at index 5; one match is
         // enough for ".", so both must change to get "-". 'X' ^ 'Y' is 01 where 'A' ^ 'B' is 03,
         // so the checksum is wrong too; a pair with the same XOR would leave it right.
         h[4] = 'X';
         h[5] = 'Y';
       }),
       'A', 'B', "-", true},
      {"unreadable disk ID, header ID nonzero", sound_archive(2), 0, 0, "-"},
      {"invalid code in the first group", zeroed({2}), 'A', 'B', "!."},
      {"invalid code in the second group", zeroed({7}), 'A', 'B', "-"},
      // Zero ID bytes must not match header bytes that were never decoded.
      {"invalid codes in both groups", zeroed({0, 5}), 0, 0, "!-"},
  };
  for (const auto& c : cases) {
    const extraction e = extract(c.data, 1, 1, c.id1, c.id2);
    EXPECT_EQ(e.result.reason, TREVOK_HELD) << c.what;
    EXPECT_EQ(e.markers, c.printed) << c.what;
    EXPECT_EQ(e.result.facts.checksum == trevok::words::header_checksum::wrong, c.checksum_wrong) << c.what;
  }
}

// A header exactly as a drive writes it is known sound without decoding;
// every header one bit away from it must be read as its bytes say.  What
// each of the 80 reads is worked out here with the independent coder: the
// group holding the bit decoded anew, or, where that fails, the byte of
// the code it hit undecoded and the rest as written.
TEST(SectorExtraction, EveryBitOfAHeaderCounts) {
  const bytes sound = sound_archive(2);
  const int track = 2;
  const int sector = 7;
  // Track 2 begins after track 1's full record of 21 sectors, at 7102, which puts sector 7's
  // header slot at 7172.
  const std::size_t record = 256 + 326 * 21;
  const std::size_t slot = record + std::size_t{10} * sector;
  const bytes written = ref::sector_header(track, sector, 'A', 'B'); // 08 csum sector track id2 id1 0F 0F
  // Everything below flips bits relative to this slot, so the test stops here if the offset or the
  // header's byte order is not as assumed.
  ASSERT_EQ(bytes(sound.begin() + slot, sound.begin() + slot + 10), ref::encode(written));
  const extraction as_written = extract(sound, track, sector);
  EXPECT_EQ(as_written.markers, ".");
  EXPECT_EQ(as_written.result.facts.checksum, trevok::words::header_checksum::right);
  EXPECT_TRUE(as_written.result.facts.id_decoded);
  EXPECT_EQ(as_written.result.facts.id1, 'A');
  EXPECT_EQ(as_written.result.facts.id2, 'B');
  for (std::size_t bit = 0; bit < 80; ++bit) {
    bytes data = sound;
    // Bits are numbered from the most significant end, the order in which the code groups are
    // packed: bit 13 is mask 04 in the slot's second byte.
    data[slot + bit / 8] ^= static_cast<std::uint8_t>(0x80 >> bit % 8);
    std::array<int, 8> b{}; // each header byte as read, -1 where it does not decode
    std::copy(written.begin(), written.end(), b.begin());
    // Forty bits are five raw bytes and decode to four header bytes, so a single flip can affect
    // only one half of the header.
    const std::size_t group = bit / 40;
    const bytes raw(data.begin() + static_cast<std::ptrdiff_t>(slot + 5 * group),
                    data.begin() + static_cast<std::ptrdiff_t>(slot + 5 * group + 5));
    if (const auto decoded = ref::decode(raw)) {
      std::copy(decoded->begin(), decoded->end(), b.begin() + static_cast<std::ptrdiff_t>(4 * group));
    } else {
      // Ten raw bits make one header byte. Bit 57 is in group 1, and 57 % 40 / 10 is 1, so byte 5,
      // the first ID byte, is marked unreadable.
      b[4 * group + bit % 40 / 10] = -1;
    }
    const auto valid = [&](std::initializer_list<int> at) {
      return std::all_of(at.begin(), at.end(), [&](int i) { return b[static_cast<std::size_t>(i)] >= 0; });
    };
    // The checksum byte has to decode for the header to count as found, although its value is not
    // compared here.
    const bool header_wrong = !valid({0, 1, 2, 3}) || b[0] != 0x08 || b[2] != sector || b[3] != track;
    // The whole second group must decode, fill bytes included, before either ID byte may match.
    const bool id_matches = valid({4, 5, 6, 7}) && (b[5] == 'A' || b[4] == 'B');
    const bool unchecked = !valid({1, 2, 3, 4, 5});
    // The comparison is made only when all five bytes are readable; otherwise a -1 placeholder
    // would enter the XOR.
    const bool checksum_wrong = !unchecked && b[1] != (b[2] ^ b[3] ^ b[4] ^ b[5]);
    // This is looser than the ID match: an unreadable fill byte still leaves the ID decoded,
    // although it no longer matches.
    const bool id_decoded = valid({4, 5});

    const extraction e = extract(data, track, sector);
    ASSERT_EQ(e.result.reason, TREVOK_HELD) << bit;
    EXPECT_EQ(!e.result.facts.header_found, header_wrong) << bit;
    EXPECT_EQ(e.result.id_matches, id_matches) << bit;
    EXPECT_EQ(e.result.facts.checksum == trevok::words::header_checksum::unchecked, unchecked) << bit;
    EXPECT_EQ(e.result.facts.checksum == trevok::words::header_checksum::wrong, checksum_wrong) << bit;
    EXPECT_EQ(e.result.facts.id_decoded, id_decoded) << bit;
    // The two ID bytes are given together or not at all: if either fails to decode, both are
    // reported as 0.
    EXPECT_EQ(e.result.facts.id1, id_decoded ? b[5] : 0) << bit;
    EXPECT_EQ(e.result.facts.id2, id_decoded ? b[4] : 0) << bit;
  }
}

// What the archive does not hold soundly is left to be generated, and why.
TEST(SectorExtraction, NotHeld) {
  const bytes two = sound_archive(2);
  const std::size_t track1_end = 256 + 326 * 21;
  fixture::sixpack_options count0;
  // The callback sets how many sectors a track's record claims to hold; here only track 1 is
  // unusual.
  count0.stored = [](int t) { return t == 1 ? 0 : 21; };
  fixture::sixpack_options count30;
  count30.stored = [](int t) { return t == 1 ? 30 : 21; };
  // A track whose 256-byte header area is not complete lies beyond the archive as a whole. If the
  // header area is there and only the sector's own 326 bytes are incomplete, the reason is a
  // record cut short instead.
  const struct {
    const char* what;
    bytes data;
    int track, sector;
    int reason;
  } cases[] = {
      {"track 41", two, 41, 0, TREVOK_TRACK_41_42},
      {"track 42", two, 42, 3, TREVOK_TRACK_41_42},
      {"record at the archive's end", two, 3, 0, TREVOK_BEYOND_ARCHIVE},
      {"record past the archive's end", two, 20, 0, TREVOK_BEYOND_ARCHIVE},
      {"count 00", fixture::build_sixpack(fixture::patterned_d64(1), count0), 1, 0, TREVOK_NOT_IN_RECORD},
      {"sector not below the count", fixture::build_sixpack(fixture::patterned_d64(1), count0), 1, 5,
       TREVOK_NOT_IN_RECORD},
      {"count above 24", fixture::build_sixpack(fixture::patterned_d64(1), count30), 1, 0,
       TREVOK_COUNT_ABOVE_24},
      {"archive shorter than a header area", bytes(two.begin(), two.begin() + 255), 1, 0,
       TREVOK_BEYOND_ARCHIVE},
      {"next header area cut short", bytes(two.begin(), two.begin() + track1_end + 255), 2, 0,
       TREVOK_BEYOND_ARCHIVE},
      {"sector record cut short", bytes(two.begin(), two.end() - 1), 2, 13,
       TREVOK_RECORD_CUT_SHORT}, // stored last
  };
  for (const auto& c : cases) {
    const extraction e = extract(c.data, c.track, c.sector);
    EXPECT_EQ(e.result.reason, c.reason) << c.what;
  }
  // The record of more than 24 sectors still says where the next one begins.
  const bytes after30 = fixture::build_sixpack(fixture::patterned_d64(2), count30);
  EXPECT_EQ(extract(after30, 2, 0, 0, 0).result.reason, TREVOK_HELD);
  // In a cut-short record the sectors that are whole are still copied.
  const bytes cut(two.begin(), two.end() - 1);
  EXPECT_EQ(extract(cut, 2, 5).result.reason, TREVOK_HELD);
}

// Joining the parts: the contents behind the prefixes, back to back, or
// what is wrong with them, part by part in order.
TEST(Join, Outcomes) {
  // Every part gives up a 3-byte prefix, so the length is the sum less 18, worked out in 32 bits
  // and reported even on failure: 344 - 18 = 326 for the sound set, and 0 - 18 wraps to FFFFFFEE.
  // Four bytes is the shortest part accepted.
  const struct {
    const char* what;
    std::vector<std::size_t> lengths;
    trevok_error error;
    std::uint32_t archive_len;
  } cases[] = {
      {"sound", {10, 4, 10, 10, 10, 300}, TREVOK_OK, 326},
      {"a 3-byte part", {10, 3, 10, 10, 10, 10}, TREVOK_E_PART_TOO_SHORT, 35},
      {"empty part 1", {0, 300, 10, 10, 10, 10}, TREVOK_E_PART_ENDED, 322},
      {"a 2-byte part after a 3-byte one", {10, 3, 2, 10, 10, 10}, TREVOK_E_PART_TOO_SHORT, 27},
      {"all empty: the total wraps", {0, 0, 0, 0, 0, 0}, TREVOK_E_PART_ENDED, 0xFFFFFFEEu},
  };
  for (const auto& c : cases) {
    std::vector<bytes> parts;
    bytes expected;
    for (std::size_t p = 0; p < 6; ++p) {
      bytes part(c.lengths[p]);
      for (std::size_t i = 0; i < part.size(); ++i) {
        // Each part starts its pattern 40 higher than the one before, so parts joined in the wrong
        // order or with a prefix left in give different data. Values wrap at 256 in the long
        // parts.
        part[i] = static_cast<std::uint8_t>(p * 40 + i);
      }
      if (part.size() > 3) {
        expected.insert(expected.end(), part.begin() + 3, part.end());
      }
      parts.push_back(part);
    }
    trevok::sixpack::part_contents contents;
    for (std::size_t p = 0; p < 6; ++p) {
      contents[p] = parts[p];
    }
    const trevok::sixpack::joined j = trevok::sixpack::join_parts(contents);
    EXPECT_EQ(j.error, c.error) << c.what;
    EXPECT_EQ(j.archive_len, c.archive_len) << c.what;
    // The joined data is compared only on success; after an error just the code and the length are
    // checked.
    if (c.error == TREVOK_OK) {
      EXPECT_EQ(j.data, expected) << c.what;
    }
  }
}

// Only the last slash decides where the number goes, so dots in directories do not matter. The
// ending is added even to a name that has one, and an empty last component is accepted.
TEST(PartNames, NumberBeforeTheLastComponent) {
  EXPECT_EQ(trevok::sixpack::part_file_name(1, "disk"), "1!!disk.prg");
  EXPECT_EQ(trevok::sixpack::part_file_name(6, "games/disk"), "games/6!!disk.prg");
  EXPECT_EQ(trevok::sixpack::part_file_name(3, "/a.b/c/d.e"), "/a.b/c/3!!d.e.prg");
  EXPECT_EQ(trevok::sixpack::part_file_name(2, "dir/"), "dir/2!!.prg");
}

// And back: a file's name as a part's, "N!!NAME.prg" alone.
TEST(PartNames, APartByItsName) {
  // A part's name needs a digit from 1 to 6, two exclamation marks, at least one more character
  // and the ending in any letter case, returned as written. Only the first two marks separate, so
  // "1!!!!.prg" is an archive called "!!".
  const struct {
    const char* file;
    int part; // 0: no part's name
    const char* archive;
    const char* ending;
  } cases[] = {
      {"1!!disk.prg", 1, "disk", ".prg"}, {"6!!a.b.PRG", 6, "a.b", ".PRG"}, {"3!!x.pRg", 3, "x", ".pRg"},
      {"1!!!!.prg", 1, "!!", ".prg"},     {"1!!.prg", 0, "", ""}, // no name
      {"0!!disk.prg", 0, "", ""},         {"7!!disk.prg", 0, "", ""},       {"1!disk.prg", 0, "", ""},
      {"1!!disk.prx", 0, "", ""},         {"1!!disk.prg.bak", 0, "", ""},   {"", 0, "", ""},
  };
  for (const auto& c : cases) {
    const auto p = trevok::sixpack::part_of(c.file);
    // This stops the test on a mismatch, and a name rightly refused then skips the field checks,
    // which have nothing to read.
    ASSERT_EQ(p.has_value(), c.part != 0) << c.file;
    if (p) {
      EXPECT_EQ(p->part, c.part) << c.file;
      EXPECT_EQ(p->archive, c.archive) << c.file;
      EXPECT_EQ(p->ending, c.ending) << c.file;
    }
  }
  // Round trip over all six parts: a name built from a number and an archive name must split into
  // the same two.
  for (int part = 1; part <= 6; ++part) {
    // The views it gives point into the name: the name outlives them.
    const std::string name = trevok::sixpack::part_file_name(part, "game");
    const auto p = trevok::sixpack::part_of(name);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->part, part);
    EXPECT_EQ(p->archive, "game");
  }
}

} // namespace
