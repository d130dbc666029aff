// An independent 1541 GCR coder for building and reading test disks.  It
// works on a bit stream, as a drive does, and shares nothing with trevok's
// own codec, so the two can check each other.
#ifndef TREVOK_TESTS_REFERENCE_GCR_H
#define TREVOK_TESTS_REFERENCE_GCR_H

#include <cstdint>
#include <optional>
#include <vector>

namespace ref {

// GCR bytes of data (its size a multiple of 4).
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& data);
// Decoded bytes of gcr (its size a multiple of 5); nothing on an invalid code.
std::optional<std::vector<std::uint8_t>> decode(const std::vector<std::uint8_t>& gcr);

std::vector<std::uint8_t> sector_header(int track, int sector, std::uint8_t id1, std::uint8_t id2);
// 07, data, checksum, 00 00.
std::vector<std::uint8_t> data_block(const std::vector<std::uint8_t>& data);

// Sectors per track on a 1541 and the storage order of a Sixpack record.
int sectors_on(int track);
std::vector<int> storage_order(int stored);

} // namespace ref

#endif
