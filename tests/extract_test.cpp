// The files out of the disk: real disks cc1541 wrote from files, given back
// byte for byte; damaged and hostile chains, ended where the fault is; the
// files' names on a host; the manifest's rows and the content fingerprint.
#include "contents/contents.h"
#include "job/job.h"
#include "trevok/trevok.h"

#include "fixture.h"
#include "hand_made.h"
#include "process.h"
#include "reference_gcr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fixture::bytes;
using trevok::contents::file_end;
using trevok::contents::host;

// Deterministic bytes of a file: a pattern of its own for each seed.
bytes pattern(std::size_t size, unsigned seed) {
  bytes b(size);
  unsigned x = seed * 2654435761u + 1;
  for (std::uint8_t& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

struct extracted {
  trevok::contents::directory dir;
  std::vector<trevok::contents::file> files;
};
// Extracted from the D64 `d` itself: files point into the directory kept beside them.
std::unique_ptr<extracted> extract(const bytes& d, int tracks = 35) {
  auto e = std::make_unique<extracted>();
  e->dir = trevok::contents::read_directory(d, tracks);
  e->files = trevok::contents::extract_files(d, tracks, e->dir);
  return e;
}

bool have_cc1541() { return std::system("cc1541 >/dev/null 2>&1") != 127 * 256; }

// Disks written by cc1541 from files of every type and of the sizes where a
// chain's last block changes (1, 253, 254, 255, 508 bytes), with other
// interleaves, 40 tracks, files on the directory track: each file comes out
// as the bytes it was written from, of its type, complete; the fingerprint
// is the same on a second disk of the same files under other names and ID.
TEST(Extract, FilesOfDisksCc1541Wrote) {
  if (!have_cc1541()) {
    GTEST_SKIP() << "cc1541 is not installed";
  }
  struct one_file {
    std::size_t size;
    const char* type;
    std::string option = {};
  };
  const struct {
    std::string options;
    std::vector<one_file> files;
    int tracks = 35;
  } disks[] = {
      {"", {{1, "PRG"}, {253, "SEQ"}, {254, "USR"}, {255, "REL"}, {508, "PRG"}}},
      {"", {{509, "PRG"}, {40000, "SEQ"}, {17000, "PRG"}}},
      {"-S 1", {{3000, "PRG"}, {3000, "USR"}}},
      {"-S 3", {{60000, "PRG"}}},
      {"-S 17", {{10000, "SEQ"}, {1, "REL"}}},
      {"-t", {{150000, "PRG"}, {300, "USR"}}},
      {"-x", {{80000, "PRG"}, {2, "SEQ"}}},
      {"-4", {{170000, "PRG"}, {5000, "REL"}}, 40},
      {"-4", {{90000, "USR"}, {80000, "PRG"}, {7, "SEQ"}}, 40},
      {"", {{1000, "PRG", "-P"}, {1000, "PRG", "-s 2"}, {1000, "SEQ", "-e"}}},
      {"", {{2540, "PRG"}, {2541, "PRG"}, {2539, "PRG"}, {1, "PRG"}, {1, "SEQ"}, {1, "USR"}}},
      {"-S 5", {{4000, "REL"}, {4000, "SEQ"}, {4000, "USR"}, {4000, "PRG"}}},
      {"", {{168000, "PRG"}}},
      {"-S 9", {{20000, "PRG", "-E"}, {12000, "USR"}}},
      {"-S 20", {{30000, "SEQ"}}},
      {"", {{512, "PRG", "-b 5"}, {777, "PRG", "-r 30"}}},
      {"-t -u 0", {{6000, "PRG"}}},
      {"-4 -S 2", {{180000, "PRG"}}, 40},
      {"", {{256, "PRG"}, {762, "USR"}, {763, "REL"}, {1016, "SEQ"}}},
      {"-S 4", {{33333, "PRG"}, {4444, "SEQ"}, {555, "USR"}, {66, "REL"}, {7, "PRG"}}},
  };
  unsigned seed = 0;
  for (std::size_t d = 0; d < std::size(disks); ++d) {
    proc::temp_dir dir;
    std::string command = "cd '" + dir.path().string() + "' && cc1541 -q -n 'disk " + std::to_string(d) +
                          "' -i 'd" + std::to_string(d % 10) + "' " + disks[d].options;
    std::string again =
        "cd '" + dir.path().string() + "' && cc1541 -q -n 'other name' -i 'zz' " + disks[d].options;
    std::vector<bytes> written;
    for (std::size_t f = 0; f < disks[d].files.size(); ++f) {
      const one_file& of = disks[d].files[f];
      written.push_back(pattern(of.size, ++seed));
      const std::string local = "file" + std::to_string(f);
      fixture::write_file(dir / local, written.back());
      const std::string add =
          " -f 'f" + std::to_string(f) + "' -T " + of.type + " " + of.option + " -w " + local;
      command += add;
      again += " -f 'other" + std::to_string(f) + "' -T " + of.type + " " + of.option + " -w " + local;
    }
    ASSERT_EQ(std::system((command + " disk.d64 >/dev/null").c_str()), 0) << command;
    ASSERT_EQ(std::system((again + " again.d64 >/dev/null").c_str()), 0) << again;
    const auto e = extract(fixture::read_file(dir / "disk.d64"), disks[d].tracks);
    ASSERT_EQ(e->files.size(), written.size()) << command;
    for (std::size_t f = 0; f < written.size(); ++f) {
      const trevok::contents::file& got = e->files[f];
      EXPECT_EQ(got.end, file_end::complete) << command << " file " << f;
      EXPECT_TRUE(got.bytes == written[f])
          << command << " file " << f << ": " << got.bytes.size() << " bytes";
      EXPECT_EQ(got.index, f + 1);
      const std::string type = disks[d].files[f].type;
      EXPECT_EQ(trevok::contents::manifest_row(got, "x", "")[3], type);
    }
    const auto other = extract(fixture::read_file(dir / "again.d64"), disks[d].tracks);
    EXPECT_EQ(trevok::contents::fingerprint_bytes(other->files),
              trevok::contents::fingerprint_bytes(e->files))
        << command;
  }
}

// A file laid out by hand at 17/0 (its entry the first of 18/1), its
// blocks linked as each case says.
struct one_file_disk : hand_made {
  explicit one_file_disk(std::uint8_t type = 0x82) {
    for (int t = 1; t <= 35; ++t) {
      for (int s = 0; s < ref::sectors_on(t) && t != 18; ++s) {
        std::fill(sector(t, s) + 2, sector(t, s) + 256, static_cast<std::uint8_t>(t * 8 + s));
      }
    }
    link(18, 1, 0, 255);
    file(18, 1, 0, "F", type, 2);
    start(17, 0);
  }
  void start(int t, int s) {
    sector(18, 1)[3] = static_cast<std::uint8_t>(t);
    sector(18, 1)[4] = static_cast<std::uint8_t>(s);
  }
  void error(int t, int s, std::uint8_t e) {
    if (d64.size() == fixture::d64_size(35)) {
      d64.resize(d64.size() + fixture::d64_size(35) / 256, 0x01);
    }
    d64[fixture::d64_size(35) + fixture::d64_offset(t, s) / 256] = e;
  }
};

bytes data_of(const one_file_disk& d, std::vector<std::pair<int, int>> blocks, std::size_t last) {
  bytes b;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto [t, s] = blocks[i];
    const auto at = static_cast<std::ptrdiff_t>(fixture::d64_offset(t, s));
    const auto size = static_cast<std::ptrdiff_t>(i + 1 < blocks.size() ? 254 : last);
    b.insert(b.end(), d.d64.begin() + at + 2, d.d64.begin() + at + 2 + size);
  }
  return b;
}

// Chains a damaged or hostile disk gives: each file is written up to the
// fault, and says why it ends there.
TEST(Extract, DamagedAndHostileChains) {
  const struct {
    const char* what;
    std::function<void(one_file_disk&)> make;
    std::vector<std::pair<int, int>> blocks; // the sectors whose data it holds
    std::size_t last;                        // bytes of the last of them
    const char* status;
  } cases[] = {
      {"two blocks",
       [](one_file_disk& d) { d.link(17, 0, 17, 1), d.link(17, 1, 0, 101); },
       {{17, 0}, {17, 1}},
       100,
       "complete"},
      {"last pointer 255", [](one_file_disk& d) { d.link(17, 0, 0, 255); }, {{17, 0}}, 254, "complete"},
      {"last pointer 1: no bytes", [](one_file_disk& d) { d.link(17, 0, 0, 1); }, {{17, 0}}, 0, "complete"},
      {"last pointer 0: no bytes", [](one_file_disk& d) { d.link(17, 0, 0, 0); }, {{17, 0}}, 0, "complete"},
      {"loop",
       [](one_file_disk& d) { d.link(17, 0, 17, 1), d.link(17, 1, 17, 0); },
       {{17, 0}, {17, 1}},
       254,
       "loops"},
      {"loop onto itself", [](one_file_disk& d) { d.link(17, 0, 17, 0); }, {{17, 0}}, 254, "loops"},
      {"link off the track",
       [](one_file_disk& d) { d.link(17, 0, 17, 21); },
       {{17, 0}},
       254,
       "links off the disk"},
      {"link off the disk",
       [](one_file_disk& d) { d.link(17, 0, 36, 0); },
       {{17, 0}},
       254,
       "links off the disk"},
      {"start off the disk", [](one_file_disk& d) { d.start(99, 0); }, {}, 0, "links off the disk"},
      {"damaged second block",
       [](one_file_disk& d) { d.link(17, 0, 17, 1), d.link(17, 1, 0, 255), d.error(17, 1, 0x05); },
       {{17, 0}},
       254,
       "damaged sector 17/1"},
      {"damaged link: no header",
       [](one_file_disk& d) { d.link(17, 0, 0, 10), d.error(17, 0, 0x02); },
       {},
       0,
       "damaged sector 17/0"},
      {"a sound table",
       [](one_file_disk& d) { d.link(17, 0, 0, 10), d.error(16, 0, 0x05); },
       {{17, 0}},
       9,
       "complete"},
      {"0 blocks", [](one_file_disk& d) { d.start(0, 0); }, {}, 0, "complete"},
      {"at the directory track", [](one_file_disk& d) { d.start(18, 1); }, {{18, 1}}, 254, "complete"},
  };
  for (const auto& c : cases) {
    one_file_disk d;
    c.make(d);
    const auto e = extract(d.d64);
    ASSERT_EQ(e->files.size(), 1u) << c.what;
    EXPECT_EQ(e->files[0].bytes, data_of(d, c.blocks, c.last)) << c.what;
    EXPECT_EQ(trevok::contents::file_end_text(e->files[0]), c.status) << c.what;
    EXPECT_EQ(trevok::contents::manifest_row(e->files[0], "f.prg", "")[8], c.status) << c.what;
  }
  {
    one_file_disk d(0x02); // not closed, its chain whole
    d.link(17, 0, 0, 3);
    EXPECT_EQ(trevok::contents::file_end_text(extract(d.d64)->files[0]), "not closed");
    d.link(17, 0, 17, 0); // a fault says more than the entry
    EXPECT_EQ(trevok::contents::file_end_text(extract(d.d64)->files[0]), "loops");
  }
  // Every sector of the disk in one chain: no longer than the disk's data blocks.
  for (const int tracks : {35, 40}) {
    one_file_disk d;
    d.d64.resize(fixture::d64_size(tracks), 0);
    for (int t = 1; t <= tracks; ++t) {
      for (int s = 0; s < ref::sectors_on(t); ++s) {
        const bool last = s + 1 == ref::sectors_on(t);
        if (t != 18 || s > 1) {
          d.link(t, s, last ? (t == tracks ? 0 : t + 1) : t, last ? (t == tracks ? 255 : 0) : s + 1);
        }
      }
    }
    d.link(17, 20, 18, 2);
    d.start(1, 0);
    const auto e = extract(d.d64, tracks);
    const std::size_t blocks = tracks == 35 ? 664 : 749;
    EXPECT_EQ(trevok::contents::data_blocks(tracks), blocks);
    EXPECT_EQ(e->files[0].bytes.size(), blocks * 254) << tracks;
    EXPECT_EQ(trevok::contents::file_end_text(e->files[0]), "too long") << tracks;
  }
  // Scratched entries and those of no file type are left out; the index is the entry's place.
  one_file_disk d;
  d.link(17, 0, 0, 2);
  d.file(18, 1, 1, "DEL", 0x80, 1);
  d.file(18, 1, 2, "SEVEN", 0x87, 1);
  d.file(18, 1, 3, "REL", 0x84, 1);
  d.sector(18, 1)[32 * 3 + 23] = 120;
  d.sector(18, 1)[32 * 3 + 3] = 17;
  const auto e = extract(d.d64);
  ASSERT_EQ(e->files.size(), 2u);
  EXPECT_EQ(e->files[1].index, 4u);
  const auto row = trevok::contents::manifest_row(e->files[1], "rel.rel", "ab");
  EXPECT_EQ(
      std::vector<std::string>(row.begin(), row.end()),
      (std::vector<std::string>{"4", "rel", "rel.rel", "REL", "1", "1", "ab", "17/0", "complete", "120"}));
  EXPECT_EQ(trevok::contents::manifest_row(e->files[0], "f.prg", "")[9], "");
}

// Names on a host: nothing a file system refuses, never an empty one, each
// name once, the type as ending.
TEST(Extract, HostNames) {
  const struct {
    const char* name;
    std::uint8_t type;
    const char* posix;
    const char* windows;
  } cases[] = {
      {"GAME", 0x82, "game.prg", "game.prg"},
      {"A/B", 0x81, "a_b.seq", "a_b.seq"},
      {"A:B?*", 0x83, "a:b?*.usr", "a_b__.usr"},
      {"<\"|\\>", 0x84, "<\"?\?>.rel", "_____.rel"}, // PETSCII has neither bar nor backslash
      {"END. .", 0x82, "end. ..prg", "end___.prg"},
      {"\x01\x1b", 0x82, "??.prg", "__.prg"},
      {"", 0x82, "_.prg", "_.prg"},
      {"CON", 0x82, "con.prg", "con_.prg"},
      {"LPT1.X", 0x82, "lpt1.x.prg", "lpt1_.x.prg"},
      {"AUX\xa0MORE", 0x82, "aux.prg", "aux_.prg"},
  };
  for (const auto& c : cases) {
    trevok::contents::entry e;
    e.type = c.type;
    e.name.fill(0xA0);
    std::copy_n(c.name, std::strlen(c.name), e.name.begin());
    EXPECT_EQ(trevok::contents::host_name(e, host::posix, {}), c.posix) << c.name;
    EXPECT_EQ(trevok::contents::host_name(e, host::windows, {}), c.windows) << c.name;
  }
  // 144 entries, every PETSCII byte in some name, and many of one name.
  hand_made d;
  for (int s = 1; s <= 18; ++s) {
    d.link(18, s, s < 18 ? 18 : 0, s < 18 ? s + 1 : 255);
  }
  for (int n = 0; n < 144; ++n) {
    std::string name;
    if (n < 16) {
      for (int i = 0; i < 16; ++i) {
        name += static_cast<char>(n * 16 + i == 0xA0 ? 0x41 : n * 16 + i);
      }
    } else {
      name.push_back(n % 2 == 0 ? 'A' : '\xc1');
    }
    d.file(18, n / 8 + 1, n % 8, "", 0x82, 0);
    std::copy(name.begin(), name.end(), d.sector(18, n / 8 + 1) + std::ptrdiff_t{32} * (n % 8) + 5);
  }
  const auto e = extract(d.d64);
  ASSERT_EQ(e->files.size(), 144u);
  for (const host system : {host::posix, host::windows}) {
    const std::vector<std::string> names = trevok::contents::host_names(e->files, system);
    std::set<std::string> folded;
    for (const std::string& n : names) {
      ASSERT_GT(n.size(), 4u);
      EXPECT_EQ(n.substr(n.size() - 4), ".prg");
      EXPECT_EQ(n.find_first_of(std::string("/\0", 2)), std::string::npos) << n;
      for (const char c : n) {
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << n;
        if (system == host::windows) {
          EXPECT_EQ(std::string("<>:\"\\|?*").find(c), std::string::npos) << n;
        }
      }
      std::string f = n;
      if (system == host::windows) {
        std::transform(f.begin(), f.end(), f.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
      }
      EXPECT_TRUE(folded.insert(f).second) << n;
    }
    EXPECT_EQ(names[16], "a.prg");
    EXPECT_EQ(names[17], system == host::posix ? "A.prg" : "A (2).prg");
    EXPECT_EQ(names[18], system == host::posix ? "a (2).prg" : "a (3).prg");
  }
}

// The fingerprint: of the files' types and bytes alone, each file's bytes
// kept apart from the next one's.
TEST(Extract, ContentFingerprint) {
  const auto disk_of = [](std::vector<std::pair<std::uint8_t, bytes>> files, const char* disk_name) {
    hand_made d;
    d.link(18, 1, 0, 255);
    std::copy_n(disk_name, std::strlen(disk_name), d.sector(18, 0) + 0x90);
    int s = 0;
    for (std::size_t f = 0; f < files.size(); ++f, ++s) {
      const char name[] = {'N', static_cast<char>('0' + f), 0};
      d.file(18, 1, static_cast<int>(f), name, files[f].first, 1);
      d.sector(18, 1)[32 * f + 3] = 20;
      d.sector(18, 1)[32 * f + 4] = static_cast<std::uint8_t>(s);
      d.link(20, s, 0, static_cast<int>(files[f].second.size() + 1));
      std::copy(files[f].second.begin(), files[f].second.end(), d.sector(20, s) + 2);
    }
    const auto e = extract(d.d64);
    return trevok::contents::fingerprint_bytes(e->files);
  };
  const bytes ab = {'A', 'B'}, c = {'C'}, a = {'A'}, bc = {'B', 'C'};
  const bytes base = disk_of({{0x82, ab}, {0x81, c}}, "ONE");
  EXPECT_EQ(base, disk_of({{0x82, ab}, {0x81, c}}, "TWO"));
  EXPECT_EQ(base, (bytes{2, 2, 0, 0, 0, 'A', 'B', 1, 1, 0, 0, 0, 'C'}));
  EXPECT_NE(base, disk_of({{0x82, a}, {0x81, bc}}, "ONE"));
  EXPECT_NE(base, disk_of({{0x82, ab}, {0x82, c}}, "ONE"));
  EXPECT_NE(base, disk_of({{0x81, c}, {0x82, ab}}, "ONE"));
  EXPECT_EQ(base, disk_of({{0x82, ab}, {0x80, c}, {0x81, c}}, "ONE")); // a scratched file is not in it
}

} // namespace

namespace {

// The bytes tests/fixtures/make-fixtures.sh wrote each file of cc1541.d64 from.
bytes fixture_pattern(std::size_t size, unsigned seed) {
  bytes b;
  unsigned x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x = (x * 75 + 74) % 65537;
    b.push_back(static_cast<std::uint8_t>(x % 256));
  }
  return b;
}

std::string text_of(const bytes& b) { return {b.begin(), b.end()}; }

// An archive of the cc1541 fixture disk in dir, as "disk".
void archive_of_fixture(const std::filesystem::path& dir) {
  const fixture::d64 disk = fixture::read_d64(std::filesystem::path(TREVOK_FIXTURES) / "cc1541.d64");
  fixture::sixpack_options o;
  o.id1 = disk.data[0x16500 + 0xA2];
  o.id2 = disk.data[0x16500 + 0xA3];
  fixture::write_parts(dir, "disk", fixture::build_sixpack(disk, o));
}

// --extract: the files of a real disk, from its archive, its G64 and its
// D64, each byte for byte what it was written from, with their manifest and
// the content fingerprint; the same files whatever the disk came in.
TEST(ExtractRun, FilesOfARealDisk) {
  const struct {
    const char* name;
    std::size_t size;
    unsigned seed;
    const char* type;
  } written[] = {{"tiny", 1, 1, "prg"},
                 {"block", 254, 2, "prg"},
                 {"loader", 5000, 3, "prg"},
                 {"game", 40000, 4, "prg"},
                 {"music", 17000, 5, "seq"}};
  proc::temp_dir dir;
  archive_of_fixture(dir.path());
  std::filesystem::copy(std::filesystem::path(TREVOK_FIXTURES) / "cc1541.g64", dir / "read.g64");
  std::filesystem::copy(std::filesystem::path(TREVOK_FIXTURES) / "cc1541.d64", dir / "read.d64");
  std::string fingerprint;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--extract=out/a", "--report=a.json", "disk"},
        std::vector<std::string>{"--extract=out/b", "read.g64"},
        std::vector<std::string>{"--extract=out/c", "--report=c.json", "read.d64"}}) {
    const std::string out = args[0].substr(args[0].find('=') + 1);
    const proc::result r = proc::run_trevok(dir.path(), args);
    EXPECT_EQ(r.err, "") << args.back();
    std::string said = "\nExtracted 10 of 10 files into ";
    said += out;
    said += ", listed in ";
    said += out;
    said += "/files.csv.\n";
    EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    // The disk holds each file twice: in capitals first, then as written.
    std::string manifest = "index,name,file,type,blocks,bytes,sha1,start,status,record_length\r\n";
    for (std::size_t f = 0; f < 2 * std::size(written); ++f) {
      const auto& w = written[f % std::size(written)];
      std::string name = w.name;
      if (f < std::size(written)) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
      }
      // On Windows a name in another case is the same name.
      const bool again = f >= std::size(written) && proc::windows_binary();
      const std::string host = name + (again ? " (2)." : ".") + w.type;
      const bytes b = fixture_pattern(w.size, w.seed);
      EXPECT_TRUE(fixture::read_file(dir / out / host) == b) << host;
      for (const std::string& field :
           {std::to_string(f + 1), name, host, std::string(w.type == std::string("prg") ? "PRG" : "SEQ"),
            std::to_string((b.size() + 253) / 254), std::to_string(b.size()), trevok::job::sha1_hex(b),
            std::string("*"), std::string("complete")}) {
        manifest += field;
        manifest += ',';
      }
      manifest += "\r\n";
    }
    const std::string got = text_of(fixture::read_file(dir / out / "files.csv"));
    // Each start as the disk has it: the rest as written.
    EXPECT_EQ(std::regex_replace(got, std::regex(",[0-9]+/[0-9]+,"), ",*,"), manifest);
    const std::size_t at = r.out.find("Content SHA-1: ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    if (fingerprint.empty()) {
      fingerprint = line;
    }
    EXPECT_EQ(line, fingerprint);
  }
  bytes expected;
  for (std::size_t f = 0; f < 2 * std::size(written); ++f) {
    const auto& w = written[f % std::size(written)];
    const bytes b = fixture_pattern(w.size, w.seed);
    expected.push_back(w.type == std::string("prg") ? 2 : 1);
    for (int shift = 0; shift < 32; shift += 8) {
      expected.push_back(static_cast<std::uint8_t>(b.size() >> shift));
    }
    expected.insert(expected.end(), b.begin(), b.end());
  }
  EXPECT_EQ(fingerprint, "Content SHA-1: " + trevok::job::sha1_hex(expected));
  for (const char* json : {"a.json", "c.json"}) {
    EXPECT_NE(
        text_of(fixture::read_file(dir / json)).find(",\"content_sha1\":\"" + fingerprint.substr(15) + "\""),
        std::string::npos)
        << json;
  }

  // --list prints it once, after the listing, or after the files' line
  // where --extract writes them too (also where it cannot).
  fixture::write_file(dir / "taken", {});
  for (const auto& [args, before] : {
           std::pair{std::vector<std::string>{"--list", "disk"}, " BLOCKS FREE.\n"},
           std::pair{std::vector<std::string>{"--list", "--d64=l.d64", "read.g64"}, " BLOCKS FREE.\n"},
           std::pair{std::vector<std::string>{"--list", "read.d64"}, " BLOCKS FREE.\n"},
           std::pair{std::vector<std::string>{"--list", "--extract=out/d", "read.d64"}, "out/d/files.csv.\n"},
           std::pair{std::vector<std::string>{"--extract=out/e", "--list", "disk"}, "out/e/files.csv.\n"},
           std::pair{std::vector<std::string>{"--list", "--extract=taken/x", "disk"}, " BLOCKS FREE.\n"},
       }) {
    const proc::result r = proc::run_trevok(dir.path(), args);
    const std::size_t at = r.out.find(before + fingerprint + "\n");
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Content SHA-1"), r.out.rfind("Content SHA-1")) << r.out;
    EXPECT_EQ(r.err, args[1] == "--extract=taken/x" ? "Cannot make folder taken/x.\n" : "") << args[1];
  }
}

