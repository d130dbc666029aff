// One disk from several damaged reads: the rules sector by sector on small
// disks, the refusal of reads of two disks, the image the merge lays read
// back as a drive reads it, and generated disks read three times with
// damage of their own, as archives, as G64 images made of them and as D64s,
// against a D64 combiner written here from the rules.
#include "core/core.h"
#include "trevok/trevok.h"

#include "fixture.h"
#include "g64_reader.h"
#include "process.h"
#include "reference_gcr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace core = trevok::core;
using fixture::bytes;

constexpr std::size_t d64_35 = 174848;

// "read1": a text and a number (appended, as g++ 12 warns of a string sum wrongly).
std::string numbered(const char* head, std::size_t n) {
  std::string text = head;
  text += std::to_string(n);
  return text;
}

// One read of a disk as the merge takes it, made as reading its input alone makes it.
struct one_read {
  std::string name;
  core::read_kind kind = core::read_kind::archive;
  core::result c;
  bytes image; // an archive's converted image
};

one_read archive_read(const bytes& archive, const std::string& name) {
  std::array<bytes, 6> files;
  std::array<std::string, 6> names;
  core::request r;
  r.archive_name = name;
  for (std::size_t p = 0; p < 6; ++p) {
    files[p] = {0x01, 0x08, 0x00};
    files[p].insert(files[p].end(), archive.begin() + static_cast<std::ptrdiff_t>(archive.size() * p / 6),
                    archive.begin() + static_cast<std::ptrdiff_t>(archive.size() * (p + 1) / 6));
    names[p] = std::to_string(p + 1) + "!!" + name + ".prg";
    r.parts[p] = {names[p], files[p]};
  }
  r.contents = true;
  r.json = false;
  one_read read{name, core::read_kind::archive, {}, bytes(core::image_size)};
  read.c = core::convert(r, core::image(read.image.data(), core::image_size));
  EXPECT_EQ(read.c.error, TREVOK_OK) << read.c.err;
  return read;
}

one_read g64_read(const bytes& image, const std::string& name) {
  core::image_request r{name, image};
  r.gcr = true;
  return {name, core::read_kind::g64, core::read_g64(r), {}};
}

one_read d64_read(const bytes& d64, const std::string& name) {
  return {name, core::read_kind::d64, core::read_d64({name, d64, true, false}), {}};
}

struct merged {
  core::merge_result m;
  bytes image = bytes(core::image_size, 0);
};

merged merge(const std::vector<one_read>& reads) {
  std::vector<core::merge_input> in;
  in.reserve(reads.size());
  for (const one_read& r : reads) {
    in.push_back({r.name, r.kind, &r.c, r.image});
  }
  merged out;
  out.m = core::merge(in, core::image(out.image.data(), core::image_size));
  return out;
}

std::size_t index_of(int track, int sector) { return fixture::d64_offset(track, sector) / 256; }

const core::merge_choice& choice(const merged& m, int track, int sector) {
  return m.m.sector.at(index_of(track, sector));
}

bytes sector_of(const bytes& d64, int track, int sector) {
  const auto at = d64.begin() + static_cast<std::ptrdiff_t>(fixture::d64_offset(track, sector));
  return {at, at + 256};
}

std::uint8_t error_of(const bytes& d64, int tracks, int track, int sector) {
  const std::size_t data = fixture::d64_size(tracks);
  return d64.size() > data ? d64[data + index_of(track, sector)] : std::uint8_t{0x01};
}

// The damage one read of a sector may carry, as the archive builder makes it.
enum class damage { none, checksum, header, no_header, next_sector, bad_code, other_data };

struct plan {
  std::map<std::pair<int, int>, damage> sectors;
  std::optional<std::pair<int, int>> missing; // track, and the sectors of it stored
  std::optional<std::size_t> cut;             // the archive ends at this byte
};

fixture::sixpack_options options_for(const plan& p, std::uint8_t id1, std::uint8_t id2) {
  fixture::sixpack_options o;
  o.id1 = id1;
  o.id2 = id2;
  const auto kind = [&p](int t, int s) {
    const auto d = p.sectors.find({t, s});
    return d == p.sectors.end() ? damage::none : d->second;
  };
  if (p.missing) {
    const int track = p.missing->first;
    const int stored = p.missing->second;
    o.stored = [track, stored](int t) { return t == track ? stored : ref::sectors_on(t); };
  }
  o.edit_header = [kind](int t, int s, bytes& h) {
    if (kind(t, s) == damage::header) {
      h[1] ^= 0x40; // the header's checksum
    }
    if (kind(t, s) == damage::no_header) {
      h[3] = static_cast<std::uint8_t>(t + 1); // another track's: not found here
    }
    if (kind(t, s) == damage::next_sector) {
      h[2] = static_cast<std::uint8_t>(s + 1); // a sound header of the next sector, in this one's place
      h[1] = static_cast<std::uint8_t>(h[2] ^ h[3] ^ h[4] ^ h[5]);
    }
  };
  o.edit_block = [kind](int t, int s, bytes& b) {
    if (kind(t, s) == damage::checksum) {
      b[1 + static_cast<std::size_t>((t * 7 + s) % 256)] ^= 0x10; // a data byte, the checksum as it was
    }
    if (kind(t, s) == damage::other_data) {
      b[1 + static_cast<std::size_t>((t * 3 + s) % 256)] ^= 0x01;
      b[257] ^= 0x01; // and its checksum with it: sound, other data
    }
  };
  o.edit_gcr = [kind](int t, int s, bytes& line) {
    if (kind(t, s) == damage::bad_code) {
      line[100] = 0x00; // no code among the data
    }
  };
  return o;
}

bytes archive_of(const fixture::d64& disk, const plan& p, std::uint8_t id1, std::uint8_t id2) {
  bytes a = fixture::build_sixpack(disk, options_for(p, id1, id2));
  if (p.cut) {
    a.resize(*p.cut);
  }
  return a;
}

