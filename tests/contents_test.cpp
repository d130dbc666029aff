// What is on the disk: the D64 with its error table, the directory, the
// JSON report, from the command line and from the reader itself.
#include "contents/contents.h"
#include "core/core.h"
#include "core/text.h"
#include "files/files.h"
#include "trevok/trevok.h"

#include "console_text.h"
#include "fixture.h"
#include "hand_made.h"
#include "process.h"
#include "reference_gcr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

using fixture::bytes;

const std::filesystem::path fixtures = TREVOK_FIXTURES;

constexpr std::size_t bam_at = 0x16500; // track 18, sector 0

// (blocks, name, type) of each entry line of a listing, type in lower case.
std::vector<std::tuple<int, std::string, std::string>> entries_of(const std::string& listing) {
  std::vector<std::tuple<int, std::string, std::string>> found;
  // The name as listed: in quotes up to its first shifted space, then the rest.
  const std::regex line(R"re(^(\d+) +"([^"]*"[^"]*?) *[ *]([A-Za-z?]{3})<?$)re");
  std::istringstream in(listing);
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && l.back() == ' ') {
      l.pop_back();
    }
    std::smatch m;
    if (std::regex_match(l, m, line)) {
      std::string type = m[3];
      for (char& c : type) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      found.emplace_back(std::stoi(m[1]), m[2], type);
    }
  }
  return found;
}

struct run {
  proc::result result;
  proc::temp_dir dir;
};

std::unique_ptr<run> convert(const bytes& archive, const std::vector<std::string>& options,
                             const proc::options& opts = {}) {
  auto r = std::make_unique<run>();
  fixture::write_parts(r->dir.path(), "disk", archive);
  std::vector<std::string> args = options;
  args.push_back("disk");
  r->result = proc::run_trevok(r->dir.path(), args, opts);
  return r;
}

fixture::sixpack_options with_disk_id(const fixture::d64& disk) {
  fixture::sixpack_options o;
  o.id1 = disk.data[bam_at + 0xA2];
  o.id2 = disk.data[bam_at + 0xA3];
  return o;
}

// Disks written by cc1541 from files, through Sixpack and trevok, back to
// the same D64, and the listing cc1541 itself prints of them.
TEST(Contents, RealDisksComeBackWhole) {
  for (const auto& [name, tracks] :
       {std::pair{"cc1541", 35}, std::pair{"forty", 40}, std::pair{"shifted", 35}}) {
    const fixture::d64 disk = fixture::read_d64(fixtures / (std::string(name) + ".d64"), tracks);
    const auto r = convert(fixture::build_sixpack(disk, with_disk_id(disk)), {"--list", "--d64"});
    EXPECT_EQ(r->result.err, "") << name;
    EXPECT_EQ(r->result.status, 255) << name;
    const bytes d64 = fixture::read_file(r->dir / "disk.d64");
    EXPECT_EQ(d64.size(), fixture::d64_size(tracks)) << name;
    EXPECT_TRUE(d64 == disk.data) << name;
    const std::string listing = r->result.out.substr(r->result.out.rfind("\n\n0 \"") + 2);
    const auto expected = fixture::read_file(fixtures / (std::string(name) + ".listing"));
    const auto want = entries_of(std::string(expected.begin(), expected.end()));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(entries_of(listing), want) << listing;
    EXPECT_EQ(
        listing.substr(0, listing.find('\n')),
        std::string(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(listing.find('\n'))));
  }
}

// Damage where the fixture builder puts it, and the error byte a drive
// would give for it, in the D64's error table and in the JSON report.
TEST(Contents, ErrorBytesWhereTheDamageIs) {
  const fixture::d64 disk = fixture::patterned_d64(3);
  const fixture::sixpack_options o = fixture::one_damage_a_sector();
  const auto r = convert(fixture::build_sixpack(disk, o), {"--d64=out.d64", "--report=r.json"});
  ASSERT_EQ(r->result.err, "");
  const bytes d64 = fixture::read_file(r->dir / "out.d64");
  ASSERT_EQ(d64.size(), 175531u); // with the error table
  const auto error = [&](int t, int s) { return d64[174848 + fixture::d64_offset(t, s) / 256]; };
  const struct {
    int track, sector;
    std::uint8_t error;
  } expected[] = {
      {1, 0, 0x01}, {1, 1, 0x02}, {1, 2, 0x09}, {1, 3, 0x0B},  {2, 1, 0x04}, {2, 2, 0x05},
      {2, 3, 0x06}, {2, 4, 0x04}, {3, 9, 0x01}, {3, 10, 0x02}, {4, 0, 0x02}, {35, 16, 0x02},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(error(e.track, e.sector), e.error) << e.track << "/" << e.sector;
  }
  // The data of a damaged sector is what its block holds; a generated one's is zero.
  EXPECT_EQ(bytes(d64.begin() + static_cast<std::ptrdiff_t>(fixture::d64_offset(2, 2)),
                  d64.begin() + static_cast<std::ptrdiff_t>(fixture::d64_offset(2, 2) + 256)),
            fixture::d64_sector(disk, 2, 2));
  EXPECT_EQ(bytes(d64.begin() + static_cast<std::ptrdiff_t>(fixture::d64_offset(3, 12)),
                  d64.begin() + static_cast<std::ptrdiff_t>(fixture::d64_offset(3, 12) + 256)),
            bytes(256, 0));

  // The report parses, and says for every sector of the D64 what its error table says.
  fixture::write_file(r->dir / "errors.bin", bytes(d64.begin() + 174848, d64.end()));
  const proc::result check = proc::run_in_child(r->dir.path(), [] {
    execlp("python3", "python3", "-c",
           "import json\n"
           "d = json.load(open('r.json'))\n"
           "assert d['format'] == 'trevok-report/2' and d['d64_tracks'] == 35\n"
           "assert d['disk_id'] == {'read': True, 'first': 69, 'second': 82, 'text': 'ER'}\n"
           "assert d['dos_id'] == {'first': 69, 'second': 82, 'text': 'ER', 'from': 'archive'}, d['dos_id']\n"
           "table = open('errors.bin', 'rb').read()\n"
           "ours = [s['error'] for t in d['tracks'][:35] for s in t['sectors']]\n"
           "assert list(table) == ours, 'error bytes differ'\n"
           "s = d['tracks'][1]['sectors'][4]\n"
           "assert s['data'] == ['bad-mark', 'bad-checksum'], s\n"
           "assert d['tracks'][2]['sectors'][10]['reason'] == 'not-in-record'\n"
           "assert d['tracks'][40]['stored'] is None and d['tracks'][0]['stored'] == 21\n"
           "print('ok')\n",
           nullptr);
    return 127;
  });
  EXPECT_EQ(check.out, "ok\n") << check.err;
}

// What the C library makes of an archive with TREVOK_CONTENTS.
struct contents_of {
  std::unique_ptr<trevok_result, void (*)(trevok_result*)> result{nullptr, trevok_result_free};
  trevok_report report{};
  bytes d64;
  std::string listing, json;
  std::vector<trevok_entry> entries;
  std::vector<std::vector<trevok_block>> sectors; // of each entry's file
  explicit contents_of(const bytes& archive) {
    std::vector<bytes> files;
    std::vector<std::string> names;
    trevok_part parts[6];
    for (std::size_t p = 0; p < 6; ++p) {
      bytes part = {0, 0, 0};
      part.insert(part.end(), archive.begin() + static_cast<std::ptrdiff_t>(archive.size() * p / 6),
                  archive.begin() + static_cast<std::ptrdiff_t>(archive.size() * (p + 1) / 6));
      files.push_back(std::move(part));
      names.push_back(std::to_string(p + 1) + "!!disk.prg");
    }
    for (std::size_t p = 0; p < 6; ++p) {
      parts[p] = {names[p].c_str(), files[p].data(), files[p].size()};
    }
    bytes image(TREVOK_IMAGE_SIZE);
    trevok_result* made = nullptr;
    EXPECT_EQ(trevok_convert("disk", parts, image.data(), image.size(), TREVOK_CONTENTS, &made), TREVOK_OK);
    this->result.reset(made);
    const trevok_result* result = made;
    report.size = sizeof report;
    EXPECT_EQ(trevok_result_report(result, &report), TREVOK_OK);
    size_t size = 0;
    const unsigned char* d = trevok_result_d64(result, &size);
    d64.assign(d, d + size);
    listing = trevok_result_listing(result, nullptr);
    json = trevok_result_json(result, nullptr);
    for (size_t i = 0; i < trevok_result_entry_count(result); ++i) {
      trevok_entry e{};
      e.size = sizeof e;
      EXPECT_EQ(trevok_result_entry(result, i, &e), TREVOK_OK);
      entries.push_back(e);
      std::vector<trevok_block> chain(trevok_result_entry_sectors(result, i, nullptr, 0));
      EXPECT_EQ(trevok_result_entry_sectors(result, i, chain.data(), chain.size()), chain.size());
      sectors.push_back(std::move(chain));
    }
  }
  std::uint8_t error(int t, int s) const {
    const std::size_t data = d64.size() >= 197376 ? 196608 : 174848;
    return d64.size() > data ? d64[data + fixture::d64_offset(t, s) / 256] : 0x01;
  }
  // Sectors whose error byte is not 01, as "t/s=XX".
  std::set<std::string> damaged() const {
    std::set<std::string> found;
    const int tracks = d64.size() >= 196608 ? 40 : 35;
    for (int t = 1; t <= tracks; ++t) {
      for (int s = 0; s < ref::sectors_on(t); ++s) {
        if (error(t, s) != 0x01) {
          char text[32];
          std::snprintf(text, sizeof text, "%d/%d=%02X", t, s, error(t, s));
          found.insert(text);
        }
      }
    }
    return found;
  }
};

// Sets header byte `at` (1 checksum, 4 and 5 the ID) and mends the
// checksum, so that only that byte differs.
void set_header_byte(bytes& h, std::size_t at, std::uint8_t value) {
  h[at] = value;
  h[1] = static_cast<std::uint8_t>(h[2] ^ h[3] ^ h[4] ^ h[5]);
}

// The error table as a 1541 reads the disk: each header compared with the
// disk's own ID, either ID byte counting, only the bytes a drive reads.
TEST(Contents, ErrorTableAsADriveReadsIt) {
  const fixture::d64 disk = fixture::patterned_d64(35);
  fixture::sixpack_options o;
  o.id1 = 'E';
  o.id2 = 'R';
  o.edit_header = [](int t, int s, bytes& h) {
    if (t == 2 && s == 0) {
      set_header_byte(h, 5, 'X'); // the first ID byte alone
    }
    if (t == 2 && s == 1) {
      set_header_byte(h, 4, 'X'); // the second ID byte alone
    }
    if (t == 1 && s == 1) {
      h[3] = 9; // '!': header not found
    }
  };
  // GCR header bytes: 0-4 mark, checksum, sector, track; 5-9 ID2, ID1, 0F, 0F.
  o.edit_header_gcr = [](int t, int s, bytes& g) {
    if (t == 2 && s == 2) {
      g[9] = 0x00; // no code in the second padding byte
    }
    if (t == 2 && s == 3) {
      g[8] = 0x00; // nor in the first
    }
    if (t == 2 && s == 5) {
      g[6] &= 0xC1; // the first ID byte's high nibble: no ID, and no checksum to check
    }
    if (t == 2 && s == 6) {
      g[1] &= 0xC1; // the checksum's high nibble
    }
  };
  o.edit_gcr = [](int t, int s, bytes& line) {
    if (t == 2 && s == 4) {
      line[324] = 0x00; // no code in the data block's last byte, behind its checksum
    }
  };
  const contents_of c(fixture::build_sixpack(disk, o));
  EXPECT_EQ(c.damaged(), (std::set<std::string>{"1/1=02", "2/0=0B", "2/1=0B", "2/5=0B", "2/6=02"}));
  // Every data block is whole, also in the sector whose header was not found.
  EXPECT_TRUE(bytes(c.d64.begin(), c.d64.begin() + 174848) == disk.data);
  const auto header_findings = [&](int t, int s) {
    return c.report.track[t - 1].sector[s].findings & (TREVOK_HEADER_BAD_CHECKSUM | TREVOK_HEADER_UNCHECKED);
  };
  EXPECT_EQ(header_findings(2, 2), 0);
  EXPECT_EQ(header_findings(2, 5), TREVOK_HEADER_UNCHECKED);
  EXPECT_EQ(header_findings(2, 6), TREVOK_HEADER_UNCHECKED);
  EXPECT_EQ(c.report.track[1].sector[4].findings, 0);
  EXPECT_NE(
      c.json.find(
          R"({"sector":5,"source":"copied","markers":"-","data":[],"header_checksum":"unchecked","error":11})"),
      std::string::npos);
}

// The ID every header is compared with: the DOS's, from track 18.
TEST(Contents, DiskIdAsTheDosReadsIt) {
  using edit = std::function<void(int, int, bytes&)>;
  const struct {
    const char* what;
    edit header, header_gcr;
    std::function<int(int)> stored;
    std::uint8_t first, second, from;
    std::function<std::uint8_t(int, int)> error;
  } cases[] = {
      {"18/0 of another ID",
       [](int t, int s, bytes& h) {
         if (t == 18 && s == 0) {
           set_header_byte(h, 4, 'Z');
           set_header_byte(h, 5, 'Z');
         }
       },
       {},
       {},
       'Z',
       'Z',
       0,
       [](int t, int s) { return t == 18 && s == 0 ? 0x01 : 0x0B; }},
      {"18/0's ID undecodable",
       {},
       [](int t, int s, bytes& g) {
         if (t == 18 && s == 0) {
           g[5] &= 0x07; // the second ID byte's high nibble
         }
       },
       {},
       'E',
       'R',
       1,
       [](int t, int s) { return t == 18 && s == 0 ? 0x0B : 0x01; }},
      {"1/0 of another ID",
       [](int t, int s, bytes& h) {
         if (t == 1 && s == 0) {
           set_header_byte(h, 5, 'Q');
           set_header_byte(h, 4, 'Q');
         }
       },
       {},
       {},
       'E',
       'R',
       0,
       [](int t, int s) { return t == 1 && s == 0 ? 0x0B : 0x01; }},
      {"no sector of track 18 held",
       {},
       {},
       [](int t) { return t < 18 ? ref::sectors_on(t) : 0; },
       'E',
       'R',
       TREVOK_DOS_ID_FROM_ARCHIVE,
       [](int t, int) { return t < 18 ? 0x01 : 0x02; }},
  };
  for (const auto& k : cases) {
    fixture::sixpack_options o;
    o.id1 = 'E';
    o.id2 = 'R';
    o.edit_header = k.header;
    o.edit_header_gcr = k.header_gcr;
    o.stored = k.stored;
    const contents_of c(fixture::build_sixpack(fixture::patterned_d64(35), o));
    EXPECT_EQ(c.report.dos_id1, k.first) << k.what;
    EXPECT_EQ(c.report.dos_id2, k.second) << k.what;
    EXPECT_EQ(c.report.dos_id_from, k.from) << k.what;
    int wrong = 0;
    for (int t = 1; t <= 35; ++t) {
      for (int s = 0; s < ref::sectors_on(t); ++s) {
        wrong += c.error(t, s) != k.error(t, s) ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0) << k.what << ": " << c.damaged().size() << " sectors not sound";
  }
}

// A real disk whose first header carries another ID: every other sector is
// sound and its D64 lists all its files; the progress text still compares
// with the ID read from that header.
TEST(Contents, WrongIdOnTheFirstHeaderSpoilsNothingElse) {
  const fixture::d64 disk = fixture::read_d64(fixtures / "cc1541.d64");
  fixture::sixpack_options o = with_disk_id(disk);
  o.edit_header = [](int t, int s, bytes& h) {
    if (t == 1 && s == 0) {
      set_header_byte(h, 4, 'Q');
      set_header_byte(h, 5, 'Q');
    }
  };
  const auto r = convert(fixture::build_sixpack(disk, o), {"--list", "--d64", "--report=r.json"});
  ASSERT_EQ(r->result.err, "");
  const bytes d64 = fixture::read_file(r->dir / "disk.d64");
  ASSERT_EQ(d64.size(), 175531u);
  EXPECT_EQ(d64[174848], 0x0B);
  EXPECT_EQ(std::count(d64.begin() + 174849, d64.end(), 0x01), 682);
  EXPECT_TRUE(bytes(d64.begin(), d64.begin() + 174848) == disk.data);
  EXPECT_NE(r->result.out.find("Disk ID: QQ (0x51 0x51)\n"), std::string::npos);
  EXPECT_NE(r->result.out.find("Track:  1 - Sector: 0(21) .1-2-3-"), std::string::npos);

  // Listed from the D64 alone, as another reader would: all of cc1541's files, no damage.
  const std::string listing = trevok::core::listing_text(trevok::contents::read_directory(d64, 35));
  EXPECT_EQ(listing.find("DAMAGED"), std::string::npos) << listing;
  const auto expected = fixture::read_file(fixtures / "cc1541.listing");
  EXPECT_EQ(entries_of(listing), entries_of(std::string(expected.begin(), expected.end())));
  const bytes json = fixture::read_file(r->dir / "r.json");
  const std::string dos_id = R"("dos_id":{"first":)" + std::to_string(o.id1) + R"(,"second":)" +
                             std::to_string(o.id2) + R"(,"text":")" + std::string{char(o.id1), char(o.id2)} +
                             R"(","from":"18/0"})";
  EXPECT_NE(std::string(json.begin(), json.end()).find(dos_id), std::string::npos) << dos_id;
}

