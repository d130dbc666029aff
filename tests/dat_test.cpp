// The catalogues' DAT files: both formats read, every malformed one refused
// with its line and fault in bounded memory, and the disk's D64 (with and
// without its error table), G64 and files matched with their entries, with
// no false match.
#include "dat/dat.h"
#include "job/job.h"

#include "fixture.h"
#include "process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using fixture::bytes;

// The span only points into the string, so the string must outlive every use of it; callers here
// pass named strings or fields of a table that outlast the read.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Parses a DAT that is meant to be sound. A fault fails the test without ending it, and whatever
// the catalogue then holds is still returned. The path has a directory in front so that a
// catalogue without a name of its own shows what is kept of it: "file.dat".
trevok::dat::catalogue read_ok(const std::string& text) {
  trevok::dat::catalogue c;
  const std::optional<trevok::dat::fault> f = trevok::dat::read("dir/file.dat", span_of(text), c);
  EXPECT_FALSE(f) << (f ? std::to_string(f->line) + ": " + f->what : "") << "\n" << text;
  return c;
}

// The SHA-1 is in upper case so that the reader has something to turn to lower case; the MD5 is
// already as it is expected back.
const std::string sha1_a(40, 'A'), md5_b(32, 'b');

// One catalogue in both formats: the same games and roms, hashes in lower
// case, a CRC32 without its leading zeros given them.
TEST(Dat, BothFormatsRead) {
  // The XML starts with a byte order mark and a DOCTYPE naming an external DTD, neither of which
  // may stop the reader. Its second entry is a machine instead of a game, has an escaped ampersand
  // in its name and ends with a rom that gives neither size nor hash.
  const std::string xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
      "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
      "<datafile>\n"
      "  <header><name>Commodore C64 - Games - [D64]</name><version>2024</version></header>\n"
      "  <game name=\"Game (1985)(Publisher)\"><description>Game</description>\n"
      "    <rom name=\"Game (1985)(Publisher).d64\" size=\"174848\" crc=\"ABC\" sha1=\"" +
      sha1_a +
      "\"/>\n"
      "  </game>\n"
      "  <machine name=\"Two &amp; Files\">\n"
      "    <rom name=\"a.prg\" size=\"3000\" crc=\"12345678\" md5=\"" +
      md5_b +
      "\"/><rom name=\"nodump\" status=\"nodump\"/>\n"
      "  </machine>\n"
      "</datafile>\n";
  // The same content in the text format: a resource block counts as a game too, values may stand
  // with or without quotes, and a whole entry may share one line.
  const std::string text = "clrmamepro (\n\tname \"Commodore C64 - Games - [D64]\"\n\tversion 2024\n)\n\n"
                           "game (\n\tname \"Game (1985)(Publisher)\"\n\tdescription \"Game\"\n"
                           "\trom ( name \"Game (1985)(Publisher).d64\" size 174848 crc ABC sha1 " +
                           sha1_a +
                           " )\n)\n"
                           "resource ( name \"Two & Files\" rom ( name a.prg size 3000 crc 12345678 md5 " +
                           md5_b + " ) rom ( name nodump flags nodump ) )\n";
  for (const std::string& dat : {xml, text}) {
    const trevok::dat::catalogue c = read_ok(dat);
    EXPECT_EQ(c.name, "Commodore C64 - Games - [D64]");
    ASSERT_EQ(c.games.size(), 2u);
    EXPECT_EQ(c.games[1].name, "Two & Files");
    EXPECT_EQ(c.games[1].roms, 2u);
    ASSERT_EQ(c.roms.size(), 3u);
    EXPECT_EQ(c.roms[0].name, "Game (1985)(Publisher).d64");
    EXPECT_EQ(c.roms[0].size, 174848u);
    // "ABC" is brought to the eight lower case digits that a computed CRC32 has, so that the two
    // can be compared as strings.
    EXPECT_EQ(c.roms[0].crc32, "00000abc");
    EXPECT_EQ(c.roms[0].sha1, std::string(40, 'a'));
    EXPECT_EQ(c.roms[0].md5, "");
    EXPECT_EQ(c.roms[1].md5, md5_b);
    // The roms of all games stand in one list, and each carries the index of its game: rom 0
    // belongs to game 0, roms 1 and 2 to game 1.
    EXPECT_EQ(c.roms[1].game, 1u);
    // A rom without a size stays in the list with the size unset, which is not the same as a size
    // of 0.
    EXPECT_FALSE(c.roms[2].size);
    EXPECT_EQ(trevok::dat::of_size(c, 3000).size(), 1u);
    EXPECT_EQ(trevok::dat::of_size(c, 3001).size(), 0u);
  }
  // Without a name in its header, the catalogue is named as its file.
  EXPECT_EQ(read_ok("game ( name g rom ( name r size 1 crc 0 ) )").name, "file.dat");
}

