#include "contents/contents.h"

#include "g64/g64.h"

#include <algorithm>

namespace trevok::contents {

std::size_t d64_offset(int track, int sector) {
  return sector_size * (d64_sectors(track - 1) + static_cast<std::size_t>(sector));
}

std::size_t d64_sectors(int tracks) {
  std::size_t sectors = 0;
  for (int t = 1; t <= tracks; ++t) {
    sectors += static_cast<std::size_t>(g64::sectors_on_track(t));
  }
  return sectors;
}

int d64_tracks(const trevok_report& report) {
  for (int t = d64_tracks_standard + 1; t <= d64_tracks_max; ++t) {
    if (report.track[t - 1].stored >= 0) {
      return d64_tracks_max;
    }
  }
  return d64_tracks_standard;
}

std::uint8_t error_byte(const trevok_sector& s) {
  if (s.source != TREVOK_COPIED || (s.markers & TREVOK_MARK_HEADER) != 0) {
    return TREVOK_HEADER_NOT_FOUND;
  }
  if ((s.findings & TREVOK_HEADER_BAD_CHECKSUM) != 0) {
    return TREVOK_HEADER_CHECKSUM;
  }
  if ((s.markers & TREVOK_MARK_NO_ID) != 0) {
    return TREVOK_ID_MISMATCH;
  }
  if ((s.findings & TREVOK_DATA_BAD_CODE) != 0) {
    return TREVOK_DATA_CODE;
  }
  if ((s.findings & TREVOK_DATA_BAD_MARK) != 0) {
    return TREVOK_DATA_NOT_FOUND;
  }
  if ((s.findings & TREVOK_DATA_BAD_CHECKSUM) != 0) {
    return TREVOK_DATA_CHECKSUM;
  }
  return TREVOK_SECTOR_OK;
}

std::vector<std::uint8_t> build_d64(std::span<const std::uint8_t> data, const trevok_report& report) {
  const int tracks = d64_tracks(report);
  const std::size_t sectors = d64_sectors(tracks);
  std::vector<std::uint8_t> d64(data.begin(),
                                data.begin() + static_cast<std::ptrdiff_t>(sectors * sector_size));
  std::vector<std::uint8_t> errors;
  errors.reserve(sectors);
  for (int t = 1; t <= tracks; ++t) {
    for (int s = 0; s < g64::sectors_on_track(t); ++s) {
      errors.push_back(report.track[t - 1].sector[s].error);
    }
  }
  // The usual convention: a disk without damage has no error table.
  if (std::any_of(errors.begin(), errors.end(), [](std::uint8_t e) { return e != TREVOK_SECTOR_OK; })) {
    d64.insert(d64.end(), errors.begin(), errors.end());
  }
  return d64;
}

} // namespace trevok::contents
