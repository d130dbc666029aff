// The collection form, --all: what it finds and converts, where the files
// go, what it prints and sums up, --update, damaged and odd collections,
// and an interrupted run.
#include "cli/cli.h"
#include "core/core.h"
#include "dat/dat.h"
#include "fixture.h"
#include "job/job.h"
#include "process.h"
#include "trevok/trevok.h"
#include "trevok/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using fixture::bytes;
using trevok::core::csv_field;
using trevok::core::safe_text;
using trevok::core::written_name;

TEST(Shown, ControlBytesAndInvalidUtf8BecomeQuestionMarks) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"plain/name.x", "plain/name.x"},
      {"tab\there\x1b[2J\x7f", "tab?here?[2J?"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe"},
      {"c1 \xc2\x80\xc2\x9f, not c1 \xc2\xa0", "c1 ??, not c1 \xc2\xa0"},
      {"lone \x80 and \xbf", "lone ? and ?"},
      {"overlong \xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf", "overlong ?? ??? ????"},
      {"surrogate \xed\xa0\x80", "surrogate ???"},
      {"above U+10FFFF \xf4\x90\x80\x80 \xf5\x80", "above U+10FFFF ???? ??"},
      {"cut \xe2\x82", "cut ??"},
      {"cut then ascii \xe2"
       "a",
       "cut then ascii ?a"},
      {std::string("nul\0byte", 8), "nul?byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_text(c.bytes), c.text) << c.bytes;
  }
}

// The summary's names: as they are where printable, else escaped so that
// they map back to their bytes (and a backslash of a name so escaped).
TEST(WrittenName, PrintableAsItIsElseEscaped) {
  const struct {
    std::string bytes, written;
  } cases[] = {
      {"c/caf\xc3\xa9 disk", "c/caf\xc3\xa9 disk"},
      {"c/caf\xe9", "c/caf\\xe9"},
      {"c/caf\xe8", "c/caf\\xe8"},
      {"c/caf\n", "c/caf\\x0a"},
      {"c/caf?", "c/caf?"},
      {"back\\slash", "back\\\\slash"},
      {"c1 \xc2\x85", "c1 \\xc2\\x85"},
      {std::string("nul\0", 4), "nul\\x00"},
  };
  std::set<std::string> distinct;
  for (const auto& c : cases) {
    EXPECT_EQ(written_name(c.bytes), c.written) << c.bytes;
    distinct.insert(written_name(c.bytes));
  }
  EXPECT_EQ(distinct.size(), std::size(cases));
}

// A comma, a quote, a carriage return or a line feed makes a field quoted, and quotes inside are
// doubled, so a lone quote becomes four. Blanks alone need no quotes, and an empty text stays an
// empty field.
TEST(CsvField, QuotedWhereNeeded) {
  const struct {
    std::string text, field;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nend", "\"line\nend\""},
      {"cr\rend", "\"cr\rend\""},
      {"\"", "\"\"\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv_field(c.text), c.field) << c.text;
  }
}

TEST(Digests, KnownValues) {
  const auto of = [](std::string_view s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(trevok::job::sha1_hex(of("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(trevok::job::sha1_hex(of("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(trevok::job::crc32_hex(of("")), "00000000");
  EXPECT_EQ(trevok::job::crc32_hex(of("123456789")), "cbf43926");
}

// The track count has to match the file: the 40-track disk passes 40, the others rely on the 35 of
// the default.
fixture::d64 disk(const char* name, int tracks = 35) {
  return fixture::read_d64(fs::path(TREVOK_FIXTURES) / (std::string(name) + ".d64"), tracks);
}

void write_archive(const fs::path& dir, const std::string& name, const fixture::d64& d,
                   const fixture::sixpack_options& o = {}) {
  // An archive name may contain folders, as in "c/a/b/forty", so the parent is made from the
  // joined path and not from dir alone.
  fs::create_directories((dir / name).parent_path());
  fixture::write_parts(dir, name, fixture::build_sixpack(d, o));
}

fixture::sixpack_options with_id(char a, char b) {
  fixture::sixpack_options o;
  o.id1 = static_cast<std::uint8_t>(a);
  o.id2 = static_cast<std::uint8_t>(b);
  return o;
}

// Sample disk with a broken data block checksum at 18/4, a header that
// names the wrong track at 1/3, and track 2 holding 10 sectors only.
fixture::sixpack_options damaged() {
  fixture::sixpack_options o = with_id('S', 'X');
  o.edit_block = [](int track, int sector, bytes& block) {
    if (track == 18 && sector == 4) {
      // A 1541 data block is a marker byte, 256 bytes of data at 1 to 256, and the checksum at
      // 257. Inverting that byte gives a wrong checksum whatever the right one was, and leaves the
      // data intact.
      block[257] ^= 0xFF;
    }
  };
  o.edit_header = [](int track, int sector, bytes& header) {
    if (track == 1 && sector == 3) {
      // Byte 3 of the header is its track number, so this header claims track 7 while it lies on
      // track 1.
      header[3] = 7;
    }
  };
  // Gives the number of sectors the archive holds for a track. Apart from track 2 these are the
  // 1541's full counts, 21, 19, 18 and 17 by zone; track 2 with 10 lacks 21 - 10 = 11 sectors, a
  // number the summary checks rely on.
  o.stored = [](int track) {
    return track == 2 ? 10 : (track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17);
  };
  return o;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A line feed at the end of the text yields no empty last line, so back() on the result is the
  // last line printed.
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Archives are converted by several threads and their lines can come in any order, so tests
// compare the sorted output. Sorting is by byte value: the closing line begins with a digit and
// lands in front, and "c/UP" comes before "c/a".
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The summary's rows as column name to field, by archive (as the summary
// writes its name); fields hold no line end in these collections.
std::map<std::string, std::map<std::string, std::string>> summary_rows(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::map<std::string, std::string>> rows;
  std::vector<std::string> header;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.ends_with('\r')) << line;
    line.pop_back();
    // RFC 4180's fields, a quoted one's inner quotes doubled.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (quoted && line[i] == '"') {
        quoted = i + 1 < line.size() && line[i + 1] == '"';
        fields.back() += quoted ? "\"" : "";
        i += quoted ? 1 : 0;
      } else if (!quoted && line[i] == '"') {
        quoted = true;
      } else if (!quoted && line[i] == ',') {
        fields.emplace_back();
      } else {
        fields.back() += line[i];
      }
    }
    if (header.empty()) {
      header = fields;
      continue;
    }
    EXPECT_EQ(fields.size(), header.size()) << line;
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) {
      row[header[i]] = fields[i];
    }
    rows[row["archive"]] = row;
  }
  return rows;
}

// What the single form makes of an archive: image, D64 and report, in a
// folder of its own.
struct single {
  std::string image, d64, json;
};
single single_form(const fs::path& from, const std::string& archive) {
  proc::temp_dir dir;
  for (int p = 1; p <= 6; ++p) {
    // Both endings are tried because the collection holds one archive with upper-case parts; the
    // copy keeps the name as found. A missing part is passed over and left for the program to
    // report.
    for (const char* ending : {".prg", ".PRG"}) {
      const fs::path part =
          from / (fs::path(archive).parent_path() /
                  (std::to_string(p) + "!!" + fs::path(archive).filename().string() + ending));
      if (fs::exists(part)) {
        fs::copy_file(part, dir / part.filename());
      }
    }
  }
  // Drops the folder and keeps any ending of the archive's own, as in "side.a", which stem() would
  // cut off.
  const std::string name = fs::path(archive).filename().string();
  // Fixed output names let the caller fetch the files without deriving them. The exit status is
  // not looked at; the caller judges by the size of the image.
  proc::run_trevok(dir.path(), {"--d64=x.d64", "--report=x.json", name, "x.g64"});
  auto files = dir.files();
  // An output that was not made comes back as an empty string, as the subscript adds an empty
  // entry to this local map.
  return {files["x.g64"], files["x.d64"], files["x.json"]};
}

// The collection of the main tests: two copies of the sample disk (one in
// upper-case parts), the 40-track disk deeper down, a damaged disk, and
// an archive named as a part would be with an ending of its own.
void write_collection(const fs::path& root) {
  write_archive(root, "c/sample", disk("sample"), with_id('S', 'X'));
  write_archive(root, "c/a/b/forty", disk("forty", 40), with_id('F', 'T'));
  write_archive(root, "c/damaged", disk("sample"), damaged());
  write_archive(root, "c/side.a", disk("cc1541"), with_id('C', 'C'));
  write_archive(root, "c/UP/copy", disk("sample"), with_id('S', 'X'));
  // The six parts are written with the usual ending first and then renamed, so this archive can be
  // found only if the ending's case does not matter.
  for (int p = 1; p <= 6; ++p) {
    const std::string n = std::to_string(p) + "!!copy";
    fs::rename(root / "c/UP" / (n + ".prg"), root / "c/UP" / (n + ".PRG"));
  }
}

// Names the archives that write_collection makes; the two have to be kept in step, or an output
// stays unexplained in the comparison of files.
const std::vector<std::string> collection_archives = {"c/UP/copy", "c/a/b/forty", "c/damaged", "c/sample",
                                                      "c/side.a"};