// A rom is the file only where the size and every hash it gives agree, and
// it gives SHA-1 or MD5.
TEST(Dat, MatchesNeedEveryHashGiven) {
  // The rom starts with no MD5, so the MD5 in the digests below has nothing to disagree with and
  // the first comparison holds.
  trevok::dat::rom r;
  r.size = 10;
  r.crc32 = "0000000a";
  r.sha1 = std::string(40, '1');
  const trevok::dat::digests d{10, "0000000a", std::string(32, '2'), std::string(40, '1')};
  EXPECT_TRUE(trevok::dat::matches(r, d));
  // Each near miss starts again from the digests that match, so exactly one field differs and that
  // field alone must cause the refusal.
  trevok::dat::digests other = d;
  other.sha1[0] = '3'; // same size and CRC32, another SHA-1
  EXPECT_FALSE(trevok::dat::matches(r, other));
  other = d;
  other.size = 11;
  EXPECT_FALSE(trevok::dat::matches(r, other));
  other = d;
  other.crc32 = "0000000b";
  EXPECT_FALSE(trevok::dat::matches(r, other));
  r.md5 = std::string(32, '9'); // an MD5 given must agree too
  EXPECT_FALSE(trevok::dat::matches(r, d));
  r.md5 = d.md5;
  r.sha1.clear(); // MD5 alone
  EXPECT_TRUE(trevok::dat::matches(r, d));
  r.md5.clear(); // CRC32 alone tells nothing for sure
  EXPECT_FALSE(trevok::dat::matches(r, d));
}

// Each malformed DAT: the line of its fault, and what the fault is.
// A piece of the disk is hashed only as far as a rom of its size asks, and
// each hash once however many roms ask: its CRC32 where the size is a
// rom's, its SHA-1 where a rom of that CRC32 gives one.
TEST(Dat, PiecesHashedOnlyWhereARomAsks) {
  // Roms a and b share size 3 and CRC32 3 and differ only in SHA-1, so a file of that size has to
  // be hashed twice to tell them apart. Rom c has size 4 and a CRC32 that no piece below has.
  const std::string a(40, 'a'), b(40, 'b');
  const trevok::dat::catalogue c =
      read_ok("game ( name g rom ( name a size 3 crc 3 sha1 " + a + " ) rom ( name b size 3 crc 3 sha1 " + b +
              " ) rom ( name c size 4 crc 9 sha1 " + b + " ) )");
  // The D64 has 10 bytes, or 8 without its error table, and the G64 has 7. No rom has any of these
  // sizes, so none of the three may reach the hasher.
  const bytes d64(10, 1), g64(7, 2), three(3, 3), four(4, 4);
  trevok::dat::disk d;
  d.d64 = d64;
  d.d64_plain = 8;
  d.g64 = g64;
  d.files = {three, four, three};
  std::vector<std::pair<trevok::dat::hash, std::size_t>> hashed;
  // Stands in for the real hash functions and records the kind and the length of each request, in
  // order, so that the test can check the work done as well as the result.
  const trevok::dat::hasher hash = [&](trevok::dat::hash kind, std::span<const std::uint8_t> bytes) {
    hashed.emplace_back(kind, bytes.size());
    // The CRC32 is the first byte; the SHA-1 is b's.
    return kind == trevok::dat::hash::crc32 ? "0000000" + std::to_string(bytes[0]) : b;
  };
  const std::vector<trevok::dat::match> found = trevok::dat::match_disk(std::span(&c, 1), d, hash);
  using enum trevok::dat::hash;
  // The first file has the size and CRC32 of roms a and b, so its SHA-1 is taken, once for both.
  // The second gets the CRC32 00000004 where rom c gives 00000009, so no SHA-1 follows. The third
  // has the same bytes as the first but is a piece of its own and is hashed again.
  EXPECT_EQ(hashed, (std::vector<std::pair<trevok::dat::hash, std::size_t>>{
                        {crc32, 3}, {sha1, 3}, {crc32, 4}, {crc32, 3}, {sha1, 3}}));
  ASSERT_EQ(found.size(), 1u);
  // Only rom b is found: a fails on its SHA-1 and c on its CRC32. Two files of the disk equal b,
  // yet the count is of the game's roms, so it is 1 and not 2.
  EXPECT_EQ(trevok::dat::match_word(found[0]), "files: 1 of 3");
}