// A folder that holds names already: each of them is refused and named, a
// link is never written through, the rest is written and the run goes on.
// (On Windows, where a name in another case is the same name, the disk's
// files in capitals meet the names there; Wine shows no Unix link.)
TEST(ExtractRun, NeverOverAFileThere) {
  const bool windows = proc::windows_binary();
  proc::temp_dir dir;
  archive_of_fixture(dir.path());
  std::filesystem::create_directories(dir / "out");
  fixture::write_file(dir / "out" / "game.prg", {'m', 'i', 'n', 'e'});
  if (!windows) {
    std::filesystem::create_symlink("../escaped", dir / "out" / "tiny.prg");
  }
  std::filesystem::create_directory(dir / "out" / "music.seq");
  const proc::result r = proc::run_trevok(dir.path(), {"--extract=out", "--d64", "disk"});
  EXPECT_EQ(r.err, windows ? "Cannot write file out/GAME.prg: a file of that name exists.\n"
                             "Cannot write file out/MUSIC.seq: a file of that name exists.\n"
                           : "Cannot write file out/tiny.prg: a file of that name exists.\n"
                             "Cannot write file out/game.prg: a file of that name exists.\n"
                             "Cannot write file out/music.seq: a file of that name exists.\n");
  EXPECT_NE(r.out.find(windows ? "\nExtracted 8 of 10 files into out, listed in out/files.csv.\n"
                               : "\nExtracted 7 of 10 files into out, listed in out/files.csv.\n"),
            std::string::npos);
  EXPECT_EQ(fixture::read_file(dir / "out" / "game.prg"), (bytes{'m', 'i', 'n', 'e'}));
  EXPECT_FALSE(std::filesystem::exists(dir / "escaped"));
  EXPECT_EQ(fixture::read_file(dir / "out" / "LOADER.prg"), fixture_pattern(5000, 3));
  EXPECT_TRUE(std::filesystem::exists(dir / "disk.d64")); // the run went on
  // Nothing left behind of the refused ones.
  std::size_t names = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "out")) {
    ++names;
  }
  EXPECT_EQ(names, 11u);
  // A second run: every file is there now, the manifest too.
  const proc::result again = proc::run_trevok(dir.path(), {"--extract=out", "disk"});
  EXPECT_NE(again.err.find("Cannot write file out/files.csv: a file of that name exists.\n"),
            std::string::npos);
  EXPECT_NE(again.out.find("\nExtracted 0 of 10 files into out.\n"), std::string::npos);
}