// Each file as the chain of its blocks, from the C library and in the JSON
// report: on disks cc1541 wrote, as many sectors as the entry says blocks.
TEST(Contents, FilesAsTheChainsOfTheirBlocks) {
  for (const auto& [name, tracks] : {std::pair{"cc1541", 35}, std::pair{"forty", 40}}) {
    const fixture::d64 disk = fixture::read_d64(fixtures / (std::string(name) + ".d64"), tracks);
    const contents_of c(fixture::build_sixpack(disk, with_disk_id(disk)));
    ASSERT_FALSE(c.entries.empty()) << name;
    std::set<std::pair<int, int>> used;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const trevok_entry& e = c.entries[i];
      const std::vector<trevok_block>& chain = c.sectors[i];
      EXPECT_EQ(chain.size(), e.blocks) << name << " " << e.shown;
      EXPECT_EQ(e.file_sectors, e.blocks) << name << " " << e.shown;
      EXPECT_EQ(e.chain_end, TREVOK_CHAIN_LAST_BLOCK) << name << " " << e.shown;
      ASSERT_FALSE(chain.empty());
      EXPECT_EQ(chain[0].track, e.track);
      EXPECT_EQ(chain[0].sector, e.sector);
      std::string listed = R"("sectors":[)";
      for (const trevok_block& b : chain) {
        EXPECT_TRUE(used.emplace(b.track, b.sector).second)
            << name << ": " << int{b.track} << "/" << int{b.sector};
        EXPECT_NE(b.track, 18);
        listed += &b == chain.data() ? "[" : ",[";
        listed += std::to_string(b.track);
        listed += ',';
        listed += std::to_string(b.sector);
        listed += ']';
      }
      listed += R"(],"chain_end":"last-block"})";
      if (chain.size() > 1) { // a caller's smaller array gets what it has room for
        std::array<trevok_block, 2> two{{{0, 0}, {0xEE, 0xEE}}};
        EXPECT_EQ(trevok_result_entry_sectors(c.result.get(), i, two.data(), 1), chain.size());
        EXPECT_EQ(two[0].track, chain[0].track);
        EXPECT_EQ(two[1].track, 0xEE);
      }
      EXPECT_NE(c.json.find(listed), std::string::npos) << name << " " << e.shown;
    }
  }
}

