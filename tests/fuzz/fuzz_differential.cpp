// libFuzzer target: arbitrary bytes as one track of a G64 image, beside a
// short track 18 whose sector 0 gives the disk's ID, read by the library's reader
// and by the tests' drive model, which goes bit by bit: every sector's
// error byte and data must be alike.  The first input byte picks the track
// (any but 18), the rest are its bytes, up to the maximum track size.
#include "differential.h"
#include "drive_model.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  // Its first 400 bytes: sector 0, which gives the ID, and the start of 1.
  static const std::vector<std::uint8_t> track_18 = model::sound_track(18, 'A', 'B', 40, 400, 5);
  if (size == 0) {
    return 0;
  }
  int track = 1 + input[0] % 41;
  track += track >= 18 ? 1 : 0;
  const std::size_t length = std::min(size - 1, trevok::g64::max_track_size);
  const differential::track_bytes tracks = {{18, track_18}, {track, {input + 1, input + 1 + length}}};
  const std::vector<std::uint8_t> image = differential::image_of(tracks);
  const trevok::core::result c = trevok::core::read_g64({"fuzz.g64", image});
  const std::string difference = differential::first_difference(c, tracks, 'A', 'B');
  if (!difference.empty()) {
    std::fprintf(stderr, "the readers differ: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
