// The library's reader against the tests' drive model: an image of the
// tracks given (each entry its track's block), read by both.
#ifndef TREVOK_TESTS_DIFFERENTIAL_H
#define TREVOK_TESTS_DIFFERENTIAL_H

#include "core/core.h"
#include "drive_model.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace differential {

using track_bytes = std::map<int, std::vector<std::uint8_t>>; // by track, 1 to 42

// A G64 of the tracks given, each block its length and bytes, in track
// order behind the tables; every other entry 0.
inline std::vector<std::uint8_t> image_of(const track_bytes& tracks) {
  std::vector<std::uint8_t> image(trevok::g64::first_track_at, 0);
  std::copy(trevok::g64::signature.begin(), trevok::g64::signature.end(), image.begin());
  const auto put = [&](std::size_t at, std::size_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  image[9] = trevok::g64::table_entries;
  put(10, trevok::g64::max_track_size, 2);
  for (const auto& [t, track] : tracks) {
    const std::size_t entry = 2 * static_cast<std::size_t>(t - 1);
    put(trevok::g64::offset_table_at + 4 * entry, image.size(), 4);
    put(trevok::g64::speed_table_at + 4 * entry, static_cast<std::size_t>(trevok::g64::track_zone(t)), 4);
    image.push_back(static_cast<std::uint8_t>(track.size()));
    image.push_back(static_cast<std::uint8_t>(track.size() >> 8));
    image.insert(image.end(), track.begin(), track.end());
  }
  return image;
}

// The first sector whose error byte or data (tracks 1 to 40) the two
// readers give differently, said in words; "" where they agree on all.
inline std::string first_difference(const trevok::core::result& c, const track_bytes& tracks,
                                    std::uint8_t id1, std::uint8_t id2) {
  if (c.error != TREVOK_OK) {
    return "the image is refused: " + c.err;
  }
  const std::vector<std::uint8_t> none;
  for (int t = 1; t <= trevok::g64::track_count; ++t) {
    const auto found = tracks.find(t);
    const std::vector<model::sector> want =
        model::read_track(found == tracks.end() ? none : found->second, t, id1, id2);
    for (std::size_t s = 0; s < want.size(); ++s) {
      const std::uint8_t got = c.report.track[t - 1].sector[s].error;
      const std::string where = "track " + std::to_string(t) + " sector " + std::to_string(s) + ": ";
      if (got != want[s].error) {
        return where + "error byte " + std::to_string(got) + ", the model's " + std::to_string(want[s].error);
      }
      if (t <= trevok::contents::d64_tracks_max) {
        const auto at = c.sector_data.begin() +
                        static_cast<std::ptrdiff_t>(trevok::contents::d64_offset(t, static_cast<int>(s)));
        if (!std::equal(want[s].data.begin(), want[s].data.end(), at)) {
          return where + "other data than the model's";
        }
      }
    }
  }
  return "";
}

} // namespace differential

#endif