// 40 tracks only where a sector above track 35 is held.
TEST(Contents, FortyTracksOnlyWhereSomethingIsOnThem) {
  const struct {
    int tracks;
    std::function<int(int)> stored;
    std::size_t size;
  } cases[] = {
      {36, [](int t) { return t > 35 ? 0 : ref::sectors_on(t); }, 174848}, // a record of no sectors
      {36, [](int t) { return t > 35 ? 1 : ref::sectors_on(t); }, 197376},
      {40, [](int t) { return t > 35 ? (t == 40 ? 1 : 0) : ref::sectors_on(t); }, 197376},
      {35, {}, 174848},
  };
  for (const auto& k : cases) {
    fixture::sixpack_options o;
    o.stored = k.stored;
    const contents_of c(fixture::build_sixpack(fixture::patterned_d64(k.tracks), o));
    EXPECT_EQ(c.d64.size(), k.size) << k.tracks;
    EXPECT_NE(c.json.find(k.size == 174848 ? R"("d64_tracks":35,)" : R"("d64_tracks":40,)"),
              std::string::npos);
  }
}

TEST(Contents, SoundDiskHasNoErrorTable) {
  const auto r = convert(fixture::build_sixpack(fixture::patterned_d64(35)), {"--d64"});
  EXPECT_EQ(fixture::read_file(r->dir / "disk.d64").size(), 174848u);
}

