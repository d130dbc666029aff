// A D64 laid out by hand, sector by sector: links, directory entries, and
// the directory's listing as the core makes it.
#ifndef TREVOK_TESTS_HAND_MADE_H
#define TREVOK_TESTS_HAND_MADE_H

#include "contents/contents.h"
#include "core/core.h"

#include "fixture.h"

#include <algorithm>
#include <cstring>
#include <string>

// The directory from a D64 laid out by hand: a chain that loops, leaves the
// disk or runs long ends with its line; damaged sectors are flagged;
// PETSCII that has no printable form shows as '?'.
struct hand_made {
  fixture::bytes d64 = fixture::bytes(fixture::d64_size(35), 0);
  std::uint8_t* sector(int t, int s) { return d64.data() + fixture::d64_offset(t, s); }
  hand_made() {
    std::uint8_t* bam = sector(18, 0);
    const char name[] = "HAND\x1b[2J";
    std::fill(bam + 0x90, bam + 0xA0, 0xA0);
    std::copy(name, name + 8, bam + 0x90);
    bam[0xA2] = 'H';
    bam[0xA3] = 'M';
    bam[0xA4] = 0xA0;
    bam[0xA5] = '2';
    bam[0xA6] = 'A';
    for (int t = 1; t <= 35; ++t) {
      bam[std::ptrdiff_t{4} * t] = t == 18 ? 17 : 10;
    }
  }
  void link(int t, int s, int to_t, int to_s) {
    sector(t, s)[0] = static_cast<std::uint8_t>(to_t);
    sector(t, s)[1] = static_cast<std::uint8_t>(to_s);
  }
  void file(int t, int s, int slot, const char* name, std::uint8_t type, int blocks) {
    std::uint8_t* e = sector(t, s) + std::ptrdiff_t{32} * slot;
    e[2] = type;
    std::fill(e + 5, e + 21, 0xA0);
    std::copy(name, name + std::strlen(name), e + 5);
    e[30] = static_cast<std::uint8_t>(blocks);
    e[31] = static_cast<std::uint8_t>(blocks >> 8);
  }
  std::string listing(int tracks = 35) const {
    return trevok::core::listing_text(trevok::contents::read_directory(d64, tracks));
  }
};

#endif
