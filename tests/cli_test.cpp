#include "cli_test.h"
#include "fixture.h"
#include "process.h"
#include "trevok.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using fixture::bytes;

TEST(ImageName, Derived) {
  const struct {
    const char* archive;
    const char* image;
  } cases[] = {
      {"game", "game.g64"},
      {"game.d64", "game.g64"},
      {"game.", "game.g64"},
      {"a.b.c", "a.b.g64"},
      {"old.set/game", "old.set/game.g64"},
      {"old.set/game.x", "old.set/game.g64"},
      {"./disk", "./disk.g64"},
      {".hidden", ".hidden.g64"},
      {"dir/.hidden", "dir/.hidden.g64"},
#ifndef _WIN32
      {"back\\slash.x", "back\\slash.g64"},
      {"old.set\\game", "old.g64"}, // one name on Unix
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trevok::image_name_for(c.archive), c.image) << c.archive;
  }
}

TEST(IdByte, AutomaticBaseClampedThenLow8Bits) {
  const struct {
    const char* text;
    std::uint8_t byte;
  } cases[] = {
      {"0x41", 0x41},
      {"0X41", 0x41},
      {"65", 0x41},
      {"0101", 0x41},
      {" \t+65", 0x41},
      {"-1", 0xFF},
      {"256", 0x00},
      {"321", 0x41},
      {"4294967296", 0xFF},
      {"99999999999999999999", 0xFF},
      {"-4294967296", 0x00},
      {"2147483647", 0xFF},
      {"-2147483648", 0x00},
      {"junk", 0x00},
      {"", 0x00},
      {"65junk", 0x41},
      {"08", 0x00},
      {"0x", 0x00},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trevok::id_byte(c.text), c.byte) << '"' << c.text << '"';
  }
}

// A small sound archive named "game" in dir.
void write_game(const proc::temp_dir& dir, const std::string& name = "game") {
  fixture::sixpack_options o;
  o.id1 = 'Z';
  o.id2 = 'Q';
  fixture::write_parts(dir.path(), name, fixture::build_sixpack(fixture::patterned_d64(2), o));
}

TEST(CommandLine, Forms) {
  const std::string no_game = "Cannot open Sixpack file 1!!game.prg.\n";
  const struct {
    std::vector<std::string> args;
    std::string out; // after the banner
    std::string err;
  } cases[] = {
      {{}, "", usage_message},
      {{"a", "b", "c"}, "", usage_message},
      {{"-x", "game"}, "", usage_message},
      {{"-", "game"}, "", usage_message},
      {{"-i"}, "", usage_message},
      {{"-i", "1"}, "", usage_message},
      {{"-i", "1", "game"}, "ID: \x01\n", usage_message},
      {{"-i", "0x41", "0x42", "-x", "game"}, "ID: AB\n", usage_message},
      {{"game", "-x", "extra"}, "", usage_message},
      {{"-i", "0x41", "0x42", "game"}, "ID: AB\n", no_game},
      {{"-i", "65", "66", "game"}, "ID: AB\n", no_game},
      {{"-i", "0101", "0102", "game"}, "ID: AB\n", no_game},
      {{"-id", "65", "0", "game"}, "ID: A\n", no_game},
      {{"-i", "0", "66", "game"}, "ID: \n", no_game},
      {{"-i", "-1", "256", "game"}, "ID: \xff\n", no_game},
      {{"-i", "4294967296", "0", "game"}, "ID: \xff\n", no_game},
      {{"-i", "65", "66", "-i", "67", "68", "game"}, "ID: AB\nID: CD\n", no_game},
      {{"-i", "-x", "-y", "game"}, "ID: \n", no_game},
      {{"game", "-i"}, "", no_game},
  };
  for (const auto& c : cases) {
    proc::temp_dir dir;
    const proc::result r = proc::run_trevok(dir.path(), c.args);
    std::string shown;
    for (const auto& a : c.args) {
      shown += a + " ";
    }
    EXPECT_EQ(r.out, banner + c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
    EXPECT_EQ(r.status, 255) << shown;
    EXPECT_TRUE(dir.files().empty()) << shown;
  }
}

// The image goes where the names say, and nowhere else.
TEST(CommandLine, ImageNames) {
  const struct {
    std::vector<std::string> args;
    std::string image;
  } cases[] = {
      {{"game"}, "game.g64"},
      {{"game", "-out.g64"}, "-out.g64"},
      {{"game", "-i"}, "-i"},
      {{"-i", "1", "2", "game", "x.d64"}, "x.d64"},
      {{"old.set/game"}, "old.set/game.g64"},
  };
  for (const auto& c : cases) {
    proc::temp_dir dir;
    std::string archive = c.args[c.args[0] == "-i" ? 3 : 0];
    if (archive.find('/') != std::string::npos) {
      std::filesystem::create_directories(dir / "old.set");
      for (int p = 1; p <= 6; ++p) {
        std::filesystem::create_directories(dir / (std::to_string(p) + "!!old.set"));
      }
    }
    write_game(dir, archive);
    const auto before = dir.files();
    const proc::result r = proc::run_trevok(dir.path(), c.args);
    EXPECT_EQ(r.err, "") << c.image;
    EXPECT_EQ(r.status, 255) << c.image;
    auto after = dir.files();
    ASSERT_EQ(after.count(c.image), 1u) << c.image;
    EXPECT_EQ(after[c.image].size(), 333744u);
    after.erase(c.image);
    EXPECT_EQ(after, before) << c.image;
  }
}

TEST(CommandLine, NamesOfAnyLengthAreHeldWhole) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "Linux only: Windows paths stop at 260 characters";
  }
  proc::temp_dir dir;
  std::string deep;
  for (int i = 0; i < 150; ++i) {
    deep += "/abcdefghi";
  }
  const std::string archive = "d" + deep + "/disk";
  ASSERT_GT(archive.size(), 1100u);
  std::filesystem::create_directories(dir / ("d" + deep));
  for (int p = 1; p <= 6; ++p) {
    std::filesystem::create_directories(dir / (std::to_string(p) + "!!d" + deep));
  }
  write_game(dir, archive);
  const proc::result r = proc::run_trevok(dir.path(), {archive});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(archive + ": "), std::string::npos);
  EXPECT_EQ(fixture::read_file(dir / (archive + ".g64")).size(), 333744u);
}