TEST(Directory, ChainsThatEndBadly) {
  hand_made base;
  base.file(18, 1, 0, "ONE", 0x82, 3);
  base.file(18, 1, 1, "OPEN", 0x01, 1); // not closed
  base.file(18, 1, 2, "LOCKED", 0xC4, 300);
  base.file(18, 1, 3, "GONE", 0x00, 9); // scratched: not listed
  base.link(18, 1, 18, 4);
  base.file(18, 4, 0, "\x01\x7f\xff", 0x83, 1);

  const std::string head = "0 \"hand?[2j        \" hm 2a\n";
  const std::string entries = "3    \"one\"              PRG\n"
                              "1    \"open\"            *SEQ\n"
                              "300  \"locked\"           REL<\n"
                              "1    \"???\"              USR\n";
  const std::string free_line = "340 BLOCKS FREE.\n";
  {
    hand_made d = base; // ends as it should: track 0
    d.link(18, 4, 0, 255);
    EXPECT_EQ(d.listing(), head + entries + free_line);
  }
  {
    hand_made d = base;
    d.link(18, 4, 18, 1);
    EXPECT_EQ(d.listing(),
              head + entries +
                  "DIRECTORY ENDS AT 18/4: ITS LINK 18/1 COMES BACK TO A SECTOR ALREADY READ.\n" + free_line);
  }
  {
    hand_made d = base;
    d.link(18, 4, 18, 19); // track 18 has 19 sectors, 0 to 18
    EXPECT_EQ(d.listing(),
              head + entries + "DIRECTORY ENDS AT 18/4: ITS LINK 18/19 LIES OFF THE DISK.\n" + free_line);
    d.link(18, 4, 36, 0);
    EXPECT_NE(d.listing().find("ITS LINK 36/0 LIES OFF THE DISK."), std::string::npos);
    EXPECT_EQ(d.listing(40).find("LIES OFF"), std::string::npos); // on a 40-track disk it does not
  }
  {
    hand_made d; // every sector of the directory track, then on to track 19: all of them are read
    for (int s = 1; s <= 18; ++s) {
      d.link(18, s, s < 18 ? 18 : 19, s < 18 ? s + 1 : 0);
    }
    d.link(19, 0, 0, 255);
    for (int n = 0; n < 19 * 8; ++n) {
      const std::string name = std::to_string(n).insert(0, 1, 'F');
      d.file(n < 144 ? 18 : 19, n < 144 ? n / 8 + 1 : 0, n % 8, name.c_str(), 0x82, 1);
    }
    const std::string listing = d.listing();
    EXPECT_EQ(entries_of(listing).size(), 152u);
    EXPECT_NE(listing.find("1    \"f151\"             PRG\n340 BLOCKS FREE.\n"), std::string::npos)
        << listing;
  }
  {
    hand_made d = base; // a damaged sector in the chain is read all the same, and flagged
    d.link(18, 4, 0, 255);
    const std::size_t sectors = fixture::d64_offset(36, 0) / 256;
    d.d64.resize(d.d64.size() + sectors, 0x01);
    d.d64[fixture::d64_size(35) + fixture::d64_offset(18, 4) / 256] = 0x05;
    EXPECT_EQ(d.listing(), head + entries.substr(0, entries.rfind("1    ")) +
                               "SECTOR 18/4 IS DAMAGED (ERROR BYTE 05, DOS ERROR 23), READ AS IT IS.\n" +
                               entries.substr(entries.rfind("1    ")) + free_line);
  }
  // Too short to hold its tracks: nothing is read.
  EXPECT_EQ(trevok::core::listing_text(trevok::contents::read_directory(bytes(1000, 0), 35)),
            "0 \"\?\?\?\?\?\?\?\?\?\?\?\?\?\?\?\?\" \?\?\?\?\?\nTHE IMAGE IS SHORTER THAN ITS TRACKS.\n0 "
            "BLOCKS FREE.\n");
}

