// The G64 image of a 1541 disk, as trevok writes it, and the 1541 geometry.
//
// Raw file layout (all numbers little-endian):
//
//     offset  size        field
//          0  8           signature "GCR-1541", no terminating zero
//          8  1           version, 0
//          9  1           number of track entries, 84 (one per half-track)
//         10  2           maximum track size, 7928
//         12  84 x 4      track-offset table: entry 2(t-1) holds the file
//                         offset of track t's block, every odd entry 0
//        348  84 x 4      speed table: entry 2(t-1) holds track t's speed
//                         zone 0..3, every odd entry 0
//        684  42 x 7930   track blocks, tracks 1 to 42
//
// Raw track block layout:
//
//          0  2           track length in bytes, from the track's speed zone
//          2  7928        track data: sector s at 360 x s, 0xFF behind the
//                         last sector to the end of the block
//
// The image is written in pieces (header, each table, each track block),
// each with one write, in file order; a piece not stored whole is a failed
// write.
//
// Any G64 image is read (read.cpp) as the same fields, with what other tools
// write in them: up to 84 entries, each offset 0 (no data) or the file
// offset of a block (2 bytes of length, then the track's bytes, at most the
// maximum track size), each speed entry a zone 0..3 or the file offset of a
// speed map of (maximum track size + 3) / 4 bytes behind the tables.  An
// entry that is none of these spoils its own track alone.  On a track, read as the
// circle of bits it is, a sync is ten or more 1 bits in a row, at any bit
// position; what follows it begins at the first 0 bit.
#ifndef TREVOK_G64_G64_H
#define TREVOK_G64_G64_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gcr/gcr.h"
#include "words/words.h"

