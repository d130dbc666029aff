// The command line: options, names, messages and exit status, run as a process.
#include "cli/cli.h"
#include "console_text.h"
#include "fixture.h"
#include "process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using fixture::bytes;

TEST(ImageName, Derived) {
  // The ending cut off runs from the last dot of the last path component. A dot in a folder's name
  // does not count, nor does one that begins the component, so "old.set/game" and ".hidden" keep
  // their whole names and gain ".g64".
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
    EXPECT_EQ(trevok::cli::image_name_for(c.archive), c.image) << c.archive;
  }
}

TEST(IdByte, AutomaticBaseClampedThenLow8Bits) {
  // The clamp shows in "4294967296": held to 2147483647 (0x7FFFFFFF) it gives 0xFF, where its own
  // low 8 bits would give 0x00. A leading 0 means octal, so "0101" is 65 and "08" stops at the 8
  // with 0. 321 is 0x141, which leaves 0x41.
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
    // The quotes make the empty text and the leading blanks visible in a failure message.
    EXPECT_EQ(trevok::cli::id_byte(c.text), c.byte) << '"' << c.text << '"';
  }
}

// A small sound archive named "game" in dir.
void write_game(const proc::temp_dir& dir, const std::string& name = "game") {
  // These letters are 0x5a and 0x51, which ImageThatCannotBeCreated looks for in the output.
  fixture::sixpack_options o;
  o.id1 = 'Z';
  o.id2 = 'Q';
  fixture::write_parts(dir.path(), name, fixture::build_sixpack(fixture::patterned_d64(2), o));
}

TEST(CommandLine, Forms) {
  const std::string no_game = "Cannot open Sixpack file 1!!game.prg.\n";
  // No case has an archive to read, so each ends with the usage text or at part 1. The ID line is
  // printed as the option is taken, so it can stand before a later usage error. The option takes
  // the next two arguments whatever they are: "-i 1 game" uses up "game" as the second byte and
  // leaves no name, and "-i -x -y game" reads two zeros. A zero first byte ends the shown text, so
  // 0 and 66 print no B.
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
    // A new folder for each case keeps part 1 missing and lets the check below show that no file
    // was made.
    proc::temp_dir dir;
    const proc::result r = proc::run_trevok(dir.path(), c.args);
    std::string shown;
    for (const auto& a : c.args) {
      shown += a + " ";
    }
    EXPECT_EQ(r.out, banner + c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
    // 255 is what the low 8 bits of -1 give. Runs that succeed in the tests below end with it too,
    // so there it is the error text that tells them apart.
    EXPECT_EQ(r.status, 255) << shown;
    EXPECT_TRUE(dir.files().empty()) << shown;
  }
}

// The image goes where the names say, and nowhere else.
TEST(CommandLine, ImageNames) {
  // Once the archive is named, the next argument is the image even when it looks like an option,
  // as "-out.g64" and "-i" show.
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
    // Behind "-i" and its two values the archive's name is argument 3; in the other cases it is
    // the first.
    std::string archive = c.args[c.args[0] == "-i" ? 3 : 0];
    if (archive.find('/') != std::string::npos) {
      std::filesystem::create_directories(dir / "old.set");
    }
    write_game(dir, archive);
    // Listed after the parts are written, so that taking the image out of the later listing must
    // give this one again: no other file was made and no part is gone.
    const auto before = dir.files();
    const proc::result r = proc::run_trevok(dir.path(), c.args);
    EXPECT_EQ(r.err, "") << c.image;
    EXPECT_EQ(r.status, 255) << c.image;
    auto after = dir.files();
    // This has to stop the test on failure: indexing the listing with a missing name would add an
    // empty entry for it.
    ASSERT_EQ(after.count(c.image), 1u) << c.image;
    // The tests here expect this one size of each image they make, whether the disk was patterned
    // with 1 or 2.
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
  // 150 components of 10 characters, slash included, make 1500, and "d" and "/disk" bring the name
  // to 1506. Each component stays short, since file systems limit a single name as well as the
  // whole path.
  for (int i = 0; i < 150; ++i) {
    deep += "/abcdefghi";
  }
  const std::string archive = "d" + deep + "/disk";
  // Guards the test itself: with a smaller loop count it would still pass, but no longer try a
  // long name.
  ASSERT_GT(archive.size(), 1100u);
  std::filesystem::create_directories(dir / ("d" + deep));
  write_game(dir, archive);
  const proc::result r = proc::run_trevok(dir.path(), {archive});
  EXPECT_EQ(r.err, "");
  // The long name has to come through uncut in three places: a part's line, the line with the
  // total, and the image's own path.
  EXPECT_NE(r.out.find("d" + deep + "/6!!disk.prg: "), std::string::npos);
  EXPECT_NE(r.out.find(archive + ": "), std::string::npos);
  EXPECT_EQ(fixture::read_file(dir / (archive + ".g64")).size(), 333744u);
}