TEST(Collection, EachArchiveAsTheSingleFormMakesIt) {
  proc::temp_dir dir;
  write_collection(dir.path());
  const auto before = dir.files();
  const proc::result r = proc::run_trevok(dir.path(), {"--all", "--d64", "--report", "--summary=s.csv", "c"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string sample = "disk ID \"sx\", disk name \"sample disk\", ";
  const std::string sound = "0 generated sectors, 0 damaged sectors";
  EXPECT_EQ(sorted_lines(r.out),
            (std::vector<std::string>{
                "5 archives found, 5 converted, 0 unchanged, 1 with damaged sectors, " +
                    std::string("1 with generated sectors, 0 failed, 1 duplicate."),
                "c/UP/copy: converted, " + sample + sound,
                "c/a/b/forty: converted, disk ID \"ft\", disk name \"forty tracks\", " + sound,
                "c/damaged: converted, " + sample + "11 generated sectors, 2 damaged sectors: 1/3 18/4",
                "c/sample: converted, " + sample + sound,
                "c/side.a: converted, disk ID \"cc\", disk name \"trevok test\", " + sound,
            }));
  EXPECT_TRUE(lines_of(r.out).back().starts_with("5 archives found"));

  // Exactly the outputs are new, and every one is the single form's.
  auto after = dir.files();
  for (const std::string& archive : collection_archives) {
    const std::string base = archive == "c/side.a" ? "c/side" : archive;
    const single s = single_form(dir.path(), archive);
    ASSERT_EQ(s.image.size(), 333744u) << archive;
    EXPECT_TRUE(after[base + ".g64"] == s.image) << archive;
    EXPECT_TRUE(after[base + ".d64"] == s.d64) << archive;
    EXPECT_TRUE(after[base + ".json"] == s.json) << archive;
    for (const char* ending : {".g64", ".d64", ".json"}) {
      after.erase(base + ending);
    }
  }
  after.erase("s.csv");
  EXPECT_EQ(after, before);

  const auto rows = summary_rows(dir / "s.csv");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.at("c/sample").at("duplicate_of"), "c/UP/copy");
  EXPECT_EQ(rows.at("c/damaged").at("sectors_damaged"), "2");
  EXPECT_EQ(rows.at("c/damaged").at("error_02"), "12"); // 1/3 and the 11 of track 2 not held
  EXPECT_EQ(rows.at("c/damaged").at("error_05"), "1");
  EXPECT_EQ(rows.at("c/damaged").at("sectors_generated"), "11");
  EXPECT_EQ(rows.at("c/a/b/forty").at("tracks"), "40");
  EXPECT_EQ(rows.at("c/side.a").at("image"), "c/side.g64");

  // Made as a file created by name is, whichever thread made it.
  const mode_t mask = umask(0);
  umask(mask);
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    if (e.is_regular_file()) {
      EXPECT_EQ(static_cast<mode_t>(e.status().permissions()), 0666 & ~mask) << e.path();
    }
  }

  // Python's csv module against each archive's own files.
  std::string check = "python3 " TREVOK_TESTS "/check_summary.py s.csv";
  const char* launcher = std::getenv("TREVOK_LAUNCHER");
  const char* exe = std::getenv("TREVOK_EXE");
  check += std::string(" ") + (launcher != nullptr ? launcher : "") + " " +
           (exe != nullptr && *exe != '\0' ? exe : TREVOK_BINARY);
  const proc::result checked =
      proc::run_in_child(dir.path(), [&] { return std::system(check.c_str()) == 0 ? 0 : 1; });
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

// --update leaves an output alone only where it holds what this run would
// write: a file cut short, a report replaced or a D64 gone is written
// again, a part newer than its outputs changes nothing; the summary's hashes
// are always those of the files on disk.
TEST(Collection, UpdateLeavesOnlyWhatHoldsTheSameBytes) {
  proc::temp_dir dir;
  write_collection(dir.path());
  const std::vector<std::string> args = {"--all", "--update", "--d64", "--report", "--summary=s.csv", "c"};
  ASSERT_EQ(proc::run_trevok(dir.path(), args).status, 0);
  const auto first = summary_rows(dir / "s.csv");
  const auto written = dir.files();
  const auto image_time = fs::last_write_time(dir / "c/sample.g64");

  const proc::result again = proc::run_trevok(dir.path(), args);
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("5 archives found, 0 converted, 5 unchanged,"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("c/sample: unchanged, disk ID \"sx\""), std::string::npos);
  EXPECT_EQ(fs::last_write_time(dir / "c/sample.g64"), image_time);
  auto rows = summary_rows(dir / "s.csv");
  for (auto& [archive, row] : rows) {
    EXPECT_EQ(row.at("status"), "unchanged") << archive;
    row["status"] = "converted";
  }
  EXPECT_EQ(rows, first);

  const auto later = image_time + std::chrono::seconds(10);
  const struct {
    const char* archive;
    std::function<void()> change;
    const char* status;
  } cases[] = {
      {"c/sample",
       [&] {
         fs::resize_file(dir / "c/sample.g64", 100);
         fs::last_write_time(dir / "c/sample.g64", later);
       },
       "converted"},
      {"c/damaged",
       [&] {
         fixture::write_file(dir / "c/damaged.json", {'{', '}'});
       },
       "converted"},
      {"c/a/b/forty", [&] { fs::remove(dir / "c/a/b/forty.d64"); }, "converted"},
      {"c/side.a", [&] { fs::last_write_time(dir / "c/5!!side.a.prg", later); }, "unchanged"},
      {"c/UP/copy", [] {}, "unchanged"},
  };
  for (const auto& c : cases) {
    c.change();
  }
  const proc::result third = proc::run_trevok(dir.path(), args);
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_NE(third.out.find("5 archives found, 3 converted, 2 unchanged,"), std::string::npos) << third.out;
  const auto after = dir.files();
  rows = summary_rows(dir / "s.csv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    EXPECT_EQ(rows.at(c.archive).at("status"), c.status);
    const std::string image = rows.at(c.archive).at("image");
    EXPECT_EQ(rows.at(c.archive).at("g64_sha1"), trevok::job::sha1_hex(fixture::read_file(dir / image)));
  }
  for (const auto& [name, content] : written) {
    if (name != "s.csv" && name.find("!!") == std::string::npos) {
      EXPECT_TRUE(after.at(name) == content) << name;
    }
  }
}

// The new file a killed run left beside an output goes with the next run
// that writes that output; one a live run holds (under its lock) stays.
TEST(Collection, NewFilesOfKilledRunsGo) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "locks are Linux's here";
  }
  proc::temp_dir dir;
  write_archive(dir.path(), "c/dead", disk("sample"));
  write_archive(dir.path(), "c/live", disk("sample"));
  fixture::write_file(dir / "c/dead.g64.trevok-new", bytes(1000, 0x55));
  const bytes held_bytes(10, 0x01);
  fixture::write_file(dir / "c/live.g64.trevok-new", held_bytes);
  const int held = open((dir / "c/live.g64.trevok-new").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const auto parts = dir.files();
  const proc::result r = proc::run_trevok(dir.path(), {"--all", "c"});
  close(held);
  EXPECT_EQ(r.status, 0) << r.err;
  auto after = dir.files();
  const std::string image = single_form(dir.path(), "c/dead").image;
  EXPECT_TRUE(after["c/dead.g64"] == image);
  EXPECT_TRUE(after["c/live.g64"] == image);
  EXPECT_FALSE(after.contains("c/dead.g64.trevok-new"));
  EXPECT_TRUE(after["c/live.g64.trevok-new"] == std::string(held_bytes.begin(), held_bytes.end()));
  for (const char* made : {"c/dead.g64", "c/live.g64"}) {
    after.erase(made);
  }
  auto before = parts;
  before.erase("c/dead.g64.trevok-new");
  EXPECT_EQ(after, before); // no new file of a name of its own left either
}

// --verify reads each image back from its file: every one written, or left
// unchanged, reads as written.
TEST(Collection, VerifiedColumn) {
  proc::temp_dir dir;
  write_collection(dir.path());
  ASSERT_EQ(proc::run_trevok(dir.path(), {"--all", "--summary=plain.csv", "c"}).status, 0);
  for (const auto& [archive, row] : summary_rows(dir / "plain.csv")) {
    EXPECT_EQ(row.at("verified"), "") << archive;
  }
  const std::vector<std::string> args = {"--all", "--update", "--verify", "--summary=s.csv", "c"};
  const proc::result first = proc::run_trevok(dir.path(), args);
  EXPECT_EQ(first.status, 0) << first.err;
  for (const auto& [archive, row] : summary_rows(dir / "s.csv")) {
    EXPECT_EQ(row.at("verified"), "yes") << archive;
  }

  // A byte of an image changed on the medium: no longer what the run
  // writes, so written again, and read back as written.
  const fs::path image = dir / "c/sample.g64";
  const bytes sound = fixture::read_file(image);
  const auto written = fs::last_write_time(image);
  bytes changed = sound;
  changed[684 + 7930 * 17 + 2 + 29 + 40] ^= 0x10; // 18/0's data block
  fixture::write_file(image, changed);
  fs::last_write_time(image, written);
  const proc::result again = proc::run_trevok(dir.path(), args);
  EXPECT_EQ(again.status, 0) << again.err;
  const auto rows = summary_rows(dir / "s.csv");
  EXPECT_EQ(rows.at("c/sample").at("verified"), "yes");
  EXPECT_EQ(rows.at("c/sample").at("status"), "converted");
  EXPECT_TRUE(fixture::read_file(image) == sound);
  EXPECT_EQ(rows.at("c/damaged").at("verified"), "yes");
  EXPECT_EQ(rows.at("c/damaged").at("status"), "unchanged");
}

// With --g64, G64 images found are read as where an archive name stands:
// their rows say read, their D64 is the one the reader makes; an archive's
// own image is no disk of its own, and a file named .g64 that is no G64
// image has its row, failed, as where its name stands alone.
TEST(Collection, G64ImagesAreRead) {
  proc::temp_dir dir;
  write_archive(dir.path(), "c/sample", disk("sample"), with_id('S', 'X'));
  fs::create_directories(dir / "c/images");
  fs::copy_file(fs::path(TREVOK_FIXTURES) / "cc1541.g64", dir / "c/images/cc.g64");
  fixture::write_file(dir / "c/images/not.g64", bytes(100, 0x47));
  const std::vector<std::string> args = {"--all", "--g64", "--d64", "--summary=s.csv", "c"};
  for (int run = 0; run < 2; ++run) { // the second finds the sample's image written by the first
    const proc::result r = proc::run_trevok(dir.path(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "c/images/not.g64: Cannot read G64 image c/images/not.g64: no G64 signature.\n");
    EXPECT_NE(r.out.find("3 archives found, 1 converted, 0 unchanged, 1 read, 0 with damaged sectors, "
                         "0 with generated sectors, 1 failed,"),
              std::string::npos)
        << r.out;
    const auto rows = summary_rows(dir / "s.csv");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at("c/images/not.g64").at("status"), "failed");
    EXPECT_EQ(rows.at("c/images/not.g64").at("message"),
              "Cannot read G64 image c/images/not.g64: no G64 signature.");
    EXPECT_EQ(rows.at("c/images/cc.g64").at("status"), "read");
    EXPECT_EQ(rows.at("c/images/cc.g64").at("tracks"), "35");
    EXPECT_EQ(rows.at("c/images/cc.g64").at("files"), "10");
    EXPECT_EQ(rows.at("c/images/cc.g64").at("sectors_damaged"), "0");
    EXPECT_EQ(rows.at("c/sample").at("status"), "converted");
  }
  EXPECT_EQ(fixture::read_file(dir / "c/images/cc.d64"),
            fixture::read_file(fs::path(TREVOK_FIXTURES) / "cc1541.d64"));
  EXPECT_FALSE(fs::exists(dir / "c/images/not.d64"));
}

