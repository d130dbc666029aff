// The D64 layout: where each sector lies, the image with its error table,
// and a D64 file read as it is.
#include "contents/contents.h"

#include "g64/g64.h"

#include <algorithm>

namespace trevok::contents {

// Turns track and sector into a byte position, and uses that one layout both to write a D64 and to
// read one back. Sector 18/0, with 357 sectors ahead of it, begins at byte 91392. build_d64 copies
// the sector data and hands the copy to finish_d64, which cuts it and decides on the error table.
// read_d64 goes the other way, from the file's size to its track count, then to the ID and error
// bytes.
std::size_t d64_offset(int track, int sector) { return sector_size * g64::sector_index(track, sector); }

// The element for the track after the last is the running total: 35 reads element 36, which is 683
// sectors.
std::size_t d64_sectors(int tracks) { return g64::sectors_before[static_cast<std::size_t>(tracks) + 1]; }

std::vector<std::uint8_t> build_d64(std::span<const std::uint8_t> data, int tracks,
                                    std::span<const std::uint8_t> errors) {
  const std::size_t size = std::min(d64_sectors(tracks) * sector_size, data.size());
  std::vector<std::uint8_t> d64;
  d64.reserve(size + errors.size());
  d64.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
  finish_d64(d64, tracks, errors);
  return d64;
}

void finish_d64(std::vector<std::uint8_t>& data, int tracks, std::span<const std::uint8_t> errors) {
  // The min keeps resize from padding short data with zeros.
  data.resize(std::min(d64_sectors(tracks) * sector_size, data.size()));
  // The usual convention: a disk without damage has no error table.
  if (std::any_of(errors.begin(), errors.end(), [](std::uint8_t e) { return e != TREVOK_SECTOR_OK; })) {
    data.insert(data.end(), errors.begin(), errors.end());
  }
}

d64_image read_d64(std::span<const std::uint8_t> file) {
  d64_image d;
  for (const int t : {d64_tracks_standard, d64_tracks_max}) {
    const std::size_t sectors = d64_sectors(t);
    // With its error byte a sector takes 257 bytes: 683 * 257 = 175531. The four sizes differ, so
    // at most one track count matches.
    if (file.size() == sectors * sector_size || file.size() == sectors * (sector_size + 1)) {
      d.tracks = t;
      d.with_errors = file.size() != sectors * sector_size;
    }
  }
  if (d.tracks == 0) {
    return d;
  }
  const std::size_t data_size = d64_sectors(d.tracks) * sector_size;
  const std::size_t id_at = d64_offset(directory_track, bam_sector) + words::bam_id_at;
  d.id1 = file[id_at];
  d.id2 = file[id_at + 1];
  if (d.with_errors) {
    d.errors.assign(file.begin() + static_cast<std::ptrdiff_t>(data_size), file.end());
  } else {
    d.errors.assign(d64_sectors(d.tracks), TREVOK_SECTOR_OK);
  }
  return d;
}

} // namespace trevok::contents