// Without --extract and --dat nothing of it shows but the fingerprint after
// --list's listing: the report is as before.
TEST(ExtractRun, NothingNewWithoutIt) {
  proc::temp_dir dir;
  archive_of_fixture(dir.path());
  const proc::result r = proc::run_trevok(dir.path(), {"--list", "--report=r.json", "disk"});
  EXPECT_TRUE(r.out.ends_with(" BLOCKS FREE.\nContent SHA-1: 1997c1e3920bdd57732b3f9d848b85fba1eeba18\n"))
      << r.out;
  EXPECT_EQ(text_of(fixture::read_file(dir / "r.json")).find("content_sha1"), std::string::npos);
  const proc::result d64 = proc::run_trevok(dir.path(), {"--d64", "disk"});
  EXPECT_EQ(d64.out.find("Content SHA-1"), std::string::npos);
}

} // namespace

namespace {

// The C library's files of a result, with their names and statuses.
struct library_file {
  std::string name, status;
  bytes data;
  unsigned entry = 0, type = 0;
};
std::vector<library_file> library_files(const trevok_result* r) {
  std::vector<library_file> out;
  for (std::size_t i = 0; i < trevok_result_file_count(r); ++i) {
    trevok_file f{};
    f.size = sizeof f;
    EXPECT_EQ(trevok_result_file(r, i, &f), TREVOK_OK);
    out.push_back({f.name, f.status, bytes(f.data, f.data + f.bytes), f.entry, f.type});
  }
  return out;
}

} // namespace

