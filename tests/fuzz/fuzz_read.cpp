// libFuzzer target: arbitrary bytes as a G64 file, read by the core as a
// drive reads the disk, with the D64, the directory and the JSON report on
// every other input (the JSON report on one in 16).  Checks what holds for every image that reads: every
// sector of the geometry has its source "read" and an error byte of the
// list, a sector whose header is not found has error byte 02 and zero data,
// and the D64 has one of the four sizes a D64 has.  Reads outside the file
// are caught by the address sanitizer: the input is a buffer of exactly its
// size.
#include "fuzz_same.h"

#include "core/core.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char* what, int track, int sector) {
  std::fprintf(stderr, "invariant broken: %s (track %d, sector %d)\n", what, track, sector);
  std::abort();
}

constexpr int sectors_on(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  // The contents on every other input, the JSON report on one in 16:
  // they cost more than the read, and a few inputs cover them.
  const bool contents = (size & 1) != 0;
  const bool json = (size & 15) == 1;
  // One result for every input, refilled: its sector buffers keep their
  // capacity (and so their pages) from one input to the next, and the
  // checks below find whatever of an input before it held on to.
  static trevok::core::result c;
  trevok::core::read_g64({"fuzz.g64", {input, size}, contents, json}, c);
  if (c.error != TREVOK_OK) {
    if (c.err.empty() || c.err.find("fuzz.g64") == std::string::npos) {
      broken("a failure without its message", 0, 0);
    }
    return 0;
  }
  for (int t = 1; t <= 42; ++t) {
    const trevok_track& track = c.report.track[t - 1];
    if (track.sectors != sectors_on(t)) {
      broken("sectors of the track", t, 0);
    }
    for (int s = 0; s < track.sectors; ++s) {
      const trevok_sector& r = track.sector[s];
      if (r.source != TREVOK_READ || trevok::core::dos_error(r.error) < 0) {
        broken("source or error byte", t, s);
      }
      if (((r.markers & TREVOK_MARK_HEADER) != 0) !=
          (r.error == TREVOK_HEADER_NOT_FOUND || r.error == TREVOK_NO_SYNC)) {
        broken("header not found without error byte 02 or 03", t, s);
      }
      // No sync on a track: none for any of its sectors.
      if ((r.error == TREVOK_NO_SYNC) != (track.sector[0].error == TREVOK_NO_SYNC)) {
        broken("error byte 03 for some sectors of a track alone", t, s);
      }
      // Without contents the data are in sector_data (40 tracks); with
      // them, in the D64 (its tracks).
      const std::vector<std::uint8_t>& data = contents ? c.d64 : c.sector_data;
      const int data_tracks = contents ? c.d64_tracks : 40;
      if (t <= data_tracks && (r.markers & TREVOK_MARK_HEADER) != 0) {
        const auto at = trevok::contents::d64_offset(t, s);
        if (at + 256 > data.size()) {
          broken("no data for a sector", t, s);
        }
        static const std::array<std::uint8_t, 256> zeros{};
        if (!same(data.data() + at, zeros.data(), zeros.size())) {
          broken("data of a sector not found", t, s);
        }
      }
    }
  }
  if (contents) {
    const std::size_t n = c.d64.size();
    if (n != 174848 && n != 175531 && n != 196608 && n != 197376) {
      broken("D64 size", 0, 0);
    }
    if (c.json.empty() == json || c.listing.empty()) {
      broken("report or listing missing", 0, 0);
    }
    // The D64 read back by the other reader gives the same error bytes.
    const trevok::core::result d = trevok::core::read_d64({"fuzz.d64", c.d64, false});
    const int tracks = n >= 196608 ? 40 : 35;
    for (int t = 1; t <= tracks; ++t) {
      for (int s = 0; s < sectors_on(t); ++s) {
        if (d.error != TREVOK_OK ||
            d.report.track[t - 1].sector[s].error != c.report.track[t - 1].sector[s].error) {
          broken("the D64's error table", t, s);
        }
      }
    }
  }
  return 0;
}
