// The D64 layout: where each sector lies, and the image with its error table.
#include "contents/contents.h"

#include "g64/g64.h"

#include <algorithm>

namespace trevok::contents {

std::size_t d64_offset(int track, int sector) { return sector_size * g64::sector_index(track, sector); }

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
  data.resize(std::min(d64_sectors(tracks) * sector_size, data.size()));
  // The usual convention: a disk without damage has no error table.
  if (std::any_of(errors.begin(), errors.end(), [](std::uint8_t e) { return e != sound; })) {
    data.insert(data.end(), errors.begin(), errors.end());
  }
}

} // namespace trevok::contents