TEST(Collection, OutKeepsThePathsBelowEachFolder) {
  proc::temp_dir dir;
  write_collection(dir.path());
  write_archive(dir.path(), "loose/one", disk("sample"), with_id('O', 'N'));
  // The folder o/put does not exist at this point; the run has to make it together with the
  // folders below.
  const auto before = dir.files();
  const proc::result r =
      proc::run_trevok(dir.path(), {"--all", "--report", "--out=o/put", "c", "loose/4!!one.prg", "c/sample"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("6 archives found, 6 converted"), std::string::npos) << r.out;
  auto after = dir.files();
  // What lies below a folder argument is kept, so c/a/b/forty goes to o/put/a/b/forty. An archive
  // named directly has nothing above it to keep, and loose/one goes to o/put/one.
  for (const char* out :
       {"o/put/sample", "o/put/a/b/forty", "o/put/damaged", "o/put/side", "o/put/UP/copy", "o/put/one"}) {
    EXPECT_EQ(after[std::string(out) + ".g64"].size(), 333744u) << out;
    EXPECT_TRUE(after.contains(std::string(out) + ".json")) << out;
    after.erase(std::string(out) + ".g64");
    after.erase(std::string(out) + ".json");
  }
  EXPECT_EQ(after, before); // nothing in the collection itself
}

// A collection with one sound archive, c/good, and one fault beside it.
struct fault_case {
  const char* name;
  // Called once c/good has been written and before the files are recorded, so whatever it creates
  // counts as part of the collection.
  std::function<void(const fs::path& root)> make;
  std::vector<std::string> args; // after --all --summary=s.csv
  std::string row;               // the archive of the row the fault gives ("" for none)
  // The message is the text in the summary's column; err is the whole of standard error, where the
  // same text ends in a line feed.
  std::string status, message;   // that row's
  std::string err;               // standard error
  int exit_status;
  std::vector<std::string> written; // outputs beside c/good.g64
};

TEST(Collection, FaultsAreReportedAndTheRestIsConverted) {
  const fixture::d64 sample = disk("sample");
  const auto archive = [&](const std::string& name) {
    return [&sample, name](const fs::path& root) { write_archive(root, name, sample, with_id('S', 'X')); };
  };
  // Archive c/NAME with part N taken away, and something else in its place.
  const auto part_replaced = [&](const std::string& name, int part,
                                 const std::function<void(const fs::path&)>& by) {
    return [=](const fs::path& root) {
      archive("c/" + name)(root);
      const fs::path p = root / ("c/" + std::to_string(part) + "!!" + name + ".prg");
      fs::remove(p);
      if (by) {
        by(p);
      }
    };
  };
  const std::string bad_name = "c/es\x1b[2Jc\xff\xfe";
  const char* const bad_name_case = "control bytes and invalid UTF-8 in a name";
  const fault_case cases[] = {
      {"missing part",
       part_replaced("miss", 4, nullptr),
       {"c"},
       "c/miss",
       "failed",
       "Cannot open Sixpack file c/4!!miss.prg.",
       "c/miss: Cannot open Sixpack file c/4!!miss.prg.\n",
       1,
       {}},
      {"part is a folder",
       part_replaced("dir", 3, [](const fs::path& p) { fs::create_directory(p); }),
       {"c"},
       "c/dir",
       "failed",
       "Cannot open Sixpack file c/3!!dir.prg.",
       "c/dir: Cannot open Sixpack file c/3!!dir.prg.\n",
       1,
       {}},
      {"part is a FIFO",
       part_replaced("fifo", 5, [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }),
       {"c"},
       "c/fifo",
       "failed",
       "Cannot open Sixpack file c/5!!fifo.prg.",
       "c/fifo: Cannot open Sixpack file c/5!!fifo.prg.\n",
       1,
       {}},
      {"image is one of its parts",
       [&](const fs::path& root) {
         archive("c/own")(root);
         fs::create_hard_link(root / "c/2!!own.prg", root / "c/own.g64");
       },
       {"c"},
       "c/own",
       "failed",
       "Cannot open G64 image c/own.g64: it is c/2!!own.prg, which this run reads.",
       "c/own: Cannot open G64 image c/own.g64: it is c/2!!own.prg, which this run reads.\n",
       1,
       {}},
      {"control bytes and invalid UTF-8 in a name",
       archive(bad_name),
       {"c"},
       bad_name,
       "converted",
       "",
       "",
       0,
       {bad_name + ".g64"}},
      {"10,000 empty folders",
       [&](const fs::path& root) {
         for (int i = 0; i < 10000; ++i) {
           fs::create_directories(root / "c/empty" / std::to_string(i % 100) / std::to_string(i));
         }
       },
       {"c"},
       "",
       "",
       "",
       "",
       0,
       {}},
      {"link loop",
       [&](const fs::path& root) {
         fs::create_directories(root / "c/in");
         fs::create_directory_symlink("..", root / "c/in/up");
       },
       {"c", "c/in/up"},
       "",
       "",
       "",
       "",
       0,
       {}},
      {"two archives, one image name",
       archive("c/good.b"),
       {"c"},
       "c/good.b",
       "failed",
       "Cannot open G64 image c/good.g64: it is c/good.g64, which c/good writes.",
       "c/good.b: Cannot open G64 image c/good.g64: it is c/good.g64, which c/good writes.\n",
       1,
       {}},
      {"the same disk twice", archive("c/twin"), {"c"}, "c/twin", "converted", "", "", 0, {"c/twin.g64"}},
      {"the same archive under two names",
       [&](const fs::path& root) {
         fs::create_directories(root / "d");
         for (int p = 1; p <= 6; ++p) {
           fs::create_hard_link(root / ("c/" + std::to_string(p) + "!!good.prg"),
                                root / ("d/" + std::to_string(p) + "!!other.prg"));
         }
       },
       {"d", "c", "c"},
       "",
       "",
       "",
       "",
       0,
       {}},
      {"summary cannot be written",
       [](const fs::path&) {},
       {"--summary=no/s.csv", "c"},
       "",
       "",
       "",
       "trevok: Cannot write summary no/s.csv: No such file or directory.\n",
       1,
       {}},
      {"an image that is a link to another archive's part",
       [&](const fs::path& root) {
         archive("c/other")(root);
         fs::create_symlink("2!!good.prg", root / "c/other.g64");
       },
       {"c"},
       "c/other",
       "failed",
       "Cannot open G64 image c/other.g64: it is c/2!!good.prg, which this run reads.",
       "c/other: Cannot open G64 image c/other.g64: it is c/2!!good.prg, which this run reads.\n",
       1,
       {}},
      {"parts without part 1",
       [&](const fs::path& root) {
         fs::copy_file(root / "c/2!!good.prg", root / "c/2!!orphan.prg");
         fs::copy_file(root / "c/3!!good.prg", root / "c/3!!orphan.PRG");
       },
       {"c"},
       "c/orphan",
       "failed",
       "no part 1",
       "c/orphan: no part 1\n",
       1,
       {}},
      {"a folder that does not exist",
       [](const fs::path&) {},
       {"c", "nothere"},
       "",
       "",
       "",
       "trevok: No such folder or part file: nothere\n",
       1,
       {}},
      {"parts ending in .Prg",
       [&](const fs::path& root) {
         archive("c/mixed")(root);
         for (int p = 1; p <= 6; ++p) {
           const std::string n = "c/" + std::to_string(p) + "!!mixed";
           fs::rename(root / (n + ".prg"), root / (n + ".Prg"));
         }
       },
       {"c"},
       "c/mixed",
       "converted",
       "",
       "",
       0,
       {"c/mixed.g64"}},
  };
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view name = c.name;
    if (proc::windows_binary() &&
        (name == "part is a FIFO" || name == "link loop" || name == bad_name_case)) {
      continue; // no FIFOs there, Wine follows the links it sees, and names are UTF-16
    }
    proc::temp_dir dir;
    archive("c/good")(dir.path());
    c.make(dir.path());
    const auto before = dir.files();
    std::vector<std::string> args = {"--all", "--summary=s.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const proc::result r = proc::run_trevok(dir.path(), args);
    EXPECT_EQ(r.status, c.exit_status) << r.out << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(r.out.find("c/good: converted"), std::string::npos) << r.out;

    auto after = dir.files();
    EXPECT_EQ(after["c/good.g64"].size(), 333744u);
    after.erase("c/good.g64");
    for (const std::string& w : c.written) {
      EXPECT_EQ(after[w].size(), 333744u) << w;
      after.erase(w);
    }
    const bool summary = after.erase("s.csv") == 1;
    EXPECT_EQ(after, before); // nothing else created or changed, no temporary file left
    if (!summary) {
      continue;
    }
    const auto rows = summary_rows(dir / "s.csv");
    EXPECT_EQ(rows.size(), c.row.empty() ? 1u : 2u);
    if (!c.row.empty()) {
      ASSERT_TRUE(rows.contains(written_name(c.row))) << c.row;
      EXPECT_EQ(rows.at(written_name(c.row)).at("status"), c.status);
      EXPECT_EQ(rows.at(written_name(c.row)).at("message"), c.message);
      EXPECT_NE(r.out.find(safe_text(c.row) + ": " + c.status), std::string::npos) << r.out;
    }
  }
}

// The C API's summary row is the command line's, byte for byte: the page
// makes its summary.csv from it.
TEST(Collection, TheCApisRowIsTheCommandLines) {
  proc::temp_dir dir;
  write_archive(dir.path(), "c/damaged", disk("sample"), damaged());
  ASSERT_EQ(proc::run_trevok(dir.path(), {"--all", "--summary=s.csv", "c"}).status, 0);
  const bytes csv = fixture::read_file(dir / "s.csv");

  std::array<bytes, TREVOK_PARTS> files;
  std::array<std::string, TREVOK_PARTS> names;
  std::array<trevok_part, TREVOK_PARTS> parts{};
  for (std::size_t p = 0; p < parts.size(); ++p) {
    names[p] = "c/" + std::to_string(p + 1) + "!!damaged.prg";
    files[p] = fixture::read_file(dir / names[p]);
    parts[p] = {names[p].c_str(), files[p].data(), files[p].size()};
  }
  std::vector<unsigned char> image(TREVOK_IMAGE_SIZE);
  trevok_result* result = nullptr;
  ASSERT_EQ(trevok_convert("c/damaged", parts.data(), image.data(), image.size(), TREVOK_CONTENTS, &result),
            0);
  size_t d64_size = 0;
  const unsigned char* d64 = trevok_result_d64(result, &d64_size);
  const std::string g64_sha1 = trevok::job::sha1_hex(image);
  const std::string d64_sha1 = trevok::job::sha1_hex({d64, d64_size});
  const std::string d64_crc32 = trevok::job::crc32_hex({d64, d64_size});
  trevok_row_names n{};
  n.size = sizeof n;
  n.archive = "c/damaged";
  n.image = "c/damaged.g64";
  n.g64_sha1 = g64_sha1.c_str();
  n.d64_sha1 = d64_sha1.c_str();
  n.d64_crc32 = d64_crc32.c_str();
  const std::string content = summary_rows(dir / "s.csv").at("c/damaged").at("content_sha1");
  EXPECT_EQ(content.size(), 40u);
  n.content_sha1 = content.c_str();
  std::string made(trevok_summary_header(nullptr, 0), '\0');
  made.resize(trevok_summary_header(made.data(), made.size() + 1));
  std::string row(trevok_summary_row(result, &n, nullptr, 0), '\0');
  EXPECT_EQ(trevok_summary_row(result, &n, row.data(), row.size() + 1), row.size());
  EXPECT_EQ(made + row, std::string(csv.begin(), csv.end()));

  // Cut where the buffer ends, its whole length said; and a failed row.
  std::array<char, 10> small{};
  EXPECT_EQ(trevok_summary_row(result, &n, small.data(), small.size()), row.size());
  EXPECT_EQ(std::string(small.data()), row.substr(0, small.size() - 1));
  n.message = "Cannot open Sixpack file c/4!!damaged.prg.";
  std::array<char, 200> failed{};
  trevok_summary_row(nullptr, &n, failed.data(), failed.size());
  EXPECT_EQ(std::string(failed.data()), "c/damaged,failed,Cannot open Sixpack file "
                                        "c/4!!damaged.prg.,,,,,,,,,,,,,,,c/damaged.g64,,,,,,,,,,,,\r\n");
  n.size = 4;
  EXPECT_EQ(trevok_summary_row(result, &n, failed.data(), failed.size()), 0u);
  trevok_result_free(result);
}

// Nothing the run reads is ever written, nor one output in the place of
// another: a summary named as a part or as an image, an output that is a
// link to another archive's part, and an output folder inside the folder
// searched.  The summary's clash stops the run before anything is written.
TEST(Collection, NothingTheRunReadsIsWritten) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::function<void(const fs::path&)> make;
    std::string err;
    int status;
    std::vector<std::string> written; // and nothing else
  } cases[] = {
      {"summary named as a part",
       {"--all", "--summary=c8/3!!a.prg", "c8"},
       {},
       "trevok: Cannot write summary c8/3!!a.prg: it is c8/3!!a.prg, which this run reads.\n",
       1,
       {}},
      {"summary named as an image",
       {"--all", "--summary=c8/a.g64", "c8"},
       {},
       "trevok: Cannot write summary c8/a.g64: it is c8/a.g64, which c8/a writes.\n",
       1,
       {}},
      {"summary that is a link to a part",
       {"--all", "--summary=s.csv", "c8"},
       [](const fs::path& root) { fs::create_symlink("c8/5!!a.prg", root / "s.csv"); },
       "trevok: Cannot write summary s.csv: it is c8/5!!a.prg, which this run reads.\n",
       1,
       {}},
      {"an output under --out that is a link to another archive's part",
       {"--all", "--d64", "--out=o7", "c8"},
       [](const fs::path& root) {
         fs::create_directory(root / "o7");
         fs::create_symlink("../c8/2!!a.prg", root / "o7/c.g64");
       },
       "c8/c: Cannot open G64 image o7/c.g64: it is c8/2!!a.prg, which this run reads.\n",
       1,
       {"o7/a.g64", "o7/a.d64"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (proc::windows_binary() && c.make) {
      continue; // links are Linux's here
    }
    proc::temp_dir dir;
    write_archive(dir.path(), "c8/a", disk("sample"));
    write_archive(dir.path(), "c8/c", disk("cc1541"));
    if (c.make) {
      c.make(dir.path());
    }
    const auto before = dir.files();
    const proc::result r = proc::run_trevok(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.err, c.err);
    auto after = dir.files();
    for (const std::string& w : c.written) {
      EXPECT_TRUE(after.contains(w)) << w;
      after.erase(w);
    }
    EXPECT_EQ(after, before);
  }
}

// An output folder inside the folder searched is never searched: a second
// run finds the same archives and images, and writes no folder inside the
// output folder.  Two archives whose outputs would share a name: the first
// by path keeps it, the other fails naming both, before anything is written.
TEST(Collection, OutputsInsideTheInputAndSharedNames) {
  proc::temp_dir dir;
  write_archive(dir.path(), "c/sample", disk("sample"));
  fs::create_directories(dir / "c/images");
  fs::copy_file(fs::path(TREVOK_FIXTURES) / "cc1541.g64", dir / "c/images/cc.g64");
  const std::vector<std::string> args = {"--all", "--g64", "--d64", "--out=c/converted", "c"};
  for (int run = 0; run < 2; ++run) {
    const proc::result r = proc::run_trevok(dir.path(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 archives found, 1 converted, 0 unchanged, 1 read,"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(dir / "c/converted/converted"));
  EXPECT_TRUE(fs::exists(dir / "c/converted/images/cc.d64"));

  proc::temp_dir two;
  write_archive(two.path(), "A/x", disk("sample"));
  write_archive(two.path(), "B/x", disk("cc1541"));
  const proc::result r = proc::run_trevok(two.path(), {"--all", "--out=o", "--summary=s.csv", "B", "A"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "B/x: Cannot open G64 image o/x.g64: it is o/x.g64, which A/x writes.\n");
  const std::string first = single_form(two.path(), "A/x").image;
  EXPECT_TRUE(fixture::read_file(two / "o/x.g64") == bytes(first.begin(), first.end()));
  EXPECT_EQ(summary_rows(two / "s.csv").at("B/x").at("status"), "failed");
}

// --dry-run lists each archive with what it would write, and each clash,
// writes nothing, and ends as the run would.
TEST(Collection, DryRunWritesNothing) {
  proc::temp_dir dir;
  write_archive(dir.path(), "c/side.a", disk("sample"));
  write_archive(dir.path(), "c/deep/disk", disk("cc1541"));
  const auto before = dir.files();
  const proc::result clean = proc::run_trevok(
      dir.path(), {"--all", "--dry-run", "--d64", "--report", "--out=o", "--summary=s.csv", "c"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out,
            "c/deep/disk: would convert, writing o/deep/disk.g64, o/deep/disk.d64, o/deep/disk.json\n"
            "c/side.a: would convert, writing o/side.g64, o/side.d64, o/side.json\n"
            "2 archives found, 0 would fail; nothing written.\n");
  write_archive(dir.path(), "c/side.b", disk("sample"));
  const auto with_clash = dir.files();
  const proc::result clash = proc::run_trevok(dir.path(), {"--all", "--dry-run", "c"});
  EXPECT_EQ(clash.status, 1);
  EXPECT_NE(clash.out.find("c/side.b: would fail: Cannot open G64 image c/side.g64: it is c/side.g64, which "
                           "c/side.a writes.\n"),
            std::string::npos)
      << clash.out;
  EXPECT_TRUE(clash.out.ends_with("3 archives found, 1 would fail; nothing written.\n")) << clash.out;
  EXPECT_EQ(dir.files(), with_clash);
  EXPECT_FALSE(fs::exists(dir / "o"));
  EXPECT_EQ(before.size() + 6, with_clash.size());
}

// Names that differ in bytes a terminal cannot show give rows that differ.
TEST(Collection, NamesThatAreToldApart) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "names are UTF-16 there";
  }
  proc::temp_dir dir;
  for (const char* name : {"c/caf\xe9", "c/caf\xe8", "c/caf\n"}) {
    write_archive(dir.path(), name, disk("sample"));
  }
  const proc::result r = proc::run_trevok(dir.path(), {"--all", "--summary=s.csv", "c"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto rows = summary_rows(dir / "s.csv");
  ASSERT_EQ(rows.size(), 3u);
  for (const char* written : {"c/caf\\xe9", "c/caf\\xe8", "c/caf\\x0a"}) {
    ASSERT_TRUE(rows.contains(written)) << written;
    EXPECT_EQ(rows.at(written).at("image"), std::string(written) + ".g64");
  }
  EXPECT_NE(r.out.find("c/caf?: converted"), std::string::npos) << r.out;
}

// A standard output closed at its other end (| head -1) stops the run as
// an interrupt does: the conversions under way finish, no temporary file
// stays, the summary is written, the status is SIGPIPE's.
TEST(Collection, ClosedStandardOutputStopsTheRun) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "pipes are Linux's here";
  }
  proc::temp_dir dir;
  const bytes archive = fixture::build_sixpack(disk("sample"), with_id('S', 'X'));
  constexpr int archives = 300;
  fs::create_directory(dir / "c");
  for (int i = 0; i < archives; ++i) {
    fixture::write_parts(dir / "c", "disk" + std::to_string(i), archive);
  }
  const auto parts = dir.files();
  const proc::result r = proc::run_in_child(dir.path(), [&] {
    int out[2];
    if (pipe(out) != 0) {
      return 100;
    }
    const pid_t child = fork();
    if (child == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const char* launcher = std::getenv("TREVOK_LAUNCHER");
      const char* exe = std::getenv("TREVOK_EXE");
      std::string cmd = std::string(launcher != nullptr ? launcher : "") + " " +
                        (exe != nullptr && *exe != '\0' ? exe : TREVOK_BINARY) +
                        " --all --jobs=2 --summary=s.csv c";
      execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
    }
    kill(child, SIGSTOP);
    close(out[0]);
    kill(child, SIGCONT);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
  });
  EXPECT_EQ(r.status, 141) << r.err;
  EXPECT_EQ(r.err, "");
  auto after = dir.files();
  for (const auto& [name, _] : parts) {
    after.erase(name);
  }
  const auto rows = summary_rows(dir / "s.csv");
  after.erase("s.csv");
  EXPECT_GT(rows.size(), 0u);
  EXPECT_LT(rows.size(), static_cast<std::size_t>(archives));
  EXPECT_EQ(after.size(), rows.size()); // an image for each row, and no temporary file
  for (const auto& [name, content] : after) {
    EXPECT_TRUE(name.ends_with(".g64") && content.size() == 333744u) << name;
  }
}

TEST(Collection, TwinDiskIsMarkedAsTheFirstsDuplicate) {
  proc::temp_dir dir;
  write_archive(dir.path(), "b/later", disk("sample"), with_id('S', 'X'));
  write_archive(dir.path(), "a/first", disk("sample"), with_id('S', 'X'));
  write_archive(dir.path(), "c/other", disk("cc1541"), with_id('S', 'X'));
  const proc::result r = proc::run_trevok(dir.path(), {"--all", "--summary=s.csv", "c", "b", "a"});
  EXPECT_NE(r.out.find("3 archives found, 3 converted, 0 unchanged, 0 with damaged sectors, 0 with generated "
                       "sectors, 0 failed, 1 duplicate."),
            std::string::npos)
      << r.out;
  const auto rows = summary_rows(dir / "s.csv");
  EXPECT_EQ(rows.at("a/first").at("duplicate_of"), "");
  EXPECT_EQ(rows.at("b/later").at("duplicate_of"), "a/first");
  EXPECT_EQ(rows.at("c/other").at("duplicate_of"), "");
}

// --merge: the reads of one disk in one folder, each damaged elsewhere (a
// data block checksum broken at sectors of its own), become one image.
fixture::sixpack_options read_of_cc1541(const std::vector<std::pair<int, int>>& broken) {
  fixture::sixpack_options o = with_id('T', 'V');
  o.edit_block = [broken](int track, int sector, bytes& block) {
    if (std::find(broken.begin(), broken.end(), std::pair(track, sector)) != broken.end()) {
      block[1 + static_cast<std::size_t>(track)] ^= 0x24; // a data byte: the checksum no longer holds
    }
  };
  return o;
}

// Another disk of the same disk ID and disk name: every sector of tracks
// 1 to 10 holds other data.
fixture::d64 twin_of_cc1541() {
  fixture::d64 d = disk("cc1541");
  for (std::size_t at = 0; at < fixture::d64_offset(11, 0); at += 256) {
    d.data[at + 100] ^= 0x5A;
  }
  return d;
}

// A folder with three damaged reads of one disk, a read that is the same
// bytes as one of them, another disk and a disk of the same ID and name;
// a fifth read in another folder.  The four reads give one image, named as
// the first, that is the sound disk's (the single form's image of a whole
// archive, byte for byte, and its D64); each read's row says read and
// merged_into, the image has its row; the rest is converted as without
// --merge.  A second run with --update writes nothing and reads the image
// back.
TEST(CollectionMerge, ReadsOfOneDiskInAFolderGiveOneImage) {
  proc::temp_dir dir;
  write_archive(dir.path(), "box/read1", disk("cc1541"), read_of_cc1541({{1, 0}, {18, 1}}));
  write_archive(dir.path(), "box/read2", disk("cc1541"), read_of_cc1541({{1, 0}, {5, 3}}));
  write_archive(dir.path(), "box/read3", disk("cc1541"), read_of_cc1541({{18, 1}, {5, 3}, {35, 16}}));
  write_archive(dir.path(), "box/read2-again", disk("cc1541"), read_of_cc1541({{1, 0}, {5, 3}}));
  write_archive(dir.path(), "box/other", disk("sample"), with_id('S', 'X'));
  write_archive(dir.path(), "box/twin", twin_of_cc1541(), with_id('T', 'V'));
  write_archive(dir.path(), "shelf/read4", disk("cc1541"), read_of_cc1541({{2, 2}}));
  write_archive(dir.path(), "whole/disk", disk("cc1541"), with_id('T', 'V'));
  const single whole = single_form(dir.path(), "whole/disk");
  fs::remove_all(dir / "whole");

  const proc::result r =
      proc::run_trevok(dir.path(), {"--all", "--merge", "--d64", "--summary=s.csv", "box", "shelf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sorted_lines(r.out),
            sorted_lines("box/other: converted, disk ID \"sx\", disk name \"sample disk\", 0 generated "
                         "sectors, 0 damaged sectors\n"
                         "box/read1: read, disk ID \"tv\", disk name \"trevok test\", 0 generated sectors, 2 "
                         "damaged sectors: 1/0 18/1, merged into box/read1.g64\n"
                         "box/read2: read, disk ID \"tv\", disk name \"trevok test\", 0 generated sectors, 2 "
                         "damaged sectors: 1/0 5/3, merged into box/read1.g64\n"
                         "box/read2-again: read, disk ID \"tv\", disk name \"trevok test\", 0 generated "
                         "sectors, 2 damaged sectors: 1/0 5/3, merged into box/read1.g64\n"
                         "box/read3: read, disk ID \"tv\", disk name \"trevok test\", 0 generated sectors, 3 "
                         "damaged sectors: 5/3 18/1 35/16, merged into box/read1.g64\n"
                         "box/read1.g64: merged, disk ID \"tv\", disk name \"trevok test\", 0 generated "
                         "sectors, 0 damaged sectors\n"
                         "box/twin: converted, disk ID \"tv\", disk name \"trevok test\", 0 generated "
                         "sectors, 0 damaged sectors\n"
                         "shelf/read4: converted, disk ID \"tv\", disk name \"trevok test\", 0 generated "
                         "sectors, 1 damaged sector: 2/2\n"
                         "7 archives found, 3 converted, 0 unchanged, 4 read, 1 merged image, 1 with damaged "
                         "sectors, 0 with "
                         "generated sectors, 0 failed, 1 duplicate.\n"));
  auto files = dir.files();
  EXPECT_TRUE(files["box/read1.g64"] == whole.image);
  EXPECT_TRUE(files["box/read1.d64"] == whole.d64);
  for (const char* never : {"box/read2.g64", "box/read3.g64", "box/read2-again.g64", "box/read2.d64"}) {
    EXPECT_EQ(files.count(never), 0u) << never;
  }
  for (const char* alone : {"box/other.g64", "box/twin.g64", "shelf/read4.g64"}) {
    EXPECT_EQ(files.count(alone), 1u) << alone;
  }

  const auto rows = summary_rows(dir / "s.csv");
  EXPECT_EQ(rows.size(), 8u);
  for (const char* read : {"box/read1", "box/read2", "box/read2-again", "box/read3"}) {
    const auto& row = rows.at(read);
    EXPECT_EQ(row.at("status"), "read") << read;
    EXPECT_EQ(row.at("merged_into"), "box/read1.g64") << read;
    EXPECT_EQ(row.at("image"), "") << read;
    EXPECT_EQ(row.at("g64_sha1"), "") << read;
    EXPECT_NE(row.at("d64_sha1"), "") << read; // of its own D64, for its duplicates
  }
  EXPECT_EQ(rows.at("box/read2-again").at("duplicate_of"), "box/read2");
  const auto& merged = rows.at("box/read1.g64");
  EXPECT_EQ(merged.at("status"), "merged");
  EXPECT_EQ(merged.at("image"), "box/read1.g64");
  EXPECT_EQ(merged.at("merged_into"), "");
  EXPECT_EQ(merged.at("sectors_damaged"), "0");
  EXPECT_EQ(merged.at("error_05"), "0");
  EXPECT_EQ(merged.at("files"), rows.at("box/twin").at("files"));
  EXPECT_EQ(merged.at("g64_sha1"),
            trevok::job::sha1_hex(
                std::span(reinterpret_cast<const std::uint8_t*>(whole.image.data()), whole.image.size())));
  EXPECT_EQ(merged.at("duplicate_of"), ""); // not of a read merged into it
  EXPECT_EQ(rows.at("shelf/read4").at("merged_into"), "");
  EXPECT_EQ(rows.at("box/twin").at("merged_into"), "");
  EXPECT_EQ(rows.at("box/twin").at("status"), "converted");

  // Again with --update: nothing written, the image read back.
  const auto stamp = fs::last_write_time(dir / "box/read1.g64");
  const proc::result again = proc::run_trevok(
      dir.path(), {"--all", "--merge", "--d64", "--update", "--verify", "--summary=s.csv", "box"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("6 archives found, 0 converted, 2 unchanged, 4 read, 1 merged image,"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(fs::last_write_time(dir / "box/read1.g64"), stamp);
  auto after = dir.files();
  after.erase("s.csv");
  files.erase("s.csv");
  EXPECT_EQ(after, files);
  EXPECT_EQ(summary_rows(dir / "s.csv").at("box/read1.g64").at("verified"), "yes");
}

// --dry-run reads the archives to find the merges, lists each with what it
// would write, and writes nothing.
TEST(CollectionMerge, DryRunListsTheMerges) {
  proc::temp_dir dir;
  write_archive(dir.path(), "box/read1", disk("cc1541"), read_of_cc1541({{1, 0}}));
  write_archive(dir.path(), "box/read2", disk("cc1541"), read_of_cc1541({{5, 3}}));
  write_archive(dir.path(), "box/other", disk("sample"), with_id('S', 'X'));
  write_archive(dir.path(), "shelf/read3", disk("cc1541"), read_of_cc1541({{2, 2}}));
  const auto before = dir.files();
  const proc::result r =
      proc::run_trevok(dir.path(), {"--all", "--merge", "--dry-run", "--report", "box", "shelf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "box/other: would convert, writing box/other.g64, box/other.json\n"
                   "box/read1: would be merged into box/read1.g64\n"
                   "box/read1.g64: would merge 2 reads, writing box/read1.g64, box/read1.json\n"
                   "box/read2: would be merged into box/read1.g64\n"
                   "shelf/read3: would convert, writing shelf/read3.g64, shelf/read3.json\n"
                   "4 archives found, 0 would fail, 2 would be merged into 1 image; nothing written.\n");
  EXPECT_EQ(dir.files(), before);
}

// With --g64 an image is a read as an archive is: merged with the archive
// of its disk beside it, the merged image named after the archive even
// where the image comes first by path.  Images of one disk without an
// archive have no name to give a merged image: each is read alone.
TEST(CollectionMerge, ImagesAreReadsToo) {
  proc::temp_dir dir;
  write_archive(dir.path(), "made/scan", disk("cc1541"), read_of_cc1541({{1, 0}, {20, 4}}));
  const single scan = single_form(dir.path(), "made/scan");
  fs::remove_all(dir / "made");
  fs::create_directories(dir / "box");
  fs::create_directories(dir / "images");
  for (const char* image : {"box/a-scan.g64", "images/one.g64", "images/two.g64"}) {
    std::ofstream(dir / image, std::ios::binary) << scan.image;
  }
  write_archive(dir.path(), "box/b-read", disk("cc1541"), read_of_cc1541({{5, 5}, {30, 0}}));
  const proc::result r = proc::run_trevok(
      dir.path(), {"--all", "--merge", "--g64", "--d64", "--summary=s.csv", "box", "images"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(
      r.out.find(
          "4 archives found, 0 converted, 0 unchanged, 4 read, 1 merged image, 2 with damaged sectors,"),
      std::string::npos)
      << r.out;
  auto files = dir.files();
  const bytes source = disk("cc1541").data;
  EXPECT_TRUE(files["box/b-read.d64"] == std::string(source.begin(), source.end()));
  const auto rows = summary_rows(dir / "s.csv");
  EXPECT_EQ(rows.at("box/a-scan.g64").at("merged_into"), "box/b-read.g64");
  EXPECT_EQ(rows.at("box/b-read").at("merged_into"), "box/b-read.g64");
  EXPECT_EQ(rows.at("box/b-read.g64").at("status"), "merged");
  EXPECT_EQ(rows.at("images/one.g64").at("merged_into"), "");
  EXPECT_EQ(rows.at("images/two.g64").at("merged_into"), "");
  EXPECT_EQ(rows.at("images/two.g64").at("status"), "read");
  EXPECT_EQ(files.count("images/one.d64"), 1u);
}

// A collection whose summary's rows are kept on the medium while the run
// goes (more than are held in memory at once): every row still in path
// order and its own archive's, and a disk twin of one far before it named
// as its duplicate.
TEST(Collection, ManyRowsKeptAsideComeBackInOrder) {
  proc::temp_dir dir;
  fixture::d64 one = fixture::patterned_d64(35);
  fixture::sixpack_options o = with_id('M', 'R');
  o.stored = [](int track) { return track == 1 ? 21 : 0; }; // a small archive: the rest generated
  constexpr int count = 400; // some 90 KB of rows: more than are held in memory
  for (int i = 0; i < count; ++i) {
    one.data[0] = static_cast<std::uint8_t>(i);
    one.data[1] = static_cast<std::uint8_t>(i >> 8);
    std::ostringstream name;
    name << 'm' << i / 100 << "/d" << i;
    write_archive(dir.path(), name.str(), one, o);
  }
  one.data[0] = 7; // the disk of m0/d7
  one.data[1] = 0;
  write_archive(dir.path(), "z/twin", one, o);
  const proc::result r = proc::run_trevok(dir.path(), {"--all", "--jobs=4", "--summary=s.csv", "."});
  EXPECT_NE(r.out.find("401 archives found, 401 converted"), std::string::npos)
      << r.out.substr(r.out.size() - 300);
  EXPECT_NE(r.out.find("1 duplicate."), std::string::npos);
  std::ifstream in(dir / "s.csv", std::ios::binary);
  std::vector<std::string> archives;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    archives.push_back(line.substr(0, line.find(',')));
  }
  EXPECT_EQ(archives.size(), count + 1u);
  EXPECT_TRUE(std::is_sorted(archives.begin(), archives.end()));
  const auto rows = summary_rows(dir / "s.csv");
  for (const auto& [archive, row] : rows) {
    ASSERT_EQ(row.at("image"), archive + ".g64");
    ASSERT_EQ(row.at("g64_sha1"), trevok::job::sha1_hex(fixture::read_file(dir / row.at("image"))))
        << archive;
    ASSERT_EQ(row.at("duplicate_of"), archive == "./z/twin" ? "./m0/d7" : "") << archive;
  }
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".trevok"))
        << e.path(); // nothing of the run's own left
  }
}

// --merge with more rows than are held in memory: the merged image's row,
// kept early and then in the scratch file, comes back at its name's place,
// and a whole archive of its disk in a later folder names the merged image
// as the first of its disk.
TEST(CollectionMerge, MergedRowAmongRowsKeptAside) {
  proc::temp_dir dir;
  write_archive(dir.path(), "box/read1", disk("cc1541"), read_of_cc1541({{1, 0}}));
  write_archive(dir.path(), "box/read2", disk("cc1541"), read_of_cc1541({{5, 3}}));
  fixture::d64 one = fixture::patterned_d64(35);
  fixture::sixpack_options o = with_id('M', 'R');
  o.stored = [](int track) { return track == 1 ? 21 : 0; }; // a small archive: the rest generated
  constexpr int count = 350; // some 80 KB of rows: more than are held in memory
  for (int i = 0; i < count; ++i) {
    // Each its own disk ID: not reads of one disk.
    o.id1 = static_cast<std::uint8_t>('A' + i % 26);
    o.id2 = static_cast<std::uint8_t>('0' + i / 26);
    one.data[0] = static_cast<std::uint8_t>(i);
    one.data[1] = static_cast<std::uint8_t>(i >> 8);
    std::ostringstream name;
    name << 'm' << i / 100 << "/d" << i;
    write_archive(dir.path(), name.str(), one, o);
  }
  write_archive(dir.path(), "z/whole", disk("cc1541"), with_id('T', 'V'));
  const proc::result r =
      proc::run_trevok(dir.path(), {"--all", "--merge", "--jobs=2", "--summary=s.csv", "."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("353 archives found, 351 converted, 0 unchanged, 2 read, 1 merged image, "
                       "0 with damaged sectors, 350 with generated sectors, 0 failed, 1 duplicate."),
            std::string::npos)
      << r.out.substr(r.out.size() - 300);
  std::ifstream in(dir / "s.csv", std::ios::binary);
  std::vector<std::string> names;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    names.push_back(line.substr(0, line.find(',')));
  }
  ASSERT_EQ(names.size(), count + 4u);
  EXPECT_EQ(std::vector(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"./box/read1", "./box/read1.g64", "./box/read2"}));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  const auto rows = summary_rows(dir / "s.csv");
  const auto& merged = rows.at("./box/read1.g64");
  EXPECT_EQ(merged.at("status"), "merged");
  EXPECT_EQ(merged.at("g64_sha1"), trevok::job::sha1_hex(fixture::read_file(dir / "box/read1.g64")));
  EXPECT_EQ(merged.at("duplicate_of"), "");
  EXPECT_EQ(rows.at("./box/read2").at("merged_into"), "./box/read1.g64");
  EXPECT_EQ(rows.at("./box/read2").at("duplicate_of"), "");
  EXPECT_EQ(rows.at("./z/whole").at("duplicate_of"), "./box/read1.g64");
  EXPECT_EQ(rows.at("./z/whole").at("d64_sha1"), merged.at("d64_sha1"));
}

// The disk's own ID is the one the DOS reads from track 18, not the one
// the archive's first header carries.
TEST(Collection, DiskIdIsTheOneTheDosReads) {
  proc::temp_dir dir;
  fixture::sixpack_options o = with_id('S', 'X');
  o.edit_header = [](int track, int, bytes& header) {
    if (track != 18) {
      header[4] = 'Q'; // the second ID byte, then the first
      header[5] = 'Q';
      header[1] = static_cast<std::uint8_t>(header[2] ^ header[3] ^ header[4] ^ header[5]); // checksum
    }
  };
  write_archive(dir.path(), "c/moved", disk("sample"), o);
  const proc::result r = proc::run_trevok(dir.path(), {"--all", "--summary=s.csv", "c"});
  EXPECT_NE(r.out.find("c/moved: converted, disk ID \"sx\""), std::string::npos) << r.out;
  const auto rows = summary_rows(dir / "s.csv");
  EXPECT_EQ(rows.at("c/moved").at("disk_id"), "sx");   // PETSCII, as a listing shows it
  EXPECT_EQ(rows.at("c/moved").at("error_0b"), "664"); // every header off track 18: 683 - 19
}

TEST(Collection, UnreadableFolderFailsTheRunWithoutARow) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "folder permissions are Linux's here";
  }
  proc::temp_dir dir;
  write_archive(dir.path(), "c/good", disk("sample"));
  write_archive(dir.path(), "c/locked/hidden", disk("sample"));
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
  }
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(dir / "c/locked", fs::perms::none);
  // As nobody: a root run reads every folder.
  const proc::result r = proc::run_trevok_as(65534, dir.path(), {"--all", "--summary=s.csv", "c"});
  fs::permissions(dir / "c/locked", fs::perms::owner_all);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "trevok: Cannot read folder c/locked.\n");
  EXPECT_NE(r.out.find("1 archive found, 1 converted"), std::string::npos) << r.out;
  EXPECT_EQ(summary_rows(dir / "s.csv").size(), 1u);
}

// A file size limit inside each part of the image: the single form's
// message for that piece, no image and no temporary file left.
TEST(Collection, FullMediumUnderOut) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "file size limits are Linux's";
  }
  if (const char* launcher = std::getenv("TREVOK_LAUNCHER"); launcher != nullptr && *launcher != '\0') {
    GTEST_SKIP() << "a launcher writes files of its own, under the same limit";
  }
  const struct {
    long limit;
    std::string message;
  } cases[] = {
      {6, "Cannot write G64 header"},      // bytes 0 to 11
      {200, "Cannot write track header"},  // the offset table, 12 to 347
      {683, "Cannot write speed header"},  // 348 to 683: the limit at its last byte
      {684, "Cannot write track data"},    // track 1 begins at the limit
      {100000, "Cannot write track data"}, // inside track 13's block
      {333743, "Cannot write track data"}, // the last byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    proc::temp_dir dir;
    write_archive(dir.path(), "c/one", disk("sample"));
    write_archive(dir.path(), "c/two", disk("sample"));
    proc::options limited;
    limited.file_size_limit = c.limit;
    const proc::result r = proc::run_trevok(dir.path(), {"--all", "--out=o", "c"}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sorted_lines(r.err), (std::vector<std::string>{"c/one: " + c.message + ": File too large.",
                                                             "c/two: " + c.message + ": File too large."}));
    EXPECT_NE(
        r.out.find("2 archives found, 0 converted, 0 unchanged, 0 with damaged sectors, 0 with generated "
                   "sectors, 2 failed"),
        std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::is_empty(dir / "o")); // no image, no temporary file
  }
}