// Where track `track`'s record begins in a whole archive of the 1541's sectors.
std::size_t record_start(int track) {
  std::size_t at = 0;
  for (int t = 1; t < track; ++t) {
    at += 256 + 326 * static_cast<std::size_t>(ref::sectors_on(t));
  }
  return at;
}

// The same archive as archive_of gives, made of the disk's whole archive
// (`whole`, built once) with only the damaged sectors encoded again: the
// builder's own edits on them, the short track's record laid anew of the
// whole one's pieces, the cut.
bytes patched_archive(const bytes& whole, const fixture::d64& disk, const plan& p, std::uint8_t id1,
                      std::uint8_t id2) {
  const fixture::sixpack_options o = options_for(p, id1, id2);
  bytes a = whole;
  const auto record_of = [](int t, int s, int stored) {
    const std::vector<int> order = ref::storage_order(stored);
    const auto at = static_cast<std::size_t>(std::find(order.begin(), order.end(), s) - order.begin());
    return record_start(t) + 256 + 326 * at;
  };
  for (const auto& [where, d] : p.sectors) {
    const auto [t, s] = where;
    bytes header = ref::sector_header(t, s, id1, id2);
    o.edit_header(t, s, header);
    const bytes header_gcr = ref::encode(header);
    std::copy(header_gcr.begin(), header_gcr.end(),
              a.begin() + static_cast<std::ptrdiff_t>(record_start(t) + 10 * static_cast<std::size_t>(s)));
    bytes block = ref::data_block(fixture::d64_sector(disk, t, s));
    o.edit_block(t, s, block);
    bytes line = ref::encode(block);
    line.push_back(0x55);
    o.edit_gcr(t, s, line);
    const bytes record = fixture::record_of_track_bytes(line);
    std::copy(record.begin(), record.end(),
              a.begin() + static_cast<std::ptrdiff_t>(record_of(t, s, ref::sectors_on(t))));
  }
  if (p.missing) {
    const auto [t, stored] = *p.missing;
    const std::size_t at = record_start(t);
    bytes record(a.begin() + static_cast<std::ptrdiff_t>(at),
                 a.begin() + static_cast<std::ptrdiff_t>(at + 256));
    std::fill(record.begin() + std::ptrdiff_t{10} * stored, record.end(), std::uint8_t{0});
    record[255] = static_cast<std::uint8_t>(stored);
    for (const int s : ref::storage_order(stored)) {
      const auto from = a.begin() + static_cast<std::ptrdiff_t>(record_of(t, s, ref::sectors_on(t)));
      record.insert(record.end(), from, from + 326);
    }
    const auto first = a.begin() + static_cast<std::ptrdiff_t>(at);
    a.erase(first,
            first + static_cast<std::ptrdiff_t>(256 + 326 * static_cast<std::size_t>(ref::sectors_on(t))));
    a.insert(a.begin() + static_cast<std::ptrdiff_t>(at), record.begin(), record.end());
  }
  if (p.cut) {
    a.resize(*p.cut);
  }
  return a;
}

// The patterned disk of the fixture builder, its directory header's ID "ER".
fixture::d64 patterned(int tracks = 35) {
  fixture::d64 disk = fixture::patterned_d64(tracks);
  disk.data[0x16500 + 0xA2] = 'E';
  disk.data[0x16500 + 0xA3] = 'R';
  return disk;
}

// The rules, one case a row, on reads of one disk (ID "ER") damaged at 5/3.
struct rule_case {
  const char* what;
  std::vector<damage> reads; // one per read
  int how;
  int input; // 0-based, -1 none
  int error;
};

TEST(Merge, RulesSectorBySector) {
  const rule_case cases[] = {
      {"a sound read wins", {damage::checksum, damage::none, damage::header}, TREVOK_MERGE_SOUND, 1, 0x01},
      {"sound reads agreeing: the earliest", {damage::none, damage::none}, TREVOK_MERGE_SOUND, 0, 0x01},
      {"most sound reads win",
       {damage::other_data, damage::none, damage::none},
       TREVOK_MERGE_CONTESTED,
       1,
       0x01},
      {"a tie goes to the earliest", {damage::other_data, damage::none}, TREVOK_MERGE_CONTESTED, 0, 0x01},
      {"the latest fault is kept", {damage::header, damage::checksum}, TREVOK_MERGE_DAMAGED, 1, 0x05},
      {"a bad code before a checksum", {damage::bad_code, damage::checksum}, TREVOK_MERGE_DAMAGED, 1, 0x05},
      {"a header not found first", {damage::no_header, damage::header}, TREVOK_MERGE_DAMAGED, 1, 0x09},
      {"three faults vote",
       {damage::bad_code, damage::header, damage::checksum},
       TREVOK_MERGE_VOTED,
       -1,
       0x01},
      {"one fault alike in every read",
       {damage::header, damage::header, damage::header},
       TREVOK_MERGE_ALIKE,
       0,
       0x09},
  };
  const fixture::d64 disk = patterned();
  for (const rule_case& c : cases) {
    std::vector<one_read> reads;
    for (std::size_t r = 0; r < c.reads.size(); ++r) {
      plan p;
      p.sectors[{5, 3}] = c.reads[r];
      reads.push_back(archive_read(archive_of(disk, p, 'E', 'R'), numbered("r", r + 1)));
    }
    const merged m = merge(reads);
    ASSERT_EQ(m.m.error, TREVOK_OK) << c.what << m.m.err;
    const core::merge_choice& got = choice(m, 5, 3);
    EXPECT_EQ(got.how, c.how) << c.what;
    EXPECT_EQ(got.input, c.input) << c.what;
    EXPECT_EQ(got.error, c.error) << c.what;
    EXPECT_EQ(error_of(m.m.disk.d64, 35, 5, 3), c.error) << c.what;
    const bytes want = c.input < 0 ? fixture::d64_sector(disk, 5, 3)
                                   : sector_of(reads[static_cast<std::size_t>(c.input)].c.d64, 5, 3);
    EXPECT_EQ(sector_of(m.m.disk.d64, 5, 3), want) << c.what;
    EXPECT_EQ(choice(m, 5, 2).how, TREVOK_MERGE_SOUND) << c.what;
    EXPECT_EQ(m.m.sound_sectors + m.m.damaged, 683) << c.what;
  }
}

