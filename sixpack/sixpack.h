// The Sixpack archive of a 1541 disk: six part files holding the disk's
// tracks as raw GCR, exactly as the drive read them.
//
// Part files are named "%d!!%s.prg" with the part number 1 to 6 and the
// archive's name; each begins with 3 bytes that are skipped.  The contents of
// parts 1 to 6, back to back, are the archive data: one track record per
// track, track 1 first, each following the previous one without a gap.
//
// Raw track record layout (offsets from the record's first byte):
//
//     offset        size  content
//     10 x s          10  header of sector s, two GCR groups, raw
//     255              1  n, the number of sector records stored
//     256 + 326 x k  326  sector record at storage position k (k < n)
//
// A sector record is the sector's GCR data block and the byte behind it,
// stored from GCR byte 256 on: its bytes 70..325 are the first 256 bytes of
// the data block on the track, its bytes 0..69 the rest.  Records of more
// than 8 sectors are stored in the order of an interleave of 8.
//
// The disk ID is read from bytes 5..9: the second header group of track 1,
// sector 0 (second ID byte, first ID byte, 0F, 0F).
#ifndef TREVOK_SIXPACK_SIXPACK_H
#define TREVOK_SIXPACK_SIXPACK_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "gcr/gcr.h"

namespace sixpack {

inline constexpr int part_count = 6;
inline constexpr std::size_t part_prefix_size = 3;

inline constexpr std::size_t header_area_size = 256;
inline constexpr std::size_t header_slot_size = 10;
inline constexpr std::size_t sector_count_at = 255;
inline constexpr std::size_t sector_record_size = 326;
inline constexpr std::size_t record_tail_size = 70; // bytes 0..69, laid behind the rest
inline constexpr int max_sector_count = 24;         // the interleave walk's table
inline constexpr int archive_tracks = 40;           // track records that are used
inline constexpr int interleave = 8;

inline constexpr std::size_t disk_id_at = 5;
inline constexpr std::size_t disk_id_end = disk_id_at + 5;

// Number of bytes of archive data, set by load_sixpack.
extern std::uint32_t archive_len;

using archive = std::span<const std::uint8_t>;

// "1!!name.prg" to "6!!name.prg".
std::string part_file_name(int part, const std::string& name);

// Loads the six parts into one buffer that lives to the end of the process,
// printing each part's size and the total.  Every failure prints its message
// on standard error and ends the process with status -1.  between_passes, if
// given, runs after the parts have been measured and before they are read.
archive load_sixpack(const std::string& name, void (*between_passes)() = nullptr);

// Disk ID: first ID byte, second ID byte, zero.
using disk_id = std::array<std::uint8_t, 3>;

// Reads the disk ID from the archive, prints "Disk ID: ..." or the warning,
// and writes all three bytes of id.  1 when read, 0 when unreadable.
int read_sixpack_id(archive data, disk_id& id);

// Storage position of sector s in a record of n sectors; -1 unless s < n <= 24.
int convert_sixpack_sector(int sector, int count);

// Start of track's record in the archive data; nothing when the archive
// holds no whole header area for it, and for tracks above 40.
std::optional<std::size_t> find_track_record(archive data, int track);

// Copies the archive's sector image of track/sector into out (360 bytes),
// printing the record's sector count at sector 0 and the check markers.
// 1 when copied, 0 when the archive does not hold the sector soundly.
int convert_GCR_sector(archive data, gcr::sector_image out, int track, int sector, std::uint8_t id1,
                       std::uint8_t id2);
// The same for the record found by find_track_record, so that a track's
// sectors need not look for it again each.
int copy_GCR_sector(archive data, std::size_t record, gcr::sector_image out, int track, int sector,
                    std::uint8_t id1, std::uint8_t id2);

} // namespace sixpack

#endif
