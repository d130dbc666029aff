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
#include <string_view>
#include <vector>

#include "gcr/gcr.h"
#include "words/words.h"

namespace trevok::sixpack {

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

using archive = std::span<const std::uint8_t>;

// "1!!name.prg" to "6!!name.prg": the part number stands in front of the
// name's last path component ("games/disk" gives "games/1!!disk.prg").
std::string part_file_name(int part, const std::string& name);
// The other way: the part a file is by its name (no folder in it),
// "N!!NAME.prg" with N from 1 to 6, NAME not empty and the ending in any
// case; its archive's name NAME and its ending, views into `file_name`.
// Nothing for any other name.
struct part_named {
  int part = 0;
  std::string_view archive, ending;
};
std::optional<part_named> part_of(std::string_view file_name);

// The six parts, whole (prefix included), joined into the archive data: the
// contents behind each prefix, back to back.  archive_len is the sum of
// (length - 3) in unsigned 32-bit arithmetic, as a part shorter than its
// prefix lowers it; the buffer holds only what the parts really contain.
// What is wrong with the parts, part by part in order, is the failure that
// ends the conversion: TREVOK_E_NO_MEMORY, TREVOK_E_PART_TOO_SHORT (a part
// of its prefix alone), TREVOK_E_PART_ENDED (one shorter than its prefix).
struct joined {
  std::vector<std::uint8_t> data;
  std::uint32_t archive_len = 0;
  trevok_error error = TREVOK_OK;
};
using part_contents = std::array<std::span<const std::uint8_t>, part_count>;
std::uint32_t archive_len_of(const std::array<std::uint64_t, part_count>& lengths);
joined join_parts(const part_contents& parts);
// What joining parts of these lengths gives, without their bytes.
trevok_error join_outcome(const std::array<std::uint64_t, part_count>& lengths);
// The bytes the contents of parts of these lengths add up to.
std::uint64_t content_size(const std::array<std::uint64_t, part_count>& lengths);

// Disk ID: first ID byte, second ID byte, zero.
using disk_id = std::array<std::uint8_t, 3>;

// Reads the disk ID from the archive and writes all three bytes of id
// (zero bytes when unreadable); false when unreadable.
bool read_disk_id(archive data, disk_id& id);

// Storage position of sector s in a record of n sectors; -1 unless s < n <= 24.
int storage_position(int sector, int count);

// Start of track's record in the archive data; nothing when the archive
// holds no whole header area for it, and for tracks above 40.
std::optional<std::size_t> find_track_record(archive data, int track);
// The record of the track after the one whose record begins at `record`,
// by the same rule: what find_track_record(data, track + 1) gives.
std::optional<std::size_t> next_track_record(archive data, std::size_t record, int track);
// The record's sector count, byte 255 of a record find_track_record found.
int record_sector_count(archive data, std::size_t record);

// A sector as the archive holds it: why it does not (enum trevok_reason:
// its track's record past the end of the archive, tracks 41 and 42, the
// sector not below the record's count, its record cut short by the end of
// the archive, a record claiming more than 24 sectors), or what a drive
// finds of its header.
struct sector_found {
  std::uint8_t reason = TREVOK_HELD; // enum trevok_reason
  // Of a held sector: held, the header found ('!' where its mark, sector or
  // track is wrong or holds an invalid code), its checksum against the
  // bytes it covers (checked only where all of them and the checksum
  // decode), its ID bytes where both decode (else 0).  The data block's
  // faults are its decoding's, left to the caller.
  words::sector_facts facts;
  bool id_matches = false; // '.' when an ID byte matches the disk ID, '-' when none does
  // The raw pieces, where held: the header's 10 GCR bytes, and the 326 bytes
  // of the sector record in the order they lie on the track (its bytes
  // 70..325, then 0..69): the data block's 325 GCR bytes and one more.
  std::span<const std::uint8_t> header;
  std::array<std::span<const std::uint8_t>, 2> on_track{};
};

// What every header of a disk is checked against: the disk ID, the pair of
// codes each byte is written as (the encoder's), and the 40 bits of a sound
// header's second group (id2, id1, 0F, 0F), the same on every sector.  Made
// once a disk: its table is 64 groups' encoding.
struct header_key {
  header_key(std::uint8_t first, std::uint8_t second);
  // The 40 bits of the group of four bytes, as a drive writes it.
  std::uint64_t sound_group(gcr::group_data bytes) const;
  std::uint8_t id1, id2;
  std::array<std::uint16_t, 256> pairs{};
  std::uint64_t id_group = 0;
};

// Finds track/sector in the record find_track_record gave (nothing: the
// track is not held) and checks its header against the sector, the track
// and the disk ID.  A header that is exactly the one a drive writes there
// is known sound without decoding; any other is decoded byte by byte.
sector_found find_sector(archive data, std::optional<std::size_t> record, int track, int sector,
                         const header_key& key);

} // namespace trevok::sixpack

#endif