// A fixdat is well-formed whatever the names it comes from hold: markup
// escaped, tab and line ends kept, a control byte and a byte of no valid
// UTF-8 as U+FFFD; only the roms kept, game by game.
TEST(Dat, WrittenLogiqxReadsBack) {
  // The text is checked by reading it back, which needs the XML parser.
  if (!trevok::dat::reads_xml()) {
    GTEST_SKIP() << "built without expat";
  }
  const std::string sha1 = " sha1 " + std::string(40, 'a');
  // Counted through all games, rom 0 is the one with the odd bytes, 1 is "kept out", 2 is "n" and
  // 3 is the last, which has a name and no size.
  const trevok::dat::catalogue c =
      read_ok("clrmamepro ( name \"Cat\" )\n"
              "game ( name \"A & B <'x'>\tC\" rom ( name \"r\x01\xFF.d64\" size 3 crc 1" +
              sha1 +
              " )"
              " rom ( name \"kept out\" size 4 ) )\n"
              "game ( name \"none kept\" rom ( name \"n\" size 5 ) )\n"
              "game ( name \"caf\xC3\xA9\" rom ( name \"\xE2\x82\xAC\" ) )");
  // One inner list for each catalogue, with one flag for each rom by its index in the catalogue's
  // list, not by its place within a game.
  const std::vector<std::vector<bool>> keep = {{true, false, false, true}};
  const std::string xml = trevok::dat::logiqx_text(std::span(&c, 1), keep, "Cat & co (have)", "d");
  trevok::dat::catalogue back;
  const std::optional<trevok::dat::fault> f = trevok::dat::read("back.xml", span_of(xml), back);
  ASSERT_FALSE(f) << f->line << ": " << f->what << "\n" << xml;
  EXPECT_EQ(back.name, "Cat & co (have)");
  // The game "none kept" has lost its only rom and is left out altogether, so the third game of
  // the source is the second here.
  ASSERT_EQ(back.games.size(), 2u);
  // An XML parser turns a bare tab inside an attribute into a space, so the tab comes back only if
  // it was written as a character reference.
  EXPECT_EQ(back.games[0].name, "A & B <'x'>\tC");
  EXPECT_EQ(back.games[1].name, "caf\xC3\xA9");
  ASSERT_EQ(back.roms.size(), 2u);
  // The control byte 0x01 and the stray 0xFF are replaced one for one, which gives two U+FFFD of
  // three bytes each.
  EXPECT_EQ(back.roms[0].name, "r\xEF\xBF\xBD\xEF\xBF\xBD.d64");
  EXPECT_EQ(back.roms[0].size, 3u);
  EXPECT_EQ(back.roms[0].crc32, "00000001");
  EXPECT_EQ(back.roms[0].sha1, std::string(40, 'a'));
  EXPECT_EQ(back.roms[1].name, "\xE2\x82\xAC");
  EXPECT_FALSE(back.roms[1].size);
}