// A file's name as a 1541 lists it: up to its first shifted space in
// quotes, the rest behind them; the disk's name keeps all 16 bytes inside.
TEST(Directory, NamesAsA1541ListsThem) {
  const struct {
    const char* name;
    const char* listed;
  } cases[] = {
      {"AB\xa0"
       "CD\xa0"
       "EF",
       "\"ab\"cd ef          PRG"},
      {"ONE", "\"one\"              PRG"},
      {"SIXTEEN CHARS 16", "\"sixteen chars 16\" PRG"},
      {"\xa0"
       "X",
       "\"\"x                PRG"},
  };
  for (const auto& c : cases) {
    hand_made d;
    d.link(18, 1, 0, 255);
    d.file(18, 1, 0, c.name, 0x82, 7);
    std::copy(c.name, c.name + std::strlen(c.name), d.sector(18, 0) + 0x90);
    const std::string listing = d.listing();
    EXPECT_EQ(listing.substr(listing.find('\n') + 1, 5 + std::strlen(c.listed) + 1),
              std::string("7    ") + c.listed + "\n")
        << c.name;
  }
  hand_made d;
  d.link(18, 1, 0, 255);
  std::copy_n("AB\xa0"
              "CD",
              5, d.sector(18, 0) + 0x90);
  EXPECT_EQ(d.listing().substr(0, 21), "0 \"ab cd[2j        \" ");
}