// A backslash separates path components on Windows only.
TEST(CommandLine, BackslashInTheArchiveName) {
  proc::temp_dir dir;
  // This asks about the program being run, not the platform the test was built for, so the choice
  // is made at run time and not with #ifdef.
  const bool windows = proc::windows_binary();
  if (windows) {
    std::filesystem::create_directories(dir / "old.set");
    fixture::write_parts(dir.path(), "old.set/game", fixture::build_sixpack(fixture::patterned_d64(1)));
  } else {
    // Here the backslash is an ordinary character of one file name. The last dot of that name is
    // the one in "old.set", so everything from ".set" on is cut and the image is "old.g64".
    write_game(dir, "old.set\\game");
  }
  const proc::result r = proc::run_trevok(dir.path(), {"old.set\\game"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fixture::read_file(dir / (windows ? "old.set/game.g64" : "old.g64")).size(), 333744u);
}

// A shell's completion gives a part's own name: it names its archive, where
// no archive of that very name exists.
TEST(CommandLine, APartsOwnName) {
  // A name that is not a part's is taken as an archive's, and the error shows it: "7!!x.prg" gets
  // "1!!" in front and ".prg" behind. The archive really named "1!!x.prg" must win over the
  // reading as part 1 of "x", so its image is "1!!x.g64" and not "x.g64".
  const struct {
    const char* what;
    std::string archive; // written
    std::string arg;
    std::string image; // made, or "" for none
    std::string err;
  } cases[] = {
      {"part 4", "game", "4!!game.prg", "game.g64", ""},
      {"in a folder, upper case", "far/disk", "far/3!!disk.PRG", "far/disk.g64", ""},
      {"part 1 of nothing", "", "1!!nope.prg", "", "Cannot open Sixpack file 1!!nope.prg.\n"},
      {"an archive really named like a part", "1!!x.prg", "1!!x.prg", "1!!x.g64", ""},
      {"part 7 is no part", "", "7!!x.prg", "", "Cannot open Sixpack file 1!!7!!x.prg.prg.\n"},
      {"no name behind the !!", "", "2!!.prg", "", "Cannot open Sixpack file 1!!2!!.prg.prg.\n"},
  };
  for (const auto& c : cases) {
    proc::temp_dir dir;
    // With no archive written the folder stays empty, so the run has to fail at part 1.
    if (!c.archive.empty()) {
      std::filesystem::create_directories(dir / "far");
      write_game(dir, c.archive);
    }
    const proc::result r = proc::run_trevok(dir.path(), {c.arg});
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, 255) << c.what;
    // The cases without an image are judged by their error text and status alone.
    if (!c.image.empty()) {
      EXPECT_EQ(fixture::read_file(dir / c.image).size(), 333744u) << c.what;
    }
  }
}

