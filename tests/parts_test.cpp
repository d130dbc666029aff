// Reading the six part files: what each kind of part does to the run.
#include "cli/cli.h"
#include "console_text.h"
#include "fixture.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fixture::bytes;

// The loader's outcomes, from part files of the given lengths (prefix
// included; -1 for a part that is missing).
TEST(Load, Outcomes) {
  const std::string short_msg = "Error: File too short!\n";
  const std::string soon_msg = "Error: File ended too soon!\n";
  const struct {
    const char* what;
    std::vector<long> lengths;
    std::string err;
  } cases[] = {
      {"part 4 missing", {10, 10, 10, -1, 10, 10}, "Cannot open Sixpack file 4!!game.prg.\n"},
      {"part 1 missing", {-1, 10, 10, 10, 10, 10}, "Cannot open Sixpack file 1!!game.prg.\n"},
      {"a 3-byte part", {10, 3, 10, 10, 10, 10}, short_msg},
      {"six 3-byte parts", {3, 3, 3, 3, 3, 3}, short_msg},
      {"empty part 1", {0, 300, 10, 10, 10, 10}, soon_msg},
      {"empty part 6", {10, 10, 10, 10, 10, 0}, soon_msg},
      {"a 1-byte part", {10, 10, 1, 10, 10, 10}, soon_msg},
      {"a 2-byte part after a 3-byte one", {10, 3, 2, 10, 10, 10}, short_msg},
      {"all empty: the total wraps", {0, 0, 0, 0, 0, 0}, soon_msg},
      {"empty part 1 of tiny parts: the total wraps", {0, 3, 3, 3, 3, 3}, soon_msg},
  };
  for (const auto& c : cases) {
    proc::temp_dir dir;
    std::vector<long> printed;
    for (std::size_t p = 0; p < 6; ++p) {
      if (c.lengths[p] < 0) {
        break;
      }
      printed.push_back(c.lengths[p]);
      fixture::write_file(dir / (std::to_string(p + 1) + "!!game.prg"),
                          bytes(static_cast<std::size_t>(c.lengths[p]), 0x41));
    }
    const auto before = dir.files();
    const proc::result r = proc::run_trevok(dir.path(), {"game"});
    EXPECT_EQ(r.out, banner + size_lines("game", printed)) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_EQ(dir.files(), before) << c.what; // no image, nothing changed
  }
}

// Empty parts wrap the total below zero, to almost 4 GiB: the load still
// needs no more memory than the parts hold.
TEST(Load, WrappedTotalReservesNoGigabytes) {
  if (proc::address_sanitizer()) {
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space than the limit";
  }
  if (std::getenv("TREVOK_LAUNCHER") != nullptr) {
    GTEST_SKIP() << "Linux only, and not under a launcher that needs the address space itself";
  }
  proc::temp_dir dir;
  fixture::write_parts(dir.path(), "game", bytes(7, 0x41), {0, 0, 0, 7, 7});
  for (int p : {1, 2, 3, 6}) {
    fixture::write_file(dir / (std::to_string(p) + "!!game.prg"), {});
  }
  const proc::result r = proc::run_trevok(dir.path(), {"game"}, {std::nullopt, 256L << 20});
  EXPECT_EQ(r.out, banner + size_lines("game", {0, 0, 0, 10, 3, 0}));
  EXPECT_NE(r.out.find("game: 4294967291 bytes\n"), std::string::npos);
  EXPECT_EQ(r.err, "Error: File ended too soon!\n");
  EXPECT_EQ(r.status, 255);
}

// Six parts with their prefixes dropped and their contents joined in order:
// the size lines, the total, and the disk read back from the image.
TEST(Load, PartsJoinedInOrder) {
  fixture::sixpack_options o;
  o.id1 = '4';
  o.id2 = '2';
  const bytes data = fixture::build_sixpack(fixture::patterned_d64(3), o);
  const std::vector<std::size_t> cuts = {1, 256, 257, 6000, data.size() - 1};
  proc::temp_dir dir;
  fixture::write_parts(dir.path(), "game", data, cuts);
  const proc::result r = proc::run_trevok(dir.path(), {"game", "out.g64"});
  const std::vector<long> lengths = {4, 258, 4, 5746, static_cast<long>(data.size() - 1 - 6000 + 3), 4};
  EXPECT_EQ(r.out.substr(0, banner.size() + size_lines("game", lengths).size()),
            banner + size_lines("game", lengths));
  EXPECT_NE(r.out.find("Disk ID: 42 (0x34 0x32)\n"), std::string::npos);
  EXPECT_EQ(r.err, "");
  // Every track of the archive was found whole: its count is printed.
  EXPECT_NE(r.out.find("\nTrack:  3 - Sector: 0(21) ."), std::string::npos);
}