TEST(Merge, ContestedNamesWhatEachReadHeld) {
  const fixture::d64 disk = patterned();
  plan other;
  other.sectors[{7, 1}] = damage::other_data;
  plan broken;
  broken.sectors[{7, 1}] = damage::checksum;
  const merged m = merge({archive_read(archive_of(disk, other, 'E', 'R'), "a"),
                          archive_read(archive_of(disk, {}, 'E', 'R'), "b"),
                          archive_read(archive_of(disk, broken, 'E', 'R'), "c"),
                          archive_read(archive_of(disk, {}, 'E', 'R'), "d")});
  const core::merge_choice& c = choice(m, 7, 1);
  EXPECT_EQ(c.how, TREVOK_MERGE_CONTESTED);
  EXPECT_EQ(c.reads, (std::vector<std::uint8_t>{2, 1, 0, 1}));
  EXPECT_EQ(m.m.contested, 1);
  EXPECT_EQ(sector_of(m.m.disk.d64, 7, 1), fixture::d64_sector(disk, 7, 1));
  EXPECT_NE(m.m.disk.json.find(
                "{\"sector\":1,\"input\":2,\"chosen\":\"contested\",\"error\":1,"
                "\"held\":[{\"input\":1,\"data\":2},{\"input\":2,\"data\":1},{\"input\":4,\"data\":1}]}"),
            std::string::npos);
}

// The vote: reads with a data byte of their own wrong each (checksum as it
// was), n of them; where two share their wrong byte the majority is wrong.
TEST(Merge, VoteOfTwoThreeAndFiveReads) {
  const fixture::d64 disk = patterned();
  const auto wrong_at = [](std::size_t byte, std::uint8_t x) {
    return [byte, x](int t, int s, bytes& b) {
      if (t == 9 && s == 4) {
        b[1 + byte] ^= x;
      }
    };
  };
  struct vote_case {
    const char* what;
    std::vector<std::pair<std::size_t, std::uint8_t>> wrong; // per read: byte, change
    std::uint8_t how;
  };
  const vote_case cases[] = {
      {"two reads never vote", {{10, 1}, {20, 1}}, TREVOK_MERGE_DAMAGED},
      {"three reads", {{10, 1}, {20, 1}, {30, 1}}, TREVOK_MERGE_VOTED},
      {"five reads, two wrong alike", {{10, 1}, {10, 1}, {30, 1}, {40, 1}, {50, 1}}, TREVOK_MERGE_VOTED},
      {"a majority wrong: its checksum is wrong", {{10, 4}, {10, 4}, {30, 1}}, TREVOK_MERGE_DAMAGED},
      {"no strict majority", {{10, 1}, {10, 2}, {10, 4}, {10, 8}}, TREVOK_MERGE_DAMAGED},
  };
  for (const vote_case& c : cases) {
    std::vector<one_read> reads;
    for (const auto& [byte, x] : c.wrong) {
      fixture::sixpack_options o;
      o.id1 = 'E';
      o.id2 = 'R';
      o.edit_block = wrong_at(byte, x);
      reads.push_back(archive_read(fixture::build_sixpack(disk, o), numbered("r", reads.size() + 1)));
    }
    const merged m = merge(reads);
    ASSERT_EQ(m.m.error, TREVOK_OK) << c.what;
    EXPECT_EQ(choice(m, 9, 4).how, c.how) << c.what;
    if (c.how == TREVOK_MERGE_VOTED) {
      EXPECT_EQ(sector_of(m.m.disk.d64, 9, 4), fixture::d64_sector(disk, 9, 4)) << c.what;
      EXPECT_EQ(m.m.disk.d64.size(), d64_35) << c.what; // sound: no error table
      EXPECT_EQ(choice(m, 9, 4).reads, std::vector<std::uint8_t>(c.wrong.size(), 1)) << c.what;
      EXPECT_EQ(m.m.voted, 1);
    } else {
      EXPECT_EQ(choice(m, 9, 4).error, 0x05) << c.what;
      EXPECT_EQ(choice(m, 9, 4).input, 0) << c.what;
    }
  }
}

// A drive reading the merged image finds every sector's error byte the
// merge gives it, and its data where it finds its header.
void expect_reads_back(const merged& m, const char* what) {
  const core::result back = core::read_g64({"merged.g64", m.image, true, false});
  ASSERT_EQ(back.error, TREVOK_OK) << what;
  const bytes& d64 = m.m.disk.d64;
  ASSERT_EQ(back.d64.size(), d64.size()) << what;
  for (int t = 1; t <= 35; ++t) {
    for (int s = 0; s < ref::sectors_on(t); ++s) {
      const std::uint8_t e = error_of(d64, 35, t, s);
      EXPECT_EQ(error_of(back.d64, 35, t, s), e) << what << " " << t << "/" << s;
      if (e != 0x02) {
        EXPECT_EQ(sector_of(back.d64, t, s), sector_of(d64, t, s)) << what << " " << t << "/" << s;
      }
    }
  }
}