// A full or a read-only medium under --out (a small file system of its
// own, in a mount namespace): the conversion under way ends, no other is
// begun, one message says why, and no temporary file is left.
TEST(Collection, FullOrReadOnlyMediumStopsTheRun) {
  if (proc::windows_binary() || std::system("unshare -rm true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no mount namespace here";
  }
  const struct {
    const char* mount;
    std::string err;
    std::string converted;
    std::string not_reached;
    std::string listing;
  } cases[] = {
      {"size=700k", "c/disk2: Cannot write track data: No space left on device.\n", "2 converted", "3",
       "disk0.g64\ndisk1.g64\n"},
      {"ro", "c/disk0: Cannot open G64 image o/disk0.g64: Read-only file system.\n", "0 converted", "5", ""},
  };
  const bytes archive = fixture::build_sixpack(disk("sample"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mount);
    proc::temp_dir dir;
    fs::create_directories(dir / "c");
    fs::create_directories(dir / "o");
    for (int i = 0; i < 6; ++i) {
      fixture::write_parts(dir / "c", "disk" + std::to_string(i), archive);
    }
    const char* launcher = std::getenv("TREVOK_LAUNCHER");
    const char* exe = std::getenv("TREVOK_EXE");
    const std::string run = std::string(launcher != nullptr ? launcher : "") + " " +
                            (exe != nullptr && *exe != '\0' ? exe : TREVOK_BINARY) +
                            " --all --jobs=1 --out=o c";
    const std::string script = "unshare -rm sh -c 'mount -t tmpfs -o " + std::string(c.mount) +
                               " tmpfs o && " + run + "; s=$?; ls -A o > listing; exit $s'";
    const proc::result r = proc::run_in_child(dir.path(), [&] {
      const int status = std::system(script.c_str());
      return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    });
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(r.out.find("6 archives found, " + c.converted), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", 1 failed, "), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("; stopped, " + c.not_reached + " not reached.\n")) << r.out;
    std::ifstream listing(dir / "listing");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(listing), {}), c.listing);
  }
}

