// The preservation catalogues' DAT files: what each game (a disk, a set of
// files) of a catalogue holds, rom by rom, with the sizes and hashes a disk
// is recognised by; and whether a file's bytes are one of those roms.
//
// Two formats are read, told apart by their first character (behind a
// UTF-8 byte order mark and white space):
//
//   Logiqx XML ('<'), as TOSEC and No-Intro write it, read by expat:
//     <datafile><header><name>CATALOGUE</name>...</header>
//       <game name="GAME">  (or <machine>)
//         <rom name="ROM" size="174848" crc="1a2b3c4d" md5="..." sha1="..."/>
//       </game>...</datafile>
//   The ClrMamePro text format (anything else):
//     clrmamepro ( name "CATALOGUE" ... )
//     game ( name "GAME" rom ( name "ROM" size 174848 crc 1a2b3c4d md5 ... sha1 ... ) )
//     (a value is a word, or a string in double quotes within its line; a
//     block is `( key value ... )`; "machine" and "resource" stand as "game")
//
// A DAT that is not well-formed, declares an entity (none is ever
// expanded), holds a value longer than value_limit, or gives a size or a
// hash that is no number of its kind, is refused with the line the fault is
// on and what it is.
#ifndef TREVOK_DAT_DAT_H
#define TREVOK_DAT_DAT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trevok::dat {

// The longest name or value a DAT may give (bytes).
inline constexpr std::size_t value_limit = 4096;

struct rom {
  std::string name;
  std::optional<std::uint64_t> size; // a rom without a size is never matched
  std::string crc32, md5, sha1;      // lower-case hex; empty where not given
  std::size_t game = 0;              // its game's index
};
struct game {
  std::string name;
  std::size_t roms = 0; // how many roms it holds
};

struct catalogue {
  std::string name; // its header's, or else the name it was read under
  std::vector<game> games;
  std::vector<rom> roms; // in the DAT's order, each game's together
  // The roms by size: (size, index), sorted by size, then CRC32.
  std::vector<std::pair<std::uint64_t, std::size_t>> by_size;
};

struct fault {
  std::size_t line = 0; // from 1
  std::string what;     // in lower case, without a full stop
};

// Whether the build reads Logiqx XML (it is built with expat).
bool reads_xml();

// Reads a DAT's bytes; `file_name` names the catalogue where its header
// names none.  Nothing on success, else the fault.
std::optional<fault> read(std::string_view file_name, std::span<const std::uint8_t> bytes, catalogue& out);

// The roms of one size.
std::span<const std::pair<std::uint64_t, std::size_t>> of_size(const catalogue& c, std::uint64_t size);

// A file's hashes, lower-case hex.
struct digests {
  std::uint64_t size = 0;
  std::string crc32, md5, sha1;
};
// Whether the file is the rom: of its size, and of every hash the rom
// gives among CRC32, SHA-1 and MD5, which must give SHA-1 or MD5 (a CRC32
// alone is too short to tell a disk by).
bool matches(const rom& r, const digests& d);

// A disk as it is matched: its D64 (with its error table where it has
// one), how long that D64 is without the table, its G64 (empty where there
// is none), and its files' bytes in directory order.
struct disk {
  std::span<const std::uint8_t> d64;
  std::size_t d64_plain = 0;
  std::span<const std::uint8_t> g64;
  std::vector<std::span<const std::uint8_t>> files;
};
// One hash of some bytes, lower-case hex: asked once for each of the disk's
// pieces and only where a rom asks it (its CRC32 where a rom of its size
// is in a catalogue, its SHA-1 or MD5 where such a rom of its CRC32, or of
// none, gives one).
enum class hash : std::uint8_t { crc32, md5, sha1 };
using hasher = std::function<std::string(hash, std::span<const std::uint8_t>)>;

// A rom the disk's D64, its D64 without the error table or its G64 is; or a
// game of which any rom is one of the disk's files ("files: N of M").
struct match {
  enum kind : std::uint8_t { d64, d64_without_errors, g64, files };
  std::size_t dat = 0;  // the catalogue's index
  std::size_t game = 0; // the game's index in it
  std::size_t rom = 0;  // the rom's index in it, for d64, d64_without_errors and g64
  kind what = d64;
  std::size_t found = 0, of = 0; // for files: the game's roms among the files, of its roms
};
// Every match, catalogue by catalogue in the order given: in each, the
// images' (the D64, without its table, the G64), rom by rom in the DAT's
// order, then the files' game by game in the DAT's order (each rom of a
// game counted once, however many of the files it is).
// Where `held` is given, each rom that is one of the disk's pieces is
// added to it as (catalogue, rom), once.
using rom_place = std::pair<std::size_t, std::size_t>;
std::vector<match> match_disk(std::span<const catalogue> dats, const disk& d, const hasher& hash,
                              std::vector<rom_place>* held = nullptr);

// The roms `keep` marks (for each catalogue, a flag a rom) as one Logiqx
// XML DAT whose header gives `name` and `description`: each game that
// holds any of them, with those roms as the catalogue gives them,
// catalogue by catalogue in the order given.  Every text is escaped for
// XML 1.0 (a character it cannot hold, or a byte of no valid UTF-8, becomes
// U+FFFD).
std::string logiqx_text(std::span<const catalogue> dats, std::span<const std::vector<bool>> keep,
                        std::string_view name, std::string_view description);

// What of the disk matched: "d64", "d64 without errors", "g64", "files: N
// of M".
std::string match_word(const match& m);

} // namespace trevok::dat

#endif
