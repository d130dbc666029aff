// The conversion run's pieces, shared with the tests, the fuzzer and the
// benchmarks, which build tracks without a file in between.
#ifndef TREVOK_TREVOK_H
#define TREVOK_TREVOK_H

#include "g64/g64.h"
#include "sixpack/sixpack.h"

#include <cstdint>
#include <string>

namespace trevok {

// A number given with -i, as one ID byte.
std::uint8_t id_byte(const char* text);

// The image name for an archive name when none is given.
std::string image_name_for(const std::string& archive_name);

// Prints the track's progress text and lays all its sectors into block.
void build_track(sixpack::archive data, int track, const sixpack::disk_id& id, g64::track_block block);

// Load, read the disk ID, write the whole image.  Ends the process on every
// failure that the run cannot go on from.
void convert(const std::string& archive_name, const std::string& image_name, sixpack::disk_id& id);

} // namespace trevok

#endif