// The merged image, read back as a drive reads it, holds the merged D64:
// every sector laid as its read holds it (an archive's slot, a G64's GCR as
// read), those taken from D64s encoded anew with the fault their error
// byte names.
TEST(Merge, ImageReadsBackAsTheMergedDisk) {
  const fixture::d64 disk = patterned();
  bytes d64 = disk.data;
  bytes errors(683, 0x01);
  const std::map<std::pair<int, int>, std::uint8_t> faults = {{{3, 0}, 0x02}, {{3, 1}, 0x09}, {{3, 2}, 0x0B},
                                                              {{3, 3}, 0x06}, {{3, 4}, 0x04}, {{3, 5}, 0x05}};
  for (const auto& [where, e] : faults) {
    errors[index_of(where.first, where.second)] = e;
  }
  d64.insert(d64.end(), errors.begin(), errors.end());
  const merged alike = merge({d64_read(d64, "a.d64"), d64_read(d64, "b.d64")});
  ASSERT_EQ(alike.m.error, TREVOK_OK) << alike.m.err;
  EXPECT_EQ(alike.m.disk.d64, d64);
  for (const auto& [where, e] : faults) {
    EXPECT_EQ(choice(alike, where.first, where.second).how, TREVOK_MERGE_ALIKE);
  }
  expect_reads_back(alike, "D64s");

  plan p;
  p.sectors[{1, 7}] = damage::checksum;
  p.sectors[{4, 2}] = damage::no_header;
  p.missing = {2, 20};
  plan q;
  q.sectors[{1, 7}] = q.sectors[{5, 5}] = damage::header;
  const one_read g = g64_read(archive_read(archive_of(disk, q, 'E', 'R'), "c").image, "c.g64");
  const merged m = merge({archive_read(archive_of(disk, p, 'E', 'R'), "a"), g, d64_read(d64, "b.d64")});
  ASSERT_EQ(m.m.error, TREVOK_OK) << m.m.err;
  expect_reads_back(m, "an archive, a G64 and a D64");

  // A slot whose header names the next sector is not laid as it is, where
  // it is kept for its own sector (found in no read): a drive would find
  // the next sector there first.
  plan first, second;
  first.sectors[{4, 2}] = damage::next_sector;
  first.sectors[{4, 3}] = damage::checksum;
  second.sectors[{4, 2}] = damage::no_header;
  const merged stray = merge({archive_read(archive_of(disk, first, 'E', 'R'), "a"),
                              archive_read(archive_of(disk, second, 'E', 'R'), "b")});
  EXPECT_EQ(choice(stray, 4, 2).error, 0x02);
  EXPECT_EQ(choice(stray, 4, 3).input, 1);
  expect_reads_back(stray, "a header of the next sector");
  EXPECT_EQ(choice(m, 1, 7).input, 2);
  EXPECT_EQ(choice(m, 2, 20).input, 1);
  EXPECT_EQ(choice(m, 3, 3).input, 0);
  EXPECT_EQ(choice(m, 4, 2).input, 1);
  EXPECT_EQ(m.m.disk.d64, disk.data);
  // Tracks 36 to 42 as the single form writes them: formatted and empty.
  const reader::disk drive = reader::read_g64(m.image);
  EXPECT_EQ(drive.sectors.at({40, 3}).data, bytes(256, 0));
  EXPECT_EQ(drive.sectors.at({40, 3}).id1, 'E');
}

TEST(Merge, MissingAndFortyTracks) {
  const fixture::d64 forty = patterned(40);
  plan cut; // the archive ends inside track 30's records
  cut.cut = record_start(30) + 256 + std::size_t{326} * 5 + 17;
  const merged m = merge({archive_read(archive_of(forty, cut, 'E', 'R'), "a"),
                          archive_read(archive_of(patterned(), cut, 'E', 'R'), "b")});
  ASSERT_EQ(m.m.error, TREVOK_OK) << m.m.err;
  EXPECT_EQ(m.m.disk.d64_tracks, 35); // no read holds a sector above track 35
  EXPECT_EQ(choice(m, 35, 0).how, TREVOK_MERGE_MISSING);
  EXPECT_EQ(choice(m, 35, 0).error, 0x02);
  EXPECT_EQ(m.m.disk.report.track[34].sector[0].source, TREVOK_GENERATED);
  EXPECT_EQ(m.m.disk.report.track[34].sector[0].reason, TREVOK_BEYOND_ARCHIVE);
  const merged wide = merge({archive_read(archive_of(forty, {}, 'E', 'R'), "a"),
                             archive_read(archive_of(forty, cut, 'E', 'R'), "b")});
  EXPECT_EQ(wide.m.disk.d64_tracks, 40);
  EXPECT_EQ(wide.m.disk.d64, forty.data);
  EXPECT_EQ(wide.m.gave, (std::vector<int>{768, 0}));
}

TEST(Merge, ReadsOfTwoDisksAreRefused) {
  const fixture::d64 disk = patterned();
  // 1 sector different in every 10 read soundly in both is still one disk; more are not.
  const auto differ_in = [&](int count) {
    fixture::d64 d = disk;
    for (int k = 0; k < count; ++k) {
      d.data[fixture::d64_offset(1 + k % 35, k / 35) + 9] ^= 0xFF;
    }
    return d;
  };
  const one_read a = archive_read(archive_of(disk, {}, 'E', 'R'), "a");
  EXPECT_EQ(merge({a, archive_read(archive_of(differ_in(1), {}, 'E', 'R'), "b")}).m.error, TREVOK_OK);
  EXPECT_EQ(merge({a, archive_read(archive_of(differ_in(68), {}, 'E', 'R'), "b")}).m.error, TREVOK_OK);
  const merged far = merge({a, archive_read(archive_of(differ_in(69), {}, 'E', 'R'), "b")});
  EXPECT_EQ(far.m.error, TREVOK_E_NOT_SAME_DISK);
  EXPECT_EQ(far.m.err, "Not the same disk: b differs from a in 69 of 683 sectors read soundly in both.\n");
  EXPECT_EQ(far.image, bytes(core::image_size, 0)); // nothing laid
  // The third read against the second, the ID as the DOS reads it.
  const merged id = merge({a, a, archive_read(archive_of(disk, {}, 'E', 'S'), "c")});
  EXPECT_EQ(id.m.err, "Not the same disk: c reads disk ID ES (0x45 0x53), a reads ER (0x45 0x52).\n");
  // A D64's ID is its directory header's; two sectors in a small common part.
  const bytes d64 = disk.data;
  plan most; // a read of which only sectors 0 to 9 of track 1 read soundly
  for (int t = 1; t <= 35; ++t) {
    for (int s = t == 1 ? 10 : 0; s < ref::sectors_on(t); ++s) {
      most.sectors[{t, s}] = damage::checksum;
    }
  }
  fixture::d64 two = disk;
  two.data[fixture::d64_offset(1, 3) + 50] ^= 1;
  two.data[fixture::d64_offset(1, 4) + 50] ^= 1;
  const merged small = merge({d64_read(d64, "a.d64"), archive_read(archive_of(two, most, 'E', 'R'), "b")});
  EXPECT_EQ(small.m.err,
            "Not the same disk: b differs from a.d64 in 2 of 10 sectors read soundly in both.\n");
}