// Each row is a DAT with the line and wording of its fault. Where the XML itself is broken the
// wording is expat's own, so it is tied to that library; the other sentences are the reader's.
TEST(Dat, MalformedRefusedWithLineAndFault) {
  // This rom is sound in itself, so that a row using it fails for the fault it is about and not
  // for its rom.
  const std::string rom = "<rom name=\"r\" size=\"1\" crc=\"0\" sha1=\"" + std::string(40, '0') + "\"/>";
  // Longer than the 4096 bytes a value may have.
  const std::string huge(5000, 'x');
  const struct {
    std::string dat;
    std::size_t line;
    std::string what;
  } cases[] = {
      {"<datafile>\n<game name=\"g\">\n" + rom + "\n", 4, "no element found"},
      {"<datafile>\n<game name=\"g\">\n" + rom + "\n</datafile>\n", 4, "mismatched tag"},
      {"<datafile>\n<game name=\"g\"\n", 2, "unclosed token"},
      {"<?xml version=\"1.0\" encoding=\"EBCDIC-XX\"?>\n<datafile/>", 1, "unknown encoding"},
      {"<datafile>\n<game name=\"caf\xE9\">" + rom + "</game></datafile>", 2,
       "not well-formed (invalid token)"},
      {"<datafile>\n<game name=\"&#1;\">" + rom + "</game></datafile>", 2,
       "reference to invalid character number"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n<!ENTITY lol2 "
       "\"&lol;&lol;&lol;\">\n]>\n"
       "<datafile><game name=\"&lol2;\"/></datafile>",
       3, "it declares an entity, and entities are not expanded"},
      {"<!DOCTYPE datafile [<!ENTITY x SYSTEM \"/etc/passwd\">]>\n<datafile><game name=\"&x;\"/></datafile>",
       1, "it declares an entity, and entities are not expanded"},
      {"<datafile>\n<game name=\"" + huge + "\">" + rom + "</game></datafile>", 2,
       "a value longer than 4096 bytes"},
      {"<datafile>\n<header>\n<name>" + huge + "</name></header></datafile>", 3,
       "a value longer than 4096 bytes"},
      {"<html>\n</html>", 1, "the root element is <html>, not <datafile>"},
      {"<datafile>\n" + rom + "\n</datafile>", 2, "a rom outside a game"},
      {"<datafile>\n<game>" + rom + "</game></datafile>", 2, "a game without a name"},
      {"<datafile>\n<game name=\"g\">\n<rom name=\"r\" size=\"1x\"/></game></datafile>", 3,
       "the size of rom \"r\" is no number of bytes"},
      {"<datafile>\n<game name=\"g\">\n<rom name=\"r\" size=\"99999999999999999999\"/></game></datafile>", 3,
       "the size of rom \"r\" is no number of bytes"},
      {"<datafile>\n<game name=\"g\">\n<rom name=\"r\" size=\"1\" crc=\"123456789\"/></game></datafile>", 3,
       "the CRC32 of rom \"r\" is no CRC32"},
      {"<datafile>\n<game name=\"g\"><rom name=\"r\" size=\"1\" sha1=\"abc\"/></game></datafile>", 2,
       "the SHA-1 of rom \"r\" is no SHA-1"},
      {"<datafile>\n<game name=\"g\"><rom name=\"r\" size=\"1\" md5=\"" + std::string(32, 'g') +
           "\"/></game></datafile>",
       2, "the MD5 of rom \"r\" is no MD5"},
      {"<datafile>\n</datafile>", 1, "no game in it"},
      {"", 1, "no game in it"},
      {"clrmamepro (\n name x\n)\ngame (\n name g\n rom ( name r size 1\n", 6,
       "the block opened on this line is not closed"},
      {"game (\n name \"g\n rom ( name r )\n)", 2, "a string not closed on its line"},
      {"game ( name g )\n)\n", 2, "a \")\" that closes no block"},
      {"game ( name g\n rom ( name r size )\n)", 2, "\"size\" has no value"},
      {"game\n\"g\"", 1, "\"game\" is not followed by a block"},
      {"game (\n rom ( name r size 1 crc 0 sha1 " + std::string(40, '0') + " )\n)", 1,
       "a game without a name"},
      {"game ( name g\n rom ( name r size -1 ) )", 2, "the size of rom \"r\" is no number of bytes"},
      {"game ( name \"" + huge + "\" )", 1, "a value longer than 4096 bytes"},
      {"a ( b ( c ( d ( e ( f ( g ( h ( i ( j ( k ( l ( m ( n ( o ( p ( q ( r ( s ) ) ) ) ) ) ) ) ) ) ) ) ) "
       ") ) ) ) )",
       1, "blocks nested deeper than 16"},
      {"game ( name g ( x y ) )", 1, "a block where a key should stand"},
  };
  for (const auto& c : cases) {
    trevok::dat::catalogue cat;
    // Content from before the call, to show that a refused read leaves the catalogue empty and not
    // half filled or as it was.
    cat.name = "left over";
    const std::optional<trevok::dat::fault> f = trevok::dat::read("bad.dat", span_of(c.dat), cat);
    // The checks below look into the fault, so the test has to end here if there is none. The text
    // shown is cut to 200 characters because some rows hold values of 5000.
    ASSERT_TRUE(f) << c.dat.substr(0, 200);
    EXPECT_EQ(f->line, c.line) << c.dat.substr(0, 200);
    EXPECT_EQ(f->what, c.what) << c.dat.substr(0, 200);
    EXPECT_TRUE(cat.games.empty() && cat.roms.empty() && cat.name.empty());
  }
}

