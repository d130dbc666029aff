// What goes wrong with the image file: a write that fails at every piece of
// the image, from a file size limit that falls at the piece's start or
// inside it (Linux: RLIMIT_FSIZE, with SIGXFSZ at its default as a shell
// leaves it), a full medium, and an image name that is one of the parts.
#include "fixture.h"
#include "process.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using fixture::bytes;

struct piece {
  std::string name;
  std::size_t at, size;
  std::string message;
  int track; // 0 for the header and the tables
};

std::vector<piece> image_pieces() {
  std::vector<piece> pieces = {{"header", 0, 12, "Cannot write G64 header.\n", 0},
                               {"offset table", 12, 336, "Cannot write track header.\n", 0},
                               {"speed table", 348, 336, "Cannot write speed header.\n", 0}};
  for (int t = 1; t <= 42; ++t) {
    pieces.push_back({"track " + std::to_string(t), 684 + 7930 * static_cast<std::size_t>(t - 1), 7930,
                      "Cannot write track data.\n", t});
  }
  return pieces;
}

// What a complete run prints up to and including track t's progress line.
std::string output_through_track(const std::string& out, int track) {
  char next[32];
  std::snprintf(next, sizeof next, "\nTrack: %2d - ", track + 1);
  return out.substr(0, track == 42 ? out.size() : out.find(next));
}

TEST(WriteFaults, EveryPieceOfTheImage) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "file size limits are Linux's";
  }
  fixture::sixpack_options o;
  o.id1 = 'F';
  o.id2 = 'W';
  const bytes archive = fixture::build_sixpack(fixture::patterned_d64(35), o);
  proc::temp_dir good_dir;
  fixture::write_parts(good_dir.path(), "disk", archive);
  const proc::result good = proc::run_trevok(good_dir.path(), {"disk"});
  const bytes image = fixture::read_file(good_dir / "disk.g64");
  ASSERT_EQ(image.size(), 333744u);

  const std::vector<piece> pieces = image_pieces();
  ASSERT_EQ(pieces.size(), 45u);
  for (const piece& p : pieces) {
    for (std::size_t into : {std::size_t{0}, p.size / 2, p.size - 1}) {
      const std::size_t limit = p.at + into;
      proc::temp_dir dir;
      fixture::write_parts(dir.path(), "disk", archive);
      const proc::result r = proc::run_trevok(dir.path(), {"disk"}, {static_cast<long>(limit), std::nullopt});
      const std::string where = p.name + " + " + std::to_string(into);
      EXPECT_EQ(r.status, 255) << where;
      EXPECT_EQ(r.err, p.message) << where;
      EXPECT_EQ(r.out, output_through_track(good.out, p.track)) << where;
      const bytes written = fixture::read_file(dir / "disk.g64");
      EXPECT_TRUE(written == bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(limit)))
          << where << ": " << written.size() << " bytes";
    }
  }
}

TEST(WriteFaults, FullMedium) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "/dev/full is Linux's";
  }
  proc::temp_dir dir;
  fixture::write_parts(dir.path(), "disk", fixture::build_sixpack(fixture::patterned_d64(1)));
  const proc::result r = proc::run_trevok(dir.path(), {"disk", "/dev/full"});
  EXPECT_EQ(r.err, "Cannot write G64 header.\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out.find("Track:"), std::string::npos);
}

// However it is named, an image that is one of the archive's own parts is
// refused before anything is created or truncated.
TEST(ImageIsAPart, RefusedAndEveryPartUntouched) {
  const bool windows = proc::windows_binary();
  const struct {
    std::string image;
    void (*make)(const proc::temp_dir& dir); // a link to make first
    bool unix_only;
  } cases[] = {
      {"1!!g.prg", nullptr, false},
      {"./3!!g.prg", nullptr, false},
      {"sub/../6!!g.prg", nullptr, false},
      {"../", nullptr, false}, // replaced below by the folder's own name
      {"hard.g64",
       [](const proc::temp_dir& d) { std::filesystem::create_hard_link(d / "2!!g.prg", d / "hard.g64"); },
       true},
      {"soft.g64",
       [](const proc::temp_dir& d) { std::filesystem::create_symlink("4!!g.prg", d / "soft.g64"); }, true},
      {"5!!G.PRG", nullptr, false}, // the same file where names are case-blind
  };
  for (const auto& base : cases) {
    if (base.unix_only && windows) {
      continue;
    }
    proc::temp_dir dir;
    auto c = base;
    if (c.image == "../") {
      c.image = "../" + dir.path().filename().string() + "/1!!g.prg";
    }
    std::filesystem::create_directories(dir / "sub");
    fixture::write_parts(dir.path(), "g", fixture::build_sixpack(fixture::patterned_d64(2)));
    if (c.make != nullptr) {
      c.make(dir);
    }
    if (c.image == "5!!G.PRG" && !windows) {
      continue; // a file of its own on Linux
    }
    const auto before = dir.files();
    const proc::result r = proc::run_trevok(dir.path(), {"g", c.image});
    EXPECT_EQ(r.err, "Cannot open G64 image " + c.image + ".\n") << c.image;
    EXPECT_EQ(r.status, 255) << c.image;
    EXPECT_NE(r.out.find("Disk ID: "), std::string::npos) << c.image;
    EXPECT_EQ(r.out.find("Track:"), std::string::npos) << c.image;
    EXPECT_EQ(dir.files(), before) << c.image;
  }
}

} // namespace