TEST(Collection, UsageAndNothingFound) {
  const struct {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"--all"}, "trevok: Wrong number of arguments.\n", 2},
      {{
           "--all",
           "--",
       },
       "trevok: Wrong number of arguments.\n",
       2},
      {{"--all", "--jobs=0", "c"}, "trevok: The number of jobs must be 1 to 1024: --jobs=0.\n", 2},
      {{"--all", "--jobs=x", "c"}, "trevok: The number of jobs must be 1 to 1024: --jobs=x.\n", 2},
      {{"--all", "--list", "c"}, "trevok: Unknown option --list.\n", 2},
      {{"--all", "--out=", "c"}, "trevok: Unknown option --out=.\n", 2},
      {{"--jobs=2", "--all", "-\x1b", "c"}, "trevok: Unknown option -?.\n", 2},
      {{"--all", "c"}, "trevok: No Sixpack archive found.\n", 1},
  };
  proc::temp_dir dir;
  fs::create_directory(dir / "c");
  for (const auto& c : cases) {
    const proc::result r = proc::run_trevok(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    const std::string usage =
        "Usage: trevok --all [--jobs=N] [--out=DIR] [--summary=FILE] [--update] [--d64]\n"
        "              [--report] [--verify] [--g64] [--merge] [--extract]\n"
        "              [--dat=FILE]... [--have=FILE] [--miss=FILE] [--dry-run] [--]\n"
        "              DIR|PART...\n";
    EXPECT_EQ(r.err, c.status == 2 ? c.err + usage : c.err) << c.args.back();
  }
}

