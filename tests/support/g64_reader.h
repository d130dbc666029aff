// Reads a G64 image as a 1541 does: for each track, find the syncs, decode
// the GCR header and data blocks that follow them, and check both checksums.
#ifndef TREVOK_TESTS_G64_READER_H
#define TREVOK_TESTS_G64_READER_H

#include "fixture.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace reader {

struct sector {
  std::uint8_t id1 = 0, id2 = 0; // from the header
  fixture::bytes data;           // 256 bytes
};

struct disk {
  std::map<std::pair<int, int>, sector> sectors; // by (track, sector)
  std::vector<std::string> errors;               // what did not read back
};

disk read_g64(const fixture::bytes& image);

// The D64 of tracks 1..tracks; a sector that was not read is an error.
fixture::d64 to_d64(const disk& read, int tracks, std::vector<std::string>& errors);

} // namespace reader

#endif