// A 35-track disk of cc1541's with real files, its other sectors' data and
// its ID drawn from the generator.
fixture::d64 generated_disk(std::mt19937& rng, std::uint8_t& id1, std::uint8_t& id2) {
  static const bytes base = fixture::read_file(std::filesystem::path(TREVOK_FIXTURES) / "cc1541.d64");
  fixture::d64 disk{35, bytes(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(d64_35))};
  std::uniform_int_distribution<int> byte(0, 255);
  std::size_t at = 0; // sector t/s's offset
  for (int t = 1; t <= 35; ++t) {
    for (int s = 0; s < ref::sectors_on(t); ++s, at += 256) {
      if (t != 18 && byte(rng) < 128) {
        // Four bytes of each draw; the link bytes as cc1541 wrote them.
        for (std::size_t i = 4; i < 256; i += 4) {
          const std::uint32_t w = rng();
          for (std::size_t k = 0; k < 4; ++k) {
            disk.data[at + i + k] = static_cast<std::uint8_t>(w >> (8 * k));
          }
        }
      }
    }
  }
  id1 = static_cast<std::uint8_t>('A' + byte(rng) % 26);
  id2 = static_cast<std::uint8_t>('0' + byte(rng) % 10);
  disk.data[0x16500 + 0xA2] = id1;
  disk.data[0x16500 + 0xA3] = id2;
  return disk;
}

// Three reads' damage where every sector is sound in at least one of them
// (`spare` false), or anywhere; `whole` leaves out what a G64 made of the
// archive would read as a sound, formatted sector (missing, cut records).
// The reads in which each sector is sound.
std::array<plan, 3> damage_of(std::mt19937& rng, bool spare, bool whole,
                              std::map<std::pair<int, int>, std::vector<bool>>& sound) {
  std::array<plan, 3> plans;
  std::uniform_int_distribution<int> die(0, 99);
  // Now and then, where another read is sound, a read sound with other data.
  std::vector<damage> kinds = {damage::checksum, damage::header, damage::bad_code};
  if (whole && !spare) {
    kinds = {damage::checksum, damage::header,   damage::bad_code, damage::checksum, damage::header,
             damage::bad_code, damage::checksum, damage::header,   damage::bad_code, damage::other_data};
  }
  std::map<std::pair<int, int>, std::array<bool, 3>> failing;
  if (!whole) {
    // One read cut inside a record of track 20 to 35, another short of sectors on a track.
    const int cut_read = die(rng) % 3;
    const int cut_track = 20 + die(rng) % 16;
    const int position = die(rng) % ref::sectors_on(cut_track);
    plans[static_cast<std::size_t>(cut_read)].cut = record_start(cut_track) + 256 +
                                                    326 * static_cast<std::size_t>(position) + 1 +
                                                    static_cast<std::size_t>(die(rng)) % 325;
    const std::vector<int> order = ref::storage_order(ref::sectors_on(cut_track));
    for (int t = cut_track; t <= 35; ++t) {
      for (int s = 0; s < ref::sectors_on(t); ++s) {
        const auto at = std::find(order.begin(), order.end(), s) - order.begin();
        failing[{t, s}][static_cast<std::size_t>(cut_read)] = t > cut_track || at >= position;
      }
    }
    const int short_read = (cut_read + 1 + die(rng) % 2) % 3;
    const int short_track = 1 + die(rng) % 35;
    const int stored = ref::sectors_on(short_track) - 1 - die(rng) % 3;
    plans[static_cast<std::size_t>(short_read)].missing = {short_track, stored};
    for (int s = stored; s < ref::sectors_on(short_track); ++s) {
      failing[{short_track, s}][static_cast<std::size_t>(short_read)] = true;
    }
  }
  for (int t = 1; t <= 35; ++t) {
    for (int s = 0; s < ref::sectors_on(t); ++s) {
      std::array<bool, 3>& fails = failing[{t, s}];
      // One read kept sound among those the ranges left, unless anything goes.
      std::vector<std::size_t> left;
      for (std::size_t r = 0; r < 3; ++r) {
        if (!fails[r]) {
          left.push_back(r);
        }
      }
      const std::size_t keep = spare ? 3 : left[static_cast<std::size_t>(die(rng)) % left.size()];
      for (std::size_t r = 0; r < 3; ++r) {
        if (r != keep && !fails[r] && die(rng) < (spare ? 60 : 15)) {
          const damage d = kinds[static_cast<std::size_t>(die(rng)) % kinds.size()];
          plans[r].sectors[{t, s}] = d;
          fails[r] = d != damage::other_data;
        }
      }
      std::vector<bool>& is_sound = sound[{t, s}];
      for (std::size_t r = 0; r < 3; ++r) {
        is_sound.push_back(!fails[r]);
      }
    }
  }
  return plans;
}

