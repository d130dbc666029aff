// A second reader of one 1541 track, written for the tests from the
// drive's rules and sharing no code with the library's: it goes over the
// track bit by bit, as the read head does, where the library looks at words.
// And a maker of tracks as a drive meets them on worn and copied disks:
// syncs of any length at any bit, turned tracks, bad codes, short gaps,
// duplicate headers and runs of zeros.
#ifndef TREVOK_TESTS_DRIVE_MODEL_H
#define TREVOK_TESTS_DRIVE_MODEL_H

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace model {

// What the drive gives for one sector: its error byte as a D64's error
// table holds it, and its 256 data bytes (zero where its header is not found;
// a byte with an invalid code reads as 0).
struct sector {
  std::uint8_t error = 0;
  std::array<std::uint8_t, 256> data{};
};

// The 1541's rules:
// - The track is a circle of bits.  A sync is ten or more 1 bits in a row;
//   a block begins at the 0 bit that ends one.  No block: DOS 21 (03) for
//   every sector (no flux, no 1 bits in a row, all 1 bits).
// - A block is a header when its first 10 bytes decode to mark 08, this
//   track, and a sector of the track.
// - Its data block is the block after the next sync, round the circle.
// - A sector whose header is met more than once: of the first 8 times, the
//   first that reads (header checksum right, both ID bytes and the data
//   block without an invalid code, mark 07, data checksum right), else the
//   first.
// - The error byte, the first that applies: 02 no header; 09 the header's
//   checksum wrong, or its code invalid where the ID's are not; 0B an ID
//   byte with an invalid code, or not the disk's; 06 an invalid code in the
//   data block's mark, data or checksum; 04 mark not 07; 05 data checksum
//   wrong; 01 sound.
std::vector<sector> read_track(const std::vector<std::uint8_t>& bytes, int track, std::uint8_t id1,
                               std::uint8_t id2);

int sectors_on(int track);

// Bits appended one by one, most significant bit first; the last byte
// padded with 0 bits.
class bits {
public:
  void put(unsigned bit);
  void ones(std::size_t n);
  void zeros(std::size_t n);
  void bytes(const std::vector<std::uint8_t>& b);
  std::size_t size() const { return count_; }
  std::vector<std::uint8_t> take() const { return out_; }

private:
  std::vector<std::uint8_t> out_;
  std::size_t count_ = 0;
};

// A sound track as a 1541 formats it but with syncs of `sync` bits: each
// sector's header, a gap of 9 bytes of 55, its data block (sector s of track
// t holding t * 7 + s + i at byte i), a gap of 8 bytes; 55 to `length`
// bytes; then turned by `turn` bits (bit i of the result is bit i + turn).
std::vector<std::uint8_t> sound_track(int track, std::uint8_t id1, std::uint8_t id2, std::size_t sync,
                                      std::size_t length, std::size_t turn);
std::array<std::uint8_t, 256> sound_data(int track, int sector);

// A track made at random for track `track` of a disk of ID id1 id2.
std::vector<std::uint8_t> random_track(std::mt19937_64& random, int track, std::uint8_t id1,
                                       std::uint8_t id2);

} // namespace model

#endif