// A disk of real files with a damaged sector that no file runs through: its
// D64 has an error table.
struct damaged_disk {
  // The directory stays with the object, so a test can run the program again on the same archive
  // and put its DATs beside it.
  proc::temp_dir dir;
  bytes d64, plain, g64;
  // Builds the archive, converts it with the command line and reads the images back, so the DATs
  // are later made from the bytes the program really wrote. The checks are EXPECT because an
  // ASSERT cannot be used in a constructor.
  damaged_disk() {
    const fixture::d64 disk = fixture::read_d64(std::filesystem::path(TREVOK_FIXTURES) / "cc1541.d64");
    fixture::sixpack_options o;
    // Offset 0x16500 is 357 sectors of 256 bytes, the 17 tracks of 21 sectors before track 18.
    // Sector 0 of that track holds the disk ID at 0xA2 and 0xA3, so the archive's ID is the one
    // the disk itself gives.
    o.id1 = disk.data[0x16500 + 0xA2];
    o.id2 = disk.data[0x16500 + 0xA3];
    o.edit_block = [](int t, int s, bytes& block) {
      // The block is its mark, 256 data bytes and then the checksum at index 257. Only the
      // checksum is changed, so the sector's data reaches the D64 intact and the damage shows in
      // the error table alone.
      if (t == 30 && s == 5) {
        block[257] ^= 0xFF; // its checksum
      }
    };
    fixture::write_parts(dir.path(), "disk", fixture::build_sixpack(disk, o));
    const proc::result r = proc::run_trevok(dir.path(), {"--d64", "disk"});
    EXPECT_EQ(r.err, "");
    d64 = fixture::read_file(dir / "disk.d64");
    g64 = fixture::read_file(dir / "disk.g64");
    // The D64 without its error table: 683 sectors of 256 bytes are 174848, and one error byte for
    // each sector brings the whole file to 175531.
    plain.assign(d64.begin(), d64.begin() + 174848);
    EXPECT_EQ(d64.size(), 175531u);
  }
};

// The DATs' hashes are computed from the files at run time, not written down, so a change in the
// fixture disk needs no new constants here.
std::string crc(const bytes& b) { return trevok::job::crc32_hex(b); }
std::string sha1(const bytes& b) { return trevok::job::sha1_hex(b); }
std::string md5(const bytes& b) { return trevok::job::md5_hex(b); }

// One rom with the name of its game. Rows of the same game must stand next to each other, since
// the writers below start a new game whenever the name changes; an empty hash is left out of the
// DAT.
struct entry {
  std::string game, rom;
  std::size_t size;
  std::string crc, md5, sha1;
};

// Names go into the XML as they are, without escaping, so the rows must hold no markup characters.
std::string as_xml(const std::string& name, const std::vector<entry>& entries) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datafile>\n<header><name>" + name + "</name></header>\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const entry& e = entries[i];
    // A game is opened at the first row and wherever the name differs from the row before; the
    // matching test below closes it at the last row or before a different name.
    if (i == 0 || entries[i - 1].game != e.game) {
      x += "<game name=\"" + e.game + "\">\n";
    }
    x += "<rom name=\"" + e.rom + "\" size=\"" + std::to_string(e.size) + "\"";
    for (const auto& [key, value] : {std::pair{"crc", e.crc}, {"md5", e.md5}, {"sha1", e.sha1}}) {
      x += value.empty() ? "" : " " + std::string(key) + "=\"" + value + "\"";
    }
    x += "/>\n";
    if (i + 1 == entries.size() || entries[i + 1].game != e.game) {
      x += "</game>\n";
    }
  }
  return x + "</datafile>\n";
}