// 1,000 disks read three times, each read with damage of its own on sectors
// that never fail in all three: the merge is the source disk byte for byte,
// each sector from the earliest read that holds it soundly.
TEST(MergeProperty, ThreeDamagedReadsGiveTheSourceDisk) {
  std::mt19937 rng(28);
  for (int n = 0; n < 1000; ++n) {
    std::uint8_t id1 = 0, id2 = 0;
    const fixture::d64 disk = generated_disk(rng, id1, id2);
    std::map<std::pair<int, int>, std::vector<bool>> sound;
    const std::array<plan, 3> plans = damage_of(rng, false, false, sound);
    const bytes whole = archive_of(disk, {}, id1, id2);
    std::vector<one_read> reads;
    for (std::size_t r = 0; r < 3; ++r) {
      const bytes archive = patched_archive(whole, disk, plans[r], id1, id2);
      if (n < 5) { // the patching is the builder's own
        ASSERT_EQ(archive, archive_of(disk, plans[r], id1, id2)) << "disk " << n << " read " << r;
      }
      reads.push_back(archive_read(archive, numbered("read", r + 1)));
    }
    const merged m = merge(reads);
    ASSERT_EQ(m.m.error, TREVOK_OK) << "disk " << n << ": " << m.m.err;
    ASSERT_EQ(m.m.disk.d64, disk.data) << "disk " << n;
    ASSERT_EQ(m.m.damaged, 0) << "disk " << n;
    for (const auto& [where, by_read] : sound) {
      const auto first = std::find(by_read.begin(), by_read.end(), true) - by_read.begin();
      ASSERT_EQ(choice(m, where.first, where.second).input, first)
          << "disk " << n << " " << where.first << "/" << where.second;
      ASSERT_EQ(choice(m, where.first, where.second).how, TREVOK_MERGE_SOUND);
    }
  }
}

// The rules again, written for D64s with error tables alone: sound data
// that most sound reads hold (the earliest on a tie); the same fault and
// data in every read kept; else the latest fault in the drive's order (a
// D64 keeps no checksum, so no vote of D64s is ever sound).
bytes combine_d64s(const std::vector<bytes>& d64s) {
  constexpr std::array<std::uint8_t, 7> order = {0x02, 0x09, 0x0B, 0x06, 0x04, 0x05, 0x01};
  const auto rank = [&](std::uint8_t e) { return std::find(order.begin(), order.end(), e) - order.begin(); };
  bytes out(d64_35);
  bytes errors(683);
  for (int t = 1; t <= 35; ++t) {
    for (int s = 0; s < ref::sectors_on(t); ++s) {
      const std::size_t k = index_of(t, s);
      std::size_t best = 0;
      int best_count = 0;
      bool any_sound = false;
      for (std::size_t i = 0; i < d64s.size(); ++i) {
        if (error_of(d64s[i], 35, t, s) != 0x01) {
          continue;
        }
        int count = 0;
        for (const bytes& other : d64s) {
          count += error_of(other, 35, t, s) == 0x01 && sector_of(other, t, s) == sector_of(d64s[i], t, s);
        }
        if (count > best_count) {
          best = i;
          best_count = count;
        }
        any_sound = true;
      }
      if (!any_sound) {
        for (std::size_t i = 1; i < d64s.size(); ++i) {
          if (rank(error_of(d64s[i], 35, t, s)) > rank(error_of(d64s[best], 35, t, s))) {
            best = i;
          }
        }
      }
      const bytes data = sector_of(d64s[best], t, s);
      std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(256 * k));
      errors[k] = error_of(d64s[best], 35, t, s);
    }
  }
  if (std::any_of(errors.begin(), errors.end(), [](std::uint8_t e) { return e != 0x01; })) {
    out.insert(out.end(), errors.begin(), errors.end());
  }
  return out;
}

// The same reads as archives, as G64 images trevok made of them and as its
// D64s of them merge alike, and the D64s as the combiner merges them; where
// sectors fail in every read the archives and the G64s (the same GCR) still
// merge alike, votes and all.  Whatever the damage, a sector sound in any
// read is sound in the merge, with the data of a read sound there.
TEST(MergeProperty, ArchivesG64sAndD64sMergeAlike) {
  std::mt19937 rng(2809);
  std::array<int, 7> seen{};             // sectors the archives' merges chose each way
  std::vector<std::size_t> first_sector; // each track's first sector, in a D64's order
  for (int t = 1; t <= 35; ++t) {
    first_sector.push_back(index_of(t, 0));
  }
  for (int n = 0; n < 100; ++n) {
    std::uint8_t id1 = 0, id2 = 0;
    const fixture::d64 disk = generated_disk(rng, id1, id2);
    const bool spare = n % 2 == 1;
    std::map<std::pair<int, int>, std::vector<bool>> sound;
    const std::array<plan, 3> plans = damage_of(rng, spare, true, sound);
    std::vector<one_read> archives, g64s, d64s;
    std::vector<bytes> d64_bytes;
    const bytes whole = archive_of(disk, {}, id1, id2);
    for (std::size_t r = 0; r < 3; ++r) {
      const std::string name = numbered("read", r + 1);
      archives.push_back(archive_read(patched_archive(whole, disk, plans[r], id1, id2), name));
      g64s.push_back(g64_read(archives.back().image, name + ".g64"));
      d64_bytes.push_back(archives.back().c.d64);
      d64s.push_back(d64_read(d64_bytes.back(), name + ".d64"));
    }
    const merged a = merge(archives);
    const merged g = merge(g64s);
    const merged d = merge(d64s);
    ASSERT_EQ(a.m.error, TREVOK_OK) << "disk " << n << ": " << a.m.err;
    ASSERT_EQ(g.m.disk.d64, a.m.disk.d64) << "disk " << n;
    ASSERT_EQ(d.m.disk.d64, combine_d64s(d64_bytes)) << "disk " << n;
    for (std::size_t k = 0; k < a.m.sector.size(); ++k) {
      // A sector sound in any read is sound in the merge, with the data of a read sound there.
      const auto t = static_cast<int>(std::upper_bound(first_sector.begin(), first_sector.end(), k) -
                                      first_sector.begin());
      const int s = static_cast<int>(k - first_sector[static_cast<std::size_t>(t - 1)]);
      const bool any_sound = std::any_of(archives.begin(), archives.end(), [&](const one_read& r) {
        return r.c.report.track[t - 1].sector[s].error == 0x01;
      });
      if (any_sound) {
        const core::merge_choice& c = a.m.sector[k];
        ASSERT_EQ(c.error, 0x01) << "disk " << n << " " << t << "/" << s;
        const one_read& from = archives.at(static_cast<std::size_t>(c.input));
        ASSERT_EQ(from.c.report.track[t - 1].sector[s].error, 0x01) << "disk " << n << " " << t << "/" << s;
        ASSERT_EQ(sector_of(a.m.disk.d64, t, s), sector_of(from.c.d64, t, s)) << "disk " << n;
      }
      ASSERT_EQ(g.m.sector[k].how, a.m.sector[k].how) << "disk " << n << " sector " << k;
      ASSERT_EQ(g.m.sector[k].input, a.m.sector[k].input) << "disk " << n << " sector " << k;
      if (!spare) {
        ASSERT_EQ(d.m.sector[k].how, a.m.sector[k].how) << "disk " << n << " sector " << k;
        ASSERT_EQ(d.m.sector[k].input, a.m.sector[k].input) << "disk " << n << " sector " << k;
      }
    }
    if (!spare) {
      ASSERT_EQ(d.m.disk.d64, a.m.disk.d64) << "disk " << n;
    }
    for (const core::merge_choice& c : a.m.sector) {
      ++seen[c.how];
    }
  }
  for (const int how :
       {TREVOK_MERGE_CONTESTED, TREVOK_MERGE_VOTED, TREVOK_MERGE_DAMAGED, TREVOK_MERGE_ALIKE}) {
    EXPECT_GT(seen[static_cast<std::size_t>(how)], 0) << how;
  }
}