// A backslash separates path components on Windows only.
TEST(CommandLine, BackslashInTheArchiveName) {
  proc::temp_dir dir;
  const bool windows = proc::windows_binary();
  if (windows) {
    std::filesystem::create_directories(dir / "old.set");
    for (int p = 1; p <= 6; ++p) {
      std::filesystem::create_directories(dir / (std::to_string(p) + "!!old.set"));
    }
    fixture::write_parts(dir.path(), "old.set/game", fixture::build_sixpack(fixture::patterned_d64(1)));
  } else {
    write_game(dir, "old.set\\game");
  }
  const proc::result r = proc::run_trevok(dir.path(), {"old.set\\game"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fixture::read_file(dir / (windows ? "old.set/game.g64" : "old.g64")).size(), 333744u);
}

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
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TREVOK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TREVOK_ADDRESS_SANITIZER 1
#endif

TEST(Load, WrappedTotalReservesNoGigabytes) {
#ifdef TREVOK_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space than the limit";
#endif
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

TEST(Load, ArchiveNameWithADirectoryIsUsedWhole) {
  proc::temp_dir dir;
  std::filesystem::create_directories(dir / "games");
  fixture::write_parts(dir / "games", "disk", bytes(600, 0));
  const proc::result r = proc::run_trevok(dir.path(), {"games/disk"});
  EXPECT_EQ(r.out, banner);
  EXPECT_EQ(r.err, "Cannot open Sixpack file 1!!games/disk.prg.\n");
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

TEST(Run, ImageThatCannotBeCreated) {
  const struct {
    std::string image;
    bool read_only_dir;
    bool unix_only; // /proc and directory permissions are Linux's
  } cases[] = {
      {"missing/dir/x.g64", false, false}, {"/proc/trevok-test.g64", false, true}, {"ro/x.g64", true, true}};
  for (const auto& c : cases) {
    if (c.unix_only && proc::windows_binary()) {
      continue;
    }
    proc::temp_dir dir;
    write_game(dir);
    if (c.read_only_dir) {
      std::filesystem::create_directories(dir / "ro");
      std::filesystem::permissions(dir / "ro",
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      if (access((dir / "ro").c_str(), W_OK) == 0) {
        continue; // root writes anywhere; nothing to show here
      }
    }
    const auto before = dir.files();
    const proc::result r = proc::run_trevok(dir.path(), {"game", c.image});
    EXPECT_EQ(r.err, "Cannot open G64 image " + c.image + ".\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("Disk ID: ZQ (0x5a 0x51)\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Track:"), std::string::npos);
    EXPECT_EQ(dir.files(), before);
  }
}

} // namespace
