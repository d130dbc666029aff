// What is on the disk: its D64 with an error byte per sector, and its
// directory as the drive's DOS reads it.  Made from a conversion's data
// blocks and error bytes, never from a second reading of the archive.
//
// D64 layout: the 256 data bytes of every sector, track 1 sector 0 first,
// tracks 1 to 35 (174848 bytes) or 1 to 40 (196608), and, where any sector
// is not sound, one error byte per sector in the same order behind them
// (175531 or 197376 bytes).
//
// Directory (track 18): sector 0 holds the block availability map and the
// disk's name; the directory's chain of sectors starts at sector 1.
//
//     sector 0 (BAM)             directory sector
//     00 01  first dir t/s       00 01  next t/s (track 0: the last sector)
//     02     DOS version 'A'     02..   8 entries of 32 bytes, entry e at 32 e:
//     04..8F 4 bytes per track        +2  file type: bits 0-2 DEL SEQ PRG USR REL,
//            1-35: free count,             0x40 locked, 0x80 closed; 0: empty
//            then 24 bits of map      +3  first t/s of the file
//     90..9F disk name, 0xA0 pad      +5  name, 16 bytes, 0xA0 pad
//     A2 A3  disk ID                  +21 REL: first side sector t/s
//     A5 A6  DOS type "2A"            +23 REL: record length
//                                     +30 size in blocks, little-endian
#ifndef TREVOK_CONTENTS_CONTENTS_H
#define TREVOK_CONTENTS_CONTENTS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "words/words.h"