// The C library's files are --extract's: of an archive whose one sector of a
// file's chain has a wrong data checksum, each file has the host name, the
// bytes and the status the program writes, and the library's manifest
// (given the files' SHA-1) is files.csv byte for byte, its fingerprint's
// bytes give the content SHA-1 it prints; the entry each file is of skips
// none.
TEST(ExtractLibrary, FilesAreThoseExtractWrites) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "the library here names files for this system, the program under test for Windows";
  }
  const fixture::d64 disk = fixture::read_d64(std::filesystem::path(TREVOK_FIXTURES) / "cc1541.d64");
  trevok_result* r = nullptr;
  ASSERT_EQ(trevok_read_d64("clean.d64", disk.data.data(), disk.data.size(), TREVOK_CONTENTS, &r), TREVOK_OK);
  // The fourth file's sixth block damaged.
  std::vector<trevok_block> chain(trevok_result_entry_sectors(r, 3, nullptr, 0));
  ASSERT_GT(chain.size(), 5u);
  trevok_result_entry_sectors(r, 3, chain.data(), chain.size());
  trevok_result_free(r);
  fixture::sixpack_options o;
  o.id1 = disk.data[0x16500 + 0xA2];
  o.id2 = disk.data[0x16500 + 0xA3];
  o.edit_block = [&](int t, int s, bytes& b) {
    if (t == chain[5].track && s == chain[5].sector) {
      b[257] ^= 0x01; // the data checksum
    }
  };
  proc::temp_dir dir;
  fixture::write_parts(dir.path(), "disk", fixture::build_sixpack(disk, o));
  const proc::result run = proc::run_trevok(dir.path(), {"--extract=out", "disk"});
  ASSERT_NE(run.out.find("Extracted 10 of 10 files"), std::string::npos) << run.out << run.err;

  std::vector<bytes> part(6);
  std::vector<std::string> names(6);
  trevok_part parts[TREVOK_PARTS];
  for (int p = 0; p < 6; ++p) {
    names[p] = std::to_string(p + 1) + "!!disk.prg";
    part[p] = fixture::read_file(dir / names[p]);
    parts[p] = {names[p].c_str(), part[p].data(), part[p].size()};
  }
  bytes image(TREVOK_IMAGE_SIZE);
  ASSERT_EQ(trevok_convert("disk", parts, image.data(), image.size(), TREVOK_CONTENTS, &r), TREVOK_OK);
  const std::vector<library_file> files = library_files(r);
  ASSERT_EQ(files.size(), 10u);
  std::vector<std::string> sha1;
  std::set<std::string> statuses;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const library_file& f = files[i];
    EXPECT_TRUE(fixture::read_file(dir / "out" / f.name) == f.data) << f.name;
    EXPECT_EQ(f.entry, i);
    EXPECT_EQ(f.type, f.name.ends_with(".prg") ? 2u : 1u) << f.name;
    statuses.insert(f.status);
    sha1.push_back(trevok::job::sha1_hex(f.data));
  }
  const std::string expected_status =
      "damaged sector " + std::to_string(chain[5].track) + "/" + std::to_string(chain[5].sector);
  EXPECT_EQ(files[3].status, expected_status);
  EXPECT_EQ(files[3].data.size(), 5u * 254u);
  EXPECT_EQ(statuses, (std::set<std::string>{"complete", expected_status}));
  std::vector<const char*> hashes(sha1.size());
  std::transform(sha1.begin(), sha1.end(), hashes.begin(), [](const std::string& h) { return h.c_str(); });
  std::string manifest(trevok_result_manifest(r, hashes.data(), nullptr, 0), '\0');
  ASSERT_FALSE(manifest.empty());
  trevok_result_manifest(r, hashes.data(), manifest.data(), manifest.size() + 1);
  EXPECT_EQ(manifest, text_of(fixture::read_file(dir / "out" / "files.csv")));
  // The fingerprint's bytes give the SHA-1 the program prints.
  std::size_t fingerprint_size = 0;
  const unsigned char* fingerprint = trevok_result_fingerprint(r, &fingerprint_size);
  ASSERT_NE(fingerprint, nullptr);
  EXPECT_NE(run.out.find("Content SHA-1: " +
                         trevok::job::sha1_hex(std::span<const std::uint8_t>(fingerprint, fingerprint_size)) +
                         "\n"),
            std::string::npos)
      << run.out;

  // Out of range, a struct too small, a result without its contents.
  trevok_file f{};
  f.size = sizeof f;
  EXPECT_EQ(trevok_result_file(r, files.size(), &f), TREVOK_E_ARGUMENT);
  f.size = sizeof f - 1;
  EXPECT_EQ(trevok_result_file(r, 0, &f), TREVOK_E_ARGUMENT);
  trevok_result_free(r);
  ASSERT_EQ(trevok_read_d64("plain.d64", disk.data.data(), disk.data.size(), 0, &r), TREVOK_OK);
  EXPECT_EQ(trevok_result_file_count(r), 0u);
  EXPECT_EQ(trevok_result_manifest(r, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(trevok_result_fingerprint(r, &fingerprint_size), nullptr);
  EXPECT_EQ(fingerprint_size, 0u);
  trevok_result_free(r);
  EXPECT_EQ(trevok_result_file_count(nullptr), 0u);
}
