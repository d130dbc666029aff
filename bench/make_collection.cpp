// Writes a generated collection for the benchmark: COUNT archives in
// folders of 100, every third of 40 tracks, every tenth damaged (a data
// block checksum broken, a sector left out), each disk's own pattern; and
// the list of their names, one a line.  With TRACKS above 0, each archive
// holds the sectors of its first TRACKS tracks alone (a small archive: the
// rest of its disk is generated).  With READS, the archives are reads of one
// disk READS at a time (in folders of the multiple of READS below 100): the
// disks as above, each read with a data block checksum broken at sectors of
// its own, so that --merge makes one sound image of each.
// make_collection FOLDER COUNT LIST [TRACKS [READS]]
#include "fixture.h"
#include "reference_gcr.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::cerr << "usage: make_collection FOLDER COUNT LIST [TRACKS [READS]]\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const int count = static_cast<int>(std::strtol(argv[2], nullptr, 10));
  const int tracks = argc >= 5 ? static_cast<int>(std::strtol(argv[4], nullptr, 10)) : 0;
  const int reads = argc == 6 ? static_cast<int>(std::strtol(argv[5], nullptr, 10)) : 1;
  if (reads < 1 || reads > 100) {
    std::cerr << "make_collection: READS is 1 to 100\n";
    return 2;
  }
  const int per_folder = 100 - 100 % reads;
  std::ofstream list(argv[3]);
  fixture::d64 disks[2] = {fixture::patterned_d64(35), fixture::patterned_d64(40)};
  for (int i = 0; i < count; ++i) {
    const int d = i / reads; // the disk
    const int r = i % reads; // its read
    fixture::d64& disk = disks[d % 3 == 2 ? 1 : 0];
    disk.data[0] = static_cast<std::uint8_t>(d); // every disk its own D64
    disk.data[1] = static_cast<std::uint8_t>(d >> 8);
    fixture::sixpack_options o;
    o.id1 = static_cast<std::uint8_t>('A' + d % 26);
    o.id2 = static_cast<std::uint8_t>('0' + d % 10);
    if (reads > 1) {
      // Read r of a disk fails at sector r of tracks 2 to 5, no other read there.
      o.edit_block = [r](int track, int sector, fixture::bytes& block) {
        if (track >= 2 && track <= 5 && sector == r) {
          block[257] ^= 0x5A;
        }
      };
    } else if (d % 10 == 9) {
      o.edit_block = [](int track, int sector, fixture::bytes& block) {
        if (track == 18 && sector == 1) {
          block[257] ^= 0x5A;
        }
      };
      o.stored = [](int track) {
        return track == 5 ? 20 : (track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17);
      };
    }
    if (tracks > 0) {
      o.stored = [tracks, whole = o.stored](int track) {
        return track > tracks ? 0 : whole ? whole(track) : ref::sectors_on(track);
      };
    }
    const std::string folder = "set" + std::to_string(i / per_folder);
    const std::string name =
        reads > 1 ? "disk" + std::to_string(d) + "-read" + std::to_string(r + 1) : "disk" + std::to_string(i);
    std::filesystem::create_directories(root / folder);
    fixture::write_parts(root / folder, name, fixture::build_sixpack(disk, o));
    list << (root / folder / name).string() << '\n';
  }
  return 0;
}