// A part that is not a regular file is refused at once, where a missing
// one is, and nothing is made: no waiting on a FIFO, no size of a folder.
TEST(Load, PartThatIsNotARegularFile) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "FIFOs, devices and links are Linux's here";
  }
  const struct {
    const char* what;
    void (*make)(const std::filesystem::path& part);
  } cases[] = {
      {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
      {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"a dangling link",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("nowhere", p); }},
      {"a link to a folder",
       [](const std::filesystem::path& p) { std::filesystem::create_directory_symlink("/", p); }},
  };
  for (const auto& c : cases) {
    proc::temp_dir dir;
    fixture::write_parts(dir.path(), "g", fixture::build_sixpack(fixture::patterned_d64(1)));
    const auto part3 = dir / "3!!g.prg";
    const std::vector<long> lengths = {static_cast<long>(std::filesystem::file_size(dir / "1!!g.prg")),
                                       static_cast<long>(std::filesystem::file_size(dir / "2!!g.prg"))};
    std::filesystem::remove(part3);
    c.make(part3);
    const proc::result r = proc::run_trevok(dir.path(), {"g"});
    EXPECT_EQ(r.out, banner + size_lines("g", lengths)) << c.what;
    EXPECT_EQ(r.err, "Cannot open Sixpack file 3!!g.prg.\n") << c.what;
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "g.g64")) << c.what;
  }
}

// Parts from DOS and FAT media end in ".PRG": each part is found on its own,
// and the size line names the file opened.
TEST(Load, UpperCaseEndings) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "Windows names are case-blind: N!!NAME.prg opens the .PRG file itself";
  }
  const bytes data = fixture::build_sixpack(fixture::patterned_d64(1));
  const struct {
    const char* what;
    std::vector<int> upper; // parts renamed to .PRG
    std::string err;
  } cases[] = {
      {"all upper case", {1, 2, 3, 4, 5, 6}, ""},
      {"mixed", {2, 5}, ""},
  };
  for (const auto& c : cases) {
    proc::temp_dir dir;
    fixture::write_parts(dir.path(), "g", data);
    for (int p = 1; p <= 6; ++p) {
      const std::string lower = std::to_string(p) + "!!g.prg";
      const bool up = std::find(c.upper.begin(), c.upper.end(), p) != c.upper.end();
      if (up) {
        std::filesystem::rename(dir / lower, dir / (std::to_string(p) + "!!g.PRG"));
      }
    }
    const proc::result r = proc::run_trevok(dir.path(), {"g"});
    EXPECT_EQ(r.err, c.err) << c.what;
    for (int p = 1; p <= 6; ++p) {
      const bool up = std::find(c.upper.begin(), c.upper.end(), p) != c.upper.end();
      const std::string line = std::to_string(p) + (up ? "!!g.PRG: " : "!!g.prg: ");
      EXPECT_NE(r.out.find(line), std::string::npos) << c.what << " part " << p;
    }
    EXPECT_EQ(fixture::read_file(dir / "g.g64").size(), 333744u) << c.what;
  }
  // Where neither exists, the message names the lower-case part.
  proc::temp_dir dir;
  fixture::write_parts(dir.path(), "g", data);
  std::filesystem::remove(dir / "4!!g.prg");
  EXPECT_EQ(proc::run_trevok(dir.path(), {"g"}).err, "Cannot open Sixpack file 4!!g.prg.\n");
}

// A part that grows or shrinks between its measuring and its reading ends
// the load after the size lines, before anything is stored past the buffer
// or left unread in it.  The change is made through the file seam.
class changing_reader : public trevok::files::reader {
public:
  changing_reader(std::filesystem::path part, std::size_t new_size)
      : part_(std::move(part)), size_(new_size) {}
  bool read(trevok::files::handle h, std::span<std::uint8_t> head, std::span<std::uint8_t> rest) override {
    if (!changed_) {
      fixture::write_file(part_, bytes(size_, 0x11)); // the same file, rewritten in place
      changed_ = true;
    }
    return trevok::files::reader::read(h, head, rest);
  }

private:
  std::filesystem::path part_;
  std::size_t size_;
  bool changed_ = false;
};

TEST(Load, PartChangesBetweenMeasuringAndReading) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "runs in this process";
  }
  for (const std::size_t new_size : {std::size_t{5000}, std::size_t{10}}) {
    proc::temp_dir dir;
    fixture::write_parts(dir.path(), "disk", bytes(600, 0x22));
    const proc::result r = proc::run_in_child(dir.path(), [&] {
      changing_reader reader(dir / "3!!disk.prg", new_size);
      trevok::cli::run_archive("disk", "disk.g64", reader);
      return 0;
    });
    EXPECT_EQ(r.out, size_lines("disk", {103, 103, 103, 103, 103, 103})) << new_size;
    EXPECT_EQ(r.err, "Error: File ended too soon!\n") << new_size;
    EXPECT_FALSE(std::filesystem::exists(dir / "disk.g64"));
  }
}

} // namespace