// Writes the same rows in the text format, grouped into games the same way. Names are quoted
// because they contain spaces.
std::string as_text(const std::string& name, const std::vector<entry>& entries) {
  std::string t = "clrmamepro (\n\tname \"" + name + "\"\n)\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const entry& e = entries[i];
    if (i == 0 || entries[i - 1].game != e.game) {
      t += "\ngame (\n\tname \"" + e.game + "\"\n";
    }
    t += "\trom ( name \"" + e.rom + "\" size " + std::to_string(e.size);
    for (const auto& [key, value] : {std::pair{"crc", e.crc}, {"md5", e.md5}, {"sha1", e.sha1}}) {
      t += value.empty() ? "" : " " + std::string(key) + " " + value;
    }
    t += " )\n";
    if (i + 1 == entries.size() || entries[i + 1].game != e.game) {
      t += ")\n";
    }
  }
  return t;
}

// The disk's D64 with and without its error table, its G64 and its files,
// each found in DATs of both formats; the near misses are not.
TEST(DatRun, EveryMatchAndNoFalseOne) {
  const damaged_disk disk;
  const proc::result extracted = proc::run_trevok(disk.dir.path(), {"--extract=files", "disk", "again.g64"});
  EXPECT_EQ(extracted.err, "");
  const bytes loader = fixture::read_file(disk.dir / "files" / "LOADER.prg");
  const bytes tiny = fixture::read_file(disk.dir / "files" / "TINY.prg");
  const bytes music = fixture::read_file(disk.dir / "files" / "MUSIC.seq");
  // The extracted files must be there and real before their hashes go into the DATs, or the
  // matches below would say nothing.
  ASSERT_EQ(loader.size(), 5000u);
  // One flipped bit gives hashes of the right form that belong to another file. The rows built
  // with them keep the true size and CRC32 and must still not match.
  bytes other_sha1 = disk.d64;
  other_sha1[0] ^= 1;
  // The rows that must find nothing are both "Near" ones, the one with a CRC32 alone, and "Wrong
  // size", whose hashes are right but whose size is one byte too large. The "missing.prg" row is
  // on no disk, which makes "Files" 3 of 4 and not complete.
  const std::vector<entry> entries = {
      {"Whole", "Whole (1985).d64", disk.d64.size(), crc(disk.d64), md5(disk.d64), sha1(disk.d64)},
      {"Near", "Near.d64", disk.d64.size(), crc(disk.d64), "", sha1(other_sha1)},
      {"Near MD5", "Near.d64", disk.d64.size(), crc(disk.d64), md5(other_sha1), ""},
      {"CRC alone", "Crc.d64", disk.d64.size(), crc(disk.d64), "", ""},
      {"Plain", "Plain (1985).d64", disk.plain.size(), crc(disk.plain), "", sha1(disk.plain)},
      {"Image", "Image.g64", disk.g64.size(), crc(disk.g64), md5(disk.g64), ""},
      {"Files", "tiny.prg", tiny.size(), crc(tiny), md5(tiny), sha1(tiny)},
      {"Files", "loader.prg", loader.size(), crc(loader), "", sha1(loader)},
      {"Files", "music.seq", music.size(), crc(music), md5(music), ""},
      {"Files", "missing.prg", 1234, "00000000", "", sha1(tiny)},
      {"Other files", "loader.prg", loader.size(), crc(loader), "", sha1(loader)},
      {"Wrong size", "loader.prg", loader.size() + 1, crc(loader), "", sha1(loader)},
  };
  const std::string xml = as_xml("XML - Games", entries);
  fixture::write_file(disk.dir / "games.xml", bytes(xml.begin(), xml.end()));
  const std::string text = as_text("Text - Games", entries);
  fixture::write_file(disk.dir / "games.dat", bytes(text.begin(), text.end()));
  // Each "@" marks where a line begins with "In" and the catalogue's name. The first line has none
  // because lines_of puts that beginning in front itself.
  const std::string lines = ": Whole (1985).d64, the D64.\n"
                            "@: Plain (1985).d64, the D64 without its error table.\n"
                            "@: Image.g64, the G64.\n"
                            "@: Files, 3 of its 4 files.\n"
                            "@: Other files, 1 of its 1 files.\n";
  const auto lines_of = [&](const std::string& name) {
    std::string l = "In " + name + lines;
    // The search starts from the front again after each replacement, which comes to an end only
    // because no catalogue name contains an "@".
    for (std::size_t at = l.find('@'); at != std::string::npos; at = l.find('@')) {
      l.replace(at, 1, "In " + name);
    }
    return l;
  };
  // The Windows build reads no XML DATs: it says so of one.
  const bool reads_xml = !proc::windows_binary();
  // The catalogues are reported in the order of their options, so the XML one, put in front of the
  // arguments below, is expected first.
  const std::string expected = (reads_xml ? lines_of("XML - Games") : "") + lines_of("Text - Games");
  std::vector<std::string> args = {"--dat=games.dat", "--report=r.json", "disk"};
  if (reads_xml) {
    args.insert(args.begin(), "--dat=games.xml");
  } else {
    EXPECT_EQ(proc::run_trevok(disk.dir.path(), {"--dat=games.xml", "disk"}).err,
              "Cannot read DAT file games.xml: line 1: it is XML, and this build reads no XML DATs (it was "
              "built without expat).\n");
  }
  const proc::result r = proc::run_trevok(disk.dir.path(), args);
  EXPECT_EQ(r.err, "");
  // The matches are the last thing printed, so a false match reported among or after these lines
  // would break the comparison.
  EXPECT_TRUE(r.out.ends_with("\n" + expected)) << r.out.substr(r.out.size() - 600);
  // The G64 read back matches as the archive does.
  const proc::result read = proc::run_trevok(disk.dir.path(), {"--dat=games.dat", "disk.g64"});
  EXPECT_TRUE(read.out.ends_with("\n" + lines_of("Text - Games"))) << read.out.substr(read.out.size() - 600);
  // And the report names each match.
  const bytes json = fixture::read_file(disk.dir / "r.json");
  const std::string report(json.begin(), json.end());
  // The two objects must be direct neighbours. In the DAT the two near misses and the rom with a
  // CRC32 alone stand between "Whole" and "Plain", so this also shows that none of them got into
  // the report.
  EXPECT_NE(report.find("{\"dat\":\"Text - Games\",\"game\":\"Whole\",\"rom\":\"Whole (1985).d64\","
                        "\"match\":\"d64\"},{\"dat\":\"Text - Games\",\"game\":\"Plain\",\"rom\":\"Plain "
                        "(1985).d64\",\"match\":\"d64 without errors\"},"),
            std::string::npos)
      << report.substr(0, 2000);
  // A match of a game's files belongs to no single rom, so the rom's name is empty and the count
  // stands in the match.
  EXPECT_NE(
      report.find("{\"dat\":\"Text - Games\",\"game\":\"Files\",\"rom\":\"\",\"match\":\"files: 3 of 4\"}"),
      std::string::npos);
  // With XML read, the longer text must be found exactly where the list begins, which makes the
  // XML catalogue's match the first in it. Without XML it must not be found at all.
  EXPECT_EQ(report.find("\"dat_matches\":[{\"dat\":\"XML - Games\",\"game\":\"Whole\""),
            reads_xml ? report.find("\"dat_matches\"") : std::string::npos);
  // A DAT that matches nothing says so.
  const std::string none = as_text("None", {entries[1]});
  fixture::write_file(disk.dir / "none.dat", bytes(none.begin(), none.end()));
  EXPECT_TRUE(proc::run_trevok(disk.dir.path(), {"--dat=none.dat", "disk"})
                  .out.ends_with("\nNo DAT entry matches the disk.\n"));
}