// Each file's chain of blocks, as the DOS follows it, ends safely.
TEST(Directory, FileChainsEndSafely) {
  using trevok::contents::block;
  const struct {
    const char* what;
    std::vector<std::pair<block, block>> links; // sector, its link
    std::vector<block> blocks;
    trevok_chain_end end;
    block first;
    block link;
  } cases[] = {
      {"two blocks",
       {{{17, 0}, {17, 10}}, {{17, 10}, {0, 200}}},
       {{17, 0}, {17, 10}},
       TREVOK_CHAIN_LAST_BLOCK,
       {17, 0},
       {}},
      {"on to another track",
       {{{17, 20}, {19, 3}}, {{19, 3}, {0, 2}}},
       {{17, 20}, {19, 3}},
       TREVOK_CHAIN_LAST_BLOCK,
       {17, 20},
       {}},
      {"back to itself",
       {{{1, 1}, {1, 2}}, {{1, 2}, {1, 1}}},
       {{1, 1}, {1, 2}},
       TREVOK_CHAIN_COMES_BACK,
       {1, 1},
       {1, 1}},
      {"off the track", {{{20, 0}, {20, 19}}}, {{20, 0}}, TREVOK_CHAIN_OFF_DISK, {20, 0}, {20, 19}},
      {"off the disk", {{{35, 16}, {36, 0}}}, {{35, 16}}, TREVOK_CHAIN_OFF_DISK, {35, 16}, {36, 0}},
      {"nowhere at all", {}, {}, TREVOK_CHAIN_LAST_BLOCK, {0, 0}, {}},
      {"beginning off the disk", {}, {}, TREVOK_CHAIN_OFF_DISK, {41, 0}, {41, 0}},
  };
  for (const auto& c : cases) {
    hand_made d;
    d.link(18, 1, 0, 255);
    d.file(18, 1, 0, "F", 0x82, 2);
    d.sector(18, 1)[3] = c.first.track;
    d.sector(18, 1)[4] = c.first.sector;
    for (const auto& [from, to] : c.links) {
      d.link(from.track, from.sector, to.track, to.sector);
    }
    const auto dir = trevok::contents::read_directory(d.d64, 35);
    ASSERT_EQ(dir.chain.size(), 1u);
    ASSERT_EQ(dir.chain[0].entries.size(), 1u);
    const trevok::contents::chain& file = dir.chain[0].entries[0].file;
    EXPECT_EQ(file.blocks, c.blocks) << c.what;
    EXPECT_EQ(file.end, c.end) << c.what;
    if (c.end != TREVOK_CHAIN_LAST_BLOCK) {
      EXPECT_EQ(file.link, c.link) << c.what;
    }
  }
  // The longest a chain can be: every sector of the disk once, then back to the first.
  hand_made all;
  for (int t = 1; t <= 35; ++t) {
    for (int s = 0; s < ref::sectors_on(t); ++s) {
      const bool last = s + 1 == ref::sectors_on(t);
      all.link(t, s, last ? t % 35 + 1 : t, last ? 0 : s + 1);
    }
  }
  const auto whole = trevok::contents::follow_chain(all.d64, 35, {1, 0});
  EXPECT_EQ(whole.blocks.size(), 683u);
  EXPECT_EQ(whole.end, TREVOK_CHAIN_COMES_BACK);
  // An image too short for its tracks: what it lacks is off the disk.
  const auto cut =
      trevok::contents::follow_chain(std::span(all.d64).first(std::size_t{256} * 30), 35, {1, 0});
  EXPECT_EQ(cut.blocks.size(), 21u + 9u);
  EXPECT_EQ(cut.end, TREVOK_CHAIN_OFF_DISK);
}

TEST(Json, StringsAreEscaped) {
  std::string out;
  trevok::core::text::json_string(out, std::string_view("a\"b\\c\n\x1b\x7f\xa0z", 10));
  EXPECT_EQ(out, R"("a\"b\\c\u000a\u001b\u007f\u00a0z")");
}