// The options as users type them: a value after its option as well as
// after "=", --help and --version as in the single form, and a run whose
// lines cannot be written ends with a failure.
TEST(Collection, OptionsAsUsersTypeThem) {
  proc::temp_dir dir;
  write_archive(dir.path(), "c/one", disk("sample"));
  const proc::result spaced =
      proc::run_trevok(dir.path(), {"--all", "--jobs", "2", "--out", "o", "--summary", "s.csv", "c"});
  EXPECT_EQ(spaced.status, 0) << spaced.err;
  EXPECT_TRUE(fs::exists(dir / "o/one.g64"));
  EXPECT_EQ(summary_rows(dir / "s.csv").size(), 1u);

  const proc::result help = proc::run_trevok(dir.path(), {"--all", "c", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: trevok [-i FIRST SECOND]...")) << help.out;
  EXPECT_NE(help.out.find("\nUsage: trevok --all "), std::string::npos);
  const proc::result version = proc::run_trevok(dir.path(), {"--version", "--all"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("trevok " TREVOK_RELEASE_STRING "\n")) << version.out;
  const proc::result missing = proc::run_trevok(dir.path(), {"--all", "c", "--out"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.err.starts_with("trevok: Option --out needs a value.\nUsage: trevok --all "))
      << missing.err;

  if (proc::windows_binary()) {
    return; // no /dev/full
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--all", "--out=full", "c"}, {"--all", "--help"}, {"--all", "--version"}}) {
    proc::options full;
    full.out_file = "/dev/full";
    const proc::result r = proc::run_trevok(dir.path(), args, full);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_TRUE(r.err.ends_with("Cannot write standard output: No space left on device.\n")) << r.err;
  }
}

// A run of many archives stopped by a signal: every file whole or absent,
// no temporary file, the summary written, 128 + the signal.
TEST(Collection, InterruptedRunLeavesWholeFilesOnly) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "signals are Linux's";
  }
  // With --merge, three reads of the disk a folder: each image merged, or
  // none, and its reads' rows with it.
  for (const auto& run : {std::pair(SIGINT, false), std::pair(SIGTERM, false), std::pair(SIGINT, true)}) {
    const int signal = run.first;
    const bool merge = run.second;
    SCOPED_TRACE(signal);
    SCOPED_TRACE(merge);
    proc::temp_dir dir;
    const bytes archive = fixture::build_sixpack(disk("sample"), with_id('S', 'X'));
    constexpr int archives = 300;
    const auto folder = [merge](int i) { return merge ? "c/f" + std::to_string(i / 3) : std::string("c"); };
    for (int i = 0; i < archives; ++i) {
      fs::create_directories(dir / folder(i));
      fixture::write_parts(dir / folder(i), "disk" + std::to_string(i), archive);
    }
    const auto parts = dir.files();
    const std::string reference = single_form(dir.path(), folder(0) + "/disk0").image;

    // Stopped at its first line, signalled, then let go: the signal is
    // seen with some archives done and most not.
    proc::result r = proc::run_in_child(dir.path(), [&] {
      int out[2];
      if (pipe(out) != 0) {
        return 100;
      }
      const pid_t child = fork();
      if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        const char* launcher = std::getenv("TREVOK_LAUNCHER");
        std::string cmd = std::string(launcher != nullptr ? launcher : "") +
                          " " TREVOK_BINARY " --all --jobs=2 --d64 --summary=s.csv c" +
                          (merge ? " --merge" : "");
        execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), nullptr);
        _exit(127);
      }
      close(out[1]);
      char c = 0;
      std::string text;
      while (read(out[0], &c, 1) == 1 && c != '\n') {
      }
      kill(child, SIGSTOP);
      kill(child, signal);
      kill(child, SIGCONT);
      while (read(out[0], &c, 1) == 1) {
        text += c;
      }
      int status = 0;
      waitpid(child, &status, 0);
      std::fputs(text.c_str(), stdout);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    });
    EXPECT_EQ(r.status, 128 + signal) << r.out;
    EXPECT_NE(r.out.find("; interrupted, "), std::string::npos) << r.out;

    auto after = dir.files();
    for (const auto& [name, _] : parts) {
      after.erase(name);
    }
    const auto rows = summary_rows(dir / "s.csv");
    after.erase("s.csv");
    std::size_t images = 0;
    for (const auto& [name, content] : after) {
      if (name.ends_with(".g64")) {
        ++images;
        EXPECT_TRUE(content == reference) << name;
      } else {
        EXPECT_TRUE(name.ends_with(".d64")) << name << " left";
        EXPECT_EQ(content.size(), 174848u) << name;
      }
    }
    EXPECT_GT(images, 0u);
    EXPECT_LT(images, static_cast<std::size_t>(merge ? archives / 3 : archives));
    EXPECT_EQ(rows.size(), merge ? 4 * images : images);
  }
}

