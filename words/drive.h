// The drive's vocabulary: what a 1541 finds of a sector, and the rules the
// drive and its DOS apply to it.  Every format says what it finds in these
// words (an archive's record in sixpack/, a G64's track in g64/, a D64's
// error table in contents/), and the error table, the disk's ID and the
// report are made from them; nothing translates between formats.
//
// The lists of the report (the error bytes, the findings, the reasons) are
// trevok/report.h, in C, which the C API's header includes as it is.
//
// D64 layout (the parts of it every format meets): the 256 data bytes of
// every sector, track 1 sector 0 first, tracks 1 to 35 or 1 to 40; the
// directory on track 18, its sector 0 the BAM with the disk's ID at 0xA2.
#ifndef TREVOK_WORDS_DRIVE_H
#define TREVOK_WORDS_DRIVE_H

#include "words/trevok/report.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace trevok::words {

inline constexpr int d64_tracks_standard = 35;
inline constexpr int d64_tracks_max = 40;
inline constexpr std::size_t sector_size = 256;
// The directory's track, and its sector that holds the block availability
// map, the disk's name and, at bam_id_at, the disk ID (first, second).
inline constexpr int directory_track = 18;
inline constexpr int bam_sector = 0;
inline constexpr std::size_t bam_id_at = 0xA2;

// A header's checksum against the bytes it covers (sector, track, both ID
// bytes).
enum class header_checksum : std::uint8_t {
  right,
  wrong,
  unchecked, // an invalid code in it or in a byte it covers
};

// What a drive finds of one sector, whatever read it.  Each field says one
// thing, and a fault is true (or set) where it is found.
struct sector_facts {
  bool no_sync = false;      // its track holds no sync: the drive finds nothing on it
  bool held = false;         // the sector is there: the archive holds it, or its header was found
  bool header_found = false; // its mark, sector and track are the ones a drive seeks
  header_checksum checksum = header_checksum::right;
  bool id_decoded = false; // both ID bytes decode
  std::uint8_t id1 = 0;    // header byte 5: the first character of the ID
  std::uint8_t id2 = 0;    // header byte 4
  // The data block, in the bytes a drive reads (mark, data, checksum):
  // TREVOK_DATA_BAD_CODE, TREVOK_DATA_BAD_MARK, TREVOK_DATA_BAD_CHECKSUM.
  std::uint8_t data = 0;
};

// The report's findings (enum trevok_finding) of a sector: the header's
// checksum and the data block's faults.
constexpr std::uint8_t findings(const sector_facts& f) {
  const int header = f.checksum == header_checksum::wrong       ? TREVOK_HEADER_BAD_CHECKSUM
                     : f.checksum == header_checksum::unchecked ? TREVOK_HEADER_UNCHECKED
                                                                : 0;
  return static_cast<std::uint8_t>(header | f.data);
}

// The ID the DOS compares every header with, as it reads it from the
// directory track: from the header of 18/0 where it is held and its ID
// bytes decode, else from the first held sector of track 18, by number,
// whose ID bytes decode, else the one given (an archive's own, or a G64's
// first header whose ID decodes).
inline constexpr int dos_id_given = -1;
struct dos_id {
  std::uint8_t first = 0, second = 0;
  int from = dos_id_given; // the sector of track 18 it was read from
};
constexpr dos_id read_dos_id(std::span<const sector_facts> track_18, std::uint8_t given_first,
                             std::uint8_t given_second) {
  for (std::size_t s = 0; s < track_18.size(); ++s) {
    const sector_facts& f = track_18[s];
    if (f.held && f.id_decoded) {
      return {f.id1, f.id2, static_cast<int>(s)};
    }
  }
  return {given_first, given_second, dos_id_given};
}

// A sector's error byte, from what a drive finds of it and the disk's ID:
// the first that applies in the order a drive meets them (header, then
// data block).  A header whose checksum cannot be checked counts as wrong,
// but for ID bytes that do not decode: those match no ID (the header is
// another disk's, whatever its checksum would have said), an ID mismatch
// as is either ID byte other than the disk's.
constexpr std::uint8_t error_byte(const sector_facts& s, const dos_id& id) {
  if (s.no_sync) {
    return TREVOK_NO_SYNC;
  }
  if (!s.held || !s.header_found) {
    return TREVOK_HEADER_NOT_FOUND;
  }
  if (s.checksum == header_checksum::wrong || (s.checksum == header_checksum::unchecked && s.id_decoded)) {
    return TREVOK_HEADER_CHECKSUM;
  }
  if (!s.id_decoded || s.id1 != id.first || s.id2 != id.second) {
    return TREVOK_ID_MISMATCH;
  }
  if ((s.data & TREVOK_DATA_BAD_CODE) != 0) {
    return TREVOK_DATA_CODE;
  }
  if ((s.data & TREVOK_DATA_BAD_MARK) != 0) {
    return TREVOK_DATA_NOT_FOUND;
  }
  if ((s.data & TREVOK_DATA_BAD_CHECKSUM) != 0) {
    return TREVOK_DATA_CHECKSUM;
  }
  return TREVOK_SECTOR_OK;
}

} // namespace trevok::words

#endif