// --, -h, --help and --version, where an option may stand.
TEST(CommandLine, HelpVersionAndEndOfOptions) {
  // Just the first line of the help is held fixed, so the text below it can change without
  // touching this test.
  const std::string help_start =
      "Usage: trevok [-i FIRST SECOND]... [--list] [--d64[=FILE]] [--report=FILE]\n";
  // Arguments are taken from left to right and the first that decides wins: "-h --version" gives
  // the help, "-x --help" the usage error. After "--" the next word is the archive even with
  // dashes in front, and after the archive's name "--help" is an image to write. Help ends with 0,
  // the others with 255. "-hx" and "-help" do not count as "-h".
  const struct {
    std::vector<std::string> args;
    std::string out_start; // after the banner; "" for nothing
    std::string err;
    int status;
    std::string image; // made
  } cases[] = {
      {{"-h", "--version"}, help_start, "", 0, ""},
      {{"-h"}, help_start, "", 0, ""},
      {{"--help", "game"}, help_start, "", 0, ""},
      {{"-i", "1", "2", "-h"}, "ID: \x01\x02\n" + help_start, "", 0, ""},
      {{"--", "-x"}, "1!!-x.prg: ", "", 255, "-x.g64"},
      {{"--", "--help"}, "1!!--help.prg: ", "", 255, "--help.g64"},
      {{"-i", "65", "66", "--", "-x", "out.g64"}, "ID: AB\n1!!-x.prg: ", "", 255, "out.g64"},
      {{"game", "--help"}, "1!!game.prg: ", "", 255, "--help"},
      // Neither the collection nor the merge: --all after "--", --merge
      // after the first name.
      {{"--", "-x", "--all"}, "1!!-x.prg: ", "", 255, "--all"},
      {{"game", "--merge=m.g64"}, "1!!game.prg: ", "", 255, "--merge=m.g64"},
      {{"-x", "--help"}, "", usage_message, 255, ""},
      {{"-hx", "game"}, "", usage_message, 255, ""},
      {{"-help", "game"}, "", usage_message, 255, ""},
      {{"--x", "game"}, "", usage_message, 255, ""},
      {{"--"}, "", usage_message, 255, ""},
      {{"-x", "game", "--help"}, "", usage_message, 255, ""},
      {{"-x", "--", "game"}, "", usage_message, 255, ""},
  };
  for (const auto& c : cases) {
    proc::temp_dir dir;
    // All three archives are there in each case, so an option wrongly taken for a name would find
    // its parts, and the image made from them would show in the listing.
    write_game(dir, "-x");
    write_game(dir, "--help");
    write_game(dir, "game");
    const auto before = dir.files();
    const proc::result r = proc::run_trevok(dir.path(), c.args);
    std::string shown;
    for (const auto& a : c.args) {
      shown += a + " ";
    }
    // Nothing expected means the banner must be the whole output. Otherwise just the beginning is
    // compared, as part sizes or the rest of the help follow.
    if (c.out_start.empty()) {
      EXPECT_EQ(r.out, banner) << shown;
    } else {
      EXPECT_EQ(r.out.substr(0, banner.size() + c.out_start.size()), banner + c.out_start) << shown;
    }
    EXPECT_EQ(r.err, c.err) << shown;
    EXPECT_EQ(r.status, c.status) << shown;
    auto after = dir.files();
    if (!c.image.empty()) {
      // A missing image gets an empty entry from the indexing, which fails the size check; the
      // erase then removes it, so the listings can still be compared.
      EXPECT_EQ(after[c.image].size(), 333744u) << shown;
      after.erase(c.image);
    }
    EXPECT_EQ(after, before) << shown;
  }
}