namespace trevok::contents {

// The D64's tracks and sectors, the directory's track and its BAM sector,
// in the drive's words.  A D64 without an error table has TREVOK_SECTOR_OK
// for every sector.
using words::bam_sector;
using words::d64_tracks_max;
using words::d64_tracks_standard;
using words::directory_track;
using words::sector_facts;
using words::sector_size;

// An entry's file type byte.
// Where the BAM sector holds the disk's name, 16 bytes padded with 0xA0.
inline constexpr std::size_t disk_name_at = 0x90;
inline constexpr std::uint8_t type_mask = 0x07; // DEL SEQ PRG USR REL
inline constexpr std::uint8_t type_locked = 0x40;
inline constexpr std::uint8_t type_closed = 0x80;

// Where a sector's 256 bytes begin in a D64, and how many sectors tracks
// 1 to `tracks` hold.
std::size_t d64_offset(int track, int sector);
std::size_t d64_sectors(int tracks);

// 35, or 40 where a sector of any track above 35 is held (facts of tracks
// 1 to 40 or more, track 1 first, a track's sectors `per_track` apart).
int d64_tracks(std::span<const sector_facts> facts, std::size_t per_track);

// Whether a BAM sector (18/0) covers tracks 36 to 40, in either layout
// that 40-track DOSes keep them in: four bytes a track (free count, then
// the map of sectors 0 to 16), from 0xC0 (SpeedDOS, cc1541 -4) or from 0xAC
// (DolphinDOS, cc1541 -5).  It does where all five entries are sound
// entries (each count that of its map's 1 bits, no bit beyond sector 16)
// and not all zero bytes, as a 35-track disk leaves them.
bool bam_covers_40_tracks(std::span<const std::uint8_t> bam);

// The D64 of `tracks` tracks from the 256 data bytes of every sector of 40
// tracks (laid out as d64_offset says) and the error byte of every sector
// of its tracks, in the same order; the table is appended where any is not
// sound.
std::vector<std::uint8_t> build_d64(std::span<const std::uint8_t> data, int tracks,
                                    std::span<const std::uint8_t> errors);
// The same made of `data` itself, in place: cut to the D64's tracks, the
// table appended where it is needed.
void finish_d64(std::vector<std::uint8_t>& data, int tracks, std::span<const std::uint8_t> errors);

// A D64 file read as it is: the tracks its size gives (35 or 40; 0 for a
// size no D64 has), whether it holds an error table, the disk ID as its
// BAM holds it, and every sector's error byte, tracks 1 to `tracks`, from
// the table, else TREVOK_SECTOR_OK.
struct d64_image {
  int tracks = 0;
  bool with_errors = false;
  std::uint8_t id1 = 0, id2 = 0;
  std::vector<std::uint8_t> errors;
};
d64_image read_d64(std::span<const std::uint8_t> file);

// A chain of sectors as the DOS follows it, each sector's first two bytes
// the link to the next (track 0: this is the last).  A damaged disk never
// makes it loop or read outside the image: it ends at a link that leaves
// the disk or comes back to a sector already read, so it holds each sector
// at most once, never more sectors than the disk has.
struct block {
  std::uint8_t track = 0, sector = 0;
  bool operator==(const block&) const = default;
};
// Why it ended: enum trevok_chain_end (TREVOK_CHAIN_LAST_BLOCK, a link to
// track 0, as it should; TREVOK_CHAIN_OFF_DISK, a link to a sector the disk
// does not have; TREVOK_CHAIN_COMES_BACK, a link to a sector already in the
// chain).
struct chain {
  std::vector<block> blocks;
  trevok_chain_end end = TREVOK_CHAIN_LAST_BLOCK;
  block link; // the link that ended it early
};
chain follow_chain(std::span<const std::uint8_t> d64, int tracks, block first);

// The directory, read as the DOS reads it: the chain from 18/1 on, wherever
// it leads, each sector's entries and each entry's file as a chain.
struct entry {
  std::uint8_t type = 0;
  std::uint8_t track = 0, sector = 0; // of the file's first block
  std::array<std::uint8_t, 16> name{};
  std::uint16_t blocks = 0;
  std::uint8_t record_length = 0; // of a REL file
  chain file;                     // its blocks from track/sector on
};
struct chain_sector {
  int track = 0, sector = 0;
  std::uint8_t error = TREVOK_SECTOR_OK;
  std::vector<entry> entries;
};
struct directory {
  std::array<std::uint8_t, 16> disk_name{};
  std::array<std::uint8_t, 5> id_field{}; // disk ID, 0xA0, DOS type
  std::uint8_t bam_error = TREVOK_SECTOR_OK;
  std::vector<chain_sector> chain;
  std::string end; // why the chain ended early; empty when it ended as it should
  unsigned blocks_free = 0;
};
directory read_directory(std::span<const std::uint8_t> d64, int tracks);

// A sector's error byte in a D64 of `tracks`: from its error table where it
// has one, else sound.
std::uint8_t error_byte_of(std::span<const std::uint8_t> d64, int tracks, block b);

// A PETSCII byte as ASCII, in the mixed-case character set (0x41-0x5A
// lower case, 0x61-0x7A and 0xC1-0xDA upper case, 0xA0 a space); '?' for
// every byte without a printable form.
char ascii_of(std::uint8_t petscii);
// A name up to its first 0xA0, each byte as ASCII.
std::string ascii_name(std::span<const std::uint8_t> name);
// A file's name as a 1541 lists it: in quotes up to its first 0xA0, then
// the rest of its 16 bytes, each 0xA0 a space (18 columns in all).
std::string listed_name(std::span<const std::uint8_t, 16> name);

// The files out of the disk, as a drive's LOAD or a sequential read gives
// them: each block's 254 data bytes behind its link, of the last block
// those up to the byte its link's sector number points at (a pointer below
// 2 gives none).  A chain is followed only while it is sound: it ends
// before a sector whose error byte is not 01, at a link off the disk or
// back into the chain, and after the disk's data blocks (664, or 749 on 40
// tracks), so that no file is longer than the disk holds.
inline constexpr std::size_t link_size = 2;
inline constexpr std::size_t data_per_block = sector_size - link_size;
enum class file_end : std::uint8_t {
  complete,
  not_closed, // a chain that ends as it should, of an entry not closed (*)
  loops,
  off_disk,
  damaged, // at `at`, a sector whose error byte is not 01
  too_long,
};
struct file {
  std::size_t index = 0; // its place among the directory's entries, from 1
  const entry* from = nullptr;
  std::vector<std::uint8_t> bytes;
  file_end end = file_end::complete;
  block at; // the damaged sector
};
// The data blocks a disk of `tracks` holds: every sector but track 18's.
std::size_t data_blocks(int tracks);
// Every file of the directory in directory order, but scratched (DEL)
// entries and entries of no file type (5 to 7); each points into `dir`.
std::vector<file> extract_files(std::span<const std::uint8_t> d64, int tracks, const directory& dir);

// The word for how a file's chain ends, as the manifest says it:
// "complete", "not closed", "loops", "links off the disk", "damaged sector
// T/S", "too long".
std::string file_end_text(const file& f);

// The file's name on a host file system: its name as the listing shows it
// (up to its first 0xA0), each character a file system refuses ('/', NUL,
// control bytes; on Windows also <>:"\|?* and trailing dots and spaces)
// as '_', an empty name '_', on Windows a device name (CON, NUL, COM1...)
// followed by '_'; then the type as ending (".prg", ".seq", ".usr",
// ".rel").  A name `taken` already holds (on Windows in any case) gets
// " (2)", " (3)"... before its ending.
enum class host { posix, windows };
// The system this build writes files on.
#ifdef _WIN32
inline constexpr host this_host = host::windows;
#else
inline constexpr host this_host = host::posix;
#endif
std::string host_name(const entry& e, host system, std::span<const std::string> taken);
// The host names of all the files, in their order.
std::vector<std::string> host_names(std::span<const file> files, host system);

// The manifest's columns and one file's row (its SHA-1 in lower-case hex
// given): index, name, file, type, blocks, bytes, sha1, start, status,
// record_length (of a REL file).
inline constexpr std::array<std::string_view, 10> manifest_columns = {
    "index", "name", "file", "type", "blocks", "bytes", "sha1", "start", "status", "record_length"};
std::array<std::string, manifest_columns.size()> manifest_row(const file& f, const std::string& host_name,
                                                              const std::string& sha1);

// What the disk's content fingerprint is the SHA-1 of: of each file in
// directory order its type (bits 0-2 of its type byte), its length as 4
// bytes little-endian, its bytes; the disk's name, ID, BAM and the files'
// names and places are not in it, so one program copied onto another disk
// under another name has the same fingerprint.
std::vector<std::uint8_t> fingerprint_bytes(std::span<const file> files);

} // namespace trevok::contents

#endif
