// What is on the disk: its D64 with an error byte per sector, its directory
// as the drive's DOS reads it, and the report as JSON.  Made from a
// conversion's data blocks and report, never from a second reading of the
// archive.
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
//     A2 A3  disk ID                  +30 size in blocks, little-endian
//     A5 A6  DOS type "2A"
#ifndef TREVOK_CONTENTS_CONTENTS_H
#define TREVOK_CONTENTS_CONTENTS_H

#include "trevok/trevok.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::contents {

inline constexpr int d64_tracks_max = 40;
inline constexpr int d64_tracks_standard = 35;
inline constexpr std::size_t sector_size = 256;

// Where a sector's 256 bytes begin in a D64, and how many sectors tracks
// 1 to `tracks` hold.
std::size_t d64_offset(int track, int sector);
std::size_t d64_sectors(int tracks);

// 35, or 40 when the archive holds a record for any track above 35.
int d64_tracks(const trevok_report& report);

// A sector's error byte, from its report: the first that applies in the
// order a drive meets them (header, then data block).
std::uint8_t error_byte(const trevok_sector& sector);

// The D64 from the 256 data bytes of every sector of 40 tracks (laid out as
// d64_offset says) and the report, whose error bytes must be set.
std::vector<std::uint8_t> build_d64(std::span<const std::uint8_t> data, const trevok_report& report);

// The directory, read as the DOS reads it.  A damaged disk never makes it
// loop or read outside the image: a chain that leaves the disk, comes back
// to a sector already read, or runs past the 18 sectors of the directory
// track ends with a note saying where and why.
struct entry {
  std::uint8_t type = 0;
  std::uint8_t track = 0, sector = 0; // of the file's first block
  std::array<std::uint8_t, 16> name{};
  std::uint16_t blocks = 0;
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

// The listing in the layout of a 1541's own: the header line, one line per
// entry, the end note if any, "N BLOCKS FREE.".  Every line ends in "\n".
std::string listing_text(const directory& dir);

// A PETSCII byte as ASCII, in the mixed-case character set (0x41-0x5A
// lower case, 0x61-0x7A and 0xC1-0xDA upper case, 0xA0 a space); '?' for
// every byte without a printable form.
char shown(std::uint8_t petscii);
// A name up to its first 0xA0, shown.
std::string shown_name(std::span<const std::uint8_t> name);

// The report as one JSON document, format "trevok-report/1".
std::string report_json(const trevok_report& report);
// A JSON string of the bytes, each above 0x7E and each control byte escaped.
void append_json_string(std::string& out, std::string_view bytes);

} // namespace trevok::contents

#endif