// The extras are written whole or not at all, and never over a part or the image.
TEST(Contents, FilesWrittenWholeOrNotAtAll) {
  const bytes archive = fixture::build_sixpack(fixture::patterned_d64(2));
  if (!proc::windows_binary()) {
    // A write stopped by a size limit half way: the file it was to replace
    // is untouched, and no half file is left beside it.
    proc::temp_dir dir;
    fixture::write_file(dir / "old.d64", bytes(10, 0x77));
    const proc::result r =
        proc::run_in_child(dir.path(),
                           [] {
                             trevok::files::ignore_file_size_signal(); // as trevok does from its start
                             return trevok::files::write_whole("old.d64", bytes(174848, 0x12)) ? 0 : 1;
                           },
                           {100000L, std::nullopt});
    EXPECT_EQ(r.status, 1);
    const auto left = dir.files();
    ASSERT_EQ(left.size(), 1u) << "a half file is left";
    EXPECT_EQ(left.begin()->second, std::string(10, 'w'));
    EXPECT_EQ(proc::run_in_child(dir.path(),
                                 [] { return trevok::files::write_whole("old.d64", bytes(3, 0x31)) ? 0 : 1; })
                  .status,
              0);
    EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{{"old.d64", "111"}}));
  }
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--d64", "disk", "out.img"}, ""}, // out.d64
      {{"--d64=no/such/dir/x.d64", "disk"}, "Cannot write D64 image no/such/dir/x.d64.\n"},
      {{"--d64=1!!disk.prg", "disk"}, "Cannot write D64 image 1!!disk.prg.\n"},
      {{"--d64", "disk", "x.d64"}, "Cannot write D64 image x.d64.\n"}, // the image itself
      {{"--report=./2!!disk.prg", "disk"}, "Cannot write report ./2!!disk.prg.\n"},
      {{"--report=no/such/dir/r.json", "disk"}, "Cannot write report no/such/dir/r.json.\n"},
      {{"--d64=", "disk"}, usage_message},
      {{"--report", "r.json", "disk"}, usage_message},
  };
  for (const auto& c : cases) {
    proc::temp_dir dir;
    fixture::write_parts(dir.path(), "disk", archive);
    const auto before = dir.files();
    const proc::result r = proc::run_trevok(dir.path(), c.args);
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, 255) << c.args[0];
    auto after = dir.files();
    for (const auto& [name, content] : before) {
      EXPECT_EQ(after[name], content) << c.args[0] << ": " << name;
    }
    if (c.err.empty()) {
      EXPECT_EQ(after["out.d64"].size(), 175531u); // tracks 3 to 35 are not in the archive
    }
  }
}

// Each output stands alone: one that cannot be written is said, and the
// others are written all the same.  Two of one name (however named): the
// later is refused before any file is written.
TEST(Contents, EachOutputStandsAlone) {
  const bytes archive = fixture::build_sixpack(fixture::patterned_d64(2));
  const struct {
    std::vector<std::string> args;
    std::string err;
    std::map<std::string, std::string> written; // file: "d64", "json" or "g64"
  } cases[] = {
      {{"--d64=no/such/dir/x.d64", "--report=r.json", "disk"},
       "Cannot write D64 image no/such/dir/x.d64.\n",
       {{"r.json", "json"}, {"disk.g64", "g64"}}},
      {{"--d64=x.d64", "--report=no/such/dir/r.json", "disk"},
       "Cannot write report no/such/dir/r.json.\n",
       {{"x.d64", "d64"}}},
      {{"--d64=x.d64", "--report=r.json", "disk", "no/such/dir/i.g64"},
       "Cannot open G64 image no/such/dir/i.g64.\n",
       {{"x.d64", "d64"}, {"r.json", "json"}}},
      {{"--d64", "--report=disk.d64", "disk"}, "Cannot write report disk.d64.\n", {{"disk.d64", "d64"}}},
      {{"--d64=sub/../x.d64", "--report=./x.d64", "disk"},
       "Cannot write report ./x.d64.\n",
       {{"x.d64", "d64"}}},
      {{"--d64=./i.g64", "--report=r.json", "disk", "i.g64"},
       "Cannot write D64 image ./i.g64.\n",
       {{"i.g64", "g64"}, {"r.json", "json"}}},
      {{"--d64=i.g64", "--report=sub/../i.g64", "disk", "i.g64"},
       "Cannot write D64 image i.g64.\nCannot write report sub/../i.g64.\n",
       {{"i.g64", "g64"}}},
      // The refusal comes first, before the D64 is tried.
      {{"--d64=no/dir/x", "--report=no/dir/x", "disk"},
       "Cannot write report no/dir/x.\nCannot write D64 image no/dir/x.\n",
       {}},
  };
  for (const auto& c : cases) {
    proc::temp_dir dir;
    fixture::write_parts(dir.path(), "disk", archive);
    std::filesystem::create_directory(dir / "sub");
    const proc::result r = proc::run_trevok(dir.path(), c.args);
    const std::string what = c.args[0] + " " + c.args[1];
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.status, 255) << what;
    for (const auto& [name, kind] : c.written) {
      const bytes got = fixture::read_file(dir / name);
      if (kind == "d64") {
        EXPECT_EQ(got.size(), 175531u) << what << ": " << name;
      } else if (kind == "json") {
        EXPECT_EQ(got.front(), '{') << what << ": " << name;
        EXPECT_EQ(got.back(), '\n') << what << ": " << name;
      } else {
        EXPECT_EQ(got.size(), 333744u) << what << ": " << name;
      }
    }
  }
}