// Pairs of different disks of one disk ID and disk name: other files
// altogether are never merged; one file different is refused where its
// blocks are more than one in ten of the sectors, else merged with each of
// them contested, never taken silently from either disk.
TEST(MergeProperty, DifferentDisksOfOneIdAreRefused) {
  std::mt19937 rng(1541);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::pair<int, int>> blocks;
  for (int t = 1; t <= 35; ++t) {
    for (int s = 0; s < ref::sectors_on(t) && t != 18; ++s) {
      blocks.emplace_back(t, s);
    }
  }
  for (int n = 0; n < 10000; ++n) {
    std::uint8_t id1 = 0, id2 = 0;
    const fixture::d64 a = generated_disk(rng, id1, id2);
    fixture::d64 b = a;
    const bool one_file = n % 2 == 0;
    const int changed = one_file ? 2 + byte(rng) % 150 : 300 + byte(rng);
    std::shuffle(blocks.begin(), blocks.end(), rng);
    for (int k = 0; k < changed; ++k) {
      const auto [t, s] = blocks[static_cast<std::size_t>(k)];
      b.data[fixture::d64_offset(t, s) + 2 + static_cast<std::size_t>(byte(rng) % 254)] ^=
          static_cast<std::uint8_t>(1 + byte(rng) % 255);
    }
    const merged m = merge({d64_read(a.data, "a.d64"), d64_read(b.data, "b.d64")});
    if (10 * changed > 683) {
      ASSERT_EQ(m.m.error, TREVOK_E_NOT_SAME_DISK) << "pair " << n;
      std::string want = numbered("Not the same disk: b.d64 differs from a.d64 in ", changed);
      want += " of 683 sectors read soundly in both.\n";
      ASSERT_EQ(m.m.err, want);
    } else {
      ASSERT_EQ(m.m.error, TREVOK_OK) << "pair " << n;
      ASSERT_EQ(m.m.contested, changed) << "pair " << n;
    }
  }
}

// The command line: the lines it ends with, what it writes, its exit status.
TEST(MergeRun, WritesTheMergedDiskAndSaysWhereEachSectorCameFrom) {
  proc::temp_dir dir;
  const fixture::d64 disk = patterned();
  plan a, b;
  a.sectors[{1, 1}] = a.sectors[{2, 2}] = damage::checksum;
  b.sectors[{2, 2}] = damage::header;
  b.sectors[{3, 3}] = damage::bad_code;
  fixture::write_parts(dir.path(), "a", archive_of(disk, a, 'E', 'R'));
  fixture::write_parts(dir.path(), "b", archive_of(disk, b, 'E', 'R'));
  fixture::write_file(dir / "c.d64", disk.data);
  const std::string ends = "Input 1, a: gave 682 sectors (681 sound read alone).\n"
                           "Input 2, b: gave 1 sector (681 sound read alone).\n";
  const proc::result two =
      proc::run_trevok(dir.path(), {"--merge=m.g64", "--d64", "--report=m.json", "a", "b"});
  EXPECT_EQ(two.status, 1) << two.err;
  EXPECT_TRUE(two.out.ends_with(ends + "Merged: 682 of 683 sectors sound (the best single input 681), 0 "
                                       "contested, 0 voted, 1 still damaged.\n"))
      << two.out;
  const bytes d64 = fixture::read_file(dir / "m.d64");
  EXPECT_EQ(error_of(d64, 35, 2, 2), 0x05);
  EXPECT_EQ(sector_of(d64, 3, 3), fixture::d64_sector(disk, 3, 3));
  const bytes report = fixture::read_file(dir / "m.json");
  const std::string json(report.begin(), report.end());
  EXPECT_NE(json.find("{\"sector\":2,\"input\":1,\"chosen\":\"damaged in every read\",\"error\":5}"),
            std::string::npos);

  const proc::result three = proc::run_trevok(dir.path(), {"--merge=n.g64", "a", "b", "c.d64"});
  EXPECT_EQ(three.status, 0) << three.err;
  EXPECT_TRUE(
      three.out.ends_with("Merged: 683 of 683 sectors sound (the best single input 683), 0 contested, "
                          "0 voted, 0 still damaged.\n"))
      << three.out;
  EXPECT_EQ(core::read_g64({"n.g64", fixture::read_file(dir / "n.g64"), true}).d64, disk.data);
}

