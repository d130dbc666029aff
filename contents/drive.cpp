// What a drive makes of the sectors it finds: the tracks of the D64, and
// whether the BAM covers 40.
#include "contents/contents.h"

#include <algorithm>
#include <array>
#include <bit>

namespace trevok::contents {

// Decides between 35 and 40 tracks, from two independent sources. d64_tracks looks at which
// sectors were held, while bam_covers_40_tracks looks for a plausible table of the extra tracks in
// 18/0. Neither calls the other, so their answers can differ.
int d64_tracks(std::span<const sector_facts> facts, std::size_t per_track) {
  // The min keeps the view inside facts that stop at track 35 or earlier; the result is then empty
  // and the answer 35.
  const auto above = facts.subspan(std::min(facts.size(), per_track * d64_tracks_standard));
  const auto upto_40 =
      above.first(std::min(above.size(), per_track * (d64_tracks_max - d64_tracks_standard)));
  return std::any_of(upto_40.begin(), upto_40.end(), [](const sector_facts& f) { return f.held; })
             ? d64_tracks_max
             : d64_tracks_standard;
}

bool bam_covers_40_tracks(std::span<const std::uint8_t> bam) {
  constexpr std::array<std::size_t, 2> layouts = {0xC0, 0xAC};
  constexpr std::size_t entry = 4, entries = d64_tracks_max - d64_tracks_standard;
  constexpr unsigned sectors = 17; // on each of tracks 36 to 40
  for (const std::size_t at : layouts) {
    if (bam.size() < at + entry * entries) {
      continue;
    }
    const auto table = bam.subspan(at, entry * entries);
    // Five zero entries would pass the count test below, since an empty map has 0 bits.
    bool sound_entries = std::any_of(table.begin(), table.end(), [](std::uint8_t b) { return b != 0; });
    for (std::size_t e = 0; e < entries && sound_entries; ++e) {
      const std::uint32_t map = table[entry * e + 1] | std::uint32_t{table[entry * e + 2]} << 8 |
                                std::uint32_t{table[entry * e + 3]} << 16;
      // A wholly free track is 11 FF FF 01: the map is 0x1FFFF, with 17 bits set and none left
      // after the shift.
      sound_entries = map >> sectors == 0 && std::popcount(map) == table[entry * e];
    }
    if (sound_entries) {
      return true;
    }
  }
  return false;
}

} // namespace trevok::contents