// A replaced file is a new file with the old one's permission bits; a
// symbolic link leads to the file replaced and stays; a FIFO is written to
// as it is, never replaced.
TEST(Contents, OutputsReplaceOnlyRegularFiles) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "links, FIFOs and permission bits as Linux has them";
  }
  namespace fs = std::filesystem;
  const bytes archive = fixture::build_sixpack(fixture::patterned_d64(2));
  proc::temp_dir dir;
  fixture::write_parts(dir.path(), "disk", archive);
  fs::create_directory(dir / "real");
  fixture::write_file(dir / "real/old.d64", bytes(5, 'o'));
  fs::permissions(dir / "real/old.d64",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_hard_link(dir / "real/old.d64", dir / "kept.d64");
  fs::create_symlink("real/old.d64", dir / "link.d64");
  fs::create_symlink("real/new.json", dir / "dangling.json"); // its target is made
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

  // The FIFO's reader, waiting for a writer.
  auto read_fifo = std::make_shared<std::promise<std::string>>();
  std::future<std::string> from_fifo = read_fifo->get_future();
  std::thread([read_fifo, fifo = dir / "fifo"] {
    std::ifstream in(fifo, std::ios::binary);
    read_fifo->set_value(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }).detach();

  const proc::result r = proc::run_trevok(dir.path(), {"--d64=link.d64", "--report=dangling.json", "disk"});
  EXPECT_EQ(r.err, "");
  const proc::result to_fifo = proc::run_trevok(dir.path(), {"--report=fifo", "disk", "second.g64"});
  EXPECT_EQ(to_fifo.err, "");

  EXPECT_TRUE(fs::is_symlink(dir / "link.d64"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.json"));
  EXPECT_EQ(fixture::read_file(dir / "real/old.d64").size(), 175531u);
  EXPECT_EQ(fs::status(dir / "real/old.d64").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fixture::read_file(dir / "kept.d64"), bytes(5, 'o')); // the old file, through its other link
  const bytes json = fixture::read_file(dir / "real/new.json");
  ASSERT_FALSE(json.empty());
  EXPECT_EQ(json.front(), '{');

  // Standard output redirected to a file, as "> all.txt": the report by the
  // name /dev/stdout follows the console text in it.
  const proc::result to_stdout =
      proc::run_trevok(dir.path(), {"--report=/dev/stdout", "disk", "fourth.g64"}, {{}, {}, "all.txt"});
  EXPECT_EQ(to_stdout.err, "");
  const bytes all = fixture::read_file(dir / "all.txt");
  const std::string console(all.begin(), all.end() - static_cast<std::ptrdiff_t>(json.size()));
  const std::string last_track = "\nTrack: 42 - Sector: 012345678910111213141516";
  ASSERT_GT(console.size(), last_track.size());
  EXPECT_EQ(console.substr(console.size() - last_track.size()), last_track);
  EXPECT_EQ(bytes(all.end() - static_cast<std::ptrdiff_t>(json.size()), all.end()), json);

  // A link to itself leads nowhere: refused, and left as it is.
  fs::create_symlink("loop.d64", dir / "loop.d64");
  EXPECT_EQ(proc::run_trevok(dir.path(), {"--d64=loop.d64", "disk", "third.g64"}).err,
            "Cannot write D64 image loop.d64.\n");
  EXPECT_TRUE(fs::is_symlink(dir / "loop.d64"));

  EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);
  ASSERT_EQ(from_fifo.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "nothing written to the FIFO";
  EXPECT_EQ(from_fifo.get(), std::string(json.begin(), json.end()));
}

// The README's --list example is what the sample lists.
TEST(Contents, ReadmeListsTheSampleAsItIs) {
  const bytes readme_bytes = fixture::read_file(std::filesystem::path(TREVOK_EXAMPLES) / ".." / "README.md");
  const std::string readme(readme_bytes.begin(), readme_bytes.end());
  const std::size_t from = readme.find("\n    0 \"sample disk");
  ASSERT_NE(from, std::string::npos);
  const std::size_t to = readme.find("BLOCKS FREE.\n", from);
  ASSERT_NE(to, std::string::npos);
  std::string example;
  std::istringstream in(readme.substr(from + 1, to + 13 - from - 1));
  for (std::string line; std::getline(in, line);) {
    example += line.substr(4) + "\n";
  }
  proc::temp_dir dir;
  for (int p = 1; p <= 6; ++p) {
    const std::string part = std::to_string(p) + "!!sample.prg";
    std::filesystem::copy_file(std::filesystem::path(TREVOK_EXAMPLES) / part, dir / part);
  }
  const proc::result r = proc::run_trevok(dir.path(), {"--list", "sample"});
  const std::string listed = r.out.substr(r.out.rfind("\n\n0 \"") + 2);
  EXPECT_EQ(listed.substr(0, listed.find("Content SHA-1: ")), example);
}

// The report names each of its keys in its schema, docs/report.md.
TEST(Contents, SchemaNamesEveryKeyOfTheReport) {
  fixture::sixpack_options o;
  o.stored = [](int t) { return t == 3 ? 5 : ref::sectors_on(t); };
  o.edit_header = [](int t, int s, bytes& h) {
    if (t == 1 && s == 1) {
      h[3] = 9;
    }
  };
  hand_made disk; // a directory with a file whose chain leaves the disk
  disk.link(18, 1, 0, 255);
  disk.file(18, 1, 0, "F", 0x82, 1);
  disk.sector(18, 1)[3] = 1;
  disk.link(1, 0, 40, 0);
  const contents_of c(fixture::build_sixpack(fixture::d64{35, disk.d64}, o));
  const bytes schema_bytes =
      fixture::read_file(std::filesystem::path(TREVOK_EXAMPLES) / ".." / "docs" / "report.md");
  const std::string schema(schema_bytes.begin(), schema_bytes.end());
  const std::regex key(R"re("([a-z_0-9]+)":)re");
  std::set<std::string> keys;
  for (auto it = std::sregex_iterator(c.json.begin(), c.json.end(), key); it != std::sregex_iterator();
       ++it) {
    keys.insert((*it)[1]);
  }
  EXPECT_TRUE(keys.count("chain_link") == 1 && keys.count("reason") == 1 && keys.count("markers") == 1);
  for (const std::string& k : keys) {
    EXPECT_NE(schema.find("`" + k + "`"), std::string::npos) << k << " is not in docs/report.md";
  }
}

} // namespace