// --version's first line is the release, as GNU programs say it, and no
// banner goes before it wherever it stands among the options; a help or
// version that standard output cannot take ends with a failure.
TEST(CommandLine, VersionAndWhereTheTextCannotGo) {
  const std::string version = "trevok " TREVOK_RELEASE_STRING "\n" + banner;
  // The release has to be the version, a dot and something more, as 1.2.3 would be for a version
  // 1.2. Taking one character beyond the version's length brings the dot into the comparison, so
  // 1.20 would not pass.
  EXPECT_EQ(
      std::string_view(TREVOK_RELEASE_STRING).substr(0, std::string_view(TREVOK_VERSION_STRING).size() + 1),
      TREVOK_VERSION_STRING ".");
  // The whole output is compared, so the second case also shows that the ID line is held back,
  // although "-h" in the same place prints it first. In the third, the earlier of the two options
  // wins.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                               {"-i", "65", "66", "--version", "game"},
                                               {"--version", "-h"}}) {
    proc::temp_dir dir;
    const proc::result r = proc::run_trevok(dir.path(), args);
    EXPECT_EQ(r.out, version) << args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  if (proc::windows_binary()) {
    // A plain return and not a skip, because the checks above have already run.
    return; // no /dev/full
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"--help"}}) {
    proc::temp_dir dir;
    proc::options full;
    // Linux's /dev/full can be opened but refuses each write as if the disk were full, which is
    // where the message's last words come from.
    full.out_file = "/dev/full";
    const proc::result r = proc::run_trevok(dir.path(), args, full);
    // Status 1 sets this failure apart from the 255 of the usage and archive errors.
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "Cannot write standard output: No space left on device.\n") << args[0];
  }
}

// An archive in another folder: the part number goes in front of the last
// path component, and the image is written beside the parts.
TEST(Load, ArchiveInAnotherFolder) {
  proc::temp_dir dir;
  std::filesystem::create_directories(dir / "games");
  const bytes data = fixture::build_sixpack(fixture::patterned_d64(1));
  fixture::write_parts(dir.path(), "games/disk", data);
  const proc::result r = proc::run_trevok(dir.path(), {"games/disk"});
  // Found at 0 means the output begins with it: the first part's line follows the banner directly.
  EXPECT_EQ(r.out.find(banner + "games/1!!disk.prg: "), 0u);
  EXPECT_NE(r.out.find("games/6!!disk.prg: "), std::string::npos);
  // The line break in front ties the match to the start of a line. The total equals the joined
  // data, so the 3 bytes that begin each part are not counted in it.
  EXPECT_NE(r.out.find("\ngames/disk: " + std::to_string(data.size()) + " bytes\n"), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fixture::read_file(dir / "games/disk.g64").size(), 333744u);
}

TEST(Run, ImageThatCannotBeCreated) {
  // The first path fails because its folder does not exist, the second because /proc takes no new
  // files, not even from root.
  const struct {
    std::string image;
    bool unix_only; // /proc is Linux's
  } cases[] = {{"missing/dir/x.g64", false}, {"/proc/trevok-test.g64", true}};
  for (const auto& c : cases) {
    if (c.unix_only && proc::windows_binary()) {
      continue;
    }
    proc::temp_dir dir;
    write_game(dir);
    const auto before = dir.files();
    const proc::result r = proc::run_trevok(dir.path(), {"game", c.image});
    EXPECT_EQ(r.err, "Cannot open G64 image " + c.image + ".\n");
    EXPECT_EQ(r.status, 255);
    // By the time the image is opened the archive has been loaded and its ID shown, but no track
    // has been reported yet.
    EXPECT_NE(r.out.find("Disk ID: ZQ (0x5a 0x51)\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Track:"), std::string::npos);
    // The failed run must leave the folder as it was, with no partial image and the parts still
    // there.
    EXPECT_EQ(dir.files(), before);
  }
}

TEST(Run, ImageInAReadOnlyFolder) {
  if (proc::windows_binary()) {
    GTEST_SKIP() << "folder permissions are Linux's here";
  }
  proc::temp_dir dir;
  write_game(dir);
  std::filesystem::create_directories(dir / "ro");
  // Read and enter without write: the folder can be reached, but no file can be created in it.
  std::filesystem::permissions(dir / "ro",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root passes this check whatever the mode says, and the image would then be created, so the
  // mode alone cannot tell whether the test makes sense.
  if (access((dir / "ro").c_str(), W_OK) == 0) {
    GTEST_SKIP() << "this user writes into read-only folders (root)";
  }
  const proc::result r = proc::run_trevok(dir.path(), {"game", "ro/x.g64"});
  EXPECT_EQ(r.err, "Cannot open G64 image ro/x.g64.\n");
  EXPECT_EQ(r.status, 255);
}

} // namespace