// A DAT that cannot be read is refused before anything is converted.
TEST(DatRun, RefusedBeforeAnyConversion) {
  proc::temp_dir dir;
  // The archive is sound, so nothing but the DAT can keep the image from being made.
  fixture::write_parts(dir.path(), "disk", fixture::build_sixpack(fixture::patterned_d64(35)));
  // A game without any rom is enough for a DAT to be accepted.
  const std::string ok = "game ( name x )";
  fixture::write_file(dir / "ok.dat", bytes(ok.begin(), ok.end()));
  const std::string bad = "<datafile>\n<game name=\"g\">\n</datafile>\n";
  fixture::write_file(dir / "bad.xml", bytes(bad.begin(), bad.end()));
  for (const auto& [dat, message] :
       {std::pair{"bad.xml",
                  proc::windows_binary()
                      ? "Cannot read DAT file bad.xml: line 1: it is XML, and this build reads no XML "
                        "DATs (it was built without expat).\n"
                      : "Cannot read DAT file bad.xml: line 3: mismatched tag.\n"},
        std::pair{"missing.dat", "Cannot read DAT file missing.dat.\n"}}) {
    // The sound DAT comes first, so the run has already accepted one when it meets the other; one
    // that cannot be read is enough to end it.
    const proc::result r =
        proc::run_trevok(dir.path(), {"--dat=ok.dat", "--dat=" + std::string(dat), "disk"});
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(r.status, 255);
    // The name of a part in the output would mean that the run had gone on to the archive.
    EXPECT_EQ(r.out.find("1!!disk.prg"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "disk.g64"));
  }
}