// On a terminal, standard error shows the bar, drawn at most ten times a
// second however many archives finish; elsewhere (every other test here)
// nothing of it.
TEST(Collection, ProgressBarOnATerminalOnly) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "the terminal is Linux's here";
  }
  proc::temp_dir dir;
  const bytes archive = fixture::build_sixpack(disk("sample"));
  fs::create_directory(dir / "c");
  constexpr int archives = 200;
  for (int i = 0; i < archives; ++i) {
    fixture::write_parts(dir / "c", "disk" + std::to_string(i), archive);
  }
  const auto start = std::chrono::steady_clock::now();
  const proc::result r = proc::run_in_child(dir.path(), [] {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      return 100;
    }
    const pid_t child = fork();
    if (child == 0) {
      dup2(slave, 2);
      close(master);
      const char* exe = std::getenv("TREVOK_EXE");
      const char* program = exe != nullptr && *exe != '\0' ? exe : TREVOK_BINARY;
      execl(program, program, "--all", "c", nullptr);
      _exit(127);
    }
    close(slave);
    std::string seen;
    char chunk[256];
    for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;) {
      seen.append(chunk, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::fputs(seen.c_str(), stderr);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
  });
  const auto tenths =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count() /
      100;
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("\r[##############################] 200/200"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" left"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\r\033[K")) << r.err; // and cleared at the end
  std::size_t drawn = 0;
  for (std::size_t at = r.err.find("\r["); at != std::string::npos; at = r.err.find("\r[", at + 1)) {
    ++drawn;
  }
  EXPECT_LE(drawn, static_cast<std::size_t>(tenths) + 2); // the first, one a tenth, the last
}

// The cc1541 disk under another name and ID: the same files, another D64.
fixture::d64 renamed_cc1541(const std::string& other = "OTHER NAME") {
  fixture::d64 d = disk("cc1541");
  constexpr std::size_t bam = 0x16500, name = 0x90, id = 0xA2;
  std::fill(d.data.begin() + bam + name, d.data.begin() + bam + name + 16, 0xA0);
  std::copy(other.begin(), other.end(), d.data.begin() + bam + name);
  d.data[bam + id] = 'Z';
  d.data[bam + id + 1] = 'Q';
  return d;
}

fixture::sixpack_options with_disks_id(const fixture::d64& d) {
  return with_id(static_cast<char>(d.data[0x165A2]), static_cast<char>(d.data[0x165A3]));
}

// The content fingerprint finds the same files on a disk of another name
// and ID (content_duplicate_of), where the D64's SHA-1 finds only the same
// disk (duplicate_of); a disk without files is no one's content twin.
TEST(CollectionContents, ContentDuplicateIsTheSameFilesOnAnotherDisk) {
  proc::temp_dir dir;
  const fixture::d64 cc = disk("cc1541");
  write_archive(dir.path(), "c/a/first", cc, with_disks_id(cc));
  write_archive(dir.path(), "c/b/renamed", renamed_cc1541(), with_disks_id(renamed_cc1541()));
  write_archive(dir.path(), "c/c/copy", cc, with_disks_id(cc));
  // Both fields in one row: the renamed disk again.
  write_archive(dir.path(), "c/cc/renamed", renamed_cc1541(), with_disks_id(renamed_cc1541()));
  write_archive(dir.path(), "c/d/other", disk("sample"), with_id('S', 'X'));
  fixture::d64 blank = fixture::patterned_d64(35);
  write_archive(dir.path(), "c/e/blank", blank, with_disks_id(blank));
  blank.data[0x165A2] ^= 1;
  write_archive(dir.path(), "c/f/blank", blank, with_disks_id(blank));
  const proc::result r = proc::run_trevok(dir.path(), {"--all", "--summary=s.csv", "c"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = summary_rows(dir / "s.csv");
  const struct {
    const char* archive;
    const char* duplicate_of;
    const char* content_duplicate_of;
  } cases[] = {{"c/a/first", "", ""},         {"c/b/renamed", "", "c/a/first"},
               {"c/c/copy", "c/a/first", ""}, {"c/cc/renamed", "c/b/renamed", "c/a/first"},
               {"c/d/other", "", ""},         {"c/e/blank", "", ""},
               {"c/f/blank", "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(rows.at(c.archive).at("duplicate_of"), c.duplicate_of) << c.archive;
    EXPECT_EQ(rows.at(c.archive).at("content_duplicate_of"), c.content_duplicate_of) << c.archive;
  }
  EXPECT_NE(rows.at("c/a/first").at("d64_sha1"), rows.at("c/b/renamed").at("d64_sha1"));
  EXPECT_EQ(rows.at("c/a/first").at("content_sha1"), rows.at("c/b/renamed").at("content_sha1"));
  EXPECT_NE(rows.at("c/a/first").at("content_sha1"), rows.at("c/d/other").at("content_sha1"));
  EXPECT_EQ(rows.at("c/e/blank").at("content_sha1"), rows.at("c/f/blank").at("content_sha1"));
  EXPECT_NE(rows.at("c/e/blank").at("d64_sha1"), rows.at("c/f/blank").at("d64_sha1"));
  // The fingerprint is the one the single form prints.
  fixture::write_parts(dir.path(), "one", fixture::build_sixpack(cc, with_disks_id(cc)));
  const proc::result one = proc::run_trevok(dir.path(), {"--extract=one-files", "one"});
  EXPECT_NE(one.out.find("Content SHA-1: " + rows.at("c/a/first").at("content_sha1") + "\n"),
            std::string::npos)
      << one.out;
}

// With --extract each disk's files go into NAME.files, as the single form's
// --extract writes them, with the same manifest; --update leaves a folder
// that holds them alone and mends one that does not; a later run does not
// take what lies in the folder for archives of its own.
TEST(CollectionContents, ExtractWritesEachDisksFolder) {
  proc::temp_dir dir;
  const fixture::d64 cc = disk("cc1541");
  write_archive(dir.path(), "c/disk", cc, with_disks_id(cc));
  write_archive(dir.path(), "c/deep/sample", disk("sample"), with_id('S', 'X'));
  const proc::result dry = proc::run_trevok(dir.path(), {"--all", "--extract", "--dry-run", "c"});
  EXPECT_EQ(dry.out, "c/deep/sample: would convert, writing c/deep/sample.g64, c/deep/sample.files/\n"
                     "c/disk: would convert, writing c/disk.g64, c/disk.files/\n"
                     "2 archives found, 0 would fail; nothing written.\n");
  EXPECT_FALSE(fs::exists(dir / "c/disk.files"));
  const proc::result r = proc::run_trevok(dir.path(), {"--all", "--extract", "c"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* archive : {"c/disk", "c/deep/sample"}) {
    proc::temp_dir alone;
    fixture::write_parts(
        alone.path(), "x",
        fixture::build_sixpack(std::string(archive) == "c/disk" ? cc : disk("sample"),
                               std::string(archive) == "c/disk" ? with_disks_id(cc) : with_id('S', 'X')));
    ASSERT_EQ(proc::run_trevok(alone.path(), {"--extract=files", "x"}).err, "");
    std::map<std::string, std::string> single, collection;
    for (const auto& [name, content] : alone.files()) {
      if (name.starts_with("files/")) {
        single[name.substr(6)] = content;
      }
    }
    const std::string folder = std::string(archive) + ".files/";
    for (const auto& [name, content] : dir.files()) {
      if (name.starts_with(folder)) {
        collection[name.substr(folder.size())] = content;
      }
    }
    EXPECT_GT(single.size(), 2u) << archive;
    EXPECT_EQ(collection, single) << archive;
  }
  // Unchanged; then one file changed in the folder is written anew.
  const proc::result again = proc::run_trevok(dir.path(), {"--all", "--extract", "--update", "c"});
  EXPECT_NE(again.out.find("2 archives found, 0 converted, 2 unchanged"), std::string::npos) << again.out;
  const auto before = dir.files();
  fixture::write_file(dir / "c/disk.files/LOADER.prg", bytes{1, 2, 3});
  const proc::result mended = proc::run_trevok(dir.path(), {"--all", "--extract", "--update", "c"});
  EXPECT_NE(mended.out.find("2 archives found, 1 converted, 1 unchanged"), std::string::npos) << mended.out;
  EXPECT_EQ(dir.files(), before);
  // An archive in a disk's folder of files is that disk's output.
  write_archive(dir.path(), "c/disk.files/inside", disk("sample"));
  EXPECT_NE(proc::run_trevok(dir.path(), {"--all", "--dry-run", "c"}).out.find("\n2 archives found"),
            std::string::npos);
}

// A DAT entry as the tests write them, in either format.
struct dat_entry {
  std::string game, rom;
  std::string bytes_of; // what of the collection's outputs it is made of
  bool near = false;    // the same size and CRC32, another SHA-1
};

std::string dat_text(const std::string& name, const std::vector<std::array<std::string, 5>>& roms, bool xml) {
  // roms: game, rom, size, crc, sha1
  std::string t = xml ? "<?xml version=\"1.0\"?>\n<datafile>\n<header><name>" + name + "</name></header>\n"
                      : "clrmamepro ( name \"" + name + "\" )\n";
  for (std::size_t i = 0; i < roms.size(); ++i) {
    const auto& [game, rom, size, crc, sha1] = roms[i];
    if (i == 0 || roms[i - 1][0] != game) {
      std::string markup = game; // the test's names hold no double quote
      for (const auto& [c, entity] : {std::pair{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}}) {
        for (std::size_t at = markup.find(c); at != std::string::npos; at = markup.find(c, at + 1)) {
          markup.replace(at, 1, entity);
        }
      }
      t += xml ? "<game name=\"" + markup + "\">\n" : "game ( name \"" + game + "\"\n";
    }
    const std::vector<std::string> pieces =
        xml ? std::vector<std::string>{"<rom name=\"", rom,  "\" size=\"", size, "\" crc=\"", crc,
                                       "\" sha1=\"",   sha1, "\"/>\n"}
            : std::vector<std::string>{"rom ( name \"", rom,  "\" size ", size, " crc ", crc,
                                       " sha1 ",        sha1, " )\n"};
    for (const std::string& piece : pieces) {
      t += piece;
    }
    if (i + 1 == roms.size() || roms[i + 1][0] != game) {
      t += xml ? "</game>\n" : ")\n";
    }
  }
  return t + (xml ? "</datafile>\n" : "");
}

// A collection whose disks a DAT knows by their D64, their D64 without its
// error table, their G64 and two of three files, and one it nearly knows.
struct dat_collection {
  proc::temp_dir dir;
  std::vector<std::array<std::string, 5>> roms;
  dat_collection() {
    const fixture::d64 cc = disk("cc1541");
    write_archive(dir.path(), "c/whole", cc, with_disks_id(cc));
    fixture::sixpack_options damaged_cc = with_disks_id(renamed_cc1541());
    damaged_cc.edit_block = [](int t, int s, bytes& block) {
      if (t == 30 && s == 5) {
        block[257] ^= 0xFF;
      }
    };
    write_archive(dir.path(), "c/plain", renamed_cc1541("PLAIN"), damaged_cc);
    write_archive(dir.path(), "c/image", disk("sample"), with_id('S', 'X'));
    write_archive(dir.path(), "c/files", disk("sample"), with_id('Q', 'Q'));
    write_archive(dir.path(), "c/near", renamed_cc1541(), with_disks_id(renamed_cc1541()));
    EXPECT_EQ(proc::run_trevok(dir.path(), {"--all", "--d64", "--extract", "--out=made", "c"}).status, 0);
    const auto hashes = [&](const std::string& game, const std::string& rom, const bytes& b) {
      roms.push_back(
          {game, rom, std::to_string(b.size()), trevok::job::crc32_hex(b), trevok::job::sha1_hex(b)});
    };
    hashes("Whole (1985)", "whole.d64", fixture::read_file(dir / "made/whole.d64"));
    bytes plain = fixture::read_file(dir / "made/plain.d64");
    EXPECT_EQ(plain.size(), 175531u);
    plain.resize(174848);
    hashes("Plain", "plain.d64", plain);
    hashes("Image", "image.g64", fixture::read_file(dir / "made/image.g64"));
    hashes("Files", "hello.prg", fixture::read_file(dir / "made/files.files/HELLO.prg"));
    hashes("Files", "intro.prg", fixture::read_file(dir / "made/files.files/INTRO.prg"));
    hashes("Files", "missing.prg", bytes(5, 5));
    bytes near = fixture::read_file(dir / "made/near.d64");
    hashes("Near & Far <1>", "near.d64", near);
    near[0] ^= 1;
    roms.back()[4] = trevok::job::sha1_hex(near); // its size and CRC32 stay the other disk's
    fs::remove_all(dir / "made");
  }
};

// Each disk's best match in the summary, from a DAT in either format; the
// near miss matches nothing.  (The Windows build reads no XML DATs.)
TEST(CollectionContents, DatColumnsInBothFormats) {
  dat_collection col;
  for (const bool xml : {true, false}) {
    if (xml && proc::windows_binary()) {
      continue;
    }
    fixture::write_file(col.dir / "games.dat", [&] {
      const std::string t = dat_text(xml ? "XML Games" : "Text Games", col.roms, xml);
      return bytes(t.begin(), t.end());
    }());
    const proc::result r =
        proc::run_trevok(col.dir.path(), {"--all", "--dat=games.dat", "--report", "--summary=s.csv", "c"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = summary_rows(col.dir / "s.csv");
    const std::string cat = xml ? "XML Games" : "Text Games";
    const struct {
      const char* archive;
      std::array<std::string, 4> dat; // dat, dat_game, dat_rom, dat_match
    } cases[] = {
        {"c/whole", {cat, "Whole (1985)", "whole.d64", "d64"}},
        {"c/plain", {cat, "Plain", "plain.d64", "d64 without errors"}},
        {"c/image", {cat, "Image", "image.g64", "g64"}}, // its files are Files' too: the image comes first
        {"c/files", {cat, "Files", "", "files: 2 of 3"}},
        {"c/near", {"", "", "", ""}},
    };
    for (const auto& c : cases) {
      const auto& row = rows.at(c.archive);
      EXPECT_EQ((std::array<std::string, 4>{row.at("dat"), row.at("dat_game"), row.at("dat_rom"),
                                            row.at("dat_match")}),
                c.dat)
          << c.archive << (xml ? " xml" : " text");
      // Its report lists every match, as the single form's does.
      proc::temp_dir alone;
      for (int p = 1; p <= 6; ++p) {
        const std::string part = std::to_string(p) + "!!" + fs::path(c.archive).filename().string() + ".prg";
        fs::copy_file(col.dir / "c" / part, alone / part);
      }
      proc::run_trevok(alone.path(), {"--dat=" + (col.dir / "games.dat").string(), "--report=x.json",
                                      fs::path(c.archive).filename().string(), "x.g64"});
      EXPECT_EQ(fixture::read_file(col.dir / (std::string(c.archive) + ".json")),
                fixture::read_file(alone / "x.json"))
          << c.archive;
    }
  }
}

// --have and --miss: the DAT's entries the collection holds and lacks, as
// Logiqx XML the DAT reader reads back (the names' markup escaped).
TEST(CollectionContents, HaveAndMissAreTheDatsEntriesHeldAndLacked) {
  dat_collection col;
  const std::string t = dat_text("Games", col.roms, false);
  fixture::write_file(col.dir / "games.dat", bytes(t.begin(), t.end()));
  const proc::result r = proc::run_trevok(
      col.dir.path(), {"--all", "--dat=games.dat", "--have=have.xml", "--miss=miss.xml", "c"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto read_back = [&](const char* name) {
    const bytes b = fixture::read_file(col.dir / name);
    trevok::dat::catalogue c;
    const auto fault = trevok::dat::read(name, b, c);
    EXPECT_FALSE(fault) << name << ": " << (fault ? fault->what : "");
    std::vector<std::string> roms;
    for (const trevok::dat::rom& rom : c.roms) {
      roms.push_back(c.games[rom.game].name + "/" + rom.name + "/" + std::to_string(rom.size.value_or(0)) +
                     "/" + rom.crc32 + "/" + rom.sha1);
    }
    return std::pair(c.name, roms);
  };
  std::vector<std::string> held, lacked;
  for (const auto& [game, rom, size, crc, sha1] : col.roms) {
    (game == "Near & Far <1>" || rom == "missing.prg" ? lacked : held)
        .push_back(std::string(game)
                       .append("/")
                       .append(rom)
                       .append("/")
                       .append(size)
                       .append("/")
                       .append(crc)
                       .append("/")
                       .append(sha1));
  }
  if (proc::windows_binary()) {
    return; // it writes them, but reads no XML back
  }
  EXPECT_EQ(read_back("have.xml"), std::pair(std::string("Games (have)"), held));
  EXPECT_EQ(read_back("miss.xml"), std::pair(std::string("Games (miss)"), lacked));
}

// What --have, --miss and --dat may not be: a file the run reads, another
// output, a folder holding a DAT; each refused before anything is written.
TEST(CollectionContents, FixdatsAndDatsRefusedBeforeAnyConversion) {
  proc::temp_dir dir;
  write_archive(dir.path(), "c/disk", disk("sample"), with_id('S', 'X'));
  const std::string ok = "game ( name g rom ( name r size 1 crc 0 sha1 " + std::string(40, '0') + " ) )";
  fixture::write_file(dir / "ok.dat", bytes(ok.begin(), ok.end()));
  fs::create_directories(dir / "c/disk.files");
  fixture::write_file(dir / "c/disk.files/in.dat", bytes(ok.begin(), ok.end()));
  const std::string bad = "game ( name g\nrom ( name r size x ) )";
  fixture::write_file(dir / "bad.dat", bytes(bad.begin(), bad.end()));
  const struct {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"--dat=ok.dat", "--have=ok.dat"},
       "trevok: Cannot write DAT file ok.dat: it is ok.dat, which this run reads.\n",
       1},
      {{"--dat=ok.dat", "--miss=c/1!!disk.prg"},
       "trevok: Cannot write DAT file c/1!!disk.prg: it is c/1!!disk.prg, which this run reads.\n",
       1},
      {{"--dat=ok.dat", "--summary=s.csv", "--have=s.csv"},
       "trevok: Cannot write DAT file s.csv: it is s.csv, which --summary writes.\n",
       1},
      {{"--dat=ok.dat", "--have=h.xml", "--miss=h.xml"},
       "trevok: Cannot write DAT file h.xml: it is h.xml, which --have writes.\n",
       1},
      {{"--dat=ok.dat", "--have=c/disk.g64"},
       "trevok: Cannot write DAT file c/disk.g64: it is c/disk.g64, which c/disk writes.\n",
       1},
      {{"--dat=bad.dat"},
       "trevok: Cannot read DAT file bad.dat: line 2: the size of rom \"r\" is no number of bytes.\n",
       1},
      {{"--have=h.xml"},
       "trevok: --have and --miss need a DAT file (--dat=FILE).\n" +
           trevok::cli::usage_text(trevok::cli::form::collection),
       2},
  };
  const auto before = dir.files();
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--all"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("c");
    const proc::result r = proc::run_trevok(dir.path(), args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_EQ(dir.files(), before) << c.args.back();
  }
  // The folder of a disk's files holding a DAT the run reads: that disk fails.
  const proc::result inside =
      proc::run_trevok(dir.path(), {"--all", "--extract", "--dat=c/disk.files/in.dat", "--dry-run", "c"});
  EXPECT_NE(
      inside.out.find("c/disk: would fail: Cannot make folder c/disk.files: it holds c/disk.files/in.dat, "
                      "which this run reads.\n"),
      std::string::npos)
      << inside.out;
}

} // namespace
