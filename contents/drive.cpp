// What a drive makes of the sectors it finds: the disk's ID as the DOS
// reads it from the directory track, and the tracks of the D64.
#include "contents/contents.h"

#include <algorithm>

namespace trevok::contents {

dos_id read_dos_id(std::span<const sector_facts> track_18, std::uint8_t given_first,
                   std::uint8_t given_second) {
  for (std::size_t s = 0; s < track_18.size(); ++s) {
    const sector_facts& f = track_18[s];
    if (f.held && f.id_decoded) {
      return {f.id1, f.id2, static_cast<int>(s)};
    }
  }
  return {given_first, given_second, dos_id_given};
}

int d64_tracks(std::span<const sector_facts> facts, std::size_t per_track) {
  const auto above = facts.subspan(std::min(facts.size(), per_track * d64_tracks_standard));
  const auto upto_40 =
      above.first(std::min(above.size(), per_track * (d64_tracks_max - d64_tracks_standard)));
  return std::any_of(upto_40.begin(), upto_40.end(), [](const sector_facts& f) { return f.held; })
             ? d64_tracks_max
             : d64_tracks_standard;
}

} // namespace trevok::contents