namespace trevok::g64 {

inline constexpr int track_count = TREVOK_TRACKS;
inline constexpr std::size_t table_entries = 2 * std::size_t{track_count}; // half-track positions
inline constexpr std::size_t entry_size = 4;
inline constexpr std::size_t table_size = table_entries * entry_size;
inline constexpr std::size_t max_track_size = 7928;
inline constexpr std::size_t track_length_size = 2;
inline constexpr std::size_t track_block_size = track_length_size + max_track_size;
inline constexpr std::size_t sector_slot_size = gcr::sector_image_size;
inline constexpr std::uint8_t fill_byte = 0xFF; // behind the last sector of a track

inline constexpr std::array<std::uint8_t, 8> signature = {'G', 'C', 'R', '-', '1', '5', '4', '1'};
inline constexpr std::uint8_t version = 0;
inline constexpr std::size_t header_size = signature.size() + 1 + 1 + 2;
inline constexpr std::size_t offset_table_at = header_size;
inline constexpr std::size_t speed_table_at = offset_table_at + table_size;
inline constexpr std::size_t first_track_at = speed_table_at + table_size;
inline constexpr std::size_t image_size = first_track_at + track_count * track_block_size;
static_assert(offset_table_at == 12 && speed_table_at == 348 && first_track_at == 684);
static_assert(track_block_size == 7930 && image_size == 333744);

// Sectors per track, indexed by the track number itself (entry 0: no track).
inline constexpr std::array<std::int8_t, track_count + 1> sector_map_1541 = {
    0,                                                          //
    21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, // tracks 1-15
    21, 21, 19, 19, 19, 19, 19, 19, 19, 18, 18, 18, 18, 18, 18, // tracks 16-30
    17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,             // tracks 31-42
};
// The report holds that many sectors a track (TREVOK_MAX_SECTORS).
static_assert(sector_map_1541[1] == TREVOK_MAX_SECTORS);

// Speed zone of each track, indexed by the track number minus one.
inline constexpr std::array<std::int32_t, track_count> speed_map_1541 = {
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, // tracks 1-15
    3, 3, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, // tracks 16-30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,          // tracks 31-42
};

// Track length in bytes for each speed zone.
inline constexpr std::array<std::int32_t, 4> track_length_1541 = {6250, 6666, 7142, 7692};

int sectors_on_track(int track); // tracks 1 to 42
int track_zone(int track);
int track_length(int track);
std::size_t track_block_offset(int track); // file offset of the block

using track_block = std::span<std::uint8_t, track_block_size>;

// Sets the length field of track's block and fills its data behind the
// track's sector slots with 0xFF; the caller lays a sector image into every
// slot, so that the whole block is written once.
void prepare_track_block(track_block block, int track);
// The slot of sector s inside a prepared block.
std::span<std::uint8_t, sector_slot_size> sector_slot(track_block block, int sector);

std::array<std::uint8_t, header_size> build_header();
std::array<std::uint32_t, table_entries> build_offset_table();
std::array<std::uint32_t, table_entries> build_speed_table();

// Stores a table's 84 values into its 336 bytes, least significant byte first.
void write_dword(std::span<std::uint8_t, table_size> out,
                 const std::array<std::uint32_t, table_entries>& values);

// The header and both tables: the image's first 684 bytes.
void build_image_start(std::span<std::uint8_t, first_track_at> out);

// The pieces the image is written in, in file order, each with one write:
// the header, the two tables, the 42 track blocks.
enum class piece_kind { header, offset_table, speed_table, track_block };
struct piece {
  piece_kind kind;
  std::size_t at, size;
};
inline constexpr std::size_t piece_count = 3 + track_count;
std::array<piece, piece_count> image_pieces();

// Reading an image as a 1541 finds its sectors.

inline constexpr std::size_t sync_bits = 10;    // 1 bits in a row that make a sync
inline constexpr std::uint32_t speed_zones = 4; // a speed entry below it is a zone

// What makes an image unreadable as a whole, its header and tables giving
// no tracks to read (enum trevok_error): TREVOK_E_G64_TRUNCATED, shorter
// than its header and both tables; TREVOK_E_G64_SIGNATURE, not "GCR-1541";
// TREVOK_E_G64_VERSION, not 0; TREVOK_E_G64_ENTRIES, more than 84 track
// entries; TREVOK_E_G64_NO_ENTRIES, 0 of them.
//
// What makes one entry of the table unreadable, its track then read as a
// track a drive finds no sync on and the rest of the image read:
// TREVOK_E_G64_OFFSET, its block begins past the end of the file;
// TREVOK_E_G64_EMPTY_TRACK, a track of 0 bytes; TREVOK_E_G64_TRACK_SIZE,
// longer than the image's maximum track size; TREVOK_E_G64_TRACK_CUT, its
// bytes run past the end of the file; TREVOK_E_G64_SPEED, a speed entry
// that is no zone and no speed map behind the tables.

// Each sector of the 1541 geometry as the drive meets it: its header after
// a sync (mark 08, this track and sector; held and found where it is met),
// its data block after the next sync.  A track whose bytes hold no sync
// (none in the image, an entry it cannot read, no 1 bits in a row, all 1
// bits) is one a drive finds no sync on: every sector's no_sync, DOS 21.
struct track_facts {
  bool present = false;  // the image holds bytes for the track
  bool no_sync = false;  // they hold no sync, or are all 1 bits
  bool all_sync = false; // they are all 1 bits
  std::array<words::sector_facts, sector_map_1541[1]> sector{};
  std::array<std::uint8_t, sector_map_1541[1]> headers_met{}; // how often each header was met, up to 255
};

inline constexpr std::size_t sector_data_size = words::sector_size;
inline constexpr std::size_t sectors_1541 = 802; // of tracks 1 to 42
// The sectors of the tracks before each track, indexed by the track number
// (entry 43: all of tracks 1 to 42).
inline constexpr std::array<std::uint16_t, track_count + 2> sectors_before = [] {
  std::array<std::uint16_t, track_count + 2> before{};
  for (std::size_t t = 2; t < before.size(); ++t) {
    before[t] = static_cast<std::uint16_t>(before[t - 1] + sector_map_1541[t - 1]);
  }
  return before;
}();
static_assert(sectors_before[track_count + 1] == sectors_1541);
// Sector s of track t among all sectors of tracks 1 to 42, track by track
// (the order of a D64's sectors).
std::size_t sector_index(int track, int sector);

struct image_facts {
  trevok_error error = TREVOK_OK;       // the fault of the image as a whole
  std::vector<track_facts> track;       // tracks 1 to 42, track[0] is track 1; empty on a fault
  std::vector<std::size_t> half_tracks; // entries 2(t-1)+1 that hold data: present, not read
  // Each entry's fault, entry 2(t-1) track t's, 2(t-1)+1 track t.5's.
  std::array<trevok_error, table_entries> entry_fault{};
  // Every found sector's 256 data bytes at 256 x sector_index, zero where
  // its header is not found; a byte whose codes are invalid reads as 0x00.
  std::vector<std::uint8_t> data;
  // Where asked for: every found sector's GCR as the drive read it, at
  // sector_gcr_size x sector_index: the header's 10 bytes after its sync,
  // then the data block's 325 after the next; zero where none is found.
  std::vector<std::uint8_t> gcr;
};
inline constexpr std::size_t sector_header_gcr_size = gcr::header_gcr_size;
inline constexpr std::size_t sector_block_gcr_size = gcr::data_block_gcr_size;
inline constexpr std::size_t sector_gcr_size = sector_header_gcr_size + sector_block_gcr_size;

// Reads the image; nothing outside file is read, whatever it holds.
image_facts read_image(std::span<const std::uint8_t> file, bool keep_gcr = false);
// The same into `into`, for a caller that reads many images in turn: every
// field set anew, its data and GCR buffers keeping their capacity.
void read_image(std::span<const std::uint8_t> file, bool keep_gcr, image_facts& into);

} // namespace trevok::g64

#endif