TEST(MergeRun, WritesNothingWhereItCannot) {
  proc::temp_dir dir;
  const fixture::d64 disk = patterned();
  fixture::write_parts(dir.path(), "a", archive_of(disk, {}, 'E', 'R'));
  fixture::write_parts(dir.path(), "other", archive_of(disk, {}, 'X', 'Y'));
  struct run_case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string usage = "Usage: trevok --merge=IMAGE [--d64[=FILE]] [--report=FILE] [--list] [--]\n"
                            "              INPUT INPUT...\n";
  const run_case cases[] = {
      {{"--merge=m.g64", "a", "other"},
       "Not the same disk: other reads disk ID XY (0x58 0x59), a reads ER (0x45 0x52).\n"},
      {{"--merge=m.g64", "a", "gone"}, "Cannot open Sixpack file 1!!gone.prg.\n"},
      {{"--merge=m.g64", "a", "a", "--d64=1!!a.prg"}, "Cannot write D64 image 1!!a.prg.\n"},
      {{"--merge=m.g64", "--report=m.g64", "a", "a"}, "Cannot write report m.g64.\n"},
      {{"--merge=m.g64", "a"}, "A merge needs two or more inputs.\n" + usage},
      // --merge among the options, after one the merge does not have.
      {{"-x", "--merge=m.g64", "a", "a"}, "Unknown option -x.\n" + usage},
      {{"--merge", "a", "a"}, "Option --merge needs a value.\n" + usage},
  };
  for (const run_case& c : cases) {
    const auto before = dir.files();
    const proc::result r = proc::run_trevok(dir.path(), c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.files(), before) << c.err;
  }
}

// The C API: one call over the inputs' bytes gives what the core's merge
// gives, and each sector's input for the page's map.
TEST(MergeApi, MergesTheInputsBytes) {
  const fixture::d64 disk = patterned();
  plan a;
  a.sectors[{6, 6}] = damage::checksum;
  const bytes archive = archive_of(disk, a, 'E', 'R');
  std::array<bytes, 6> files;
  std::array<std::string, 6> names;
  std::array<trevok_part, 6> parts{};
  for (std::size_t p = 0; p < 6; ++p) {
    files[p] = {0x01, 0x08, 0x00};
    files[p].insert(files[p].end(), archive.begin() + static_cast<std::ptrdiff_t>(archive.size() * p / 6),
                    archive.begin() + static_cast<std::ptrdiff_t>(archive.size() * (p + 1) / 6));
    names[p] = numbered("", p + 1) + "!!a.prg";
    parts[p] = {names[p].c_str(), files[p].data(), files[p].size()};
  }
  const bytes g64 = archive_read(archive_of(disk, {}, 'E', 'R'), "b").image;
  const std::array<trevok_input, 3> inputs = {{
      {TREVOK_INPUT_ARCHIVE, "a", parts.data(), nullptr, 0},
      {TREVOK_INPUT_G64, "b.g64", nullptr, g64.data(), g64.size()},
      {TREVOK_INPUT_D64, "c.d64", nullptr, disk.data.data(), disk.data.size()},
  }};
  bytes image(TREVOK_IMAGE_SIZE);
  trevok_result* r = nullptr;
  ASSERT_EQ(trevok_merge(inputs.data(), inputs.size(), image.data(), image.size(), 0, &r), TREVOK_OK);
  size_t size = 0;
  const unsigned char* d64 = trevok_result_d64(r, &size);
  EXPECT_EQ(bytes(d64, d64 + size), disk.data);
  int input = 9;
  EXPECT_EQ(trevok_result_merged(r, 6, 6, &input), TREVOK_MERGE_SOUND);
  EXPECT_EQ(input, 1);
  EXPECT_EQ(trevok_result_merged(r, 6, 5, &input), TREVOK_MERGE_SOUND);
  EXPECT_EQ(input, 0);
  EXPECT_EQ(trevok_result_merged(r, 36, 0, &input), TREVOK_E_ARGUMENT);
  EXPECT_NE(std::string(trevok_result_json(r, nullptr)).find("\"name\":\"b.g64\",\"kind\":\"g64\""),
            std::string::npos);
  EXPECT_NE(std::string(trevok_result_out(r, nullptr)).find("Input 3, c.d64: gave 0 sectors"),
            std::string::npos);
  trevok_result_free(r);

  // Another disk's read: refused, the image as it was.
  const bytes other = archive_read(archive_of(disk, {}, 'X', 'Y'), "x").image;
  const std::array<trevok_input, 2> two = {
      {inputs[0], {TREVOK_INPUT_G64, "x.g64", nullptr, other.data(), other.size()}}};
  bytes untouched(TREVOK_IMAGE_SIZE, 0x5A);
  ASSERT_EQ(trevok_merge(two.data(), two.size(), untouched.data(), untouched.size(), 0, &r),
            TREVOK_E_NOT_SAME_DISK);
  EXPECT_STREQ(trevok_result_err(r, nullptr),
               "Not the same disk: x.g64 reads disk ID XY (0x58 0x59), a reads ER (0x45 0x52).\n");
  EXPECT_EQ(trevok_result_d64(r, &size), nullptr);
  EXPECT_EQ(untouched, bytes(TREVOK_IMAGE_SIZE, 0x5A));
  trevok_result_free(r);
  // An input that cannot be read: its own failure and console text.
  const std::array<trevok_input, 2> short_d64 = {
      {inputs[0], {TREVOK_INPUT_D64, "s.d64", nullptr, g64.data(), 100}}};
  ASSERT_EQ(trevok_merge(short_d64.data(), 2, image.data(), image.size(), 0, &r), TREVOK_E_D64_SIZE);
  EXPECT_STREQ(trevok_result_err(r, nullptr), "Cannot read D64 image s.d64: no D64 has that size.\n");
  trevok_result_free(r);
  EXPECT_EQ(trevok_merge(inputs.data(), 1, image.data(), image.size(), 0, &r), TREVOK_E_ARGUMENT);
  EXPECT_EQ(r, nullptr);
  const std::array<trevok_input, 2> unknown = {{inputs[0], {7, "z", nullptr, nullptr, 0}}};
  EXPECT_EQ(trevok_merge(unknown.data(), 2, image.data(), image.size(), 0, &r), TREVOK_E_ARGUMENT);
}

} // namespace