// Memory as the DAT's size allows: an entity expansion is never made, a
// huge attribute is refused, and 100,000 entries load, all under a limit a
// few times a large DAT's size.
TEST(DatRun, BoundedMemory) {
  if (proc::address_sanitizer() || std::getenv("TREVOK_LAUNCHER") != nullptr) {
    GTEST_SKIP() << "the address sanitizer's shadow memory, or a launcher, needs more address space than the "
                    "limit";
  }
  proc::temp_dir dir;
  fixture::write_parts(dir.path(), "disk", fixture::build_sixpack(fixture::patterned_d64(35)));
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n<!ENTITY a0 \"ha\">\n";
  for (int i = 1; i < 40; ++i) {
    laughs += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) {
      laughs += "&a" + std::to_string(i - 1) + ";";
    }
    laughs += "\">\n";
  }
  laughs += "]>\n<datafile><game name=\"&a39;\"/></datafile>\n";
  fixture::write_file(dir / "laughs.xml", bytes(laughs.begin(), laughs.end()));
  // An attribute of 40 MiB, about ten thousand times what a value may have.
  std::string huge =
      "<datafile>\n<game name=\"" + std::string(std::size_t{40} << 20, 'x') + "\"/></datafile>\n";
  fixture::write_file(dir / "huge.xml", bytes(huge.begin(), huge.end()));
  huge = {};
  std::string many = "<datafile>\n";
  for (int i = 0; i < 100000; ++i) {
    const std::string n = std::to_string(i);
    // Pads the number to eight digits, so game 42 gets 00000042. Decimal digits are valid in a
    // CRC32, and the minimum keeps the subtraction from going below zero.
    const std::string crc = std::string(8 - std::min<std::size_t>(8, n.size()), '0') + n.substr(0, 8);
    // Each game has a size of its own, from 174848 upwards, and the finished DAT is about 23 MB.
    for (const std::string& piece :
         {std::string("<game name=\"Game "), n, std::string(" (1985)(Publisher)\"><description>Game "), n,
          std::string("</description><rom name=\"Game "), n, std::string(".d64\" size=\""),
          std::to_string(174848 + i), std::string("\" crc=\""), crc, std::string("\" md5=\""),
          std::string(32, 'a'), std::string("\" sha1=\""), std::string(40, 'b'),
          std::string("\"/></game>\n")}) {
      many += piece;
    }
  }
  many += "</datafile>\n";
  fixture::write_file(dir / "many.xml", bytes(many.begin(), many.end()));
  // 256 MiB, roughly ten times the largest DAT that has to load.
  const long limit = 256L << 20;
  const struct {
    const char* dat;
    const char* err;
  } cases[] = {{"laughs.xml",
                "Cannot read DAT file laughs.xml: line 3: it declares an entity, and entities are "
                "not expanded.\n"},
               {"huge.xml", "Cannot read DAT file huge.xml: line 2: a value longer than 4096 bytes.\n"},
               {"many.xml", ""}};
  for (const auto& c : cases) {
    const proc::result r =
        proc::run_trevok(dir.path(), {"--dat=" + std::string(c.dat), "disk"}, {std::nullopt, limit});
    EXPECT_EQ(r.err, c.err) << c.dat;
    // The status is the same for many.xml, which loads and prints no error, so it is the message
    // and not the status that tells a refused DAT from an accepted one.
    EXPECT_EQ(r.status, 255) << c.dat;
  }
}

} // namespace
