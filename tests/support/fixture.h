// Test disks: D64 images, Sixpack archives built from them, part files.
#ifndef TREVOK_TESTS_FIXTURE_H
#define TREVOK_TESTS_FIXTURE_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

using bytes = std::vector<std::uint8_t>;

// A D64 image: the 256-byte sectors of tracks 1..tracks, track 1 first.
struct d64 {
  int tracks = 35;
  bytes data;
};
std::size_t d64_offset(int track, int sector);
std::size_t d64_size(int tracks);
bytes d64_sector(const d64& disk, int track, int sector);
// A disk whose every sector holds its own track and sector numbers and a pattern.
d64 patterned_d64(int tracks);
d64 read_d64(const std::filesystem::path& file, int tracks = 35);

// How a Sixpack archive is built from a disk.  The defaults give a whole,
// sound archive of every track of the disk.
struct sixpack_options {
  std::uint8_t id1 = 0;                                    // header byte 5
  std::uint8_t id2 = 0;                                    // header byte 4
  std::function<int(int track)> stored;                    // sectors stored, default the 1541's
  std::function<std::optional<int>(int track)> count_byte; // byte 255, default stored
  // May change the 8 header bytes of a stored sector before encoding.
  std::function<void(int track, int sector, bytes& header)> edit_header;
  // And its 10 GCR bytes after encoding (an invalid code where wanted).
  std::function<void(int track, int sector, bytes& header_gcr)> edit_header_gcr;
  // May change a stored sector's 260-byte data block before encoding
  // (07, data, checksum, 00 00), and its 326 bytes on the track after it.
  std::function<void(int track, int sector, bytes& block)> edit_block;
  std::function<void(int track, int sector, bytes& on_track)> edit_gcr;
};

// The 326-byte sector record of a data block, as a Sixpack stores it.
bytes sector_record(const bytes& data);
// The same from the 326 bytes on the track: the encoded block and a gap byte.
bytes record_of_track_bytes(const bytes& on_track);
bytes build_sixpack(const d64& disk, const sixpack_options& options = {});

// A disk of 3 tracks (disk ID "ER") with one kind of damage a sector: 1/1
// another track's header, 1/2 a wrong header checksum, 1/3 a sound header
// of another disk (ID "XY"), 2/1 a wrong data block mark, 2/2 a wrong data
// checksum, 2/3 a byte that is no GCR code among its data, 2/4 both a wrong
// mark and checksum; track 3 holds sectors 0 to 9.
sixpack_options one_damage_a_sector();

// Writes data as the six part files "<n>!!<name>.prg" in dir (the number in
// front of name's last component: "sub/disk" gives "sub/1!!disk.prg").  cuts are the
// offsets in data where parts 2 to 6 begin (default: equal shares).
void write_parts(const std::filesystem::path& dir, const std::string& name, const bytes& data,
                 std::vector<std::size_t> cuts = {});

bytes read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const bytes& data);

} // namespace fixture

#endif
