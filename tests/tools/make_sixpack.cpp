// make_sixpack D64 NAME DIR: writes a Sixpack archive of a 35-track D64 as the
// six parts DIR/<n>!!NAME.prg, with the disk ID from its BAM in every header.
#include "fixture.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: make_sixpack D64 NAME DIR\n", stderr);
    return 2;
  }
  try {
    const fixture::d64 disk = fixture::read_d64(argv[1]);
    constexpr std::size_t bam_id = 0x16500 + 0xA2; // track 18 sector 0, bytes A2 and A3
    fixture::sixpack_options options;
    options.id1 = disk.data[bam_id];
    options.id2 = disk.data[bam_id + 1];
    fixture::write_parts(argv[3], argv[2], fixture::build_sixpack(disk, options));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sixpack: %s\n", e.what());
    return 1;
  }
  return 0;
}
