// Sectors of any data block laid as the library lays its own: for the tests,
// the benchmarks and the fuzzer, which build images of disks that hold data.
#ifndef TREVOK_TESTS_SECTOR_IMAGE_H
#define TREVOK_TESTS_SECTOR_IMAGE_H

#include <cstdint>
#include <span>

namespace test_gcr {

// The data block of a freshly formatted sector: 07, 256 zero bytes, checksum 00, 00 00.
void build_empty_data_block(std::span<std::uint8_t, 260> block);

// The 360-byte sector image of a 260-byte data block for the given track,
// sector and disk ID: the library's group code and framer.
void convert_sector_to_GCR(std::span<const std::uint8_t, 260> block, std::span<std::uint8_t, 360> out,
                           int track, int sector, std::uint8_t id1, std::uint8_t id2);

} // namespace test_gcr

#endif
